// The slide renderer on the headless device: the background fitted in each fit mode, off-screen layer
// passes that reproduce the direct picture, objects reading and painting over the scene drawn so far,
// the camera and parallax in pixels, blending by the state flags, saved views and the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "document/sprite_array.h"
#include "platform/device/vertex_formats.h"
#include "render/buffer_lock.h"
#include "render/render_target_set.h"
#include "renderer_fixture.h"

namespace {

using archive_writer::ArchiveWriter;
using platform::testing::Hex;
using platform::testing::Image;
using scene_testing::AsTest;
using scene_testing::MakeObject;
using scene_testing::ReadArchive;

constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF,
                   kBlack = 0xFF000000;

// The layer the object is handed, drawn over the canvas unchanged.
const char kCopyEffect[] = R"(
texture Background;
sampler2D Layer = sampler_state { Texture = <Background>; MinFilter = Linear; MagFilter = Linear;
                                  AddressU = Mirror; AddressV = Mirror; };
float4 Copy(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(Layer, uv); }
float4 AddGreen(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(Layer, uv) + float4(0.0, 0.25, 0.0, 0.0); }
float4 GreenAsBlue(float2 uv : TEXCOORD0) : COLOR0 { float4 c = tex2D(Layer, uv); return float4(0.0, 0.0, c.g, c.g); }
technique Copy { pass P0 { PixelShader = compile ps_2_0 Copy(); } }
technique AddGreen { pass P0 { PixelShader = compile ps_2_0 AddGreen(); } }
technique GreenAsBlue { pass P0 { AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
                                  PixelShader = compile ps_2_0 GreenAsBlue(); } }
technique CopyOver { pass P0 { AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
                               PixelShader = compile ps_2_0 Copy(); } }
)";

const char kSolidEffect[] = R"(
float4 Colour = float4(0.0, 1.0, 0.0, 1.0);
float4 Solid() : COLOR0 { return Colour; }
technique Solid { pass P0 { AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
                            PixelShader = compile ps_2_0 Solid(); } }
)";

// A canvas of 128 x 32: red and blue in the left quarter (top and bottom half), green and white in
// the rest.
fixtures::Picture QuarterPicture() {
  fixtures::Picture p{128, 32, {}};
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      p.pixels.push_back(x < 32 ? (y < 16 ? kRed : kBlue) : (y < 16 ? kGreen : kWhite));
  return p;
}

// A gentle gradient over a canvas of 128 x 32.
fixtures::Picture GradientPicture() {
  fixtures::Picture p{128, 32, {}};
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      p.pixels.push_back(0xFF000000 | (x * 255 / 127) << 16 | (40 + y * 4) << 8 | 0x60);
  return p;
}

fixtures::Picture SolidPicture(D3DCOLOR colour) {
  return {128, 32, std::vector<D3DCOLOR>(128 * 32, colour)};
}

// The largest difference of red, green and blue (the player never writes alpha, so the alpha of a
// pixel is whatever the last clear left).
int MaxChannelDifference(D3DCOLOR a, D3DCOLOR b) {
  int most = 0;
  for (int shift : {0, 8, 16})
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return most;
}

::testing::AssertionResult RgbNear(D3DCOLOR actual, D3DCOLOR expected, int tolerance = 2) {
  if (MaxChannelDifference(actual, expected) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Hex(actual) << " is not " << Hex(expected);
}

class SlideRendererTest : public renderer_testing::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    copy_ = MakeEffect(kCopyEffect);
    solid_ = MakeEffect(kSolidEffect);
  }
  void TearDown() override {
    copy_ = nullptr;
    solid_ = nullptr;
    RendererTest::TearDown();
  }

  // An object that draws the layer it is handed over the canvas through `technique`.
  DS_SafePtr<DS_ABObj> LayerReader(const char* technique, int needs = 1) {
    DS_SafePtr<DS_ABObj> object = MakeObject();
    AsTest(object).needs = needs;
    AsTest(object).draw = [this, technique](DS_2D_Light& renderer) {
      copy_->SetTechnique(technique);
      copy_->SetTexture("Background", renderer.GetLayerTexture()->Get());
      renderer.DrawMesh(renderer.GetMeshNode(), copy_.Get());
    };
    return object;
  }

  // An object that draws a solid square of `size` canvas units at (x, y) in `colour`.
  DS_SafePtr<DS_ABObj> Square(float x, float y, float size, D3DCOLOR colour, unsigned depth = 100) {
    DS_SafePtr<DS_ABObj> object = MakeObject();
    object->item->depth.SetValue(depth);
    auto quad = std::make_shared<DS_MeshNode>();
    quad->CreateVertexBuffer(4);
    quad->primType = D3DPT_TRIANGLESTRIP;
    quad->primCount = 2;
    void* data = nullptr;
    quad->vb->Lock(0, 0, &data, 0);
    auto* v = static_cast<GridVertex*>(data);
    v[0] = {x, y + size, 0, 0, 1};
    v[1] = {x, y, 0, 0, 0};
    v[2] = {x + size, y + size, 0, 1, 1};
    v[3] = {x + size, y, 0, 1, 0};
    quad->vb->Unlock();
    AsTest(object).draw = [this, quad, colour](DS_2D_Light& renderer) {
      const float rgba[4] = {((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                             (colour & 0xFF) / 255.0f, (colour >> 24) / 255.0f};
      solid_->SetFloatArray("Colour", rgba, 4);
      renderer.DrawMesh(*quad, solid_.Get());
    };
    return object;
  }

  platform::ComPtr<ID3DXEffect> copy_, solid_;
};

TEST_F(SlideRendererTest, BackgroundFittedInEachFitMode) {
  struct Probe {
    uint32_t x, y;
    D3DCOLOR colour;
  };
  struct Case {
    int fitMode;
    std::vector<Probe> probes;
  };
  // Canvas 128 x 32 on a 64 x 48 screen: fit inside gives 64 x 16 at y 16 with black bands above and
  // below; fill gives 192 x 48 from x -64 (only green and white show); direct and stretch fill the screen.
  const Case cases[] = {
      {1, {{8, 20, kRed}, {40, 20, kGreen}, {8, 28, kBlue}, {40, 28, kWhite}, {8, 8, kBlack}, {40, 40, kBlack}}},
      {2, {{1, 4, kGreen}, {60, 12, kGreen}, {1, 44, kWhite}, {60, 36, kWhite}}},
      {3, {{8, 12, kRed}, {40, 12, kGreen}, {8, 36, kBlue}, {40, 36, kWhite}}},
      {0, {{8, 12, kRed}, {40, 12, kGreen}, {8, 36, kBlue}, {40, 36, kWhite}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fitMode);
    StartSlide(QuarterPicture(), c.fitMode);
    const Image image = Frame();
    for (const Probe& p : c.probes) EXPECT_TRUE(RgbNear(image.at(p.x, p.y), p.colour, 2)) << p.x << "," << p.y;
  }
  // The scene fit of the last start: the picture fitted inside the screen.
  const DS_SceneFit& fit = GetCurrentSceneFit();
  EXPECT_EQ(fit.imageWidth, 128u);
  EXPECT_FLOAT_EQ(fit.fitted.Top(), 16.0f);
  EXPECT_FLOAT_EQ(fit.fitted.Bottom(), 32.0f);
}

// An object that samples the scene makes the background go through an off-screen target three times
// the screen's size; drawn back unchanged it must give the picture drawn directly.
TEST_F(SlideRendererTest, LayerPassReproducesTheDirectPicture) {
  StartSlide(GradientPicture());
  ASSERT_EQ(renderer_->targets.width, 3u * kWidth);
  const Image direct = Frame();
  const Image layered = Frame({LayerReader("Copy")}, 1);
  int most = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      most = std::max(most, MaxChannelDifference(direct.at(x, y), layered.at(x, y)));
  EXPECT_LE(most, 2);
  EXPECT_FALSE(renderer_->PassOpen());
  EXPECT_TRUE(renderer_->viewStack.empty());
  EXPECT_EQ(context_.fitMode, 1);
}

// Without targets no pass opens: objects that sample the scene read the background and draw on the
// screen, and nothing wipes what was drawn.
TEST_F(SlideRendererTest, WithoutTargetsObjectsDrawOnTheScreen) {
  StartSlide(GradientPicture());
  const Image direct = Frame();
  renderer_->targets.Release();
  const Image layered = Frame({LayerReader("Copy")}, 1);
  for (uint32_t y = 0; y < kHeight; y += 3)
    for (uint32_t x = 0; x < kWidth; x += 3) ASSERT_LE(MaxChannelDifference(direct.at(x, y), layered.at(x, y)), 1);
  EXPECT_FALSE(renderer_->PassOpen());
}

// Two readers of the scene: the first drawn continues on the other target, the last returns to the
// screen, each adding a quarter of green to what it read.
TEST_F(SlideRendererTest, ChainedReadersEachSeeTheOneBefore) {
  StartSlide(SolidPicture(kRed));
  const Image image = Frame({LayerReader("AddGreen"), LayerReader("AddGreen")}, 2);
  EXPECT_TRUE(RgbNear(image.at(32, 24), 0xFFFF8000, 2));
}

// A brush that paints over the object in front of it gets that object alone as its layer; the scene
// behind is brought back first.
TEST_F(SlideRendererTest, PaintingOverIsolatesTheObjectInFront) {
  StartSlide(SolidPicture(kRed), 3);
  DS_SafePtr<DS_ABObj> brush = LayerReader("GreenAsBlue");
  AsTest(brush).paintsOver = true;
  // the brush's own Render draws without ending the layer again (Composite has ended it)
  struct PaintOnly : scene_testing::TestObject {
    using TestObject::TestObject;
    void Render(DS_2D_Light& renderer, int&) override { Draw(renderer); }
  };
  DS_SafePtr<DS_ABObj> painter(std::make_unique<PaintOnly>(std::make_unique<scene_testing::TestItem>()));
  AsTest(painter).needs = 1;
  AsTest(painter).paintsOver = true;
  AsTest(painter).draw = AsTest(brush).draw;
  const Image plain = Frame({Square(48, 8, 32, kGreen)}, 0);
  EXPECT_TRUE(RgbNear(plain.at(32, 24), kGreen, 2));
  const Image painted = Frame({painter, Square(48, 8, 32, kGreen)}, 1);
  EXPECT_TRUE(RgbNear(painted.at(32, 24), kBlue, 2));
  EXPECT_TRUE(RgbNear(painted.at(4, 24), kRed, 2));
  EXPECT_TRUE(RgbNear(painted.at(60, 4), kRed, 2));
  EXPECT_EQ(renderer_->flags, 0);
}

// An object that takes the scene and then draws nothing on the target it was handed (no effect, no
// picture, nothing to show yet) must leave its slide as if it had drawn the scene unchanged: the object
// behind it, the one in front of it and the background all stay, on a letterboxed canvas.
TEST_F(SlideRendererTest, AnObjectThatDrawsNothingAfterItsCaptureSpoilsNothing) {
  constexpr D3DCOLOR kSlate = 0xFF304060;
  StartSlide(SolidPicture(kSlate), 1);  // canvas 128 x 32 shown at 64 x 16 from y 16
  // Renders as told, through the renderer's capture counter.
  struct Scripted : scene_testing::TestObject {
    using TestObject::TestObject;
    void Render(DS_2D_Light& renderer, int& captures) override {
      if (render) render(renderer, captures);
    }
    std::function<void(DS_2D_Light&, int&)> render;
  };
  RenderTargetSet own;
  ASSERT_TRUE(own.Resize(32, 32));
  auto scripted = [](int needs, std::function<void(DS_2D_Light&, int&)> render) {
    DS_SafePtr<DS_ABObj> object(std::make_unique<Scripted>(std::make_unique<scene_testing::TestItem>()));
    AsTest(object).needs = needs;
    static_cast<Scripted&>(*object).render = std::move(render);
    return object;
  };
  const auto nothing = [](DS_2D_Light&, int&) {};
  const auto takes = [](int n, bool keep) {
    return [n, keep](DS_2D_Light& renderer, int& captures) {
      for (int i = 0; i < n; ++i) renderer.EndLayer(captures, keep);
    };
  };
  struct Case {
    const char* name;
    std::vector<DS_SafePtr<DS_ABObj>> middle;  // drawn between the two squares, last first
    bool smallSquare;                           // the middle draws a blue square at canvas (56, 8) too
  };
  const DS_SafePtr<DS_ABObj> blueSquare = Square(56, 8, 16, kBlue);
  const std::vector<Case> cases = {
      {"takes its capture and draws nothing", {scripted(1, takes(1, true))}, false},
      {"takes no capture at all", {scripted(1, nothing)}, false},
      {"announces two and takes one", {scripted(2, takes(1, true))}, false},
      {"takes two and draws nothing", {scripted(2, takes(2, true))}, false},
      {"two objects that each take one", {scripted(1, takes(1, true)), scripted(1, takes(1, true))}, false},
      {"draws over the scene and draws nothing", {scripted(1, takes(1, false))}, false},
      {"draws over the scene twice and draws nothing", {scripted(2, takes(2, false))}, false},
      {"draws a square over the scene",
       {scripted(1,
                 [&](DS_2D_Light& renderer, int& captures) {
                   renderer.EndLayer(captures, false);
                   blueSquare->Draw(renderer);
                 })},
       true},
      {"draws only into a target of its own",
       {scripted(1,
                 [&](DS_2D_Light& renderer, int& captures) {
                   renderer.EndLayer(captures, true);
                   own.BeginRender();
                   device().Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
                   blueSquare->Draw(renderer);
                   own.EndRender(false);
                 })},
       false},
      {"is inactive", {[&] {
         DS_SafePtr<DS_ABObj> object = scripted(1, takes(1, true));
         object->SetActive(0);
         return object;
       }()},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderObjectList objects = {Square(96, 8, 16, kGreen)};
    int captures = 0;
    for (const auto& object : c.middle) {
      objects.push_back(object);
      captures += object->NeedsBackground();
    }
    objects.push_back(Square(8, 8, 16, kRed));
    const Image image = Frame(objects, captures);
    EXPECT_TRUE(RgbNear(image.at(8, 24), kRed));     // the object behind
    EXPECT_TRUE(RgbNear(image.at(52, 24), kGreen));  // the object in front
    EXPECT_TRUE(RgbNear(image.at(20, 24), kSlate));  // the background
    EXPECT_TRUE(RgbNear(image.at(32, 24), c.smallSquare ? kBlue : kSlate));
    EXPECT_TRUE(RgbNear(image.at(32, 8), kBlack));  // the letterbox bands
    EXPECT_TRUE(RgbNear(image.at(32, 40), kBlack));
    EXPECT_FALSE(renderer_->PassOpen());
  }
}

// An object handed the scene that changes nothing on its target (its draws masked, all outside the target or
// only in the letterbox band around the canvas, or a clear alone), or that takes its next capture while a view of
// its own is pushed, still leaves its slide as if it had drawn the scene unchanged, on a letterboxed canvas.
// Each case on a fresh slide.
TEST_F(SlideRendererTest, AnObjectThatChangesNothingOnItsTargetSpoilsNothing) {
  constexpr D3DCOLOR kSlate = 0xFF304060;
  struct Scripted : scene_testing::TestObject {
    using TestObject::TestObject;
    void Render(DS_2D_Light& renderer, int& captures) override { render(renderer, captures); }
    std::function<void(DS_2D_Light&, int&)> render;
  };
  // A blue square over the whole canvas, and one far outside it.
  const DS_SafePtr<DS_ABObj> covering = Square(0, 0, 128, kBlue);
  const DS_SafePtr<DS_ABObj> outside = Square(-4000, -4000, 16, kBlue);
  // Above the canvas, in the upper band: on the screen at x 28 to 36, y 4 to 12.
  const DS_SafePtr<DS_ABObj> inTheBand = Square(56, -24, 16, kBlue);
  struct Case {
    const char* name;
    int needs;
    std::function<void(DS_2D_Light&, int&)> render;
    bool readerInFront = false;  // an object in front of it takes the last capture, copying the scene
  };
  const Case cases[] = {
      {"draws over its target with colour writes off", 1,
       [&](DS_2D_Light& renderer, int& captures) {
         renderer.EndLayer(captures, true);
         DWORD writes = 0;
         device().GetRenderState(D3DRS_COLORWRITEENABLE, &writes);
         device().SetRenderState(D3DRS_COLORWRITEENABLE, 0);
         covering->Draw(renderer);
         device().SetRenderState(D3DRS_COLORWRITEENABLE, writes);
       }},
      {"draws only outside its target", 1,
       [&](DS_2D_Light& renderer, int& captures) {
         renderer.EndLayer(captures, true);
         outside->Draw(renderer);
       }},
      {"draws only in the letterbox band", 1,
       [&](DS_2D_Light& renderer, int& captures) {
         renderer.EndLayer(captures, true);
         inTheBand->Draw(renderer);
       }},
      {"only clears its target", 1,
       [&](DS_2D_Light& renderer, int& captures) {
         renderer.EndLayer(captures, true);
         device().Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
       }},
      {"takes its next capture with a view of its own pushed", 2,
       [&](DS_2D_Light& renderer, int& captures) {
         renderer.EndLayer(captures, true);
         renderer.PushView(16, 16, DS_RenderContext::kDirect);
         renderer.EndLayer(captures, true);
         renderer.PopView();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartSlide(SolidPicture(kSlate), 1);  // canvas 128 x 32 shown at 64 x 16 from y 16
    DS_SafePtr<DS_ABObj> middle(std::make_unique<Scripted>(std::make_unique<scene_testing::TestItem>()));
    AsTest(middle).needs = c.needs;
    static_cast<Scripted&>(*middle).render = c.render;
    RenderObjectList objects = {Square(96, 8, 16, kGreen)};
    if (c.readerInFront) objects.push_back(LayerReader("Copy"));
    objects.push_back(middle);
    objects.push_back(Square(8, 8, 16, kRed));
    const Image image = Frame(objects, c.needs + (c.readerInFront ? 1 : 0));
    EXPECT_TRUE(RgbNear(image.at(8, 24), kRed));     // the object behind
    EXPECT_TRUE(RgbNear(image.at(52, 24), kGreen));  // the object in front
    EXPECT_TRUE(RgbNear(image.at(20, 24), kSlate));  // the background
    EXPECT_TRUE(RgbNear(image.at(32, 24), kSlate));
    EXPECT_TRUE(RgbNear(image.at(62, 30), kSlate));
    EXPECT_TRUE(RgbNear(image.at(32, 8), kBlack));  // the letterbox bands
    EXPECT_TRUE(RgbNear(image.at(32, 40), kBlack));
    EXPECT_FALSE(renderer_->PassOpen());
  }
}

// The coverage an isolated or handed layer gathers in alpha is written to that layer alone: a target of the
// object's own, drawn while it holds a capture, gets the alpha it gets when the object draws without one
// (none: the player writes colour only).
TEST_F(SlideRendererTest, ATargetOfTheObjectsOwnGetsNoCoverageWhileItHoldsACapture) {
  StartSlide(SolidPicture(kBlue), 1);
  RenderTargetSet own;
  ASSERT_TRUE(own.Resize(32, 32));
  const DS_SafePtr<DS_ABObj> square = Square(0, 0, 128, 0x80FF0000);  // half-transparent red, over the target
  struct Scripted : scene_testing::TestObject {
    using TestObject::TestObject;
    void Render(DS_2D_Light& renderer, int& captures) override { render(renderer, captures); }
    std::function<void(DS_2D_Light&, int&)> render;
  };
  for (const int needs : {0, 1}) {
    SCOPED_TRACE(needs);
    DS_SafePtr<DS_ABObj> object(std::make_unique<Scripted>(std::make_unique<scene_testing::TestItem>()));
    AsTest(object).needs = needs;
    static_cast<Scripted&>(*object).render = [&, needs](DS_2D_Light& renderer, int& captures) {
      if (needs != 0) renderer.EndLayer(captures, true);
      own.BeginRender();
      device().Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
      renderer.PushView(32, 32, DS_RenderContext::kDirect);
      square->Draw(renderer);
      renderer.PopView();
      own.EndRender(false);
    };
    // A reader in front takes the last capture, so that the object's is one of the pass's layers.
    Frame({LayerReader("Copy"), object}, needs + 1);
    platform::ComPtr<IDirect3DSurface9> level;
    ASSERT_EQ(own.Current()->GetSurfaceLevel(0, &level), D3D_OK);
    const Image drawn = Read(level.Get());
    EXPECT_EQ(drawn.at(16, 16) >> 24, 0u) << Hex(drawn.at(16, 16));
    EXPECT_GT((drawn.at(16, 16) >> 16) & 0xFF, 0x60u) << Hex(drawn.at(16, 16));
  }
}

// What a brush that paints over the object in front of it reads of that object is its colour and its
// coverage in alpha: copied over the scene behind by that alpha, the object shows as it would without the
// brush, half-transparent where it is, and the scene stays elsewhere. Two brushes in a row hand the
// coverage on. The canvas is letterboxed, and another object drawn before stays as it was.
TEST_F(SlideRendererTest, AnIsolatedObjectReachesTheBrushWithItsCoverage) {
  StartSlide(GradientPicture());  // 128 x 32 fitted inside 64 x 48: half size, bands of 16 above and below
  struct PaintOnly : scene_testing::TestObject {
    using TestObject::TestObject;
    void Render(DS_2D_Light& renderer, int&) override { Draw(renderer); }
  };
  const auto brush = [this] {
    DS_SafePtr<DS_ABObj> painter(std::make_unique<PaintOnly>(std::make_unique<scene_testing::TestItem>()));
    AsTest(painter).needs = 1;
    AsTest(painter).paintsOver = true;
    AsTest(painter).draw = AsTest(LayerReader("CopyOver")).draw;
    return painter;
  };
  const Image picture = Frame();
  const uint32_t isolatedX = 12, besideX = 44, elsewhereX = 28, y = 24;  // canvas x 24, 88 and 56
  struct Case {
    const char* what;
    int brushes;
    D3DCOLOR square;
  } cases[] = {{"one brush over a half-transparent square", 1, 0x80FF00FF},
               {"two brushes over an opaque square", 2, 0xFFFF00FF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderObjectList objects;
    for (int i = 0; i < c.brushes; ++i) objects.push_back(brush());
    objects.push_back(Square(16, 8, 16, c.square));  // directly beneath the brushes
    objects.push_back(Square(80, 8, 16, kBlue));     // drawn before, beside it
    const Image image = Frame(objects, c.brushes);
    const D3DCOLOR under = picture.at(isolatedX, y);
    const auto mix = [&](int shift) {
      const int a = static_cast<int>(c.square >> 24), top = static_cast<int>((c.square >> shift) & 0xFF);
      return static_cast<D3DCOLOR>((top * a + static_cast<int>((under >> shift) & 0xFF) * (255 - a)) / 255) << shift;
    };
    EXPECT_TRUE(RgbNear(image.at(isolatedX, y), 0xFF000000 | mix(16) | mix(8) | mix(0), 4));
    EXPECT_TRUE(RgbNear(image.at(besideX, y), kBlue, 2));
    EXPECT_TRUE(RgbNear(image.at(elsewhereX, y), picture.at(elsewhereX, y), 2));
    EXPECT_TRUE(RgbNear(image.at(isolatedX, 4), kBlack, 0));  // the band
    EXPECT_EQ(renderer_->flags, 0);
  }
  // The screen's alpha is left as the frame's clear left it, and the states as they were.
  DWORD writes = 0, separate = 0;
  device().GetRenderState(D3DRS_COLORWRITEENABLE, &writes);
  device().GetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, &separate);
  EXPECT_EQ(writes, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
  EXPECT_EQ(separate, static_cast<DWORD>(FALSE));
}

TEST_F(SlideRendererTest, CameraBringsItsTargetToTheViewCentre) {
  // A white marker at canvas (32, 8) on black; the camera moves from the centre to it, showing 64 x 16.
  fixtures::Picture picture = SolidPicture(kBlack);
  for (uint32_t y = 6; y < 10; ++y)
    for (uint32_t x = 30; x < 34; ++x) picture.pixels[y * 128 + x] = kWhite;
  archive_writer::CameraRecord camera;
  camera.mode = DSM_Camera::kPath;
  camera.viewWidth = 64;
  camera.viewHeight = 16;
  camera.path = {{1, 64, 16, 0, 1.0f, 100}, {1, 32, 8, 0, 1.0f, 100}};
  StartSlide(picture, 1, camera);
  renderer_->Advance(0.0f);
  EXPECT_TRUE(RgbNear(Frame().at(32, 24), kBlack, 8));
  for (int i = 1; i <= 5; ++i) renderer_->Advance(0.2f * static_cast<float>(i));  // one camera second: arrived
  const Image image = Frame();
  EXPECT_TRUE(RgbNear(image.at(32, 24), kWhite, 8));
  EXPECT_TRUE(RgbNear(image.at(40, 24), kBlack, 8));
}

TEST_F(SlideRendererTest, ParallaxShiftsObjectsByTheirDepth) {
  // The camera rests at canvas (56, 16), 8 units left of the centre; the view shows 64 x 16 at scale 1,
  // so a square at canvas x 60..64 lands at screen x 36..40 when it moves with the canvas.
  archive_writer::CameraRecord camera;
  camera.mode = DSM_Camera::kPath;
  camera.viewWidth = 64;
  camera.viewHeight = 16;
  camera.path = {{1, 56, 16, 0, 1.0f, 100}};
  StartSlide(SolidPicture(kBlack), 1, camera);
  renderer_->Advance(0.0f);
  const struct {
    unsigned depth;
    uint32_t first, last;
  } cases[] = {{100, 36, 39}, {50, 44, 47}, {200, 32, 35}, {0, 36, 39}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    const Image image = Frame({Square(60, 14, 4, kGreen, c.depth)});
    uint32_t first = kWidth, last = 0;
    for (uint32_t x = 0; x < kWidth; ++x) {
      if (((image.at(x, 24) >> 8) & 0xFF) > 128) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

TEST_F(SlideRendererTest, StateFlagsChooseTheBlending) {
  StartSlide(SolidPicture(kRed), 3);
  const float halfGreen[4] = {0.0f, 1.0f, 0.0f, 0.5f};
  const struct {
    int flags;
    D3DCOLOR expected;
  } cases[] = {{0, 0xFF7F8000},
               {DS_2D_Light::kLayerOpen, kGreen},
               {DS_2D_Light::kCaptureHanded, kGreen},
               {DS_2D_Light::kPremultiplied, 0xFF7FFF00}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    device().BeginScene();
    renderer_->Render(0);
    renderer_->flags = c.flags;
    solid_->SetFloatArray("Colour", halfGreen, 4);
    renderer_->DrawMesh(renderer_->GetMeshNode(), solid_.Get());
    renderer_->flags = 0;
    device().EndScene();
    EXPECT_TRUE(RgbNear(Read().at(32, 24), c.expected, 2));
  }
}

// The quad services of 24-byte batches draw the quads the batch holds: a count past its buffers draws
// what they hold rather than nothing, and a first quad past them draws nothing.
TEST_F(SlideRendererTest, BatchServicesDrawWhatTheBatchHolds) {
  StartSlide(SolidPicture(kBlack), 3);  // canvas 128 x 32 stretched over the 64 x 48 target
  DynamicMeshChunk chunk;
  chunk.Reserve24(8, 4);
  {
    VertexLock vertices(chunk);
    ASSERT_EQ(vertices.Count(8), 8);
    for (int q = 0; q < 2; ++q) {
      const float x0 = q == 0 ? 0.0f : 96.0f, x1 = x0 + 32.0f;
      const float corners[4][2] = {{x0, 32}, {x0, 0}, {x1, 32}, {x1, 0}};
      for (int i = 0; i < 4; ++i)
        *vertices.As<ParticleVertex24>(4 * q + i) = {corners[i][0], corners[i][1], 0, 0xFFFFFFFF, 0, 0};
    }
    IndexLock indices(chunk.ib.Get(), chunk.indexLock);
    ASSERT_EQ(indices.Count(), 12u);
    const uint32_t list[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    for (uint32_t i = 0; i < 12; ++i) indices.Set(i, list[i]);
  }
  const struct {
    const char* what;
    std::function<void()> draw;
    bool left, right;
  } cases[] = {
      {"quads from 1, five asked", [&] { renderer_->DrawQuads(chunk, solid_.Get(), 1, 5); }, false, true},
      {"quad 0 alone", [&] { renderer_->DrawQuads(chunk, solid_.Get(), 0, 1); }, true, false},
      {"first quad past the batch", [&] { renderer_->DrawQuads(chunk, solid_.Get(), 3, 1); }, false, false},
      {"technique, 100 triangles asked", [&] { renderer_->DrawWithTechnique(chunk, solid_.Get(), "Solid", 100); },
       true, true},
      {"recorded count past the batch",
       [&] {
         chunk.primCount = 40;
         renderer_->DrawIndexedColoredMesh(chunk, solid_.Get());
       },
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    device().BeginScene();
    renderer_->Render(0);
    c.draw();
    device().EndScene();
    const Image image = Read();
    EXPECT_TRUE(RgbNear(image.at(8, 24), c.left ? kGreen : kBlack));
    EXPECT_TRUE(RgbNear(image.at(32, 24), kBlack));
    EXPECT_TRUE(RgbNear(image.at(56, 24), c.right ? kGreen : kBlack));
  }
}

// A technique draw given the runs of a batch's quads that are not wholly transparent draws only those where
// the pass's blend keeps the target under alpha 0, and every quad where it does not (an open layer replaces
// the target, a premultiplied one adds the source's colour): the pixels must be those of every quad drawn.
// Three quads over the same canvas square, lit, transparent and half lit, over a picture of two colours.
TEST_F(SlideRendererTest, QuadRunsLeaveOutOnlyWhatTheBlendKeeps) {
  StartSlide(QuarterPicture(), 3);  // canvas 128 x 32 stretched over the 64 x 48 target
  const platform::ComPtr<ID3DXEffect> tint = MakeEffect(R"(
float4 Tint(float4 colour : COLOR0) : COLOR0 { return colour; }
technique Normal { pass P0 { AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
                             PixelShader = compile ps_2_0 Tint(); } }
technique Sum { pass P0 { AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = One;
                          PixelShader = compile ps_2_0 Tint(); } }
technique Replace { pass P0 { AlphaBlendEnable = false; PixelShader = compile ps_2_0 Tint(); } }
)");
  ASSERT_TRUE(tint);
  DynamicMeshChunk chunk;
  chunk.Reserve24(12, 6);
  {
    VertexLock vertices(chunk);
    ASSERT_EQ(vertices.Count(12), 12);
    const D3DCOLOR colours[3] = {0xFFFF0000, 0x0000FF00, 0x800000FF};
    for (int q = 0; q < 3; ++q) {
      const float x0 = 16.0f + 8.0f * static_cast<float>(q), x1 = x0 + 64.0f;
      const float corners[4][2] = {{x0, 28}, {x0, 4}, {x1, 28}, {x1, 4}};
      for (int i = 0; i < 4; ++i)
        *vertices.As<ParticleVertex24>(4 * q + i) = {corners[i][0], corners[i][1], 0, colours[q], 0, 0};
    }
    IndexLock indices(chunk.ib.Get(), chunk.indexLock);
    ASSERT_EQ(indices.Count(), 18u);
    for (uint32_t q = 0; q < 3; ++q) {
      const uint32_t quad[6] = {0, 1, 2, 2, 1, 3};
      for (uint32_t i = 0; i < 6; ++i) indices.Set(6 * q + i, 4 * q + quad[i]);
    }
  }
  QuadRuns lit;
  lit.known = true;
  lit.Add(0, 1);
  lit.Add(2, 1);
  const struct {
    const char* technique;
    int flags;
  } cases[] = {{"Normal", 0},
               {"Sum", 0},
               {"Normal", DS_2D_Light::kLayerOpen},
               {"Sum", DS_2D_Light::kPremultiplied},
               {"Replace", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.technique << ", flags " << c.flags);
    Image frames[2];
    for (const bool runs : {false, true}) {
      device().BeginScene();
      renderer_->Render(0);
      renderer_->flags = c.flags;
      renderer_->DrawWithTechnique(chunk, tint.Get(), c.technique, 6, runs ? &lit : nullptr);
      renderer_->flags = 0;
      device().EndScene();
      frames[runs] = Read();
    }
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        ASSERT_EQ(frames[1].at(x, y), frames[0].at(x, y)) << "at " << x << ", " << y;
  }
}

// Two sprites of 32 x 32 canvas units at the left and right ends of the 128 x 32 canvas, in vertex colour
// `colour`, showing the object's image; the blend mode and the visible count as the test sets them.
class TestSprites : public DS_SpriteArrayObj {
 public:
  explicit TestSprites(D3DCOLOR colour) : DS_SpriteArrayObj(std::make_unique<scene_testing::TestItem>()) {
    batch.Reserve24(8, 4);
    VertexLock vertices(batch);
    for (int q = 0; q < 2 && vertices.Count(8) == 8; ++q) {
      const float x0 = q == 0 ? 0.0f : 96.0f, x1 = x0 + 32.0f;
      const float corners[4][2] = {{x0, 32}, {x0, 0}, {x1, 32}, {x1, 0}};
      for (int i = 0; i < 4; ++i)
        *vertices.As<ParticleVertex24>(4 * q + i) = {corners[i][0], corners[i][1], 0, colour, 0, 0};
    }
    IndexLock indices(batch.ib.Get(), batch.indexLock);
    const uint32_t list[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    for (uint32_t i = 0; i < 12 && indices.Count() == 12; ++i) indices.Set(i, list[i]);
  }
  DynamicMeshChunk& Batch() override { return batch; }
  int BlendMode() override { return blendMode; }
  unsigned int VisibleCount() override { return visible; }

  DynamicMeshChunk batch;
  int blendMode = 0;
  unsigned int visible = 2;
};

// Sprites of half-transparent white over red, showing opaque green: blended by their alpha, added in blend
// mode 1, the second texture (opaque blue) laid over them by its own colour, replacing the target while a
// layer is open, and only as many as are visible.
TEST_F(SlideRendererTest, SpriteArraysBlendByModeAndSecondTexture) {
  StartSlide(SolidPicture(kRed), 3);
  const platform::ComPtr<IDirect3DTexture9> green = MakeTexture(2, 2, std::vector<D3DCOLOR>(4, kGreen));
  const platform::ComPtr<IDirect3DTexture9> blue = MakeTexture(2, 2, std::vector<D3DCOLOR>(4, kBlue));
  const struct {
    const char* what;
    int blendMode;
    bool second;
    int flags;
    unsigned visible;
    D3DCOLOR left, right;
  } cases[] = {
      {"normal", 0, false, 0, 2, 0xFF7F8000, 0xFF7F8000},
      {"additive", 1, false, 0, 2, 0xFFFF8000, 0xFFFF8000},
      {"second texture, normal", 0, true, 0, 2, 0xFF3F4080, 0xFF3F4080},
      {"second texture, additive", 1, true, 0, 2, 0xFF7F8080, 0xFF7F8080},
      {"layer open", 0, false, DS_2D_Light::kLayerOpen, 2, kGreen, kGreen},
      {"one visible", 0, false, 0, 1, 0xFF7F8000, kRed},
      {"none visible", 0, false, 0, 0, kRed, kRed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestSprites sprites(0x80FFFFFF);
    sprites.image.frames.push_back(green);
    if (c.second) sprites.secondTexture = blue;
    sprites.blendMode = c.blendMode;
    sprites.visible = c.visible;
    device().BeginScene();
    renderer_->Render(0);
    device().SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    renderer_->flags = c.flags;
    sprites.Draw(*renderer_);
    renderer_->flags = 0;
    device().EndScene();
    const Image image = Read();
    EXPECT_TRUE(RgbNear(image.at(8, 24), c.left, 3));
    EXPECT_TRUE(RgbNear(image.at(32, 24), kRed));
    EXPECT_TRUE(RgbNear(image.at(56, 24), c.right, 3));
  }
}

// A texture of red and blue halves shown twice across the canvas: repeated (not mirrored or clamped), after
// the drawable has scrolled it by the value; the scroll and the repeat end with the draw.
TEST_F(SlideRendererTest, WrappedDrawablesRepeatTheirTextureAfterUpdating) {
  StartSlide(SolidPicture(kBlack), 3);
  std::vector<D3DCOLOR> halves(8, kRed);
  std::fill(halves.begin() + 4, halves.end(), kBlue);
  renderer_testing::ScrollingQuad quad(device(), 128, 32);
  quad.texture = MakeTexture(8, 1, halves);
  const struct {
    float value;
    D3DCOLOR quarters[4];
  } cases[] = {{0.0f, {kRed, kBlue, kRed, kBlue}}, {0.5f, {kBlue, kRed, kBlue, kRed}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    device().BeginScene();
    renderer_->Render(0);
    renderer_->DrawWithWrap(quad, c.value);
    device().EndScene();
    EXPECT_EQ(quad.updates.back(), c.value);
    const Image image = Read();
    for (int q = 0; q < 4; ++q) EXPECT_TRUE(RgbNear(image.at(8 + 16 * q, 24), c.quarters[q], 3)) << q;
    DWORD transform = 1, addressU = 0, blending = 1;
    device().GetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, &transform);
    device().GetSamplerState(0, D3DSAMP_ADDRESSU, &addressU);
    device().GetRenderState(D3DRS_ALPHABLENDENABLE, &blending);
    EXPECT_EQ(transform, DWORD{D3DTTFF_DISABLE});
    EXPECT_EQ(addressU, DWORD{D3DTADDRESS_CLAMP});
    EXPECT_EQ(blending, DWORD{FALSE});
  }
  // A drawable without buffers is still updated and draws nothing.
  renderer_testing::ScrollingQuad empty(device(), 128, 32);
  empty.vb.Reset();
  device().BeginScene();
  renderer_->Render(0);
  renderer_->DrawWithWrap(empty, 0.25f);
  device().EndScene();
  EXPECT_EQ(empty.updates, std::vector<float>{0.25f});
  EXPECT_TRUE(RgbNear(Read().at(32, 24), kBlack));
}

TEST_F(SlideRendererTest, TheCrossFadeQuadIsLeftOutOnlyWhereItWouldChangeNoPixel) {
  StartSlide(SolidPicture(kRed), 3);
  DrawRecord fade;
  QuadCorners screen;
  screen.SetBackBufferRect();
  ASSERT_EQ(fade.InitScreenColorQuad(screen, 0x00000000), S_OK);
  const struct {
    const char* name;
    float alpha;
    bool changed;  // `state` set to `value` before the quad
    D3DRENDERSTATETYPE state;
    DWORD value;
    D3DCOLOR expected;
  } cases[] = {
      {"transparent", 0.0f, false, D3DRS_SRCBLEND, 0, kRed},
      {"half", 0.5f, false, D3DRS_SRCBLEND, 0, 0xFF800000},
      {"transparent, target not kept", 0.0f, true, D3DRS_DESTBLEND, D3DBLEND_ZERO, kBlack},
      {"transparent, target subtracted", 0.0f, true, D3DRS_BLENDOP, D3DBLENDOP_SUBTRACT, kBlack},
      {"transparent, source by colour", 0.0f, true, D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA, kRed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fade.SetScreenCornerAlphas(c.alpha, c.alpha, c.alpha, c.alpha);
    device().BeginScene();
    renderer_->Render(0);
    device().SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device().SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device().SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    if (c.changed) device().SetRenderState(c.state, c.value);
    renderer_->BeginBlend(&fade);
    device().SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device().SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device().EndScene();
    EXPECT_TRUE(RgbNear(Read().at(32, 24), c.expected, 2)) << Hex(Read().at(32, 24));
    // The stages are left as after a drawn quad, whether it was drawn or not.
    DWORD colorOp = 0, colorArg = 0, alphaOp = 0, fvf = 0;
    device().GetTextureStageState(0, D3DTSS_COLOROP, &colorOp);
    device().GetTextureStageState(0, D3DTSS_COLORARG1, &colorArg);
    device().GetTextureStageState(0, D3DTSS_ALPHAOP, &alphaOp);
    device().GetFVF(&fvf);
    EXPECT_EQ(colorOp, DWORD{D3DTOP_SELECTARG1});
    EXPECT_EQ(colorArg, DWORD{D3DTA_TEXTURE});
    EXPECT_EQ(alphaOp, DWORD{D3DTOP_SELECTARG1});
    EXPECT_EQ(fvf, ScreenColorVertex::kFvf);
  }
}

// On a device that makes targets of any size the texture size alone limits them (a device that makes none
// larger than the back buffer: SlideTargetMemoryTest.LayerTargetsTakeTheScaleTheDeviceAllows).
class SlideRendererOnCardTest : public SlideRendererTest {
 protected:
  SlideRendererOnCardTest() {
    deviceOptions_.renderTargets = platform::RenderTargetLimit::kNone;
    deviceOptions_.textures = platform::TextureSizeLimit::kNone;
  }
};

TEST_F(SlideRendererOnCardTest, TargetsTakeTheLargestMultipleTheDeviceAccepts) {
  StartSlide(SolidPicture(kRed));
  D3DCAPS9 caps{};
  device().GetDeviceCaps(&caps);
  const uint32_t most = caps.MaxTextureWidth;
  BackBufferHeight = 1;
  BackBufferWidth = most / 2;  // 3 x is too wide, 2 x fits
  renderer_->OnResetDevice();
  EXPECT_EQ(renderer_->targets.width, 2 * (most / 2));
  BackBufferWidth = most / 2 + 1;  // only 1 x fits
  renderer_->OnResetDevice();
  EXPECT_EQ(renderer_->targets.width, most / 2 + 1);
  renderer_->OnLostDevice();
  EXPECT_EQ(renderer_->targets.Current(), nullptr);
}

TEST_F(SlideRendererTest, SavedViewsComeBackAndAnEmptyStackKeepsTheView) {
  StartSlide(SolidPicture(kRed));
  const QuadCorners before = renderer_->viewQuad;
  const float viewWidth = context_.viewWidth;
  renderer_->PopView();  // nothing saved: nothing changes
  EXPECT_EQ(renderer_->viewQuad.c[3].x, before.c[3].x);
  EXPECT_EQ(context_.viewWidth, viewWidth);
  EXPECT_EQ(context_.fitMode, 1);

  renderer_->PushView(20, 10, 3);
  EXPECT_EQ(renderer_->viewLocked, 1);
  EXPECT_EQ(renderer_->viewQuad.c[3].x, 20.0f);
  EXPECT_EQ(context_.fitMode, 3);
  QuadCorners other;
  renderer_->UpdateView(other);  // locked: the quad stays
  EXPECT_EQ(renderer_->viewQuad.c[3].x, 20.0f);
  renderer_->PopView();
  EXPECT_EQ(renderer_->viewLocked, 0);
  EXPECT_EQ(renderer_->viewQuad.c[3].x, before.c[3].x);
  EXPECT_EQ(context_.fitMode, 1);
  EXPECT_EQ(context_.viewWidth, viewWidth);
}

TEST_F(SlideRendererTest, RecordVersionsAndTheRegistry) {
  RegisterSlideRendererClasses();
  archive_writer::SlideRendererRecord record;
  record.background = {u"art.png", 4};
  record.camera.mode = DSM_Camera::kRandom;
  record.camera.zoom = 150;
  for (uint32_t version : {1u, 2u, 3u}) {
    SCOPED_TRACE(version);
    ArchiveWriter w;
    archive_writer::WriteSlideRenderer(w, record, version);
    std::unique_ptr<DS_2D_Light> light;
    ASSERT_TRUE(
        ReadArchive(w.TakeData(), [&](DS_IOF_Archive& archive) { light = archive.ReadObject<DS_2D_Light>(); }));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->imageLink.path, version >= 2 ? u"art.png" : u"common_res.dll");
    EXPECT_EQ(light->imageLink.id, version >= 2 ? 4 : 5);
    EXPECT_EQ(light->camera.mode.value, version >= 3 ? DSM_Camera::kRandom : DSM_Camera::kOff);
    EXPECT_EQ(light->camera.zoomPercent.value, version >= 3 ? 150u : 120u);
  }
}

}  // namespace
