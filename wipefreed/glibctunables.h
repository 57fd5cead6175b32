#ifndef VELTRIN_GLIBCTUNABLES_H
#define VELTRIN_GLIBCTUNABLES_H

// Part of the freed-memory wiping (wipefreed_linux.cpp): what GLIBC_TUNABLES asks
// of glibc's allocator, as far as the wiping knows what that does to it.
namespace wipefreed {

struct AllocatorTunables
{
    // Whether every allocator setting given is one whose effect on glibc's
    // blocks the wiping knows. When not, glibc's blocks are not written to.
    bool understood = true;
    // Whether glibc.malloc.tcache_count=0 switches the per-thread cache off.
    bool tcacheOff = false;
};

// Reads the variable's text (nullptr when it is not set) as glibc reads it:
// name=value pairs apart by colons, numbers in decimal, octal (a leading 0)
// or hexadecimal (0x). Anything irregular in a setting of the allocator's,
// or the memory tagging's, is not understood. Allocates nothing.
AllocatorTunables readAllocatorTunables(const char *text);

} // namespace wipefreed

#endif
