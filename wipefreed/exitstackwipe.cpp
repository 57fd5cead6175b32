// Part of the freed-memory wiping (wipefreed_linux.cpp): at exit the stack is wiped
// too. Frames that have returned keep their bytes, vector registers among
// them, which the dynamic linker saves there when it resolves a symbol in the
// middle of a secret's conversion.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
// Where the main thread's stack began, just below the program's arguments:
// kept by glibc.
extern void *__libc_stack_end;
}

namespace {

// At exit, the stack below the current frame holds what main and everything
// it called left there. Only the main thread's own stack is wiped, and only
// the part of it already mapped: frames that held anything lie there, and
// writing further down would make the stack grow, into its size limit or
// into a mapping below it. exit from another thread, or from a signal
// handler on an alternate stack, wipes nothing.
const std::size_t stackWipeDepth = 256 * 1024;
// Room for this function's own frames and explicit_bzero's, below the
// area, and for a signal that arrives meanwhile.
const std::uintptr_t stackMargin = 16 * 1024;

__attribute__((noinline)) void wipeStackBelow(std::size_t depth)
{
    auto *area = static_cast<char *>(__builtin_alloca(depth));
    explicit_bzero(area, depth);
    __asm__ volatile("" : : "r"(area) : "memory");
}

// Whether [from, to) is mapped, both on page boundaries: mincore fails with
// ENOMEM where it is not.
bool mapped(std::uintptr_t from, std::uintptr_t to, std::uintptr_t pageSize)
{
    unsigned char resident[stackWipeDepth / 4096 + 8];
    if ((to - from) / pageSize > sizeof resident)
        return false;
    return mincore(reinterpret_cast<void *>(from), to - from, resident) == 0;
}

void wipeStack()
{
    if (gettid() != getpid())
        return;
    stack_t alternate;
    if (sigaltstack(nullptr, &alternate) != 0 || (alternate.ss_flags & SS_ONSTACK))
        return;
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const auto stackStart = reinterpret_cast<std::uintptr_t>(__libc_stack_end);
    if (here > stackStart || stackStart - here > (std::uintptr_t(1) << 30))
        return;  // not on the stack the process started on
    const std::uintptr_t top = (here - stackMargin) & ~(pageSize - 1);
    if (top < stackWipeDepth + pageSize)
        return;
    // The lowest page from which the stack is mapped up to top.
    std::uintptr_t low = (top - stackWipeDepth) & ~(pageSize - 1);
    std::uintptr_t high = top;
    while (low < high) {
        const std::uintptr_t middle = low + (high - low) / pageSize / 2 * pageSize;
        if (mapped(middle, top, pageSize))
            high = middle;
        else
            low = middle + pageSize;
    }
    wipeStackBelow(here - high - stackMargin / 2);
}

const int stackWipeRegistered = std::atexit(wipeStack);

} // namespace
