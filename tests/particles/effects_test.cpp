// What each particle effect does to a particle in one step: one table per effect class, with the
// documented numbers and a seeded rand() where an instance draws; and a runner applying real effects
// in list order.
#include <cmath>
#include <memory>

#include "core/noise.h"
#include "geometry/area_shapes.h"
#include "geometry/figure.h"
#include "geometry/geometry_test_util.h"
#include "particle_test_util.h"
#include "particles/effects/angle_effects.h"
#include "particles/effects/clock_effects.h"
#include "particles/effects/look_effects.h"
#include "particles/effects/motion_effects.h"
#include "particles/effects/multiplicator_effects.h"
#include "particles/effects/wave_effects.h"
#include "platform/sys/clock.h"
#include "platform/sys/crt_rand.h"

namespace {

using geometry_test::ScriptedRand;
using particle_test::Identity;

// Pi rounded to float, half a turn in radians. TurnDegrees and TurnBy both convert with it, so a
// matrix built for 30 degrees reads back as 30.
constexpr float kHalfTurn = 3.1415927f;

// A fresh instance of an effect, as the runner makes one.
std::unique_ptr<QVK_ParticlSystem_Effect> Instance(const QVK_ParticlSystem_Effect& effect) {
  // The unique_ptr takes over the raw pointer, so an instance used in a single expression is
  // deleted at the end of that statement. Some effects draw their random numbers during this call,
  // which is why tests that count those draws set up ScriptedRand first.
  return std::unique_ptr<QVK_ParticlSystem_Effect>(effect.CreateInstance());
}

// With the defaults no time passes in the step and there is no source shape, which is enough for
// effects that depend on neither.
EffectClock ClockAt(float time, float step = 0.0f, const QVK_VGeom2D* shape = nullptr) {
  EffectClock clock;
  clock.time = time;
  clock.step = step;
  clock.sourceShape = shape;
  return clock;
}

// A gradient from 0 at the origin to 1 at (100, 0).
QVK_VGradient_Linear* AlongX() {
  // The raw pointer has no owner yet; both callers wrap it in a DS_SafePtr at once.
  auto* linear = new QVK_VGradient_Linear();
  linear->start.value = D3DXVECTOR3(0, 0, 0);
  linear->end.value = D3DXVECTOR3(100, 0, 0);
  linear->startValue.SetValue(0);
  // The setter takes hundredths: raw 100 stands for 1, so a point at x = 25 reads 0.25.
  linear->endValue.SetValue(100);
  return linear;
}

// The turn about z of a rotation matrix, in degrees.
float TurnDegrees(const D3DXMATRIX& m) {
  // D3DX multiplies row vectors, so the first row is the image of (1, 0, 0) and its angle is the
  // turn. The result lies between -180 and 180, and it is meaningful for rotations only: a matrix
  // mirrored in x would read as a half turn.
  return std::atan2(m._12, m._11) * 180.0f / kHalfTurn;
}

D3DXMATRIX TurnBy(float degrees) {
  D3DXMATRIX m;
  D3DXMatrixRotationZ(&m, degrees * kHalfTurn / 180.0f);
  return m;
}

D3DXVECTOR3 Mapped(const D3DXMATRIX& m, const D3DXVECTOR3& v) {
  D3DXVECTOR3 out;
  // TransformNormal leaves out any translation, so the result shows only how the matrix turns,
  // scales or mirrors a direction.
  D3DXVec3TransformNormal(&out, &v, &m);
  return out;
}

// The tolerance holds for each component by itself, not for the distance between the two vectors.
void ExpectVectorNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

ParticleHandle ParentWith(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity = {}) {
  ParticleHandle parent(new QVK_Particle());
  parent->position = position;
  parent->velocity = velocity;
  return parent;
}

// A shape with a fixed normal and centre.
class FixedNormal : public QVK_VGeom2D_Rect {
 public:
  // The normal is 2 long on purpose: AlignToSource has to take only its direction, since a length
  // that leaked into the rotation would stretch the x axis to 2. The queried point does not
  // matter.
  D3DXVECTOR3* NormalAt(D3DXVECTOR3* out, const D3DXVECTOR3&) const override {
    *out = D3DXVECTOR3(0.0f, 2.0f, 0.0f);
    return out;
  }
};

// --- orientation, source and forces ---

TEST(Effects, OrientationInMotionTable) {
  // Each row runs one step on a fresh instance and reads the rotation through the images of both
  // axes. One axis would not do: the half turn of mode 1 and the x mirror of mode 2 both send (1,
  // 0, 0) to (-1, 0, 0) and differ only in y.
  struct Case {
    int mode;
    D3DXVECTOR3 velocity, parentVelocity;
    D3DXVECTOR3 xAxis, yAxis;  // where the step's turn sends (1, 0, 0) and (0, 1, 0)
  };
  const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), mx(-1, 0, 0), my(0, -1, 0);
  // Sine and cosine of 45 degrees, about 0.7071: a particle moving by (1, 0, 0) under a parent
  // moving by (0, 1, 0) heads along the diagonal.
  const float h = std::sqrt(0.5f);
  const std::vector<Case> cases = {
      {0, {-3, 4, 0}, {}, x, y},
      {1, {0, -5, 0}, {}, {0, -1, 0}, {1, 0, 0}},        // turned onto the motion
      {1, {1, 0, 0}, {0, 1, 0}, {h, h, 0}, {-h, h, 0}},  // the parent's motion counts
      {1, {-2, 0, 0}, {}, mx, my},                       // straight back: the half turn
      {1, {}, {}, x, y},                                 // at rest
      {2, {-1, 5, 0}, {}, mx, y},                        // moving left: mirrored in x
      {2, {0, 5, 0}, {}, x, y},
      {3, {5, 1, 0}, {}, x, my},  // moving down: mirrored in y
      {3, {5, 0, 0}, {}, x, y},
      {7, {-1, 1, 0}, {}, x, y},  // unknown modes do nothing
  };
  for (const Case& c : cases) {
    QVK_OrientationInMotion effect;
    effect.mode->value = c.mode;
    QVK_Particle particle;
    particle.velocity = c.velocity;
    // A parent is attached only in rows that give it a velocity, so the others also cover a
    // particle without one.
    if (c.parentVelocity != D3DXVECTOR3(0, 0, 0)) particle.parent = ParentWith({}, c.parentVelocity);
    Instance(effect)->Apply(ClockAt(0.0f), particle);
    const std::string what = "mode " + std::to_string(c.mode) + " moving " + std::to_string(c.velocity.x);
    ExpectVectorNear(Mapped(particle.rotation, x), c.xAxis, 1e-5f, what);
    ExpectVectorNear(Mapped(particle.rotation, y), c.yAxis, 1e-5f, what);
  }
  // The mirror comes after a turn already made in the step.
  QVK_OrientationInMotion effect;
  effect.mode->value = 2;
  QVK_Particle particle;
  particle.velocity = D3DXVECTOR3(-1, 0, 0);
  particle.rotation = TurnBy(30.0f);
  effect.Apply(ClockAt(0.0f), particle);
  D3DXMATRIX mirror;
  D3DXMatrixScaling(&mirror, -1.0f, 1.0f, 1.0f);
  // With row vectors the left factor acts first. (1, 0, 0) turns to (0.866, 0.5) and is then
  // mirrored to (-0.866, 0.5); the swapped product would give (-0.866, -0.5), so the check does
  // tell the two orders apart.
  EXPECT_MATRIX_NEAR(particle.rotation, TurnBy(30.0f) * mirror, 1e-6f);
}

TEST(Effects, SourceEffectsNeedASourceShape) {
  FixedNormal shape;
  shape.centre.value = D3DXVECTOR3(5, 6, 0);
  QVK_PtclSysEffect_AlignToSource align;
  QVK_PtclSysEffect_NailToSource nail;
  for (const QVK_VGeom2D* source :
       {static_cast<const QVK_VGeom2D*>(nullptr), static_cast<const QVK_VGeom2D*>(&shape)}) {
    // Without a parent the nail effect has nothing to move, and it must still leave the particle
    // itself at (1, 2, 0).
    for (const bool withParent : {false, true}) {
      QVK_Particle particle;
      particle.position = D3DXVECTOR3(1, 2, 0);
      if (withParent) particle.parent = ParentWith({-1, -1, 0});
      // Both effects can run on the same particle because their checks look at different things:
      // align is read from the rotation, nail from the parent's position.
      Instance(align)->Apply(ClockAt(0.0f, 0.0f, source), particle);
      Instance(nail)->Apply(ClockAt(0.0f, 0.0f, source), particle);
      // Aligned: the x axis follows the shape's normal (0, 1) there.
      ExpectVectorNear(Mapped(particle.rotation, {1, 0, 0}), source ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(1, 0, 0),
                       1e-6f, "align");
      // Nailed: the parent sits on the centre, the particle itself stays.
      EXPECT_EQ(particle.position, D3DXVECTOR3(1, 2, 0));
      if (withParent) {
        EXPECT_EQ(particle.parent->position, source ? D3DXVECTOR3(5, 6, 0) : D3DXVECTOR3(-1, -1, 0));
      }
    }
  }
  // A directly attached instance has no source shape.
  QVK_PtclSysEffect<QVK_PtclSysEffect_NailToSource> standalone;
  QVK_Particle particle;
  particle.parent = ParentWith({-1, -1, 0});
  standalone.Step(0.1f, particle);
  EXPECT_EQ(particle.parent->position, D3DXVECTOR3(-1, -1, 0));
}

TEST(Effects, ForceTable) {
  struct Case {
    bool drag;
    // The direction is in degrees and is used by gravitation rows only; drag rows take theirs from
    // the velocity.
    uint32_t direction, strength;
    D3DXVECTOR3 velocity, parentVelocity, added;
  };
  // Since y grows down the screen, 90 degrees points to negative y and 270 to positive y. In the
  // drag rows the combined speed of (30, 40, 0) is 50, so the factor is -0.01 x 50 = -0.5 and the
  // result (-15, -20, 0). The second of them reaches the same sum with 30 from the particle and 40
  // from its parent.
  const std::vector<Case> cases = {
      {false, 270, 100, {}, {}, {0, 100, 0}},  // the default direction points down the screen
      {false, 0, 10, {}, {}, {10, 0, 0}},
      {false, 90, 10, {}, {}, {0, -10, 0}},
      {false, 270, 0, {}, {}, {0, 0, 0}},
      {true, 0, 100, {30, 40, 0}, {}, {-15, -20, 0}},  // -0.01 x 50 x v
      {true, 0, 100, {30, 0, 0}, {0, 40, 0}, {-15, -20, 0}},
      {true, 0, 100, {}, {}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    QVK_PtclSysEffect_ForceGravitation gravitation;
    gravitation.direction->SetValue(c.direction);
    gravitation.strength->SetValue(c.strength);
    QVK_PtclSysEffect_ForceDrag drag;
    drag.strength->SetValue(c.strength);
    QVK_Particle particle;
    particle.velocity = c.velocity;
    // The acceleration starts away from zero so that an effect which overwrote it, instead of
    // adding to it, would fail.
    particle.acceleration = D3DXVECTOR3(1, 1, 0);
    if (c.parentVelocity != D3DXVECTOR3(0, 0, 0)) particle.parent = ParentWith({}, c.parentVelocity);
    // The cast gives both branches of the conditional the common base type; the two effect classes
    // would otherwise have no type in common here.
    Instance(c.drag ? static_cast<QVK_ParticlSystem_Effect&>(drag) : gravitation)->Apply(ClockAt(0.0f), particle);
    ExpectVectorNear(particle.acceleration, D3DXVECTOR3(1, 1, 0) + c.added, 1e-4f,
                     std::string(c.drag ? "drag " : "gravitation ") + std::to_string(c.strength));
    EXPECT_EQ(particle.velocity, c.velocity);  // forces only add to the acceleration
  }
}

// --- time functions and stretch ---

// The pulsation factor 1 - (w + 1) x amplitude / 2.
float PulseFactor(float w, float amplitude) {
  // The wave w runs from -1 to 1, so the factor runs from 1 down to 1 - amplitude: with 0.5 it
  // swings between 1 and 0.5. For amplitudes from 0 to 1 the effect only shrinks a value.
  return 1.0f - (w + 1.0f) * amplitude / 2.0f;
}

TEST(Effects, PulsationTable) {
  struct Case {
    uint32_t amplitude, frequency, phase;
    int kind, randomPhase;
    uint32_t index;
    float time;
    float factor;  // NaN: computed from the instance's own phase or the noise
  };
  // NaN marks rows whose factor has to be worked out in the loop. It compares unequal to
  // everything, itself included, so the loop must test for it with isnan.
  const float computed = std::nanf("");
  // Raw amplitude 50 is 0.5, raw frequency 50 is 2.5 radians a second and raw phase 25 is a
  // quarter turn. In the third row the cosine is therefore 0 and the factor 1 - (0 + 1) x 0.5 / 2
  // = 0.75; in the fourth 0.4 s x 2.5 gives an angle of 1 radian.
  const std::vector<Case> cases = {
      {100, 50, 0, 0, 0, 1, 0.0f, 0.0f},                              // cos 0 = 1: gone for the step
      {100, 50, 50, 0, 0, 1, 0.0f, 1.0f},                             // phase half a turn: cos = -1
      {50, 50, 25, 0, 0, 2, 0.0f, 0.75f},                             // quarter turn: 1 - amplitude / 2
      {50, 50, 0, 0, 0, 1, 0.4f, PulseFactor(std::cos(1.0f), 0.5f)},  // 2.5 rad/s
      {50, 50, 0, 0, 1, 1, 0.3f, computed},                           // each particle its own phase
      {50, 50, 0, 1, 0, 1, 0.7f, computed},                           // octave noise
      {100, 50, 0, 0, 0, 6, 0.0f, 1.0f},                              // beyond the six floats: nothing
      {100, 50, 0, 0, 0, 99, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    QVK_PtclSysEffect_Pulsation effect;
    effect.params->amplitude.SetValue(c.amplitude);
    effect.params->frequency.SetValue(c.frequency);
    effect.params->kind.value = c.kind;
    effect.randomPhase->value = c.randomPhase;
    effect.phase->SetValue(c.phase);
    effect.index = c.index;
    ScriptedRand rand(77);
    auto instance = Instance(effect);
    // The draw happens in every row, even with the random phase switched off, where the result
    // must not depend on it.
    EXPECT_EQ(rand.Consumed(), 1);  // the instance's phase
    QVK_Particle particle;
    // Starting from 2 separates multiplying from overwriting: a factor of 0.75 has to give 1.5.
    particle.size = particle.opacity = 2.0f;
    instance->Apply(ClockAt(c.time), particle);
    float expected = c.factor;
    if (std::isnan(expected)) {
      const float phase = c.randomPhase != 0 ? rand.Drawn(0) * 6.2831855f : 0.0f;
      // The 2.5 here and the 0.5 passed to PulseFactor below are fixed for raw frequency 50, raw
      // amplitude 50 and phase 0. A new row marked as computed must keep those three settings or
      // the expectation no longer fits.
      const float x = 2.5f * c.time + phase;
      const float w = c.kind == 1 ? static_cast<float>(OctaveNoise1D(2, x, 2.0, 0.5)) : std::cos(x);
      expected = PulseFactor(w, 0.5f);
    }
    // Index 2 is the opacity and index 1 the size. Rows with index 6 or 99 read the size too,
    // which must still be 2.
    const float value = c.index == 2 ? particle.opacity : particle.size;
    EXPECT_NEAR(value, 2.0f * expected, 1e-5f) << c.amplitude << " " << c.phase << " " << c.index;
  }
}

TEST(Effects, VibrationDeformationAndSwingingTable) {
  struct Case {
    const char* kind;
    uint32_t direction;
    int spaceMode;
    float time;
    D3DXVECTOR3 offset, xAxis, yAxis;
  };
  // Only direction, space mode and time vary; amplitude and frequency stay at the effects'
  // defaults. In the third row the offset (0, -50, 0) is turned 90 degrees by the start matrix,
  // which sends (x, y) to (-y, x) and so gives (50, 0, 0).
  const std::vector<Case> cases = {
      {"vibration", 90, 0, 0.0f, {0, -50, 0}, {1, 0, 0}, {0, 1, 0}},       // w = 1, 50 units along 90 degrees
      {"vibration", 0, 0, 1.2566371f, {-50, 0, 0}, {1, 0, 0}, {0, 1, 0}},  // 2.5 x T = pi: w = -1
      {"vibration", 90, 1, 0.0f, {50, 0, 0}, {1, 0, 0}, {0, 1, 0}},        // turned as the particle stood
      {"deformation", 0, 0, 0.0f, {}, {1.5f, 0, 0}, {0, 1, 0}},            // 1 + 0.5 along x
      {"deformation", 90, 0, 0.0f, {}, {1, 0, 0}, {0, 1.5f, 0}},
      {"swinging", 0, 0, 0.0f, {}, {0, 1, 0}, {-1, 0, 0}},  // 90 degrees
  };
  for (const Case& c : cases) {
    const std::string kind = c.kind;
    std::unique_ptr<QVK_PtclSysEffect_TimeFunc> effect;
    if (kind == "swinging") {
      effect = std::make_unique<QVK_PtclSysEffect_Swinging>();
    } else {
      // The conditional compiles because a pointer to Deformation converts to a pointer to
      // Vibration. Both kinds can therefore be set up through the same direction and space mode
      // below.
      auto vibration = kind == "vibration" ? std::make_unique<QVK_PtclSysEffect_Vibration>()
                                           : std::make_unique<QVK_PtclSysEffect_Deformation>();
      vibration->direction->SetValue(c.direction);
      vibration->spaceMode.value = c.spaceMode;
      effect = std::move(vibration);
    }
    QVK_Particle particle;
    // The world matrix at the start of the step: scaled 3 times and turned 90 degrees.
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 3.0f, 3.0f, 3.0f);
    // The scale of 3 is there to be ignored: the turned vibration row expects an offset of 50, not
    // 150. The remaining rows must not react to this matrix at all.
    particle.start = scale * TurnBy(90.0f);
    Instance(*effect)->Apply(ClockAt(c.time), particle);
    ExpectVectorNear(particle.translationOffset, c.offset, 1e-3f, kind);
    // Swinging turns the particle's rotation while deformation works on its effect matrix. For
    // vibration the same check confirms that the effect matrix stays the identity.
    const D3DXMATRIX& m = kind == "swinging" ? particle.rotation : particle.effect;
    ExpectVectorNear(Mapped(m, {1, 0, 0}), c.xAxis, 1e-5f, kind);
    ExpectVectorNear(Mapped(m, {0, 1, 0}), c.yAxis, 1e-5f, kind);
  }
}

TEST(Effects, StretchTable) {
  struct Case {
    uint32_t direction, length, jitter;
  };
  // The length factor lies between length x (1 - jitter) and length. {90, 300, 50} gives 3 x (0.5
  // + 0.5 r), from 1.5 to 3; {0, 200, 100} gives 2 r, from 0 to 2; with jitter 0 the factor is
  // exactly 1.
  for (const Case& c : std::vector<Case>{{0, 100, 0}, {0, 200, 100}, {90, 300, 50}}) {
    QVK_PtclSysEffect_Stretch effect;
    effect.direction->SetValue(c.direction);
    effect.length->value.SetValue(c.length);
    effect.length->jitter.SetValue(c.jitter);
    // The instance is made before ScriptedRand, so the two draws counted below belong to the two
    // Apply calls.
    auto instance = Instance(effect);
    ScriptedRand rand(3);
    QVK_Particle particle;
    instance->Apply(ClockAt(0.0f), particle);
    instance->Apply(ClockAt(0.0f), particle);
    EXPECT_EQ(rand.Consumed(), 2);  // a fresh length every step
    const float j = 1.0f - c.jitter / 100.0f;
    const float k1 = c.length / 100.0f * (j + rand.Drawn(0) * (1.0f - j));
    const float k2 = c.length / 100.0f * (j + rand.Drawn(1) * (1.0f - j));
    const D3DXVECTOR3 along = c.direction == 0 ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0);
    const D3DXVECTOR3 across = c.direction == 0 ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(1, 0, 0);
    // Nothing resets the effect matrix between the two Apply calls, so the factors multiply along
    // the direction and the axis across it keeps its length.
    ExpectVectorNear(Mapped(particle.effect, along), along * (k1 * k2), 1e-4f, "along");
    ExpectVectorNear(Mapped(particle.effect, across), across, 1e-5f, "across");
  }
}

// --- angles ---

TEST(Effects, AngleBaseTable) {
  struct Case {
    uint32_t value, jitter;
  };
  for (const Case& c : std::vector<Case>{{30, 0}, {30, 10}, {0, 180}}) {
    QVK_PtclSysEffect_AngleBase effect;
    effect.angle->value.SetValue(c.value);
    effect.angle->jitter.SetValue(c.jitter);
    ScriptedRand rand(11);
    auto instance = Instance(effect);
    const float r = rand.Drawn(0);
    // Raw values are whole degrees here, and a positive angle turns towards negative z rotation.
    // For {30, 10} a draw of 0 gives -20 and a draw of 1 gives -40, the limits checked below. {0,
    // 180} just fills the range that TurnDegrees can return, so no result wraps.
    const float expected = -(float(c.value) + float(c.jitter) * (2.0f * r - 1.0f));
    for (const float age : {0.0f, 0.7f}) {  // the same angle for the particle's whole life
      QVK_Particle particle;
      particle.normalisedAge = age;
      instance->Apply(ClockAt(5.0f), particle);
      EXPECT_NEAR(TurnDegrees(particle.rotation), expected, 1e-3f) << c.value << " " << c.jitter;
      EXPECT_GE(TurnDegrees(particle.rotation), -float(c.value + c.jitter) - 1e-3f);
      EXPECT_LE(TurnDegrees(particle.rotation), -float(c.value) + float(c.jitter) + 1e-3f);
    }
  }
}

TEST(Effects, AngleDynTable) {
  // Mode 0 turns forward, 1 backward and 2 by a random sign; the unknown mode 5 behaves like 0.
  for (const int mode : {0, 1, 2, 5}) {
    QVK_PtclSysEffect_AngleDyn effect;
    auto* quarter = new QVK_VGraph_Line();
    // A constant graph makes the expected angle independent of the age: 0.25 of a full turn is 90
    // degrees.
    quarter->points = {{0.0f, 0.25f}, {1.0f, 0.25f}};
    effect.graph.SetGraph(QVK_CustomGraph::GraphHandle(quarter));
    effect.direction.param->value = mode;
    ScriptedRand rand(4);
    // The test makes the draw itself to learn the sign, an even number meaning plus. Restart then
    // rewinds the sequence, so the instance made below gets the same number; without it the
    // instance would see the next one.
    const float sign = platform::Rand() % 2 == 0 ? 1.0f : -1.0f;  // the draw the instance makes
    rand.Restart();
    auto instance = Instance(effect);
    QVK_Particle particle;
    particle.normalisedAge = 0.5f;
    instance->Apply(ClockAt(0.0f), particle);
    const float e = mode == 1 ? -1.0f : mode == 2 ? sign : 1.0f;
    EXPECT_NEAR(TurnDegrees(particle.rotation), 90.0f * e, 1e-3f) << mode;
  }
}

TEST(Effects, SpinTable) {
  struct Case {
    uint32_t speed, jitter;
    int mode;
    bool runnerTime;
    float age, time, degrees;  // NaN degrees: value x r x t for jitter 100
  };
  const std::vector<Case> cases = {
      {100, 0, 0, false, 0.5f, 9.0f, 50.0f},  // 100 degrees over a whole life
      {100, 0, 0, false, 1.0f, 9.0f, 100.0f},
      {100, 0, 0, true, 0.5f, 1.5f, 150.0f},  // 100 degrees per second of runner time
      {100, 0, 1, false, 0.5f, 0.0f, -50.0f},
      {100, 100, 0, false, 1.0f, 0.0f, std::nanf("")},  // speeds spread over 0 .. value
  };
  for (const Case& c : cases) {
    QVK_PtclSysEffect_Spin effect;
    effect.speed->value.SetValue(c.speed);
    effect.speed->jitter.SetValue(c.jitter);
    effect.direction.param->value = c.mode;
    effect.useRunnerTime = c.runnerTime;
    ScriptedRand rand(21);
    auto instance = Instance(effect);
    // Both draws are made in every row, also with a fixed direction and jitter 0, so the position
    // of r in the sequence does not depend on the settings.
    EXPECT_EQ(rand.Consumed(), 2);  // the sign, then r
    QVK_Particle particle;
    particle.normalisedAge = c.age;
    instance->Apply(ClockAt(c.time), particle);
    // Drawn(1) is r, because Drawn(0) went to the sign. With jitter 100 the speed is value x r, so
    // a draw of 0.3 at age 1 turns the particle by 30 degrees.
    const float expected = std::isnan(c.degrees) ? float(c.speed) * rand.Drawn(1) * c.age : c.degrees;
    EXPECT_NEAR(TurnDegrees(particle.rotation), expected, 1e-3f) << c.speed << " " << c.mode;
  }
  // Mode 2: about half the instances turn each way.
  QVK_PtclSysEffect_Spin effect;
  effect.direction.param->value = 2;
  // The fixed seed makes the count below the same in each run.
  platform::SRand(8);
  int negative = 0;
  for (int i = 0; i < 200; ++i) {
    QVK_Particle particle;
    particle.normalisedAge = 0.5f;
    Instance(effect)->Apply(ClockAt(0.0f), particle);
    negative += TurnDegrees(particle.rotation) < 0.0f ? 1 : 0;
  }
  // With 200 even draws the mean is 100 and the standard deviation about 7, so the limits lie more
  // than four deviations out. They catch a sign that is stuck or clearly lopsided, not a slight
  // bias.
  EXPECT_GT(negative, 70);
  EXPECT_LT(negative, 130);
}

TEST(Effects, ASpinnerTurnsByItsAgeWhenSteppedAlone) {
  QVK_PtclSysEffect<QVK_PtclSysEffect_Spiner> spinner;
  spinner.speed->value.SetValue(100);
  spinner.direction.param->value = 0;
  spinner.useRunnerTime = true;  // ignored: the age in seconds is the spinner's time
  QVK_Particle particle;
  particle.age = 0.25f;
  spinner.Step(0.1f, particle);
  EXPECT_NEAR(TurnDegrees(particle.rotation), 25.0f, 1e-3f);
  // Resetting the rotation keeps the first step's 25 degrees out of the second reading.
  particle.rotation = Identity();
  particle.age = 0.5f;
  spinner.Step(0.1f, particle);
  EXPECT_NEAR(TurnDegrees(particle.rotation), 50.0f, 1e-3f);
}

// --- colour and texture ---

D3DXVECTOR3 ColourUnits(uint32_t colour) {
  // Red is the lowest byte, so 0x0000FF is pure red and becomes (1, 0, 0). The factor is 1 / 255.
  return D3DXVECTOR3(float(colour & 0xFF), float((colour >> 8) & 0xFF), float((colour >> 16) & 0xFF)) *
         0.003921569f;
}

TEST(Effects, ColorDTable) {
  struct Case {
    // Mode 0 picks a whole entry from the colour list; mode 1 blends between the keys.
    int mode;
    std::vector<uint32_t> colours;
    std::vector<std::pair<float, uint32_t>> keys;
    float age;
    uint32_t colour;
  };
  const std::vector<uint32_t> three = {0x0000FF, 0x00FF00, 0xFF0000};
  const std::vector<std::pair<float, uint32_t>> redToBlue = {{0.0f, 0x0000FF}, {1.0f, 0xFF0000}};
  // Halfway from red to blue both channels are 127.5, which is cut to 127, or 0x7F. From the list
  // of three, ages 0.2, 0.5 and 0.8 pick the first, second and third entry without blending.
  const std::vector<Case> cases = {
      {1, {}, redToBlue, 0.5f, 0x7F007F},  // each channel truncated
      {1, {}, redToBlue, 1.0f, 0x000000},  // no key after the last: black
      {1, {}, redToBlue, 1.5f, 0x000000}, {0, three, {}, 0.2f, 0x0000FF}, {0, three, {}, 0.5f, 0x00FF00},
      {0, three, {}, 0.8f, 0xFF0000},     {0, three, {}, 3.0f, 0xFF0000},  // beyond the list: its last entry
      {0, {}, {}, 0.5f, 0xFFFFFF},                                         // an empty list: white
  };
  for (const Case& c : cases) {
    QVK_PtclSysEffect_ColorD effect;
    effect.colours->mode.value = c.mode;
    effect.colours->colours.value.second = c.colours;
    effect.colours->gradient.value.second = c.keys;
    QVK_Particle particle;
    particle.normalisedAge = c.age;
    Instance(effect)->Apply(ClockAt(0.0f), particle);
    ExpectVectorNear(particle.colour, ColourUnits(c.colour), 1e-6f, std::to_string(c.age));
  }
}

TEST(Effects, ColorVKeepsOneColourPerParticle) {
  QVK_PtclSysEffect_ColorV effect;
  // The colours differ only in red, which equals the entry's place in the list counted from 1, so
  // the red channel tells directly which entry was picked.
  effect.colours->colours.value.second = {0x000001, 0x000002, 0x000003, 0x000004, 0x000005};
  ScriptedRand rand(19);
  auto first = Instance(effect);
  auto second = Instance(effect);
  // Each instance draws once when it is made, so the numbers follow the order of creation: the
  // first belongs to first, the second to second.
  const float p1 = rand.Drawn(0), p2 = rand.Drawn(1);
  for (const float age : {0.0f, 0.9f}) {
    QVK_Particle a, b;
    a.normalisedAge = b.normalisedAge = age;
    first->Apply(ClockAt(0.0f), a);
    second->Apply(ClockAt(0.0f), b);
    // The draw is scaled to the last index, 4, and rounded: 0.6 gives floor(2.9) = 2, the entry
    // with red 3. Rounding leaves the first and last entries half the share of the inner ones.
    EXPECT_NEAR(a.colour.x * 255.0f, std::floor(4.0f * p1 + 0.5f) + 1.0f, 1e-4f);
    EXPECT_NEAR(b.colour.x * 255.0f, std::floor(4.0f * p2 + 0.5f) + 1.0f, 1e-4f);
  }
}

TEST(Effects, ColourGradientReadsTheParentsPosition) {
  QVK_PtclSysEff_ColorGradient effect;
  effect.gradient.SetValue(DS_SafePtr<QVK_VGradient>(AlongX()));
  effect.colours->colours.value.second = {0x0000FF, 0x00FF00, 0xFF0000};
  struct Case {
    bool parent;
    float x;
    uint32_t colour;
  };
  // The list runs against the gradient: 0.25 at x = 25 picks the last colour and 1 at x = 100 the
  // first. Without a parent there is no position to read, and the preset 0x123456 has to survive.
  for (const Case& c :
       std::vector<Case>{{true, 25.0f, 0xFF0000}, {true, 100.0f, 0x0000FF}, {false, 0.0f, 0x123456}}) {
    QVK_Particle particle;
    particle.colour = ColourUnits(0x123456);
    if (c.parent) particle.parent = ParentWith({c.x, 0, 0});
    Instance(effect)->Apply(ClockAt(0.0f), particle);
    ExpectVectorNear(particle.colour, ColourUnits(c.colour), 1e-6f, std::to_string(c.x));
  }
}

TEST(Effects, TextureEffectsTable) {
  struct Case {
    int direction;
    // The window is stored as start and end along u, then start and end along v.
    float window[4];
    TextureRepeat wraps;  // the axis the window moves along
  };
  const std::vector<Case> cases = {{0, {-0.05f, 0.95f, 0, 1}, TextureRepeat::kAlongU},
                                   {1, {0.05f, 1.05f, 0, 1}, TextureRepeat::kAlongU},
                                   {2, {0, 1, -0.05f, 0.95f}, TextureRepeat::kAlongV},
                                   {3, {0, 1, 0.05f, 1.05f}, TextureRepeat::kAlongV}};
  for (const Case& c : cases) {
    QVK_PtclSysEffect_ScrollTex effect;
    effect.direction->value = c.direction;
    auto instance = Instance(effect);
    EXPECT_EQ(instance->WrapAxes(), c.wraps) << c.direction;
    QVK_Particle particle;
    // Two steps of 0.05 s make 0.1 s, and at half a width a second the window has moved by 0.05 in
    // total.
    instance->Apply(ClockAt(0.05f, 0.05f), particle);
    instance->Apply(ClockAt(0.1f, 0.05f), particle);  // 0.5 widths a second
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(particle.textureRect[i], c.window[i], 1e-6f) << c.direction;
  }
  // Stepped alone it does not move; the background mark lasts one step.
  QVK_PtclSysEffect<QVK_PtclSysEffect_ScrollTex> scroll;
  QVK_Particle particle;
  scroll.Step(0.1f, particle);
  // Negative zero compares equal to zero, so either sign of an unmoved window passes.
  EXPECT_EQ(particle.textureRect[0], -0.0f);
  QVK_PtclSysEffect_BgTex background;
  EXPECT_EQ(background.WrapAxes(), TextureRepeat::kNone);
  Instance(background)->Apply(ClockAt(0.0f), particle);
  EXPECT_TRUE(particle.HasFlag(QVK_Particle::kBackgroundProjection));
  particle.Update(0.1f);
  EXPECT_FALSE(particle.HasFlag(QVK_Particle::kBackgroundProjection));
}

// --- multiplicators ---

TEST(Effects, MultiplicatorTable) {
  struct Case {
    const char* kind;
    uint32_t mode, index;
    // The amounts say how much of the factor reaches x and y in vector mode. At age 0.1 the graph
    // gives 0.9; amount 1 applies it in full, amount 0.5 gives 1 + (0.9 - 1) x 0.5 = 0.95, and
    // amount 0 leaves the axis as it was.
    float amountX, amountY;
    float age;
    D3DXVECTOR3 expected;  // the float (x) or the vector after one step
  };
  // VariatorMF raw 100, jitter 50: f = 0.5 + 0.5 r per particle; graph: falling 1 -> 0; gradient at x 25.
  const std::vector<Case> cases = {
      {"variator", 0, 1, 0, 0, 0.3f, {}},
      {"graph", 0, 2, 0, 0, 0.25f, {0.75f * 2.0f, 0, 0}},  // opacity 2 faded to 0.75 of it
      {"gradient", 0, 1, 0, 0, 0.0f, {0.25f * 2.0f, 0, 0}},
      {"graph", 1, 6, 1, 0, 0.25f, {0.75f * 2.0f, 2.0f, 2.0f}},  // the sprite's width only
      {"graph", 1, 1, 1, 0.5f, 0.1f, {0.9f * 2.0f, 0.95f * 2.0f, 2.0f}},
      {"graph", 0, 6, 0, 0, 0.25f, {2.0f, 0, 0}},  // beyond the floats: nothing
      {"graph", 1, 7, 1, 1, 0.25f, {2.0f, 2.0f, 2.0f}},
      {"graph", 2, 1, 1, 1, 0.25f, {2.0f, 0, 0}},  // an unknown mode: nothing
  };
  for (const Case& c : cases) {
    const std::string kind = c.kind;
    std::unique_ptr<QVK_PtclSysEff_Multiplicator> effect;
    if (kind == "variator") {
      auto variator = std::make_unique<QVK_PtclSysEff_VariatorMF>();
      variator->factor->jitter.SetValue(50);
      effect = std::move(variator);
    } else if (kind == "graph") {
      auto graph = std::make_unique<QVK_PtclSysEff_Graph>();
      graph->graph.SetGraph(QVK_CustomGraph::GraphHandle(new QVK_VGraph_StraightLine()));
      effect = std::move(graph);
    } else {
      auto gradient = std::make_unique<QVK_PtclSysEff_Gradient>();
      gradient->gradient.SetValue(DS_SafePtr<QVK_VGradient>(AlongX()));
      effect = std::move(gradient);
    }
    effect->mode = c.mode;
    effect->index = c.index;
    effect->amount[0] = c.amountX;
    effect->amount[1] = c.amountY;
    ScriptedRand rand(5);
    auto instance = Instance(*effect);
    QVK_Particle particle;
    particle.parent = ParentWith({25, 0, 0});
    // Values of 2 show that the effect multiplies: a factor of 0.75 must give 1.5.
    for (int i = 1; i < 6; ++i) particle.FloatParam(i) = 2.0f;
    particle.normalisedAge = c.age;
    for (int i = 0; i < 7; ++i) particle.VectorParam(i) = D3DXVECTOR3(2, 2, 2);
    instance->Apply(ClockAt(0.0f), particle);
    const std::string what = kind + " mode " + std::to_string(c.mode) + " index " + std::to_string(c.index);
    if (kind == "variator") {
      const float f = 0.5f + 0.5f * rand.Drawn(0);
      EXPECT_FLOAT_EQ(particle.size, 2.0f * f) << what;
      EXPECT_GE(f, 0.5f);
    } else if (c.mode == 1 && c.index < 7) {
      ExpectVectorNear(particle.VectorParam(c.index), c.expected, 1e-5f, what);
    } else if (c.index < 6) {
      EXPECT_NEAR(particle.FloatParam(c.index), c.expected.x, 1e-5f) << what;
    } else {
      // Rows whose index lies past the end for their mode come here, 6 for floats and 7 for
      // vectors. Checking all the set parameters shows that no neighbouring one was hit instead.
      for (int i = 1; i < 6; ++i) EXPECT_EQ(particle.FloatParam(i), 2.0f) << what;
      for (int i = 0; i < 7; ++i) EXPECT_EQ(particle.VectorParam(i), D3DXVECTOR3(2, 2, 2)) << what;
    }
  }
  // Velocity is not reset between steps: a factor of 0.9 shrinks it 10 percent every step.
  QVK_PtclSysEff_Graph slow;
  auto* constant = new QVK_VGraph_Line();
  constant->points = {{0.0f, 0.9f}, {1.0f, 0.9f}};
  slow.graph.SetGraph(QVK_CustomGraph::GraphHandle(constant));
  slow.mode = 1;
  slow.index = QVK_Particle::kVelocity;
  slow.amount[0] = 1.0f;
  QVK_Particle particle;
  particle.velocity = D3DXVECTOR3(100, 10, 0);
  for (int i = 0; i < 3; ++i) slow.Apply(ClockAt(0.0f), particle);
  // 100 x 0.9 x 0.9 x 0.9 = 72.9. The y component stays at 10 because only the amount for x was
  // set.
  EXPECT_NEAR(particle.velocity.x, 72.9f, 1e-3f);
  EXPECT_EQ(particle.velocity.y, 10.0f);
  // A gradient without a parent leaves the particle alone.
  QVK_PtclSysEff_Gradient gradient;
  gradient.index = QVK_Particle::kSize;
  QVK_Particle orphan;
  orphan.size = 3.0f;
  gradient.Apply(ClockAt(0.0f), orphan);
  EXPECT_EQ(orphan.size, 3.0f);
}

// --- clocks and the motion-law effect ---

TEST(Effects, ClockTable) {
  struct Case {
    int systemClock;
    uint8_t h, m, s;
    uint32_t speed;
    int countDown;
    float time;
    float value;
  };
  // The value is clock seconds x 6, the degrees a seconds hand covers. In the second row 1.3 s at
  // double speed is 2.6 clock seconds, counted as 3. The countdown from 10 is not stopped at zero:
  // after 12 s it stands at -2.
  const std::vector<Case> cases = {
      {0, 3, 0, 0, 100, 0, 0.0f, 10800.0f * 6.0f},
      {0, 0, 0, 0, 200, 0, 1.3f, 3.0f * 6.0f},  // 2 clock seconds a second, whole seconds
      {0, 0, 0, 10, 100, 1, 12.0f, -2.0f * 6.0f},
      {1, 3, 0, 0, 500, 1, 12.0f, (10 * 3600 + 20 * 60 + 30) * 6.0f},  // local time; the rest ignored
  };
  platform::ManualClock wall;
  platform::LocalTime local;
  local.hour = 10;
  local.minute = 20;
  local.second = 30;
  wall.SetLocal(local);
  // The manual clock is declared before this scope object and is therefore destroyed after it.
  platform::ScopedClock scoped(wall);
  for (const Case& c : cases) {
    QVK_PtclSysEffect_ClockTime effect;
    effect.systemClock->value = c.systemClock;
    effect.hours->value = c.h;
    effect.minutes->value = c.m;
    effect.seconds->value = c.s;
    effect.speed->SetValue(c.speed);
    effect.countDown->value = c.countDown;
    QVK_Particle particle;
    Instance(effect)->Apply(ClockAt(c.time), particle);
    // The clock value travels in the particle's age, the same field the hands below read from
    // their parent.
    EXPECT_FLOAT_EQ(particle.age, c.value) << c.time;
  }
  // Hands read their parent's clock value: three o'clock puts the hours hand at 0 degrees.
  struct Hand {
    float parentValue, factor, degrees;
  };
  // The angle is parent value x factor - 90, because 0 degrees points right and twelve o'clock is
  // up. Three o'clock is 10800 s x 6 = 64800; divided by 720 that is 90, and 90 - 90 = 0.
  for (const Hand& h :
       std::vector<Hand>{{64800.0f, 1.0f / 720.0f, 0.0f}, {0.0f, 1.0f, -90.0f}, {90.0f, 1.0f, 0.0f}}) {
    QVK_PtclSysEffect_ClockHand hand;
    hand.factor = h.factor;
    QVK_Particle particle;
    particle.parent = ParentWith({});
    particle.parent->age = h.parentValue;
    Instance(hand)->Apply(ClockAt(0.0f), particle);
    EXPECT_NEAR(TurnDegrees(particle.rotation), h.degrees, 1e-3f);
  }
  QVK_PtclSysEffect_ClockHand hand;
  QVK_Particle orphan;
  hand.Apply(ClockAt(0.0f), orphan);
  // The tolerance of 0 demands that a hand without a parent leaves the rotation exactly as it was.
  EXPECT_MATRIX_NEAR(orphan.rotation, Identity(), 0.0f);
}

TEST(Effects, TheMotionLawEffectLaunchesOnceWithoutAShape) {
  QVK_PtclSysEffect_MotionLaw effect;
  auto instance = Instance(effect);
  QVK_Particle particle;
  particle.position = D3DXVECTOR3(7, 7, 0);
  instance->InitParticle(particle);
  EXPECT_EQ(particle.position, D3DXVECTOR3(7, 7, 0));  // no shape: not placed
  EXPECT_NEAR(particle.velocity.x, 100.0f, 1e-4f);     // the default vector law: +x at 100
  // This velocity differs from the launch velocity, so a second launch during Apply would show up
  // in the check below.
  particle.velocity = D3DXVECTOR3(1, 1, 1);
  instance->Apply(ClockAt(1.0f, 0.1f), particle);
  EXPECT_EQ(particle.velocity, D3DXVECTOR3(1, 1, 1));
  // Without a law nothing happens.
  effect.law = DS_SafePtr<QVK_PtclSys_MotionLaw>();
  QVK_Particle untouched;
  Instance(effect)->InitParticle(untouched);
  EXPECT_EQ(untouched.velocity, D3DXVECTOR3(0, 0, 0));
}

// --- the runner with real effects ---

TEST(Effects, TheRunnerComposesRealEffectsInListOrder) {
  auto orientation = new QVK_OrientationInMotion();
  orientation->mode->value = 2;  // a mirror
  auto swinging = new QVK_PtclSysEffect_Swinging();
  // At frequency 0 the angle stays 0 and its cosine 1, so the swing does not depend on how much
  // time the runner counts.
  swinging->params->frequency.SetValue(0);  // w = 1: a steady 90 degrees
  const std::vector<DS_SafePtr<QVK_ParticlSystem_Effect>> forward = {
      DS_SafePtr<QVK_ParticlSystem_Effect>(orientation), DS_SafePtr<QVK_ParticlSystem_Effect>(swinging)};
  // The same two effect objects in the other order, so a difference in the result can come only
  // from the order.
  const std::vector<DS_SafePtr<QVK_ParticlSystem_Effect>> backward = {forward[1], forward[0]};
  D3DXMATRIX mirror;
  D3DXMatrixScaling(&mirror, -1.0f, 1.0f, 1.0f);
  for (const bool reversed : {false, true}) {
    PtclTr_EffectsVector runner(reversed ? &backward : &forward, nullptr);
    QVK_Particle particle;
    particle.velocity = D3DXVECTOR3(-1, 0, 0);
    runner.Init(particle);
    runner.Step(0.5f, particle);
    EXPECT_FLOAT_EQ(runner.clock.time, 0.2f);  // a long step counts as 0.2 s
    // The effect listed first is the left factor and acts first. Mirror then turn sends (1, 0, 0)
    // to (0, -1, 0), turn then mirror sends it to (0, 1, 0), so a runner that ignored the order
    // would fail one of the two passes.
    EXPECT_MATRIX_NEAR(particle.rotation, reversed ? TurnBy(90.0f) * mirror : mirror * TurnBy(90.0f), 1e-6f);
  }
}

}  // namespace
