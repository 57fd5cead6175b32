#ifndef VELTRIN_SECRETTERMINAL_H
#define VELTRIN_SECRETTERMINAL_H

#include "secretio.h"

#include <cstddef>
#include <memory>
#include <string>

// The controlling terminal, with echo switched off while it is open.
// The terminal's settings are put back when the object is destroyed and also
// when a signal (Ctrl+C, Ctrl+\, hang-up, termination, alarm, user signals)
// ends the process, so a shell is never left without echo. Ctrl+Z restores
// echo while stopped. Whenever a prompt is left other than by Return (such a
// signal, end of input, a line too long), what was typed and not yet read is
// discarded, so the shell never receives a half-typed phrase as a command.
// SIGKILL cannot be caught: after it, echo stays off and typed bytes stay.
// On Windows it is the console, read through the console API as UTF-16; its
// mode is put back likewise, and on Ctrl+C, Ctrl+Break or the window closing.
// Only one may exist at a time: the signal handlers share its saved state.
class SecretTerminal
{
public:
    // How a line reaches the program. Edited: the terminal's own line
    // editing (erase, kill), which cuts a line longer than maxTerminalLine.
    // Whole: the program takes the keys itself, erase and kill included, and
    // a line of any length arrives whole (for a pasted phrase).
    enum class Lines { Edited, Whole };

    explicit SecretTerminal(Lines lines = Lines::Edited);
    ~SecretTerminal();
    SecretTerminal(const SecretTerminal &) = delete;
    SecretTerminal &operator=(const SecretTerminal &) = delete;

    // Empty when the terminal is ready; otherwise what went wrong.
    const std::string &error() const { return errorText; }

    // Shows the prompt on the terminal and reads one line as UTF-8 into
    // bytes, which has room for capacity bytes; length is set to the line's
    // length without its line ending. End of input before the line's end
    // gives Ended (on the Windows console: a Ctrl+Z or Ctrl+D in the line).
    // With Lines::Edited, a line as long as the terminal's own line buffer
    // may have been cut by the terminal, so it counts as too long. Unless
    // Read, bytes are wiped.
    LineStatus readLine(const char *prompt, char *bytes, std::size_t capacity, std::size_t &length);

    // The most bytes of one line, without its ending, that the terminal
    // passes on: it cuts a longer line to this length without a word.
    // 0 where the terminal cuts no line (the Windows console).
    static const std::size_t maxTerminalLine;

private:
    // The terminal's handles and how it reads, as each platform keeps them.
    struct State;
    std::unique_ptr<State> state;
    std::string errorText;
};

#endif
