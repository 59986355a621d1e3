/*
 * Checks that TObjectPool hands out distinct objects aligned for std::max_align_t, the first two
 * placed one ObjectSize apart, and that the next Allocate after a Free returns the freed object.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "platform/base/ObjectPool.h"

using platform::TObjectPool;

TEST(ObjectPool, ObjectsLieSideBySideAlignedAcrossBlocks) {
    TObjectPool pool(40, 3);
    // The requested 40 bytes must be rounded up to a multiple of the alignment; where
    // alignof(std::max_align_t) is 16, that gives 48.
    EXPECT_EQ(pool.ObjectSize() % alignof(std::max_align_t), 0u);
    std::set<void*> seen;
    std::vector<void*> objects;
    for (int i = 0; i < 7; ++i) {
        void* object = pool.Allocate();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % alignof(std::max_align_t), 0u);
        EXPECT_TRUE(seen.insert(object).second) << "handed out twice";
        objects.push_back(object);
    }
    EXPECT_EQ(static_cast<std::byte*>(objects[1]) - static_cast<std::byte*>(objects[0]),
              static_cast<std::ptrdiff_t>(pool.ObjectSize()));
}

TEST(ObjectPool, FreedMemoryIsHandedOutAgain) {
    TObjectPool pool(24, 2);
    void* a = pool.Allocate();
    void* b = pool.Allocate();
    pool.Free(a);
    // Freeing nullptr is accepted and leaves a as the next object handed out.
    pool.Free(nullptr);
    EXPECT_EQ(pool.Allocate(), a);
    EXPECT_NE(pool.Allocate(), b) << "a fresh object, not one still in use";
}
