// The motion laws that keep moving their particles (velocity field, loop, spiral, tunnel) and the typing
// effects of particle text: one table each, with the documented numbers and a seeded rand().
#include <cmath>
#include <memory>

#include "core/noise.h"
#include "geometry/area_shapes.h"
#include "geometry/geometry_test_util.h"
#include "particle_test_util.h"
#include "particles/effects/moving_laws.h"
#include "particles/effects/typing_effects.h"
#include "particles/kernel/transforms.h"
#include "particles/sources/physics.h"
#include "platform/sys/clock.h"
#include "platform/sys/crt_rand.h"

namespace {

using geometry_test::ScriptedRand;
using particle_test::Identity;
using particle_test::Transform;

constexpr float kPi = 3.1415927f;

QVK_VGeom2D_Rect Rect(uint32_t width, uint32_t height, D3DXVECTOR3 centre) {
  QVK_VGeom2D_Rect rect;
  rect.width.value = width;
  rect.height.value = height;
  rect.centre.value = centre;
  return rect;
}

// Runs every step the law attached, with dt, as the particle's update would (without the reset).
void StepAttached(QVK_Particle& particle, float dt) {
  for (const TransformHandle& transform : particle.transforms) transform->Step(dt, particle);
}

// A shape that has no point to give: neither at (u, v) nor at random.
class NoPoints : public QVK_VGeom2D_Rect {
 public:
  bool PointAt(float[2], D3DXVECTOR3*, D3DXVECTOR3*) const override { return false; }
};

// A shape whose (u, v) points fail but whose random points do not.
class OnlyRandomPoints : public QVK_VGeom2D_Rect {
 public:
  bool PointAt(float uv[2], D3DXVECTOR3* p, D3DXVECTOR3* d) const override {
    return allow && Rect::PointAt(uv, p, d);
  }
  bool RandomPoint(D3DXVECTOR3* p, float uv[2]) const override {
    allow = true;
    const bool found = QVK_VGeom2D::RandomPoint(p, uv);
    allow = false;
    return found;
  }
  using Rect = QVK_VGeom2D_Rect;
  mutable bool allow = false;
};

TEST(MotionLaws, VelocityFieldTable) {
  struct Case {
    uint32_t fieldSpeed, drift, driftJitter, driftAngle;
  };
  platform::ManualClock wall(12.5);
  platform::ScopedClock scoped(wall);
  for (const Case& c :
       std::vector<Case>{{0, 0, 0, 0}, {0, 10, 0, 90}, {0, 10, 100, 0}, {100, 0, 0, 0}, {50, 20, 50, 180}}) {
    QVK_PtclSysMLaw_VelocityField law;
    law.field.fieldSpeed.SetValue(c.fieldSpeed);
    law.field.drift.value.SetValue(c.drift);
    law.field.drift.jitter.SetValue(c.driftJitter);
    law.field.driftAngle.SetValue(c.driftAngle);
    const QVK_VGeom2D_Rect rect = Rect(200, 100, {30, 40, 0});
    QVK_Particle particle;
    ScriptedRand rand(31);
    law.InitParticle(particle, &rect);
    EXPECT_EQ(rand.Consumed(), 3);  // u, v, then the weight
    ASSERT_EQ(particle.transforms.size(), 1u);
    StepAttached(particle, 0.1f);
    // The weight is the last draw; the field samples the position at the wall clock's seconds.
    const float r = rand.Drawn(2);
    const float j = 1.0f - c.driftJitter / 100.0f;
    const float d = float(c.drift) * (j + (1.0f - j) * r);
    const float x = particle.position.x * 0.01f * 0.5f, y = particle.position.y * 0.01f * 0.5f;
    const float t = 12.5f * 0.1f;
    const float a = static_cast<float>(PerlinNoise3D(law.field.tables[0], x, y, t));
    const float b = static_cast<float>(PerlinNoise3D(law.field.tables[1], x, y, t));
    const float angle = float(c.driftAngle) * kPi / 180.0f;
    EXPECT_NEAR(particle.velocity.x, a * c.fieldSpeed + std::cos(angle) * d, 1e-3f)
        << c.fieldSpeed << " " << c.drift;
    EXPECT_NEAR(particle.velocity.y, b * c.fieldSpeed - std::sin(angle) * d, 1e-3f)
        << c.fieldSpeed << " " << c.drift;
    if (c.fieldSpeed == 0 && c.drift == 0) {
      EXPECT_EQ(particle.velocity, D3DXVECTOR3(0, 0, 0));
    }
  }
}

TEST(MotionLaws, LoopTable) {
  struct Case {
    int loopMode;
    int shape;  // 0 a rectangle, 1 none, 2 no points at all, 3 random points only
    size_t transforms;
    bool detached, dead;
  };
  const std::vector<Case> cases = {
      {2, 0, 1, false, false}, {1, 0, 0, true, false},
      {0, 0, 0, false, false}, {2, 1, 0, false, false},  // without a shape nothing happens
      {2, 2, 0, false, true},  {2, 3, 1, false, false},
  };
  for (const Case& c : cases) {
    QVK_PtclSysMLaw_Loop law;
    law.loopMode.value = c.loopMode;
    const QVK_VGeom2D_Rect rect = Rect(100, 50, {0, 0, 0});
    const NoPoints none;
    const OnlyRandomPoints randomOnly;
    const QVK_VGeom2D* shape = c.shape == 0   ? static_cast<const QVK_VGeom2D*>(&rect)
                               : c.shape == 1 ? nullptr
                               : c.shape == 2 ? static_cast<const QVK_VGeom2D*>(&none)
                                              : static_cast<const QVK_VGeom2D*>(&randomOnly);
    ParticleHandle parent(new QVK_Particle(D3DXVECTOR3(5, 5, 0)));
    ParticleHandle particle = NewChildParticle(parent);
    ScriptedRand rand(9);
    law.InitParticle(*particle, shape);
    EXPECT_EQ(particle->transforms.size(), c.transforms) << c.loopMode << " " << c.shape;
    EXPECT_EQ(!particle->parent, c.detached);
    EXPECT_EQ(particle->IsDead(), c.dead);
    if (c.shape == 0) {
      // The coordinates drawn first, then (mode 2) the loop's weight.
      EXPECT_EQ(particle->shapeCoords.x, rand.Drawn(0));
      EXPECT_EQ(particle->shapeCoords.y, rand.Drawn(1));
      EXPECT_NEAR(particle->position.x, 100.0f * (rand.Drawn(0) - 0.5f), 1e-3f);
      EXPECT_EQ(rand.Consumed(), c.loopMode == 2 ? 3 : 2);
    }
  }
  // A circulating particle moves over the shape's coordinates by a fixed step.
  QVK_PtclSysMLaw_Loop law;
  law.loop.angle.SetValue(0);
  const QVK_VGeom2D_Rect rect = Rect(100, 50, {0, 0, 0});
  QVK_Particle particle;
  const ScriptedRand nearTheLeft = ScriptedRand::StartingWith(1000);  // u about 0.03: no wrap
  law.InitParticle(particle, &rect);
  const float x = particle.position.x;
  StepAttached(particle, 0.5f);
  EXPECT_NEAR(particle.position.x, x + 100.0f * 0.01f, 1e-3f);  // 0.01 of u per step, whatever dt
}

TEST(MotionLaws, SpiralTable) {
  struct Case {
    uint32_t angular, radial;
    int turnMode, radialDirection;
    D3DXVECTOR3 born;  // relative to the centre
    D3DXVECTOR3 velocity;
  };
  const float quarter = 10.0f * kPi / 2.0f;  // 10 units from the centre at 90 degrees a second
  const std::vector<Case> cases = {
      {90, 0, 0, 0, {10, 0, 0}, {0, quarter, 0}},  {90, 0, 1, 0, {10, 0, 0}, {0, -quarter, 0}},
      {90, 0, 0, 0, {0, 10, 0}, {-quarter, 0, 0}}, {0, 5, 0, 0, {10, 0, 0}, {5, 0, 0}},  // outwards
      {0, 5, 0, 1, {10, 0, 0}, {-5, 0, 0}},                                              // inwards
  };
  for (const Case& c : cases) {
    QVK_PtclSysMLaw_Spiral law;
    law.spiral.angularSpeed.value.SetValue(c.angular);
    law.spiral.radialSpeed.value.SetValue(c.radial);
    law.spiral.turnMode.value = c.turnMode;
    law.spiral.radialDirection.value = c.radialDirection;
    // The centre: the shape's centre plus the spiral's and the law's offsets.
    law.spiral.spiralOffset.value = D3DXVECTOR3(-3, 0, 0);
    law.centreOffset.value = D3DXVECTOR3(3, 0, 0) - c.born;
    const QVK_VGeom2D_Rect rect = Rect(0, 0, D3DXVECTOR3(0, -100, 0) + c.born);
    QVK_Particle particle;
    ScriptedRand rand(2);
    law.InitParticle(particle, &rect);
    EXPECT_EQ(rand.Consumed(), 4);  // u, v, the weight, the sign
    StepAttached(particle, 0.1f);
    EXPECT_NEAR(particle.velocity.x, c.velocity.x, 1e-3f) << c.angular << " " << c.turnMode;
    EXPECT_NEAR(particle.velocity.y, c.velocity.y, 1e-3f) << c.angular << " " << c.turnMode;
  }
}

TEST(MotionLaws, TunnelTable) {
  struct Case {
    uint32_t depth;
    int towards;
    float age, size;
  };
  const std::vector<Case> cases = {
      {0, 0, 0.7f, 1.0f},  // no depth: only the turn
      {100, 0, 0.0f, 1.0f},
      {100, 0, 1.0f, 11.0f / 111.0f},
      {100, 1, 0.0f, 11.0f / 111.0f},  // coming forward: deep at the start
      {100, 1, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    QVK_PtclSysMLCentred_Tunel law;
    EXPECT_TRUE(law.NeedsDepthSort());
    law.tunnelDepth.SetValue(c.depth);
    law.towards.value = c.towards;
    law.spinMode.value = 0;
    const QVK_VGeom2D_Rect rect = Rect(0, 0, {20, 0, 0});  // born 20 right of the centre
    law.centreOffset.value = D3DXVECTOR3(-20, 0, 0);
    law.SetShape(&rect);
    QVK_Particle particle;
    law.InitParticle(particle, &rect);
    EXPECT_TRUE(particle.HasFlag(QVK_Particle::kNoKinematic));
    particle.normalisedAge = c.age;
    // Speed raw 50 at scale 2: 100 degrees a second; a step of 0.9 s turns 90 degrees.
    StepAttached(particle, 0.9f);
    const float h = (c.towards == 1 ? 1.0f - c.age : c.age) * float(c.depth);
    EXPECT_NEAR(particle.position.x, 0.0f, 1e-3f);
    EXPECT_NEAR(particle.position.y, 20.0f, 1e-3f) << "turned a quarter about the centre";
    EXPECT_FLOAT_EQ(particle.position.z, h);
    EXPECT_NEAR(particle.size, c.size, 1e-6f) << c.depth << " " << c.towards << " " << c.age;
    const float k = h / (11.0f + h);
    // Toward the centre from where it now stands.
    EXPECT_NEAR(particle.velocity.y, -20.0f, 1e-3f);
    const float back = c.towards == 1 ? float(c.depth) / (11.0f + float(c.depth)) : 0.0f;
    EXPECT_NEAR(particle.translationOffset.y, -20.0f * (k - back), 1e-3f);
  }
}

// --- typing effects ---

void Letter(QVK_Particle& letter) {
  letter.scaleVector = D3DXVECTOR3(20, 30, 0);
  letter.position = D3DXVECTOR3(0, 5, 0);
  letter.shapeCoords = D3DXVECTOR3(40, 16, 0);
  letter.weights[QVK_Particle::kSize] = 0.8f;     // the letter's first random number
  letter.weights[QVK_Particle::kOpacity] = 0.5f;  // its second
}

TEST(TypingEffects, OpacityTable) {
  struct Case {
    const char* kind;
    float progress, opacity;
  };
  const std::vector<Case> cases = {
      {"fade", 0.25f, 0.25f}, {"fade", 1.0f, 1.0f},  {"slide", 0.25f, 0.5f},  // half of the ramp
      {"slide", 0.5f, 1.0f},  {"zoom", 0.75f, 1.0f}, {"fly", 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const std::string kind = c.kind;
    std::unique_ptr<QVK_PtclSys_TxtTypeEffect> effect;
    if (kind == "fade") effect = std::make_unique<QVK_PtclSys_TxtTypeEffect_Fade>();
    if (kind == "slide") effect = std::make_unique<QVK_PtclSys_TxtTypeEffect_Slide>();
    if (kind == "zoom") effect = std::make_unique<QVK_PtclSys_TxtTypeEffect_Zoom>();
    if (kind == "fly") effect = std::make_unique<QVK_PtclSys_TxtTypeEffect_Fly>();
    QVK_Particle letter;
    Letter(letter);
    letter.opacity = 0.8f;
    effect->ApplyTyping(letter, c.progress, 0);
    EXPECT_NEAR(letter.opacity, 0.8f * c.opacity, 1e-6f) << kind << " " << c.progress;
    EXPECT_EQ(std::string(effect->GetTypeName()),
              "QVK_PtclSys_TxtTypeEffect_" + std::string(1, char(kind[0] - 32)) + kind.substr(1));
  }
}

TEST(TypingEffects, SlideTable) {
  struct Case {
    uint32_t angle;
    float progress;
    int direction;
    D3DXVECTOR3 offset;
  };
  const std::vector<Case> cases = {
      {180, 0.0f, 0, {100, 0, 0}},  // slides in against (-1, 0)
      {180, 1.0f, 0, {0, 0, 0}},
      {180, 0.0f, 1, {-100, 0, 0}},  // and leaves along it
      {90, 0.5f, 0, {0, 50, 0}},
  };
  for (const Case& c : cases) {
    QVK_PtclSys_TxtTypeEffect_Slide slide;
    slide.slideAngle.SetValue(c.angle);
    QVK_Particle letter;
    Letter(letter);
    slide.Apply(letter, c.progress, c.direction);
    EXPECT_NEAR(letter.translationOffset.x, c.offset.x, 1e-3f) << c.angle << " " << c.progress;
    EXPECT_NEAR(letter.translationOffset.y, c.offset.y, 1e-3f) << c.angle << " " << c.progress;
  }
}

TEST(TypingEffects, ZoomAndFlyTurnAboutTheirPivot) {
  // Zoom: the pivot (0.5 x width, first shape coordinate - y - 0.25 x second) stays put.
  for (const float p : {0.0f, 0.5f, 1.0f}) {
    QVK_PtclSys_TxtTypeEffect_Zoom zoom;
    QVK_Particle letter;
    Letter(letter);
    zoom.Apply(letter, p, 0);
    const D3DXVECTOR3 pivot(10, 40 - 5 - 4, 0);
    const float k = 0.9f * p + 0.1f;
    const D3DXVECTOR3 corner = Transform(letter.effect, pivot + D3DXVECTOR3(10, 10, 0));
    EXPECT_NEAR(Transform(letter.effect, pivot).x, pivot.x, 1e-4f);
    EXPECT_NEAR(Transform(letter.effect, pivot).y, pivot.y, 1e-4f);
    EXPECT_NEAR(corner.x, pivot.x + 10 * k, 1e-4f) << p;
    EXPECT_NEAR(corner.y, pivot.y + 10 * k, 1e-4f) << p;
  }
  QVK_PtclSys_TxtTypeEffect_Zoom wide;
  wide.zoomY.value = 0;
  QVK_Particle letter;
  Letter(letter);
  wide.Apply(letter, 0.0f, 0);
  EXPECT_NEAR(letter.effect._11, 0.1f, 1e-6f);
  EXPECT_NEAR(letter.effect._22, 1.0f, 1e-6f);

  // Fly: at progress 0 the letter stands flyDistance along its heading, turned 400 degrees (the first
  // random number 0.8 keeps the turn positive in mode 2); at progress 1 it is home and upright.
  for (const int turnMode : {0, 1, 2}) {
    QVK_PtclSys_TxtTypeEffect_Fly fly;
    fly.turnMode.value = turnMode;
    QVK_Particle away;
    Letter(away);
    fly.Apply(away, 0.0f, 0);
    // Heading 90 degrees + 360 x (0.5 - 0.5) = 90: (0, -1); appearing from -100 along it.
    EXPECT_NEAR(away.translationOffset.x, 0.0f, 1e-3f);
    EXPECT_NEAR(away.translationOffset.y, 100.0f, 1e-3f);
    const D3DXVECTOR3 pivot(10, 40 - 5 - 4, 0);
    EXPECT_NEAR(Transform(away.effect, pivot).x, pivot.x, 1e-3f);
    const float turn = std::atan2(away.effect._12, away.effect._11) * 180.0f / kPi;
    EXPECT_NEAR(turn, turnMode == 1 ? -40.0f : 40.0f, 1e-2f);  // 400 degrees is 40 past a full turn
    QVK_Particle home;
    Letter(home);
    fly.Apply(home, 1.0f, 1);
    EXPECT_EQ(home.translationOffset, D3DXVECTOR3(0, 0, 0));
    EXPECT_MATRIX_NEAR(home.effect, Identity(), 1e-6f);
  }
}

}  // namespace
