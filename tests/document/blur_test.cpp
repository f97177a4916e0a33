// Blur and glow surfaces: target sizes from the strength, the pass sequence and its bookkeeping on the
// renderer, the blur effect of common_res.dll spreading a dot evenly, and surfaces without an effect
// or targets.
#include <gtest/gtest.h>

#include <cstdlib>

#include "document/blur_surface.h"
#include "renderer_fixture.h"

namespace {

using platform::testing::Image;

TEST(BlurSurfaceTest, TargetSizeFollowsTheStrength) {
  const struct {
    uint32_t baseWidth, baseHeight, strength, width, height;
  } cases[] = {
      {1024, 768, 0, 1024, 768}, {1024, 768, 50, 512, 384}, {1024, 768, 95, 204, 153},
      {3, 3, 80, 1, 1},          {0, 5, 10, 1, 4},
  };
  for (const auto& c : cases) {
    QVK_BlurSurface surface;
    surface.baseWidth = c.baseWidth;
    surface.baseHeight = c.baseHeight;
    surface.strength.value = c.strength;
    surface.UpdateTargetSize();
    EXPECT_EQ(surface.targetWidth, c.width) << c.baseWidth << " at " << c.strength;
    EXPECT_EQ(surface.targetHeight, c.height) << c.baseHeight << " at " << c.strength;
  }
}

// Each technique adds its own marker to what it reads, so the contents of A and B tell which passes
// ran, in which order and between which targets.
const char kMarkerEffect[] = R"(
texture Texture;
float TexW = 1.0;
float TexH = 1.0;
sampler2D Source = sampler_state { Texture = <Texture>; MinFilter = Point; MagFilter = Point;
                                   AddressU = Clamp; AddressV = Clamp; };
float4 Read(float2 uv) { return tex2D(Source, uv + float2(0.5 / TexW, 0.5 / TexH)); }
float4 First(float2 uv : TEXCOORD0) : COLOR0 { return Read(uv) + float4(0.125, 0.0, 0.0, 0.0); }
float4 Vertical(float2 uv : TEXCOORD0) : COLOR0 { return Read(uv) + float4(0.0, 0.0, 0.125, 0.0); }
float4 Horizontal(float2 uv : TEXCOORD0) : COLOR0 { return Read(uv) + float4(0.0, 0.125, 0.0, 0.0); }
technique GaussianBlurVFirst { pass P0 { AlphaBlendEnable = false; PixelShader = compile ps_2_0 First(); } }
technique GaussianBlurV { pass P0 { AlphaBlendEnable = false; PixelShader = compile ps_2_0 Vertical(); } }
technique GaussianBlurH { pass P0 { AlphaBlendEnable = false; PixelShader = compile ps_2_0 Horizontal(); } }
)";

class BlurTest : public renderer_testing::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    StartSlide(fixtures::Picture{16, 16, std::vector<D3DCOLOR>(256, 0xFF000000)});
  }

  // A surface of `size` x `size` targets at strength 0, with `effect`.
  std::unique_ptr<QVK_BlurSurface> Surface(uint32_t size, ID3DXEffect* effect) {
    auto surface = std::make_unique<QVK_BlurSurface>();
    surface->baseWidth = surface->baseHeight = size;
    surface->OnResetDevice();
    surface->effect = effect;
    return surface;
  }

  // Reads the red, green and blue bytes at (x, y) of a target.
  uint32_t RgbAt(IDirect3DTexture9* texture, uint32_t x, uint32_t y) {
    SurfaceRef level;
    texture->GetSurfaceLevel(0, &level);
    return Read(level.Get()).at(x, y) & 0x00FFFFFF;
  }

  bool OnTheBackBuffer() {
    SurfaceRef target, backBuffer;
    device().GetRenderTarget(0, &target);
    device().GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    return target.Get() == backBuffer.Get();
  }
};

TEST_F(BlurTest, PassesRunInOrderAndEndInA) {
  platform::ComPtr<ID3DXEffect> markers = MakeEffect(kMarkerEffect);
  const struct {
    int n;
    uint32_t a, b;  // red: first vertical passes, green: horizontal, blue: later vertical
  } cases[] = {{0, 0x202000, 0x200000}, {-1, 0x202000, 0x200000}, {2, 0x206040, 0x204040}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    auto surface = Surface(8, markers.Get());
    renderer_->flags = DS_2D_Light::kLayerOpen | DS_2D_Light::kPremultiplyPending;
    const size_t views = renderer_->viewStack.size();
    const QuadCorners viewQuad = renderer_->viewQuad;
    device().BeginScene();
    surface->BeginCapture(*renderer_);
    EXPECT_EQ(renderer_->flags & DS_2D_Light::kBlurCapturing, DS_2D_Light::kBlurCapturing);
    EXPECT_EQ(context_.fitMode, DS_RenderContext::kDirect);
    surface->Blur(*renderer_, c.n);
    device().EndScene();
    // The renderer's other flags, its view and the screen target come back.
    EXPECT_EQ(renderer_->flags, DS_2D_Light::kLayerOpen | DS_2D_Light::kPremultiplyPending);
    EXPECT_EQ(renderer_->viewStack.size(), views);
    EXPECT_EQ(renderer_->viewQuad.c[3].x, viewQuad.c[3].x);
    EXPECT_EQ(context_.fitMode, 1);
    EXPECT_TRUE(OnTheBackBuffer());
    EXPECT_EQ(RgbAt(surface->targetA.Get(), 3, 5), c.a);
    EXPECT_EQ(RgbAt(surface->targetB.Get(), 3, 5), c.b);
    float texW = 0.0f;
    markers->GetFloatArray("TexW", &texW, 1);
    EXPECT_EQ(texW, 8.0f);
  }
}

// A white dot in the middle of a 21 x 21 capture, blurred by the effect of common_res.dll: the light
// spreads to the neighbours, equally in all four directions, and the dot stays where it was.
TEST_F(BlurTest, BlurredDotSpreadsEvenly) {
  DS_HLSLEffectFile link;
  link.path = u"common_res.dll";
  link.id = 202;
  EffectRef blur = manager_->GetEffect(link);
  ASSERT_TRUE(blur);
  auto surface = Surface(21, blur.Get());
  device().BeginScene();
  surface->BeginCapture(*renderer_);
  DrawScreenQuad(10, 10, 11, 11, 0xFFFFFFFF);
  surface->Blur(*renderer_, 1);
  device().EndScene();
  SurfaceRef level;
  surface->targetA->GetSurfaceLevel(0, &level);
  const Image a = Read(level.Get());
  const auto red = [&](uint32_t x, uint32_t y) { return static_cast<int>((a.at(x, y) >> 16) & 0xFF); };
  const int centre = red(10, 10);
  EXPECT_GT(centre, 0);
  EXPECT_LT(centre, 255);
  EXPECT_GT(red(12, 10), 0);
  for (uint32_t d = 1; d <= 8; ++d) {
    SCOPED_TRACE(d);
    EXPECT_LE(red(10 + d, 10), red(10 + d - 1, 10));
    EXPECT_NEAR(red(10 + d, 10), red(10 - d, 10), 1);
    EXPECT_NEAR(red(10, 10 + d), red(10, 10 - d), 1);
    EXPECT_NEAR(red(10 + d, 10), red(10, 10 + d), 1);
  }
  EXPECT_EQ(red(0, 0), 0);
}

// Passes held to what an owner reads of A (each pass to what the passes after it read) give, within what is
// read, the texels of passes over the whole targets: a picture that is nowhere black (a dim ground with bright
// squares, one at an edge), read in parts inside, at the edges and over the whole, after several pass counts.
TEST_F(BlurTest, PassesHeldToWhatIsReadGiveTheWholeBlurThere) {
  DS_HLSLEffectFile link;
  link.path = u"common_res.dll";
  link.id = 202;
  EffectRef blur = manager_->GetEffect(link);
  ASSERT_TRUE(blur);
  auto surface = Surface(40, blur.Get());
  const auto run = [&](int passes, const RECT* read) {
    device().BeginScene();
    // What a pass leaves alone holds what an earlier frame left: here a colour no blur of the picture gives.
    SurfaceRef saved;
    device().GetRenderTarget(0, &saved);
    for (IDirect3DTexture9* target : {surface->targetA.Get(), surface->targetB.Get()}) {
      SurfaceRef level;
      target->GetSurfaceLevel(0, &level);
      device().SetRenderTarget(0, level.Get());
      device().Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    }
    device().SetRenderTarget(0, saved.Get());
    surface->BeginCapture(*renderer_);
    DrawScreenQuad(0, 0, 40, 40, 0xFF303030);
    DrawScreenQuad(6, 8, 13, 15, 0xFFFFFFFF);
    DrawScreenQuad(31, 20, 40, 27, 0xFF40C0FF);
    if (read != nullptr) surface->LimitPassesToRead(*read, passes);
    surface->Blur(*renderer_, passes);
    surface->UnlimitPasses();
    device().EndScene();
    SurfaceRef level;
    surface->targetA->GetSurfaceLevel(0, &level);
    return Read(level.Get());
  };
  const RECT reads[] = {{10, 12, 14, 15}, {0, 0, 9, 40}, {30, 18, 40, 31}, {0, 0, 40, 40}, {20, 0, 21, 1}};
  for (const int passes : {0, 1, 3}) {
    const Image whole = run(passes, nullptr);
    for (const RECT& read : reads) {
      SCOPED_TRACE(testing::Message() << passes << " passes, read " << read.left << "," << read.top << " - "
                                      << read.right << "," << read.bottom);
      const Image held = run(passes, &read);
      for (LONG y = read.top; y < read.bottom; ++y)
        for (LONG x = read.left; x < read.right; ++x)
          ASSERT_EQ(held.at(x, y), whole.at(x, y)) << "at " << x << ", " << y;
    }
  }
}

// No effect, or no targets: nothing is blurred, nothing breaks, and the bookkeeping still balances.
TEST_F(BlurTest, WithoutEffectOrTargetsTheBookkeepingStillBalances) {
  platform::ComPtr<ID3DXEffect> markers = MakeEffect(kMarkerEffect);
  for (const bool hasEffect : {false, true}) {
    SCOPED_TRACE(hasEffect);
    auto surface = Surface(8, hasEffect ? markers.Get() : nullptr);
    if (hasEffect) surface->OnLostDevice();  // targets gone
    renderer_->flags = DS_2D_Light::kPremultiplied;
    device().BeginScene();
    device().Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    surface->BeginCapture(*renderer_);
    surface->Blur(*renderer_, 3);
    device().EndScene();
    EXPECT_EQ(renderer_->flags, DS_2D_Light::kPremultiplied);
    EXPECT_TRUE(renderer_->viewStack.empty());
    EXPECT_EQ(renderer_->viewLocked, 0);
    EXPECT_TRUE(OnTheBackBuffer());
    // Without a target nothing was captured, so the screen was not cleared either.
    if (hasEffect) {
      EXPECT_EQ(Read().at(1, 1) & 0x00FFFFFF, 0x336699u);
    }
  }
}

TEST_F(BlurTest, TargetsFollowTheCanvasTheStrengthAndTheDevice) {
  QVK_BlurSurface surface;
  EXPECT_EQ(surface.RegisteredIn(), manager_.get());
  surface.OnResetDevice();  // no base size yet: nothing is made
  EXPECT_FALSE(surface.targetA);

  surface.strength.value = 50;
  context_.canvasWidth = 128;
  context_.canvasHeight = 32;
  surface.OnViewportChanged();
  D3DSURFACE_DESC desc;
  ASSERT_TRUE(surface.targetA && surface.targetB);
  surface.targetB->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 64u);
  EXPECT_EQ(desc.Height, 16u);

  surface.strength.SetValue(75);  // the listener makes them again at a quarter
  surface.targetA->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 32u);

  manager_->OnLostDevice();
  EXPECT_FALSE(surface.targetA);
  manager_->OnResetDevice();
  EXPECT_TRUE(surface.targetA);

  QVK_InnerGlowEffect glow;
  context_.viewWidth = 100;
  context_.viewHeight = 50;
  glow.OnViewportChanged();
  ASSERT_TRUE(glow.targetA && glow.targetC);
  glow.targetC->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 100u);
  // Loss releases every default-pool target, C too; the reset brings all back.
  glow.OnLostDevice();
  EXPECT_FALSE(glow.targetA || glow.targetB || glow.targetC);
  glow.OnResetDevice();
  EXPECT_TRUE(glow.targetA && glow.targetC);
}

}  // namespace
