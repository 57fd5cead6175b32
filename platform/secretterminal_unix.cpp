#include "secretterminal.h"

#include "secretwipe.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// SecretTerminal's state, shared with its signal handlers, which may only
// touch plain data.
int terminalFd = -1;
termios savedSettings;
termios quietSettings;
volatile sig_atomic_t echoIsOff = 0;

// Every signal whose default is to end the process that a user, a terminal
// or a program such as timeout(1) sends; SIGKILL cannot be caught.
const int endingSignals[] = {SIGINT,  SIGQUIT,   SIGHUP,  SIGTERM, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};
struct sigaction previousEnding[sizeof endingSignals / sizeof endingSignals[0]];
struct sigaction previousStop;

void restoreEcho()
{
    if (echoIsOff) {
        tcsetattr(terminalFd, TCSANOW, &savedSettings);
        echoIsOff = 0;
    }
}

void onEndingSignal(int signal)
{
    const int savedErrno = errno;
    if (echoIsOff) {
        // What was typed of the phrase would otherwise be read by the shell.
        tcflush(terminalFd, TCIFLUSH);
        restoreEcho();
        // The user's Enter was never echoed; leave the shell on a fresh line.
        writeAll(terminalFd, "\n", 1);
    }
    errno = savedErrno;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void onStopSignal(int)
{
    const int savedErrno = errno;
    const bool wasOff = echoIsOff;
    restoreEcho();
    ::signal(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);  // stops here until continued (SA_NODEFER lets it through)
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_NODEFER;
    sigaction(SIGTSTP, &action, nullptr);
    if (wasOff && tcsetattr(terminalFd, TCSANOW, &quietSettings) == 0)
        echoIsOff = 1;
    errno = savedErrno;
}

// A line read key by key (Lines::Whole), erase and kill done here.
LineStatus readWholeLine(int fd, char *bytes, std::size_t capacity, std::size_t &length)
{
    wipeSecret(bytes, capacity);
    length = 0;
    const cc_t erase = savedSettings.c_cc[VERASE];
    const cc_t kill = savedSettings.c_cc[VKILL];
    const cc_t endOfInput = savedSettings.c_cc[VEOF];
    bool tooLong = false;
    char keys[256];
    // readLine wipes bytes unless the line was read.
    const auto finish = [&](LineStatus status) {
        wipeSecret(keys, sizeof keys);
        return status;
    };
    for (;;) {
        const ssize_t got = ::read(fd, keys, sizeof keys);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return finish(LineStatus::Failed);
        if (got == 0)  // the terminal hung up
            return finish(length == 0 && !tooLong ? LineStatus::NoInput : LineStatus::Ended);
        for (ssize_t i = 0; i < got; ++i) {
            const auto c = static_cast<unsigned char>(keys[i]);
            if (c == '\n' || c == '\r')  // Return, whether or not the terminal makes it a line feed
                return finish(tooLong ? LineStatus::TooLong : LineStatus::Read);
            if (c == endOfInput && c != _POSIX_VDISABLE)  // Ctrl+D before the line's end
                return finish(length == 0 && !tooLong ? LineStatus::NoInput : LineStatus::Ended);
            if (c == erase && c != _POSIX_VDISABLE) {
                // One character back: a UTF-8 lead byte and its continuations.
                while (length > 0 && (static_cast<unsigned char>(bytes[length - 1]) & 0xc0) == 0x80)
                    bytes[--length] = 0;
                if (length > 0)
                    bytes[--length] = 0;
            } else if (c == kill && c != _POSIX_VDISABLE) {
                wipeSecret(bytes, length);
                length = 0;
            } else if (length < capacity) {
                bytes[length++] = static_cast<char>(c);
            } else {
                // Read on to the line's end, so that its rest is no command.
                tooLong = true;
            }
        }
    }
}

} // namespace

// Linux's line buffer: a longer line is cut to this many bytes, silently.
const std::size_t SecretTerminal::maxTerminalLine = 4095;

// The terminal this object reads, and how.
struct SecretTerminal::State
{
    int fd = -1;
    bool ownsFd = false;
    Lines lines = Lines::Edited;
};

SecretTerminal::SecretTerminal(Lines lines)
    : state(std::make_unique<State>())
{
    state->lines = lines;
    int &fd = state->fd;
    fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        state->ownsFd = true;
    } else if (isatty(STDIN_FILENO)) {
        fd = STDIN_FILENO;
    } else {
        errorText = "no terminal to read the master phrase from";
        return;
    }

    if (tcgetattr(fd, &savedSettings) != 0) {
        errorText = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return;
    }
    quietSettings = savedSettings;
    quietSettings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    if (lines == Lines::Whole) {
        // Key by key: the terminal's line buffer would cut a long line.
        quietSettings.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        quietSettings.c_cc[VMIN] = 1;
        quietSettings.c_cc[VTIME] = 0;
    }
    terminalFd = fd;

    // The handlers go in before echo goes off, so no signal can slip between.
    struct sigaction action = {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < sizeof endingSignals / sizeof endingSignals[0]; ++i)
        sigaction(endingSignals[i], &action, &previousEnding[i]);
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_NODEFER;
    sigaction(SIGTSTP, &action, &previousStop);

    // Like getpass: what was typed ahead is dropped rather than taken as the
    // phrase. Not for a whole line: that is standard input, which may have
    // been pasted before the program was ready for it.
    if (tcsetattr(fd, lines == Lines::Whole ? TCSANOW : TCSAFLUSH, &quietSettings) != 0) {
        errorText = std::string("cannot switch off the terminal's echo: ") + std::strerror(errno);
        return;
    }
    echoIsOff = 1;
}

SecretTerminal::~SecretTerminal()
{
    restoreEcho();
    const int fd = state->fd;
    if (terminalFd == fd && fd >= 0) {
        for (std::size_t i = 0; i < sizeof endingSignals / sizeof endingSignals[0]; ++i)
            sigaction(endingSignals[i], &previousEnding[i], nullptr);
        sigaction(SIGTSTP, &previousStop, nullptr);
        terminalFd = -1;
    }
    if (state->ownsFd)
        ::close(fd);
}

LineStatus SecretTerminal::readLine(const char *prompt, char *bytes, std::size_t capacity, std::size_t &length)
{
    const int fd = state->fd;
    writeAll(fd, prompt, std::strlen(prompt));
    LineStatus status;
    if (state->lines == Lines::Whole) {
        status = readWholeLine(fd, bytes, capacity, length);
    } else {
        status = readSecretLine(fd, bytes, capacity, length);
        if (status == LineStatus::NoInput)
            status = LineStatus::Ended;  // Ctrl+D at the start of the line
        if (status == LineStatus::Read && length >= maxTerminalLine) {
            // As long as the terminal's line can be: the terminal may have cut it.
            status = LineStatus::TooLong;
        }
    }
    // Left other than by Return: the rest of the line, or what was typed
    // after an end of input, must not reach the shell as a command.
    if (status != LineStatus::Read)
        tcflush(fd, TCIFLUSH);
    if (status != LineStatus::Read) {
        wipeSecret(bytes, capacity);
        length = 0;
    }
    writeAll(fd, "\n", 1);
    return status;
}
