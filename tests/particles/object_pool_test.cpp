#include "particles/kernel/object_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

uintptr_t At(void* p) {
  return reinterpret_cast<uintptr_t>(p);
}

// What is made one after another lies side by side in that order, whatever the sizes; a freed block goes
// back to its size only; once everything is freed the pool starts again from its first byte.
TEST(ObjectPool, LaysOutInOrderReusesBySizeAndRestartsWhenEmpty) {
  ObjectPool pool;
  void* record = pool.Allocate(712);
  void* small = pool.Allocate(24);
  void* large = pool.Allocate(88);
  EXPECT_EQ(At(small), At(record) + 720);
  EXPECT_EQ(At(large), At(small) + 32);
  EXPECT_EQ(At(record) % ObjectPool::kGrain, 0u);

  pool.Free(small, 24);
  void* other = pool.Allocate(88);  // another size: from the end, not the freed block
  EXPECT_EQ(At(other), At(large) + 96);
  void* again = pool.Allocate(17);  // the same rounded size: the freed block
  EXPECT_EQ(again, small);

  void* heap = pool.Allocate(ObjectPool::kLargest + 1);  // from the general heap, not counted
  EXPECT_EQ(pool.Live(), 4u);
  pool.Free(heap, ObjectPool::kLargest + 1);

  // More than a chunk holds, then all of it freed.
  std::vector<void*> many;
  for (size_t i = 0; i < 2 * ObjectPool::kChunkBytes / 1024; ++i) many.push_back(pool.Allocate(1024));
  for (void* p : {record, again, large, other}) pool.Free(p, p == record ? 712 : p == again ? 17 : 88);
  for (void* p : many) pool.Free(p, 1024);
  EXPECT_EQ(pool.Live(), 0u);
  EXPECT_EQ(pool.Allocate(40), record);
}

}  // namespace
