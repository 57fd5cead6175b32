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

const int endingSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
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

#if defined(__linux__)
// The kernel's line buffer: a longer line is cut to this many bytes, silently.
const std::size_t SecretTerminal::maxTerminalLine = 4095;
#else
const std::size_t SecretTerminal::maxTerminalLine = MAX_CANON;
#endif

SecretTerminal::SecretTerminal()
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

    // Like getpass: what was typed ahead is dropped rather than taken as the phrase.
    if (tcsetattr(fd, TCSAFLUSH, &quietSettings) != 0) {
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
    LineStatus status = readSecretLine(fd, bytes, capacity, length);
    if (status == LineStatus::Read && length >= maxTerminalLine) {
        // As long as the terminal's line can be: the terminal may have cut it.
        status = LineStatus::TooLong;
    }
    // The rest of an over-long line must not reach the shell as input.
    if (status == LineStatus::TooLong)
        tcflush(fd, TCIFLUSH);
    if (status != LineStatus::Read) {
        wipeSecret(bytes, capacity);
        length = 0;
    }
    writeAll(fd, "\n", 1);
    return status;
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
