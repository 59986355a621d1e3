#include "platform/base/ProcessToken.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string_view>

#include "platform/base/KeyedHash.h"

namespace platform {

namespace {

struct TTokenPage {
    std::atomic<uint64_t> Token;
};

// Mapped once; a child inherits the mapping with the page emptied.
TTokenPage* TokenPage() {
    static TTokenPage* const page = []() -> TTokenPage* {
        const size_t size = size_t(sysconf(_SC_PAGESIZE));
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return nullptr;
        if (madvise(memory, size, MADV_WIPEONFORK) != 0) {
            munmap(memory, size);
            return nullptr;
        }
        return new (memory) TTokenPage{};
    }();
    return page;
}

// A new number for a process: a hash of its id and the moment, under the
// key the process drew (a child's is its parent's, so the moment counts).
uint64_t DrawToken() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t input[] = {uint64_t(getpid()), uint64_t(now.tv_sec), uint64_t(now.tv_nsec)};
    TSipHash24 hash(ProcessHashKey());
    hash.Add(std::string_view(reinterpret_cast<const char*>(input), sizeof input));
    const uint64_t token = hash.Value();
    return token != 0 ? token : 1;
}

}  // namespace

uint64_t ProcessToken() {
    TTokenPage* page = TokenPage();
    if (!page)
        return uint64_t(getpid());
    uint64_t token = page->Token.load(std::memory_order_acquire);
    if (token != 0)
        return token;
    // The first call of this process (a child's first): threads that come
    // at once agree on one number.
    const uint64_t drawn = DrawToken();
    return page->Token.compare_exchange_strong(token, drawn, std::memory_order_acq_rel) ? drawn : token;
}

}  // namespace platform
