// The effects of our resource module common_res.dll: each offers every technique and parameter that the
// program's parts set on it, each technique draws what its callers expect of it, and a name that a caller sets
// on one of them without the effect declaring it is reported (effects that projects store are not checked).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/blur_surface.h"
#include "platform/sys/diagnostics.h"
#include "renderer_fixture.h"

namespace {

using platform::testing::ColorNear;
using platform::testing::Image;

// Takes the reports of undeclared names while it lives, instead of the test program's handler.
class CapturedReports {
 public:
  CapturedReports() : harness_(platform::UndeclaredNameHandler()) {
    platform::SetUndeclaredNameHandler([this](const std::string& message) { messages.push_back(message); });
  }
  ~CapturedReports() { platform::SetUndeclaredNameHandler(harness_); }
  std::vector<std::string> messages;

 private:
  platform::DiagnosticHandler harness_;
};

class ModuleEffectsTest : public renderer_testing::RendererTest {
 protected:
  EffectRef ModuleEffect(uint16_t id) {
    EffectRef effect = manager_->GetEffect(DS_HLSLEffectFile(u"common_res.dll", id));
    EXPECT_TRUE(effect) << "common_res.dll effect " << id;
    return effect;
  }

  // Every pass of `technique` over the whole back buffer, with `colour` at the vertices.
  void DrawThrough(ID3DXEffect* effect, const char* technique, D3DCOLOR colour) {
    ASSERT_EQ(effect->SetTechnique(technique), S_OK) << technique;
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), S_OK);
    for (UINT pass = 0; pass < passes; ++pass) {
      effect->BeginPass(pass);
      DrawScreenQuad(0, 0, kWidth, kHeight, colour);
      effect->EndPass();
    }
    effect->End();
  }
};

// The names are those the parts set: a missing one would leave a caller drawing with whatever technique or
// value was there before.
TEST_F(ModuleEffectsTest, EachEffectOffersTheNamesItsCallersSet) {
  const struct {
    uint16_t id;
    std::vector<const char*> techniques;
    std::vector<const char*> parameters;
  } effects[] = {
      {306,
       {"BlendNormal", "BlendSum", "BlendNormal_PMTexture", "BlendSum_PMTexture", "BlendNormal_AlphaPM"},
       {"Texture0", "Texture1"}},
      {202,
       {"GaussianBlurVFirst", "GaussianBlurH", "GaussianBlurV", "DrawGlowNormal", "DrawGlowScreen",
        "DrawGlowColorDodge", "DrawGlowLinearDodge", "InnerGlowFirstStep", "MaskedNormalEffect"},
       {"Texture", "TexW", "TexH", "GlowTexture", "GlowColor", "GlowBrightness", "Background", "Mask", "Color"}},
      {185,
       {"BlendNormal", "BlendNormal_AlphaPM", "BlendSum", "DrawGlowNormal", "DrawGlowScreen", "PartyBalloon",
        "BlendMultiplay"},
       {"Texture0", "Texture1", "Texture2", "Background", "GlowColor", "GlowBrightness", "LightMapsOpacity"}},
      {97, {"Blend_Max", "Blend_Normal", "Blend_Screen", "Common"}, {"Texture1", "Texture2", "BlendColor"}},
      {116, {"Blend_Normal"}, {"Texture", "Color"}},
      {423,
       {"Main"},
       {"GradientTex", "NoiseTex", "color1", "color2", "noise_shift", "noise_params", "time", "phase_3rd",
        "phase_1st"}},
      {424,
       {"Main", "MainFX"},
       {"Scale", "Mask", "Background", "mul_color", "soft_light_color", "Fade", "Disaturate"}},
  };
  for (const auto& e : effects) {
    SCOPED_TRACE(e.id);
    EffectRef effect = ModuleEffect(e.id);
    ASSERT_TRUE(effect);
    for (const char* technique : e.techniques) EXPECT_EQ(effect->SetTechnique(technique), S_OK) << technique;
    for (const char* parameter : e.parameters) EXPECT_TRUE(effect->HasParameter(parameter)) << parameter;
  }
}

// One draw per technique with textures of one colour each, over a back buffer of grey 0x40: the colour that
// results shows the technique's arithmetic (tint, premultiplication, blending, the glow's blend modes).
TEST_F(ModuleEffectsTest, TechniquesComputeTheirColours) {
  struct TextureValue {
    const char* parameter;
    D3DCOLOR texel;
  };
  struct FloatValue {
    const char* parameter;
    std::vector<float> values;
  };
  const struct {
    uint16_t id;
    const char* technique;
    std::vector<TextureValue> textures;
    std::vector<FloatValue> floats;
    D3DCOLOR vertex;
    D3DCOLOR expected;  // red, green, blue
  } cases[] = {
      // Picture quads: premultiplied frames tinted by the vertex colour.
      {306, "BlendNormal_PMTexture", {{"Texture0", 0x80808080}}, {}, 0xFFFF0000, 0xA02020},
      {306, "BlendSum_PMTexture", {{"Texture0", 0x80808080}}, {}, 0xFFFF0000, 0xC04040},
      {306, "BlendNormal", {{"Texture0", 0x80FFFFFF}, {"Texture1", 0xFF00FF00}}, {}, 0xFFFFFFFF, 0x20A020},
      {306, "BlendSum", {{"Texture0", 0x80FFFFFF}, {"Texture1", 0xFF00FF00}}, {}, 0xFFFFFFFF, 0x40C040},
      {306, "BlendNormal_AlphaPM", {{"Texture0", 0xFFFFFFFF}}, {}, 0x80FFFFFF, 0xA0A0A0},
      // The capture mask is the coverage in every channel, whatever the frame's colour.
      {306, "BlendNormal_AlphaPM", {{"Texture0", 0x80800000}}, {}, 0xFFFFFFFF, 0xA0A0A0},
      // Particles and halos.
      {185, "BlendNormal", {{"Texture0", 0x80FFFFFF}}, {}, 0xFFFF0000, 0xA02020},
      {185, "BlendNormal_AlphaPM", {{"Texture0", 0x80808080}}, {}, 0x80FF0000, 0x703030},
      {185, "BlendSum", {{"Texture0", 0x80FFFFFF}}, {}, 0xFFFFFFFF, 0xC0C0C0},
      {185,
       "PartyBalloon",
       {{"Texture0", 0xFF808080}, {"Texture1", 0xFFFF0000}, {"Texture2", 0xFF0000FF}},
       {{"LightMapsOpacity", {1.0f, 0.25f, 0.5f}}},
       0xFFFFFFFF,
       0xC080FF},
      {185,
       "DrawGlowNormal",
       {{"Texture0", 0x80000000}},
       {{"GlowColor", {1.0f, 0.0f, 0.0f}}, {"GlowBrightness", {1.0f}}},
       0xFFFFFFFF,
       0xA02020},
      {185,
       "DrawGlowScreen",
       {{"Texture0", 0x80000000}, {"Background", 0xFF404040}},
       {{"GlowColor", {1.0f, 0.0f, 0.0f}}, {"GlowBrightness", {1.0f}}},
       0xFFFFFFFF,
       0xA04040},
      // A capture drawn with colour writes only: its brightest channel is its coverage.
      {185,
       "DrawGlowNormal",
       {{"Texture0", 0x00008000}},
       {{"GlowColor", {0.0f, 0.0f, 1.0f}}, {"GlowBrightness", {1.0f}}},
       0xFFFFFFFF,
       0x2020A0},
      {185, "BlendMultiplay", {{"Texture0", 0xFF80FFFF}, {"Background", 0xFF808080}}, {}, 0xFFFFFFFF, 0x408080},
      // Blur and glow composition.
      {202,
       "GaussianBlurH",
       {{"Texture", 0xFF804020}},
       {{"TexW", {8.0f}}, {"TexH", {8.0f}}},
       0xFFFFFFFF,
       0x804020},
      {202,
       "DrawGlowNormal",
       {{"GlowTexture", 0x80000000}},
       {{"GlowColor", {0.0f, 0.0f, 1.0f}}, {"GlowBrightness", {2.0f}}},
       0xFFFFFFFF,
       0x0000FF},
      // A capture drawn while alpha is not written carries its mask in the colour.
      {202,
       "DrawGlowNormal",
       {{"GlowTexture", 0x00808080}},
       {{"GlowColor", {0.0f, 0.0f, 1.0f}}, {"GlowBrightness", {2.0f}}},
       0xFFFFFFFF,
       0x0000FF},
      {202,
       "DrawGlowScreen",
       {{"GlowTexture", 0x80000000}, {"Background", 0xFF404040}},
       {{"GlowColor", {1.0f, 0.0f, 0.0f}}, {"GlowBrightness", {1.0f}}},
       0xFFFFFFFF,
       0xA04040},
      {202,
       "DrawGlowColorDodge",
       {{"GlowTexture", 0x80000000}, {"Background", 0xFF404040}},
       {{"GlowColor", {1.0f, 0.0f, 0.0f}}, {"GlowBrightness", {1.0f}}},
       0xFFFFFFFF,
       0x804040},
      {202,
       "DrawGlowLinearDodge",
       {{"GlowTexture", 0x80000000}, {"Background", 0xFF404040}},
       {{"GlowColor", {1.0f, 0.0f, 0.0f}}, {"GlowBrightness", {1.0f}}},
       0xFFFFFFFF,
       0xC04040},
      {202, "InnerGlowFirstStep", {{"Texture", 0x40000000}}, {}, 0xFFFFFFFF, 0xBFBFBF},
      {202, "InnerGlowFirstStep", {{"Texture", 0x00404040}}, {}, 0xFFFFFFFF, 0xBFBFBF},
      {202,
       "DrawGlowLinearDodge",
       {{"GlowTexture", 0x00800000}, {"Background", 0xFF404040}},
       {{"GlowColor", {1.0f, 0.0f, 0.0f}}, {"GlowBrightness", {1.0f}}},
       0xFFFFFFFF,
       0xC04040},
      {202,
       "MaskedNormalEffect",
       {{"Mask", 0xFF000000}, {"Texture", 0x80000000}},
       {{"Color", {0.0f, 0.0f, 1.0f, 1.0f}}},
       0xFFFFFFFF,
       0x2020A0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.technique);
    EffectRef effect = ModuleEffect(c.id);
    ASSERT_TRUE(effect);
    std::vector<platform::ComPtr<IDirect3DTexture9>> textures;
    for (const TextureValue& t : c.textures) {
      textures.push_back(MakeTexture(4, 4, std::vector<D3DCOLOR>(16, t.texel)));
      EXPECT_EQ(effect->SetTexture(t.parameter, textures.back().Get()), S_OK) << t.parameter;
    }
    for (const FloatValue& f : c.floats) {
      EXPECT_EQ(effect->SetFloatArray(f.parameter, f.values.data(), static_cast<UINT>(f.values.size())), S_OK)
          << f.parameter;
    }
    device().BeginScene();
    ClearTo(0xFF404040);
    DrawThrough(effect.Get(), c.technique, c.vertex);
    device().SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device().EndScene();
    EXPECT_TRUE(ColorNear(Read().at(kWidth / 2, kHeight / 2) & 0x00FFFFFF, c.expected, 2));
  }
}

// Full-target techniques that read a picture of the target's size read each pixel's own texel: a single
// bright texel comes out where it was, not beside it.
TEST_F(ModuleEffectsTest, FullTargetPassesKeepThePictureInPlace) {
  StartSlide(fixtures::Picture{16, 16, std::vector<D3DCOLOR>(256, 0xFF000000)});
  const struct {
    uint16_t id;
    const char* technique;
    const char* picture;                     // the texture that holds the dot
    std::vector<const char*> whiteTextures;  // the others, opaque white
    std::vector<const char*> clearTextures;  // transparent black
  } cases[] = {
      {202, "DrawGlowScreen", "Background", {}, {"GlowTexture"}},
      {202, "MaskedNormalEffect", "Mask", {"Texture"}, {}},
      {185, "DrawGlowScreen", "Background", {}, {"Texture0"}},
      {185, "BlendMultiplay", "Background", {"Texture0"}, {}},
  };
  constexpr uint32_t kSize = 8, kDotX = 3, kDotY = 5;
  std::vector<D3DCOLOR> dot(kSize * kSize, 0x00000000);
  dot[kDotY * kSize + kDotX] = 0xFFFFFFFF;
  const platform::ComPtr<IDirect3DTexture9> dotTexture = MakeTexture(kSize, kSize, dot);
  const platform::ComPtr<IDirect3DTexture9> white = MakeTexture(kSize, kSize, std::vector<D3DCOLOR>(64, ~0u));
  const platform::ComPtr<IDirect3DTexture9> clear = MakeTexture(kSize, kSize, std::vector<D3DCOLOR>(64, 0u));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.technique);
    EffectRef effect = ModuleEffect(c.id);
    ASSERT_TRUE(effect);
    effect->SetTexture(c.picture, dotTexture.Get());
    for (const char* name : c.whiteTextures) effect->SetTexture(name, white.Get());
    for (const char* name : c.clearTextures) effect->SetTexture(name, clear.Get());
    const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (effect->HasParameter("Color")) effect->SetFloatArray("Color", colour, 4);
    if (effect->HasParameter("GlowBrightness")) effect->SetFloat("GlowBrightness", 1.0f);
    ASSERT_EQ(effect->SetTechnique(c.technique), S_OK);
    // A target of the picture's size, drawn as the blur passes draw theirs: the renderer's full-target quad.
    QVK_BlurSurface surface;
    surface.baseWidth = surface.baseHeight = kSize;
    surface.OnResetDevice();
    device().BeginScene();
    surface.BeginCapture(*renderer_);
    renderer_->DrawMesh(renderer_->GetMeshNode(), effect.Get());
    surface.Blur(*renderer_, 0);  // no blur effect: only the targets and the view come back
    device().EndScene();
    SurfaceRef level;
    surface.targetA->GetSurfaceLevel(0, &level);
    const Image image = Read(level.Get());
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = 0; x < kSize; ++x) {
        const D3DCOLOR expected = x == kDotX && y == kDotY ? 0xFFFFFF : 0x000000;
        EXPECT_TRUE(ColorNear(image.at(x, y) & 0x00FFFFFF, expected, 2)) << x << "," << y;
      }
    }
  }
}

// A name our own effect lacks is reported with the effect and the name, and the call still fails as it always
// did; the same source stored by a project is taken as it is.
TEST_F(ModuleEffectsTest, UndeclaredNamesOfOurOwnEffectsAreReported) {
  CapturedReports reports;
  EffectRef own = ModuleEffect(306);
  ASSERT_TRUE(own);
  ASSERT_EQ(own->SetTechnique("BlendSum"), S_OK);
  EXPECT_EQ(own->SetTechnique("BlendScreen"), D3DERR_INVALIDCALL);
  EXPECT_STREQ(own->GetCurrentTechnique(), "BlendSum");
  EXPECT_EQ(own->SetFloat("Opacity", 0.5f), D3DERR_INVALIDCALL);
  EXPECT_EQ(own->SetTexture("Texture2", nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(own->SetTexture("Texture0", nullptr), S_OK);
  EXPECT_EQ(reports.messages,
            (std::vector<std::string>{"effect 'common_res.dll 306' declares no technique 'BlendScreen'",
                                      "effect 'common_res.dll 306' declares no parameter 'Opacity'",
                                      "effect 'common_res.dll 306' declares no parameter 'Texture2'"}));

  // The same bytes under another module's name, as a project's own module would hold them.
  const auto bytes = FindModuleResource(LoadModuleCached(u"common_res.dll"), 306, platform::ResourceId(RT_RCDATA));
  ASSERT_TRUE(bytes);
  WriteModule("project_effects.dll", {resource_testing::RawData(306, {bytes->begin(), bytes->end()})});
  EffectRef stored = manager_->GetEffect(DS_HLSLEffectFile(u"project_effects.dll", 306));
  ASSERT_TRUE(stored);
  reports.messages.clear();
  EXPECT_EQ(stored->SetTechnique("BlendScreen"), D3DERR_INVALIDCALL);
  EXPECT_EQ(stored->SetFloat("Opacity", 0.5f), D3DERR_INVALIDCALL);
  EXPECT_TRUE(reports.messages.empty());
}

}  // namespace
