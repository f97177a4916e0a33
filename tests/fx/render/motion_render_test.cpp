// The effects that move the picture (move, expand, radial wave, rotation, bend, the line effects, the
// three distortions, heat and bump lighting) on the headless device: what each hands its HLSL code,
// with the cases their amounts and wave kinds give, and the pixels: the move shifts the picture along
// its direction, and every one of them changes the picture without a value that is not a number.
#include <cmath>

#include "fx/directional_effects.h"
#include "fx/distortion_effects.h"
#include "fx/line_effects.h"
#include "fx/radial_effects.h"
#include "fx_render_fixture.h"

namespace {

using namespace fx_testing;
using archive_writer::ArchiveWriter;

constexpr float kPi = 3.1415927f;

// Red down the picture, green across it: every pixel its own colour.
fixtures::Picture SteepGradient() {
  return Paint(64, 48, [](uint32_t x, uint32_t y) {
    return 0xFF000000u | (40u + y * 4u) << 16 | (40u + x * 3u) << 8 | 0x90u;
  });
}

class MotionRenderTest : public FxRenderTest {
 protected:
  void SetUp() override {
    FxRenderTest::SetUp();
    if (HasFatalFailure()) return;
    StartSlideWith(SteepGradient(), {});
  }
  std::vector<float> P(DS_FX_Constructor& copy, const char* name, UINT count) {
    return Param(copy.Effect(), name, count);
  }
};

// ---- parameters --------------------------------------------------------------------------------------------

TEST_F(MotionRenderTest, TheMoveShiftsAgainstItsDirectionByItsAmount) {
  struct Case {
    int kind;
    unsigned forward, backward, direction;
    float alpha;
    std::vector<float> shift;
  } cases[] = {
      {0, 50, 0, 0, 1.0f, {-0.01f, 0.0f}},    // forward
      {1, 50, 0, 0, 1.0f, {0.01f, 0.0f}},     // backward: the other way
      {0, 50, 0, 90, 0.5f, {0.0f, 0.005f}},   // (cos d, -sin d) = (0, -1), half faded in
      {2, 50, 30, 0, 1.0f, {-0.002f, 0.0f}},  // the triangle at phase 0: half way, (F - B) / 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    DS_MoveFX move;
    move.waveKind.SetValue(c.kind);
    move.amount.SetValue(c.forward);
    move.backward.SetValue(c.backward);
    move.directionDegrees.SetValue(c.direction);
    DS_FX_Constructor& copy = Rendered(move, 0.0f, c.alpha);
    EXPECT_TRUE(FloatsNear(P(copy, "Direction", 2), c.shift, 1e-6f));
  }
}

TEST_F(MotionRenderTest, TheRadialEffectsHandTheirCentreAndAmounts) {
  // Expand: outward amounts in x, inward ones (as positive numbers) in y.
  struct ExpandCase {
    int kind;
    float alpha;
    std::vector<float> amplitude;
  } expands[] = {
      {0, 1.0f, {0.25f, 0.0f}}, {1, 1.0f, {0.0f, 0.1f}}, {0, 0.5f, {0.125f, 0.0f}}, {2, 1.0f, {0.075f, 0}}};
  for (const ExpandCase& c : expands) {
    SCOPED_TRACE(c.kind);
    DS_ExpandFX expand;
    expand.waveKind.SetValue(c.kind);
    expand.backward.SetValue(20);
    DS_FX_Constructor& copy = Rendered(expand, 0.0f, c.alpha);
    EXPECT_TRUE(FloatsNear(P(copy, "amplitude", 2), c.amplitude, 1e-6f));
    EXPECT_TRUE(FloatsNear(P(copy, "Center", 2), {0.5f, 0.5f})) << "placed on the scene's middle";
  }

  for (const int reverse : {0, 1}) {
    DS_RadialWaveFX wave;
    wave.reverse.SetValue(reverse);
    DS_FX_Constructor& copy = Rendered(wave, 0.5f, 0.5f);  // effect time 25
    EXPECT_TRUE(FloatsNear(P(copy, "center", 2), {0.5f, 0.5f}));
    EXPECT_TRUE(FloatsNear(P(copy, "bg_scale_factor", 2), {1.0f, 48.0f / 64.0f}));
    EXPECT_TRUE(FloatsNear(P(copy, "frequency", 1), {1.0f / 0.006f}, 1e-2f));
    EXPECT_TRUE(FloatsNear(P(copy, "amplitude", 1), {0.0125f * 0.5f}));
    EXPECT_TRUE(FloatsNear(P(copy, "time", 1), {reverse != 0 ? 2.0f : -2.0f}, 1e-4f));
  }

  // Rotation with the fixed-angle switch: the start angle reached with the fade, squeezed by the ratio.
  struct RotationCase {
    int reverse;
    unsigned ratio;  // raw thousandths; 0 (the default) counts as 1
    float alpha;
    std::vector<float> transform;
  } rotations[] = {
      {0, 0, 1.0f, {0.0f, 1.0f, -1.0f, 0.0f}},
      {1, 1000, 1.0f, {0.0f, -1.0f, 1.0f, 0.0f}},
      {0, 500, 1.0f, {0.0f, 0.5f, -2.0f, 0.0f}},
      {0, 1000, 0.0f, {1.0f, 0.0f, 0.0f, 1.0f}},  // faded out: back to no turn
  };
  for (const RotationCase& c : rotations) {
    SCOPED_TRACE(c.ratio);
    DS_RotationFX rotation;
    rotation.fixedAngle.SetValue(1);
    rotation.startAngle.SetValue(90);
    rotation.reverse.SetValue(c.reverse);
    rotation.ellipseRatio.SetValue(c.ratio);
    rotation.timing.timeMode.Assign(1);
    DS_FX_Constructor& copy = Rendered(rotation, 0.0f, c.alpha);
    EXPECT_TRUE(FloatsNear(P(copy, "coord_transf", 4), c.transform, 1e-5f));
    EXPECT_TRUE(FloatsNear(P(copy, "offset", 2), {-0.5f, -0.5f}));
    EXPECT_TRUE(FloatsNear(P(copy, "mix_color", 4), {1.0f, 1.0f, 1.0f, c.alpha})) << "timing mode 1";
  }

  // Bend counts its kinds the other way round from expand.
  for (const auto& [kind, angle] : {std::pair{0, -0.2f}, {1, 0.2f}}) {
    DS_BendFX bend;
    bend.waveKind.SetValue(kind);
    bend.forward.SetValue(100);
    bend.bend.SetValue(50);
    DS_FX_Constructor& copy = Rendered(bend, 0.0f, 0.5f);
    EXPECT_TRUE(FloatsNear(P(copy, "Angle", 1), {angle * 0.5f}));
    EXPECT_TRUE(FloatsNear(P(copy, "Bend", 1), {1.0f}));
  }
}

TEST_F(MotionRenderTest, TheLineEffectsHandTheirSwingTurnAndStretch) {
  struct PerspectiveCase {
    unsigned a, c;
    int kind;
    float amplitude, pAmplitude;
  } swings[] = {
      {100, 0, 0, (std::cos(1.0f) - 1.0f) * 0.2f, std::sin(1.0f) * 10.0f * 0.2f * 10.0f},  // e = 1 radian
      {0, 0, 0, 0.0f, 0.0f},                                                 // no amounts: nothing divided
      {0, 100, 1, (std::cos(1.0f) - 1.0f) * 0.2f, -std::sin(1.0f) * 20.0f},  // kind 1: to -C, e = -1
  };
  for (const PerspectiveCase& c : swings) {
    SCOPED_TRACE(c.a);
    DS_PerspectiveFX perspective;
    perspective.forward.SetValue(c.a);
    perspective.backward.SetValue(c.c);
    perspective.gain.SetValue(1);
    perspective.waveKind.SetValue(c.kind);
    DS_FX_Constructor& copy = Rendered(perspective, 0.0f);
    EXPECT_TRUE(FloatsNear(P(copy, "amplitude", 1), {c.amplitude}, 1e-5f));
    EXPECT_TRUE(FloatsNear(P(copy, "p_amplitude", 1), {c.pAmplitude}, 1e-4f));
  }

  for (const auto& [kind, e] : {std::pair{3, 0.0f}, {0, -0.2f}, {1, 0.2f}}) {
    DS_TurnFX turn;
    turn.waveKind.SetValue(kind);
    DS_FX_Constructor& copy = Rendered(turn, 0.0f);
    EXPECT_TRUE(FloatsNear(P(copy, "PerspectivePrm", 2), {e, 1.0f}, 1e-6f));
  }
  DS_TurnFX flat;
  flat.k1.SetValue(0);  // a first factor of 0 would divide
  EXPECT_TRUE(FloatsNear(P(Rendered(flat, 0.0f), "PerspectivePrm", 2), {0.0f, 1.0f}));

  for (const auto& [kind, alpha, amount] : {std::tuple{0, 1.0f, -0.2f}, {1, 1.0f, 0.3f}, {1, 0.5f, 0.15f}}) {
    DS_StretchFX stretch;
    stretch.waveKind.SetValue(kind);
    stretch.forward.SetValue(30);
    stretch.backward.SetValue(20);
    DS_FX_Constructor& copy = Rendered(stretch, 0.0f, alpha);
    EXPECT_TRUE(FloatsNear(P(copy, "amplitude", 1), {amount}, 1e-6f));
    EXPECT_EQ(P(copy, "Ln", 3).size(), 3u);
  }
}

TEST_F(MotionRenderTest, TheDistortionsShareTheirPhase) {
  struct Case {
    float time;
    float shift;
  } phases[] = {{kPi, 0.5f}, {2.0f * kPi, 0.0f}, {0.25f * 2.0f * kPi, 0.25f}};
  for (const Case& c : phases) {
    DS_VardakRadial radial;
    radial.amplitude.SetValue(20);
    DS_FX_Constructor& copy = Rendered(radial, 0.0f);
    copy.speed.localTime = c.time;
    copy.Render(*renderer_);
    EXPECT_TRUE(FloatsNear(P(copy, "Shift", 1), {c.shift}, 1e-5f)) << c.time;
    EXPECT_TRUE(FloatsNear(P(copy, "Amplitude", 2), {0.0f, 0.1f}));
  }
  // A radial record of version 1 has no orientation: the amplitude goes across.
  auto old = ReadItem<DS_VardakRadial>([](ArchiveWriter& w) {
    archive_writer::VardakRadialRecord r;
    r.amplitude = 20;
    r.orientation = 1;
    archive_writer::WriteVardakRadial(w, r, 1);
  });
  ASSERT_TRUE(old);
  EXPECT_TRUE(FloatsNear(P(Rendered(*old, 0.0f), "Amplitude", 2), {0.0f, 0.1f}));

  // Only the reverse flag 1 turns the vortex the other way.
  for (const auto& [reverse, amplitude] : {std::pair{0, 0.1f}, {1, -0.1f}, {2, 0.1f}}) {
    DS_VardakVortical vortex;
    vortex.amplitude.SetValue(20);
    vortex.reverse.SetValue(reverse);
    vortex.ellipseAngle.SetValue(30);
    vortex.deformation.SetValue(500);
    DS_FX_Constructor& copy = Rendered(vortex, 0.0f);
    EXPECT_TRUE(FloatsNear(P(copy, "Amplitude", 1), {amplitude}));
    EXPECT_TRUE(FloatsNear(P(copy, "ElipsDeform", 1), {0.5f}));
    const std::vector<float> into = P(copy, "r_matrix2", 16), back = P(copy, "r_matrix3", 16);
    EXPECT_NEAR(into[1], std::sin(kPi / 6.0f), 1e-6f);
    EXPECT_NEAR(back[1], -std::sin(kPi / 6.0f), 1e-6f);
  }

  // The linear distortion: its direction times its amount; a record of version 1 keeps tilt 0 and
  // factor 1, and its pivot is placed on the scene's middle.
  auto linear = ReadItem<DS_VardakLinear>([](ArchiveWriter& w) {
    archive_writer::VardakLinearRecord r;
    r.amount = 50;
    r.direction = 90;
    archive_writer::WriteVardakLinear(w, r, 1);
  });
  ASSERT_TRUE(linear);
  auto& copy = static_cast<DS_VardakLinear&>(Rendered(*linear, 0.0f));
  EXPECT_TRUE(FloatsNear(P(copy, "PerspectivePrm", 2), {0.0f, 1.0f}));
  EXPECT_TRUE(FloatsNear(P(copy, "Direction", 2), {0.0f, -0.1f}, 1e-6f));
  EXPECT_EQ(copy.pivot.value, D3DXVECTOR3(32.0f, 24.0f, 0.0f));
  DS_VardakLinear still;
  still.directionDegrees.SetValue(45);
  still.factor.SetValue(0);  // a factor of 0 would divide
  DS_FX_Constructor& stillCopy = Rendered(still, 0.0f);
  EXPECT_TRUE(FloatsNear(P(stillCopy, "Direction", 2), {0.0f, 0.0f}));
  EXPECT_TRUE(FloatsNear(P(stillCopy, "PerspectivePrm", 2), {0.0f, 1.0f}));
}

TEST_F(MotionRenderTest, TheHeatRisesByItsOwnClockAndTheBumpLightsFromItsAngles) {
  struct Case {
    unsigned rise, scale;
    std::vector<float> offset, bumpScale;
  } cases[] = {
      {1000, 0, {2.0f, -2.0f}, {1.0f, 0.75f}},  // 1.0 per second for 2 s
      {500, 100, {1.0f, -1.0f}, {0.1f, 0.075f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rise);
    DS_HeatDistortion heat;
    heat.riseSpeed.SetValue(c.rise);
    heat.bumpScale.SetValue(c.scale);
    heat.strength.SetValue(100);
    DS_FX_Constructor& copy = Rendered(heat, 2.0f);
    EXPECT_TRUE(FloatsNear(P(copy, "Offset", 2), c.offset, 1e-4f));
    EXPECT_TRUE(FloatsNear(P(copy, "bump_scale", 2), c.bumpScale, 1e-6f));
    EXPECT_TRUE(FloatsNear(P(copy, "stenght", 1), {0.01f}));
    EXPECT_TRUE(FloatsNear(P(copy, "Center", 2), {0.5f, 0.5f}));
  }
  // One frame longer than 0.2 s rises by 0.2 s only; the first frame by nothing, whatever the clock.
  DS_HeatDistortion heat;
  heat.riseSpeed.SetValue(1000);
  DS_FX_Constructor& copy = Build(heat);
  copy.Advance(5.0f);
  copy.Advance(6.0f);
  copy.Render(*renderer_);
  EXPECT_TRUE(FloatsNear(P(copy, "Offset", 2), {0.2f, -0.2f}));

  struct BumpCase {
    int animation, wave;
    float alpha;
    std::vector<float> animator;
  } bumps[] = {{0, 0, 1.0f, {10, 0}}, {1, 0, 1.0f, {10, 0}}, {0, 0, 0.5f, {5, 0}}, {1, 0, 0.5f, {10, 0.5f}}};
  for (const BumpCase& c : bumps) {
    SCOPED_TRACE(c.alpha);
    DS_BumpFX bump;
    bump.animationKind.SetValue(c.animation);
    bump.waveKind.SetValue(c.wave);
    bump.region.SetRect(64.0f, 48.0f, D3DXVECTOR3(32.0f, 24.0f, 0.0f));
    DS_FX_Constructor& copy = Rendered(bump, 0.0f, c.alpha);
    EXPECT_TRUE(FloatsNear(P(copy, "Animator", 2), c.animator));
    EXPECT_TRUE(FloatsNear(P(copy, "LightDir", 3), {-0.70710677f, 0.0f, 0.70710677f}));
    EXPECT_TRUE(FloatsNear(P(copy, "AmbientLight", 1), {1.0f - 0.70710677f}));
    EXPECT_TRUE(FloatsNear(P(copy, "BumpTexScale", 4), {0, 0, 1, 1}));
  }
  // A region of no width gives no transform rather than an infinite one.
  DS_BumpFX thin;
  thin.region.SetRect(0.0f, 48.0f, D3DXVECTOR3(32.0f, 24.0f, 0.0f));
  EXPECT_TRUE(FloatsNear(P(Rendered(thin, 0.0f), "BumpTexScale", 4), {0, 0, 0, 0}));
}

// ---- pixels ------------------------------------------------------------------------------------------------

TEST_F(MotionRenderTest, TheMoveCarriesThePictureAlongItsDirection) {
  // Direction 0 carries it right, 90 up; a tenth of the width and of the height: 6.4 and 4.8 pixels.
  for (const unsigned direction : {0u, 90u}) {
    SCOPED_TRACE(direction);
    objects_.clear();
    StartSlideWith(SteepGradient(), {});
    const Image before = FrameAt(0.0f);
    DS_MoveFX move;
    move.amount.SetValue(500);
    move.directionDegrees.SetValue(direction);
    move.mode.Assign(1);
    Build(move);
    const Image after = FrameAt(0.1f);
    for (const auto& [x, y] : {std::pair{30u, 20u}, {45u, 30u}}) {
      const D3DCOLOR expected = direction == 0 ? before.at(x - 6, y) : before.at(x, y + 5);
      // A fraction of a pixel is left over: within a step of the gradient.
      EXPECT_LE(ChannelDifference(after.at(x, y), expected), 4) << x << "," << y << " " << Hex(after.at(x, y));
      EXPECT_GT(ChannelDifference(after.at(x, y), before.at(x, y)), 8);
    }
  }
}

TEST_F(MotionRenderTest, EachMovingKindChangesThePictureAndGivesNumbers) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<DS_FX_Constructor>()> make;
  } cases[] = {
      {"expand",
       [] {
         auto fx = std::make_unique<DS_ExpandFX>();
         fx->forward.SetValue(100);
         return fx;
       }},
      {"radial wave",
       [] {
         auto fx = std::make_unique<DS_RadialWaveFX>();
         fx->amplitude.SetValue(200);
         fx->wavelength.SetValue(500);
         return fx;
       }},
      {"rotation",
       [] {
         auto fx = std::make_unique<DS_RotationFX>();
         fx->fixedAngle.SetValue(1);
         fx->startAngle.SetValue(20);
         return fx;
       }},
      {"bend",
       [] {
         auto fx = std::make_unique<DS_BendFX>();
         fx->forward.SetValue(150);
         fx->bend.SetValue(100);
         return fx;
       }},
      {"perspective",
       [] {
         auto fx = std::make_unique<DS_PerspectiveFX>();
         fx->forward.SetValue(400);
         fx->gain.SetValue(1);
         return fx;
       }},
      {"turn",
       [] {
         auto fx = std::make_unique<DS_TurnFX>();
         fx->waveKind.SetValue(1);
         fx->forwardRange.SetValue(200);
         return fx;
       }},
      {"stretch",
       [] {
         auto fx = std::make_unique<DS_StretchFX>();
         fx->waveKind.SetValue(1);
         fx->forward.SetValue(60);
         return fx;
       }},
      {"linear distortion",
       [] {
         auto fx = std::make_unique<DS_VardakLinear>();
         fx->amount.SetValue(30);
         fx->speed.SetValue(10);
         return fx;
       }},
      {"radial distortion",
       [] {
         auto fx = std::make_unique<DS_VardakRadial>();
         fx->amplitude.SetValue(10);
         fx->orientation.SetValue(1);
         fx->speed.SetValue(10);
         return fx;
       }},
      {"vortical distortion",
       [] {
         auto fx = std::make_unique<DS_VardakVortical>();
         fx->amplitude.SetValue(100);
         fx->deformation.SetValue(300);
         fx->speed.SetValue(10);
         return fx;
       }},
      {"heat",
       [] {
         auto fx = std::make_unique<DS_HeatDistortion>();
         fx->strength.SetValue(1000);
         fx->riseSpeed.SetValue(300);
         return fx;
       }},
  };
  for (const Case& c : cases) {
    for (const int mode : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.what << ", mode " << mode);
      objects_.clear();
      StartSlideWith(SteepGradient(), {});
      const Image before = FrameAt(0.0f);
      auto item = c.make();
      item->mode.Assign(mode);
      item->region.SetRect(64.0f, 48.0f, D3DXVECTOR3(32.0f, 24.0f, 0.0f));
      ASSERT_NE(Build(*item).Effect(), nullptr);
      FrameAt(0.2f);
      const Image after = FrameAt(0.4f);
      int changed = 0;
      for (size_t i = 0; i < after.pixels.size(); ++i)
        changed += ChannelDifference(before.pixels[i], after.pixels[i]) > 3;
      EXPECT_GT(changed, 64 * 48 / 10);
      // Nothing comes out black, as a value that is not a number (or a draw that failed) would.
      for (const D3DCOLOR pixel : after.pixels)
        ASSERT_GT(Red(pixel) + Green(pixel) + Blue(pixel), 60) << Hex(pixel);
    }
  }
}

}  // namespace
