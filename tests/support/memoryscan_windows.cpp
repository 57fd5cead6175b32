// The memory scan on Windows: the committed, readable regions that
// VirtualQueryEx lists (private, mapped and image alike), read through
// ReadProcessMemory, which reports a page that went away meanwhile instead
// of faulting on it.

#include "memoryscan.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {

// An executable's read-only sections are left out: they hold what the file
// holds (the toolkit's locale tables among them), where a secret's piece of
// five characters can turn up by chance. So are its copy-on-write pages that
// still say so: the process has never written to them, and they too hold
// only the file's bytes (a library's table of names held "_heapused", and
// with it a password's half, "eapuse").
bool readable(const MEMORY_BASIC_INFORMATION &region)
{
    if (region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)))
        return false;
    const DWORD writtenProtections = PAGE_READWRITE | PAGE_EXECUTE_READWRITE;
    const DWORD readableProtections = writtenProtections | PAGE_WRITECOPY | PAGE_EXECUTE_WRITECOPY | PAGE_READONLY
                                      | PAGE_EXECUTE_READ;
    if (region.Type == MEM_IMAGE && !(region.Protect & writtenProtections))
        return false;
    return (region.Protect & readableProtections) != 0;
}

} // namespace

MemoryScan::MemoryScan()
{
    area = static_cast<unsigned char *>(VirtualAlloc(nullptr, bufferSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

MemoryScan::~MemoryScan()
{
    if (area) {
        SecureZeroMemory(area, bufferSize);
        VirtualFree(area, 0, MEM_RELEASE);
    }
}

bool MemoryScan::run(ScannedProcess process)
{
    scanned = 0;
    for (Target &target : targets)
        target.counts.fill(0);
    if (!area)
        return false;
    const bool self = process == nullptr;
    const HANDLE handle = self ? GetCurrentProcess() : process;
    const quintptr areaStart = reinterpret_cast<quintptr>(area);
    const quintptr areaEnd = areaStart + bufferSize;
    unsigned char *buffer = area;
    std::size_t carried = 0;  // bytes kept from the previous read, when it ended where this one starts
    quintptr lastEnd = 0;
    MEMORY_BASIC_INFORMATION region;
    quintptr next = 0;
    while (VirtualQueryEx(handle, reinterpret_cast<const void *>(next), &region, sizeof region) == sizeof region) {
        const quintptr start = reinterpret_cast<quintptr>(region.BaseAddress);
        const quintptr end = start + region.RegionSize;
        if (end <= next)
            break;  // the top of the address space
        next = end;
        if (!readable(region))
            continue;
        for (quintptr address = start; address < end;) {
            std::size_t want = std::min<std::size_t>(chunkSize, end - address);
            if (self && address >= areaStart && address < areaEnd) {
                // The scanner's own buffer holds what it read last.
                address = areaEnd;
                continue;
            }
            if (self && address < areaStart && address + want > areaStart)
                want = areaStart - address;
            if (address != lastEnd)
                carried = 0;
            SIZE_T got = 0;
            const bool whole = ReadProcessMemory(handle, reinterpret_cast<const void *>(address), buffer + carried,
                                                 want, &got);
            if (got == 0) {
                carried = 0;
                break;  // gone since it was listed
            }
            address += got;
            lastEnd = address;
            scanned += qint64(got);
            const std::size_t filled = carried + got;
            search(buffer, carried, filled);
            carried = std::min(carryRoom - 1, filled);
            std::memmove(buffer, buffer + filled - carried, carried);
            if (!whole)
                break;  // the rest went away since it was listed
        }
    }
    SecureZeroMemory(buffer, bufferSize);
    return true;
}
