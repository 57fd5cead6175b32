#include "console.h"

#include "secretwipe.h"

#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <climits>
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

// InterruptWatcher's: a signal handler may only write to a pipe; the event
// loop reads it.
int signalPipe[2] = {-1, -1};
const int watchedSignals[] = {SIGINT, SIGHUP, SIGTERM};
struct sigaction previousActions[sizeof watchedSignals / sizeof watchedSignals[0]];

void onWatchedSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    ssize_t written;
    do
        written = ::write(signalPipe[1], &byte, 1);
    while (written < 0 && errno == EINTR);
    errno = savedErrno;
}

} // namespace

bool commandLineArguments(int argc, char *argv[], QStringList &arguments, std::string &error)
{
    // Not through the locale, which might repair bytes. The decoder replaces
    // whatever is not strict UTF-8, so a repaired argument no longer encodes
    // back to the bytes it came from.
    arguments.clear();
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        const QString text = QString::fromUtf8(argument);
        if (text.toUtf8() != argument) {
            error = "argument " + std::to_string(i) + " is not valid UTF-8";
            arguments.clear();
            return false;
        }
        arguments << text;
    }
    return true;
}

bool standardInputIsTerminal()
{
    return isatty(STDIN_FILENO);
}

bool standardErrorIsTerminal()
{
    return isatty(STDERR_FILENO);
}

void useUntranslatedStandardStreams()
{
    // Unix never translates them.
}

void keepClosedStandardStreamsClosed()
{
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Open for the other direction only, so that every use fails.
        const int flags = (stream == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC;
        const int placeholder = ::open("/dev/null", flags);
        if (placeholder >= 0 && placeholder != stream) {
            dup2(placeholder, stream);
            ::close(placeholder);
        }
    }
}

#if defined(__linux__)
// The kernel's line buffer: a longer line is cut to this many bytes, silently.
const std::size_t SecretTerminal::maxTerminalLine = 4095;
#else
const std::size_t SecretTerminal::maxTerminalLine = MAX_CANON;
#endif

SecretTerminal::SecretTerminal(Lines lines)
    : lines(lines)
{
    fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ownsFd = true;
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
    if (terminalFd == fd && fd >= 0) {
        for (std::size_t i = 0; i < sizeof endingSignals / sizeof endingSignals[0]; ++i)
            sigaction(endingSignals[i], &previousEnding[i], nullptr);
        sigaction(SIGTSTP, &previousStop, nullptr);
        terminalFd = -1;
    }
    if (ownsFd)
        ::close(fd);
}

LineStatus SecretTerminal::readLine(const char *prompt, char *bytes, std::size_t capacity, std::size_t &length)
{
    writeAll(fd, prompt, std::strlen(prompt));
    LineStatus status;
    if (lines == Lines::Whole) {
        status = readWholeLine(bytes, capacity, length);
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

LineStatus SecretTerminal::readWholeLine(char *bytes, std::size_t capacity, std::size_t &length)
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

InterruptWatcher::InterruptWatcher(QObject *parent)
    : QObject(parent)
{
    if (::pipe(signalPipe) != 0) {
        errorText = QStringLiteral("cannot watch for Ctrl+C: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    for (int fd : signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, SIGNAL(activated(QSocketDescriptor)), this, SLOT(slotReadPipe()));

    struct sigaction action = {};
    action.sa_handler = onWatchedSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < sizeof watchedSignals / sizeof watchedSignals[0]; ++i)
        sigaction(watchedSignals[i], &action, &previousActions[i]);
}

InterruptWatcher::~InterruptWatcher()
{
    if (notifier == nullptr)
        return;
    for (std::size_t i = 0; i < sizeof watchedSignals / sizeof watchedSignals[0]; ++i)
        sigaction(watchedSignals[i], &previousActions[i], nullptr);
    delete notifier;
    for (int &fd : signalPipe) {
        ::close(fd);
        fd = -1;
    }
}

void InterruptWatcher::slotReadPipe()
{
    unsigned char byte;
    if (::read(signalPipe[0], &byte, 1) == 1)
        emit interrupted(byte);
}
