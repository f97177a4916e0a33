// The falling stars: their record (no header before the rectangle), the stars' life and motion, and
// the random star count.
#include "sprites/generators/falling_stars.h"

#include <gtest/gtest.h>

#include "geometry/geometry_test_util.h"
#include "sprites/record_bytes.h"

namespace {

using geometry_test::ScriptedRand;

// Writes the fields in the order the reader consumes them, so a moved U32 shifts every later
// value.
std::unique_ptr<DS_FallingStars> ReadStars(uint32_t direction) {
  sprite_records::Bytes b;
  b.Text(u"DS_FallingStars").U32(1);
  b.U32(10).U32(50).U32(direction).U32(16).U32(25).U32(100).U32(50).U32(50);
  // Corners go column by column: 0 is (0, 0), 1 is (0, 50), 2 is (100, 0) and 3 is (100, 50).
  for (int corner = 0; corner < 4; ++corner)
    b.F32(corner < 2 ? 0.0f : 100.0f).F32(corner % 2 ? 50.0f : 0.0f).F32(0);
  return sprite_records::ReadItem<DS_FallingStars>(b.TexBase().Done());
}

TEST(FallingStars, RecordWithTheRectangleStraightAfterTheValues) {
  auto stars = ReadStars(90);
  ASSERT_TRUE(stars);
  EXPECT_FLOAT_EQ(stars->starSpeed.result, 80.0f);
  EXPECT_FLOAT_EQ(stars->starRate.result, 1.0f);
  EXPECT_EQ(stars->starSize.value, 16u);
  EXPECT_FLOAT_EQ(stars->glowFactor.result, 2.0f);
  EXPECT_FLOAT_EQ(stars->showTime.result, 1.0f);
  EXPECT_FLOAT_EQ(stars->fadeInTime.result, 0.5f);
  EXPECT_EQ(stars->region.corners[3].value, D3DXVECTOR3(100, 50, 0));
  EXPECT_TRUE(stars->NeedsBackground());
  // The generator's trail values take this class's scales.
  EXPECT_FLOAT_EQ(stars->trailLifetime.result, 0.2f);        // raw 20 hundredths
  EXPECT_FLOAT_EQ(stars->Clone()->trailRate.result, 60.0f);  // raw 30 x 2, in the animated copy
}

TEST(FallingStars, AStarFadesInShinesFadesOutAndMovesAlongItsDirection) {
  ScriptedRand rand(2024);
  auto stars = ReadStars(90);
  ASSERT_TRUE(stars);
  stars->starRate.SetValue(5000);  // 100 per second
  // Time advances a whole second per call until a star appears. The bound of 49 calls makes a
  // generator that emits nothing fail the assertion below rather than loop forever.
  for (int t = 1; t < 50 && stars->primary.empty(); ++t) stars->EmitStars(static_cast<float>(t));
  ASSERT_FALSE(stars->primary.empty());
  SpriteParticle star = stars->primary.front();
  const D3DXVECTOR3 start = star.position;
  EXPECT_GE(start.x, 0.0f);
  EXPECT_LE(start.x, 100.0f);
  EXPECT_GE(start.y, 0.0f);
  EXPECT_LE(start.y, 50.0f);
  // A copy of one star is stepped alone, so the others emitted with it cannot affect the size
  // checks.
  SpriteParticleList one{star};
  struct Check {
    float age, opacity;
  };
  float age = 0.0f;
  // The ages are absolute while ProcessSpriteParticles takes a step, hence the difference: 0.25,
  // 0.25, 1 and 0.25 s. With a fade of 0.5 s, age 0.25 gives opacity 0.25 / 0.5 = 0.5.
  for (const Check c : {Check{0.25f, 0.5f}, Check{0.5f, 1.0f}, Check{1.5f, 1.0f}, Check{1.75f, 0.5f}}) {
    ProcessSpriteParticles(one, c.age - age);
    age = c.age;
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one.front().channels[2], c.opacity, 1e-4f) << c.age;
  }
  // Direction 90: up the screen, (0, -speed, 0).
  EXPECT_NEAR(one.front().position.x, start.x, 1e-3f);
  // 80 units a second for 1.75 s is 140 units up.
  EXPECT_NEAR(one.front().position.y, start.y - 80.0f * 1.75f, 1e-2f);
  // Fade in 0.5, show 1 and fade out 0.5 add up to a life of 2 s.
  ProcessSpriteParticles(one, 0.25f);
  EXPECT_TRUE(one.empty());  // removed in the step that reaches age 2
}

TEST(FallingStars, WithoutSpeedStarsNeitherMoveNorSpin) {
  ScriptedRand rand(8);
  auto stars = ReadStars(0);
  ASSERT_TRUE(stars);
  stars->starSpeed.SetValue(0);
  stars->starRate.SetValue(5000);
  for (int t = 1; t < 50 && stars->primary.empty(); ++t) stars->EmitStars(static_cast<float>(t));
  ASSERT_FALSE(stars->primary.empty());
  SpriteParticleList one{stars->primary.front()};
  const SpriteParticle before = one.front();
  // Half a second is well inside the 2 s life, so the list still holds the star when front() is
  // read.
  ProcessSpriteParticles(one, 0.5f);
  // Compared exactly, without a tolerance: a speed of zero must add nothing at all.
  EXPECT_EQ(one.front().position, before.position);
  EXPECT_EQ(one.front().channels[4], before.channels[4]);
}

}  // namespace
