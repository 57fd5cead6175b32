#include "protocolstreams.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

void prepareProtocolStreams()
{
    // A browser that closed the connection makes the write fail; it must not
    // end the program before it wipes what it holds.
    std::signal(SIGPIPE, SIG_IGN);
}

qint64 StandardInput::read(char *data, qint64 size)
{
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, data, size_t(size));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

StandardInputWatch::StandardInputWatch(QObject *parent)
    : QObject(parent), timer(new QTimer(this))
{
    // The notifier wakes for the end of a pipe or socket, and for a message,
    // at once; the timer takes over if bytes stay there unread, which the
    // notifier would report again and again.
    notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(notifier, SIGNAL(activated(int)), this, SLOT(slotCheck()));
    timer->setInterval(100);
    connect(timer, SIGNAL(timeout()), this, SLOT(slotCheck()));
}

void StandardInputWatch::slotCheck()
{
    if (writerGone()) {
        notifier->setEnabled(false);
        timer->stop();
        emit closed();
        return;
    }
    if (bytesWaiting())
        emit messageWaiting();
    if (notifier->isEnabled() && bytesWaiting()) {
        notifier->setEnabled(false);
        timer->start();
    }
}

bool StandardInputWatch::bytesWaiting() const
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&input, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && (input.revents & POLLIN) != 0;
}

bool StandardInputWatch::writerGone() const
{
    // Asked for the hang-up alone, poll never reports the bytes that wait:
    // a pipe whose writers are gone says POLLHUP, a socket shut down by its
    // peer POLLRDHUP.
    pollfd input{STDIN_FILENO, POLLRDHUP, 0};
    int ready;
    do
        ready = ::poll(&input, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && (input.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

bool writeToStandardOutput(const QByteArray &frame)
{
    const char *bytes = frame.constData();
    qint64 left = frame.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        left -= written;
    }
    return true;
}
