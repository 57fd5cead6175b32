#include "protocolstreams.h"

#include <cerrno>
#include <csignal>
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
