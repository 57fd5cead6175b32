#ifndef VELTRIN_GLIBCBLOCK_H
#define VELTRIN_GLIBCBLOCK_H

#include "nextallocator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unistd.h>

// Part of the freed-memory wiping (wipefreed_linux.cpp): which bytes of a block
// that glibc's own allocator is about to take back may be wiped.

extern "C" {
// The program break, kept by glibc.
extern void *__curbrk;
}

namespace wipefreed {

// glibc's block layout (malloc/malloc.c), stable since long before 2.34: a
// block is preceded by its chunk's header, whose size word carries three
// flags; an allocated chunk's last word lies in the next chunk's first one,
// whose size word says whether the chunk before it is in use.
const std::uintptr_t chunkHeader = 2 * sizeof(std::size_t);
const std::size_t previousInUse = 1;
const std::size_t mappedChunk = 2;
const std::size_t otherArena = 4;
const std::size_t flagBits = 7;
const std::size_t smallestChunk = 4 * sizeof(std::size_t);
const std::uintptr_t chunkAlignment = 2 * sizeof(std::size_t);
// The heaps of glibc's other arenas (threads' allocations) are aligned to
// their largest size, with its current size in the third word at the start.
// (Heaps of huge pages, glibc.malloc.hugetlb=2 and more, are smaller: blocks
// go to glibc untouched there, see glibctunables.h.)
const std::uintptr_t arenaHeapSpan = 2 * 4 * 1024 * 1024 * sizeof(long);
const std::uintptr_t arenaHeapSizeOffset = 2 * sizeof(void *);

// What glibc's per-thread cache was seen to do with a block freed into it.
struct TcacheProbe
{
    // The key glibc stores in the second word of every block in that cache;
    // 0 when it could not be learnt.
    std::uintptr_t key = 0;
    // Whether glibc left that word alone: no cache took the block.
    bool cacheOff = false;
};

// Asks glibc's allocator itself.
TcacheProbe probeTcache(const NextAllocator &allocator);

// How many bytes of a block glibc is about to accept as allocated, read from
// its header; 0 when the block must go to glibc untouched: glibc then finds
// the fault and aborts with its own message (or frees it where a wipe is of
// no use). Reads nothing glibc's free would not read itself, except the next
// chunk's header, which only after checking that it lies inside the heap.
//
// The whole block is wiped, its first two words included, although glibc
// keeps its own words there in a freed block (the links of its lists, and
// the per-thread cache's key): it reads them, before it writes its own, only
// to recognise a block freed a second time, and such a block is left alone
// here. The key marks every block in the per-thread cache; a block in a bin
// has the in-use flag cleared in the header after it. A block in a fast bin
// (where small blocks go once the per-thread cache is full) keeps its flag
// and is wiped again; glibc finds that second free only when the block is
// the bin's first, by its address, and still does. Deeper in the bin glibc
// misses it with or without us; wiped, its link most likely fails glibc's
// own alignment check at the next allocation from that bin.
inline std::size_t glibcBlockToWipe(const NextAllocator &allocator, void *block)
{
    const auto chunk = reinterpret_cast<std::uintptr_t>(block) - chunkHeader;
    if (chunk % chunkAlignment != 0)
        return 0;  // "free(): invalid pointer"
    const std::size_t sizeWord = reinterpret_cast<const std::size_t *>(block)[-1];
    const std::size_t size = sizeWord & ~flagBits;
    // A chunk of its own mapping is unmapped by free: the kernel takes the
    // pages away, and no wipe is needed. glibc checks it before that.
    if (sizeWord & mappedChunk)
        return 0;
    if (chunk > std::uintptr_t(0) - size || size < smallestChunk || size % chunkAlignment != 0)
        return 0;  // "free(): invalid pointer", "free(): invalid size"
    std::uintptr_t key;
    std::memcpy(&key, static_cast<const char *>(block) + sizeof(void *), sizeof key);
    if (allocator.tcacheKey != 0 && key == allocator.tcacheKey)
        return 0;  // in the per-thread cache already: "double free detected in tcache 2"
    // A block freed twice may have merged into its heap's free top, which
    // reaches the very end of the heap: the header after it is out of
    // bounds. A top chunk carries no arena flag, so glibc takes any top for
    // one of the main heap, which ends at the program break, and finds that
    // it ends beyond it. (glibc moves the main heap elsewhere only where
    // the break cannot grow; blocks there go to it unwiped.)
    const std::uintptr_t nextHeaderEnd = chunk + size + chunkHeader;
    if (sizeWord & otherArena) {
        const std::uintptr_t heap = chunk & ~(arenaHeapSpan - 1);
        std::size_t heapSize;
        std::memcpy(&heapSize, reinterpret_cast<const void *>(heap + arenaHeapSizeOffset), sizeof heapSize);
        if (heapSize > arenaHeapSpan)
            return 0;  // not a heap as modelled here: glibc's to judge
        if (nextHeaderEnd < chunk || nextHeaderEnd > heap + heapSize)
            return 0;  // "double free or corruption (out)"
    } else if (nextHeaderEnd < chunk || nextHeaderEnd > reinterpret_cast<std::uintptr_t>(__curbrk ? __curbrk : sbrk(0))) {
        return 0;  // "double free or corruption (top)" or "(out)"
    }
    const std::size_t nextSizeWord = *reinterpret_cast<const std::size_t *>(nextHeaderEnd - sizeof(std::size_t));
    if (!(nextSizeWord & previousInUse))
        return 0;  // freed already: "double free or corruption (!prev)"
    return size - sizeof(std::size_t);
}

} // namespace wipefreed

#endif
