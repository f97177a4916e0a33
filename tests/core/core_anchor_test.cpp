/*
 * Checks that LibraryAnchor links from the core library and returns 0.
 */
#include <gtest/gtest.h>

namespace core {
int LibraryAnchor();
}

TEST(CoreLibrary, Links) {
  EXPECT_EQ(core::LibraryAnchor(), 0);
}
