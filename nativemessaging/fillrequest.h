#ifndef VELTRIN_FILLREQUEST_H
#define VELTRIN_FILLREQUEST_H

#include <QByteArray>
#include <QString>

// The extension's request, {"request": "fill", "origin": "https://host:port"},
// with "frame": "https://host:port" when the field is in a frame of another
// origin; or {"request": "site", "origin": ..., "frame": ...}, which asks only
// whether the frame is of the page's site, before the extension asks the
// user for access to it. And the host's replies. Every request is taken as
// hostile: anything but exactly those shapes is refused with the reason, and
// so is a frame of another site than the page's.

// The page whose focused field is to be filled.
struct FillRequest
{
    QString scheme;  // "http" or "https"
    QString host;    // a lowercase DNS name, an IPv4 address or a bracketed IPv6 address
    int port = -1;   // -1 when the origin names none
    // The frame that holds the field, when it is not the page's own
    // document: its scheme empty otherwise.
    QString frameScheme;
    QString frameHost;
    int framePort = -1;
    bool siteOnly = false; // the "site" request: no window, only the answer
    QString problem;       // empty when the request was understood

    // As the page's address bar would show it: scheme, host and port.
    QString origin() const;
    // The origin of the document that holds the field: the frame's, if any.
    QString fieldOrigin() const;
    bool secure() const
    {
        return scheme == QLatin1String("https") && (frameScheme.isEmpty() || frameScheme == QLatin1String("https"));
    }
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
// The answer to the "site" request: the frame is of the page's site.
QByteArray sameSiteReply(const QString &site);
QByteArray filledReply(const QString &password);
QByteArray cancelledReply();
QByteArray errorReply(const QString &message);

#endif
