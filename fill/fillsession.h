#ifndef VELTRIN_FILLSESSION_H
#define VELTRIN_FILLSESSION_H

#include <QObject>

// Carries the fill window's answer to the browser as protocol frames on the
// standard output, and ends the program once it has. Once the browser is
// gone it writes nothing more.
class FillSession : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    // The reply that goes out before the answer; see waitingReply.
    void slotSendWaiting(bool focusTaken);
    void slotSendPassword(const QString &password);
    void slotSendCancelled();
    // The browser closed the connection: whatever the window answers after
    // this goes nowhere.
    void slotBrowserGone();

private:
    void send(QByteArray frame);

    bool browserThere = true;
};

#endif
