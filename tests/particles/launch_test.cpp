// How new particles are placed and launched (the motion laws) and how a node's effects reach them (the
// effect runner and the per-particle instances).
#include <cmath>

#include "geometry/geometry_test_util.h"
#include "particles/effects/effect.h"
#include "particles/effects/motion_law.h"
#include "tree_fixture.h"

namespace {

using namespace tree_testing;
using geometry_test::ScriptedRand;

// Checks how a particle starts out, in two halves. The first hands a fresh particle and an emitter
// shape to a motion law's InitParticle and compares the outcome with values worked out again from
// the scripted random draws, so the order in which a law draws is part of what is tested. The
// second uses effects that log their calls: Init on a runner makes instances from a list of
// effects, and Step then passes them a clock and the particle. The log behind Events() is shared,
// so the effect tests clear it before comparing it.
class LaunchTest : public TreeTest {};

// A width and height of 0 are valid and shrink the shape to its centre, which the radial test uses
// to get a known position whatever is drawn.
QVK_VGeom2D_Rect MakeRect(uint32_t width, uint32_t height, D3DXVECTOR3 centre) {
  QVK_VGeom2D_Rect rect;
  rect.width.value = width;
  rect.height.value = height;
  rect.centre.value = centre;
  return rect;
}

TEST_F(LaunchTest, VectorLawsLaunchAlongTheirAngleAtTheirSpeed) {
  struct Case {
    // Angle and spread are in degrees; jitter is the percentage of the speed that is left to
    // chance.
    unsigned angle, spread, speed, jitter;
    D3DXVECTOR3 velocity;  // without spread and jitter: whatever the draws
  };
  const std::vector<Case> cases = {
      {0, 0, 100, 0, {100.0f, 0.0f, 0.0f}},
      {90, 0, 100, 0, {0.0f, -100.0f, 0.0f}},  // the rotation is by minus the angle: up the screen
      {30, 90, 10, 0, {}},
      {180, 40, 10, 50, {}},
  };
  for (const Case& c : cases) {
    QVK_PtclSysMLaw_Vector law;
    law.launchAngle.SetValue(c.angle);
    law.launchSpread.SetValue(c.spread);
    law.launchSpeed.value.SetValue(c.speed);
    law.launchSpeed.jitter.SetValue(c.jitter);
    const QVK_VGeom2D_Rect rect = MakeRect(40, 20, {100.0f, 100.0f, 0.0f});
    QVK_Particle particle;
    // Must be in place before InitParticle draws; afterwards it gives back the drawn values by
    // index, so the expectations need no fixed random numbers.
    ScriptedRand rand(12345);
    law.InitParticle(particle, &rect);
    // Draws in order: u and v of the placement, the spread, the speed's jitter.
    EXPECT_EQ(rand.Consumed(), 4);
    const float u = rand.Drawn(0), v = rand.Drawn(1), s = rand.Drawn(2), w = rand.Drawn(3);
    // The draws are centred on the rectangle: a width of 40 around 100 puts x between 80 and 120,
    // and a height of 20 puts y between 90 and 110.
    EXPECT_FLOAT_EQ(particle.position.x, 100.0f + 40.0f * (u - 0.5f));
    EXPECT_FLOAT_EQ(particle.position.y, 100.0f + 20.0f * (v - 0.5f));
    // The spread is centred on the angle, half to either side: angle 180 and spread 40 with a draw
    // of 0.25 give 180 - 10 = 170 degrees.
    const float a = (float(c.angle) + (s - 0.5f) * float(c.spread)) * 3.1415927f / 180.0f;
    // The share of the speed that is certain. With speed 10 and jitter 50 it is 0.5, so a draw of
    // 0.2 gives 10 * (0.5 + 0.1) = 6; jitter only ever slows the launch.
    const float f = 1.0f - c.jitter / 100.0f;
    const float speed = float(c.speed) * (f + (1.0f - f) * w);
    EXPECT_NEAR(particle.velocity.x, std::cos(a) * speed, 1e-3f) << c.angle << " " << c.spread;
    EXPECT_NEAR(particle.velocity.y, -std::sin(a) * speed, 1e-3f) << c.angle << " " << c.spread;
    EXPECT_NEAR(D3DXVec3Length(&particle.direction), 1.0f, 1e-5f);
    // Only a case with neither spread nor jitter has a fixed velocity; the other rows leave theirs
    // empty, and it is not compared.
    if (c.spread == 0 && c.jitter == 0) {
      EXPECT_NEAR(particle.velocity.x, c.velocity.x, 1e-3f);
      EXPECT_NEAR(particle.velocity.y, c.velocity.y, 1e-3f);
    }
  }
}

TEST_F(LaunchTest, RadialLawsLaunchAwayFromOrTowardTheCentre) {
  for (const int mode : {0, 1, 2}) {
    QVK_PtclSysMLaw_Radial law;
    law.radialMode.value = mode;
    law.centreOffset.value = D3DXVECTOR3(-10.0f, 0.0f, 0.0f);
    // A shape of no extent puts the particle at its centre: 10 units right of the offset centre.
    const QVK_VGeom2D_Rect rect = MakeRect(0, 0, {0.0f, 0.0f, 0.0f});
    law.SetShape(&rect);
    EXPECT_EQ(law.GetShape(), &rect);
    QVK_Particle particle;
    ScriptedRand rand(7);
    law.InitParticle(particle, &rect);
    const int draws = mode == 2 ? 4 : 3;  // u, v, [sign,] speed
    EXPECT_EQ(rand.Consumed(), draws);
    float sign = mode == 0 ? 1.0f : -1.0f;
    // The sign hangs on whether the integer behind the draw is even, so the unit value is scaled
    // back by 32767 and rounded first: 4/32767 gives 4, which is even, and the launch goes
    // outward.
    if (mode == 2) sign = (static_cast<int>(std::lround(rand.Drawn(2) * 32767.0f)) % 2 == 0) ? 1.0f : -1.0f;
    // No speed is set in this test, so 50 is the law's default.
    EXPECT_FLOAT_EQ(particle.velocity.x, sign * 50.0f);
    // The direction points away from the offset centre in all three modes; only the velocity
    // carries the sign.
    EXPECT_EQ(particle.direction, D3DXVECTOR3(1.0f, 0.0f, 0.0f));
  }
}

TEST_F(LaunchTest, NormalLawsLaunchAlongTheShapesNormal) {
  QVK_PtclSysMLaw_Normal law;
  law.launchSpeed.value.SetValue(3);
  QVK_VGeom2D_Sector sector;
  sector.radius.value = 100;
  sector.innerRadius.value = 0;
  sector.span.SetValue(90);
  QVK_Particle particle;
  law.InitParticle(particle, &sector);
  EXPECT_FALSE(particle.IsDead());
  // The point on the sector is random here, so the check compares lengths, which holds for
  // whichever normal comes out and does not assume that the direction has unit length.
  EXPECT_NEAR(D3DXVec3Length(&particle.velocity), 3.0f * D3DXVec3Length(&particle.direction), 1e-4f);
  // Without a shape it launches along its angle.
  QVK_Particle loose;
  law.InitParticle(loose, nullptr);
  // The angle is left at its default, which points along +x, so the whole speed of 3 lands in x.
  EXPECT_NEAR(loose.velocity.x, 3.0f, 1e-5f);
}

// A shape that has no point to offer.
class ShapeWithoutPoints : public QVK_VGeom2D_Rect {
 public:
  // Fails without writing to either output, so a law that went on regardless would have no
  // position or normal to work with.
  bool PointAt(float[2], D3DXVECTOR3*, D3DXVECTOR3*) const override { return false; }
};

TEST_F(LaunchTest, APlacementWithoutAPointRejectsTheParticle) {
  const ShapeWithoutPoints shape;
  QVK_PtclSysMLaw_Kinematic kinematic;
  QVK_PtclSysMLaw_Vector vector;
  QVK_PtclSysMLaw_Normal normal;
  QVK_PtclSysMLaw_Radial radial;
  // The four laws run through their base class, so the rule is checked for each of them: a failed
  // placement marks the particle dead and leaves its velocity at zero.
  for (QVK_PtclSys_MotionLaw* law : std::vector<QVK_PtclSys_MotionLaw*>{&kinematic, &vector, &normal, &radial}) {
    QVK_Particle particle;
    law->InitParticle(particle, &shape);
    EXPECT_TRUE(particle.IsDead());
    EXPECT_EQ(particle.velocity, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  }
}

TEST_F(LaunchTest, ADetachedParticleKeepsFlyingWhenItsParentDies) {
  QVK_PtclSysMLaw_Vector law;
  law.detachFromEmitter.value = 1;
  ParticleHandle parent(new QVK_Particle(D3DXVECTOR3(30.0f, 40.0f, 0.0f)));
  parent->Update(0.0f);
  ParticleHandle particle = NewChildParticle(parent);
  // Set before the launch so that the parent's death would normally take this particle along; the
  // last check therefore passes only if detaching has overridden it.
  particle->SetFlag(QVK_Particle::kDiesWithParent);
  law.InitParticle(*particle, nullptr);
  EXPECT_FALSE(particle->parent);
  // _41 is the x translation of the matrix, so the particle has kept the parent's place (30) after
  // losing the link to it.
  EXPECT_FLOAT_EQ(particle->detached._41, 30.0f);
  parent->SetFlag(QVK_Particle::kDead);
  EXPECT_TRUE(particle->Update(0.1f));
}

// --- effects ---

// An effect that writes down what it is asked, with one random draw per instance.
class Probe : public QVK_ParticlSystem_Effect {
 public:
  // Logs the step before the running time, each with the six decimals of std::to_string, and adds
  // " shape" only when the clock carries a source shape. The size is multiplied on each call, so
  // it also counts the calls.
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override {
    Events().push_back(platform::Utf8FromUtf16(name) + " " + std::to_string(clock.step) + " " +
                       std::to_string(clock.time) + (clock.sourceShape != nullptr ? " shape" : ""));
    particle.size *= factor;
    return true;
  }
  bool InitParticle(QVK_Particle& particle) override {
    Events().push_back(platform::Utf8FromUtf16(name) + " init");
    return true;
  }
  // The draw is made here and not in InitParticle, so a new phase shows that a new instance was
  // made.
  QVK_ParticlSystem_Effect* CreateInstance() const override {
    auto* instance = MakeInstance(*this);
    instance->phase = platform::RandUnit();
    return instance;
  }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version) {
    qvk_string baseName;
    uint32_t baseVersion = 0;
    archive.ReadClassHeader(baseName, baseVersion);
    ReadBase(archive, baseVersion);
  }
  float factor = 2.0f;
  // Stays 0 in the effects MakeProbe returns; only instances get a drawn value.
  float phase = 0.0f;
};

DS_SafePtr<QVK_ParticlSystem_Effect> MakeProbe(const char16_t* name, float factor) {
  auto* probe = new Probe();
  probe->name = name;
  probe->factor = factor;
  return DS_SafePtr<QVK_ParticlSystem_Effect>(probe);
}

TEST_F(LaunchTest, TheRunnerAppliesTheNodesEffectsInOrderWithItsOwnClock) {
  Events().clear();
  const std::vector<DS_SafePtr<QVK_ParticlSystem_Effect>> effects = {MakeProbe(u"first", 2.0f),
                                                                     MakeProbe(u"second", 3.0f)};
  const QVK_VGeom2D_Rect shape = MakeRect(1, 1, {});
  // The list and the shape are passed by address; both are declared before the runner and so
  // outlive it.
  PtclTr_EffectsVector runner(&effects, &shape);
  QVK_Particle particle;
  runner.Init(particle);
  ASSERT_EQ(runner.Instances().size(), 2u);
  EXPECT_NE(runner.Instances()[0], effects[0]);  // instances, not the effects themselves
  runner.Step(0.0f, particle);
  runner.Step(0.5f, particle);   // at most 0.2 s counts
  runner.Step(-0.1f, particle);  // a step back is not clamped
  EXPECT_EQ(Events(), (std::vector<std::string>{"first init", "second init", "first 0.000000 0.000000 shape",
                                                "second 0.000000 0.000000 shape", "first 0.200000 0.200000 shape",
                                                "second 0.200000 0.200000 shape", "first -0.100000 0.100000 shape",
                                                "second -0.100000 0.100000 shape"}));
  // Starting from 1, each of the three steps multiplies the size by 2 and then by 3: 6 * 6 * 6 =
  // 216.
  EXPECT_FLOAT_EQ(particle.size, 216.0f);  // the runner never resets the particle itself

  // A second Init makes new instances with new draws.
  const float firstPhase = static_cast<Probe&>(*runner.Instances()[0]).phase;
  // The earlier phase was copied out as a number, so the comparison does not depend on the old
  // instance still existing.
  runner.Init(particle);
  EXPECT_NE(static_cast<Probe&>(*runner.Instances()[0]).phase, firstPhase);

  // A list longer than the runner keeps at hand runs whole, in order.
  std::vector<DS_SafePtr<QVK_ParticlSystem_Effect>> many;
  for (const char16_t* name : {u"a", u"b", u"c", u"d", u"e", u"f"}) many.push_back(MakeProbe(name, 2.0f));
  PtclTr_EffectsVector longRunner(&many, nullptr);
  QVK_Particle other;
  longRunner.Init(other);
  // Drops the six init lines, leaving only what the single step logs.
  Events().clear();
  longRunner.Step(0.1f, other);
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"a 0.100000 0.100000", "b 0.100000 0.100000", "c 0.100000 0.100000",
                                      "d 0.100000 0.100000", "e 0.100000 0.100000", "f 0.100000 0.100000"}));
  // Six effects that each double the size give 2^6 = 64, so none was skipped or run twice.
  EXPECT_FLOAT_EQ(other.size, 64.0f);

  // An empty list only keeps the clock.
  const std::vector<DS_SafePtr<QVK_ParticlSystem_Effect>> none;
  PtclTr_EffectsVector idle(&none, nullptr);
  idle.Init(particle);
  EXPECT_TRUE(idle.Step(0.1f, particle));
  EXPECT_FLOAT_EQ(idle.clock.time, 0.1f);
}

// Here the instance is stepped without a runner, so no clock is kept for it: both calls pass 0.3,
// yet Apply sees step 0 and time 0 each time. There is no init line either, because Step alone
// does not call InitParticle.
TEST_F(LaunchTest, AnInstanceAttachedDirectlyAppliesAtTimeZero) {
  Events().clear();
  QVK_PtclSysEffect<Probe> instance;
  instance.name = u"alone";
  QVK_Particle particle;
  EXPECT_TRUE(instance.Step(0.3f, particle));
  EXPECT_TRUE(instance.Step(0.3f, particle));
  EXPECT_EQ(Events(), (std::vector<std::string>{"alone 0.000000 0.000000", "alone 0.000000 0.000000"}));
}

}  // namespace
