// Every block this process frees is overwritten first.
//
// The master phrase and the password pass through many buffers that are not
// ours to wipe: the toolkit's strings, the line edit's history and layout,
// the digests' temporaries. Once freed, glibc keeps small blocks intact in its
// caches, where a memory dump finds them long after the text is gone from the
// window. Linked into a program, these definitions take the place of glibc's
// free and realloc for the whole process, the toolkit's libraries included,
// and hand the block on to glibc only after wiping it.
//
// At exit the stack is wiped too: frames that have returned keep their bytes,
// vector registers among them, which the dynamic linker saves there when it
// resolves a symbol in the middle of a secret's conversion.
//
// glibc only (its allocator exports __libc_free and friends), and never
// together with AddressSanitizer, which owns the allocator itself.

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <malloc.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void __libc_free(void *block);
}

namespace {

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

// Runs after main has returned, so its array lies over the frames that main
// and everything it called used.
__attribute__((noinline)) void wipeStack()
{
    char area[256 * 1024];
    explicit_bzero(area, sizeof area);
}

const int stackWipeRegistered = std::atexit(wipeStack);

} // namespace

extern "C" {

void free(void *block)
{
    if (!block)
        return;
    wipe(block, malloc_usable_size(block));
    __libc_free(block);
}

// glibc's realloc may move a block and free the old one itself, out of our
// reach; so a block never moves here without its old place being wiped.
void *realloc(void *block, std::size_t size)
{
    if (!block)
        return __libc_malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    const std::size_t usable = malloc_usable_size(block);
    if (size <= usable) {
        // Shrinking stays in place; the cut-off tail may become a free block.
        wipe(static_cast<char *>(block) + size, usable - size);
        return __libc_realloc(block, size);
    }
    void *moved = __libc_malloc(size);
    if (!moved)
        return nullptr;  // the old block stays valid, as realloc promises
    std::memcpy(moved, block, usable);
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
