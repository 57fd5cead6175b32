#include "callerwatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>

CallerWatcher::CallerWatcher(QObject *parent)
    : QObject(parent)
    , notifier(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
{
    connect(notifier, SIGNAL(activated(QSocketDescriptor)), this, SLOT(slotInputReady()));
}

void CallerWatcher::slotInputReady()
{
    // Nothing more is sent after the secret: input is only ever its end.
    char byte;
    ssize_t got;
    do
        got = ::read(STDIN_FILENO, &byte, 1);
    while (got < 0 && errno == EINTR);
    if (got > 0)
        return;
    notifier->setEnabled(false);
    emit callerGone();
}
