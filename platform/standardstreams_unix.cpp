#include "standardstreams.h"

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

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

void holdOwnConsole(const char *)
{
    // A terminal outlives the programs it runs.
}
