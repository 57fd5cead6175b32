/*
 * Sends each reply to the browser as a frame while the browser is still connected, and wipes every
 * frame afterwards; a password or cancel reply also finishes the session.
 */
#include "fillsession.h"

#include "fillrequest.h"
#include "messageframe.h"
#include "secretwipe.h"

#include <utility>

FillSession::FillSession(FrameWriter write, QObject *parent)
    : QObject(parent), write(std::move(write))
{
}

void FillSession::send(QByteArray frame)
{
    if (browserThere && !write(frame))
        qWarning("veltrin: the browser closed the connection before the answer");
    wipeSecret(frame.data(), size_t(frame.size()));
}

void FillSession::slotSendWaiting(bool focusTaken)
{
    send(frameMessage(waitingReply(focusTaken)));
}

void FillSession::slotSendPassword(const QString &password)
{
    QByteArray json = filledReply(password);
    send(frameMessage(json));
    // The unframed reply holds the password too, so it is wiped as well.
    wipeSecret(json.data(), size_t(json.size()));
    emit finished();
}

void FillSession::slotSendCancelled()
{
    send(frameMessage(cancelledReply()));
    emit finished();
}

void FillSession::slotBrowserGone()
{
    browserThere = false;
}
