// Part of the freed-memory wiping (wipefreed_linux.cpp): at exit the stack is wiped
// too. Frames that have returned keep their bytes, vector registers among
// them, which the dynamic linker saves there when it resolves a symbol in the
// middle of a secret's conversion. It goes on doing so after the wipe, as
// the libraries' own clean-up calls functions for the first time: the vector
// registers are zeroed first, so that what it saves then is zeros.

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

#if defined(__x86_64__)
// Every vector register is the caller's to lose in the System V calling
// convention: zeroing them all at a call breaks nothing.
#define VELTRIN_ZERO_ZMM(n) "vpxord %%zmm" #n ", %%zmm" #n ", %%zmm" #n "\n\t"
#define VELTRIN_XMM_0_15 "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", \
                         "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"

__attribute__((target("avx512f"), noinline)) void zeroAvx512Registers()
{
    // vzeroall clears zmm0 to zmm15 whole; 16 to 31 need their own.
    __asm__ volatile("vzeroall\n\t" VELTRIN_ZERO_ZMM(16) VELTRIN_ZERO_ZMM(17) VELTRIN_ZERO_ZMM(18)
                         VELTRIN_ZERO_ZMM(19) VELTRIN_ZERO_ZMM(20) VELTRIN_ZERO_ZMM(21) VELTRIN_ZERO_ZMM(22)
                             VELTRIN_ZERO_ZMM(23) VELTRIN_ZERO_ZMM(24) VELTRIN_ZERO_ZMM(25) VELTRIN_ZERO_ZMM(26)
                                 VELTRIN_ZERO_ZMM(27) VELTRIN_ZERO_ZMM(28) VELTRIN_ZERO_ZMM(29)
                                     VELTRIN_ZERO_ZMM(30) VELTRIN_ZERO_ZMM(31)
                     :
                     :
                     : VELTRIN_XMM_0_15, "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23",
                       "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

__attribute__((target("avx"), noinline)) void zeroAvxRegisters()
{
    __asm__ volatile("vzeroall" : : : VELTRIN_XMM_0_15);
}

__attribute__((noinline)) void zeroSseRegisters()
{
    __asm__ volatile("pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
                     "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
                     "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
                     "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
                     "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
                     "pxor %%xmm15, %%xmm15"
                     :
                     :
                     : VELTRIN_XMM_0_15);
}

#undef VELTRIN_XMM_0_15
#undef VELTRIN_ZERO_ZMM

void zeroVectorRegisters()
{
    if (__builtin_cpu_supports("avx512f"))
        zeroAvx512Registers();
    else if (__builtin_cpu_supports("avx"))
        zeroAvxRegisters();
    else
        zeroSseRegisters();
}
#else
// Elsewhere nothing here knows which registers a call may change: they are
// left alone.
void zeroVectorRegisters()
{
}
#endif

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
    zeroVectorRegisters();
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
