// The memory scan on Linux: the mappings listed in /proc/PID/maps, read
// through /proc/PID/mem.

#include "memoryscan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const std::size_t mapsRoom = 4 << 20;
const std::size_t maxRanges = 1 << 16;

struct Range
{
    quintptr start;
    quintptr end;
};

quintptr parseHex(const char *&text, const char *end)
{
    quintptr value = 0;
    for (; text < end; ++text) {
        const char c = *text;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        value = value * 16 + quintptr(digit);
    }
    return value;
}

// The readable mappings, adjacent ones joined, so that a copy lying across
// the border of two mappings is found too. Device mappings are left out, and
// so are the files mapped read-only (libraries' code and constants): they
// hold what the file holds, and a secret's piece of five characters does
// turn up there by chance (the locale tables of libicudata hold "sk-so").
std::size_t readableRanges(const char *text, std::size_t size, Range *ranges)
{
    std::size_t count = 0;
    const char *end = text + size;
    while (text < end && count < maxRanges) {
        const char *lineEnd = static_cast<const char *>(memchr(text, '\n', std::size_t(end - text)));
        if (!lineEnd)
            lineEnd = end;
        // "start-end perms offset dev inode   path"
        const char *p = text;
        const quintptr start = parseHex(p, lineEnd);
        ++p;
        const quintptr stop = parseHex(p, lineEnd);
        ++p;
        const bool readable = p < lineEnd && *p == 'r';
        const bool writable = p + 1 < lineEnd && p[1] == 'w';
        const char *path = static_cast<const char *>(memchr(p, '/', std::size_t(lineEnd - p)));
        const bool device = path && lineEnd - path >= 5 && std::memcmp(path, "/dev/", 5) == 0
                            && !(lineEnd - path == 9 && std::memcmp(path, "/dev/zero", 9) == 0);
        const bool readOnlyFile = path && !writable;
        if (readable && !device && !readOnlyFile) {
            if (count > 0 && ranges[count - 1].end == start)
                ranges[count - 1].end = stop;
            else
                ranges[count++] = {start, stop};
        }
        text = lineEnd + 1;
    }
    return count;
}

// The area: read buffer (with room for the bytes carried over from the
// previous read), the maps text, the ranges parsed from it.
const std::size_t areaSize = MemoryScan::bufferSize + mapsRoom + maxRanges * sizeof(Range);

} // namespace

MemoryScan::MemoryScan()
{
    void *mapped = mmap(nullptr, areaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED)
        area = static_cast<unsigned char *>(mapped);
}

MemoryScan::~MemoryScan()
{
    if (area) {
        explicit_bzero(area, bufferSize);
        munmap(area, areaSize);
    }
}

bool MemoryScan::run(ScannedProcess pid)
{
    scanned = 0;
    for (Target &target : targets)
        target.counts.fill(0);
    if (!area)
        return false;
    unsigned char *buffer = area;
    char *mapsText = reinterpret_cast<char *>(area + bufferSize);
    Range *ranges = reinterpret_cast<Range *>(area + bufferSize + mapsRoom);

    char path[64];
    std::snprintf(path, sizeof path, pid ? "/proc/%d/maps" : "/proc/self/maps", int(pid));
    const int maps = open(path, O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return false;
    std::size_t mapsSize = 0;
    ssize_t got;
    while (mapsSize < mapsRoom && (got = read(maps, mapsText + mapsSize, mapsRoom - mapsSize)) > 0)
        mapsSize += std::size_t(got);
    close(maps);
    const std::size_t rangeCount = readableRanges(mapsText, mapsSize, ranges);

    std::snprintf(path, sizeof path, pid ? "/proc/%d/mem" : "/proc/self/mem", int(pid));
    const int mem = open(path, O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        return false;
    const quintptr areaStart = reinterpret_cast<quintptr>(area);
    const quintptr areaEnd = areaStart + areaSize;
    for (std::size_t r = 0; r < rangeCount; ++r) {
        std::size_t carried = 0;  // bytes kept from the previous read of this range
        for (quintptr address = ranges[r].start; address < ranges[r].end;) {
            std::size_t want = std::min<std::size_t>(chunkSize, ranges[r].end - address);
            if (pid == 0 && address >= areaStart && address < areaEnd) {
                // The scanner's own buffers hold what it read last.
                address = areaEnd;
                carried = 0;
                continue;
            }
            if (pid == 0 && address < areaStart && address + want > areaStart)
                want = areaStart - address;
            got = pread(mem, buffer + carried, want, static_cast<off_t>(address));
            if (got <= 0)
                break;  // unreadable from here on ([vvar] and the like)
            address += quintptr(got);
            scanned += got;
            const std::size_t filled = carried + std::size_t(got);
            search(buffer, carried, filled);
            carried = std::min(carryRoom - 1, filled);
            std::memmove(buffer, buffer + filled - carried, carried);
        }
    }
    close(mem);
    explicit_bzero(buffer, bufferSize);
    return true;
}

