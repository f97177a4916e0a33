// Emission counters and position emitters of the classic systems, the slot routine of the position
// array, and the firefly trail with its record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "archive_writer/records_classic.h"
#include "classic_test_util.h"
#include "geometry/geometry_test_util.h"
#include "particles/classic/emission.h"

namespace {

using geometry_test::ScriptedRand;

TEST(EmissionCounters, EvenAndRandomCountsPerStep) {
  struct Case {
    const char* name;
    bool even;
    uint32_t rateRaw;          // even
    float minimum, maximum;    // random
    std::vector<float> steps;  // dt of each call
    std::vector<int> counts;   // what each call gives
  };
  const Case cases[] = {
      // 20 per second: 0.03 s makes nothing, 0.06 s one, with 0.01 s carried over
      {"even 20/s", true, 100, 0, 0, {0.03f, 0.03f, 0.03f, 0.03f}, {0, 1, 0, 1}},
      {"even rate 0", true, 0, 0, 0, {1.0f, 10.0f}, {0, 0}},
      {"even, one long step", true, 100, 0, 0, {0.5f, 0.04f, 0.02f}, {10, 0, 1}},
      // both intervals 0: one particle per call once time has passed
      {"random, intervals 0", false, 0, 0.0f, 0.0f, {0.0f, 0.01f, 0.0f, 5.0f}, {0, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVK_EvenImitter even;
    even.rate.SetValue(c.rateRaw);
    QVK_RndImitter random;
    random.minInterval.value = c.minimum;
    random.maxInterval.value = c.maximum;
    QVK_ImetterCaunter& counter = c.even ? static_cast<QVK_ImetterCaunter&>(even) : random;
    for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(counter.Count(c.steps[i]), c.counts[i]) << "call " << i;
  }
}

TEST(EmissionCounters, RandomIntervalsBetweenMinimumAndMaximum) {
  ScriptedRand rand(31);
  QVK_RndImitter counter;
  counter.minInterval.value = 0.5f;
  counter.maxInterval.value = 1.5f;
  EXPECT_EQ(counter.Count(0.0f), 0);
  EXPECT_EQ(counter.Count(0.01f), 1);  // the first positive step emits at once
  const float next = rand.Drawn(0) * 1.0f + 0.5f;
  EXPECT_FLOAT_EQ(counter.next, next);
  int total = 0;
  for (int i = 0; i < 100; ++i) total += counter.Count(0.01f);  // one second
  // at most two more intervals of at least 0.5 s end within the second
  EXPECT_GE(total, next < 1.0f ? 1 : 0);
  EXPECT_LE(total, 2);
  // a long step emits once per interval it covers: between 10 / 1.5 and 10 / 0.5
  const int many = counter.Count(10.0f);
  EXPECT_GE(many, 6);
  EXPECT_LE(many, 21);
  EXPECT_GT(counter.next, counter.elapsed);

  // intervals that can never move ahead: the call ends with one particle instead of never
  QVK_RndImitter backwards;
  backwards.minInterval.value = -2.0f;
  backwards.maxInterval.value = -1.0f;
  EXPECT_EQ(backwards.Count(1.0f), 1);

  // Intervals too small to move the next time ahead, or of both signs: each call counts at most its bound.
  for (const auto& [low, high] : {std::pair{1e-30f, 1e-30f}, std::pair{-1.0f, 1.0f}}) {
    QVK_RndImitter dense;
    dense.minInterval.value = low;
    dense.maxInterval.value = high;
    for (int call = 0; call < 3; ++call) EXPECT_LE(dense.Count(0.1f), QVK_RndImitter::kMaxCountPerStep);
  }
}

TEST(PositionEmitters, PlaceParticlesInTheirShapes) {
  ScriptedRand rand(5);
  QVK_SectorImitter sector;
  sector.point.value = D3DXVECTOR3(10.0f, 20.0f, 0.0f);
  sector.sector.value = 90;
  sector.sector.Update();
  sector.radius.value = 30;
  for (const RoutineParticleHandle& p : sector.Emit(50)) {
    const D3DXVECTOR3 offset = p->position - sector.point.value;
    EXPECT_NEAR(offset.x, 0.0f, 1e-4f);  // up the screen only
    EXPECT_LE(offset.y, 0.0f);
    EXPECT_GE(offset.y, -30.0f);
  }

  QVK_CircleImitter circle;
  circle.point.value = D3DXVECTOR3(0.0f, 0.0f, 5.0f);
  circle.diameter = 8.0f;
  const RoutineParticleList ring = circle.Emit(40);
  EXPECT_EQ(ring.size(), 40u);
  for (const RoutineParticleHandle& p : ring) {
    const D3DXVECTOR3 offset = p->position - circle.point.value;
    EXPECT_LE(D3DXVec3Length(&offset), 4.0f + 1e-4f);
  }

  for (bool swapped : {false, true}) {
    QVK_RectImitter rect;
    rect.rectangle.corners[swapped ? 3 : 0].value = D3DXVECTOR3(0.0f, 0.0f, 7.0f);
    rect.rectangle.corners[swapped ? 0 : 3].value = D3DXVECTOR3(100.0f, 50.0f, 7.0f);
    for (const RoutineParticleHandle& p : rect.Emit(60)) {
      EXPECT_GE(p->position.x, 0.0f);
      EXPECT_LE(p->position.x, 100.0f);
      EXPECT_GE(p->position.y, 0.0f);
      EXPECT_LE(p->position.y, 50.0f);
      EXPECT_EQ(p->position.z, 0.0f);
    }
  }
  QVK_PointImitter point;
  EXPECT_TRUE(point.Emit(0).empty());
  EXPECT_TRUE(point.Emit(-3).empty());
}

TEST(PositionEmitters, ArraySlotsReturnWhenTheirParticlesGo) {
  ScriptedRand rand(12);
  auto emitter = std::make_unique<QVK_PosArrImitter>();
  for (int i = 0; i < 3; ++i) {
    emitter->slots.push_back({D3DXVECTOR3(static_cast<float>(i), 0.0f, 0.0f), nullptr});
    emitter->freeSlots.push_back(i);
  }
  // asked for more than are free: one per free slot
  RoutineParticleList particles = emitter->Emit(5);
  ASSERT_EQ(particles.size(), 3u);
  EXPECT_TRUE(emitter->freeSlots.empty());
  EXPECT_TRUE(emitter->Emit(2).empty());
  // each particle sits on its slot and holds it
  std::vector<int> held;
  for (const RoutineParticleHandle& p : particles) {
    auto* slot = dynamic_cast<IPR_ArrayPtclDeath*>(p->routines.back().Get());
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(p->position.x, static_cast<float>(slot->slot));
    EXPECT_EQ(emitter->slots[static_cast<size_t>(slot->slot)].owner, slot);
    EXPECT_TRUE(p->Update(0.1f));
    held.push_back(slot->slot);
  }
  // a particle that goes gives its slot back; one its owner killed does not
  auto* killedSlot = dynamic_cast<IPR_ArrayPtclDeath*>(particles.back()->routines.back().Get());
  killedSlot->killed = 1;
  EXPECT_FALSE(particles.back()->Update(0.1f));
  particles.pop_back();
  particles.pop_front();
  EXPECT_EQ(emitter->freeSlots, std::vector<int>{held.front()});
  // the emitter may go before its particles
  emitter.reset();
  particles.clear();
}

TEST(ParticleTracer, TrailParticlesDriftAsTheirFactorSays) {
  ScriptedRand rand(3);
  QVK_ParticleTracer tracer;
  tracer.lifetime.SetValue(50);  // 0.5 s
  tracer.trailSize.SetValue(100);
  tracer.counter.rate.SetValue(500);  // 100 per second
  RoutineParticleList fireflies;
  fireflies.emplace_back(new QVK_RoutineParticle(D3DXVECTOR3(40.0f, 30.0f, 0.0f)));
  fireflies.front()->direction = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
  fireflies.front()->sizeWeight = 1.0f;
  // drift raw 0 (factor -1): each particle reaches the firefly's position of its birth in its lifetime
  tracer.Step(fireflies, 20.0f, 0.1f);
  ASSERT_EQ(tracer.particles.size(), 10u);
  const D3DXVECTOR3 birth(41.0f, 30.0f, 0.0f);  // the drawn position: one unit along the direction
  for (const RoutineParticleHandle& p : tracer.particles) {
    EXPECT_EQ(p->opacityWeight, 0.0f);
    const D3DXVECTOR3 end = p->position + p->velocity * 0.4f;  // stepped once by 0.1 s already
    EXPECT_NEAR(end.x, birth.x, 1e-3f);
    EXPECT_NEAR(end.y, birth.y, 1e-3f);
  }
  // a positive drift sends them outwards at up to radius x k / L
  tracer.drift.SetValue(100);  // k = 1
  tracer.particles.clear();
  tracer.Step(fireflies, 20.0f, 0.1f);
  ASSERT_FALSE(tracer.particles.empty());
  for (const RoutineParticleHandle& p : tracer.particles)
    EXPECT_LE(D3DXVec3Length(&p->velocity), 20.0f / 0.5f + 1e-3f);
  // a lifetime of 0 switches the trail off
  tracer.lifetime.SetValue(0);
  tracer.particles.clear();
  tracer.Step(fireflies, 20.0f, 0.1f);
  EXPECT_TRUE(tracer.particles.empty());
}

TEST(ParticleTracer, RecordOfEveryVersion) {
  archive_writer::TracerRecord r;
  r.appearance.particleSize = 14;
  r.appearance.growUntil = 30;
  r.appearance.flags = 0;
  r.rate = 250, r.lifetime = 80, r.particleSize = 6, r.trailSize = 120, r.drift = 75;
  for (int version = 1; version <= 4; ++version) {
    SCOPED_TRACE(version);
    QVK_ParticleTracer tracer;
    ASSERT_TRUE(classic_test::ReadBytes(classic_test::Written([&](archive_writer::ArchiveWriter& w) {
                                          archive_writer::WriteTracer(w, r, version);
                                        }),
                                        [&](DS_IOF_Archive& archive) { tracer.Read(archive); }));
    EXPECT_FLOAT_EQ(tracer.counter.rate.result, 50.0f);
    EXPECT_FLOAT_EQ(tracer.lifetime.result, 0.8f);
    EXPECT_FLOAT_EQ(tracer.trailSize.result, 1.2f);
    EXPECT_FLOAT_EQ(tracer.drift.result, 0.5f);
    const ParticleAppearance& a = tracer.appearance;
    EXPECT_EQ(a.particleSize.value, version < 2 ? 6u : 14u);
    EXPECT_EQ(a.flags & ParticleAppearance::kGravityOn, version < 4 ? 1u : 0u);
    // below version 3 the curves are set: grow until, shrink from and fade out from 0, fade in until 10
    EXPECT_EQ(a.sizeCurve.growUntil.value, version < 3 ? 0u : 30u);
    EXPECT_EQ(a.sizeCurve.shrinkFrom.value, version < 3 ? 0u : 100u);
    EXPECT_EQ(a.opacityCurve.growUntil.value, version < 3 ? 10u : 0u);
    EXPECT_EQ(a.opacityCurve.shrinkFrom.value, version < 3 ? 0u : 100u);
  }
}

}  // namespace
