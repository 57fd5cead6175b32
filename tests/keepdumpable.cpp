// Preloaded into veltrin-cli by the memory test: lets the program switch off
// everything but its dumpable flag, so that the test, its tracer, may read
// its memory at exit. Core files and other processes are not the point there.

#include <cstdarg>
#include <dlfcn.h>
#include <sys/prctl.h>

extern "C" int prctl(int option, ...)
{
    va_list arguments;
    va_start(arguments, option);
    unsigned long values[4];
    for (unsigned long &value : values)
        value = va_arg(arguments, unsigned long);
    va_end(arguments);
    if (option == PR_SET_DUMPABLE)
        return 0;
    using Prctl = int (*)(int, ...);
    static const auto real = reinterpret_cast<Prctl>(dlsym(RTLD_NEXT, "prctl"));
    return real(option, values[0], values[1], values[2], values[3]);
}
