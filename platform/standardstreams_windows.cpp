#include "standardstreams.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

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

void keepClosedStandardStreamsClosed()
{
    // A handle Windows did not give stays invalid; nothing takes its place.
}
