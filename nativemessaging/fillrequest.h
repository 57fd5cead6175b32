#ifndef VELTRIN_FILLREQUEST_H
#define VELTRIN_FILLREQUEST_H

#include <QByteArray>
#include <QString>

// The extension's one request, {"request": "fill", "origin": "https://host:port"},
// and the host's replies. Every request is taken as hostile: anything but
// exactly that shape is refused with the reason.

// The page whose focused field is to be filled.
struct FillRequest
{
    QString scheme;  // "http" or "https"
    QString host;    // a lowercase DNS name, an IPv4 address or a bracketed IPv6 address
    int port = -1;   // -1 when the origin names none
    QString problem; // empty when the request was understood

    // As the page's address bar would show it: scheme, host and port.
    QString origin() const;
    bool secure() const { return scheme == QLatin1String("https"); }
};

// The longest DNS name there is.
const int maximumHostLength = 253;

FillRequest parseFillRequest(const QByteArray &json);

// The one message the extension may send while the window is open,
// {"request": "raise"}: a second gesture in the same tab, which brings the
// window to the front instead of opening another. Exactly that, or false.
bool isRaiseRequest(const QByteArray &json);

// The replies' JSON. The waiting reply goes out first and says whether the
// window system gave the window the keyboard focus, so that the extension
// knows to move it off the page itself when it did not.
QByteArray waitingReply(bool focusTaken);
QByteArray filledReply(const QString &password);
QByteArray cancelledReply();
QByteArray errorReply(const QString &message);

#endif
