#ifndef VELTRIN_SECRETTERMINAL_H
#define VELTRIN_SECRETTERMINAL_H

#include "phraseinput.h"

#include <string>

// The controlling terminal, with echo switched off while it is open.
// The terminal's settings are put back when the object is destroyed and also
// when a signal (Ctrl+C, Ctrl+\, hang-up, termination) ends the process, so a
// shell is never left without echo. Ctrl+Z restores echo while stopped.
// On Windows it is the console, read through the console API as UTF-16; its
// mode is put back likewise, and on Ctrl+C, Ctrl+Break or the window closing.
// Only one may exist at a time: the signal handlers share its saved state.
class SecretTerminal
{
public:
    SecretTerminal();
    ~SecretTerminal();
    SecretTerminal(const SecretTerminal &) = delete;
    SecretTerminal &operator=(const SecretTerminal &) = delete;

    // Empty when the terminal is ready; otherwise what went wrong.
    const std::string &error() const { return errorText; }

    // Shows the prompt on the terminal and reads one line into line, without
    // its line ending. End of input before the line's end gives Ended (on
    // the Windows console: a Ctrl+Z or Ctrl+D in the line), and no line.
    // A line as long as the terminal's own line buffer may have been cut by
    // the terminal, so it counts as too long.
    PhraseBuffer::LineStatus readLine(const char *prompt, PhraseBuffer &line);

    // The most bytes of one line, without its ending, that the terminal
    // passes on: it cuts a longer line to this length without a word.
    // 0 where the terminal cuts no line (the Windows console).
    static const std::size_t maxTerminalLine;

private:
#ifdef _WIN32
    void *input = nullptr;   // console handles ("CONIN$", "CONOUT$")
    void *output = nullptr;
    bool handlerInstalled = false;
#else
    int fd = -1;
    bool ownsFd = false;
#endif
    std::string errorText;
};

#endif
