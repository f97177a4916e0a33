// The airbrush family: its records by class name (every version of the dab channels), and the
// twinkling and brush-frame steps.
#include "sprites/generators/airbrush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/geometry_test_util.h"
#include "sprites/record_bytes.h"

namespace {

using geometry_test::ScriptedRand;

using sprite_records::Bytes;
using sprite_records::ReadItem;

TEST(AirBrushRecords, DabChannelsOfEveryVersion) {
  const std::array<float, 10> stored = {0, 0.5f, 0.8f, 0, 1.5708f, 1, 1, 1, 1, 1};
  struct Case {
    uint32_t version;
    uint32_t m;  // channel entries per dab
    std::array<float, 10> expected;
  };
  std::array<float, 10> v2 = {0, 0.5f, 0.8f, 0, 1.5708f, 1, 1, 1, 1, 0};
  std::array<float, 10> v2long = {0, 0.5f, 0.8f, 0, 1.5708f, 7, 7, 7, 7, 0};
  const Case cases[] = {
      {1, 0, SpriteParticle::kDefaultChannels},
      {2, 5, v2},       // channel 9 forced to 0
      {2, 12, v2long},  // entries past the ten are read and dropped
      {3, 5, stored},   // the pairs (i, i + 5)
      {3, 7, stored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "v" << c.version << " m " << c.m);
    Bytes b;
    b.Text(u"DS_TwinklingStars").U32(1).U32(150);          // speed raw 150
    b.Text(u"DS_AirBrush").U32(c.version).U32(40).U32(2);  // size 40, two dabs
    for (int dab = 0; dab < 2; ++dab) {
      b.F32(10.0f * dab).F32(20).F32(0);
      if (c.version < 2) continue;
      b.U32(c.m);
      for (uint32_t i = 0; i < c.m; ++i) {
        b.F32(i < 5 ? stored[i] : 7.0f);
        if (c.version >= 3) b.F32(i < 5 ? stored[i + 5] : 9.0f);
      }
    }
    auto stars = ReadItem<DS_TwinklingStars>(b.TexBase().Done());
    ASSERT_TRUE(stars);
    EXPECT_FLOAT_EQ(stars->twinkleSpeed.result, 2.5f);
    EXPECT_EQ(stars->size.value, 40u);
    ASSERT_EQ(stars->dabs.size(), 2u);
    EXPECT_EQ(stars->dabs.back().position, D3DXVECTOR3(10, 20, 0));
    EXPECT_EQ(stars->dabs.back().channels, c.expected);
    EXPECT_TRUE(stars->dabs.back().processes.empty());
    EXPECT_FALSE(stars->QueryFlag19());
  }
}

TEST(AirBrushRecords, CustomBrushReadsItsImageAndSpeed) {
  Bytes b;
  b.Text(u"DS_CustomAirBrush").U32(1).Text(u"brush.png").I64(3).U32(100);
  b.Text(u"DS_AirBrush").U32(3).U32(16).U32(0);
  auto brush = ReadItem<DS_CustomAirBrush>(b.TexBase().Done());
  ASSERT_TRUE(brush);
  EXPECT_EQ(brush->brush.path, u"brush.png");
  EXPECT_EQ(brush->brush.id, 3);
  EXPECT_FLOAT_EQ(brush->frameSpeed.result, 1.0f);
  EXPECT_EQ(brush->size.value, 16u);
}

TEST(AirBrush, TwinklingDabsRestAtTheirSizeAndFlashUpToHalfAgain) {
  ScriptedRand rand(99);
  DS_TwinklingStars stars;
  stars.twinkleSpeed.SetValue(0);  // factor 1
  stars.dabs.emplace_back(D3DXVECTOR3(0, 0, 0));
  stars.dabs.back().channels[1] = 2.0f;
  stars.AttachRenderObj(nullptr);
  ASSERT_EQ(stars.dabs.back().processes.size(), 1u);
  float least = 10, most = 0;
  for (int frame = 0; frame <= 3000; ++frame) {
    stars.Advance(static_cast<float>(frame) / 30.0f, nullptr);
    least = std::min(least, stars.dabs.back().channels[1]);
    most = std::max(most, stars.dabs.back().channels[1]);
  }
  EXPECT_EQ(least, 2.0f);
  EXPECT_GT(most, 2.0f);
  EXPECT_LE(most, 3.0f);
}

TEST(AirBrush, BrushFramesStepOnceTheirTimeIsOver) {
  DS_CustomAirBrush brush;
  brush.frameSpeed.SetValue(100);
  brush.frames.durations = {0.1f, 0.1f, 0.5f};
  std::vector<int> shown;
  for (int frame = 0; frame <= 30; ++frame) {  // steps of 1/30 s for one second
    brush.Advance(static_cast<float>(frame) / 30.0f, nullptr);
    shown.push_back(brush.frames.current);
  }
  // Frame 0 until the first step past 0.1 s, frame 1 for the next 0.1 s and a bit, frame 2 for the
  // next half second and a bit, then frame 0 again (samples away from the steps' rounding).
  EXPECT_EQ(shown[2], 0);
  EXPECT_EQ(shown[5], 1);
  EXPECT_EQ(shown[9], 2);
  EXPECT_EQ(shown[20], 2);
  EXPECT_EQ(shown[24], 0);
}

TEST(Bling, DabsGrowThenShrinkAndStartAgain) {
  DS_Bling bling;
  bling.lifeSpeed.SetValue(50);  // factor 1
  bling.growTime.SetValue(50);   // 0.5 s
  bling.shrinkTime.SetValue(150);
  bling.dabs.emplace_back(D3DXVECTOR3(0, 0, 0));
  SpriteParticle& dab = bling.dabs.back();
  EXPECT_FLOAT_EQ(bling.StartCycle(dab), 2.0f);
  float growth[5] = {};
  bling.Advance(0.0f, nullptr);
  for (int frame = 1; frame <= 200; ++frame) {  // steps of 1/100 s
    bling.Advance(static_cast<float>(frame) / 100.0f, nullptr);
    if (frame % 50 == 0) growth[frame / 50] = dab.channels[1];
  }
  EXPECT_NEAR(growth[1], 1.0f, 0.03f);  // largest at 0.5 s
  EXPECT_NEAR(growth[3], 1.0f / 3.0f, 0.03f);
  EXPECT_NEAR(growth[4], 0.0f, 0.03f);  // back at its least size at 2 s, then a new cycle
  bling.Advance(2.05f, nullptr);
  EXPECT_LT(dab.channels[0], 0.1f);
  EXPECT_EQ(dab.processes.size(), 3u);
}

TEST(Bling, ZeroGrowOrShrinkTimesNeverGiveNonFiniteSizes) {
  struct Case {
    unsigned int grow, shrink;
    size_t processes;
  };
  for (const Case c : {Case{0, 0, 0}, Case{0, 100, 2}, Case{100, 0, 2}}) {
    SCOPED_TRACE(testing::Message() << c.grow << " " << c.shrink);
    ScriptedRand rand(7);
    DS_Bling bling;
    bling.lifeSpeed.SetValue(50);
    bling.growTime.SetValue(c.grow);
    bling.shrinkTime.SetValue(c.shrink);
    bling.dabs.emplace_back(D3DXVECTOR3(0, 0, 0));
    bling.AttachRenderObj(nullptr);
    EXPECT_EQ(bling.dabs.back().processes.size(), c.processes);
    for (int frame = 0; frame <= 100; ++frame) {
      bling.Advance(static_cast<float>(frame) / 30.0f, nullptr);
      for (float channel : bling.dabs.back().channels) ASSERT_TRUE(std::isfinite(channel));
    }
  }
}

TEST(AirBrushRecords, BlingOfBothVersions) {
  for (const uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    Bytes b;
    b.Text(u"DS_Bling").U32(version).U32(100).U32(150).U32(50);  // life speed, shrink, grow
    if (version >= 2) b.U32(25).U32(30);                         // spin speed, least size
    b.Text(u"DS_AirBrush").U32(3).U32(8).U32(0);
    auto bling = ReadItem<DS_Bling>(b.TexBase().Done());
    ASSERT_TRUE(bling);
    EXPECT_FLOAT_EQ(bling->lifeSpeed.result, 2.0f);
    EXPECT_FLOAT_EQ(bling->shrinkTime.result, 1.5f);
    EXPECT_FLOAT_EQ(bling->growTime.result, 0.5f);
    EXPECT_FLOAT_EQ(bling->spinSpeed.result, version >= 2 ? 0.5f : 0.02f);  // the reader's raw 1 at 0.02
    EXPECT_FLOAT_EQ(bling->leastSize.result, version >= 2 ? 0.3f : 0.0f);
    EXPECT_EQ(bling->size.value, 8u);
  }
}

TEST(AirBrushRecords, AuroraWaves) {
  Bytes b;
  b.Text(u"DS_Aurora").U32(1).U32(120);  // ribbon height
  b.U32(10).U32(50).U32(99);             // height wave: speed, amplitude, period
  b.U32(20).U32(150).U32(0);             // opacity wave
  b.U32(30).U32(8).U32(9);               // shift wave
  b.U32(90);                             // shift direction
  b.Text(u"DS_AirBrush").U32(3).U32(8).U32(0);
  auto aurora = ReadItem<DS_Aurora>(b.TexBase().Done());
  ASSERT_TRUE(aurora);
  EXPECT_EQ(aurora->ribbonHeight.value, 120u);
  EXPECT_FLOAT_EQ(aurora->height.speed.result, 0.3f);
  EXPECT_FLOAT_EQ(aurora->height.amplitude.result, 0.5f);
  EXPECT_FLOAT_EQ(aurora->height.period.result, 100.0f);
  EXPECT_FLOAT_EQ(aurora->opacity.amplitude.result, 1.5f);
  EXPECT_FLOAT_EQ(aurora->opacity.period.result, 1.0f);  // never 0
  EXPECT_FLOAT_EQ(aurora->shift.speed.result, 0.9f);
  EXPECT_FLOAT_EQ(aurora->shift.amplitude.result, 8.0f);
  EXPECT_EQ(aurora->shiftDirection.value, 90u);
  // Dabs a period apart (in radians of the wave: 2 pi x period) share the wave's value at any time.
  aurora->Advance(0.0f, nullptr);
  aurora->Advance(0.15f, nullptr);
  const float twoPiPeriods = 2.0f * 3.1415927f * 100.0f;
  EXPECT_NEAR(aurora->height.At(5.0f), aurora->height.At(5.0f + twoPiPeriods), 1e-3f);
}

}  // namespace
