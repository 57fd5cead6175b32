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

void holdOwnConsole(const char *hint)
{
    // Input from a pipe or a file: another program started it, and no one
    // would press the key.
    const DWORD inputType = GetFileType(GetStdHandle(STD_INPUT_HANDLE));
    DWORD processes[2];
    if (inputType == FILE_TYPE_PIPE || inputType == FILE_TYPE_DISK || GetConsoleProcessList(processes, 2) != 1)
        return;
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return;
    // Only a key pressed once the hint shows closes the window.
    FlushConsoleInputBuffer(input);
    std::fputs(hint, stderr);
    std::fflush(stderr);
    INPUT_RECORD record;
    DWORD got = 0;
    while (ReadConsoleInputW(input, &record, 1, &got) && got == 1) {
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            break;
    }
    CloseHandle(input);
}
