// How the C heap holds blocks once the policy is set. This program is built without the sanitizers (their
// allocator replaces the C library's, whose behaviour is what is tested here).
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sys/heap.h"

namespace {

size_t MappedBytes() {
  return ::mallinfo2().hblkhd;
}

struct Block {
  size_t bytes;
  bool mapped;  // a mapping of its own, given back to the system when freed
  const char* what;
};

// Made and freed between long-lived small blocks (the compiled programs a show keeps), as a slide switch frees
// the last slide's targets and pictures and makes its own. A freed block of the screen's size must not move
// the threshold up: the next, smaller picture is mapped too.
TEST(HeapPolicy, LargeBlocksAreMappedAndGivenBackWhenFreedWhileSmallOnesStayInTheHeap) {
  platform::SetHeapPolicy();
  std::vector<void*> kept;
  for (int i = 0; i < 32; ++i) kept.push_back(std::malloc(48 << 10));
  const Block blocks[] = {
      {size_t{1920} * 1080 * 4, true, "a render target of 1920 x 1080"},
      {size_t{1280} * 720 * 4, true, "a render target of 1280 x 720"},
      {size_t{512} * 512 * 4, true, "a picture of 512 x 512"},
      {platform::kMappedBlockBytes, true, "a block of the threshold's size"},
      {platform::kMappedBlockBytes - 4096, false, "a block just under it"},
      {size_t{128} << 10, false, "a draw's record"},
  };
  for (const Block& block : blocks) {
    const size_t before = MappedBytes();
    void* p = std::malloc(block.bytes);
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, block.bytes);
    EXPECT_EQ(MappedBytes() >= before + block.bytes, block.mapped) << block.what;
    std::free(p);
    EXPECT_EQ(MappedBytes(), before) << block.what;
    kept.push_back(std::malloc(48 << 10));
  }
  for (void* p : kept) std::free(p);
}

}  // namespace
