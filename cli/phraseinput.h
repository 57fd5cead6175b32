#ifndef VELTRIN_PHRASEINPUT_H
#define VELTRIN_PHRASEINPUT_H

#include "secretio.h"

#include <cstddef>
#include <string>

class SecretTerminal;

// The longest master phrase, in UTF-16 code units: what the window's fields
// take (the line edit's own limit). A longer phrase is refused rather than
// cut, so the window and veltrin-cli never derive from different phrases.
constexpr std::size_t maxPhraseLength = 32767;

// A phrase's bytes in one buffer of fixed size, overwritten when emptied or
// destroyed. It never grows, so no earlier copy is left in a released block.
class PhraseBuffer
{
public:
    PhraseBuffer();
    ~PhraseBuffer();
    PhraseBuffer(const PhraseBuffer &) = delete;
    PhraseBuffer &operator=(const PhraseBuffer &) = delete;

    const char *data() const { return bytes; }
    std::size_t size() const { return length; }
    // Length in UTF-16 code units, as the window counts it.
    std::size_t utf16Length() const;

    // Reads one line from fd, without its line ending (see readSecretLine);
    // End of input ends the line too, with the status Ended.
    LineStatus readLine(int fd);
    // Asks for one line on the terminal (see SecretTerminal::readLine).
    LineStatus readLine(SecretTerminal &terminal, const char *prompt);
    void copyFrom(const PhraseBuffer &other);
    void wipe();

private:
    // TooLong, with the buffer emptied, when the line read can't be a phrase
    // the window would take.
    LineStatus checkLength(LineStatus status);

    char *bytes;
    std::size_t length = 0;
};

// Where veltrin-cli takes the master phrase from.
enum class PhraseSource {
    Terminal,           // asked for twice on the terminal, without echo
    TerminalWholeLine,  // asked for once on the terminal, without echo, a line of any length
    StandardInput,      // the first line of stdin, taken as its own confirmation
};

// Reads the master phrase and its confirmation as bytes, without their line
// endings. On failure returns false with error saying what went wrong; the
// phrases are then empty.
bool readPhrases(PhraseSource source, PhraseBuffer &master, PhraseBuffer &confirmation, std::string &error);

#endif
