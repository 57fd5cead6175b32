#include "helperprocess.h"

#include <windows.h>

namespace {

std::string windowsError(const std::string &what)
{
    return what + " (Windows error " + std::to_string(GetLastError()) + ")";
}

std::wstring wide(const std::string &text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring converted(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &converted[0], length);
    return converted;
}

// The console tells every program on it of Ctrl+C, the helper included,
// which clears the clipboard and ends; veltrin-cli waits for it to say how.
BOOL WINAPI leaveToHelper(DWORD event)
{
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// A standard handle the helper can inherit; null when the caller has none.
HANDLE inheritable(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (handle && handle != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

} // namespace

int runHelper(const std::string &program, const std::string &argument, const char *secret, std::size_t size,
              std::string &error)
{
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) {
        error = windowsError("cannot make a pipe");
        return -1;
    }
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE output = inheritable(STD_OUTPUT_HANDLE);
    HANDLE errors = inheritable(STD_ERROR_HANDLE);

    std::wstring commandLine = L"\"" + wide(program) + L"\" " + wide(argument);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION helper = {};
    SetConsoleCtrlHandler(leaveToHelper, TRUE);
    const std::wstring path = wide(program);
    // The helper shares veltrin-cli's console, where Ctrl+C reaches it; a
    // veltrin-cli without one (started by another program) opens none for it.
    const DWORD flags = GetConsoleWindow() ? 0 : CREATE_NO_WINDOW;
    const bool started = CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                        &startup, &helper);
    if (!started)
        error = windowsError("cannot start " + program);
    CloseHandle(readEnd);
    if (output)
        CloseHandle(output);
    if (errors)
        CloseHandle(errors);

    int status = -1;
    if (started) {
        DWORD written = 0;
        // A helper that ends before reading leaves the pipe closed: it says why itself.
        for (std::size_t sent = 0; sent < size; sent += written) {
            if (!WriteFile(writeEnd, secret + sent, DWORD(size - sent), &written, nullptr))
                break;
        }
        WaitForSingleObject(helper.hProcess, INFINITE);
        DWORD exitCode = 0;
        if (GetExitCodeProcess(helper.hProcess, &exitCode))
            status = int(exitCode);
        else
            error = windowsError("lost track of " + program);
        CloseHandle(helper.hProcess);
        CloseHandle(helper.hThread);
    }
    SetConsoleCtrlHandler(leaveToHelper, FALSE);
    CloseHandle(writeEnd);
    return status;
}
