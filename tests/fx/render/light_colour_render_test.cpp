// The light and colour effects on the headless device: what each hands its HLSL code, and the pixels:
// light brightens, a coloured light pulls the picture towards its colour (within its band), the colour
// shift turns the hue, the saturation effects grey the picture, night darkens it towards its colour,
// and the part of the picture outside the mask is left alone.
#include <cmath>
#include <limits>

#include "fx/colour_effects.h"
#include "fx/lighting_effects.h"
#include "fx_render_fixture.h"

namespace {

using namespace fx_testing;
using archive_writer::ArchiveWriter;

const GUID kLeftHalfMaskGuid{0x1CEB00DA, 0x4321, 0x8765, {1, 2, 3, 4, 5, 6, 7, 8}};

// A mask covering the left half of the picture.
archive_writer::DocResManagerRecord LeftHalfMasked() {
  archive_writer::DocResManagerRecord record;
  archive_writer::GuidImageEntry mask;
  mask.guid = kLeftHalfMaskGuid;
  mask.name = u"mask.png";
  mask.bytes.name = u"mask.png";
  mask.bytes.data =
      fixtures::Png(Paint(64, 64, [](uint32_t x, uint32_t) { return x < 32 ? kWhite : 0x00FFFFFFu; }), 4);
  record.guidImages.push_back(std::move(mask));
  return record;
}

// Mid-grey with a little red, so that every effect has room to move it both ways.
fixtures::Picture RosyGrey() {
  return Paint(64, 48, [](uint32_t, uint32_t) { return 0xFF906060u; });
}

using LightColourRenderTest = FxRenderTest;

// ---- parameters --------------------------------------------------------------------------------------------

TEST_F(LightColourRenderTest, TheLightsFlickerTheirStrength) {
  StartSlideWith(RosyGrey(), {});
  // Strength 0.4; the sine flicker is (sin(0.2 t) + 1) / 2, on above one half for kind 1.
  struct Case {
    int kind;
    float clock;  // effect time = 40 x clock for the light's speed of 40
    float alpha;
    float expected;
  } cases[] = {
      {0, 0.5f, 1.0f, 0.4f * (std::sin(4.0f) + 1.0f) * 0.5f},
      {1, 0.5f, 1.0f, 0.0f},  // sin(4) < 0: off
      {1, 1.0f, 0.5f, 0.2f},  // sin(8) > 0: on, at half the fade
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    DS_LightFX light;
    light.flicker.SetValue(c.kind);
    DS_FX_Constructor& copy = Rendered(light, c.clock, c.alpha);
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "multiplier", 1), {c.expected}, 1e-4f));
  }
  // The second light: the colour with the strength, by the technique of the blend.
  const char* names[] = {"Blend_Normal", "Blend_Screen", "Blend_ColorDodge", "Linear_Dodge", "Blend_Sum"};
  for (int blend = 0; blend < 5; ++blend) {
    DS_LightFX_II light;
    light.strength.SetValue(50);
    light.colour.value = 0x00FF8000;  // blue 255, green 128
    light.blend.SetValue(blend);
    DS_FX_Constructor& copy = Rendered(light, 0.0f, 0.5f);
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "BlendColor", 4), {0.0f, 128.0f / 255.0f, 1.0f, 0.25f}));
    EXPECT_EQ(Technique(copy), names[blend]);
    // A blend beyond the five keeps the technique the effect had.
    static_cast<DS_LightFX_II&>(copy).blend.SetValue(7);
    copy.Render(*renderer_);
    EXPECT_EQ(Technique(copy), names[blend]);
  }
}

TEST_F(LightColourRenderTest, AnOldLightRecordGetsTheSumAndEffect190) {
  StartSlideWith(RosyGrey(), {});
  auto light = ReadItem<DS_LightFX_II>([](ArchiveWriter& w) {
    archive_writer::Light2Record r;
    r.blend = 3;
    r.strength = 100;
    r.tail.fx.effect = {u"c:\\authoring\\fx.dll", 12};
    archive_writer::WriteLight2(w, r, 1);
  });
  ASSERT_TRUE(light);
  EXPECT_EQ(light->effectLink.id, 190);
  DS_FX_Constructor& copy = Rendered(*light, 0.0f);
  EXPECT_EQ(Technique(copy), "Blend_Sum");
  EXPECT_EQ(copy.Effect(), manager_->GetEffect(DS_HLSLEffectFile(kCommonResModule, 190)).Get());
}

TEST_F(LightColourRenderTest, TheLightWaveFollowsTheFadeOrTheWave) {
  StartSlideWith(RosyGrey(), {});
  struct Case {
    int kind;
    float alpha;
    unsigned width;
    std::vector<float> position;
    float frequency;
  } cases[] = {
      {0, 0.0f, 10, {10.0f, 20.0f}, 3.1415927f / 10.0f},  // hidden: at A
      {0, 1.0f, 10, {50.0f, 40.0f}, 3.1415927f / 10.0f},  // shown: at B
      {0, 0.5f, 0, {30.0f, 30.0f}, std::numeric_limits<float>::infinity()},
      {1, 1.0f, 4, {30.0f, 30.0f}, 3.1415927f / 4.0f},  // triangle wave at phase 0: half way
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    DS_LightWaveFX wave;
    wave.pointA.value = D3DXVECTOR3(10.0f, 20.0f, 0.0f);
    wave.pointB.value = D3DXVECTOR3(50.0f, 40.0f, 0.0f);
    wave.waveWidth.value = c.width;
    wave.flicker.value = c.kind;
    wave.strength.SetValue(80);
    DS_FX_Constructor& copy = Rendered(wave, 0.0f, c.alpha);
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "WavePos", 2), c.position, 1e-4f));
    EXPECT_TRUE(
        FloatsNear(Param(copy.Effect(), "WaveDir", 2), {-2.0f / std::sqrt(5.0f), -1.0f / std::sqrt(5.0f)}));
    EXPECT_EQ(Param(copy.Effect(), "WaveFreq", 1)[0], c.frequency);
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "BgSize", 2), {64.0f, 48.0f}));
    // The strength follows the fade only while the light flickers.
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "BlendColor", 4), {0, 0, 0, c.kind != 0 ? 0.8f * c.alpha : 0.8f}));
    EXPECT_EQ(Technique(copy), "Blend_Normal");
  }
}

TEST_F(LightColourRenderTest, TheColourShiftTurnsTheHueAndScalesSaturationAndValue) {
  StartSlideWith(RosyGrey(), {});
  struct Case {
    int kind;
    unsigned hueOffset, saturation, value;
    float clock;  // effect time = clock (speed 1.0)
    float shift;
    std::vector<float> sat, val;
  } cases[] = {
      {0, 0, 100, 100, 0.0f, 0.0f, {1, 0}, {1, 0}},            // no change
      {0, 25, 50, 150, 0.0f, 0.25f, {0.5f, 0}, {0.5f, 0.5f}},  // scaled down, lifted towards 1
      {1, 0, 50, 50, 2.5f, 0.0f, {1, 0}, {1, 0}},              // even second: the blink is off
      {1, 0, 50, 50, 3.5f, 0.25f, {0.5f, 0}, {0.5f, 0}},       // odd second: on (A = 0.25)
      {5, 10, 100, 100, 6.3f, 0.1f + 6.3f / 6.2831855f, {1, 0}, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    DS_ColorShiftFX shift;
    shift.waveKind.SetValue(c.kind);
    shift.hueOffset.SetValue(c.hueOffset);
    shift.saturationChange.SetValue(c.saturation);
    shift.valueChange.SetValue(c.value);
    // The values come from the time before the last step: one more frame past the clock.
    DS_FX_Constructor& copy = Rendered(shift, c.clock + 0.1f);
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "color_shift", 1), {c.shift}, 2e-3f));
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "sat_shift", 2), c.sat, 1e-5f));
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "val_shift", 2), c.val, 1e-5f));
  }
}

TEST_F(LightColourRenderTest, TheSaturationBandSweepsTheRegion) {
  StartSlideWith(RosyGrey(), {});
  struct Case {
    int kind;
    unsigned direction, width;
    float clock;  // effect time = clock x 0.5
    std::vector<float> position;
    float satMax, satMin;
  } cases[] = {
      // Region 8..40 x 4..36 seen along x: from 8 to 40 + 16.
      {0, 0, 16, 0.0f, {56.0f, 0.0f}, 0.6f, 0.0f},
      {2, 0, 16, 1.0f, {8.0f + 48.0f, 0.0f}, 0.6f, 0.0f},         // triangle at t 0.5: the far end
      {1, 0, 16, 3.0f, {8.0f + 48.0f * 0.5f, 0.0f}, 0.0f, 0.6f},  // t 1.5: odd second swaps them
      // Along 90 degrees (dx, dy) = (0, 1): projections -y, from -36 to -4 + 16.
      {0, 90, 16, 0.0f, {0.0f, -12.0f}, 0.6f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    DS_SaturationWaveFX wave;
    wave.waveKind.SetValue(c.kind);
    wave.sweep.SetValue(c.direction);
    wave.sweep.Update();
    wave.bandWidth.SetValue(c.width);
    wave.amount.SetValue(60);
    wave.region.SetRect(32.0f, 32.0f, D3DXVECTOR3(24.0f, 20.0f, 0.0f));
    DS_FX_Constructor& copy = Rendered(wave, c.clock);
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "WavePos", 2), c.position, 1e-3f));
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "SatMax", 1), {c.satMax}));
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "SatMin", 1), {c.satMin}));
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "WaveFreq", 1), {3.1415927f / 16.0f}));
  }
  // The uniform kind: the amount pulses, the edge is hard and lies beyond the picture.
  DS_SaturationFX uniform;
  uniform.waveKind.SetValue(0);
  uniform.amount.SetValue(60);
  DS_FX_Constructor& copy = Rendered(uniform, 0.0f, 0.5f);
  EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "SatMax", 1), {0.3f}));
  EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "WavePos", 2), {64.0f, 0.0f}));
  EXPECT_EQ(Param(copy.Effect(), "WaveFreq", 1)[0], std::numeric_limits<float>::infinity());
}

TEST_F(LightColourRenderTest, DayToNightUsesTheColourItsHueGives) {
  StartSlideWith(RosyGrey(), {});
  DS_DayToNight night;
  night.multiplyColour.value = 0x00804020;
  night.softLight.hue.value = 240;  // blue
  night.softLight.saturation.value = 100;
  night.softLight.brightness.value = 100;
  night.softLight.colour = {0.3f, 0.3f, 0.3f, 0.3f};  // stale: the copy derives its own
  night.desaturation.SetValue(100);
  for (const auto& [alpha, fade] : {std::pair{0.0f, 0.0f}, {0.5f, 0.70710677f}, {1.0f, 1.0f}}) {
    objects_.clear();
    DS_FX_Constructor& copy = Rendered(night, 0.0f, alpha);
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "Fade", 1), {fade}, 1e-5f));
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "soft_light_color", 4), {0, 0, 1, 1}));
    EXPECT_TRUE(
        FloatsNear(Param(copy.Effect(), "mul_color", 4), {0x20 / 255.0f, 0x40 / 255.0f, 0x80 / 255.0f, 1}));
    EXPECT_TRUE(FloatsNear(Param(copy.Effect(), "Disaturate", 1), {1.0f}));
  }
}

// ---- pixels ------------------------------------------------------------------------------------------------

class LightColourPixelsTest : public LightColourRenderTest {
 protected:
  // Builds `item` over the grey picture with the left-half mask and gives the frames before and after.
  std::pair<Image, Image> Frames(DS_FX_Constructor& item) {
    objects_.clear();
    StartSlideWith(RosyGrey(), LeftHalfMasked());
    Image before = FrameAt(0.0f);
    item.maskGuid = kLeftHalfMaskGuid;
    Build(item);
    Image after = FrameAt(0.3f);
    return {before, after};
  }
};

TEST_F(LightColourPixelsTest, EachEffectChangesTheMaskedHalfAsItSaysAndKeepsTheOther) {
  const D3DCOLOR grey = 0xFF906060u;
  struct Case {
    const char* what;
    std::function<std::unique_ptr<DS_FX_Constructor>(int mode)> make;
    std::function<bool(D3DCOLOR)> changed;  // what a masked pixel shows
  } cases[] = {
      {"light brightens",
       [](int mode) {
         auto fx = std::make_unique<DS_LightFX>();
         fx->strength.SetValue(60);  // half of it at effect time 0: x 1.3
         fx->mode.Assign(mode);
         return fx;
       },
       [](D3DCOLOR c) { return Red(c) > 0x90 + 20 && Green(c) > 0x60 + 10; }},
      {"a red light pulls towards red",
       [](int mode) {
         auto fx = std::make_unique<DS_LightFX_II>();
         fx->colour.value = 0x000000FF;
         fx->strength.SetValue(100);
         (void)mode;  // the light reads the whole picture (its own selector 0) in either case
         return fx;
       },
       [](D3DCOLOR c) { return Red(c) > 0xF0 && Green(c) < 0x10; }},
      {"a third of a turn makes red green",
       [](int mode) {
         auto fx = std::make_unique<DS_ColorShiftFX>();
         fx->waveKind.SetValue(0);
         fx->hueOffset.SetValue(33);
         fx->mode.Assign(mode);
         return fx;
       },
       [](D3DCOLOR c) { return Green(c) > Red(c) + 30 && Green(c) > Blue(c) + 30; }},
      {"saturation greys",
       [](int mode) {
         auto fx = std::make_unique<DS_SaturationFX>();
         fx->waveKind.SetValue(0);
         fx->region.SetRect(64.0f, 48.0f, D3DXVECTOR3(32.0f, 24.0f, 0.0f));
         fx->mode.Assign(mode);
         return fx;
       },
       [](D3DCOLOR c) { return std::abs(Red(c) - Green(c)) <= 2 && std::abs(Green(c) - Blue(c)) <= 2; }},
      {"night darkens towards blue",
       [](int mode) {
         auto fx = std::make_unique<DS_DayToNight>();
         fx->multiplyColour.value = 0x00FF6030;
         fx->softLight.hue.value = 240;
         fx->softLight.saturation.value = 60;
         fx->softLight.brightness.value = 40;
         fx->region.SetRect(64.0f, 48.0f, D3DXVECTOR3(32.0f, 24.0f, 0.0f));
         fx->mode.Assign(mode);
         return fx;
       },
       [](D3DCOLOR c) { return Red(c) < 0x70 && Blue(c) > Red(c); }},
  };
  for (const Case& c : cases) {
    for (const int mode : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.what << ", mode " << mode);
      auto item = c.make(mode);
      const auto [before, after] = Frames(*item);
      ASSERT_NE(static_cast<DS_BrushObj&>(*objects_.back()).effect->Effect(), nullptr);
      EXPECT_EQ(ChannelDifference(before.at(10, 20), grey), 0);
      EXPECT_TRUE(c.changed(after.at(10, 20))) << Hex(after.at(10, 20));
      EXPECT_TRUE(c.changed(after.at(25, 40))) << Hex(after.at(25, 40));
      EXPECT_LE(ChannelDifference(after.at(50, 20), grey), 2) << Hex(after.at(50, 20));
      EXPECT_LE(ChannelDifference(after.at(60, 45), grey), 2) << Hex(after.at(60, 45));
    }
  }
}

TEST_F(LightColourPixelsTest, TheLightWaveLightsItsBandOnly) {
  const D3DCOLOR grey = 0xFF906060u;
  for (const unsigned width : {16u, 0u}) {
    SCOPED_TRACE(width);
    DS_LightWaveFX wave;
    // A band across x, half way from A to B (the triangle wave at phase 0): at x = 16.
    wave.pointA.value = D3DXVECTOR3(0.0f, 24.0f, 0.0f);
    wave.pointB.value = D3DXVECTOR3(32.0f, 24.0f, 0.0f);
    wave.flicker.value = 1;
    wave.waveWidth.value = width;
    wave.colour.value = 0x00FFFFFF;
    wave.strength.SetValue(100);
    const auto [before, after] = Frames(wave);
    if (width == 0) {
      // A band of no width lights nothing, and nothing comes out black either.
      for (uint32_t x : {4u, 16u, 40u})
        EXPECT_LE(ChannelDifference(after.at(x, 10), grey), 2) << x << " " << Hex(after.at(x, 10));
      continue;
    }
    EXPECT_GT(Green(after.at(16, 10)), 0xF0) << "the middle of the band";
    EXPECT_GT(Green(after.at(12, 40)), Green(grey) + 40) << "inside its half width";
    EXPECT_LE(ChannelDifference(after.at(4, 10), grey), 2) << "beyond it";
    EXPECT_LE(ChannelDifference(after.at(28, 10), grey), 2);
  }
}

}  // namespace
