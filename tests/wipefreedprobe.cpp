// Run by tst_wipefreed, linked with the freed-memory wiping as the programs
// are: each argument is one fault or one way out of the process, done on
// purpose, so that the test can see how the process ends.
//   wipefreedprobe SCENARIO [FILE]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The compiler must not see through these: every call below is meant.
void *(*volatile allocate)(std::size_t) = std::malloc;
void (*volatile release)(void *) = std::free;
void *(*volatile resize)(void *, std::size_t) = std::realloc;

const std::size_t pageSize = 4096;

// A block that was never allocated, whose header says it is a 1 MiB chunk of
// its own mapping, placed where writing 1 MiB from it runs off the mapped end.
void *fakeMappedBlock()
{
    auto *pages = static_cast<char *>(mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (pages == MAP_FAILED)
        std::exit(3);
    char *block = pages + pageSize + 48;  // not at a page's start, as a mapped chunk would be
    const std::size_t header[2] = {0, (std::size_t(1) << 20) | 2};
    std::memcpy(block - sizeof header, header, sizeof header);
    return block;
}

// A freed block keeps nothing of what it held beyond the allocator's own
// words at its start.
int freedBlockIsWiped()
{
    const std::size_t size = 200;
    auto *block = static_cast<unsigned char *>(allocate(size));
    std::memset(block, 'S', size);
    release(block);
    for (std::size_t i = 2 * sizeof(void *); i < size; ++i) {
        if (block[i] == 'S')
            return 1;
    }
    return 0;
}

// Each form of operator delete, with the operator new it pairs with. The
// aligned ones ask for more than malloc's own alignment.
struct DeleteForm
{
    const char *name;
    void *(*allocate)(std::size_t);
    void (*release)(void *, std::size_t);
};

const std::align_val_t wide{64};

const DeleteForm deleteForms[] = {
    {"delete", [](std::size_t size) { return ::operator new(size); },
     [](void *block, std::size_t) { ::operator delete(block); }},
    {"delete[]", [](std::size_t size) { return ::operator new[](size); },
     [](void *block, std::size_t) { ::operator delete[](block); }},
    {"sized delete", [](std::size_t size) { return ::operator new(size); },
     [](void *block, std::size_t size) { ::operator delete(block, size); }},
    {"sized delete[]", [](std::size_t size) { return ::operator new[](size); },
     [](void *block, std::size_t size) { ::operator delete[](block, size); }},
    {"nothrow delete", [](std::size_t size) { return ::operator new(size, std::nothrow); },
     [](void *block, std::size_t) { ::operator delete(block, std::nothrow); }},
    {"nothrow delete[]", [](std::size_t size) { return ::operator new[](size, std::nothrow); },
     [](void *block, std::size_t) { ::operator delete[](block, std::nothrow); }},
    {"aligned delete", [](std::size_t size) { return ::operator new(size, wide); },
     [](void *block, std::size_t) { ::operator delete(block, wide); }},
    {"aligned delete[]", [](std::size_t size) { return ::operator new[](size, wide); },
     [](void *block, std::size_t) { ::operator delete[](block, wide); }},
    {"sized aligned delete", [](std::size_t size) { return ::operator new(size, wide); },
     [](void *block, std::size_t size) { ::operator delete(block, size, wide); }},
    {"sized aligned delete[]", [](std::size_t size) { return ::operator new[](size, wide); },
     [](void *block, std::size_t size) { ::operator delete[](block, size, wide); }},
    {"aligned nothrow delete", [](std::size_t size) { return ::operator new(size, wide, std::nothrow); },
     [](void *block, std::size_t) { ::operator delete(block, wide, std::nothrow); }},
    {"aligned nothrow delete[]", [](std::size_t size) { return ::operator new[](size, wide, std::nothrow); },
     [](void *block, std::size_t) { ::operator delete[](block, wide, std::nothrow); }},
};

// A deleted block keeps nothing of what it held beyond the allocator's own
// words at its start, whichever form deleted it.
int deletedBlocksAreWiped()
{
    const std::size_t size = 200;
    int result = 0;
    for (const DeleteForm &form : deleteForms) {
        void *(*volatile formAllocate)(std::size_t) = form.allocate;
        void (*volatile formRelease)(void *, std::size_t) = form.release;
        auto *block = static_cast<unsigned char *>(formAllocate(size));
        std::memset(block, 'S', size);
        formRelease(block, size);
        for (std::size_t i = 2 * sizeof(void *); i < size; ++i) {
            if (block[i] == 'S') {
                std::fprintf(stderr, "%s left the block as it was\n", form.name);
                result = 1;
                break;
            }
        }
    }
    return result;
}

// In a thread, whose blocks come from an arena heap of their own.
void *doubleFreeTop(void *)
{
    void *block = allocate(100000);  // larger than any free block yet: from the top
    release(block);
    release(block);
    return nullptr;
}

void *freedBlockIsWipedInThread(void *result)
{
    *static_cast<int *>(result) = freedBlockIsWiped();
    return nullptr;
}

// The same in a thread, whose blocks come from another arena.
int threadsFreedBlockIsWiped()
{
    int result = 3;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, freedBlockIsWipedInThread, &result) != 0)
        return 3;
    pthread_join(thread, nullptr);
    return result;
}

void *exitFromThread(void *)
{
    std::exit(0);
}

// exit() from a thread whose whole stack is 128 KiB.
int exitFromSmallThread()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, exitFromThread, nullptr) != 0)
        return 3;
    pthread_join(thread, nullptr);
    return 4;
}

void exitInHandler(int)
{
    std::exit(0);
}

// exit() from a signal handler on an alternate stack that lies at the top of
// a shared file mapping: what is below it must be left as it was, which the
// test reads from the file afterwards.
int exitOnAlternateStack(const char *path)
{
    const std::size_t below = 256 * 1024;
    const std::size_t stackSize = 64 * 1024;
    const int file = open(path, O_RDWR);
    if (file < 0)
        return 3;
    void *mapped = mmap(nullptr, below + stackSize, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (mapped == MAP_FAILED)
        return 3;
    stack_t alternate = {};
    alternate.ss_sp = static_cast<char *>(mapped) + below;
    alternate.ss_size = stackSize;
    struct sigaction action = {};
    action.sa_handler = exitInHandler;
    action.sa_flags = SA_ONSTACK;
    if (sigaltstack(&alternate, nullptr) != 0 || sigaction(SIGUSR1, &action, nullptr) != 0)
        return 3;
    raise(SIGUSR1);
    return 4;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const char *scenario = argv[1];
    if (std::strcmp(scenario, "wiped") == 0)
        return freedBlockIsWiped();
    if (std::strcmp(scenario, "wiped-in-thread") == 0)
        return threadsFreedBlockIsWiped();
    if (std::strcmp(scenario, "deleted-wiped") == 0)
        return deletedBlocksAreWiped();
    if (std::strcmp(scenario, "double-free-cached") == 0) {
        void *block = allocate(40);
        release(block);
        release(block);
    } else if (std::strcmp(scenario, "double-free-fast") == 0) {
        void *cached[7];  // as many as the per-thread cache holds of a size
        for (void *&block : cached)
            block = allocate(40);
        void *block = allocate(40);
        for (void *full : cached)
            release(full);
        release(block);
        release(block);
    } else if (std::strcmp(scenario, "double-free-binned") == 0) {
        void *block = allocate(5000);
        void *after = allocate(100);  // keeps the block from the heap's top
        release(block);
        release(block);
        release(after);
    } else if (std::strcmp(scenario, "double-free-top") == 0) {
        void *block = allocate(100000);  // larger than any free block yet: from the top
        release(block);
        release(block);
    } else if (std::strcmp(scenario, "double-free-top-in-thread") == 0) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, doubleFreeTop, nullptr) != 0)
            return 3;
        pthread_join(thread, nullptr);
    } else if (std::strcmp(scenario, "invalid-free") == 0) {
        release(fakeMappedBlock());
    } else if (std::strcmp(scenario, "invalid-realloc") == 0) {
        void *block = allocate(100);
        resize(static_cast<char *>(block) + 8, 200);
    } else if (std::strcmp(scenario, "exit-from-thread") == 0) {
        return exitFromSmallThread();
    } else if (std::strcmp(scenario, "exit-on-alternate-stack") == 0 && argc == 3) {
        return exitOnAlternateStack(argv[2]);
    } else {
        return 2;
    }
    return 1;  // the allocator did not stop the fault
}
