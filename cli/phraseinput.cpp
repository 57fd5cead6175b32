#include "phraseinput.h"

#include "secretterminal.h"
#include "secretwipe.h"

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

LineStatus PhraseBuffer::readLine(int fd)
{
    return checkLength(readSecretLine(fd, bytes, capacity, length));
}

LineStatus PhraseBuffer::readLine(SecretTerminal &terminal, const char *prompt)
{
    return checkLength(terminal.readLine(prompt, bytes, capacity, length));
}

LineStatus PhraseBuffer::checkLength(LineStatus status)
{
    if ((status == LineStatus::Read || status == LineStatus::Ended) && utf16Length() > maxPhraseLength) {
        wipe();
        return LineStatus::TooLong;
    }
    return status;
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

bool readPhrases(PhraseSource source, PhraseBuffer &master, PhraseBuffer &confirmation, std::string &error)
{
    LineStatus status = LineStatus::Failed;
    if (source == PhraseSource::Terminal || source == PhraseSource::TerminalWholeLine) {
        const bool twice = source == PhraseSource::Terminal;
        SecretTerminal terminal(twice ? SecretTerminal::Lines::Edited : SecretTerminal::Lines::Whole);
        if (!terminal.error().empty()) {
            error = terminal.error();
        } else {
            std::string prompt = "Master phrase:";
            status = master.readLine(terminal, (prompt + ' ').c_str());
            if (status == LineStatus::Read && twice) {
                prompt = "Confirm phrase:";
                status = confirmation.readLine(terminal, (prompt + ' ').c_str());
            } else if (status == LineStatus::Read) {
                confirmation.copyFrom(master);
            }
            // Ctrl+D at a prompt: the user gave up, so nothing is derived.
            if (status == LineStatus::Ended || status == LineStatus::NoInput)
                error = "cancelled by end of input at \"" + prompt + "\"";
            else if (status == LineStatus::Failed)
                error = "cannot read the master phrase from the terminal";
        }
    } else {
        status = master.readLine(STDIN_FILENO);
        // A script's last line need not end in a line feed.
        if (status == LineStatus::Ended)
            status = LineStatus::Read;
        if (status == LineStatus::Read)
            confirmation.copyFrom(master);
        else if (status == LineStatus::NoInput)
            error = "no master phrase was read: standard input was empty";
        else if (status == LineStatus::Failed)
            error = "cannot read the master phrase from standard input";
    }
    // A terminal that cuts long lines says so with its limit; the Windows
    // console cuts none (0).
    if (status == LineStatus::TooLong && source == PhraseSource::Terminal
        && SecretTerminal::maxTerminalLine > 0) {
        error = "the terminal passes at most " + std::to_string(SecretTerminal::maxTerminalLine - 1)
                + " bytes of a line; give a longer master phrase with --stdin";
    } else if (status == LineStatus::TooLong) {
        error = "the master phrase is longer than " + std::to_string(maxPhraseLength)
                + " characters, the most the window's fields take";
    }
    if (status != LineStatus::Read) {
        master.wipe();
        confirmation.wipe();
        return false;
    }
    return true;
}
