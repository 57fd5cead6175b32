#ifndef VELTRIN_FILLSESSION_H
#define VELTRIN_FILLSESSION_H

#include <QObject>

// Carries the fill window's answer to the browser as protocol frames on the
// standard output, and ends the program once it has.
class FillSession : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The reply that goes out before the answer; see waitingReply.
    void sendWaiting(bool focusTaken);

public slots:
    void slotSendPassword(const QString &password);
    void slotSendCancelled();
};

#endif
