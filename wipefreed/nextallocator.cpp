#include "nextallocator.h"

#include "glibcblock.h"
#include "glibctunables.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <sched.h>
#include <type_traits>

namespace wipefreed {

NextAllocator next;
std::atomic<int> nextState{0};

} // namespace wipefreed

namespace {

using namespace wipefreed;

thread_local bool lookingUp = false;

bool endsWith(const char *text, const char *tail)
{
    const std::size_t length = std::strlen(text);
    const std::size_t tailLength = std::strlen(tail);
    return length >= tailLength && std::strcmp(text + length - tailLength, tail) == 0;
}

// Valgrind's tools that replace the allocator (memcheck, helgrind, massif
// and others) preload a library of their own besides valgrind's core one.
bool valgrindReplacesAllocator()
{
    const char *preload = getenv("LD_PRELOAD");
    const char prefix[] = "/vgpreload_";
    for (const char *found = preload ? std::strstr(preload, prefix) : nullptr; found;
         found = std::strstr(found + 1, prefix)) {
        if (std::strncmp(found + sizeof prefix - 1, "core-", 5) != 0)
            return true;
    }
    return false;
}

// The version glibc gave its allocator functions on this architecture, the
// first of its ABI there. An allocator preloaded in glibc's place may define
// its functions under this version only (glibc's malloc-debug library does),
// where a look-up without a version misses them.
#if defined(__x86_64__) && defined(__LP64__)
const char *const allocatorVersion = "GLIBC_2.2.5";
#elif defined(__i386__)
const char *const allocatorVersion = "GLIBC_2.0";
#elif defined(__aarch64__)
const char *const allocatorVersion = "GLIBC_2.17";
#else
const char *const allocatorVersion = nullptr;
#endif

// The loaded object (program or library) whose code holds address: its base
// address and file name. Cheaper than dladdr, which also looks for the
// nearest symbol.
struct LoadedObject
{
    const void *address;
    std::uintptr_t base = 0;
    const char *name = nullptr;
};

int findObject(dl_phdr_info *info, std::size_t, void *data)
{
    auto *object = static_cast<LoadedObject *>(data);
    const auto address = reinterpret_cast<std::uintptr_t>(object->address);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto &segment = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && address >= start && address - start < segment.p_memsz) {
            object->base = info->dlpi_addr;
            object->name = info->dlpi_name;
            return 1;
        }
    }
    return 0;
}

LoadedObject objectHolding(const void *address)
{
    LoadedObject object{address};
    dl_iterate_phdr(findObject, &object);
    return object;
}

template <typename Function>
void lookUpNext(Function &function, const char *name)
{
    function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The deallocation functions' names as the linker knows them, whose
// std::size_t is "m" where it is unsigned long and "j" where it is unsigned
// int. Constants, so that they are there before anything is freed.
struct DeleteNames
{
    const char *plain;
    const char *sized;
    const char *nothrow;
    const char *aligned;
    const char *sizedAligned;
    const char *alignedNothrow;
};

constexpr bool sizeIsLong = std::is_same<std::size_t, unsigned long>::value;

constexpr DeleteNames singleObjectDeleteNames = {
    "_ZdlPv", sizeIsLong ? "_ZdlPvm" : "_ZdlPvj", "_ZdlPvRKSt9nothrow_t", "_ZdlPvSt11align_val_t",
    sizeIsLong ? "_ZdlPvmSt11align_val_t" : "_ZdlPvjSt11align_val_t", "_ZdlPvSt11align_val_tRKSt9nothrow_t",
};

constexpr DeleteNames arrayDeleteNames = {
    "_ZdaPv", sizeIsLong ? "_ZdaPvm" : "_ZdaPvj", "_ZdaPvRKSt9nothrow_t", "_ZdaPvSt11align_val_t",
    sizeIsLong ? "_ZdaPvmSt11align_val_t" : "_ZdaPvjSt11align_val_t", "_ZdaPvSt11align_val_tRKSt9nothrow_t",
};

Deletes nextDeletes(const DeleteNames &names)
{
    Deletes found;
    lookUpNext(found.plain, names.plain);
    lookUpNext(found.sized, names.sized);
    lookUpNext(found.nothrow, names.nothrow);
    lookUpNext(found.aligned, names.aligned);
    lookUpNext(found.sizedAligned, names.sizedAligned);
    lookUpNext(found.alignedNothrow, names.alignedNothrow);
    return found;
}

void lookUpNextAllocator()
{
    NextAllocator found;
    // The program's malloc, bound by the dynamic linker as every library's
    // is, says which allocator is in use: free and realloc are taken from
    // the same object.
    found.malloc = &malloc;
    found.usableSize = &malloc_usable_size;
    const LoadedObject allocator = objectHolding(reinterpret_cast<void *>(found.malloc));
    const char *version = nullptr;
    found.free = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "free"));
    LoadedObject origin = objectHolding(reinterpret_cast<void *>(found.free));
    if (origin.base != allocator.base && allocatorVersion) {
        if (auto versioned = reinterpret_cast<Free>(dlvsym(RTLD_NEXT, "free", allocatorVersion))) {
            version = allocatorVersion;
            found.free = versioned;
            origin = objectHolding(reinterpret_cast<void *>(found.free));
        }
    }
    found.realloc = reinterpret_cast<Realloc>(version ? dlvsym(RTLD_NEXT, "realloc", version) : dlsym(RTLD_NEXT, "realloc"));
    if (!found.free || !found.realloc)
        abort();  // no allocator at all: nothing could run
    // Valgrind's memcheck runs glibc's code paths with its own allocator
    // behind them, so glibc's headers are not there.
    found.glibc = origin.name && endsWith(origin.name, "/libc.so.6") && !valgrindReplacesAllocator();
    if (found.glibc) {
        const AllocatorTunables tunables = readAllocatorTunables(getenv("GLIBC_TUNABLES"));
        if (tunables.understood) {
            const TcacheProbe tcache = probeTcache(found);
            found.tcacheKey = tcache.key;
            found.glibcKnown = tcache.key != 0 || (tunables.tcacheOff && tcache.cacheOff);
        }
    }
    // Valgrind replaces the C++ runtime's functions from outside, so their
    // addresses still lie in the runtime.
    found.deletes = nextDeletes(singleObjectDeleteNames);
    found.arrayDeletes = nextDeletes(arrayDeleteNames);
    const LoadedObject deletes = objectHolding(reinterpret_cast<void *>(found.deletes.plain));
    found.ownDeletes = valgrindReplacesAllocator()
                       || (deletes.name && !endsWith(deletes.name, "/libstdc++.so.6") && !endsWith(deletes.name, "/libc++.so.1"));
    next = found;
}

} // namespace

namespace wipefreed {

__attribute__((noinline)) const NextAllocator *lookedUpNextAllocator()
{
    if (lookingUp)
        return nullptr;  // the look-up itself freed something
    int expected = 0;
    if (nextState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        lookingUp = true;
        lookUpNextAllocator();
        lookingUp = false;
        nextState.store(2, std::memory_order_release);
    } else {
        while (nextState.load(std::memory_order_acquire) != 2)
            sched_yield();
    }
    return &next;
}

} // namespace wipefreed
