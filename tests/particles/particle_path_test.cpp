// Particles along a path and the trace of a path: speed variation, emission from the first control
// point, drop spacing over a cycle, the restart when the time line is not shown, and the records.
#include <gtest/gtest.h>

#include <cmath>

#include "archive_writer/records_classic.h"
#include "classic_test_util.h"
#include "geometry/geometry_test_util.h"
#include "particles/classic/particle_path.h"
#include "render/context_slots.h"
#include "render/render_context.h"

namespace {

using geometry_test::ScriptedRand;

// Lays the path along x from the origin, so the distance walked along it can be read straight off
// a particle's x coordinate.
template <class System>
void StraightPath(System& system, float length) {
  system.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(0.0f, 0.0f, 0.0f)), nullptr);
  system.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(length, 0.0f, 0.0f)), nullptr);
}

// Checks the range of the random speed factor first, then emission with one and with two control
// points, then the time a particle needs for the whole path.
TEST(ParticlePath, SpeedsVaryWithinTheirRangeAndParticlesStartAtTheFirstPoint) {
  ScriptedRand rand(6);
  QVK_ParticlePath stream;
  stream.speedVariation.SetValue(50);  // factor 0.5
  // Both start outside the expected range on the far side, so the first draw replaces them.
  float low = 2.0f, high = 0.0f;
  for (int i = 0; i < 200; ++i) {
    const float m = stream.SpeedMultiplier();
    low = std::min(low, m);
    high = std::max(high, m);
  }
  EXPECT_GE(low, 1.0f);
  EXPECT_LE(high, 1.5f);
  // A constant multiplier would pass the two range checks; this one demands that the draws really
  // spread.
  EXPECT_GT(high - low, 0.4f);
  // one control point: nothing; two: particles along the path from the first
  stream.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(5.0f, 5.0f, 0.0f)), nullptr);
  stream.counter.rate.SetValue(500);  // 100 per second
  EXPECT_TRUE(stream.EmitParticles(0.1f).empty());
  EXPECT_TRUE(stream.particles.empty());
  // The second point lies 100 units from the first. At the path speed of 10 set below, the prewarm
  // time is 100 / 10 = 10 seconds.
  stream.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(105.0f, 5.0f, 0.0f)), nullptr);
  stream.Attach(nullptr);
  stream.pathSpeed.SetValue(10);
  stream.EmitParticles(0.1f);
  ASSERT_FALSE(stream.particles.empty());
  EXPECT_NEAR(stream.particles.front()->position.x, 5.0f, 1e-3f);
  EXPECT_GT(stream.particles.back()->position.x, 5.0f);
  EXPECT_NEAR(stream.GetPrewarmTime(), 10.0f, 1e-2f);
  // A standing path has no travel time, so the answer must be 0 and not the result of a division
  // by zero.
  stream.pathSpeed.SetValue(0);
  EXPECT_EQ(stream.GetPrewarmTime(), 0.0f);
}

// Both kinds of wiggle move the particle's sideways offset from the moment it is made.
TEST(ParticlePath, WiggleActsOnTheSidewaysOffset) {
  for (const int kind : {0, 1}) {
    SCOPED_TRACE(kind);
    ScriptedRand rand(3);
    QVK_ParticlePath stream;
    StraightPath(stream, 100.0f);
    stream.Attach(nullptr);
    stream.wiggleKind.value = kind;
    stream.wiggleFrequency.SetValue(5000);
    // The particle is built on its own, not emitted, so a changed multiplier can only come from
    // the InitParticle call.
    QVK_RoutineParticle particle(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    stream.InitParticle(particle);
    EXPECT_NE(particle.multipliers[QVK_RoutineParticle::kPathOffsetMultiplier], 1.0f);
  }
}

// Eleven drops over a 100 unit path leave ten gaps of 10 units, which gives the expected x values
// 0, 10, 20 up to 100.
TEST(ParticleTrace, DropsEvenlyOverACycleAndRestartsWhenNotShown) {
  ScriptedRand rand(12);
  QVK_ParticleTrace trace;
  StraightPath(trace, 100.0f);
  trace.count.value = 11;
  trace.Attach(nullptr);
  // 101 steps of 0.1 make 10.1 seconds, slightly more than the cycle of 10, so the drop at the far
  // end is included.
  for (int i = 0; i < 101; ++i) trace.Trace(0.1f, QVK_Timing::kShown, 10.0f);
  ASSERT_EQ(trace.particles.size(), 11u);
  float expected = 0.0f;
  for (const RoutineParticleHandle& p : trace.particles) {
    EXPECT_NEAR(p->position.x, expected, 0.05f);
    expected += 10.0f;
  }
  // hidden: back to the start; the continuous time line (no cycle) drops nothing
  trace.Trace(0.1f, QVK_Timing::kHidden, 10.0f);
  EXPECT_EQ(trace.travelled, 0.0f);
  // A cycle length of 0 adds no drop. The count of 11 also shows that hiding the trace kept the
  // particles already dropped.
  trace.Trace(0.1f, QVK_Timing::kShown, 0.0f);
  EXPECT_EQ(trace.particles.size(), 11u);
  // With a cycle again, the walk begins anew: the twelfth particle lands at x = 0, not where the
  // first pass ended.
  trace.Trace(0.1f, QVK_Timing::kShown, 10.0f);
  ASSERT_EQ(trace.particles.size(), 12u);
  EXPECT_NEAR(trace.particles.back()->position.x, 0.0f, 1e-3f);
}

// The smallest walker: the path controller with nothing of its own.
class Walker : public QVK_ParticlePathCtrl {
 public:
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override { return std::make_unique<Walker>(*this); }
  RoutineParticleList EmitParticles(float) override { return {}; }
};

// With keepGuid 0 Attach replaces the stored points by a two point line; with 1 it keeps them. The
// walk state is reset in both cases.
TEST(ParticlePathCtrl, AttachPlacesANewPathAcrossTheViewportAndRestartsTheWalk) {
  struct Case {
    uint8_t keepGuid;
    D3DXVECTOR3 first, last;
  };
  // In the 300 by 300 viewport set below, the new line covers the middle third of the width at
  // half height.
  const Case cases[] = {{0, {100.0f, 150.0f, 0.0f}, {200.0f, 150.0f, 0.0f}},  // three points replaced
                        {1, {0.0f, 0.0f, 0.0f}, {60.0f, 80.0f, 0.0f}}};       // stored points kept
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.keepGuid));
    Walker walker;
    walker.keepGuid = c.keepGuid;
    for (const D3DXVECTOR3& p :
         {D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(30.0f, 40.0f, 0.0f), D3DXVECTOR3(60.0f, 80.0f, 0.0f)})
      walker.path.AppendPoint(DX_SmartPnt(p), nullptr);
    // The walk state is set away from its start values, so the checks after Attach can't pass by
    // default.
    walker.path.walkDistance = 7.0f;
    walker.path.walkVertex = 1;
    walker.path.walkForward = false;
    DS_RenderContext context;
    context.viewWidth = 300.0f;
    context.viewHeight = 300.0f;
    SetCurrentRenderContext(&context);
    walker.Attach(nullptr);
    // The context is a local of this loop pass, so the current pointer is cleared before it goes
    // out of scope.
    SetCurrentRenderContext(nullptr);
    ASSERT_EQ(walker.path.polygon.size(), c.keepGuid == 0 ? 2u : 3u);
    EXPECT_EQ(walker.path.polygon.front(), c.first);
    EXPECT_EQ(walker.path.polygon.back(), c.last);
    EXPECT_EQ(walker.path.walkDistance, 0.0f);
    EXPECT_EQ(walker.path.walkVertex, 0);
    EXPECT_TRUE(walker.path.walkForward);
  }
}

TEST(ParticlePath, Records) {
  auto stream =
      classic_test::ReadItem<QVK_ParticlePath>(classic_test::Written([](archive_writer::ArchiveWriter& w) {
        w.ClassHeader(u"QVK_ParticlePath", 1);
        // Values are written without names, so their order is what ties them to fields. A
        // variation of 20 reads back as 1 - 20 / 100 = 0.8, and the closing 70 as 0.7.
        w.ULong(0).UInt(50).UInt(30).UInt(20).UInt(15).Int(1);
        w.UInt(100).UInt(10).UInt(20).UInt(30).UInt(70);
        archive_writer::WriteControllerBase(w, archive_writer::ControllerRecord{});
      }));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->pathSpeed.result, 30.0f);
  EXPECT_FLOAT_EQ(stream->speedVariation.result, 0.8f);
  EXPECT_EQ(stream->sidewaysOffset.value, 15u);
  EXPECT_EQ(stream->wiggleKind.value, 1);
  EXPECT_FLOAT_EQ(stream->rampOutStart.result, 0.7f);
  auto trace =
      classic_test::ReadItem<QVK_ParticleTrace>(classic_test::Written([](archive_writer::ArchiveWriter& w) {
        w.ClassHeader(u"QVK_ParticleTrace", 1);
        // The count stays a plain 11, while the lifetime is stored in hundredths: 150 becomes 1.5.
        w.ULong(0).UInt(11).UInt(150).UInt(4).UInt(9);
        archive_writer::WriteControllerBase(w, archive_writer::ControllerRecord{});
      }));
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->count.value, 11u);
  EXPECT_FLOAT_EQ(trace->lifetime.result, 1.5f);
  EXPECT_EQ(trace->spread.value, 4u);
  EXPECT_EQ(trace->driftSpeed.result, 9.0f);
}

}  // namespace
