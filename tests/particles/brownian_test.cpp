// Brownian wanderers: the population kept at its count, the turn timer, steering home from outside
// the rectangle, and the firefly record with the old picture split.
#include <gtest/gtest.h>

#include <cmath>

#include "archive_writer/records_classic.h"
#include "classic_test_util.h"
#include "geometry/geometry_test_util.h"
#include "particles/classic/brownian.h"

namespace {

using geometry_test::ScriptedRand;

TEST(Brownian, PopulateKeepsTheCount) {
  ScriptedRand rand(3);
  QVK_BrownAnimation system;
  system.region.rectangle.SetRect(100.0f, 100.0f, D3DXVECTOR3(50.0f, 50.0f, 0.0f));
  system.count.value = 8;
  system.Populate();
  ASSERT_EQ(system.particles.size(), 8u);
  const QVK_RoutineParticle* first = system.particles.front().Get();
  system.count.value = 5;
  system.Populate();  // the last three go
  EXPECT_EQ(system.particles.size(), 5u);
  EXPECT_EQ(system.particles.front().Get(), first);
  system.particles.resize(2);
  system.Populate();  // three come
  EXPECT_EQ(system.particles.size(), 5u);
  for (const RoutineParticleHandle& p : system.particles) {
    ASSERT_EQ(p->routines.size(), 1u);
    auto* brownian = dynamic_cast<IPR_Brownian*>(p->routines.front().Get());
    ASSERT_NE(brownian, nullptr);
    const float v = std::hypot(brownian->velocity.x, brownian->velocity.y);
    EXPECT_GE(v, 75.0f - 1e-3f);
    EXPECT_LE(v, 100.0f + 1e-3f);
    // turn rate raw 0: 0.1 turns per second, the next in 5 to 15 s
    EXPECT_GE(brownian->turnTimer, 5.0f);
    EXPECT_LE(brownian->turnTimer, 15.0f);
  }
}

TEST(Brownian, SteersHomeFromOutside) {
  ScriptedRand rand(9);
  QVK_BrownAnimation system;
  system.region.rectangle.SetRect(100.0f, 100.0f, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  system.wanderSpeed.SetValue(25);                               // g = 1
  QVK_RoutineParticle particle(D3DXVECTOR3(80.0f, 0.0f, 0.0f));  // right of the rectangle
  IPR_Brownian steer(&system.region.rectangle, &system.wanderSpeed, &system.turnRate, &system.steeringTime);
  steer.velocity = D3DXVECTOR3(50.0f, 0.0f, 0.0f);  // gliding away
  steer.turnTimer = 100.0f;
  steer.acceleration = D3DXVECTOR3(0.0f, 30.0f, 0.0f);  // towards some earlier target
  const float t = system.steeringTime.result;           // 0.02 s
  EXPECT_TRUE(steer.Apply(0.01f, particle));
  // home is to the left: target velocity (-100, 0), reached in T
  EXPECT_NEAR(steer.acceleration.x, (-100.0f - 50.0f) / t, 1e-2f);
  EXPECT_NEAR(steer.acceleration.y, 0.0f, 1e-3f);
  EXPECT_FALSE(steer.inside);
  // still outside: the glide runs on, then, with the timer out, it steers home again
  const D3DXVECTOR3 before = steer.acceleration;
  steer.Apply(0.005f, particle);
  EXPECT_EQ(steer.acceleration, before);
  for (int i = 0; i < 10 && particle.position.x > 50.0f; ++i) steer.Apply(0.01f, particle);
  EXPECT_LT(steer.velocity.x, 0.0f);
  // no random target while outside
  steer.turnTimer = -1.0f;
  particle.position = D3DXVECTOR3(500.0f, 0.0f, 0.0f);
  steer.velocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  steer.acceleration = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  steer.Apply(0.001f, particle);
  EXPECT_LT(steer.acceleration.x, 0.0f);
  EXPECT_NEAR(steer.acceleration.y, 0.0f, 1e-3f);
}

// A firefly record of `version` whose own appearance lists `pictures` images.
std::vector<uint8_t> FireflyRecord(uint32_t version, int pictures) {
  return classic_test::Written([&](archive_writer::ArchiveWriter& w) {
    w.ClassHeader(u"QVK_Firefly", version);
    // the tracer record: version 4, its appearance, rate, lifetime, trail size, drift
    w.Int(4).Int(11).WString(u"");
    archive_writer::WriteAppearance(w, archive_writer::AppearanceRecord{}, 11);
    w.UInt(100).UInt(50).UInt(10).UInt(5);
    w.ClassHeader(u"QVK_BrownAnimation", 1);
    w.UInt(6).UInt(25).UInt(10).UInt(5);
    for (int i = 0; i < 12; ++i) w.Float(static_cast<float>(i));
    archive_writer::ControllerRecord base;
    for (int i = 0; i < pictures; ++i)
      base.appearance.texture.links.push_back({i == 0 ? u"trail.png" : u"fly.png", 0});
    archive_writer::WriteControllerBase(w, base);
  });
}

TEST(Brownian, FireflyRecordsSplitOldPictures) {
  struct Case {
    uint32_t version;
    int pictures;
    const char16_t* own;    // the fireflies' first picture afterwards
    const char16_t* trail;  // the trail's, null for none
  } const cases[] = {
      {2, 2, u"trail.png", nullptr}, {1, 2, u"fly.png", u"trail.png"}, {1, 1, u"trail.png", u"trail.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.pictures << " pictures");
    auto fly = classic_test::ReadItem<QVK_Firefly>(FireflyRecord(c.version, c.pictures));
    ASSERT_NE(fly, nullptr);
    EXPECT_EQ(fly->count.value, 6u);
    EXPECT_EQ(fly->region.rectangle.corners[3].value, D3DXVECTOR3(9.0f, 10.0f, 11.0f));
    const auto& own = fly->appearance.texture.value.links;
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE(own.front().path == c.own);
    const auto& trail = fly->trail.appearance.texture.value.links;
    if (c.trail == nullptr) {
      EXPECT_TRUE(trail.empty());
    } else {
      ASSERT_EQ(trail.size(), 1u);
      EXPECT_TRUE(trail.front().path == c.trail);
    }
  }
}

}  // namespace
