#include "glibcblock.h"

namespace wipefreed {

namespace {

std::uintptr_t secondWord(const void *block)
{
    std::uintptr_t word;
    std::memcpy(&word, static_cast<const char *>(block) + sizeof word, sizeof word);
    return word;
}

void fill(void *block, std::uintptr_t pattern)
{
    std::memcpy(block, &pattern, sizeof pattern);
    std::memcpy(static_cast<char *>(block) + sizeof pattern, &pattern, sizeof pattern);
}

// A word of one byte over and over is what MALLOC_PERTURB_ fills freed
// blocks with; a random key is almost never one.
bool oneByteRepeated(std::uintptr_t word)
{
    return word == (word & 0xff) * (~std::uintptr_t(0) / 0xff);
}

} // namespace

// The key is one random value for the process. It is learnt from a block of
// the smallest size, which every cache that is on takes (whatever its other
// limits), freed twice by us: taken from the cache in between, the block has
// to come back as the same one with the key cleared, as glibc's cache does.
// Only the same value both times, neither of ours, is the key. A cache
// holding as few as one block of that size takes the block: the first
// allocation empties its place if anything was there.
TcacheProbe probeTcache(const NextAllocator &allocator)
{
    const std::size_t size = 2 * sizeof(std::uintptr_t);
    const std::uintptr_t firstPattern = std::uintptr_t(0xa5a5a5a5a5a5a5a5u);
    const std::uintptr_t secondPattern = std::uintptr_t(0x5a5a5a5a5a5a5a5au);
    TcacheProbe probe;
    void *block = allocator.malloc(size);
    if (!block)
        return probe;
    fill(block, firstPattern);
    allocator.free(block);
    // Freed, the block stays in glibc's heap: reading it is safe, if nothing
    // to do outside an allocator.
    const std::uintptr_t firstKey = secondWord(block);
    void *again = allocator.malloc(size);
    if (again != block) {
        allocator.free(again);
        return probe;
    }
    const bool cleared = secondWord(block) == 0;
    fill(block, secondPattern);
    allocator.free(block);
    const std::uintptr_t secondKey = secondWord(block);
    if (firstKey == firstPattern && secondKey == secondPattern) {
        probe.cacheOff = true;  // no free wrote a key
    } else if (cleared && firstKey == secondKey && firstKey != firstPattern && firstKey != secondPattern
               && !oneByteRepeated(firstKey)) {
        probe.key = firstKey;
    }
    return probe;
}

} // namespace wipefreed
