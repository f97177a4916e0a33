// The kernel's per-particle transforms: life, inheritance, parameters, forces and motion, colour,
// atlas, path and spin steps, each against hand-computed values on a scripted rand() sequence.
#include "particles/kernel/transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/noise.h"
#include "geometry/area_shapes.h"
#include "geometry/graph.h"
#include "particles/particle_test_util.h"
#include "platform/sys/clock.h"

namespace {

using particle_test::MakeParticle;
using particle_test::ScriptedRand;

constexpr float kDeg = 0.017453292f;

QVK_Particle Fresh(const D3DXVECTOR3& at = {0, 0, 0}) {
  ScriptedRand rand(1);  // the weights do not matter here; the caller's sequence is kept
  return QVK_Particle(at);
}

// A pair with the value v (scale 1) and the jitter percent.
void SetPair(JitterPair& pair, unsigned int value, unsigned int jitterPercent) {
  pair.value.SetValue(value);
  pair.jitter.SetValue(jitterPercent);
}

// Life transforms: the normalised age they keep and the answer of each step.
TEST(Transforms, LifeTable) {
  struct Case {
    const char* name;
    std::function<QVK_PtclTransform*()> make;
    std::vector<float> steps;
    std::vector<float> ages;
    std::vector<bool> alive;
  };
  const Case cases[] = {
      {"max age 2",
       [] { return new PtclTr_MaxAge(2.0f); },
       {0.5f, 0.5f, 0.5f, 0.5f},
       {0.25f, 0.5f, 0.75f, 1.0f},
       {true, true, true, false}},
      {"max age overshoot is held at 1",
       [] { return new PtclTr_MaxAge(1.0f); },
       {0.7f, 0.7f},
       {0.7f, 1.0f},
       {true, false}},
      {"max age 0 dies at once", [] { return new PtclTr_MaxAge(0.0f); }, {0.1f}, {0.0f}, {false}},
      {"phoenix subtracts once",
       [] { return new PtclTr_PhoenixLife(1.0f); },
       {1.5f, 0.25f},
       {0.5f, 0.75f},
       {true, true}},
      {"phoenix overshoot of two lives", [] { return new PtclTr_PhoenixLife(1.0f); }, {2.5f}, {1.5f}, {true}},
      {"phoenix without a life span keeps the age",
       [] { return new PtclTr_PhoenixLife(0.0f); },
       {1.0f, 1.0f},
       {0.0f, 0.0f},
       {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVK_Particle p = Fresh();
    std::unique_ptr<QVK_PtclTransform> t(c.make());
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(t->Step(c.steps[i], p), c.alive[i]) << "step " << i;
      EXPECT_FLOAT_EQ(p.normalisedAge, c.ages[i]) << "step " << i;
      EXPECT_TRUE(std::isfinite(p.normalisedAge));
    }
  }
}

TEST(Transforms, DieOnTimerAtItsLimit) {
  QVK_Particle p = Fresh();
  PtclTr_DieOnTimer timer(3.0f);
  p.age = 2.99f;
  EXPECT_TRUE(timer.Step(0.0f, p));
  p.age = 3.0f;
  EXPECT_FALSE(timer.Step(0.0f, p));
}

TEST(Transforms, InheritFromTheParentOnly) {
  ParticleHandle parent = MakeParticle(D3DXVECTOR3(1, 2, 3));
  parent->normalisedAge = 0.7f;
  for (int k = 0; k < 7; ++k) parent->VectorParam(k) = D3DXVECTOR3(static_cast<float>(k), 10.0f + k, 20.0f + k);

  QVK_Particle child = Fresh();
  child.parent = parent;
  EXPECT_TRUE(PtclTr_InheritAge().Step(0.1f, child));
  EXPECT_EQ(child.normalisedAge, 0.7f);
  for (int k = 0; k < 7; ++k) {
    EXPECT_TRUE(PtclTr_InheritVectorPrm(k).Step(0.1f, child));
    EXPECT_EQ(child.VectorParam(k), parent->VectorParam(k)) << k;
  }

  // Without a parent, or with an index outside the vectors, nothing changes.
  QVK_Particle orphan = Fresh(D3DXVECTOR3(4, 5, 6));
  orphan.normalisedAge = 0.2f;
  EXPECT_TRUE(PtclTr_InheritAge().Step(0.1f, orphan));
  EXPECT_TRUE(PtclTr_InheritVectorPrm(0).Step(0.1f, orphan));
  EXPECT_EQ(orphan.normalisedAge, 0.2f);
  EXPECT_EQ(orphan.position, D3DXVECTOR3(4, 5, 6));
  child.position = D3DXVECTOR3(9, 9, 9);
  EXPECT_TRUE(PtclTr_InheritVectorPrm(7).Step(0.1f, child));
  EXPECT_TRUE(PtclTr_InheritVectorPrm(-1).Step(0.1f, child));
  EXPECT_EQ(child.position, D3DXVECTOR3(9, 9, 9));
}

TEST(Transforms, KinematicUsesTheVelocityBeforeTheStep) {
  QVK_Particle p = Fresh();
  p.velocity = D3DXVECTOR3(1, 2, 0);
  p.acceleration = D3DXVECTOR3(0, -10, 2);
  EXPECT_TRUE(PtclTr_Kinematic().Step(0.5f, p));
  EXPECT_VEC3_NEAR(p.position, D3DXVECTOR3(0.5f, -0.25f, 0.25f), 1e-6f);
  EXPECT_VEC3_NEAR(p.velocity, D3DXVECTOR3(1, -3, 1), 1e-6f);
}

// Transforms that change one float parameter: what each does to its parameter, read from the
// owner's current values.
TEST(Transforms, ParameterTable) {
  float factor = 0.5f;
  JitterPair pair;
  SetPair(pair, 2, 50);  // v 2, floor 0.5
  QVK_JitterParam param;
  param.SetValue(4);
  param.jitter.SetValue(100);  // floor 0: the weight alone
  JitterGraphPrm overAge;
  SetPair(overAge, 3, 0);
  auto line = std::make_unique<QVK_VGraph_Line>();
  line->SetGraphPoints({{0.0f, 0.0f}, {1.0f, 2.0f}});
  overAge.graph.SetGraph(DS_SafePtr<QVK_VGraph>(line.release()));

  struct Case {
    const char* name;
    std::function<QVK_PtclTransform*()> make;
    int index;
    float before, after;
  };
  const Case cases[] = {
      {"fixed factor", [] { return new PtclTr_PrmMultiplicator(1, 3.0f); }, 1, 2.0f, 6.0f},
      {"owner's float", [&] { return new PtclTr_RefMultiplicator(2, &factor); }, 2, 0.8f, 0.4f},
      {"jitter pair with the size weight 0.5", [&] { return new PtclTr_JitterCtrl(1, pair); }, 1, 1.0f, 1.5f},
      {"jitter parameter with the opacity weight 0.25", [&] { return new PtclTr_JitterCtrl(2, param); }, 2, 1.0f,
       1.0f},
      {"graph at normalised age 0.5", [&] { return new PtclTr_TimePrm(3, &overAge); }, 3, 2.0f, 6.0f},
      {"an index past the parameters changes nothing", [] { return new PtclTr_PrmMultiplicator(9, 3.0f); }, 1,
       2.0f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVK_Particle p = Fresh();
    p.weights[1] = 0.5f;
    p.weights[2] = 0.25f;
    p.weights[3] = 1.0f;
    p.normalisedAge = 0.5f;
    p.FloatParam(c.index) = c.before;
    std::unique_ptr<QVK_PtclTransform> t(c.make());
    EXPECT_TRUE(t->Step(0.1f, p));
    EXPECT_FLOAT_EQ(p.FloatParam(c.index), c.after);
  }
  // A change of the owner's value reaches the next step.
  QVK_Particle p = Fresh();
  PtclTr_RefMultiplicator ref(2, &factor);
  factor = 0.25f;
  ref.Step(0.0f, p);
  EXPECT_EQ(p.opacity, 0.25f);
}

TEST(Transforms, HarmonicAddsAtOffsetZeroAndMultipliesOtherwise) {
  QVK_ModulationPrm block;  // frequency 5, depth 0.5
  const float phase = 0.3f;
  {
    QVK_Particle p = Fresh();
    p.offsetX = 1.0f;
    PtclTr_Harmonic wave(QVK_Particle::kOffsetX, &block, 0.0f, phase);
    wave.Step(0.1f, p);
    EXPECT_FLOAT_EQ(wave.phase, phase + 0.5f);
    EXPECT_FLOAT_EQ(p.offsetX, 1.0f + std::cos(phase + 0.5f) * 0.5f);
  }
  {
    QVK_Particle p = Fresh();
    p.size = 2.0f;
    PtclTr_Harmonic wave(QVK_Particle::kSize, &block, 1.0f, phase);
    block.frequency.SetValue(100);  // 10: read at every step
    wave.Step(0.1f, p);
    EXPECT_FLOAT_EQ(p.size, 2.0f * ((std::cos(phase + 1.0f) - 1.0f) * 0.5f + 1.0f));
  }
}

// The swing and the spin reuse the cosine (and sine) of their last phase or angle: a step of 0 s must still
// follow a phase set from outside or a spin setting changed since, to the bit.
TEST(Transforms, SwingAndSpinFollowAPhaseOrAngleChangedBetweenSteps) {
  QVK_ModulationPrm block;  // depth 0.5
  QVK_Particle p = Fresh();
  PtclTr_Harmonic wave(QVK_Particle::kOffsetX, &block, 0.0f, 0.3f);
  for (const float phase : {0.3f, 1.2f, 1.2f}) {
    wave.phase = phase;
    p.offsetX = 0.0f;
    wave.Step(0.0f, p);
    EXPECT_EQ(p.offsetX, std::cos(phase) * 0.5f) << phase;
  }

  GeometryCurveParams spin;
  QVK_Particle q = Fresh();
  PtclTr_StandardSpin turn(&spin, 0.0f, 0.0f, 1.0f);
  for (const unsigned int degrees : {30u, 30u, 60u}) {
    spin.startAngle.value.SetValue(degrees);
    turn.Step(0.0f, q);
    QVK_Particle fresh = Fresh();
    PtclTr_StandardSpin(&spin, 0.0f, 0.0f, 1.0f).Step(0.0f, fresh);
    EXPECT_EQ(std::memcmp(&q.rotation, &fresh.rotation, sizeof(D3DXMATRIX)), 0) << degrees;
  }
}

TEST(Transforms, PerlinSwingsByItsOneOctaveNoise) {
  ScriptedRand rand(31);
  QVK_ModulationPrm block;
  PtclTr_Perlin noise(QVK_Particle::kOpacity, &block, 1.0f);
  EXPECT_EQ(rand.Consumed(), 1);
  const int r = static_cast<int>(std::lround(rand.Drawn(0) * 32767.0f)) % 32767;
  ASSERT_EQ(noise.noise->seed, r * r + 2);
  QVK_Particle p = Fresh();
  noise.Step(0.1f, p);  // coordinate 0.5
  const float n = static_cast<float>(2.0 * ValueNoise2D(noise.noise->seed, 0.5 + noise.noise->seed));
  EXPECT_FLOAT_EQ(p.opacity, (n - 1.0f) * 0.5f + 1.0f);

  PtclTr_Perlin additive(QVK_Particle::kOffsetY, &block, 0.0f);
  QVK_Particle q = Fresh();
  additive.Step(0.1f, q);
  const float m = static_cast<float>(2.0 * ValueNoise2D(additive.noise->seed, 0.5 + additive.noise->seed));
  EXPECT_FLOAT_EQ(q.offsetY, m * 0.5f);
}

// Circling a centre: the turn's sense by the direction mode, the velocity the radius turned a
// quarter turn.
TEST(Transforms, CircularTable) {
  JitterPair speed;
  SetPair(speed, 90, 0);
  struct Case {
    int mode;
    float ownSign;
    D3DXVECTOR3 position, velocity;
  };
  const Case cases[] = {
      {0, -1.0f, {10, 10, 0}, {-10, 0, 0}},
      {1, 1.0f, {10, -10, 0}, {-10, 0, 0}},
      {2, -1.0f, {10, -10, 0}, {-10, 0, 0}},
      {2, 1.0f, {10, 10, 0}, {-10, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " sign " << c.ownSign);
    QVK_Particle p = Fresh(D3DXVECTOR3(20, 0, 0));
    PtclTr_Circular circle(0.3f, c.ownSign, D3DXVECTOR3(10, 0, 0), speed, &c.mode);
    EXPECT_TRUE(circle.Step(1.0f, p));
    EXPECT_VEC3_NEAR(p.position, c.position, 1e-4f);
    EXPECT_VEC3_NEAR(p.velocity, c.velocity, 1e-4f);
  }
}

TEST(Transforms, RadialMovesAlongTheRadius) {
  QVK_JitterParam speed;
  speed.SetValue(10);
  for (int inward : {0, 1}) {
    QVK_Particle p = Fresh(D3DXVECTOR3(3, 4, 0));
    PtclTr_Radial radial(0.0f, D3DXVECTOR3(0, 0, 0), speed, &inward);
    radial.Step(0.5f, p);
    EXPECT_VEC3_NEAR(p.position, inward ? D3DXVECTOR3(0, 0, 0) : D3DXVECTOR3(6, 8, 0), 1e-5f) << inward;
  }
  int outward = 0;
  QVK_Particle centred = Fresh();
  PtclTr_Radial radial(0.0f, D3DXVECTOR3(0, 0, 0), speed, &outward);
  radial.Step(0.5f, centred);
  EXPECT_EQ(centred.position, D3DXVECTOR3(0, 0, 0));
}

// The spiral step as both of its texts state it: the centre from the shape, the law's spiral offset
// and its centre offset; tangential speed r × ω plus the radial speed; the turn mode's sign.
TEST(Transforms, SpiralTable) {
  SpiralParams law;
  SetPair(law.angularSpeed, 90, 0);
  SetPair(law.radialSpeed, 4, 0);
  law.spiralOffset.value = D3DXVECTOR3(1, 2, 0);
  QVK_VGeom2D_Rect shape;
  shape.centre.value = D3DXVECTOR3(100, 50, 0);
  const D3DXVECTOR3 centreOffset(3, 4, 0);
  const D3DXVECTOR3 centre(104, 56, 0);
  const float tangential = 10.0f * 90.0f * kDeg;  // 10 π / 2 units per second

  struct Case {
    const char* name;
    int turnMode, radialDirection;
    float ownSign;
    D3DXVECTOR3 expected;
  };
  const Case cases[] = {
      {"mode 0 outwards", 0, 0, -1.0f, {4, tangential, 0}},
      {"mode 1 inwards", 1, 1, 1.0f, {-4, -tangential, 0}},
      {"mode 2 takes the own sign", 2, 0, -1.0f, {4, -tangential, 0}},
      {"a mode past 2 turns the first way", 3, 0, -1.0f, {4, tangential, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    law.turnMode.value = c.turnMode;
    law.radialDirection.value = c.radialDirection;
    QVK_Particle p = Fresh(centre + D3DXVECTOR3(10, 0, 0));
    const D3DXVECTOR3 before = p.position;
    PtclTr_Spiral spiral(0.5f, c.ownSign, SpiralOwner{&law, &shape, &centreOffset});
    EXPECT_TRUE(spiral.Step(0.1f, p));
    EXPECT_VEC3_NEAR(p.velocity, c.expected, 1e-4f);
    EXPECT_EQ(p.position, before);  // only the velocity: the kinematic step moves it
  }

  // Exactly on the centre: one draw turns (1, 0, 0) by −360 r degrees; only the radial part remains.
  law.turnMode.value = 0;
  law.radialDirection.value = 0;
  ScriptedRand rand(5);
  QVK_Particle p = Fresh(centre);
  rand.Restart();
  PtclTr_Spiral spiral(0.5f, 1.0f, SpiralOwner{&law, &shape, &centreOffset});
  spiral.Step(0.1f, p);
  EXPECT_EQ(rand.Consumed(), 1);
  const float a = -(360.0f * rand.Drawn(0)) * kDeg;
  EXPECT_VEC3_NEAR(p.velocity, D3DXVECTOR3(std::cos(a) * 4.0f, std::sin(a) * 4.0f, 0), 1e-4f);

  // Without a shape or a centre offset the spiral offset alone is the centre.
  QVK_Particle loose = Fresh(D3DXVECTOR3(11, 2, 0));
  PtclTr_Spiral bare(0.5f, 1.0f, SpiralOwner{&law, nullptr, nullptr});
  bare.Step(0.1f, loose);
  EXPECT_VEC3_NEAR(loose.velocity, D3DXVECTOR3(4, tangential, 0), 1e-4f);
}

TEST(Transforms, VelocityFieldFollowsTheWallClockNotTheStep) {
  platform::ManualClock clock(10.0);
  platform::ScopedClock installed(clock);
  SeedPermutationTables(7);
  VelocityFieldParams field;
  field.fieldSpeed.SetValue(0);
  field.drift.value.SetValue(0);
  QVK_Particle p = Fresh(D3DXVECTOR3(37, 91, 0));
  PtclTr_VelocityField step(&field, 0.5f);
  step.Step(0.1f, p);
  EXPECT_EQ(p.velocity, D3DXVECTOR3(0, 0, 0));  // no field and no drift: at rest

  // A drift alone points along the drift angle: 90 degrees is (0, −1).
  field.drift.value.SetValue(10);
  field.driftAngle.SetValue(90);
  step.Step(0.1f, p);
  EXPECT_VEC3_NEAR(p.velocity, D3DXVECTOR3(0, -10, 0), 1e-4f);

  // The field: the same particle and step, a different wall clock, a different velocity.
  field.drift.value.SetValue(0);
  field.fieldSpeed.SetValue(100);
  step.Step(0.1f, p);
  const D3DXVECTOR3 first = p.velocity;
  const float x = 37 * 0.01f * 0.5f, y = 91 * 0.01f * 0.5f, t = 10000 / 1000.0f * 0.1f;
  EXPECT_FLOAT_EQ(first.x, static_cast<float>(PerlinNoise3D(field.tables[0], x, y, t)) * 100.0f);
  EXPECT_FLOAT_EQ(first.y, static_cast<float>(PerlinNoise3D(field.tables[1], x, y, t)) * 100.0f);
  step.Step(5.0f, p);
  EXPECT_EQ(p.velocity, first);
  clock.Advance(3.7);
  step.Step(0.1f, p);
  EXPECT_NE(p.velocity, first);
}

class ClosedRect : public QVK_VGeom2D_Rect {
 public:
  bool IsClosed() const override { return true; }
};

// Moving over the shape's coordinates: wrapping with the jump flag, the bounded mode's death, the
// shape's non-wrapping coordinate, and the velocity from the shape's frame (or from no tangent).
TEST(Transforms, LoopTable) {
  QVK_VGeom2D_Rect rect;  // 600 × 400 about the origin
  ClosedRect closed;
  QVK_VGeom2D_Sphere sphere;
  LoopParams loop;
  loop.path.value.SetValue(1000);  // 0.1 per step
  struct Case {
    const char* name;
    const QVK_VGeom2D* shape;
    int bounded;
    unsigned int angle;
    float u, v;
    bool alive, jumped;
    float u2, v2;
  };
  const Case cases[] = {
      {"wraps past 1", &rect, 0, 0, 0.95f, 0.5f, true, true, 0.05f, 0.5f},
      {"wraps below 0", &rect, 0, 180, 0.05f, 0.5f, true, true, 0.95f, 0.5f},
      {"v wraps too", &rect, 0, 270, 0.5f, 0.95f, true, true, 0.5f, 0.05f},
      {"inside, no jump", &rect, 0, 0, 0.5f, 0.5f, true, false, 0.6f, 0.5f},
      {"bounded dies past the edge", &rect, 1, 0, 0.95f, 0.5f, false, false, 1.05f, 0.5f},
      {"a closed shape does not wrap u", &closed, 0, 0, 0.95f, 0.5f, true, false, 1.05f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loop.mode.value = c.bounded;
    loop.angle.SetValue(c.angle);
    QVK_Particle p = Fresh();
    PtclTr_Loop step(c.shape, c.u, c.v, &loop, 1.0f);
    EXPECT_EQ(step.Step(0.5f, p), c.alive);
    EXPECT_EQ(p.HasFlag(QVK_Particle::kJumped), c.jumped);
    EXPECT_NEAR(step.u, c.u2, 1e-5f);
    EXPECT_NEAR(step.v, c.v2, 1e-5f);
    if (c.alive) {
      EXPECT_VEC3_NEAR(p.position, D3DXVECTOR3(600 * (c.u2 - 0.5f), 400 * (c.v2 - 0.5f), 0), 1e-2f);
      // The rectangle's frame is (1, 0) and (0, 1): the velocity is the coordinate step.
      EXPECT_VEC3_NEAR(p.velocity, D3DXVECTOR3(loop.angle.direction.x * 0.1f, loop.angle.direction.y * 0.1f, 0),
                       1e-5f);
    }
  }
  // A shape that gives neither a point direction nor a frame: the velocity is zero, not garbage.
  loop.mode.value = 0;
  loop.angle.SetValue(45);
  QVK_Particle p = Fresh(D3DXVECTOR3(7, 7, 7));
  p.velocity = D3DXVECTOR3(5, 5, 5);
  PtclTr_Loop ball(&sphere, 0.5f, 0.5f, &loop, 1.0f);
  EXPECT_TRUE(ball.Step(0.1f, p));
  EXPECT_EQ(p.velocity, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(p.position, D3DXVECTOR3(7, 7, 7));
}

// The colour step by mode and pick; an empty list or a position outside 0..1 reads nothing outside.
TEST(Transforms, ColorTable) {
  struct Case {
    const char* name;
    int mode, pick;
    std::vector<uint32_t> colours;
    float fixed, age;
    D3DXVECTOR3 expected;
  };
  const Case cases[] = {
      {"mode 0", 0, 0, {0x030201, 0x060504}, 0.0f, 0.9f, {1, 2, 3}},
      {"mode 1 blends by age", 1, 0, {0x000000, 0xC8C8C8}, 0.0f, 0.25f, {50, 50, 50}},
      {"mode 1 by the fixed position", 1, 1, {0x0000FF, 0x000000}, 0.5f, 0.0f, {127, 0, 0}},
      {"mode 1 with one colour takes it", 1, 0, {0x0000FF}, 0.0f, 0.5f, {255, 0, 0}},
      {"mode 2 truncates n × a", 2, 0, {1, 2, 3, 4}, 0.0f, 0.74f, {3, 0, 0}},
      {"mode 2 at the end takes the last", 2, 0, {1, 2, 3, 4}, 0.0f, 1.0f, {4, 0, 0}},
      {"mode 2 past the end", 2, 1, {1, 2, 3, 4}, 3.0f, 0.0f, {4, 0, 0}},
      {"mode 2 before the start", 2, 1, {1, 2, 3, 4}, -1.0f, 0.0f, {1, 0, 0}},
      {"an empty list keeps the colour", 2, 0, {}, 0.0f, 0.5f, {0.5f, 0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorListPrm list;
    list.mode.value = c.mode;
    list.randomPick.value = c.pick;
    list.colours.value = c.colours;
    QVK_Particle p = Fresh();
    p.colour = D3DXVECTOR3(0.5f, 0.5f, 0.5f);
    p.normalisedAge = c.age;
    EXPECT_TRUE(PtclTr_Color(&list, c.fixed).Step(0.0f, p));
    EXPECT_EQ(p.colour, c.expected);
  }
}

TEST(Transforms, AtlasAnimationRunsThroughTheSheet) {
  float rate = 10.0f;
  int loop = 0;
  PtclTr_TexAtlasAnimation atlas(2, 2, &rate, &loop);
  QVK_Particle p = Fresh();
  EXPECT_TRUE(atlas.Step(0.25f, p));  // one frame, even though two are due
  EXPECT_EQ(p.atlasIndex[0], 1.0f);
  EXPECT_NEAR(atlas.accumulated, 0.15f, 1e-6f);
  EXPECT_TRUE(atlas.Step(0.0f, p));  // 0.15 > 0.1: the next frame ends the row
  EXPECT_EQ(p.atlasIndex[0], 0.0f);
  EXPECT_EQ(p.atlasIndex[2], 1.0f);
  EXPECT_TRUE(atlas.Step(0.11f, p));
  EXPECT_EQ(p.atlasIndex[0], 1.0f);
  EXPECT_FALSE(atlas.Step(0.11f, p));  // the end of the sheet without looping
  EXPECT_EQ(p.atlasIndex[2], 0.0f);
  loop = 1;
  p.atlasIndex[0] = 1.0f;
  p.atlasIndex[2] = 1.0f;
  EXPECT_TRUE(atlas.Step(0.11f, p));  // the last frame again: loops to the first
  EXPECT_EQ(p.atlasIndex[0], 0.0f);
  EXPECT_EQ(p.atlasIndex[2], 0.0f);
}

TEST(Transforms, PathTrackerKeepsTheLifeFractionOfThePath) {
  const PathSamples samples = geometry::SamplePolyline({{0, 0, 0}, {10, 0, 0}, {10, 30, 0}});
  JitterPair speed;
  SetPair(speed, 5, 0);
  QVK_Particle p = Fresh();
  PtclTr_PathTracker tracker(DS_SafePtr<PathCursor>(new PathCursor(&samples)), speed, 0.0f);
  EXPECT_TRUE(tracker.Step(1.0f, p));
  EXPECT_VEC3_NEAR(p.position, D3DXVECTOR3(5, 0, 0), 1e-5f);
  EXPECT_EQ(p.velocity, p.direction);
  EXPECT_FLOAT_EQ(p.normalisedAge, 0.125f);
  EXPECT_TRUE(tracker.Step(2.0f, p));  // 15: into the second segment
  EXPECT_VEC3_NEAR(p.position, D3DXVECTOR3(10, 5, 0), 1e-4f);
  EXPECT_FLOAT_EQ(p.normalisedAge, 0.375f);
  EXPECT_FALSE(tracker.Step(10.0f, p));  // past the end
  EXPECT_VEC3_NEAR(p.position, D3DXVECTOR3(10, 30, 0), 1e-4f);

  // A path of no length gives no fraction, never a division by zero.
  const PathSamples point = geometry::SamplePolyline({{3, 3, 0}, {3, 3, 0}});
  QVK_Particle q = Fresh();
  PtclTr_PathTracker still(DS_SafePtr<PathCursor>(new PathCursor(&point)), speed, 0.0f);
  still.Step(1.0f, q);
  EXPECT_EQ(q.normalisedAge, 0.0f);
}

// The standard spin: the start angle from the owner's start and range, the accumulated spin added as
// it is in spin mode 2, alignment with the motion in mode 1, and the parent's rotation last.
TEST(Transforms, StandardSpinTable) {
  GeometryCurveParams spin;
  spin.startAngle.value.SetValue(30);
  spin.startAngle.jitter.SetValue(20);
  spin.speed.value.SetValue(40);  // 2.0
  const float start = (30.0f + 0.5f * 20.0f) * -kDeg;
  struct Case {
    const char* name;
    int spinMode, directionMode;
    float sign;
    float angle;  // expected turn about z after two steps of 0.25 s
  };
  const Case cases[] = {
      {"fixed start angle", 0, 0, 1.0f, start},
      {"spinning one way", 2, 0, -1.0f, start + 2.0f * 0.5f},
      {"spinning the other way", 2, 1, 1.0f, start - 2.0f * 0.5f},
      {"spinning by the own sign", 2, 2, -1.0f, start - 2.0f * 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spin.spinMode.value = c.spinMode;
    spin.directionMode.value = c.directionMode;
    QVK_Particle p = Fresh();
    PtclTr_StandardSpin step(&spin, 0.5f, 0.0f, c.sign);
    step.Step(0.25f, p);
    step.Step(0.25f, p);
    D3DXMATRIX expected;
    D3DXMatrixRotationZ(&expected, c.angle);
    EXPECT_MATRIX_NEAR(p.rotation, expected, 1e-5f);
  }

  // Aligned with the motion, then turned with the parent.
  spin.spinMode.value = 1;
  spin.startAngle.value.SetValue(0);
  spin.startAngle.jitter.SetValue(0);
  ParticleHandle parent = MakeParticle();
  D3DXMatrixRotationZ(&parent->rotation, 0.5f);
  QVK_Particle p = Fresh();
  p.parent = parent;
  p.direction = D3DXVECTOR3(0, 1, 0);
  PtclTr_StandardSpin align(&spin, 0.0f, 0.0f, 1.0f);
  align.Step(0.1f, p);
  D3DXMATRIX quarter;
  D3DXMatrixRotationZ(&quarter, 3.1415927f / 2.0f + 0.5f);
  EXPECT_MATRIX_NEAR(p.rotation, quarter, 1e-5f);
}

TEST(Transforms, OrientationTurnsOnlyWhileItHasASpeed) {
  int reverse = 0;
  UINTSclaleTo<float> speed(0.5f, 0.0f, 0);
  QVK_SmartAngle angle;
  angle.SetValue(90);
  PtclTr_Orientation turn(OrientationSettings{&reverse, &speed, &angle});
  QVK_Particle p = Fresh();
  D3DXMATRIX expected;
  turn.Step(1.0f, p);
  D3DXMatrixRotationZ(&expected, -angle.radians);
  EXPECT_MATRIX_NEAR(p.rotation, expected, 1e-6f);

  speed.SetValue(2);  // 1 radian per second
  turn.Step(1.0f, p);
  reverse = 1;
  turn.Step(0.25f, p);
  EXPECT_FLOAT_EQ(turn.accumulated, 0.75f);
  D3DXMatrixRotationZ(&expected, 0.75f - angle.radians);
  EXPECT_MATRIX_NEAR(p.rotation, expected, 1e-6f);
  turn.Init(p);
  EXPECT_EQ(turn.accumulated, 0.0f);
  speed.SetValue(0);
  turn.Step(1.0f, p);
  EXPECT_EQ(turn.accumulated, 0.0f);
}

TEST(Transforms, RotationEffectTurnsOnTheRight) {
  QVK_Particle p = Fresh();
  D3DXMatrixRotationZ(&p.rotation, 0.25f);
  ApplyRotationEffect(p, 1.0f, 0.5f, 0.75f);  // −(1 + 0.5 × 0.5)
  D3DXMATRIX expected;
  D3DXMatrixRotationZ(&expected, 0.25f - 1.25f);
  EXPECT_MATRIX_NEAR(p.rotation, expected, 1e-6f);
}

// The kinematic step appended last sees the velocity the other transforms set in the same step.
TEST(Transforms, KinematicLastMovesByThisStepsVelocity) {
  SpiralParams law;
  SetPair(law.angularSpeed, 0, 0);
  SetPair(law.radialSpeed, 10, 0);
  QVK_Particle p = Fresh(D3DXVECTOR3(5, 0, 0));
  AppendTransform(p, new PtclTr_Spiral(0.0f, 1.0f, SpiralOwner{&law, nullptr, nullptr}));
  AppendTransform(p, new PtclTr_Kinematic);
  p.Update(0.5f);
  EXPECT_VEC3_NEAR(p.position, D3DXVECTOR3(10, 0, 0), 1e-5f);
}

}  // namespace
