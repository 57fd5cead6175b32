#include "console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

namespace {

bool hasLoneSurrogate(const wchar_t *text)
{
    for (const wchar_t *c = text; *c; ++c) {
        if (IS_HIGH_SURROGATE(*c) && IS_LOW_SURROGATE(c[1]))
            ++c;
        else if (IS_HIGH_SURROGATE(*c) || IS_LOW_SURROGATE(*c))
            return true;
    }
    return false;
}

} // namespace

bool commandLineArguments(int, char *[], QStringList &arguments, std::string &error)
{
    // main's argv has been through the ANSI code page, which turns what it
    // cannot show into "?"; the command line itself is UTF-16.
    arguments.clear();
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {
        error = "cannot read the command line";
        return false;
    }
    bool valid = true;
    for (int i = 0; i < count && valid; ++i) {
        if (hasLoneSurrogate(wide[i])) {
            error = "argument " + std::to_string(i) + " is not valid UTF-16 (a lone surrogate)";
            valid = false;
        } else {
            arguments << QString::fromWCharArray(wide[i]);
        }
    }
    LocalFree(wide);
    if (!valid)
        arguments.clear();
    return valid;
}

// isatty() would also say yes for NUL and serial ports.
bool standardInputIsTerminal()
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool standardErrorIsTerminal()
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void useUntranslatedStandardStreams()
{
    // Text mode would turn CR LF into LF and end the input at a Ctrl+Z byte,
    // and write CR LF at the end of each line.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}
