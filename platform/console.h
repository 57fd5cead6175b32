#ifndef VELTRIN_CONSOLE_H
#define VELTRIN_CONSOLE_H

#include "secretio.h"

#include <QObject>
#include <QStringList>

#include <cstddef>
#include <string>

class QSocketNotifier;

// The terminal or console veltrin-cli runs in, as the operating system hands
// it over: the command line, the standard streams, and the prompt that reads
// a phrase without echo, and interruptions (console.cpp for Unix,
// console_windows.cpp).

// The command line as text. It is decoded strictly: an argument that is not
// valid text (bytes that are not UTF-8 on Unix, UTF-16 with a lone surrogate on
// Windows) is refused rather than repaired, since a repaired site would derive
// a different password. On failure returns false with error naming the argument.
bool commandLineArguments(int argc, char *argv[], QStringList &arguments, std::string &error);

// Whether standard input is an interactive terminal, where the phrase is asked for.
bool standardInputIsTerminal();

// Whether standard error is an interactive terminal, where a countdown may be shown.
bool standardErrorIsTerminal();

// Switches off any translation of the standard streams (line endings,
// end-of-file characters): the phrase's bytes arrive as they were sent, and
// every line written ends in a line feed on every system.
void useUntranslatedStandardStreams();

// A standard stream that was closed when the program started stays unusable:
// something the toolkit opens later would otherwise take its place, and a
// password or help text meant for standard output would go there, or vanish
// while the program reports success. Writing to a closed stream then fails.
void keepClosedStandardStreamsClosed();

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
#ifdef _WIN32
    void *input = nullptr;   // console handles ("CONIN$", "CONOUT$")
    void *output = nullptr;
    bool handlerInstalled = false;
#else
    LineStatus readWholeLine(char *bytes, std::size_t capacity, std::size_t &length);

    int fd = -1;
    bool ownsFd = false;
    Lines lines;
#endif
    std::string errorText;
};

// Turns Ctrl+C, a hang-up or a termination request (on Windows: Ctrl+C,
// Ctrl+Break, the console window closing) into a signal of the event loop, so
// the program can tidy up (clear what it put on the clipboard) before it
// ends. The previous handling comes back when the watcher goes.
// Only one may exist at a time: the handlers share its pipe.
class InterruptWatcher : public QObject
{
    Q_OBJECT

public:
    explicit InterruptWatcher(QObject *parent = nullptr);
    ~InterruptWatcher() override;

    // Empty when the watcher is in place; otherwise what went wrong.
    QString error() const { return errorText; }

signals:
    // signalNumber is the POSIX number (SIGINT for Ctrl+C on every platform),
    // so 128 + signalNumber is the conventional exit status.
    void interrupted(int signalNumber);

private slots:
    void slotReadPipe();

private:
    QSocketNotifier *notifier = nullptr;
    QString errorText;
};

#endif
