#ifndef VELTRIN_NEXTALLOCATOR_H
#define VELTRIN_NEXTALLOCATOR_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

// Part of the freed-memory wiping (wipefreed_linux.cpp): the allocator that the
// wiping free and realloc hand each block on to.
namespace wipefreed {

using Malloc = void *(*)(std::size_t);
using Free = void (*)(void *);
using Realloc = void *(*)(void *, std::size_t);
using UsableSize = std::size_t (*)(void *);

// The C++ deallocation functions, each form as the language calls it.
struct Deletes
{
    void (*plain)(void *) = nullptr;
    void (*sized)(void *, std::size_t) = nullptr;
    void (*nothrow)(void *, const std::nothrow_t &) = nullptr;
    void (*aligned)(void *, std::align_val_t) = nullptr;
    void (*sizedAligned)(void *, std::size_t, std::align_val_t) = nullptr;
    void (*alignedNothrow)(void *, std::align_val_t, const std::nothrow_t &) = nullptr;
};

// The allocator beneath us, as the dynamic linker finds it after this
// program: glibc's, or one preloaded in front of it.
struct NextAllocator
{
    Malloc malloc = nullptr;
    Free free = nullptr;
    Realloc realloc = nullptr;
    UsableSize usableSize = nullptr;
    // Whether it is glibc's own allocator, whose block headers we may read.
    bool glibc = false;
    // Whether glibc's blocks may be written to: glibc is set up as the
    // wiping knows it (glibctunables.h), and it was seen to write the key
    // below, or to have its per-thread cache off as it was asked to. When
    // not, its blocks go to it untouched.
    bool glibcKnown = false;
    // What glibc writes into a block it caches per thread, to recognise it
    // if it is freed again; 0 when its cache is off.
    std::uintptr_t tcacheKey = 0;
    // Whether a delete goes on to the deallocation functions found after
    // this program rather than to free: an allocator that replaces them as
    // well (tcmalloc and jemalloc do) may keep what they free apart from
    // free's way, and valgrind tells a block deleted from one freed. The C++
    // runtime's own ones only call free.
    bool ownDeletes = false;
    Deletes deletes;  // of single objects
    Deletes arrayDeletes;  // of arrays
};

extern NextAllocator next;
extern std::atomic<int> nextState;  // 0 unknown, 1 being looked up, 2 known

// Looks the allocator up, or waits for another thread that does; nullptr
// while the look-up itself frees something.
const NextAllocator *lookedUpNextAllocator();

// Called on every free: the look-up is done once.
inline const NextAllocator *nextAllocator()
{
    if (__builtin_expect(nextState.load(std::memory_order_acquire) == 2, 1))
        return &next;
    return lookedUpNextAllocator();
}

} // namespace wipefreed

#endif
