// The glass ball light without a device: the lens map, the disc mask, the gradient, the shape and swing.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "lights/glass_ball_light.h"

namespace {

// The map is 256 × 256 texels stored row by row, so `at` takes the row first. Component 0 is the
// horizontal shift, component 1 the vertical one; both are negative before the centre and positive
// past it.
TEST(GlassBall, RefractionMapBendsTowardsTheRimAndIsFlatOutside) {
  const auto map = BuildGlassRefractionMap();
  const auto at = [&](int r, int c) { return map[static_cast<size_t>(r) * 256 + c]; };
  EXPECT_EQ(at(0, 0)[0], 0);
  EXPECT_EQ(at(0, 0)[1], 0);
  EXPECT_LT(at(128, 60)[0], 0);
  EXPECT_GT(at(128, 200)[0], 0);
  EXPECT_LT(at(60, 128)[1], 0);
  EXPECT_GT(at(200, 128)[1], 0);
  EXPECT_LT(std::abs(at(128, 128)[0]), 100);
  EXPECT_GT(at(128, 250)[0], 10000);  // steep at the rim
}

// With the centre at 512, the mask's edge falls between 508 and 509 texels: column 1020 is still
// 0, column 1021 is 255. The gradient gives its second colour at row 0 and its first at row 255.
TEST(GlassBall, DiscMaskAndGradient) {
  EXPECT_EQ(GlassDiscMaskTexel(512, 512), 0);
  EXPECT_EQ(GlassDiscMaskTexel(512, 1020), 0);
  EXPECT_EQ(GlassDiscMaskTexel(512, 1021), 255);
  EXPECT_EQ(GlassDiscMaskTexel(0, 0), 255);
  EXPECT_EQ(GlassGradientRow(0x000000FF, 0x00FF0000, 0), 0x00FF0000u);
  EXPECT_EQ(GlassGradientRow(0x000000FF, 0x00FF0000, 255), 0x000000FFu);
  EXPECT_EQ(GlassGradientRow(0x00000000, 0x00FFFFFF, 128), 0x00808080u);
}

TEST(GlassBall, ShapeAndSwing) {
  const GlassBallShape plain = GlassBallShapeFor(100, 0, 1.0f, 1.0f);
  EXPECT_FLOAT_EQ(plain.cameraDistance, -600.0f);
  EXPECT_NEAR(plain.refractionDepth, (1.105f + 0.385f) * 1.05f, 1e-5f);
  EXPECT_FLOAT_EQ(plain.swingAmplitude, 0.125f);
  EXPECT_FLOAT_EQ(GlassBallShapeFor(100, 100, 1.0f, 1.0f).swingAmplitude, 0.25f);
  // The points fit cos(π × phase), which repeats after a phase of 2.
  for (const auto& [phase, swing] : {std::pair{0.0f, 1.0f}, {0.5f, 0.0f}, {1.0f, -1.0f}, {2.0f, 1.0f}})
    EXPECT_NEAR(GlassSwing(phase), swing, 1e-6f) << phase;
}

}  // namespace
