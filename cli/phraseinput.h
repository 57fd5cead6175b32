#ifndef VELTRIN_PHRASEINPUT_H
#define VELTRIN_PHRASEINPUT_H

#include <cstddef>
#include <string>

// The longest master phrase, in UTF-16 code units: what the window's fields
// take (the line edit's own limit). A longer phrase is refused rather than
// cut, so the window and veltrin-cli never derive from different phrases.
constexpr std::size_t maxPhraseLength = 32767;

// A phrase's bytes in one buffer of fixed size, overwritten when emptied or
// destroyed. It never grows, so no earlier copy is left in a released block.
class PhraseBuffer
{
public:
    // Ended: the input ended before a line ending; what came before it was kept.
    enum class LineStatus { Read, Ended, TooLong, Failed };

    PhraseBuffer();
    ~PhraseBuffer();
    PhraseBuffer(const PhraseBuffer &) = delete;
    PhraseBuffer &operator=(const PhraseBuffer &) = delete;

    const char *data() const { return bytes; }
    std::size_t size() const { return length; }
    // Length in UTF-16 code units, as the window counts it.
    std::size_t utf16Length() const;

    // Reads one line from fd with read(2), no stdio buffer in between, and
    // keeps it without its line ending (a carriage return before the line
    // feed goes too). End of input ends the line too, with the status Ended.
    // TooLong when the line can't be a phrase the window would take.
    LineStatus readLine(int fd);
    // Adds bytes at the end; false, with nothing added, when they don't fit.
    bool append(const char *more, std::size_t size);
    void copyFrom(const PhraseBuffer &other);
    void wipe();

private:
    char *bytes;
    std::size_t length = 0;
};

// Where veltrin-cli takes the master phrase from.
enum class PhraseSource {
    Terminal,       // asked for twice on the terminal, without echo
    StandardInput,  // the first line of stdin, taken as its own confirmation
};

// Reads the master phrase and its confirmation as bytes, without their line
// endings. On failure returns false with error saying what went wrong; the
// phrases are then empty.
bool readPhrases(PhraseSource source, PhraseBuffer &master, PhraseBuffer &confirmation, std::string &error);

// Writes all of bytes to fd with write(2), past any stdio buffer that would
// keep a copy. False on an error. Safe in a signal handler.
bool writeAll(int fd, const char *bytes, std::size_t size);

#endif
