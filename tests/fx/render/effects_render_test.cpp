// Our effect sources in common_res.dll and the kinds that draw with them, on the headless device:
// every source offers what its callers set, the effects are made when the slide builds, links that
// name nothing we have fall back on our source for the class, an effect file a project embeds runs
// through the same runtime, and the pixels: waves move the picture where the mask lets them and
// nowhere else, mode 1 replaces the picture, blur spreads a dot, fire burns inside its region.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "fx/blur.h"
#include "fx/colour_effects.h"
#include "fx/fire.h"
#include "fx/lighting_effects.h"
#include "fx/radial_effects.h"
#include "fx/waves.h"
#include "fx_render_fixture.h"
#include "platform/sys/crt_rand.h"
#include "render/context_slots.h"

namespace {

using namespace fx_testing;
using archive_writer::ArchiveWriter;

// A gradient with no dark pixel: red down the picture, green across it.
fixtures::Picture Gradient() {
  return Paint(64, 48, [](uint32_t x, uint32_t y) {
    return 0xFF000000u | (80u + y * 3u) << 16 | (80u + x * 2u) << 8 | 0x90u;
  });
}

// A mask covering the left half of the picture (alpha 255 there, 0 elsewhere).
std::vector<uint8_t> LeftHalfMask() {
  return fixtures::Png(Paint(64, 64, [](uint32_t x, uint32_t) { return x < 32 ? kWhite : 0x00FFFFFFu; }), 4);
}

const GUID kMaskGuid{0x0BADF00D, 0x1234, 0x5678, {9, 9, 9, 9, 9, 9, 9, 9}};

archive_writer::DocResManagerRecord WithMask() {
  archive_writer::DocResManagerRecord record;
  archive_writer::GuidImageEntry mask;
  mask.guid = kMaskGuid;
  mask.name = u"mask.png";
  mask.bytes.name = u"mask.png";
  mask.bytes.data = LeftHalfMask();
  record.guidImages.push_back(std::move(mask));
  return record;
}

// Strong waves travelling across, moving the picture up and down.
std::unique_ptr<DS_WavesFX> StrongWaves(int mode) {
  auto waves = std::make_unique<DS_WavesFX>();
  waves->amplitude.SetValue(400);  // 0.1 of the height
  waves->waveLength.SetValue(200);
  waves->mode.Assign(mode);
  return waves;
}

class EffectsRenderTest : public FxRenderTest {
 protected:
  // How many pixels of the column range [x0, x1) differ from `before` by more than `tolerance`.
  // A frame of a fire over the region 8..32 x 16..40 of a black picture: flames inside, the picture
  // outside, and the clip planes as they were.
  void ExpectFireInRegion();

  static int Changed(const Image& before, const Image& after, uint32_t x0, uint32_t x1, int tolerance = 3) {
    int changed = 0;
    for (uint32_t y = 0; y < before.height; ++y)
      for (uint32_t x = x0; x < x1; ++x) changed += ChannelDifference(before.at(x, y), after.at(x, y)) > tolerance;
    return changed;
  }
};

// ---- our sources ----------------------------------------------------------------------------------------

TEST_F(EffectsRenderTest, EverySourceOffersTheTechniquesAndParametersItsCallersSet) {
  const std::vector<std::string> common = {"Scale", "Mask", "Background", "mask_position"};
  struct Case {
    const char* what;
    int id;                 // 0: the source of the class
    const char16_t* owner;  // the class asking
    std::vector<std::string> techniques;
    std::vector<std::string> parameters;
  } cases[] = {
      {"waves",
       77,
       u"DS_WavesFX",
       {"Main", "MainFX"},
       {"direction", "direction_n", "frequency", "amplitude", "time"}},
      {"underwater", 88, u"DS_UnderwaterFX", {"Main", "MainFX"}, {"frequency", "amplitude", "time"}},
      {"water",
       90,
       u"DS_WaterFX",
       {"Main", "MainFX"},
       {"BumpMap", "BampTrans", "P1", "P2", "Time", "Direction1", "Direction2", "Shadows", "Vhalf", "Color"}},
      {"fire",
       92,
       u"DS_FireFX",
       {"Main", "AsEffect"},
       {"WorldViewProj", "ViewProj", "Noise", "Pattern", "c11", "c12", "c13", "ColorK1", "ColorK2",
        "bg_scale_factor", "Mask", "Background", "Brightness", "Density"}},
      {"flame distortion",
       63,
       nullptr,
       {"BumpmapDistortLow2"},
       {"Background", "Bumpmap", "stenght", "Offset", "bump_scale"}},
      {"blur",
       0,
       u"DS_BlureFX",
       {"BlurPassBG", "BlurPass", "FinalPass", "BlurPassOver"},
       {"Radius", "Mask", "Background", "WorldViewProj", "PixelSize"}},
      {"light", 76, u"DS_LightFX", {"Main", "MainFX"}, {"multiplier"}},
      {"blend light",
       190,
       u"DS_LightFX_II",
       {"Blend_Normal", "Blend_Screen", "Blend_ColorDodge", "Linear_Dodge", "Blend_Sum"},
       {"BlendColor", "Mask", "Background", "WaveDir", "WavePos", "BgSize", "WaveFreq"}},
      {"light wave",
       0,
       u"DS_LightWaveFX",
       {"Blend_Normal"},
       {"BlendColor", "Mask", "Background", "WaveDir", "WavePos", "BgSize", "WaveFreq"}},
      {"colour shift", 0, u"DS_ColorShiftFX", {"Main", "MainFX"}, {"color_shift", "val_shift", "sat_shift"}},
      {"saturation wave",
       0,
       u"DS_SaturationWaveFX",
       {"Main", "MainFX"},
       {"BgSize", "WaveDir", "WavePos", "WaveFreq", "SatMax", "SatMin"}},
      {"saturation", 0, u"DS_SaturationFX", {"Main", "MainFX"}, {"WaveFreq", "SatMax", "SatMin"}},
      {"day to night",
       0,
       u"DS_DayToNight",
       {"Main", "MainFX"},
       {"mul_color", "soft_light_color", "Fade", "Disaturate"}},
      {"pattern",
       78,
       u"DS_PatternBrush",
       {"Main", "MainFX"},
       {"mix_color", "Pattern", "scale", "offset", "coord_transf"}},
      {"background copy", 75, u"DS_BackgroundCopy", {"Main", "MainFX"}, {"offset"}},
      {"erase layer", 0, u"DS_EraseLayerFX", {"Main", "MainFX"}, {"mask_mod"}},
      {"move", 91, u"DS_MoveFX", {"Main", "MainFX"}, {"Direction"}},
      {"waterfall",
       0,
       u"DS_WaterfallFX",
       {"Noise", "ColorWaves"},
       {"Mask", "Background", "NoiseMap", "noise_shift", "bump_scale", "noise_amplitude", "base_color", "treshold",
        "shift", "transluency"}},
      {"clouds",
       0,
       u"DS_CloudFX",
       {"Main", "MainFX"},
       {"Threshold", "Density", "ColorK1", "ColorK2", "Velocity", "mask_tex_shift", "PX_Transform",
        "PY_TransformH", "PY_TransformZ", "tex_shift"}},
      {"expand", 102, u"DS_ExpandFX", {"Main", "MainFX"}, {"Center", "amplitude"}},
      {"radial wave",
       103,
       u"DS_RadialWaveFX",
       {"Main", "MainFX"},
       {"center", "bg_scale_factor", "frequency", "amplitude", "time"}},
      {"rotation", 0, u"DS_RotationFX", {"Main", "MainFX"}, {"coord_transf", "offset", "mix_color"}},
      {"bend", 0, u"DS_BendFX", {"Main", "MainFX"}, {"Center", "Angle", "Bend"}},
      {"perspective",
       0,
       u"DS_PerspectiveFX",
       {"Main", "MainFX"},
       {"Center", "Ln", "Lt", "t", "n", "amplitude", "p_amplitude"}},
      {"turn", 0, u"DS_TurnFX", {"Main", "MainFX"}, {"r_matrix2", "r_matrix5", "PerspectivePrm"}},
      {"stretch", 0, u"DS_StretchFX", {"Main", "MainFX"}, {"Center", "Ln", "Lt", "t", "n", "amplitude"}},
      {"caustics",
       0,
       u"DS_CausticFX",
       {"Blend_Normal", "Blend_Screen", "Blend_ColorDodge", "Linear_Dodge", "Blend_Sum"},
       {"Perspective", "r_matrix2", "r_matrix5", "WorldViewProj", "cauScale", "fTime", "fBrightness", "fPower",
        "BlendColor", "Mask", "Background"}},
      {"linear distortion",
       0,
       u"DS_VardakLinear",
       {"Main", "MainFX"},
       {"r_matrix2", "r_matrix5", "PerspectivePrm", "Direction", "Shift"}},
      {"radial distortion", 0, u"DS_VardakRadial", {"Main", "MainFX"}, {"Center", "Amplitude", "Shift"}},
      {"vortical distortion",
       0,
       u"DS_VardakVortical",
       {"Main", "MainFX"},
       {"Center", "r_matrix2", "r_matrix3", "ElipsDeform", "Amplitude", "Shift"}},
      {"heat", 0, u"DS_HeatDistortion", {"Main", "MainFX"}, {"stenght", "Offset", "bump_scale", "Bumpmap"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<EffectRef> effects;
    if (c.id != 0) effects.push_back(manager_->GetEffect(DS_HLSLEffectFile(kCommonResModule, c.id)));
    // The class's own source, asked for with a link our module lacks.
    if (c.owner != nullptr)
      effects.push_back(manager_->GetEffect(DS_HLSLEffectFile(kCommonResModule, 4999), {c.owner, {}}));
    for (const EffectRef& effect : effects) {
      ASSERT_TRUE(effect);
      for (const std::string& technique : c.techniques) {
        bool found = false;
        for (UINT i = 0; i < effect->GetTechniqueCount(); ++i)
          found = found || technique == effect->GetTechniqueName(i);
        EXPECT_TRUE(found) << technique;
      }
      std::vector<std::string> names = c.parameters;
      if (c.techniques.front() == "Main" && c.id != 92) names.insert(names.end(), common.begin(), common.end());
      for (const std::string& name : names) EXPECT_TRUE(effect->HasParameter(name.c_str())) << name;
    }
  }
  // The bump lighting sets neither mask nor scale.
  EffectRef bump = manager_->GetEffect(DS_HLSLEffectFile(kCommonResModule, 4999), {u"DS_BumpFX", {}});
  ASSERT_TRUE(bump);
  for (const char* name :
       {"Background", "BumpStep", "BumpTexScale", "LightDir", "AmbientLight", "Animator", "Bumpmap1"})
    EXPECT_TRUE(bump->HasParameter(name)) << name;
  // The images the effects read.
  for (const int id : {8, 62, 89, 93}) {
    EXPECT_NE(manager_->GetLinkTextures(DS_ImageFileLink(kCommonResModule, id)).CurrentTexture(), nullptr) << id;
  }
}

TEST_F(EffectsRenderTest, EffectsAreMadeWhenTheSlideBuildsAndSharedByTheirUsers) {
  StartSlideWith(Gradient(), {});
  DS_WavesFX first, second;
  ID3DXEffect* a = Build(first).Effect();
  ID3DXEffect* b = Build(second).Effect();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // A kind with an effect of its own in the module loads that one.
  DS_LightFX light;
  EXPECT_EQ(Build(light).Effect(), manager_->GetEffect(DS_HLSLEffectFile(kCommonResModule, 76)).Get());
}

// ---- links that name nothing we have, and effect files of projects -------------------------------------------

// A negative of the picture, written as effect files are written for the authoring product.
const char kProjectEffect[] = R"(
//--------------------------------------------------------------------------------------
// Negative.fx
//--------------------------------------------------------------------------------------
#define INVERT 1

float2 direction      : DIRECTION < string UIName = "Direction"; > = {-1.0f, 0.0f};
float2 direction_n;
float  frequency      < string UIName = "Frequency"; float UIMin = 0.0f; float UIMax = 100.0f; > = 10.0f;
float  amplitude;
float  time;
float2 Scale;
float2 mask_position;

texture Background < string ResourceName = ""; >;
texture Mask;

sampler2D samBackground = sampler_state
{
    Texture   = (Background);
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU  = CLAMP;
    AddressV  = CLAMP;
};

struct PS_INPUT
{
    float2 Tex : TEXCOORD0;
};

float4 PS_Negative( PS_INPUT In ) : COLOR0
{
    float4 Color = tex2D( samBackground, In.Tex );
#if INVERT
    Color.rgb = 1.0f - Color.rgb;
#endif
    return Color;
}

technique Main
{
    pass P0
    {
        ZENABLE          = FALSE;
        CULLMODE         = NONE;
        ALPHABLENDENABLE = TRUE;
        SRCBLEND         = SRCALPHA;
        DESTBLEND        = INVSRCALPHA;
        VertexShader     = NULL;
        PixelShader      = compile ps_2_0 PS_Negative();
    }
}

technique MainFX
{
    pass P0
    {
        VertexShader = NULL;
        PixelShader  = compile ps_2_0 PS_Negative();
    }
}
)";

TEST_F(EffectsRenderTest, AnEffectFileAProjectStoresRunsThroughTheSameRuntime) {
  archive_writer::DocResManagerRecord record;
  FileBlob stored;
  stored.name = u"negative.fx";
  stored.data = std::vector<uint8_t>(kProjectEffect, kProjectEffect + std::strlen(kProjectEffect));
  record.tableB.push_back({{u"negative.fx", 7}, {stored}});
  // Bytes our runtime cannot compile give way to our own source for the class.
  FileBlob assembly;
  assembly.name = u"asm.fx";
  const std::string text = "technique Main { pass { PixelShader = asm { ps_2_0 mov oC0, c0 }; } }";
  assembly.data = std::vector<uint8_t>(text.begin(), text.end());
  record.tableB.push_back({{u"asm.fx", 8}, {assembly}});
  StartSlideWith(Paint(64, 48, [](uint32_t, uint32_t) { return kRed; }), record);

  DS_WavesFX negative;
  negative.effectLink = DS_HLSLEffectFile(u"negative.fx", 7);
  ASSERT_NE(Build(negative).Effect(), nullptr);
  const Image frame = FrameAt(0.0f);
  EXPECT_EQ(frame.at(10, 10) | 0xFF000000, 0xFF00FFFFu);
  EXPECT_EQ(frame.at(60, 40) | 0xFF000000, 0xFF00FFFFu);

  objects_.clear();
  DS_WavesFX fallback;
  fallback.effectLink = DS_HLSLEffectFile(u"asm.fx", 8);
  ID3DXEffect* own = Build(fallback).Effect();
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->HasParameter("direction_n"));
}

TEST_F(EffectsRenderTest, ALinkWhoseEffectCannotServeTheKindGivesWayToTheKindsOwnSource) {
  StartSlideWith(Gradient(), {});
  // A blur whose record names the waves' effect, and one naming an id the module lacks.
  for (const int id : {77, 4321}) {
    SCOPED_TRACE(id);
    auto blur = ReadItem<DS_BlureFX>([&](ArchiveWriter& w) {
      archive_writer::BlurRecord r;
      r.radius = 4;
      r.tail.fx.effect = {u"common_res.dll", id};
      archive_writer::WriteBlur(w, r);
    });
    ASSERT_TRUE(blur);
    ID3DXEffect* effect = Build(*blur).Effect();
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->HasParameter("PixelSize"));
  }
}

// ---- pixels ------------------------------------------------------------------------------------------------

TEST_F(EffectsRenderTest, WavesMovePixelsWhereTheMaskLetsThemAndNowhereElse) {
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    objects_.clear();
    StartSlideWith(Gradient(), WithMask());
    const Image before = FrameAt(0.0f);
    auto waves = StrongWaves(mode);
    waves->maskGuid = kMaskGuid;
    DS_FX_Constructor& copy = Build(*waves);
    ASSERT_NE(copy.GetMaskImage(), nullptr) << "the mask comes from the document by its GUID";
    const Image after = FrameAt(0.3f);
    EXPECT_GT(Changed(before, after, 0, 28), 64 * 48 / 8) << "the masked half moves";
    EXPECT_EQ(Changed(before, after, 36, 64), 0) << "the other half keeps the picture";
  }
}

// Waves and rings through a mask copy the scene, as their "MainFX" reads it where the mask weighs 0, in the rows
// where every read of the mask gives 0, and draw their waves in the others; the frame must be the one drawn whole.
// A canvas letterboxed into the screen with a fine pattern (a copy read half a texel off shows), the effect first
// of two that take the scene (a layer open, its target handed on), masks lit in a soft lower half, in a band, in
// the top row alone (the clamp at the edge reaches every row above) and nowhere, one moved by a group offset.
TEST_F(EffectsRenderTest, WavesAndRingsHeldToTheirMasksRowsDrawAsWhole) {
  const auto maskOf = [](uint8_t b, const std::function<uint32_t(uint32_t)>& alpha) {
    archive_writer::GuidImageEntry mask;
    mask.guid = GUID{0x0BADF00D, 0x4321, 0x5678, {b, b, b, b, b, b, b, b}};
    mask.name = mask.bytes.name = u"rows.png";
    mask.bytes.data =
        fixtures::Png(Paint(32, 64, [&](uint32_t, uint32_t y) { return alpha(y) << 24 | 0x00FFFFFFu; }), 4);
    return mask;
  };
  archive_writer::DocResManagerRecord record;
  record.guidImages = {
      maskOf(1, [](uint32_t y) { return y < 29 ? 0u : std::min(255u, (y - 28) * 40u); }),
      maskOf(2, [](uint32_t y) { return y >= 20 && y < 26 ? 255u : 0u; }),
      maskOf(3, [](uint32_t y) { return y == 0 ? 128u : 0u; }),
      maskOf(4, [](uint32_t) { return 0u; }),
  };
  const fixtures::Picture pattern = Paint(96, 40, [](uint32_t x, uint32_t y) {
    return 0xFF000000u | ((x * 37u + y * 11u) & 0xFFu) << 16 | ((x * 5u ^ y * 23u) & 0xFFu) << 8 | (x * y & 0xFFu);
  });
  const struct {
    bool rings;
    uint8_t mask;
    float offsetY;  // the group offset, canvas units
  } cases[] = {{false, 1, 0.0f}, {true, 1, 0.0f},  {false, 2, 0.0f},  {true, 2, 7.0f},
               {false, 3, 0.0f}, {false, 4, 0.0f}, {false, 2, -13.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.rings ? "rings" : "waves") << ", mask " << int{c.mask} << ", offset "
                                    << c.offsetY);
    Image frames[2];
    for (const bool held : {false, true}) {
      DS_FX_Constructor::heldToMaskRows = held;
      objects_.clear();
      StartSlideWith(pattern, record);
      auto night = std::make_unique<DS_DayToNight>();
      night->multiplyColour.value = 0x00806040;
      night->mode.Assign(1);
      std::unique_ptr<DS_FX_Constructor> effect;
      if (c.rings) {
        auto rings = std::make_unique<DS_RadialWaveFX>();
        rings->amplitude.SetValue(300);
        rings->wavelength.SetValue(300);
        rings->centre.value = {60.0f, 30.0f, 0.0f};
        effect = std::move(rings);
      } else {
        effect = StrongWaves(1);
      }
      effect->mode.Assign(1);
      effect->maskGuid = record.guidImages[c.mask - 1].guid;
      Build(*night);
      DS_FX_Constructor& copy = Build(*effect);  // drawn first: the slide draws from the last
      ASSERT_NE(copy.GetMaskImage(), nullptr);
      copy.SetPointer(0.0f, c.offsetY, 0.0f);
      frames[held] = FrameAt(0.3f);
    }
    DS_FX_Constructor::heldToMaskRows = true;
    for (uint32_t y = 0; y < frames[0].height; ++y)
      for (uint32_t x = 0; x < frames[0].width; ++x)
        ASSERT_EQ(Hex(frames[1].at(x, y)), Hex(frames[0].at(x, y))) << "at " << x << ", " << y;
  }
}

// A light wave draws its light over the pixels its band can reach and copies the scene, as its blend reads it
// where no light falls, over the rest; the frame must be the one drawn whole. A canvas letterboxed into the screen
// with a fine pattern (a copy read half a texel off shows), the band upright, slanted, by the canvas's edge and
// off it, through a mask; alone, under an effect that takes the scene after it, over a fire drawn before it.
TEST_F(EffectsRenderTest, ALightWaveHeldToItsBandDrawsAsWhole) {
  const fixtures::Picture pattern = Paint(96, 40, [](uint32_t x, uint32_t y) {
    return 0xFF000000u | ((x * 37u + y * 11u) & 0xFFu) << 16 | ((x * 5u ^ y * 23u) & 0xFFu) << 8 | (x * y & 0xFFu);
  });
  const struct {
    float ax, ay, bx, by;  // the band moves from A towards B, across the line between them
    const char* with;
  } cases[] = {{0, 20, 96, 20, ""},     {10, 0, 80, 40, ""}, {0, 20, 96, 20, "night"}, {0, 20, 96, 20, "fire"},
               {0, 20, 96, 20, "mask"}, {90, 0, 96, 0, ""},  {-300, 0, -200, 0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "band (" << c.ax << ", " << c.ay << ") to (" << c.bx << ", " << c.by << ") "
                                    << c.with);
    const std::string with = c.with;
    Image frames[2];
    for (const bool held : {false, true}) {
      DS_LightWaveFX::heldToBand = held;
      objects_.clear();
      StartSlideWith(pattern, WithMask());
      auto light = std::make_unique<DS_LightWaveFX>();
      light->effectLink = DS_HLSLEffectFile(kCommonResModule, DS_LightWaveFX::kOwnEffectId);
      light->pointA.value = {c.ax, c.ay, 0.0f};
      light->pointB.value = {c.bx, c.by, 0.0f};
      light->waveWidth.value = 30;
      light->flicker.value = 1;
      light->strength.SetValue(80);
      light->colour.value = 0x0040C8FF;
      if (with == "mask") light->maskGuid = kMaskGuid;
      if (with == "night") {
        auto night = std::make_unique<DS_DayToNight>();
        night->multiplyColour.value = 0x00806040;
        night->mode.Assign(1);
        Build(*night);
      }
      Build(*light);
      if (with == "fire") {
        auto fire = std::make_unique<DS_FireFX>();
        fire->region.SetRect(60.0f, 30.0f, D3DXVECTOR3(48.0f, 20.0f, 0.0f));
        Build(*fire);  // drawn before the light: the slide draws from the last
      }
      frames[held] = FrameAt(0.7f);
    }
    DS_LightWaveFX::heldToBand = true;
    for (uint32_t y = 0; y < frames[0].height; ++y)
      for (uint32_t x = 0; x < frames[0].width; ++x)
        ASSERT_EQ(Hex(frames[1].at(x, y)), Hex(frames[0].at(x, y))) << "at " << x << ", " << y;
  }
}

TEST_F(EffectsRenderTest, AnEffectFadedToNothingTakesNoPassAndLeavesThePicture) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<DS_FX_Constructor>()> make;
  } cases[] = {
      {"waves", [] { return std::unique_ptr<DS_FX_Constructor>(StrongWaves(1)); }},
      {"radial wave",
       [] {
         auto fx = std::make_unique<DS_RadialWaveFX>();
         fx->amplitude.SetValue(200);
         fx->wavelength.SetValue(500);
         fx->mode.Assign(1);
         return std::unique_ptr<DS_FX_Constructor>(std::move(fx));
       }},
      {"day to night",
       [] {
         auto fx = std::make_unique<DS_DayToNight>();
         fx->multiplyColour.value = 0x00402010;
         fx->mode.Assign(1);
         return std::unique_ptr<DS_FX_Constructor>(std::move(fx));
       }},
      {"light wave",
       [] {
         auto fx = std::make_unique<DS_LightWaveFX>();
         fx->pointA.value = {0.0f, 24.0f, 0.0f};
         fx->pointB.value = {64.0f, 24.0f, 0.0f};
         fx->waveWidth.value = 200;
         fx->flicker.value = 1;  // the strength follows the time line
         fx->strength.SetValue(100);
         fx->colour.value = 0x000000FF;
         return std::unique_ptr<DS_FX_Constructor>(std::move(fx));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    objects_.clear();
    StartSlideWith(Gradient(), {});
    const Image before = FrameAt(0.0f);
    auto item = c.make();
    DS_FX_Constructor& copy = Build(*item);
    copy.Advance(0.3f);
    for (const float alpha : {0.0f, 1.0f}) {
      SCOPED_TRACE(alpha);
      copy.timing.Current()->alpha = alpha;
      const int captures = objects_.back()->NeedsBackground();
      EXPECT_EQ(captures, alpha > 0.0f ? 1 : 0);
      const Image after = Frame(objects_, captures);
      if (alpha > 0.0f) {
        EXPECT_GT(Changed(before, after, 0, 64), 64 * 48 / 10);
      } else {
        EXPECT_EQ(after.pixels, before.pixels);
      }
    }
  }
}

TEST_F(EffectsRenderTest, ModeOneReplacesThePictureWithWhatTheEffectMakesOfIt) {
  // The layer's alpha is whatever the pass cleared it to (the fixture writes colours only), so an
  // effect drawn over the target would leave the cleared white; one that replaces it shows the picture.
  StartSlideWith(Gradient(), WithMask());
  const Image before = FrameAt(0.0f);
  auto waves = StrongWaves(1);
  waves->maskGuid = kMaskGuid;
  Build(*waves);
  const Image after = FrameAt(0.3f);
  for (const auto& [x, y] : {std::pair{40u, 10u}, {50u, 30u}, {63u, 47u}})
    EXPECT_LE(ChannelDifference(before.at(x, y), after.at(x, y)), 3) << Hex(after.at(x, y));
}

TEST_F(EffectsRenderTest, BlurSpreadsADot) {
  const fixtures::Picture dot = Paint(
      64, 48, [](uint32_t x, uint32_t y) { return x >= 30 && x < 34 && y >= 22 && y < 26 ? kWhite : kBlack; });
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    objects_.clear();
    StartSlideWith(dot, {});
    auto blur = ReadItem<DS_BlureFX>([&](ArchiveWriter& w) {
      archive_writer::BlurRecord r;
      r.radius = 16;  // wave kind 0 halves it: 8 pixels
      r.tail.fx.mode = mode;
      r.tail.fx.effect = {u"common_res.dll", 4321};  // a link our module lacks
      archive_writer::WriteBlur(w, r);
    });
    ASSERT_TRUE(blur);
    auto& copy = static_cast<DS_BlureFX&>(Build(*blur));
    ASSERT_NE(copy.Effect(), nullptr);
    ASSERT_NE(copy.Targets(), nullptr);
    const Image frame = FrameAt(0.1f);
    EXPECT_LT(Red(frame.at(31, 23)), 200) << "the dot gives its light away";
    EXPECT_GT(Red(frame.at(37, 23)), 4) << "to its right";
    EXPECT_GT(Red(frame.at(31, 18)), 4) << "above it";
    EXPECT_GT(Red(frame.at(36, 28)), 1) << "and across, after both passes";
    EXPECT_EQ(Red(frame.at(5, 5)), 0) << "but not beyond the radius";
    EXPECT_EQ(Red(frame.at(31, 40)), 0);
    // Evenly: the light falls off pixel by pixel away from the dot on every side, with no pixel left
    // darker than the next one out (taps with gaps between them make steps and stripes). Where the
    // picture is read at its own size (mode 0: the slide's background) the fall-off is the same on
    // both sides.
    for (int d = 1; d <= 5; ++d) {
      SCOPED_TRACE(d);
      EXPECT_LT(Red(frame.at(33 + d, 23)), Red(frame.at(33 + d - 1, 23))) << "right";
      EXPECT_LT(Red(frame.at(30 - d, 23)), Red(frame.at(30 - d + 1, 23))) << "left";
      EXPECT_LT(Red(frame.at(31, 25 + d)), Red(frame.at(31, 25 + d - 1))) << "down";
      EXPECT_LT(Red(frame.at(31, 22 - d)), Red(frame.at(31, 22 - d + 1))) << "up";
      if (mode == 0) {
        EXPECT_NEAR(Red(frame.at(33 + d, 23)), Red(frame.at(30 - d, 23)), 1);
        EXPECT_NEAR(Red(frame.at(31, 25 + d)), Red(frame.at(31, 22 - d)), 1);
      }
    }
  }
}

TEST_F(EffectsRenderTest, BlurWithoutTargetsShowsThePictureUnblurred) {
  const fixtures::Picture dot = Paint(
      64, 48, [](uint32_t x, uint32_t y) { return x >= 30 && x < 34 && y >= 22 && y < 26 ? kWhite : kBlack; });
  StartSlideWith(dot, {});
  const Image before = FrameAt(0.0f);
  DS_BlureFX blur;
  blur.radius.SetValue(16);
  // A device that cannot make targets of any size leaves the set empty.
  BackBufferWidth = 0;
  auto& copy = static_cast<DS_BlureFX&>(Build(blur));
  BackBufferWidth = kWidth;
  ASSERT_NE(copy.Effect(), nullptr);
  EXPECT_EQ(copy.Targets()->Target(0), nullptr);
  const Image after = FrameAt(0.1f);
  EXPECT_EQ(Changed(before, after, 0, 64, 1), 0);
}

// Without a mask our sources draw a variant that reads no mask; it must draw what the technique draws
// with a mask that lets the effect apply everywhere. Each effect readies only the one it draws with.
TEST_F(EffectsRenderTest, WithoutAMaskTheVariantThatReadsNoneDrawsTheSamePicture) {
  const GUID fullMask{0x0BADF00D, 0x1234, 0x5678, {7, 7, 7, 7, 7, 7, 7, 7}};
  archive_writer::DocResManagerRecord record;
  archive_writer::GuidImageEntry mask;
  mask.guid = fullMask;
  mask.name = mask.bytes.name = u"full.png";
  mask.bytes.data = fixtures::Png(Paint(64, 64, [](uint32_t, uint32_t) { return kWhite; }), 4);
  record.guidImages.push_back(std::move(mask));
  auto make = [](int kind) -> std::unique_ptr<DS_FX_Constructor> {
    switch (kind) {
      case 0: return StrongWaves(0);
      case 1: return std::make_unique<DS_UnderwaterFX>();
      case 2: return std::make_unique<DS_WaterFX>();
      case 3: {
        auto blur = std::make_unique<DS_BlureFX>();
        blur->radius.SetValue(16);
        return blur;
      }
      default: {
        auto fire = std::make_unique<DS_FireFX>();
        fire->region.SetRect(40.0f, 40.0f, D3DXVECTOR3(32.0f, 24.0f, 0.0f));
        return fire;
      }
    }
  };
  for (const int kind : {0, 1, 2, 3, 4}) {
    for (const int mode : {0, 1}) {
      if (kind == 4 && mode == 1) continue;  // the fire draws over its region whatever its mode
      SCOPED_TRACE(testing::Message() << "kind " << kind << ", mode " << mode);
      Image frames[2];
      std::string techniques[2];
      bool otherReadied[2] = {true, true};
      for (const bool masked : {true, false}) {
        // A document of its own, so that no effect is shared with another build.
        objects_.clear();
        renderer_.reset();
        manager_ = std::make_unique<DS_DocResManager>();
        SetCurrentDocumentSlot(manager_.get());
        StartSlideWith(Gradient(), record);
        std::unique_ptr<DS_FX_Constructor> item = make(kind);
        item->mode.Assign(mode);
        if (masked) item->maskGuid = fullMask;
        DS_FX_Constructor& copy = Build(*item);
        ASSERT_EQ(copy.GetMaskImage() != nullptr, masked);
        frames[masked] = FrameAt(0.3f);
        techniques[masked] = Technique(copy);
        // The effect readied what it draws with when it was made, and not the variant it never draws.
        const std::string& drawn = techniques[masked];
        EXPECT_TRUE(copy.Effect()->IsTechniqueReadied(drawn.c_str())) << drawn;
        const std::string other = masked ? drawn + "NoMask" : drawn.substr(0, drawn.size() - 6);
        otherReadied[masked] = copy.Effect()->IsTechniqueReadied(other.c_str());
      }
      EXPECT_EQ(techniques[0], techniques[1] + "NoMask");
      EXPECT_FALSE(otherReadied[0]);
      EXPECT_FALSE(otherReadied[1]);
      EXPECT_EQ(Changed(frames[1], frames[0], 0, 64, 1), 0);
    }
  }
}

TEST_F(EffectsRenderTest, FireBurnsInsideItsRegionWhateverItsMode) {
  for (const int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    objects_.clear();
    StartSlideWith(Paint(64, 48, [](uint32_t, uint32_t) { return kBlack; }), {});
    DS_FireFX fire;
    fire.mode.Assign(mode);
    fire.region.SetRect(24.0f, 24.0f, D3DXVECTOR3(20.0f, 28.0f, 0.0f));  // 8..32 x 16..40
    Build(fire);
    ExpectFireInRegion();
  }
}

// A fire whose effect, pattern and noise links name ids our module lacks, or a module we do not ship, burns
// with its class's own effect and pictures: the frame of its default links, on a canvas letterboxed into the
// window.
TEST_F(EffectsRenderTest, AFireNamingMediaWeLackBurnsWithItsClasssOwn) {
  struct Case {
    const char* what;
    std::function<void(DS_FireFX&)> name;
  };
  const DS_FileLink3 missingId(kCommonResModule, 9999), missingModule(u"authoring_res.dll", 93);
  const std::vector<Case> cases = {
      {"its own links", [](DS_FireFX&) {}},
      {"an effect id we lack", [&](DS_FireFX& f) { f.effectLink = DS_HLSLEffectFile(missingId.path, 9999); }},
      {"pictures of ids we lack",
       [&](DS_FireFX& f) { f.patternLink = f.noiseLink = DS_ImageFileLink(missingId); }},
      {"a module we lack",
       [&](DS_FireFX& f) {
         f.effectLink = DS_HLSLEffectFile(missingModule.path, 92);
         f.patternLink = f.noiseLink = DS_ImageFileLink(missingModule);
       }},
  };
  std::vector<uint32_t> own;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    objects_.clear();
    StartSlideWith(Paint(96, 48, [](uint32_t, uint32_t) { return kBlack; }), {});
    DS_FireFX fire;
    fire.region.SetRect(24.0f, 24.0f, D3DXVECTOR3(48.0f, 28.0f, 0.0f));
    c.name(fire);
    platform::SRand(7);
    Build(fire);
    const Image frame = FrameAt(0.5f);
    if (own.empty()) {
      own = frame.pixels;
      int burning = 0;
      for (uint32_t pixel : own) burning += Red(pixel) > 60 ? 1 : 0;
      EXPECT_GT(burning, 40);
    } else {
      EXPECT_EQ(frame.pixels, own);
    }
  }
}

// A fire burns as a fire does, not as a box of flames: on a canvas scaled into the window between bars, its
// flames are strongest in the middle of its region and die down towards the region's sides, they reach higher
// in the middle than on either side of it, and they thin out towards the region's top; with the pattern once
// or twice across the region.
TEST_F(EffectsRenderTest, FlamesDieDownTowardsTheSidesAndTopOfTheirRegion) {
  constexpr uint32_t kLeft = 12, kTop = 4, kSize = 40;  // the region on the screen
  constexpr int kFrames = 6;
  for (const unsigned scale : {100u, 50u}) {
    SCOPED_TRACE(testing::Message() << "pattern scale " << scale);
    objects_.clear();
    StartSlideWith(Paint(96, 96, [](uint32_t, uint32_t) { return kBlack; }), {});  // 48 x 48 from x 8
    DS_FireFX fire;
    fire.patternScale.SetValue(scale);
    fire.brightness.SetValue(60);
    fire.region.SetRect(80.0f, 80.0f, D3DXVECTOR3(48.0f, 48.0f, 0.0f));
    Build(fire);
    // The flames' alpha over black (the red of every colour of the ramp), summed over a few frames.
    std::vector<int> alpha(size_t{kSize} * kSize, 0);
    for (int i = 1; i <= kFrames; ++i) {
      const Image frame = FrameAt(0.37f * static_cast<float>(i));
      for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) alpha[y * kSize + x] += Red(frame.at(kLeft + x, kTop + y));
    }
    const auto at = [&](uint32_t x, uint32_t y) { return alpha[y * kSize + x] / kFrames; };
    // The mean alpha of the columns [x0, x1) or of the rows [y0, y1).
    const auto columns = [&](uint32_t x0, uint32_t x1) {
      double sum = 0.0;
      for (uint32_t x = x0; x < x1; ++x)
        for (uint32_t y = 0; y < kSize; ++y) sum += at(x, y);
      return sum / ((x1 - x0) * kSize);
    };
    const auto rows = [&](uint32_t y0, uint32_t y1) {
      double sum = 0.0;
      for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = 0; x < kSize; ++x) sum += at(x, y);
      return sum / ((y1 - y0) * kSize);
    };
    // How high the flames reach in the columns [x0, x1): the mean height above the bottom of the first row
    // from the top whose alpha passes a half.
    const auto reach = [&](uint32_t x0, uint32_t x1) {
      double sum = 0.0;
      for (uint32_t x = x0; x < x1; ++x) {
        uint32_t y = 0;
        while (y < kSize && at(x, y) < 128) ++y;
        sum += kSize - y;
      }
      return sum / (x1 - x0);
    };
    const double middle = columns(15, 25), sides = 0.5 * (columns(0, 5) + columns(35, 40));
    EXPECT_GT(middle, 60.0);
    EXPECT_LT(sides, 0.4 * middle) << "the outer eighths against the middle quarter";
    const double middleReach = reach(15, 25), besideReach = 0.5 * (reach(5, 15) + reach(25, 35));
    EXPECT_GT(middleReach, besideReach + kSize / 10.0) << "no flat top";
    EXPECT_LT(rows(0, 10), rows(30, 40) / 3.0) << "the upper quarter against the lower";
  }
}

void EffectsRenderTest::ExpectFireInRegion() {
  device().SetRenderState(D3DRS_CLIPPLANEENABLE, 0x3);
  const Image frame = FrameAt(0.5f);
  DWORD clipPlanes = 0;
  device().GetRenderState(D3DRS_CLIPPLANEENABLE, &clipPlanes);
  EXPECT_EQ(clipPlanes, 0x3u) << "the clip planes are as they were";
  int burning = 0, litOutside = 0;
  for (uint32_t y = 0; y < 48; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      const D3DCOLOR c = frame.at(x, y);
      const bool inside = x >= 8 && x < 32 && y >= 16 && y < 40;
      if (!inside && (x < 7 || x > 32 || y < 15 || y > 40)) {
        litOutside += (c | 0xFF000000) != kBlack;
      } else if (inside && Red(c) > 60) {
        ++burning;
        EXPECT_GE(Red(c), Green(c)) << "a ramp from red to yellow";
        EXPECT_LE(Blue(c), 8);
      }
    }
  }
  EXPECT_EQ(litOutside, 0) << "the picture outside the region is kept";
  EXPECT_GT(burning, 24 * 24 / 6);
  // The flames stand on the bottom of the region: more fire in its lower half than in its upper.
  int lower = 0, upper = 0;
  for (uint32_t x = 8; x < 32; ++x) {
    for (uint32_t y = 16; y < 28; ++y) upper += Red(frame.at(x, y));
    for (uint32_t y = 28; y < 40; ++y) lower += Red(frame.at(x, y));
  }
  EXPECT_GT(lower, upper);
}

TEST_F(EffectsRenderTest, EveryDrawnKindShowsOnThePictureWithoutBreakingIt) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<DS_FX_Constructor>()> make;
  } cases[] = {
      {"waves", [] { return StrongWaves(1); }},
      {"underwater",
       [] {
         auto fx = std::make_unique<DS_UnderwaterFX>();
         fx->amplitude.SetValue(400);
         return fx;
       }},
      {"water",
       [] {
         auto fx = std::make_unique<DS_WaterFX>();
         fx->mode.Assign(1);
         fx->lightHeight.SetValue(100);
         return fx;
       }},
      {"blur",
       [] {
         auto fx = std::make_unique<DS_BlureFX>();
         fx->radius.SetValue(20);
         fx->mode.Assign(1);
         return fx;
       }},
      {"fire",
       [] {
         auto fx = std::make_unique<DS_FireFX>();
         fx->region.SetRect(64.0f, 48.0f, D3DXVECTOR3(32.0f, 24.0f, 0.0f));
         return fx;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    objects_.clear();
    StartSlideWith(Gradient(), {});
    const Image before = FrameAt(0.0f);
    auto item = c.make();
    ASSERT_NE(Build(*item).Effect(), nullptr);
    const Image after = FrameAt(0.4f);
    EXPECT_GT(Changed(before, after, 0, 64), 64 * 48 / 10);
    // No pixel comes out black, as a value that is not a number would.
    for (const D3DCOLOR pixel : after.pixels) ASSERT_GT(Red(pixel) + Green(pixel) + Blue(pixel), 60) << Hex(pixel);
  }
}

// ---- parameters --------------------------------------------------------------------------------------------

TEST_F(EffectsRenderTest, ParametersOfTheWaves) {
  StartSlideWith(Gradient(), {});
  struct Case {
    unsigned direction;
    int reverse;
    std::vector<float> dir, crest;
  } cases[] = {{0, 0, {-1, 0}, {0, 1}}, {0, 1, {-1, 0}, {-1, 0}}, {90, 0, {0, 1}, {1, 0}}};
  for (const Case& c : cases) {
    objects_.clear();
    DS_WavesFX waves;
    waves.directionDegrees.SetValue(c.direction);
    waves.reverse.SetValue(c.reverse);
    DS_FX_Constructor& copy = Build(waves);
    // Time 12.5 s of effect time: speed 25 over half a second of clock, in steps of 0.2 s at most.
    for (float t = 0.0f; t <= 0.51f; t += 0.1f) objects_.back()->AdvanceTime(t);
    copy.Render(*renderer_);
    ID3DXEffect* fx = copy.Effect();
    EXPECT_TRUE(FloatsNear(Param(fx, "direction", 2), c.dir, 1e-6f));
    EXPECT_TRUE(FloatsNear(Param(fx, "direction_n", 2), c.crest, 1e-6f));
    EXPECT_TRUE(FloatsNear(Param(fx, "time", 1), {1.0f}, 1e-5f));
    EXPECT_TRUE(FloatsNear(Param(fx, "frequency", 1), {1.0f / 0.026f}, 1e-3f));
    EXPECT_TRUE(FloatsNear(Param(fx, "amplitude", 1), {0.0125f}, 1e-7f));
  }
}

TEST_F(EffectsRenderTest, ParametersOfTheUnderwaterAndWaterEffects) {
  StartSlideWith(Paint(80, 60, [](uint32_t, uint32_t) { return kRed; }), {});
  DS_UnderwaterFX underwater;
  DS_FX_Constructor& u = Build(underwater);
  u.Render(*renderer_);
  EXPECT_TRUE(FloatsNear(Param(u.Effect(), "frequency", 2), {(80.0f / 60.0f) / 0.101f, 1.0f / 0.101f}, 1e-3f));
  EXPECT_TRUE(FloatsNear(Param(u.Effect(), "amplitude", 1), {0.00625f}, 1e-7f));

  DS_WaterFX water;
  auto& w = static_cast<DS_WaterFX&>(Build(water));
  objects_.back()->AdvanceTime(0.0f);
  w.Render(*renderer_);
  ID3DXEffect* fx = w.Effect();
  const float k = 999.0f;
  EXPECT_TRUE(FloatsNear(Param(fx, "P1", 3), {-0.998f, -1.0f, -0.998f}));
  EXPECT_TRUE(FloatsNear(Param(fx, "P2", 3), {1.0f, (std::sqrt(k) + k) / (k - 1.0f), 1.0f}, 1e-4f));
  EXPECT_TRUE(FloatsNear(Param(fx, "BampTrans", 4), {0.02f, 0.0f, 0.0f, 0.02f}, 1e-7f));
  const float f = 40.0f * 3.1415927f / 180.0f;
  EXPECT_TRUE(
      FloatsNear(Param(fx, "Direction1", 2), {std::cos(f) * -0.5f / 0.011f, std::sin(f) * -0.5f / 0.011f}, 1e-3f));
  EXPECT_TRUE(
      FloatsNear(Param(fx, "Direction2", 2), {std::cos(f) * -0.5f * 0.005f, std::sin(f) * -0.5f * 0.005f}));
  EXPECT_TRUE(FloatsNear(Param(fx, "Vhalf", 3), {1.0f / std::sqrt(5.0f), 2.0f / std::sqrt(5.0f), 0.0f}));
  EXPECT_TRUE(FloatsNear(Param(fx, "Color", 3), {1.0f, 1.0f, 1.0f}));
  // A profile of 0 or of 1 (raw 0 or 10000) would divide by zero: it stays inside (0, 1).
  for (const unsigned raw : {0u, 10000u, 30000u}) {
    w.p1.SetValue(raw);
    w.Render(*renderer_);
    for (const float value : Param(fx, "P2", 3)) EXPECT_TRUE(std::isfinite(value)) << raw;
  }
}

TEST_F(EffectsRenderTest, ParametersOfTheFireAndTheBlur) {
  StartSlideWith(Paint(80, 60, [](uint32_t, uint32_t) { return kBlack; }), {});
  DS_FireFX fire;
  DS_FX_Constructor& f = Build(fire);
  for (float t = 0.0f; t <= 0.51f; t += 0.1f) objects_.back()->AdvanceTime(t);
  f.Render(*renderer_);
  ID3DXEffect* fx = f.Effect();
  EXPECT_TRUE(FloatsNear(Param(fx, "ColorK1", 3), {1.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(FloatsNear(Param(fx, "ColorK2", 3), {0.0f, 1.0f, 0.0f}));
  EXPECT_TRUE(FloatsNear(Param(fx, "Brightness", 1), {0.3f}));
  EXPECT_TRUE(FloatsNear(Param(fx, "Density", 1), {0.0f}));
  EXPECT_TRUE(FloatsNear(Param(fx, "bg_scale_factor", 2), {1.0f / 80.0f, 1.0f / 60.0f}));
  EXPECT_TRUE(FloatsNear(Param(fx, "c13", 2), {0.0f, 2.3f * 0.5f}, 1e-5f));

  DS_BlureFX blur;
  blur.radius.SetValue(10);
  blur.waveKind.SetValue(2);  // the sine: at effect time 0 it is 0, so the radius is halved
  DS_FX_Constructor& b = Build(blur);
  b.Render(*renderer_);
  EXPECT_TRUE(FloatsNear(Param(b.Effect(), "Radius", 1), {5.0f}));
}

}  // namespace
