#include "secretterminal.h"

#include "secretwipe.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace {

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

} // namespace

// The console hands over lines of any length, piece by piece.
const std::size_t SecretTerminal::maxTerminalLine = 0;

// The console's own handles ("CONIN$", "CONOUT$"), like /dev/tty's.
struct SecretTerminal::State
{
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
    bool handlerInstalled = false;
};

SecretTerminal::SecretTerminal(Lines)
    : state(std::make_unique<State>())
{
    HANDLE &input = state->input;
    HANDLE &output = state->output;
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
    state->handlerInstalled = true;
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
    if (state->handlerInstalled)
        SetConsoleCtrlHandler(onConsoleControl, FALSE);
    consoleInput = consoleOutput = INVALID_HANDLE_VALUE;
    if (state->input != INVALID_HANDLE_VALUE)
        CloseHandle(state->input);
    if (state->output != INVALID_HANDLE_VALUE)
        CloseHandle(state->output);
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
        if (!ReadConsoleW(state->input, piece, pieceUnits, &got, nullptr)) {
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
        FlushConsoleInputBuffer(state->input);
    }
    writeText("\r\n");
    return status;
}
