// Every effect kind that can read only the objects directly beneath it (mode 2, or its own selector for
// the blended lights and the caustics), drawn over a fire on a letterboxed picture with another object
// beside the fire: the fire is still seen where it burns, and the object beside it stays as it was.
#include <algorithm>
#include <string>
#include <vector>

#include "core/class_registry.h"
#include "document/render_object.h"
#include "fx/fire.h"
#include "fx/layer_effects.h"
#include "fx/lighting_effects.h"
#include "fx/line_effects.h"
#include "fx_render_fixture.h"
#include "platform/sys/strings.h"

namespace {

using namespace fx_testing;

const char kIsolationSolidEffect[] = R"(
float4 Colour = float4(0.0, 0.0, 1.0, 1.0);
float4 Solid() : COLOR0 { return Colour; }
technique Solid { pass P0 { AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
                            PixelShader = compile ps_2_0 Solid(); } }
)";

// Pixels of the box [x0, x1) x [y0, y1) of `a` that differ from `b` by more than `tolerance`.
int CountDiffering(const Image& a, const Image& b, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1,
                   int tolerance) {
  int count = 0;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) count += ChannelDifference(a.at(x, y), b.at(x, y)) > tolerance;
  return count;
}

// Puts `fx` in the mode that reads the objects beneath it; false for a kind that has none.
bool ReadObjectsBeneath(DS_FX_Constructor& fx) {
  if (auto* light = dynamic_cast<DS_LightFX_II*>(&fx)) {
    light->modeSelector.Assign(1);
    light->strength.SetValue(60);
    light->colour.value = 0x00FF8040;
  } else if (auto* caustics = dynamic_cast<DS_CausticFX*>(&fx)) {
    caustics->layerMode.Assign(1);
  } else if (auto* erase = dynamic_cast<DS_EraseLayerFX*>(&fx)) {
    erase->mode.Assign(2);
    erase->invert.Assign(1);  // shows what its mask covers: with no mask, everything beneath
  } else {
    fx.mode.Assign(2);
  }
  return fx.IsMode2();
}

using IsolationRenderTest = FxRenderTest;

TEST_F(IsolationRenderTest, EveryEffectOverTheObjectsBeneathItKeepsThemInSight) {
  const platform::ComPtr<ID3DXEffect> solid = MakeEffect(kIsolationSolidEffect);
  ASSERT_TRUE(solid);
  // 80 x 40 fitted inside the 64 x 48 target: 0.8 of its size, with bands of 8 rows above and below.
  StartSlideWith(Paint(80, 40, [](uint32_t x, uint32_t y) { return 0xFF000000u | (30u + y) << 8 | (60u + x); }), {});
  // The fire burns over the canvas box (10..38, 6..34), the target box (8..30, 12..35); the blue square
  // beside it covers (52..68, 12..28), the target box (42..54, 18..30).
  const auto fire = [] {
    auto item = std::make_unique<DS_FireFX>();
    item->region.SetRect(28.0f, 28.0f, D3DXVECTOR3(24.0f, 20.0f, 0.0f));
    return item;
  };
  const auto square = [&] {
    DS_SafePtr<DS_ABObj> object = scene_testing::MakeObject();
    auto quad = std::make_shared<DS_MeshNode>();
    quad->BuildGrid(1, 1);
    quad->SetGridCorners({52, 12, 0, 0, 0}, {68, 12, 0, 1, 0}, {52, 28, 0, 0, 1}, {68, 28, 0, 1, 1});
    scene_testing::AsTest(object).draw = [quad, &solid](DS_2D_Light& renderer) {
      renderer.DrawIndexedMesh(*quad, solid.Get());
    };
    return object;
  };
  const Image picture = FrameAt(0.0f);
  std::unique_ptr<DS_FireFX> fireItem = fire();
  Build(*fireItem);
  objects_.push_back(square());
  const Image plain = FrameAt(0.5f);
  const int burning = CountDiffering(plain, picture, 8, 30, 12, 35, 24);
  ASSERT_GT(burning, 100) << "the fire burns";
  ASSERT_EQ(CountDiffering(plain, picture, 43, 53, 19, 29, 24), 100) << "the square stands beside it";

  // The clouds and the pattern lay a picture of their own over the whole target whatever their mode: they
  // cover the square beside the fire as well.
  const std::vector<std::string> ownPicture = {"DS_CloudFX", "DS_PatternBrush", "DS_PatternBrushC"};
  std::vector<std::string> without;
  int tried = 0;
  for (const qvk_string& name : GetSceneObjectRegistry().Keys()) {
    std::unique_ptr<DS_ABObj_Constructor> item = GetSceneObjectRegistry().Find(name)->CreateDefault();
    auto* fx = dynamic_cast<DS_FX_Constructor*>(item.get());
    if (fx == nullptr) continue;
    const std::string kind = platform::Utf8FromUtf16(name);
    if (!ReadObjectsBeneath(*fx)) {
      without.push_back(kind);
      continue;
    }
    SCOPED_TRACE(kind);
    ++tried;
    objects_.clear();
    Build(*fx);
    fireItem = fire();
    Build(*fireItem);
    objects_.push_back(square());
    const Image frame = FrameAt(0.5f);
    EXPECT_GT(CountDiffering(frame, picture, 8, 30, 12, 35, 24), burning / 2) << "the fire still shows";
    if (std::find(ownPicture.begin(), ownPicture.end(), kind) == ownPicture.end()) {
      EXPECT_EQ(CountDiffering(frame, plain, 42, 54, 18, 30, 6), 0) << "the square beside it is untouched";
    }
    EXPECT_EQ(CountDiffering(frame, picture, 0, 64, 0, 8, 0), 0) << "the band stays black";
  }
  EXPECT_GE(tried, 25);
  EXPECT_EQ(without, std::vector<std::string>{"DS_FireFX"}) << "only the fire has no such mode";
}

}  // namespace
