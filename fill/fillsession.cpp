#include "fillsession.h"

#include "fillrequest.h"
#include "messageframe.h"
#include "protocolstreams.h"
#include "secretwipe.h"

#include <QCoreApplication>

void FillSession::send(QByteArray frame)
{
    if (browserThere && !writeToStandardOutput(frame))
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
    wipeSecret(json.data(), size_t(json.size()));
    QCoreApplication::exit(0);
}

void FillSession::slotSendCancelled()
{
    send(frameMessage(cancelledReply()));
    QCoreApplication::exit(0);
}

void FillSession::slotBrowserGone()
{
    browserThere = false;
}
