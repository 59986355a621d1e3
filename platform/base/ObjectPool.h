#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace platform {

// Hands out memory for objects of one size side by side in large blocks, and
// reuses the memory of freed objects. A collection whose items are scanned
// from end to end on every change runs several times faster when its items
// lie next to each other rather than scattered between the smaller objects
// created with each of them. Not thread-safe: it serves a model that lives on
// one thread. Blocks go back to the system only when the pool is destroyed.
class TObjectPool {
public:
    explicit TObjectPool(size_t objectSize, size_t objectsPerBlock = 4096);
    TObjectPool(const TObjectPool&) = delete;
    TObjectPool& operator=(const TObjectPool&) = delete;

    void* Allocate();
    void Free(void* object);
    size_t ObjectSize() const { return FObjectSize; }

private:
    size_t FObjectSize;
    size_t FObjectsPerBlock;
    size_t FUsedInLastBlock;
    std::vector<std::unique_ptr<std::byte[]>> FBlocks;
    std::vector<void*> FFreed;
};

// True in builds with AddressSanitizer, which must see every object as a heap
// allocation of its own to find use after free; pools stand aside there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPoolsStandAside = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPoolsStandAside = true;
#else
inline constexpr bool kPoolsStandAside = false;
#endif
#else
inline constexpr bool kPoolsStandAside = false;
#endif

}  // namespace platform
