// Every block this process frees is overwritten first.
//
// The master phrase and the password pass through many buffers that are not
// ours to wipe: the toolkit's strings, the line edit's history and layout,
// the digests' temporaries. Once freed, an allocator keeps small blocks intact
// in its caches, where a memory dump finds them long after the text is gone
// from the window. Linked into a program, these definitions take the place of
// free, realloc and the C++ deallocation functions for the whole process, the
// toolkit's libraries included, and hand each block on, wiped, to whichever
// allocator comes next: glibc's, or one preloaded in its place
// (nextallocator.h). An allocator that replaces operator delete as well
// (tcmalloc does) takes deleted blocks back without going through free, so
// wiping free alone would miss them.
//
// The allocator's own checks must survive this. A block freed twice, or a
// pointer the allocator never handed out, has to end the process with the
// allocator's message, as it would without us: writing into such a block
// first would spoil the allocator's evidence (glibc finds a second free by
// the key it stores in a freed block) or write far out of bounds. So nothing
// is written unless the block is one the allocator is about to accept:
//  - glibc's own allocator: the block's header is read as glibc reads it, and
//    only an allocated, well-formed block is wiped (glibcblock.h). glibc's
//    tunables can change what it accepts: set up in a way not known here
//    (glibctunables.h), or when its per-thread cache's key cannot be learnt
//    and checked, glibc gets every block untouched, and nothing is wiped.
//  - any other allocator (jemalloc, tcmalloc, glibc's malloc-debug library,
//    valgrind's): its own malloc_usable_size says how much to wipe; those
//    allocators keep their bookkeeping outside the usable bytes.
//
// At exit the stack is wiped too (exitstackwipe.cpp).
//
// Built on glibc 2.34 or later only (the build checks), and never under a
// sanitizer, which owns the allocator itself.

#include "glibcblock.h"
#include "nextallocator.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace wipefreed;

inline std::size_t blockToWipe(const NextAllocator &allocator, void *block)
{
    if (allocator.glibc)
        return allocator.glibcKnown ? glibcBlockToWipe(allocator, block) : 0;
    return allocator.usableSize(block);
}

const std::size_t largeBlock = 64 * 1024;

// Large blocks are often far from full (a UTF-8 conversion reserves three
// bytes a character): their pages that were never touched hold nothing, and
// writing zeros to them would only make the kernel supply them first. So
// only pages in memory are wiped. (A page swapped out stays in swap whether
// or not it is wiped here.)
void wipeResidentPages(char *block, std::size_t size)
{
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t end = start + size;
    unsigned char resident[256];
    for (std::uintptr_t window = start & ~(pageSize - 1); window < end; window += sizeof resident * pageSize) {
        const std::size_t length = std::min<std::uintptr_t>(sizeof resident * pageSize, end - window);
        const bool known = mincore(reinterpret_cast<void *>(window), length, resident) == 0;
        for (std::size_t i = 0; i * pageSize < length; ++i) {
            if (known && !(resident[i] & 1))
                continue;
            const std::uintptr_t from = std::max(window + i * pageSize, start);
            const std::uintptr_t to = std::min(window + (i + 1) * pageSize, end);
            explicit_bzero(reinterpret_cast<void *>(from), to - from);
        }
    }
}

void wipe(void *block, std::size_t size)
{
    if (size >= largeBlock)
        wipeResidentPages(static_cast<char *>(block), size);
    else
        explicit_bzero(block, size);
}

// Looked up before main, if nothing freed a block earlier: the look-up
// allocates, and a program's first blocks should lie where they would
// without it.
const NextAllocator *const allocatorKnownBeforeMain = nextAllocator();

inline void wipeAndFree(void *block)
{
    if (!block)
        return;
    const NextAllocator *allocator = nextAllocator();
    if (!allocator)
        return;  // freed while looking up free itself: left allocated
    wipe(block, blockToWipe(*allocator, block));
    allocator->free(block);
}

// Where the deallocation functions beneath are the C++ runtime's, which only
// call free, the block goes straight to the wiping free: through them it
// would come back to it anyway. Otherwise it is wiped here and given to the
// form the allocator expects, extra arguments and all.
template <typename Function, typename... Arguments>
inline void wipeAndDelete(void *block, Function Deletes::*form, bool array, Arguments... arguments)
{
    if (!block)
        return;
    const NextAllocator *allocator = nextAllocator();
    if (!allocator)
        return;
    const Function next = allocator->ownDeletes ? (array ? allocator->arrayDeletes : allocator->deletes).*form : nullptr;
    if (!next) {
        wipeAndFree(block);
        return;
    }
    wipe(block, blockToWipe(*allocator, block));
    next(block, arguments...);
}

} // namespace

extern "C" {

void free(void *block)
{
    wipeAndFree(block);
}

// The allocator's realloc may move a block and free the old one itself, out
// of our reach; so a block never moves here without its old place being
// wiped.
void *realloc(void *block, std::size_t size)
{
    const NextAllocator *allocator = nextAllocator();
    if (!allocator)
        return nullptr;
    if (!block)
        return allocator->malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    const std::size_t usable = blockToWipe(*allocator, block);
    if (usable == 0)
        return allocator->realloc(block, size);  // its own mapping, or the allocator's fault to find
    if (size <= usable) {
        // glibc shrinks in place; the cut-off tail may become a free block.
        // Other allocators may move a shrunk block, so there it stays
        // where it is unless it would waste more than half.
        if (allocator->glibc) {
            wipe(static_cast<char *>(block) + size, usable - size);
            return allocator->realloc(block, size);
        }
        if (size >= usable / 2)
            return block;
    }
    void *moved = allocator->malloc(size);
    if (!moved)
        return nullptr;  // the old block stays valid, as realloc promises
    std::memcpy(moved, block, std::min(size, usable));
    free(block);
    return moved;
}

void *reallocarray(void *block, std::size_t count, std::size_t size)
{
    std::size_t total;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, total);
}

} // extern "C"

void operator delete(void *block) noexcept
{
    wipeAndDelete(block, &Deletes::plain, false);
}

void operator delete[](void *block) noexcept
{
    wipeAndDelete(block, &Deletes::plain, true);
}

void operator delete(void *block, std::size_t size) noexcept
{
    wipeAndDelete(block, &Deletes::sized, false, size);
}

void operator delete[](void *block, std::size_t size) noexcept
{
    wipeAndDelete(block, &Deletes::sized, true, size);
}

void operator delete(void *block, const std::nothrow_t &nothrow) noexcept
{
    wipeAndDelete<void (*)(void *, const std::nothrow_t &), const std::nothrow_t &>(block, &Deletes::nothrow, false, nothrow);
}

void operator delete[](void *block, const std::nothrow_t &nothrow) noexcept
{
    wipeAndDelete<void (*)(void *, const std::nothrow_t &), const std::nothrow_t &>(block, &Deletes::nothrow, true, nothrow);
}

void operator delete(void *block, std::align_val_t alignment) noexcept
{
    wipeAndDelete(block, &Deletes::aligned, false, alignment);
}

void operator delete[](void *block, std::align_val_t alignment) noexcept
{
    wipeAndDelete(block, &Deletes::aligned, true, alignment);
}

void operator delete(void *block, std::size_t size, std::align_val_t alignment) noexcept
{
    wipeAndDelete(block, &Deletes::sizedAligned, false, size, alignment);
}

void operator delete[](void *block, std::size_t size, std::align_val_t alignment) noexcept
{
    wipeAndDelete(block, &Deletes::sizedAligned, true, size, alignment);
}

void operator delete(void *block, std::align_val_t alignment, const std::nothrow_t &nothrow) noexcept
{
    wipeAndDelete<void (*)(void *, std::align_val_t, const std::nothrow_t &), std::align_val_t, const std::nothrow_t &>(
        block, &Deletes::alignedNothrow, false, alignment, nothrow);
}

void operator delete[](void *block, std::align_val_t alignment, const std::nothrow_t &nothrow) noexcept
{
    wipeAndDelete<void (*)(void *, std::align_val_t, const std::nothrow_t &), std::align_val_t, const std::nothrow_t &>(
        block, &Deletes::alignedNothrow, true, alignment, nothrow);
}
