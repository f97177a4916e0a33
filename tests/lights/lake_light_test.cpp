// The lake light without a device: the layout and the bump rotation.
#include <gtest/gtest.h>

#include "lights/lake_light.h"

namespace {

// With a as the share of the height below the water line, the line lies at height × (1 - a). From
// there v runs from 1 - a to 1 - 2a at the bottom: a = 0.375 gives 375, 0.625 and 0.25.
TEST(Lake, LayoutMirrorsTheBandAboveTheWaterLine) {
  struct Row {
    float a, line, bottomV;
  };
  for (const Row& r : {Row{0.5f, 300, 0.0f}, {0.375f, 375, 0.25f}, {0.0f, 600, 1.0f}}) {
    const auto v = LayoutLakeVertices(800, 600, r.a, 1.0f);
    EXPECT_FLOAT_EQ(v[0].y, r.line);
    EXPECT_FLOAT_EQ(v[1].y, 600);
    EXPECT_FLOAT_EQ(v[5].x, 800);
    EXPECT_FLOAT_EQ(v[0].v1, 1.0f - r.a);
    EXPECT_FLOAT_EQ(v[1].v1, r.bottomV);
    EXPECT_FLOAT_EQ(v[2].u1, 1.0f);
  }
}

TEST(Lake, BumpMatrixRotates) {
  const auto start = LakeBumpMatrix(0.0f);
  EXPECT_FLOAT_EQ(start[0], 0.04f);
  EXPECT_FLOAT_EQ(start[1], 0.0f);
  // A quarter turn: 4.5 radians per unit × π / 9 = π / 2.
  const auto quarter = LakeBumpMatrix(3.1415927f / 9.0f);
  EXPECT_NEAR(quarter[0], 0.0f, 1e-6f);
  EXPECT_NEAR(quarter[1], -0.04f, 1e-6f);
  EXPECT_NEAR(quarter[2], 0.04f, 1e-6f);
}

}  // namespace
