/*
 * Handles each message that arrives while the window is open. A raise request brings the window
 * forward and starts a fresh focus wait, and that wait's verdict is passed on as focusSettled. Any
 * other message emits refused.
 */
#include "raiserequest.h"

#include "fillrequest.h"
#include "focuswait.h"
#include "messageframe.h"
#include "windowactivation.h"

#include <QWidget>

RaiseRequest::RaiseRequest(QWidget *window, ByteSource &input, int focusWaitMs)
    : window(window), input(input), focusWaitMs(focusWaitMs)
{
}

void RaiseRequest::slotRead()
{
    const IncomingMessage message = readMessage(input);
    if (!message.problem.isEmpty() || !isRaiseRequest(message.json)) {
        qWarning("veltrin: the browser sent something other than a raise request: the fill ends");
        emit refused();
        return;
    }
    activateNow(window);
    // Dropping an earlier wait that is still pending means only the newest one ever reports.
    delete focusWait;
    focusWait = new FocusWait(window, focusWaitMs);
    focusWait->setParent(this);
    connect(focusWait, SIGNAL(settled(bool)), this, SIGNAL(focusSettled(bool)));
}
