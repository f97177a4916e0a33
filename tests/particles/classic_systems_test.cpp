// What each classic system emits and how its particles move: bursts and fountains with their presets,
// splashes and sprays, streams, vortices, rain on glass and rays of light.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "classic_test_util.h"
#include "geometry/geometry_test_util.h"
#include "particles/kernel/routines.h"
#include "particles/classic/burst_fountain_smoke.h"
#include "particles/classic/rain_on_glass.h"
#include "particles/classic/rays_of_light.h"
#include "particles/classic/splash_spray_smoke.h"
#include "particles/classic/stream_smoke_vortex.h"
#include "render/context_slots.h"
#include "render/render_context.h"
#include "render/vertex_formats.h"

namespace {

using geometry_test::ScriptedRand;

constexpr float kPi = 3.1415927f;

void SetTimeLine(QVK_ParticleSystemCtrl& system, int state, float alpha) {
  system.timing.Current()->state = state;
  system.timing.Current()->alpha = alpha;
}

// Degrees of the screen direction of v: 90 is up the screen (y negative).
float ScreenAngle(const D3DXVECTOR3& v) {
  float a = std::atan2(-v.y, v.x) * 180.0f / kPi;
  return a < -0.01f ? a + 360.0f : a;
}

TEST(Bursts, CountTimesAlphaOverEachFadeIn) {
  struct Frame {
    int state;
    float alpha;
    size_t made;
  };
  const Frame frames[] = {
      {QVK_Timing::kFadingIn, 0.3f, 3},   // 10 x 0.3
      {QVK_Timing::kFadingIn, 0.55f, 2},  // 10 x 0.55 - 3 = 2.5, truncated
      {QVK_Timing::kShown, 1.0f, 5},      // the rest of the burst
      {QVK_Timing::kShown, 1.0f, 0},      // nothing more while it stays visible
      {QVK_Timing::kFadingOut, 0.4f, 0},  // a falling alpha makes none and keeps the count
      {QVK_Timing::kHidden, 0.0f, 0},     // hidden: the next appearance fires again
      {QVK_Timing::kShown, 1.0f, 10},
  };
  ScriptedRand rand(1);
  QVK_BurstPtclSys burst;
  burst.count.value = 10;
  burst.range.value = 1000000;  // nobody dies while we count
  burst.particleSpeed.SetValue(1);
  size_t total = 0;
  for (const Frame& f : frames) {
    SetTimeLine(burst, f.state, f.alpha);
    const RoutineParticleList made = burst.EmitParticles(0.05f);
    EXPECT_EQ(made.size(), f.made) << "alpha " << f.alpha;
    total += made.size();
    EXPECT_EQ(burst.particles.size(), total);
  }
  burst.Reset();
  EXPECT_TRUE(burst.particles.empty());
  EXPECT_EQ(burst.emitted, 0);

  // a burst too large for one step is spread over the following ones
  QVK_BurstPtclSys huge;
  huge.count.value = 250000;
  EXPECT_EQ(huge.EmitParticles(0.0f).size(), static_cast<size_t>(QVK_ParticleSystemCtrl::kMaxEmitPerStep));
  EXPECT_EQ(huge.emitted, QVK_ParticleSystemCtrl::kMaxEmitPerStep);
}

TEST(Bursts, DirectionsOfTheSectorAndTheDisc) {
  ScriptedRand rand(17);
  QVK_BurstPtclSys burst;
  burst.emitter.point.value = D3DXVECTOR3(100.0f, 200.0f, 0.0f);
  burst.particleSpeed.SetValue(25);  // 100 units per second
  burst.range.value = 300;
  burst.count.value = 20;
  burst.sector.value = 90;
  burst.sector.Update();
  // sector mode, no spread, no start radius: straight up the screen from the point
  for (const RoutineParticleHandle& p : burst.EmitParticles(0.0f)) {
    EXPECT_NEAR(p->velocity.x, 0.0f, 1e-3f);
    EXPECT_NEAR(p->velocity.y, -100.0f, 1e-3f);
    EXPECT_EQ(p->position, burst.emitter.point.value);
    auto* age = dynamic_cast<IPR_ConstantAge*>(p->controller.Get());
    ASSERT_NE(age, nullptr);
    EXPECT_FLOAT_EQ(age->GetLifetime(), 3.0f);  // range / speed
    EXPECT_EQ(p->opacityWeight, 0.0f);
  }

  // disc mode: the particles start on a disc and aim at the focus, 100 / sin 45 ahead of the point
  burst.Reset();
  burst.emissionMode.value = 1;
  burst.sector.value = 0;
  burst.sector.Update();
  burst.sector.spread.value = 90;
  burst.startRadius.value = 100;
  const D3DXVECTOR3 focus = burst.emitter.point.value + D3DXVECTOR3(100.0f / std::sin(kPi / 4.0f), 0.0f, 0.0f);
  for (const RoutineParticleHandle& p : burst.EmitParticles(0.0f)) {
    const D3DXVECTOR3 offset = p->position - burst.emitter.point.value;
    EXPECT_LE(D3DXVec3Length(&offset), 100.0f + 1e-3f);
    const D3DXVECTOR3 towards = focus - p->position;
    D3DXVECTOR3 expected;
    D3DXVec3Normalize(&expected, &towards);
    EXPECT_NEAR(p->velocity.x, expected.x * 100.0f, 1e-2f);
    EXPECT_NEAR(p->velocity.y, expected.y * 100.0f, 1e-2f);
  }
  // without spread every particle moves along the emission direction from its place on the disc
  burst.Reset();
  burst.sector.spread.value = 0;
  for (const RoutineParticleHandle& p : burst.EmitParticles(0.0f)) {
    EXPECT_NEAR(p->velocity.x, 100.0f, 1e-3f);
    EXPECT_NEAR(p->velocity.y, 0.0f, 1e-3f);
  }
}

TEST(Fountains, RateFollowsTheAlphaOfTheTimeLine) {
  for (float alpha : {1.0f, 0.5f}) {
    SCOPED_TRACE(alpha);
    ScriptedRand rand(2);
    QVK_FontainPtclSys fountain;
    fountain.range.value = 1000000;
    fountain.particleSpeed.SetValue(1);
    SetTimeLine(fountain, QVK_Timing::kShown, alpha);
    fountain.Advance(0.0f);
    for (int frame = 1; frame <= 60; ++frame) fountain.Advance(static_cast<float>(frame) / 60.0f);
    EXPECT_NEAR(static_cast<double>(fountain.particles.size()), 20.0 * alpha, 1.0);  // 20 per second
  }
}

TEST(Fountains, FireAcceleratesAlongItsDirectionAndSmokeDriftsWithTheWind) {
  ScriptedRand rand(4);
  struct Case {
    uint32_t gravity;
    uint32_t flags;
    D3DXVECTOR3 acceleration;
  };
  for (const Case& c :
       {Case{10, 0, {0.0f, -50.0f, 0.0f}}, Case{10, ParticleAppearance::kGravityOn, {0.0f, -50.0f, 0.0f}},
        Case{0, ParticleAppearance::kGravityOn, {0.0f, 0.0f, 0.0f}}}) {
    DS_PtclFire fire;
    fire.sector.value = 90;
    fire.sector.Update();
    fire.appearance.gravity.SetValue(c.gravity);
    fire.appearance.gravityDirection.value = 1;  // the appearance's own gravity is replaced
    fire.appearance.flags = c.flags;
    fire.counter.rate.SetValue(500);
    const RoutineParticleList made = fire.EmitCount(3);
    ASSERT_EQ(made.size(), 3u);
    for (const RoutineParticleHandle& p : made) {
      EXPECT_NEAR(p->constantAcceleration.x, c.acceleration.x, 1e-4f);
      EXPECT_NEAR(p->constantAcceleration.y, c.acceleration.y, 1e-4f);
    }
  }

  DS_PtclSmoke smoke;
  smoke.wind.SetValue(60);  // 100 towards +x
  smoke.appearance.airResistance.SetValue(50);
  smoke.appearance.flags = ParticleAppearance::kGravityOn;
  smoke.appearance.gravityDirection.value = 1;
  smoke.appearance.gravity.SetValue(10);
  const RoutineParticleList made = smoke.EmitCount(2);
  EXPECT_EQ(smoke.appearance.flags & ParticleAppearance::kGravityOn, 0u);
  for (const RoutineParticleHandle& p : made) {
    EXPECT_EQ(p->constantAcceleration, D3DXVECTOR3(0.0f, 0.0f, 0.0f));  // no gravity
    auto* wind = dynamic_cast<IPR_Wind*>(p->routines.front().Get());
    ASSERT_NE(wind, nullptr);  // the wind runs before the kinematics
    for (const RoutineHandle& r : p->routines) EXPECT_EQ(dynamic_cast<IPR_AirResist*>(r.Get()), nullptr);
    // a particle at rest is pushed with 0.5 x (100 - 0) along +x
    p->velocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    p->stepAcceleration = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    wind->Apply(0.1f, *p);
    EXPECT_FLOAT_EQ(p->stepAcceleration.x, 50.0f);
  }
  DS_PtclSmoke calm;
  calm.wind.SetValue(50);
  EXPECT_EQ(calm.wind.result, 0.0f);
}

TEST(Splashes, BurstFromTheChosenEmitterWithVelocitiesFromTheSector) {
  ScriptedRand rand(6);
  QVK_SplashPtclSys splash;
  splash.count.value = 12;
  splash.emitterShape.value = 1;
  splash.sectorEmitter.point.value = D3DXVECTOR3(30.0f, 40.0f, 0.0f);
  splash.sectorEmitter.radius.value = 0;
  splash.particleSpeed.SetValue(10);
  splash.lifetime.SetValue(150);
  // a time line without a fade: the whole count on the first step, then none until hidden
  const RoutineParticleList first = splash.EmitParticles(0.1f);
  ASSERT_EQ(first.size(), 12u);
  for (const RoutineParticleHandle& p : first) {
    EXPECT_EQ(p->position, splash.sectorEmitter.point.value);
    EXPECT_NEAR(p->velocity.x, 10.0f, 1e-4f);  // direction 0, spread 0
    EXPECT_NEAR(p->velocity.y, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(dynamic_cast<IPR_ConstantAge*>(p->controller.Get())->GetLifetime(), 1.5f);
  }
  EXPECT_TRUE(splash.EmitParticles(0.1f).empty());
  splash.Reset();
  EXPECT_EQ(splash.EmitParticles(0.1f).size(), 12u);

  // a spread of 180 sends them every way round
  splash.Reset();
  splash.velocitySector.spread.value = 180;
  splash.count.value = 200;
  std::set<int> quadrants;
  for (const RoutineParticleHandle& p : splash.EmitParticles(0.1f))
    quadrants.insert((p->velocity.x >= 0 ? 1 : 0) + (p->velocity.y >= 0 ? 2 : 0));
  EXPECT_EQ(quadrants.size(), 4u);
}

TEST(Sprays, RateAndTheSlowFog) {
  ScriptedRand rand(8);
  QVK_SprayPtclSys spray;
  spray.particleSpeed.SetValue(100);
  size_t made = 0;
  for (int i = 0; i < 10; ++i) made += spray.EmitParticles(0.1f).size();
  EXPECT_EQ(made, 20u);
  EXPECT_EQ(spray.GetPrewarmTime(), 5.0f);

  DS_PtclFog fog;
  fog.particleSpeed.SetValue(100);
  fog.appearance.spinSpeed.SetValue(100);
  EXPECT_FLOAT_EQ(fog.counter.rate.result, 1.0f);  // one per second
  EXPECT_FLOAT_EQ(fog.appearance.spinSpeed.result, 0.05f);
  EXPECT_EQ(fog.GetPrewarmTime(), 8.0f);
  made = 0;
  for (int i = 0; i < 25; ++i) {
    for (const RoutineParticleHandle& p : fog.EmitParticles(0.1f)) {
      EXPECT_NEAR(D3DXVec3Length(&p->velocity), 1.0f, 1e-5f);  // 1 unit per second
      ++made;
    }
  }
  EXPECT_EQ(made, 2u);
  // the changed scales travel with copies
  std::unique_ptr<QVK_ParticleSystemCtrl> copy = fog.Clone();
  EXPECT_FLOAT_EQ(static_cast<DS_PtclFog&>(*copy).counter.rate.result, 1.0f);
}

TEST(Streams, FlowFromTheSourceEdgeToTheTargetEdge) {
  ScriptedRand rand(10);
  DS_StreamPtclSys stream;
  stream.quad.SetRect(100.0f, 200.0f, D3DXVECTOR3(50.0f, 100.0f, 0.0f));
  stream.particleSpeed.SetValue(50);  // 100 units per second
  stream.lifetime.SetValue(1000);
  stream.counter.rate.SetValue(200);  // 40 per second
  const float dt = 0.1f;
  EXPECT_TRUE(stream.EmitParticles(dt).empty());  // it spreads its particles itself
  ASSERT_EQ(stream.particles.size(), 4u);
  int k = 0;
  for (const RoutineParticleHandle& p : stream.particles) {
    // straight down the screen (no aim jitter), stepped by k x dt / 4 from the top edge
    EXPECT_NEAR(p->velocity.x, 0.0f, 1e-3f);
    EXPECT_NEAR(p->velocity.y, 100.0f, 1e-3f);
    EXPECT_NEAR(p->position.y, 0.0f + 100.0f * dt * static_cast<float>(k) / 4.0f, 1e-3f);
    ++k;
  }
  // a speed spread of 100 gives speeds between 0 and 100; a whole edge of aim jitter may aim anywhere
  stream.particles.clear();
  stream.particleSpeed.jitter.SetValue(100);
  stream.aimJitter.SetValue(500);
  stream.counter.rate.SetValue(5000);
  stream.EmitParticles(0.1f);
  ASSERT_EQ(stream.particles.size(), 100u);
  bool aslant = false;
  for (const RoutineParticleHandle& p : stream.particles) {
    const float v = D3DXVec3Length(&p->velocity);
    EXPECT_LE(v, 100.0f + 1e-3f);
    aslant = aslant || std::fabs(p->velocity.x) > 1.0f;
  }
  EXPECT_TRUE(aslant);
}

TEST(Streams, RisingSmokeTurnsTheQuadOver) {
  ScriptedRand rand(11);
  DS_PtclSmoke2 smoke;
  smoke.keepGuid = 0;  // placed at the viewport on attach
  smoke.particleSpeed.SetValue(50);
  smoke.lifetime.SetValue(100);
  DS_RenderContext context;
  context.viewWidth = 200.0f;
  context.viewHeight = 100.0f;
  SetCurrentRenderContext(&context);
  auto object = std::make_unique<QVK_ParticleSystemMech>(smoke.Clone());
  auto& running = static_cast<DS_PtclSmoke2&>(*object->controller);
  running.Attach(object.get());
  SetCurrentRenderContext(nullptr);
  EXPECT_EQ(object->layers.size(), 1u);
  EXPECT_EQ(object->quadCounts, std::vector<unsigned int>{0});
  EXPECT_EQ(running.quad.corners[0].value, D3DXVECTOR3(20.0f, 90.0f, 0.0f));  // the lower left now
  running.EmitParticles(0.1f);
  ASSERT_EQ(running.particles.size(), 2u);
  for (const RoutineParticleHandle& p : running.particles) EXPECT_NEAR(p->velocity.y, -100.0f, 1e-3f);
}

TEST(Vortices, ArmsAndTheSpiralRoutine) {
  ScriptedRand rand(13);
  QVK_VortexPtclSys vortex;
  vortex.emitter.point.value = D3DXVECTOR3(50.0f, 50.0f, 0.0f);
  vortex.radialSpeed.SetValue(5);  // 10 units per second
  vortex.angularSpeed.SetValue(100);
  vortex.range.value = 100;
  vortex.arms.value = 4;
  vortex.armSector.value = 30;
  vortex.armSector.Update();
  vortex.armRotation.SetValue(0);
  vortex.counter.rate.SetValue(1000);
  std::set<int> directions;
  for (const RoutineParticleHandle& p : vortex.EmitParticles(0.2f)) {
    EXPECT_NEAR(D3DXVec3Length(&p->velocity), 10.0f, 1e-3f);
    directions.insert(static_cast<int>(std::lround(ScreenAngle(p->velocity))));
    EXPECT_FLOAT_EQ(dynamic_cast<IPR_ConstantAge*>(p->controller.Get())->GetLifetime(), 10.0f);
  }
  EXPECT_EQ(directions, (std::set<int>{30, 120, 210, 300}));

  // turning arms: 20 degrees per second, towards smaller angles with sense 0
  vortex.arms.value = 1;
  vortex.armRotation.SetValue(10);
  vortex.particles.clear();
  for (const RoutineParticleHandle& p : vortex.EmitParticles(0.5f))
    EXPECT_NEAR(ScreenAngle(p->velocity), 20.0f, 1e-3f);

  // no arms: one arm
  vortex.arms.value = 0;
  vortex.armRotation.SetValue(0);
  for (const RoutineParticleHandle& p : vortex.EmitParticles(0.1f))
    EXPECT_NEAR(ScreenAngle(p->velocity), 30.0f, 1e-3f);

  // the routine: outward at the radial speed, turning at the angular speed times the distance
  IPR_VortexVel steer(vortex);
  QVK_RoutineParticle p(D3DXVECTOR3(60.0f, 50.0f, 0.0f));
  steer.Apply(0.1f, p);
  EXPECT_NEAR(p.velocity.x, 10.0f, 1e-4f);
  EXPECT_NEAR(p.velocity.y, 10.0f, 1e-4f);  // clockwise on screen (y down)
  vortex.turnDirection.value = 1;
  steer.Apply(0.1f, p);
  EXPECT_NEAR(p.velocity.y, -10.0f, 1e-4f);
  QVK_RoutineParticle centre(D3DXVECTOR3(50.0f, 50.0f, 0.0f));
  centre.velocity = D3DXVECTOR3(3.0f, 4.0f, 0.0f);
  steer.Apply(0.1f, centre);
  EXPECT_EQ(centre.velocity, D3DXVECTOR3(3.0f, 4.0f, 0.0f));  // at the centre it keeps its velocity
}

// Two drops of `size` at x = 0 and x = gap on one line, landed and resting.
RoutineParticleList TwoDrops(float gap, float size) {
  RoutineParticleList drops;
  for (float x : {0.0f, gap}) {
    drops.emplace_back(new QVK_RoutineParticle(D3DXVECTOR3(x, 100.0f, 0.0f)));
    drops.back()->sizeWeight = size;
  }
  return drops;
}

TEST(RainOnGlass, TouchingDropsMerge) {
  for (float gap : {9.0f, 9.1f}) {
    SCOPED_TRACE(gap);
    DS_RainOnGlass rain;
    rain.appearance.particleSize.value = 20;  // radius 0.5 x 9 = 4.5 at size 0.5
    rain.counter.rate.SetValue(0);
    rain.particles = TwoDrops(gap, 0.5f);
    rain.EmitParticles(0.0f);
    const bool merging = (rain.particles.front()->reserved & kDropMerging) != 0;
    EXPECT_EQ(merging, gap == 9.0f);
    EXPECT_EQ(rain.particles.back()->reserved & kDropMerging, 0u);
  }
  // the absorbed drop's volume goes to the other, up to 1.3; a resting target starts to run
  struct Case {
    float a, b, result;
  };
  for (const Case& c : {Case{1.0f, 1.0f, std::cbrt(2.0f)}, Case{1.2f, 1.0f, 1.3f}}) {
    RoutineParticleList drops = TwoDrops(5.0f, c.a);
    drops.back()->sizeWeight = c.b;
    ASSERT_FALSE(PRA_RainMerge::Instance().Perform(*drops.front(), &drops.back()));
    EXPECT_NE(drops.front()->reserved & kDropMerging, 0u);
    IPR_RainMerge merge(drops.back());
    EXPECT_TRUE(merge.Apply(0.05f, *drops.front()));  // half way: faded and moved half the way
    EXPECT_FLOAT_EQ(drops.front()->position.x, 2.5f);
    EXPECT_FALSE(merge.Apply(0.06f, *drops.front()));
    EXPECT_NEAR(drops.back()->sizeWeight, c.result, 1e-5f);
    EXPECT_NE(drops.back()->reserved & kDropRunning, 0u);
    EXPECT_EQ(drops.back()->atlasCell[2], 0.0f);
  }
  // drops still falling in are neither merged nor merged into
  RoutineParticleList drops = TwoDrops(1.0f, 1.0f);
  drops.back()->reserved = kDropFallingIn;
  EXPECT_TRUE(PRA_RainMerge::Instance().Perform(*drops.front(), &drops.back()));
  EXPECT_FALSE(PRA_RainMerge::Instance().Perform(*drops.back(), &drops.front()));
  EXPECT_EQ(drops.front()->reserved, 0u);
}

TEST(RainOnGlass, AFallStepThatCoversTheRestLandsOnTheTarget) {
  QVK_RoutineParticle drop(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  drop.reserved = kDropFallingIn;
  drop.opacityWeight = 0.0f;
  IPR_RainFall fall(D3DXVECTOR3(0.0f, 300.0f, 0.0f));
  fall.Apply(0.1f, drop);  // two thirds of the fall
  EXPECT_NEAR(drop.position.y, 200.0f, 1e-3f);
  EXPECT_NEAR(drop.opacityWeight, 2.0f / 3.0f, 1e-5f);
  fall.Apply(0.1f, drop);  // more than the 0.05 s left
  EXPECT_EQ(drop.position.y, 300.0f);
  EXPECT_EQ(drop.opacityWeight, 1.0f);
  EXPECT_EQ(drop.reserved, 0u);
}

TEST(RainOnGlass, RunningDropsMoveInSpurts) {
  const D3DXVECTOR3 g(0.0f, 100.0f, 0.0f);
  struct Case {
    float size;
    D3DXVECTOR3 velocity;
    D3DXVECTOR3 acceleration;
    D3DXVECTOR3 velocityAfter;
  };
  const Case cases[] = {
      // drag k / s^3 = 10 / 0.512 against the velocity
      {0.8f, {0.0f, 10.0f, 0.0f}, {0.0f, 100.0f - 10.0f * 10.0f / 0.512f, 0.0f}, {0.0f, 10.0f, 0.0f}},
      // a large drop slides freely
      {1.2f, {0.0f, 10.0f, 0.0f}, g, {0.0f, 10.0f, 0.0f}},
      // a drop that would climb stops dead
      {0.8f, {0.0f, -5.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    IPR_RainDynamic dynamic(g, 10.0f, 100.0f);
    QVK_RoutineParticle drop(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    drop.reserved = kDropRunning;
    drop.sizeWeight = c.size;
    drop.velocity = c.velocity;
    dynamic.Apply(0.5f, drop);
    EXPECT_NEAR(drop.constantAcceleration.y, c.acceleration.y, 1e-3f);
    EXPECT_EQ(drop.velocity, c.velocityAfter);
    // it loses water with the distance it travels, down to a size of 0.7
    EXPECT_FLOAT_EQ(drop.sizeWeight, c.size - D3DXVec3Length(&c.velocityAfter) * 0.5f * 0.001f);
  }
  // resting and falling-in drops do not move
  IPR_RainDynamic dynamic(g, 10.0f, 100.0f);
  QVK_RoutineParticle resting(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  resting.sizeWeight = 0.6f;
  dynamic.Apply(0.5f, resting);
  EXPECT_EQ(resting.constantAcceleration, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
}

TEST(RainOnGlass, NewDropsFallInFromAboveTheirLandingPoint) {
  ScriptedRand rand(21);
  DS_RainOnGlass rain;
  rain.appearance.particleSize.value = 30;
  rain.appearance.initialAngle.value = 10;
  rain.appearance.initialAngleSpread.value = 20;
  rain.direction.value = 270;  // the pull points down the screen
  rain.direction.Update();
  rain.glassGravity.SetValue(50);
  rain.emitter.rectangle.SetRect(1000.0f, 1000.0f, D3DXVECTOR3(500.0f, 500.0f, 0.0f));
  rain.Attach(nullptr);
  rain.counter.rate.SetValue(2000);  // 400 per second
  EXPECT_TRUE(rain.EmitParticles(0.5f).empty());
  ASSERT_EQ(rain.particles.size(), 200u);
  std::set<int> angles;
  int running = 0;
  for (const RoutineParticleHandle& drop : rain.particles) {
    EXPECT_NE(drop->reserved & kDropFallingIn, 0u);
    EXPECT_EQ(drop->opacityWeight, 0.0f);
    auto* fall = dynamic_cast<IPR_RainFall*>(drop->routines.front().Get());
    ASSERT_NE(fall, nullptr);
    EXPECT_NEAR(fall->target.y - drop->position.y, 300.0f, 1e-3f);  // 10 x size raw above
    if (drop->reserved & kDropRunning) {
      ++running;
      continue;
    }
    // resting drops: whole degrees within the spread either way of the initial angle
    const float degrees = std::atan2(drop->matrix._12, drop->matrix._11) * 180.0f / kPi;
    EXPECT_NEAR(degrees, std::round(degrees), 1e-3f);
    EXPECT_GE(std::lround(degrees), -10);
    EXPECT_LE(std::lround(degrees), 30);
    angles.insert(static_cast<int>(std::lround(degrees)));
    EXPECT_GE(drop->sizeWeight, 0.5f);
    EXPECT_LE(drop->sizeWeight, 0.8f);
  }
  EXPECT_GT(angles.size(), 10u);
  EXPECT_GT(running, 20);
  EXPECT_LT(running, 80);

  // the fall takes 0.15 s, after which the drop is on its target at full opacity; while falling in it
  // is not killed even outside the glass
  const RoutineParticleHandle drop = rain.particles.front();
  const D3DXVECTOR3 target = dynamic_cast<IPR_RainFall*>(drop->routines.front().Get())->target;
  drop->position.y = -5000.0f;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(drop->Update(0.05f));
  EXPECT_TRUE(drop->Update(0.001f));
  EXPECT_NEAR(drop->position.y, target.y, 1e-2f);
  EXPECT_EQ(drop->reserved & kDropFallingIn, 0u);
  EXPECT_EQ(drop->opacityWeight, 1.0f);
  // landed, a drop whose drawn position leaves the glass dies
  drop->position = D3DXVECTOR3(-100.0f, 500.0f, 0.0f);
  drop->velocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  EXPECT_FALSE(drop->Update(0.01f));
}

TEST(RaysOfLight, BundleKeepsItsCountAndFadesAtTheSides) {
  ScriptedRand rand(23);
  DS_RayOfLight rays;
  rays.rayCount.value = 5;
  rays.lifetime.SetValue(20);  // 2 s
  rays.width.SetValue(10);
  rays.EmitParticles(0.0f);
  ASSERT_EQ(rays.particles.size(), 5u);
  // each ray brightens to 1 over the first half of its life, dims to 0 over the second, then dies
  const RoutineParticleHandle ray = rays.particles.front();
  for (int i = 0; i < 10; ++i) ray->Update(0.1f);
  EXPECT_NEAR(ray->opacityWeight, 1.0f, 1e-4f);
  for (int i = 0; i < 9; ++i) ray->Update(0.1f);
  EXPECT_NEAR(ray->opacityWeight, 0.1f, 1e-4f);
  rays.particles.pop_front();
  rays.EmitParticles(0.0f);
  EXPECT_EQ(rays.particles.size(), 5u);
  // a stored count beyond reason keeps the largest bundle
  rays.rayCount.value = 4000000000u;
  EXPECT_EQ(rays.RayCount(), DS_RayOfLight::kMaxRays);
}

TEST(RaysOfLight, TheThreeBandsOfARay) {
  DS_RayOfLight rays;
  rays.beam.SetRect(100.0f, 200.0f, D3DXVECTOR3(50.0f, 100.0f, 0.0f));  // start edge at the top
  rays.sideFade.SetValue(20);                                           // s = 0.1
  rays.startFade.SetValue(25);
  rays.endFade.SetValue(25);
  rays.endWidth.SetValue(20);                     // twice as wide at the end
  rays.appearance.colours.colours.value.clear();  // no colour: white
  QVK_RoutineParticle ray(D3DXVECTOR3(0.5f, 0.0f, 0.0f));
  ray.sizeWeight = 10.0f;
  ray.opacityWeight = 1.0f;
  struct Case {
    float x;
    uint32_t alpha;
  };
  for (const Case& c : {Case{0.05f, 128}, Case{0.5f, 255}, Case{0.98f, 51}, Case{-0.1f, 0}}) {
    ray.position.x = c.x;
    ParticleVertex24 v[12];
    rays.WriteRay(ray, 1.0f, 1.0f, v);
    EXPECT_EQ(v[0].color >> 24, c.alpha) << c.x;
    EXPECT_EQ(v[0].color & 0xFFFFFF, 0xFFFFFFu);
  }
  ray.position.x = 0.5f;
  ParticleVertex24 v[12];
  rays.WriteRay(ray, 1.0f, 0.5f, v);
  // the start band fades in from the start edge, the end band out towards the end edge
  EXPECT_EQ(v[5].color >> 24, 0u);
  EXPECT_EQ(v[4].color >> 24, 255u);
  EXPECT_EQ(v[8].color >> 24, 0u);
  EXPECT_FLOAT_EQ(v[5].y, 0.0f);    // on the start edge
  EXPECT_FLOAT_EQ(v[4].y, 50.0f);   // a quarter of the way
  EXPECT_FLOAT_EQ(v[0].y, 150.0f);  // three quarters
  EXPECT_FLOAT_EQ(v[8].y, 200.0f);  // the end edge
  EXPECT_FLOAT_EQ(v[4].v, 0.125f);
  EXPECT_FLOAT_EQ(v[8].v, 0.5f);
  // width 10 at the start edge, 20 at the end edge
  EXPECT_FLOAT_EQ(v[7].x - v[5].x, 10.0f);
  EXPECT_FLOAT_EQ(v[10].x - v[8].x, 20.0f);
}

}  // namespace
