// The flight through space: two updates a frame, the roll, the perspective about the centre with the
// nearest depth bounded, and the record's old versions.
#include <gtest/gtest.h>

#include <cmath>

#include "archive_writer/records_classic.h"
#include "classic_test_util.h"
#include "geometry/geometry_test_util.h"
#include "particles/classic/through_space.h"
#include "render/vertex_formats.h"

namespace {

using geometry_test::ScriptedRand;

TEST(ThroughSpace, ParticlesAreSteppedTwiceAFrameAndTheLayerRolls) {
  ScriptedRand rand(4);
  QVK_ThroughSpaceCtrl flight;
  flight.emitter.rectangle.SetRect(100.0f, 100.0f, D3DXVECTOR3(50.0f, 50.0f, 0.0f));
  flight.flightSpeed.SetValue(100);
  flight.rollSpeed.SetValue(100);  // 40 degrees per second
  // With a rate of 0 the counter adds no births, so the one particle pushed in by hand is the only
  // one to follow.
  flight.counter.rate.SetValue(0);
  RoutineParticleHandle p(new QVK_RoutineParticle(D3DXVECTOR3(10.0f, 10.0f, 0.0f)));
  flight.InitParticle(*p);
  // The list shares the particle with `p`, so the checks below read the very object that Advance
  // steps.
  flight.particles.push_back(p);
  // Advance takes absolute times. This call at 0 sets the start, and the totals below count only
  // the five frames of 0.1 s after it.
  flight.Advance(0.0f);
  for (int i = 1; i <= 5; ++i) flight.Advance(0.1f * static_cast<float>(i));
  EXPECT_NEAR(p->position.z, 1.0f - 5 * 0.04f, 1e-4f);
  // Two updates of 0.1 s in each frame age the particle by 0.2, so five frames give 1.0 although
  // only 0.5 s has passed. The roll is not doubled: 40 degrees per second over 0.5 s is 20.
  EXPECT_NEAR(p->age, 5 * 0.2f, 1e-4f);
  EXPECT_NEAR(flight.rollAngle, 20.0f, 1e-3f);
  flight.rollDirection.value = 1;
  // Direction 1 rolls back from the angle already reached: 20 - 40 x 0.1 = 16.
  flight.Advance(0.6f);
  EXPECT_NEAR(flight.rollAngle, 16.0f, 1e-3f);
}

TEST(ThroughSpace, PerspectiveAboutTheCentreStaysBounded) {
  QVK_ThroughSpaceCtrl flight;
  flight.centre.value = D3DXVECTOR3(100.0f, 100.0f, 0.0f);
  // The left edge lies 5 from the centre and is scaled by 1 / z: 100 + 5 / 0.5 = 110. At z = 0 the
  // nearest depth replaces z, which keeps the quotient finite.
  struct Case {
    float z, expectedX;  // left edge of a 10-wide quad at x = 110
  } const cases[] = {{1.0f, 105.0f}, {0.5f, 110.0f}, {0.0f, 100.0f + 5.0f / QVK_ThroughSpaceCtrl::kNearestDepth}};
  for (const Case& c : cases) {
    QVK_RoutineParticle p(D3DXVECTOR3(110.0f, 100.0f, c.z));
    ParticleVertex24 quad[4] = {};
    flight.WriteQuad(p, 10.0f, 1.0f, quad);
    EXPECT_TRUE(std::isfinite(quad[0].x)) << c.z;
    // The tolerance grows with the expected value, because the bounded case lands far from the
    // centre, where float rounding is coarser.
    EXPECT_NEAR(quad[0].x, c.expectedX, 1e-2f * c.expectedX / 100.0f) << c.z;
  }
}

// "QVK_ThroughSpaceCtrl" of `version` with reverse set and animation speed raw 250 in a base record of
// `baseVersion` (before 5 it holds no envelope).
std::vector<uint8_t> FlightRecord(uint32_t version, uint32_t baseVersion) {
  return classic_test::Written([&](archive_writer::ArchiveWriter& w) {
    w.ClassHeader(u"QVK_ThroughSpaceCtrl", version);
    w.UInt(50);
    for (int i = 0; i < 12; ++i) w.Float(0.0f);
    w.UInt(100).Int(1).Float(1.0f).Float(2.0f).Float(3.0f).Bool(true);
    // Version 1 stores no flight speed of its own.
    if (version >= 2) w.UInt(70);
    archive_writer::ControllerRecord base;
    base.appearance.animationSpeed = 250;
    base.appearance.fadeInUntil = 33;
    archive_writer::WriteControllerBase(w, base, baseVersion);
  });
}

TEST(ThroughSpace, RecordsByVersion) {
  struct Case {
    uint32_t version, baseVersion;
    // A version 1 record takes its flight speed from the base's animation speed, 250, and the
    // animation speed itself becomes 100. With base version 4 the written fade-in of 33 is never
    // stored, so the curve reads 0 and 90.
    unsigned int flight, animation, fadeIn, fadeOut;
  } const cases[] = {{3, 5, 70, 250, 33, 100}, {2, 4, 70, 250, 0, 90}, {1, 4, 250, 100, 0, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    auto flight = classic_test::ReadItem<QVK_ThroughSpaceCtrl>(FlightRecord(c.version, c.baseVersion));
    ASSERT_NE(flight, nullptr);
    EXPECT_EQ(flight->counter.rate.value, 50u);
    EXPECT_EQ(flight->rollDirection.value, 1);
    EXPECT_EQ(flight->centre.value, D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(flight->reverse);
    EXPECT_EQ(flight->flightSpeed.value, c.flight);
    EXPECT_EQ(flight->appearance.animationSpeed.value, c.animation);
    EXPECT_EQ(flight->appearance.opacityCurve.growUntil.value, c.fadeIn);
    EXPECT_EQ(flight->appearance.opacityCurve.shrinkFrom.value, c.fadeOut);
  }
}

}  // namespace
