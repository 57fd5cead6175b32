// Every block this process frees is overwritten first: the Windows build.
//
// The master phrase and the password pass through many buffers that are not
// ours to wipe: the toolkit's strings, the line edit's history and layout,
// the digests' temporaries. The C runtime's heap hands freed blocks back
// with their bytes intact (only the first few become list pointers), where a
// look at the process's memory finds pieces of them long after the text is
// gone from the window.
//
// The toolkit, the C++ runtime and the MinGW runtime are linked statically,
// so the link itself routes their calls through here: it is run with
// --wrap=free and --wrap=realloc, which turns every reference to free and
// realloc in the linked objects into one to __wrap_free and __wrap_realloc,
// and __real_free and __real_realloc into the C runtime's own. (The
// operator delete of the static C++ runtime calls free, so it is covered
// too.) Memory that the system DLLs allocate and free for themselves is
// theirs; nothing of ours reaches it by name.
//
// At exit the main thread's stack, where frames that have returned keep
// their bytes, and the vector registers are cleared as well.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

extern "C" {
void __real_free(void *block);
void *__real_realloc(void *block, std::size_t size);
void __wrap_free(void *block);
void *__wrap_realloc(void *block, std::size_t size);
}

namespace {

// _msize gives -1 for what the heap does not know as a block in use: a
// block freed before or a pointer it never handed out. Such a pointer is
// not written to; it goes on to the heap, which reports it as it always does.
const std::size_t notABlock = static_cast<std::size_t>(-1);

const DWORD mainThread = GetCurrentThreadId();

// Runs after main has returned, once the exit handlers registered after
// this one (the toolkit's among them) have run. Only
// the committed part of the stack can hold old frames (it grows down, a page
// at a time, and never gives pages back), so that part, below this frame, is
// overwritten: it is already in memory and no guard page is touched. Other
// threads leave their stacks alone; exit from one of them is rare and its
// stack may be small.
__attribute__((noinline)) void wipeStack()
{
    if (GetCurrentThreadId() != mainThread)
        return;
    char here;
    // The committed pages around this frame form one region of the stack.
    MEMORY_BASIC_INFORMATION stack;
    if (VirtualQuery(&here, &stack, sizeof stack) != sizeof stack)
        return;
    const auto committedEnd = reinterpret_cast<std::uintptr_t>(stack.BaseAddress);
    const auto current = reinterpret_cast<std::uintptr_t>(&here);
    // Room below the wiped area for this function's own calls.
    const std::uintptr_t margin = 16 * 1024;
    const std::uintptr_t limit = 1024 * 1024;
    if (current <= committedEnd + margin)
        return;
    std::size_t size = current - committedEnd - margin;
    if (size > limit)
        size = limit;
    SecureZeroMemory(__builtin_alloca(size), size);
}

// The vector registers keep the last bytes they moved, a phrase's among
// them, until something else passes through; a system call or a signal may
// save them into memory that belongs to the process (Wine keeps its kernel
// side there). The ones a function may change freely are cleared at exit,
// upper halves included.
__attribute__((noinline)) void clearVectorRegisters()
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx"))
        asm volatile("vzeroupper" ::: "memory");
    asm volatile("pxor %%xmm0, %%xmm0\n\t"
                 "pxor %%xmm1, %%xmm1\n\t"
                 "pxor %%xmm2, %%xmm2\n\t"
                 "pxor %%xmm3, %%xmm3\n\t"
                 "pxor %%xmm4, %%xmm4\n\t"
                 "pxor %%xmm5, %%xmm5"
                 ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5");
#endif
}

void wipeAtExit()
{
    wipeStack();
    clearVectorRegisters();
}

const int exitWipeRegistered = std::atexit(wipeAtExit);

} // namespace

extern "C" {

void __wrap_free(void *block)
{
    if (block) {
        const std::size_t size = _msize(block);
        if (size != notABlock)
            SecureZeroMemory(block, size);
    }
    __real_free(block);
}

// The C runtime's realloc may move a block and free the old place itself,
// unwiped. Here a block grows or shrinks in place (_expand never moves it),
// or moves by way of a new block, the old one wiped before it is freed.
void *__wrap_realloc(void *block, std::size_t size)
{
    if (!block)
        return std::malloc(size);
    const std::size_t usable = _msize(block);
    if (usable == notABlock)
        return __real_realloc(block, size);
    if (size == 0) {
        __wrap_free(block);
        return nullptr;
    }
    if (size < usable) {
        // What lies beyond the new size is no longer the caller's, whether
        // the block shrinks in place or moves below.
        SecureZeroMemory(static_cast<char *>(block) + size, usable - size);
    }
    if (_expand(block, size))
        return block;
    void *moved = std::malloc(size);
    if (!moved)
        return nullptr;  // the old block stays valid, as realloc promises
    std::memcpy(moved, block, size < usable ? size : usable);
    __wrap_free(block);
    return moved;
}

} // extern "C"
