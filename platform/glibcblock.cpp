#include "glibcblock.h"

namespace wipefreed {

// One random value for the process. Learnt from two blocks we free
// ourselves, which both go into that cache: only if their second words agree
// and neither kept the bytes written here, is it the key.
std::uintptr_t learnTcacheKey(const NextAllocator &allocator)
{
    const std::size_t size = 1000;  // a size class that is rarely busy
    const std::uintptr_t pattern = 0xa5a5a5a5a5a5a5a5u;
    void *first = allocator.malloc(size);
    void *second = allocator.malloc(size);
    if (!first || !second) {
        allocator.free(first);
        allocator.free(second);
        return 0;
    }
    std::memcpy(first, &pattern, sizeof pattern);
    std::memcpy(static_cast<char *>(first) + sizeof pattern, &pattern, sizeof pattern);
    std::memcpy(second, first, 2 * sizeof pattern);
    allocator.free(first);
    allocator.free(second);
    // Both blocks stay mapped in glibc's heap: reading them is safe, if
    // nothing to do outside an allocator.
    std::uintptr_t firstKey;
    std::uintptr_t secondKey;
    std::memcpy(&firstKey, static_cast<char *>(first) + sizeof pattern, sizeof firstKey);
    std::memcpy(&secondKey, static_cast<char *>(second) + sizeof pattern, sizeof secondKey);
    return firstKey == secondKey && firstKey != pattern ? firstKey : 0;
}

} // namespace wipefreed
