#include "console.h"

#include "secretwipe.h"

#include <QMetaObject>

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cwchar>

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

// SecretTerminal's state, shared with its console control handler, which runs
// on a thread of its own.
HANDLE consoleInput = INVALID_HANDLE_VALUE;
HANDLE consoleOutput = INVALID_HANDLE_VALUE;
DWORD savedMode = 0;
volatile LONG echoIsOff = 0;

std::string errorMessage(const char *what)
{
    return std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")";
}

void writeText(const char *text)
{
    // Prompts are ASCII, so widening byte by byte is exact.
    wchar_t wide[64];
    std::size_t length = 0;
    while (text[length] && length < sizeof wide / sizeof wide[0]) {
        wide[length] = static_cast<unsigned char>(text[length]);
        ++length;
    }
    DWORD written;
    WriteConsoleW(consoleOutput, wide, static_cast<DWORD>(length), &written, nullptr);
}

void restoreEcho()
{
    if (InterlockedExchange(&echoIsOff, 0))
        SetConsoleMode(consoleInput, savedMode);
}

// Ctrl+C, Ctrl+Break, closing the console window, logging off: the process
// ends after this, so the console gets its mode back first.
BOOL WINAPI onConsoleControl(DWORD)
{
    if (echoIsOff) {
        // What was typed of the phrase would otherwise be read by the shell.
        FlushConsoleInputBuffer(consoleInput);
        restoreEcho();
        // The user's Enter was never echoed; leave the prompt on a fresh line.
        writeText("\r\n");
    }
    return FALSE;  // on to the default handler, which ends the process
}

// UTF-16 to UTF-8, a piece at a time: a surrogate pair may be split between
// two pieces, so a high surrogate waits for the next. A lone surrogate
// becomes its own three-byte form, which the UTF-8 check then refuses,
// instead of a silent replacement character.
class Utf8Encoder
{
public:
    // Encodes text into out, which has room for 3 bytes per unit plus 4;
    // returns the bytes written. finish() flushes a waiting high surrogate.
    std::size_t encode(const wchar_t *text, std::size_t length, char *out)
    {
        char *start = out;
        for (std::size_t i = 0; i < length; ++i) {
            const wchar_t unit = text[i];
            if (pendingHigh && IS_LOW_SURROGATE(unit)) {
                out = put(out, 0x10000 + ((pendingHigh - 0xd800UL) << 10) + (unit - 0xdc00UL));
                pendingHigh = 0;
                continue;
            }
            out = flushPending(out);
            if (IS_HIGH_SURROGATE(unit))
                pendingHigh = unit;
            else
                out = put(out, unit);
        }
        return std::size_t(out - start);
    }

    std::size_t finish(char *out) { return std::size_t(flushPending(out) - out); }

private:
    char *flushPending(char *out)
    {
        if (pendingHigh)
            out = put(out, pendingHigh);
        pendingHigh = 0;
        return out;
    }

    static char *put(char *out, unsigned long code)
    {
        if (code < 0x80) {
            *out++ = static_cast<char>(code);
        } else if (code < 0x800) {
            *out++ = static_cast<char>(0xc0 | (code >> 6));
            *out++ = static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            *out++ = static_cast<char>(0xe0 | (code >> 12));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            *out++ = static_cast<char>(0x80 | (code & 0x3f));
        } else {
            *out++ = static_cast<char>(0xf0 | (code >> 18));
            *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            *out++ = static_cast<char>(0x80 | (code & 0x3f));
        }
        return out;
    }

    unsigned long pendingHigh = 0;
};

// InterruptWatcher's: the console calls its handler on a thread of its own; a
// queued call hands the event over to the watcher's thread.
InterruptWatcher *activeWatcher = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    const int signalNumber = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    QMetaObject::invokeMethod(activeWatcher, "interrupted", Qt::QueuedConnection, Q_ARG(int, signalNumber));
    // CTRL_CLOSE_EVENT ends the process when the handler returns, whatever
    // it says: give the event loop a moment to clear the clipboard first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(2000);
    return TRUE;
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

void keepClosedStandardStreamsClosed()
{
    // A handle Windows did not give stays invalid; nothing takes its place.
}

// The console hands over lines of any length, piece by piece.
const std::size_t SecretTerminal::maxTerminalLine = 0;

SecretTerminal::SecretTerminal(Lines)
{
    // The console hands over lines of any length either way.
    // The console itself, like /dev/tty, even when standard input is redirected.
    input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) {
        errorText = "no console to read the master phrase from";
        return;
    }
    if (!GetConsoleMode(input, &savedMode)) {
        errorText = errorMessage("cannot read the console's mode");
        return;
    }
    consoleInput = input;
    consoleOutput = output;

    // The handler goes in before echo goes off, so no Ctrl+C can slip between.
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    handlerInstalled = true;
    const DWORD quietMode = (savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
    // Like getpass: what was typed ahead is dropped rather than taken as the phrase.
    FlushConsoleInputBuffer(input);
    if (!SetConsoleMode(input, quietMode)) {
        errorText = errorMessage("cannot switch off the console's echo");
        return;
    }
    echoIsOff = 1;
}

SecretTerminal::~SecretTerminal()
{
    restoreEcho();
    if (handlerInstalled)
        SetConsoleCtrlHandler(onConsoleControl, FALSE);
    consoleInput = consoleOutput = INVALID_HANDLE_VALUE;
    if (input != INVALID_HANDLE_VALUE)
        CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE)
        CloseHandle(output);
}

LineStatus SecretTerminal::readLine(const char *prompt, char *bytes, std::size_t capacity, std::size_t &length)
{
    wipeSecret(bytes, capacity);
    length = 0;
    const auto append = [&](const char *more, std::size_t size) {
        if (size > capacity - length)
            return false;
        std::memcpy(bytes + length, more, size);
        length += size;
        return true;
    };
    writeText(prompt);
    // Read as UTF-16, so the phrase does not depend on the console's code page.
    const std::size_t pieceUnits = 256;
    wchar_t piece[pieceUnits];
    char encoded[3 * pieceUnits + 4];
    Utf8Encoder encoder;
    LineStatus status = LineStatus::Read;
    bool carriageReturnWaits = false;  // dropped if the line feed follows
    bool ended = false;
    while (!ended) {
        DWORD got = 0;
        if (!ReadConsoleW(input, piece, pieceUnits, &got, nullptr)) {
            status = LineStatus::Failed;
            break;
        }
        if (got == 0) {
            if (status == LineStatus::Read)
                status = LineStatus::Ended;
            break;
        }
        std::size_t units = got;
        if (const wchar_t *lineFeed = wmemchr(piece, L'\n', got)) {
            units = std::size_t(lineFeed - piece);
            ended = true;
        }
        // The console hands a line over only at Enter. A Ctrl+Z in it is the
        // console's end of input; a Ctrl+D, what a Unix user types for it,
        // counts too. The line is still read to its end, like an over-long one.
        if (status == LineStatus::Read && (wmemchr(piece, 0x1a, units) || wmemchr(piece, 0x04, units)))
            status = LineStatus::Ended;
        const bool endsInReturn = units > 0 && piece[units - 1] == L'\r';
        std::size_t size = 0;
        if (carriageReturnWaits && !(ended && units == 0))
            size += encoder.encode(L"\r", 1, encoded);
        size += encoder.encode(piece, endsInReturn ? units - 1 : units, encoded + size);
        carriageReturnWaits = endsInReturn && !ended;
        // An over-long line is read to its end all the same, so that its rest
        // does not reach the shell as a command.
        if (status == LineStatus::Read && !append(encoded, size))
            status = LineStatus::TooLong;
        SecureZeroMemory(piece, sizeof piece);
        SecureZeroMemory(encoded, sizeof encoded);
    }
    const std::size_t size = encoder.finish(encoded);
    if (status == LineStatus::Read && !append(encoded, size))
        status = LineStatus::TooLong;
    SecureZeroMemory(encoded, sizeof encoded);
    if (status != LineStatus::Read) {
        wipeSecret(bytes, capacity);
        length = 0;
        // Left other than by Enter: nothing typed after it reaches the shell.
        FlushConsoleInputBuffer(input);
    }
    writeText("\r\n");
    return status;
}

InterruptWatcher::InterruptWatcher(QObject *parent)
    : QObject(parent)
{
    activeWatcher = this;
    if (!SetConsoleCtrlHandler(onConsoleEvent, TRUE))
        errorText = QStringLiteral("cannot watch for Ctrl+C");
}

InterruptWatcher::~InterruptWatcher()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    activeWatcher = nullptr;
}

void InterruptWatcher::slotReadPipe()
{
    // The console's handler posts the event itself; no pipe to read.
}
