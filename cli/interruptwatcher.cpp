#include "interruptwatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#if defined(Q_OS_WIN)
#include <QMetaObject>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#if defined(Q_OS_WIN)

// The console calls its handler on a thread of its own; a queued call hands
// the event over to the watcher's thread.
InterruptWatcher *activeWatcher = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    const int signalNumber = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    QMetaObject::invokeMethod(activeWatcher, "interrupted", Qt::QueuedConnection, Q_ARG(int, signalNumber));
    // CTRL_CLOSE_EVENT ends the process when the handler returns, whatever
    // it says: give the event loop a moment to clear the clipboard first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(2000);
    return TRUE;
}

#else

// A signal handler may only write to a pipe; the event loop reads it.
int signalPipe[2] = {-1, -1};
const int watchedSignals[] = {SIGINT, SIGHUP, SIGTERM};
struct sigaction previousActions[sizeof watchedSignals / sizeof watchedSignals[0]];

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    ssize_t written;
    do
        written = ::write(signalPipe[1], &byte, 1);
    while (written < 0 && errno == EINTR);
    errno = savedErrno;
}

#endif

} // namespace

InterruptWatcher::InterruptWatcher(QObject *parent)
    : QObject(parent)
{
#if defined(Q_OS_WIN)
    activeWatcher = this;
    if (!SetConsoleCtrlHandler(onConsoleEvent, TRUE))
        errorText = QStringLiteral("cannot watch for Ctrl+C");
#else
    if (::pipe(signalPipe) != 0) {
        errorText = QStringLiteral("cannot watch for Ctrl+C: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    for (int fd : signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, SIGNAL(activated(QSocketDescriptor)), this, SLOT(slotReadPipe()));

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < sizeof watchedSignals / sizeof watchedSignals[0]; ++i)
        sigaction(watchedSignals[i], &action, &previousActions[i]);
#endif
}

InterruptWatcher::~InterruptWatcher()
{
#if defined(Q_OS_WIN)
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    activeWatcher = nullptr;
#else
    if (notifier == nullptr)
        return;
    for (std::size_t i = 0; i < sizeof watchedSignals / sizeof watchedSignals[0]; ++i)
        sigaction(watchedSignals[i], &previousActions[i], nullptr);
    delete notifier;
    for (int &fd : signalPipe) {
        ::close(fd);
        fd = -1;
    }
#endif
}

void InterruptWatcher::slotReadPipe()
{
#if !defined(Q_OS_WIN)
    unsigned char byte;
    if (::read(signalPipe[0], &byte, 1) == 1)
        emit interrupted(byte);
#endif
}
