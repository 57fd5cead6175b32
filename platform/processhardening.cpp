/*
 * Sets the core-file limit to zero, and then either clears the dumpable flag on Linux or denies
 * debugger attachment on macOS. On Linux the second step runs even if the first fails, and when
 * both fail only the second failure is reported. On macOS, attachment is denied only once core
 * files are off. Each failure goes to stderr through report, and the program goes on. Builds that
 * define VELTRIN_ALLOW_DEBUGGING do nothing.
 */
#include "processhardening.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/resource.h>
#elif defined(__APPLE__)
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/ptrace.h>
#endif

#if !defined(VELTRIN_ALLOW_DEBUGGING)
namespace {

void report(const char *programName, const char *what, int error)
{
    std::fprintf(stderr, "%s: warning: %s: %s; going on without it\n", programName, what, std::strerror(error));
}

} // namespace
#endif

void hardenProcess(const char *programName)
{
#if defined(VELTRIN_ALLOW_DEBUGGING)
    (void)programName;
#elif defined(__linux__)
    const char *failed = nullptr;
    int error = 0;
    const rlimit noCore = {0, 0};
    if (setrlimit(RLIMIT_CORE, &noCore) != 0) {
        failed = "cannot switch off core files";
        error = errno;
    }
    // Also makes /proc/PID/mem and ptrace attachment refuse other processes
    // of the same user.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        failed = "cannot keep other processes out of this one's memory";
        error = errno;
    }
    if (failed)
        report(programName, failed, error);
#elif defined(__APPLE__)
    const rlimit noCore = {0, 0};
    if (setrlimit(RLIMIT_CORE, &noCore) != 0)
        report(programName, "cannot switch off core files", errno);
    else if (ptrace(PT_DENY_ATTACH, 0, nullptr, 0) != 0)
        report(programName, "cannot deny debugger attachment", errno);
#else
    (void)programName;
#endif
}
