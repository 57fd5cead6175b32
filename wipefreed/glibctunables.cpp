#include "glibctunables.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace wipefreed;

const char allocatorPrefix[] = "glibc.malloc.";

// Settings that change nothing the wiping reads or relies on: how much glibc
// keeps, when it maps a block of its own, how many arenas, what it writes
// into blocks itself. The per-thread cache's limits move blocks between its
// cache and its bins; the wiping learns the cache's key from glibc itself.
const char *const neutralSettings[] = {
    "arena_max", "arena_test", "check", "mmap_max", "mmap_threshold", "mxfast", "perturb",
    "tcache_max", "tcache_unsorted_limit", "top_pad", "trim_threshold",
};

bool is(const char *name, std::size_t length, const char *known)
{
    return std::strlen(known) == length && std::memcmp(name, known, length) == 0;
}

// A whole value as glibc's own number reader takes it: 0x and hexadecimal
// digits, 0 and octal digits, or decimal. Signs, blanks, other characters
// after the digits and numbers too large are read differently by different
// glibc versions: not a number here.
bool readNumber(const char *text, std::size_t length, std::uint64_t &value)
{
    unsigned base = 10;
    std::size_t i = 0;
    if (length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (length >= 1 && text[0] == '0') {
        base = 8;
    }
    if (i == length)
        return false;
    value = 0;
    for (; i < length; ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a') + 10;
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A') + 10;
        else
            return false;
        if (digit >= base || value > (UINT64_MAX - digit) / base)
            return false;
        value = value * base + digit;
    }
    return true;
}

} // namespace

namespace wipefreed {

AllocatorTunables readAllocatorTunables(const char *text)
{
    AllocatorTunables tunables;
    if (!text)
        return tunables;
    bool tcacheCountSeen = false;
    bool hugePagesSeen = false;
    for (const char *setting = text; *setting;) {
        const char *end = std::strchr(setting, ':');
        const std::size_t length = end ? std::size_t(end - setting) : std::strlen(setting);
        const char *equals = static_cast<const char *>(std::memchr(setting, '=', length));
        if (!equals) {
            // glibc stops reading here, or skips it, depending on its version.
            tunables.understood = false;
            return tunables;
        }
        const std::size_t nameLength = std::size_t(equals - setting);
        const char *value = equals + 1;
        const std::size_t valueLength = length - nameLength - 1;
        const std::size_t prefixLength = sizeof allocatorPrefix - 1;
        if (is(setting, nameLength, "glibc.mem.tagging")) {
            // Tags in the pointers and the blocks' sizes rounded: another layout.
            tunables.understood = false;
        } else if (nameLength > prefixLength && std::memcmp(setting, allocatorPrefix, prefixLength) == 0) {
            const char *name = setting + prefixLength;
            const std::size_t shortLength = nameLength - prefixLength;
            std::uint64_t number;
            bool known = readNumber(value, valueLength, number);
            if (known && is(name, shortLength, "tcache_count")) {
                // Given twice, one of them is in force: which, glibc's version says.
                known = !tcacheCountSeen;
                tcacheCountSeen = true;
                tunables.tcacheOff = number == 0;
            } else if (known && is(name, shortLength, "hugetlb")) {
                // 1 only advises the kernel to use huge pages; 2 and more map
                // them, in heaps of another size that glibc does not tell.
                known = !hugePagesSeen && number <= 1;
                hugePagesSeen = true;
            } else if (known) {
                known = false;
                for (const char *neutral : neutralSettings)
                    known = known || is(name, shortLength, neutral);
            }
            tunables.understood = tunables.understood && known;
        }
        if (!end)
            break;
        setting = end + 1;
    }
    return tunables;
}

} // namespace wipefreed
