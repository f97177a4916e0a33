// The effect base and the geometry bases on the headless device: which technique each mode draws
// where, the region grid moved by a group, and the parameters the bases hand the HLSL code (mask
// position, scale, centre, lines, tilted plane, rotation matrices).
#include <climits>
#include <cmath>

#include "fx/geometry_bases.h"
#include "fx_render_fixture.h"
#include "render/context_slots.h"

namespace {

using namespace fx_testing;

// "Main" paints green, "MainFX" blue, both opaque; every parameter the bases set is declared.
const char kProbeEffect[] = R"(
float4 Scale = float4(-1, -1, -1, -1);
float2 mask_position = float2(-1, -1);
float2 Center;
float3 Ln;
float3 Lt;
float2 t;
float2 n;
float4 Perspective;
float4x4 r_matrix2;
float4x4 r_matrix5;
float4x4 WorldViewProj;
texture Mask;
texture Background;
float4 Green() : COLOR0 { return float4(0, 1, 0, 1); }
float4 Blue() : COLOR0 { return float4(0, 0, 1, 1); }
technique Main { pass { AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; CullMode = None;
                        PixelShader = compile ps_2_0 Green(); } }
technique MainFX { pass { AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; CullMode = None;
                          PixelShader = compile ps_2_0 Blue(); } }
)";

// Test kinds: one drawing over the whole target, one over its region; their geometry follows the
// group offset when asked.
class FullScreenProbe : public DS_FX_Constructor {
 public:
  std::u16string_view ClassName() const override { return u"FullScreenProbe"; }
  void Render(DS_2D_Light& renderer) override { DrawFullScreen(renderer); }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<FullScreenProbe>(*this); }
};

class RegionProbe : public DS_FX_Constructor {
 public:
  std::u16string_view ClassName() const override { return u"RegionProbe"; }
  void LoadEffect(IDirect3DTexture9* mask) override { LoadEffectWithGrid(mask); }
  void Render(DS_2D_Light& renderer) override {
    SetCommonParams(renderer);
    DrawRegion(renderer);
  }
  bool QueryFlag36() override { return follows; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<RegionProbe>(*this); }
  bool follows = true;
};

class PlaneProbe : public DS_PerspectiveBased {
 public:
  std::u16string_view ClassName() const override { return u"PlaneProbe"; }
  void Render(DS_2D_Light&) override {}
  bool QueryFlag36() override { return true; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<PlaneProbe>(*this); }
};

class BaseRenderTest : public FxRenderTest {
 protected:
  void SetUp() override {
    FxRenderTest::SetUp();
    if (HasFatalFailure()) return;
    StartSlideWith(Paint(64, 48, [](uint32_t, uint32_t) { return kRed; }), {});
    probe_ = MakeEffect(kProbeEffect);
  }

  // Builds the item's render object and gives its copy the probe effect.
  DS_FX_Constructor& BuildProbe(DS_FX_Constructor& item) {
    DS_FX_Constructor& copy = Build(item);
    copy.effect = probe_;
    return copy;
  }

  platform::ComPtr<ID3DXEffect> probe_;
};

TEST_F(BaseRenderTest, EachModeDrawsItsTechniqueOverTheAreaOfItsDrawing) {
  struct Case {
    const char* what;
    bool region;
    int mode;
    D3DXVECTOR3 group;
    D3DCOLOR inside, outside;
    int insideX, insideY;
  } cases[] = {
      {"full target, mode 0", false, 0, {0, 0, 0}, kGreen, kGreen, 16, 16},
      {"full target, mode 1", false, 1, {0, 0, 0}, kBlue, kBlue, 16, 16},
      {"region, mode 0", true, 0, {0, 0, 0}, kGreen, kRed, 16, 16},
      {"region, mode 0, in a group", true, 0, {30, 20, 0}, kGreen, kRed, 46, 36},
      {"region, mode 1 draws over the whole target", true, 1, {30, 20, 0}, kBlue, kBlue, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    objects_.clear();
    std::unique_ptr<DS_FX_Constructor> item;
    if (c.region) {
      auto region = std::make_unique<RegionProbe>();
      region->region.SetRect(20.0f, 20.0f, D3DXVECTOR3(16.0f, 16.0f, 0.0f));  // 6..26 in x and y
      item = std::move(region);
    } else {
      item = std::make_unique<FullScreenProbe>();
    }
    item->mode.Assign(c.mode);
    DS_FX_Constructor& copy = BuildProbe(*item);
    objects_.back()->SetPointer(c.group.x, c.group.y, c.group.z);
    const Image frame = FrameAt(0.0f);
    EXPECT_EQ(frame.at(c.insideX, c.insideY) | 0xFF000000, c.inside);
    EXPECT_EQ(frame.at(60, 2) | 0xFF000000, c.outside);
    EXPECT_STREQ(copy.effect->GetCurrentTechnique(), c.mode == 0 ? "Main" : "MainFX");
  }
}

TEST_F(BaseRenderTest, TheMaskMovesWithTheGroupAndTheScaleFollowsAspectAndZoom) {
  FullScreenProbe item;
  item.zoom.SetValue(25);  // 0.5
  DS_FX_Constructor& copy = BuildProbe(item);
  FrameAt(0.0f);
  // Outside a group the mask is not moved.
  EXPECT_TRUE(FloatsNear(Param(probe_.Get(), "mask_position", 2), {0.0f, 0.0f}));
  // DrawFullScreen sets two components; the others keep what they held.
  const float aspect = 64.0f / 48.0f;
  EXPECT_TRUE(FloatsNear(Param(probe_.Get(), "Scale", 4), {aspect / 0.5f, 2.0f, -1.0f, -1.0f}));

  copy.SetPointer(10.0f, 20.0f, 0.0f);
  copy.SetCommonParams(*renderer_);
  EXPECT_TRUE(FloatsNear(Param(probe_.Get(), "Scale", 4), {aspect / 0.5f, 2.0f, 0.5f / aspect, 0.5f}));
  copy.SetMaskPosition(*renderer_);
  EXPECT_TRUE(FloatsNear(Param(probe_.Get(), "mask_position", 2), {-10.0f / 64.0f, -20.0f / 48.0f}));

  // A zoom of 0, which a record may hold, gives finite values.
  copy.zoom.SetValue(0);
  copy.SetCommonParams(*renderer_);
  for (const float value : Param(probe_.Get(), "Scale", 4)) EXPECT_TRUE(std::isfinite(value));
}

TEST_F(BaseRenderTest, CentreAndLinesInTextureSpace) {
  PlaneProbe item;
  item.centre.value = D3DXVECTOR3(16.0f, 12.0f, 0.0f);
  item.hasGeometry = true;
  item.direction.SetValue(0);
  DS_PerspectiveBased& copy = static_cast<DS_PerspectiveBased&>(BuildProbe(item));
  copy.UpdateLine();
  copy.SetLineParams(*renderer_);
  EXPECT_TRUE(FloatsNear(Param(probe_.Get(), "Center", 2), {0.25f, 0.25f}));
  const auto n = Param(probe_.Get(), "n", 2), t = Param(probe_.Get(), "t", 2);
  EXPECT_NEAR(n[0], 1.0f, 1e-6f);
  EXPECT_NEAR(n[1], 0.0f, 1e-6f);
  EXPECT_NEAR(t[0], 0.0f, 1e-6f);
  EXPECT_NEAR(t[1], -1.0f, 1e-6f);
  // "Ln" is the signed texture-space distance from the line along the direction through the centre.
  const auto ln = Param(probe_.Get(), "Ln", 3);
  auto distance = [&](float u, float v) { return ln[0] * u + ln[1] * v + ln[2]; };
  EXPECT_NEAR(distance(0.25f, 0.25f), 0.0f, 1e-6f);
  EXPECT_NEAR(distance(0.9f, 0.25f), 0.0f, 1e-6f);
  EXPECT_NEAR(std::fabs(distance(0.25f, 0.75f)), 0.5f, 1e-5f);
  const auto lt = Param(probe_.Get(), "Lt", 3);
  EXPECT_NEAR(lt[0] * 0.25f + lt[1] * 0.9f + lt[2], 0.0f, 1e-6f);

  // In a group, the centre follows the offset in modes 1 and 2 (in mode 0 the grid moves instead).
  copy.SetPointer(16.0f, 0.0f, 0.0f);
  copy.SetCenterParam(*renderer_);
  EXPECT_TRUE(FloatsNear(Param(probe_.Get(), "Center", 2), {0.5f, 0.25f}));
  copy.mode.Assign(1);
  copy.UpdateLine();
  EXPECT_NEAR(copy.ln.x * 0.5f + copy.ln.y * 0.25f + copy.ln.z, 0.0f, 1e-6f);
}

TEST_F(BaseRenderTest, TiltedPlaneAndRotationMatrices) {
  PlaneProbe item;
  item.centre.value = D3DXVECTOR3(32.0f, 24.0f, 0.0f);
  item.hasGeometry = true;
  item.tilt.SetValue(30);
  item.direction.SetValue(90);
  DS_PerspectiveBased& copy = static_cast<DS_PerspectiveBased&>(BuildProbe(item));
  copy.SetPerspectiveParams(*renderer_);
  const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
  const auto perspective = Param(probe_.Get(), "Perspective", 4);
  EXPECT_NEAR(perspective[0], c, 1e-5f);
  EXPECT_NEAR(perspective[1], s, 1e-5f);
  EXPECT_NEAR(perspective[2], 0.8f * c / s, 1e-4f);
  EXPECT_NEAR(perspective[3], 0.2f * c / s, 1e-4f);
  // "r_matrix5" takes a texture coordinate, as the row vector (u, v, 1), to its pixel offset from the
  // centre.
  const auto m5 = Param(probe_.Get(), "r_matrix5", 16);
  auto apply = [&](float u, float v) {
    return std::pair<float, float>(u * m5[0] + v * m5[4] + m5[8], u * m5[1] + v * m5[5] + m5[9]);
  };
  const auto atCentre = apply(0.5f, 0.5f);
  EXPECT_NEAR(atCentre.first, 0.0f, 1e-4f);
  EXPECT_NEAR(atCentre.second, 0.0f, 1e-4f);
  const auto right = apply(0.5f + 8.0f / 64.0f, 0.5f);
  EXPECT_NEAR(right.first, 8.0f, 1e-3f);
  EXPECT_NEAR(right.second, 0.0f, 1e-3f);

  // An upright plane (tilt 0, the default) passes finite values.
  copy.tilt.SetValue(0);
  copy.SetPerspectiveParams(*renderer_);
  for (const float value : Param(probe_.Get(), "Perspective", 4)) EXPECT_TRUE(std::isfinite(value));

  // The rotation about a point and its inverse: their product is the identity for (u, v, 1), for a
  // stored direction of 2^31 - 1 degrees too.
  for (const int angle : {0, 35, 200, INT_MAX}) {
    SetRotationMatrices(*renderer_, probe_.Get(), angle, 20.0f, 30.0f);
    D3DXMATRIX into(Param(probe_.Get(), "r_matrix2", 16).data()),
        back(Param(probe_.Get(), "r_matrix5", 16).data());
    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, &into, &back);
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 2; ++column)
        EXPECT_NEAR(product.m[row][column], row == column ? 1.0f : 0.0f, 1e-5f) << angle;
  }
  SetRotationMatrices(*renderer_, probe_.Get(), 0, 0.0f, 0.0f);
  const auto m2 = Param(probe_.Get(), "r_matrix2", 16);
  EXPECT_NEAR(m2[0], 0.0f, 1e-6f);
  EXPECT_NEAR(m2[1], 1.0f, 1e-6f);
  EXPECT_NEAR(m2[4], -1.0f, 1e-6f);
}

TEST_F(BaseRenderTest, AnEffectWithoutACentreOfItsOwnIsCentredWhenLoaded) {
  struct Case {
    const char* what;
    uint8_t keepGuid;
    bool hasGeometry;
    float expectedX;
  } cases[] = {{"made without a record", 0, false, 32.0f},
               {"read from a record that carries no geometry", 1, false, 32.0f},
               {"read with its centre", 1, true, 5.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaneProbe item;
    item.keepGuid = c.keepGuid;
    item.hasGeometry = c.hasGeometry;
    item.centre.value = D3DXVECTOR3(5.0f, 6.0f, 0.0f);
    auto& copy = static_cast<DS_CentralBased&>(Build(item));
    EXPECT_EQ(copy.centre.value.x, c.expectedX);
    EXPECT_EQ(copy.keepGuid, 1);
  }
}

}  // namespace
