#ifndef VELTRIN_FILLSESSION_H
#define VELTRIN_FILLSESSION_H

#include <QObject>

#include <functional>

// Writes one whole frame to the browser; false when it could not.
using FrameWriter = std::function<bool(const QByteArray &frame)>;

// Carries the fill window's answer to the browser as protocol frames, and
// says when the request is answered. Once the browser is gone it writes
// nothing more.
class FillSession : public QObject
{
    Q_OBJECT

public:
    explicit FillSession(FrameWriter write, QObject *parent = nullptr);

signals:
    // The answer went out (or would have, the browser gone): nothing is left
    // to do.
    void finished();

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

    FrameWriter write;
    bool browserThere = true;
};

#endif
