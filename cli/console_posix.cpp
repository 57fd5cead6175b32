#include "console.h"

#include "utf8.h"

#include <unistd.h>

bool commandLineArguments(int argc, char *argv[], QStringList &arguments, std::string &error)
{
    // Decoded here rather than through the locale, which might repair bytes.
    arguments.clear();
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!isValidUtf8(argument.data(), argument.size())) {
            error = "argument " + std::to_string(i) + " is not valid UTF-8";
            return false;
        }
        arguments << QString::fromUtf8(argument.data(), static_cast<int>(argument.size()));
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
