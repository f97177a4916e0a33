#include "render/quad_corners.h"

#include <gtest/gtest.h>

#include "render/device_values.h"

namespace {

struct QuadFitCase {
  float iw, ih, w, h;
  float left, top, right, bottom;
};

class FitQuadCornersTest : public testing::TestWithParam<QuadFitCase> {};

TEST_P(FitQuadCornersTest, CentresTheImageKeepingItsAspect) {
  const QuadFitCase& k = GetParam();
  const QuadCorners q = FitQuadCorners(k.iw, k.ih, k.w, k.h);
  // Strip order: bottom-left, top-left, bottom-right, top-right.
  EXPECT_FLOAT_EQ(q.c[0].x, k.left);
  EXPECT_FLOAT_EQ(q.c[0].y, k.bottom);
  EXPECT_FLOAT_EQ(q.c[1].x, k.left);
  EXPECT_FLOAT_EQ(q.c[1].y, k.top);
  EXPECT_FLOAT_EQ(q.c[2].x, k.right);
  EXPECT_FLOAT_EQ(q.c[2].y, k.bottom);
  EXPECT_FLOAT_EQ(q.c[3].x, k.right);
  EXPECT_FLOAT_EQ(q.c[3].y, k.top);
  for (const auto& c : q.c) EXPECT_FLOAT_EQ(c.z, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitQuadCornersTest,
    testing::Values(QuadFitCase{200, 100, 800, 600, 0, 100, 800, 500},  // wide: bands above, below
                    QuadFitCase{100, 200, 800, 600, 250, 0, 550, 600},  // tall: bands left, right
                    QuadFitCase{400, 300, 800, 600, 0, 0, 800, 600},    // same aspect
                    // A picture that failed to load fills the area instead of NaN corners.
                    QuadFitCase{0, 0, 800, 600, 0, 0, 800, 600}, QuadFitCase{0, 300, 800, 600, 0, 0, 800, 600}));

TEST(QuadCornersTest, DefaultsAndBackBufferRect) {
  const QuadCorners defaults;
  const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(defaults.c[i].x, 0.0f);
    EXPECT_EQ(defaults.c[i].y, 0.0f);
    EXPECT_EQ(defaults.c[i].z, 1.0f);
    EXPECT_EQ(defaults.c[i].u, uv[i][0]);
    EXPECT_EQ(defaults.c[i].v, uv[i][1]);
  }

  BackBufferWidth = 640;
  BackBufferHeight = 360;
  QuadCorners q = FitQuadCorners(10, 10, 20, 20);
  q.SetBackBufferRect();
  EXPECT_EQ(q.Left(), 0.0f);
  EXPECT_EQ(q.Top(), 0.0f);
  EXPECT_EQ(q.Right(), 640.0f);
  EXPECT_EQ(q.Bottom(), 360.0f);
  EXPECT_EQ(q.c[3].x, 640.0f);
  EXPECT_EQ(q.c[0].y, 360.0f);

  // An area of 320 x 90 units scaled onto the back buffer: x doubles, y quadruples.
  q = FitQuadCorners(320, 90, 320, 90);
  q.ScaleToBackBuffer(320, 90);
  EXPECT_FLOAT_EQ(q.Right(), 640.0f);
  EXPECT_FLOAT_EQ(q.Bottom(), 360.0f);
  BackBufferWidth = BackBufferHeight = 0;
}

}  // namespace
