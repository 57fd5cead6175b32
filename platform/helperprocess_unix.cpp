#include "helperprocess.h"

#include "secretio.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t helperPid = 0;
// A signal that came before the helper's process existed, passed on once it does.
volatile sig_atomic_t pendingSignal = 0;
const int passedSignals[] = {SIGINT, SIGHUP, SIGTERM};

// A signal meant for veltrin-cli (a kill naming it alone) reaches the helper
// too; one from the terminal reaches both already, which the helper takes as
// one.
void passOn(int signalNumber)
{
    const int savedErrno = errno;
    if (helperPid > 0)
        ::kill(pid_t(helperPid), signalNumber);
    else
        pendingSignal = signalNumber;
    errno = savedErrno;
}

} // namespace

int runHelper(const std::string &program, const std::string &argument, const char *secret, std::size_t size,
              std::string &error)
{
    int input[2];
    int startReport[2];  // the child's errno when exec fails; closed by a successful exec
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(startReport, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return -1;
    }
    struct sigaction previous[sizeof passedSignals / sizeof passedSignals[0]];
    struct sigaction action = {};
    action.sa_handler = passOn;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < sizeof passedSignals / sizeof passedSignals[0]; ++i)
        sigaction(passedSignals[i], &action, &previous[i]);

    const pid_t pid = fork();
    if (pid == 0) {
        // The helper starts with the signals' default handling, as any program.
        for (const int signalNumber : passedSignals)
            signal(signalNumber, SIG_DFL);
        if (dup2(input[0], STDIN_FILENO) == STDIN_FILENO) {
            char *const argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(argument.c_str()), nullptr};
            execv(program.c_str(), argv);
        }
        const int failure = errno;
        writeAll(startReport[1], reinterpret_cast<const char *>(&failure), sizeof failure);
        _exit(127);
    }
    ::close(input[0]);
    ::close(startReport[1]);
    int status = -1;
    if (pid < 0) {
        error = std::string("cannot start ") + program + ": " + std::strerror(errno);
    } else {
        helperPid = pid;
        if (pendingSignal != 0)
            ::kill(pid, pendingSignal);
        int failure = 0;
        ssize_t got;
        do
            got = ::read(startReport[0], &failure, sizeof failure);
        while (got < 0 && errno == EINTR);
        if (got == ssize_t(sizeof failure)) {
            error = "cannot start " + program + ": " + std::strerror(failure);
        } else {
            // A helper that ends before reading leaves the pipe closed: no SIGPIPE.
            const sighandler_t previousPipe = signal(SIGPIPE, SIG_IGN);
            writeAll(input[1], secret, size);
            signal(SIGPIPE, previousPipe);
        }
        int waitStatus = 0;
        pid_t waited;
        do
            waited = waitpid(pid, &waitStatus, 0);
        while (waited < 0 && errno == EINTR);
        helperPid = 0;
        if (error.empty() && waited == pid)
            status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
        else if (error.empty())
            error = std::string("lost track of ") + program + ": " + std::strerror(errno);
    }
    ::close(startReport[0]);
    ::close(input[1]);
    for (std::size_t i = 0; i < sizeof passedSignals / sizeof passedSignals[0]; ++i)
        sigaction(passedSignals[i], &previous[i], nullptr);
    return status;
}
