// Every block this process frees is overwritten first.
//
// The master phrase and the password pass through many buffers that are not
// ours to wipe: the toolkit's strings, the line edit's history and layout,
// the digests' temporaries. Once freed, an allocator keeps small blocks intact
// in its caches, where a memory dump finds them long after the text is gone
// from the window. Linked into a program, these definitions take the place of
// free and realloc for the whole process, the toolkit's libraries included,
// and hand each block on, wiped, to whichever allocator comes next: glibc's,
// or one preloaded in its place.
//
// The allocator's own checks must survive this. A block freed twice, or a
// pointer the allocator never handed out, has to end the process with the
// allocator's message, as it would without us: writing into such a block
// first would spoil the allocator's evidence (glibc finds a second free by
// the key it stores in a freed block) or write far out of bounds. So nothing
// is written unless the block is one the allocator is about to accept:
//  - glibc's own allocator: the block's header is read as glibc reads it, and
//    only an allocated, well-formed block is wiped (see glibcBlockToWipe).
//  - any other allocator (jemalloc, tcmalloc, glibc's malloc-debug library,
//    valgrind's): its own malloc_usable_size says how much to wipe; those
//    allocators keep their bookkeeping outside the usable bytes.
//
// At exit the stack is wiped too: frames that have returned keep their bytes,
// vector registers among them, which the dynamic linker saves there when it
// resolves a symbol in the middle of a secret's conversion.
//
// Built on glibc 2.34 or later only (the build checks), and never under a
// sanitizer, which owns the allocator itself.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
// Where the main thread's stack began, just below the program's arguments,
// and the program break: both kept by glibc.
extern void *__libc_stack_end;
extern void *__curbrk;
}

namespace {

using Malloc = void *(*)(std::size_t);
using Free = void (*)(void *);
using Realloc = void *(*)(void *, std::size_t);
using UsableSize = std::size_t (*)(void *);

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
    // What glibc writes into a block it caches per thread, to recognise it
    // if it is freed again; 0 when not known.
    std::uintptr_t tcacheKey = 0;
};

NextAllocator next;
std::atomic<int> nextState{0};  // 0 unknown, 1 being looked up, 2 known
thread_local bool lookingUp = false;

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
const std::uintptr_t arenaHeapSpan = 2 * 4 * 1024 * 1024 * sizeof(long);
const std::uintptr_t arenaHeapSizeOffset = 2 * sizeof(void *);

bool endsWith(const char *text, const char *tail)
{
    const std::size_t length = std::strlen(text);
    const std::size_t tailLength = std::strlen(tail);
    return length >= tailLength && std::strcmp(text + length - tailLength, tail) == 0;
}

bool contains(const char *variable, const char *part)
{
    const char *value = getenv(variable);
    return value && std::strstr(value, part);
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

// The key glibc stores in the second word of every block in its per-thread
// cache: one random value for the process. Learnt from two blocks we free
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
    // behind them, so glibc's headers are not there; and the huge-page heaps
    // that a glibc tunable can select are aligned differently.
    found.glibc = origin.name && endsWith(origin.name, "/libc.so.6") && !valgrindReplacesAllocator()
                  && !contains("GLIBC_TUNABLES", "hugetlb=2");
    if (found.glibc)
        found.tcacheKey = learnTcacheKey(found);
    next = found;
}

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

// Called on every free: the look-up is done once.
inline const NextAllocator *nextAllocator()
{
    if (__builtin_expect(nextState.load(std::memory_order_acquire) == 2, 1))
        return &next;
    return lookedUpNextAllocator();
}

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

inline std::size_t blockToWipe(const NextAllocator &allocator, void *block)
{
    return allocator.glibc ? glibcBlockToWipe(allocator, block) : allocator.usableSize(block);
}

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

// At exit, the stack below the current frame holds what main and everything
// it called left there. Only the main thread's own stack is wiped, and only
// the part of it already mapped: frames that held anything lie there, and
// writing further down would make the stack grow, into its size limit or
// into a mapping below it. exit from another thread, or from a signal
// handler on an alternate stack, wipes nothing.
const std::size_t stackWipeDepth = 256 * 1024;
// Room for this function's own frames and explicit_bzero's, below the
// area, and for a signal that arrives meanwhile.
const std::uintptr_t stackMargin = 16 * 1024;

__attribute__((noinline)) void wipeStackBelow(std::size_t depth)
{
    auto *area = static_cast<char *>(__builtin_alloca(depth));
    explicit_bzero(area, depth);
    __asm__ volatile("" : : "r"(area) : "memory");
}

// Whether [from, to) is mapped, both on page boundaries: mincore fails with
// ENOMEM where it is not.
bool mapped(std::uintptr_t from, std::uintptr_t to, std::uintptr_t pageSize)
{
    unsigned char resident[stackWipeDepth / 4096 + 8];
    if ((to - from) / pageSize > sizeof resident)
        return false;
    return mincore(reinterpret_cast<void *>(from), to - from, resident) == 0;
}

void wipeStack()
{
    if (gettid() != getpid())
        return;
    stack_t alternate;
    if (sigaltstack(nullptr, &alternate) != 0 || (alternate.ss_flags & SS_ONSTACK))
        return;
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const auto stackStart = reinterpret_cast<std::uintptr_t>(__libc_stack_end);
    if (here > stackStart || stackStart - here > (std::uintptr_t(1) << 30))
        return;  // not on the stack the process started on
    const std::uintptr_t top = (here - stackMargin) & ~(pageSize - 1);
    if (top < stackWipeDepth + pageSize)
        return;
    // The lowest page from which the stack is mapped up to top.
    std::uintptr_t low = (top - stackWipeDepth) & ~(pageSize - 1);
    std::uintptr_t high = top;
    while (low < high) {
        const std::uintptr_t middle = low + (high - low) / pageSize / 2 * pageSize;
        if (mapped(middle, top, pageSize))
            high = middle;
        else
            low = middle + pageSize;
    }
    wipeStackBelow(here - high - stackMargin / 2);
}

const int stackWipeRegistered = std::atexit(wipeStack);

// Looked up before main, if nothing freed a block earlier: the look-up
// allocates, and a program's first blocks should lie where they would
// without it.
const NextAllocator *const allocatorKnownBeforeMain = nextAllocator();

} // namespace

extern "C" {

void free(void *block)
{
    if (!block)
        return;
    const NextAllocator *allocator = nextAllocator();
    if (!allocator)
        return;  // freed while looking up free itself: left allocated
    wipe(block, blockToWipe(*allocator, block));
    allocator->free(block);
}

// The allocator's realloc may move a block and free the old one itself, out
// of our reach; so a block never moves here without its old place being
// wiped.
void *realloc(void *block, std::size_t size)
{
    const NextAllocator *allocator = nextAllocator();
    if (!allocator)
        return nullptr;
    if (!block)
        return allocator->malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    const std::size_t usable = blockToWipe(*allocator, block);
    if (usable == 0)
        return allocator->realloc(block, size);  // its own mapping, or the allocator's fault to find
    if (size <= usable) {
        // glibc shrinks in place; the cut-off tail may become a free block.
        // Other allocators may move a shrunk block, so there it stays
        // where it is unless it would waste more than half.
        if (allocator->glibc) {
            wipe(static_cast<char *>(block) + size, usable - size);
            return allocator->realloc(block, size);
        }
        if (size >= usable / 2)
            return block;
    }
    void *moved = allocator->malloc(size);
    if (!moved)
        return nullptr;  // the old block stays valid, as realloc promises
    std::memcpy(moved, block, std::min(size, usable));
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
