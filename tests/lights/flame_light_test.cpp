// The flame light without a device: the flame band.
#include <gtest/gtest.h>

#include "lights/flame_light.h"

namespace {

TEST(Flame, BandFromTheOffset) {
  EXPECT_FLOAT_EQ(FlameBandFor(600, 0).top, 210);
  EXPECT_FLOAT_EQ(FlameBandFor(600, 0).bottom, 600);
  EXPECT_FLOAT_EQ(FlameBandFor(600, 100).top, 510);
  EXPECT_FLOAT_EQ(FlameBandFor(600, 100).bottom, 900);
}

}  // namespace
