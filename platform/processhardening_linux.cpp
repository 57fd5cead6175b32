/*
 * Sets the core-file limit to zero and clears the process's dumpable flag, trying the second even
 * when the first fails. If both fail, only the second failure is reported on stderr, and the
 * program goes on. Builds that define VELTRIN_ALLOW_DEBUGGING do nothing, so a debugger can
 * attach.
 */
#include "processhardening.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/prctl.h>
#include <sys/resource.h>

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
#else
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
#endif
}
