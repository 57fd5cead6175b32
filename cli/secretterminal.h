#ifndef VELTRIN_SECRETTERMINAL_H
#define VELTRIN_SECRETTERMINAL_H

#include <string>

// The controlling terminal, with echo switched off while it is open.
// The terminal's settings are put back when the object is destroyed and also
// when a signal (Ctrl+C, Ctrl+\, hang-up, termination) ends the process, so a
// shell is never left without echo. Ctrl+Z restores echo while stopped.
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

    // Shows the prompt on the terminal and reads one line, without its line
    // ending. End of input gives what was read so far. False on a read error.
    bool readLine(const char *prompt, std::string &line);

private:
    int fd = -1;
    bool ownsFd = false;
    std::string errorText;
};

#endif
