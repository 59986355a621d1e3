#include "platform/base/ObjectPool.h"

#include <cstddef>

namespace platform {

namespace {
// Every object starts at a multiple of the strictest fundamental alignment.
size_t AlignedSize(size_t size) {
    const size_t align = alignof(std::max_align_t);
    return (size + align - 1) / align * align;
}
}  // namespace

TObjectPool::TObjectPool(size_t objectSize, size_t objectsPerBlock)
    : FObjectSize(AlignedSize(objectSize)), FObjectsPerBlock(objectsPerBlock),
      FUsedInLastBlock(objectsPerBlock) {}

void* TObjectPool::Allocate() {
    if (!FFreed.empty()) {
        void* object = FFreed.back();
        FFreed.pop_back();
        return object;
    }
    if (FUsedInLastBlock == FObjectsPerBlock) {
        // new[] of bytes is aligned for any fundamental type.
        FBlocks.emplace_back(new std::byte[FObjectSize * FObjectsPerBlock]);
        FUsedInLastBlock = 0;
    }
    return FBlocks.back().get() + FObjectSize * FUsedInLastBlock++;
}

void TObjectPool::Free(void* object) {
    if (object)
        FFreed.push_back(object);
}

}  // namespace platform
