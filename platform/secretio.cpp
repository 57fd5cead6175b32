#include "secretio.h"

#include "secretwipe.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

LineStatus readSecretLine(int fd, char *bytes, std::size_t capacity, std::size_t &length)
{
    wipeSecret(bytes, capacity);
    length = 0;
    std::size_t filled = 0;
    for (;;) {
        if (filled == capacity) {
            wipeSecret(bytes, capacity);
            return LineStatus::TooLong;
        }
        const ssize_t got = ::read(fd, bytes + filled, capacity - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            wipeSecret(bytes, capacity);
            return LineStatus::Failed;
        }
        const auto *end = static_cast<const char *>(std::memchr(bytes + filled, '\n', std::size_t(got)));
        filled += std::size_t(got);
        if (got == 0 && filled == 0)
            return LineStatus::NoInput;
        if (got == 0 || end) {
            length = end ? std::size_t(end - bytes) : filled;
            // A line may end in CR LF, and the input in a CR: either way the
            // CR is part of the line's ending, not of the line.
            if (length > 0 && bytes[length - 1] == '\r')
                --length;
            // Whatever came after the line ending was read along with it.
            wipeSecret(bytes + length, capacity - length);
            return end ? LineStatus::Read : LineStatus::Ended;
        }
    }
}

bool writeAll(int fd, const char *bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}
