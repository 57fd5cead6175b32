#include "phraseinput.h"

#include "secretterminal.h"
#include "secretwipe.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// UTF-8 takes at most three bytes per UTF-16 code unit (four for a pair);
// one more for a carriage return. A line that fills the buffer beyond that
// without ending is too long whatever it holds.
const std::size_t capacity = 3 * maxPhraseLength + 2;

} // namespace

PhraseBuffer::PhraseBuffer()
    : bytes(new char[capacity])
{
}

PhraseBuffer::~PhraseBuffer()
{
    wipe();
    delete[] bytes;
}

std::size_t PhraseBuffer::utf16Length() const
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if ((byte & 0xc0) != 0x80)
            ++units;  // a character starts here
        if (byte >= 0xf0)
            ++units;  // outside the BMP: a surrogate pair
    }
    return units;
}

PhraseBuffer::LineStatus PhraseBuffer::readLine(int fd)
{
    wipe();
    std::size_t filled = 0;
    LineStatus status = LineStatus::Read;
    for (;;) {
        if (filled == capacity) {
            wipe();
            return LineStatus::TooLong;
        }
        const ssize_t got = ::read(fd, bytes + filled, capacity - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            wipe();
            return LineStatus::Failed;
        }
        const auto *end = static_cast<const char *>(std::memchr(bytes + filled, '\n', std::size_t(got)));
        filled += std::size_t(got);
        if (got == 0 || end) {
            if (!end)
                status = LineStatus::Ended;
            length = end ? std::size_t(end - bytes) : filled;
            if (end && length > 0 && bytes[length - 1] == '\r')
                --length;
            // Whatever came after the line ending was read along with it.
            wipeSecret(bytes + length, capacity - length);
            break;
        }
    }
    if (utf16Length() > maxPhraseLength) {
        wipe();
        return LineStatus::TooLong;
    }
    return status;
}

bool PhraseBuffer::append(const char *more, std::size_t size)
{
    if (size > capacity - length)
        return false;
    std::memcpy(bytes + length, more, size);
    length += size;
    return true;
}

void PhraseBuffer::copyFrom(const PhraseBuffer &other)
{
    wipe();
    std::memcpy(bytes, other.bytes, other.length);
    length = other.length;
}

void PhraseBuffer::wipe()
{
    wipeSecret(bytes, capacity);
    length = 0;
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

bool readPhrases(PhraseSource source, PhraseBuffer &master, PhraseBuffer &confirmation, std::string &error)
{
    PhraseBuffer::LineStatus status = PhraseBuffer::LineStatus::Failed;
    if (source == PhraseSource::Terminal) {
        SecretTerminal terminal;
        if (!terminal.error().empty()) {
            error = terminal.error();
        } else {
            std::string prompt = "Master phrase:";
            status = terminal.readLine((prompt + ' ').c_str(), master);
            if (status == PhraseBuffer::LineStatus::Read) {
                prompt = "Confirm phrase:";
                status = terminal.readLine((prompt + ' ').c_str(), confirmation);
            }
            // Ctrl+D at a prompt: the user gave up, so nothing is derived.
            if (status == PhraseBuffer::LineStatus::Ended)
                error = "cancelled by end of input at \"" + prompt + "\"";
            else if (status == PhraseBuffer::LineStatus::Failed)
                error = "cannot read the master phrase from the terminal";
        }
    } else {
        status = master.readLine(STDIN_FILENO);
        // A script's last line need not end in a line feed.
        if (status == PhraseBuffer::LineStatus::Ended)
            status = PhraseBuffer::LineStatus::Read;
        if (status == PhraseBuffer::LineStatus::Read)
            confirmation.copyFrom(master);
        else if (status == PhraseBuffer::LineStatus::Failed)
            error = "cannot read the master phrase from standard input";
    }
    // A terminal that cuts long lines says so with its limit; the Windows
    // console cuts none (0).
    if (status == PhraseBuffer::LineStatus::TooLong && source == PhraseSource::Terminal
        && SecretTerminal::maxTerminalLine > 0) {
        error = "the terminal passes at most " + std::to_string(SecretTerminal::maxTerminalLine - 1)
                + " bytes of a line; give a longer master phrase with --stdin";
    } else if (status == PhraseBuffer::LineStatus::TooLong) {
        error = "the master phrase is longer than " + std::to_string(maxPhraseLength)
                + " characters, the most the window's fields take";
    }
    if (status != PhraseBuffer::LineStatus::Read) {
        master.wipe();
        confirmation.wipe();
        return false;
    }
    return true;
}
