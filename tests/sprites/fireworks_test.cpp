// Fireworks: the record, rockets in stream mode, sparks behind them.
#include "sprites/generators/fireworks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/geometry_test_util.h"
#include "sprites/record_bytes.h"

namespace {

using geometry_test::ScriptedRand;

// The origin generator is nested in the firework's record and in turn holds the static generator,
// whose (10, 20, 0) is the point the rockets leave from.
std::unique_ptr<DS_FireworkSimple> ReadFirework(uint32_t rockets) {
  sprite_records::Bytes b;
  b.Text(u"DS_FireworkSimple").U32(1).U32(rockets).U32(12).U32(25).U32(50);
  b.Text(u"DS_ParticleOriginGenerator").U32(2).U32(25).U32(0).U32(0).U32(0).U32(0).U32(50);
  b.Text(u"DS_StaticGenerator").U32(1).F32(10).F32(20).F32(0);
  return sprite_records::ReadItem<DS_FireworkSimple>(b.TexBase().Done());
}

TEST(Fireworks, RecordAndScales) {
  auto fw = ReadFirework(4);
  ASSERT_TRUE(fw);
  EXPECT_EQ(fw->rocketCount.value, 4u);
  EXPECT_EQ(fw->spriteSize.value, 12u);
  // Raw 25 x 4.
  EXPECT_FLOAT_EQ(fw->launchSpeed.result, 100.0f);
  EXPECT_FLOAT_EQ(fw->glowFactor.result, 3.0f);
  EXPECT_FLOAT_EQ(fw->gravity.result, 0.0f);
  EXPECT_FLOAT_EQ(fw->originSpeed.result, 1.0f);
  EXPECT_FLOAT_EQ(fw->Clone()->trailRate.result, 61.0f);  // 2 x 30 + 1, in the animated copy
  EXPECT_FLOAT_EQ(fw->trailLifetime.result, 0.2f);
  EXPECT_TRUE(fw->NeedsBackground());
}

// Four rockets sharing a life of 0.5 s give one launch every 0.5 / 4 = 0.125 s, so eight in the
// second played.
TEST(Fireworks, StreamModeFiresEveryEighthSecondAndRocketsLiveHalfASecond) {
  ScriptedRand rand(40);
  auto fw = ReadFirework(4);
  ASSERT_TRUE(fw);
  // Advance takes the absolute time, so the clock is started at 0 before the frames.
  fw->Advance(0.0f, nullptr);
  int launched = 0;
  for (int frame = 1; frame <= 100; ++frame) {  // one second in steps of 0.01 s
    const size_t before = fw->primary.size();
    fw->Advance(static_cast<float>(frame) / 100.0f, nullptr);
    // Counts the frames in which the list grew.
    if (fw->primary.size() > before) ++launched;
    for (const SpriteParticle& rocket : fw->primary) ASSERT_LT(rocket.channels[0], 1.0f);
  }
  EXPECT_NEAR(launched, 8, 1);
  EXPECT_LE(fw->primary.size(), 5u);  // about four in flight
  const SpriteParticle& rocket = fw->primary.back();
  // Channel 0 runs from 0 to 1 over the half second, so times 0.5 it is the age in seconds: at 0.5
  // the rocket is 0.25 s old and 25 units out. Gravity reads as 0 from this record, which keeps
  // the path straight.
  EXPECT_NEAR(std::hypot(rocket.position.x - 10.0f, rocket.position.y - 20.0f, rocket.position.z) /
                  (rocket.channels[0] * 0.5f),
              100.0f, 1.0f);  // flies at the launch speed
}

TEST(Fireworks, WithoutRocketsOneIsFiredThenNone) {
  auto fw = ReadFirework(0);
  ASSERT_TRUE(fw);
  fw->Advance(0.0f, nullptr);
  // Runs to 1 s, twice a rocket's life.
  for (int frame = 1; frame <= 30; ++frame) fw->Advance(static_cast<float>(frame) / 30.0f, nullptr);
  // An infinite launch time is one that no later Advance can reach.
  EXPECT_TRUE(std::isinf(fw->nextLaunch));
  // The first and only rocket has died after its half second.
  EXPECT_TRUE(fw->primary.empty());
}

TEST(Fireworks, SparksStartAtTheAlphaAndZeroLifetimesStayFinite) {
  ScriptedRand rand(41);
  DS_FireworkSimple fw;
  fw.trailLifetime.SetValue(0);
  SpriteParticle spark(D3DXVECTOR3(0, 0, 0)), rocket(D3DXVECTOR3(0, 0, 0));
  fw.AddDefaultProcesses(spark, rocket);
  // The alpha is set when the processes are added, before any step has run.
  EXPECT_EQ(spark.channels[2], 1.0f);
  SpriteParticleList list{spark};
  // Even a step of no length must remove the spark. An age rate of 1 / 0 would make this 0 x
  // infinity, a NaN that fails every "has it ended" comparison and would keep the spark in the
  // list.
  ProcessSpriteParticles(list, 0.0f);
  EXPECT_TRUE(list.empty());
  SpriteParticle second(D3DXVECTOR3(0, 0, 0));
  // With 0 here the rocket is gone after its first step.
  fw.LaunchRocket(second, 0.0f);
  SpriteParticleList rockets{second};
  ProcessSpriteParticles(rockets, 0.01f);
  EXPECT_TRUE(rockets.empty());
}

}  // namespace
