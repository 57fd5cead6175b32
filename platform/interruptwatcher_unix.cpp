/*
 * Installs handlers for SIGINT, SIGHUP and SIGTERM that write the signal number as one byte into a
 * pipe. A QSocketNotifier on the pipe's read end then calls slotReadPipe in the event loop, which
 * reads the byte and emits interrupted with it. The constructor saves each previous action and the
 * destructor restores them before closing the pipe, so no handler writes to a closed descriptor.
 * If pipe() fails, no handler goes in, and the null notifier tells the destructor there is nothing
 * to undo.
 */
#include "interruptwatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A signal handler may only write to a pipe; the event loop reads it.
int signalPipe[2] = {-1, -1};
const int watchedSignals[] = {SIGINT, SIGHUP, SIGTERM};
struct sigaction previousActions[sizeof watchedSignals / sizeof watchedSignals[0]];

void onWatchedSignal(int signalNumber)
{
    // write() may change errno, and the interrupted code could be about to read errno.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    ssize_t written;
    do
        written = ::write(signalPipe[1], &byte, 1);
    while (written < 0 && errno == EINTR);
    errno = savedErrno;
}

} // namespace

InterruptWatcher::InterruptWatcher(QObject *parent)
    : QObject(parent)
{
    if (::pipe(signalPipe) != 0) {
        errorText = QStringLiteral("cannot watch for Ctrl+C: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // Non-blocking, so that when the pipe is full the handler's write fails instead of blocking
    // inside the signal handler.
    for (int fd : signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, SIGNAL(activated(QSocketDescriptor)), this, SLOT(slotReadPipe()));

    struct sigaction action = {};
    action.sa_handler = onWatchedSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < sizeof watchedSignals / sizeof watchedSignals[0]; ++i)
        sigaction(watchedSignals[i], &action, &previousActions[i]);
}

InterruptWatcher::~InterruptWatcher()
{
    if (notifier == nullptr)
        return;
    for (std::size_t i = 0; i < sizeof watchedSignals / sizeof watchedSignals[0]; ++i)
        sigaction(watchedSignals[i], &previousActions[i], nullptr);
    delete notifier;
    for (int &fd : signalPipe) {
        ::close(fd);
        fd = -1;
    }
}

void InterruptWatcher::slotReadPipe()
{
    unsigned char byte;
    if (::read(signalPipe[0], &byte, 1) == 1)
        emit interrupted(byte);
}
