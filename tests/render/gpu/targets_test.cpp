// Render-target sets, losable surfaces, border bands, texture copies and effect-drawn batches on the
// headless device, checked by reading pixels back.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/device/vertex_formats.h"
#include "platform/effect/effect.h"
#include "render/d3d_helpers.h"
#include "render/dynamic_mesh_chunk.h"
#include "render/gpu/render_device_fixture.h"
#include "render/losable.h"
#include "render/perspective_params.h"
#include "render/render_context.h"
#include "render/render_target_set.h"

namespace {

using platform::ComPtr;
using platform::testing::ColorNear;
using platform::testing::TexturesWithStorageOf;

class TargetsTest : public render_test::RenderDeviceTest {
 protected:
  SurfaceRef Level0(IDirect3DTexture9* texture) {
    SurfaceRef surface;
    EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
    return surface;
  }
  SurfaceRef RenderTarget0() {
    SurfaceRef surface;
    device().GetRenderTarget(0, &surface);
    return surface;
  }
  SurfaceRef BackBuffer() {
    SurfaceRef surface;
    device().GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
    return surface;
  }
  platform::testing::Image ReadTexture(IDirect3DTexture9* texture) { return Read(Level0(texture).Get()); }
};

TEST_F(TargetsTest, ResizeCreatesThreeTargetsOfTheSize) {
  RenderTargetSet set;
  EXPECT_FALSE(set.Resize(0, 600));
  ASSERT_TRUE(set.Resize(40, 30));
  for (int slot = 0; slot < 3; ++slot) {
    D3DSURFACE_DESC desc;
    ASSERT_EQ(set.Target(slot)->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 40u);
    EXPECT_EQ(desc.Height, 30u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, D3DUSAGE_RENDERTARGET);
  }
  EXPECT_EQ(set.Current(), set.Target(0));
  IDirect3DTexture9* kept = set.Target(1);
  // A size of 0 fails and keeps the targets.
  EXPECT_FALSE(set.Resize(0, 600));
  EXPECT_EQ(set.Target(1), kept);
}

TEST_F(TargetsTest, ASetsTargetsTakeMemoryOnlyOnceDrawnInto) {
  // Sets are sized for the largest screen multiple the device accepts; the targets a frame never reaches must
  // cost nothing, whichever part of the program made the set.
  RenderTargetSet set;
  ASSERT_TRUE(set.Resize(37, 23));
  EXPECT_EQ(TexturesWithStorageOf(37, 23), 0);
  set.BeginRender();
  device().Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  set.EndRender(false);
  EXPECT_EQ(TexturesWithStorageOf(37, 23), 1);
  set.Flip(true);
  EXPECT_EQ(TexturesWithStorageOf(37, 23), 2);
  set.EndRender(false);
}

// Asked again for the size they were made for (every slide's start asks), the targets stay the same textures with
// the memory they have: one drawn into comes back transparent black as a new one would, one never drawn into takes
// no memory still. Another size makes new ones.
TEST_F(TargetsTest, ResizeToTheSameSizeKeepsTheTargetsClearedAsNew) {
  RenderTargetSet set;
  ASSERT_TRUE(set.Resize(37, 23));
  // Held here, so that new targets cannot take their addresses.
  const std::array<TextureRef, 3> made = {set.targets[0], set.targets[1], set.targets[2]};
  set.BeginRender();
  device().Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  set.EndRender(false);
  ASSERT_EQ(TexturesWithStorageOf(37, 23), 1);
  ASSERT_TRUE(set.Resize(37, 23));
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(set.Target(slot), made[slot].Get()) << "slot " << slot;
  EXPECT_EQ(set.Current(), set.Target(0));
  EXPECT_EQ(TexturesWithStorageOf(37, 23), 1);
  EXPECT_EQ(ReadTexture(set.Target(0)).at(5, 5), 0x00000000u);
  ASSERT_TRUE(set.Resize(38, 23));
  for (int slot = 0; slot < 3; ++slot) EXPECT_NE(set.Target(slot), made[slot].Get()) << "slot " << slot;
}

TEST_F(TargetsTest, FlipExchangesWithTheSpareAndClears) {
  RenderTargetSet set;
  ASSERT_TRUE(set.Resize(kWidth, kHeight));
  IDirect3DTexture9* t0 = set.Target(0);
  IDirect3DTexture9* t1 = set.Target(1);
  IDirect3DTexture9* t2 = set.Target(2);

  // Without clear: slot 1 and the spare exchange; the current target stays.
  EXPECT_EQ(set.Flip(false), 1);
  EXPECT_EQ(set.Target(1), t2);
  EXPECT_EQ(set.Target(2), t1);
  EXPECT_EQ(set.Current(), t0);

  // With clear: the current slot's texture is parked in the spare and the former spare, cleared to
  // transparent black, is rendered into.
  set.BeginRender();
  ClearTo(0xFFFF0000);
  EXPECT_EQ(set.Flip(true), 1);
  EXPECT_EQ(set.Target(2), t0);
  EXPECT_EQ(set.Target(0), t1);
  EXPECT_EQ(set.Current(), t1);
  EXPECT_EQ(RenderTarget0().Get(), Level0(t1).Get());
  EXPECT_TRUE(ColorNear(Read(RenderTarget0().Get()).at(5, 5), 0x00000000, 0));
  EXPECT_TRUE(ColorNear(ReadTexture(t0).at(5, 5), 0xFFFF0000, 0));  // the parked picture

  // EndRender restores the back buffer and clears it to 0x00FFFFFF when asked.
  EXPECT_EQ(set.EndRender(true), t1);
  EXPECT_EQ(RenderTarget0().Get(), BackBuffer().Get());
  EXPECT_TRUE(ColorNear(Read().at(3, 3), 0x00FFFFFF, 0));
  EXPECT_FALSE(set.savedTarget);
}

TEST_F(TargetsTest, OperationsWithoutAPassOrWithoutTargetsStayOnTheBackBuffer) {
  RenderTargetSet set;
  ASSERT_TRUE(set.Resize(16, 16));
  // EndRender with nothing saved binds the back buffer again.
  set.SelectTarget(1);
  EXPECT_EQ(RenderTarget0().Get(), Level0(set.Target(1)).Get());
  set.EndRender(false);
  EXPECT_EQ(RenderTarget0().Get(), BackBuffer().Get());

  // Index -1 keeps the current texture; a flip then works on slot 0.
  set.SelectTarget(-1);
  EXPECT_EQ(set.index, -1);
  IDirect3DTexture9* spare = set.Target(2);
  EXPECT_EQ(set.Flip(true), 1);
  EXPECT_EQ(set.Target(0), spare);
  EXPECT_EQ(set.index, 0);
  set.EndRender(false);

  // A set that has no targets neither binds nor clears anything.
  RenderTargetSet empty;
  ClearTo(0xFF00FF00);
  empty.BeginRender();
  EXPECT_EQ(RenderTarget0().Get(), BackBuffer().Get());
  empty.Flip(true);
  empty.SelectTarget(0);
  EXPECT_EQ(empty.EndRender(false), nullptr);
  EXPECT_TRUE(ColorNear(Read().at(1, 1), 0xFF00FF00, 0));
}

// The clear a frame begins with, and a slide's before its pass: the whole target cleared to the colour on a device
// made without a depth buffer (the player's), where a clear that names one clears nothing at all; and, where a
// depth buffer is bound, that cleared too (a draw nearer than the far plane then passes its depth test).
TEST_F(TargetsTest, ClearTargetsAndDepthClearsTheTargetWithOrWithoutADepthBuffer) {
  constexpr D3DCOLOR kDrawnBefore = 0xFFFF0000, kCleared = 0xFF203040, kNear = 0xFF00FF00;
  for (const bool depth : {false, true}) {
    SCOPED_TRACE(depth ? "a depth buffer bound" : "no depth buffer");
    SurfaceRef depthSurface;
    if (depth) {
      ASSERT_EQ(device().CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                   &depthSurface, nullptr),
                D3D_OK);
      ASSERT_EQ(device().SetDepthStencilSurface(depthSurface.Get()), D3D_OK);
      // Depth at the near plane: nothing drawn passes a test of "less" until it is cleared.
      ASSERT_EQ(device().Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0), D3D_OK);
    }
    ASSERT_EQ(device().GetDepthStencilSurface(&depthSurface) == D3D_OK, depth);
    ClearTo(kDrawnBefore);
    ClearTargetsAndDepth(device(), kCleared);
    EXPECT_TRUE(ColorNear(Read().at(1, 1), kCleared, 0));
    EXPECT_TRUE(ColorNear(Read().at(kWidth - 1, kHeight - 1), kCleared, 0));
    if (depth) {
      UseDiffuseColour();
      device().SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
      device().SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
      DrawScreenQuad(4, 4, 12, 12, kNear);
      EXPECT_TRUE(ColorNear(Read().at(8, 8), kNear, 0)) << "the depth buffer was not cleared";
      device().SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
      device().SetDepthStencilSurface(nullptr);
    }
  }
}

TEST_F(TargetsTest, LossReleasesTargetsAndResetRestoresThem) {
  auto source = MakeTexture(4, 4, std::vector<D3DCOLOR>(16, 0xFF2080C0));
  RenderTargetSet set;
  ASSERT_TRUE(set.Resize(32, 32));
  QVK_PrerenderSurface surface(16, 8);
  surface.OnResetDevice();
  ASSERT_TRUE(surface.texture);
  D3DSURFACE_DESC desc;
  surface.texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 16u);
  EXPECT_EQ(desc.Height, 8u);

  // Nothing of the default pool may be alive when the device resets.
  device().NotifyLost();
  set.ReleaseTargets();
  surface.OnLostDevice();
  EXPECT_FALSE(surface.texture);
  D3DPRESENT_PARAMETERS params = device().PresentParameters();
  ASSERT_EQ(device().Reset(&params), D3D_OK);

  set.RestoreFrom(source.Get(), 32, 32);
  ASSERT_NE(set.Current(), nullptr);
  EXPECT_EQ(set.width, 32u);
  EXPECT_TRUE(ColorNear(ReadTexture(set.Current()).at(16, 16), 0xFF2080C0, 1));
  surface.OnResetDevice();
  EXPECT_TRUE(surface.texture);
}

// The four bands mask what lies outside the view area: a 200 x 100 view fitted inside 64 x 48 leaves
// 8 rows above and below.
TEST_F(TargetsTest, BorderBandsCoverOnlyTheMargins) {
  DS_RenderContext context;
  context.sceneView = std::make_unique<DS_SceneView>();
  for (DrawRecord& band : context.borders) ASSERT_EQ(band.InitWorldColorQuad({}, 0xFF000000), D3D_OK);
  context.FitCanvas({0, 0, 64, 48}, 200, 100, DS_RenderContext::kFitInside);
  ClearTo(0xFFFFFFFF);
  device().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device().SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  context.DrawBorderQuads();
  DWORD arg = 0;
  device().GetTextureStageState(0, D3DTSS_COLORARG1, &arg);
  EXPECT_EQ(arg, D3DTA_TEXTURE);
  const auto image = Read();
  for (uint32_t x : {0u, 31u, 63u}) {
    EXPECT_TRUE(ColorNear(image.at(x, 0), 0xFF000000)) << x;
    EXPECT_TRUE(ColorNear(image.at(x, 7), 0xFF000000)) << x;
    EXPECT_TRUE(ColorNear(image.at(x, 8), 0xFFFFFFFF)) << x;
    EXPECT_TRUE(ColorNear(image.at(x, 39), 0xFFFFFFFF)) << x;
    EXPECT_TRUE(ColorNear(image.at(x, 40), 0xFF000000)) << x;
    EXPECT_TRUE(ColorNear(image.at(x, 47), 0xFF000000)) << x;
  }

  // A 100 x 100 view: bands left and right of a 48-pixel square.
  context.FitCanvas({0, 0, 64, 48}, 100, 100, DS_RenderContext::kFitInside);
  ClearTo(0xFFFFFFFF);
  context.DrawBorderQuads();
  const auto square = Read();
  EXPECT_TRUE(ColorNear(square.at(7, 24), 0xFF000000));
  EXPECT_TRUE(ColorNear(square.at(8, 24), 0xFFFFFFFF));
  EXPECT_TRUE(ColorNear(square.at(55, 24), 0xFFFFFFFF));
  EXPECT_TRUE(ColorNear(square.at(56, 24), 0xFF000000));
}

// Only bands that reach into the viewport (64 x 48) are drawn: a view that fills it, exactly or overflowing,
// leaves every band on its edge; a screen rectangle inside the viewport leaves room on all four sides.
TEST_F(TargetsTest, OnlyBandsThatReachIntoTheViewportCount) {
  struct Case {
    RectF screen;
    float viewW, viewH;
    int fit;
    std::array<bool, 4> onScreen;  // top, left, bottom, right
  };
  const Case cases[] = {
      {{0, 0, 64, 48}, 200, 100, DS_RenderContext::kFitInside, {true, false, true, false}},
      {{0, 0, 64, 48}, 100, 100, DS_RenderContext::kFitInside, {false, true, false, true}},
      {{0, 0, 64, 48}, 1920, 1440, DS_RenderContext::kFitInside, {false, false, false, false}},
      {{0, 0, 64, 48}, 200, 100, DS_RenderContext::kFill, {false, false, false, false}},
      {{0, 0, 64, 48}, 200, 100, 0, {false, false, false, false}},  // stretched
      {{8, 8, 48, 32}, 48, 32, DS_RenderContext::kFitInside, {true, true, true, true}},
      {{0, 0, 64, 47.5f}, 64, 48, DS_RenderContext::kFitInside, {false, true, true, true}},
  };
  for (const Case& c : cases) {
    DS_RenderContext context;
    context.FitCanvas(c.screen, c.viewW, c.viewH, c.fit);
    EXPECT_EQ(context.BandsOnScreen(), c.onScreen) << c.viewW << " x " << c.viewH << " fit " << c.fit;
  }
}

TEST_F(TargetsTest, ScaledCopiesHaveEveryLevelFilled) {
  auto source = MakeTexture(2, 2, std::vector<D3DCOLOR>(4, 0xFF40A0E0));
  TextureRef copy = CopyTextureScaled(source.Get(), 8, 4, D3DFMT_UNKNOWN);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetLevelCount(), 4u);
  for (UINT level : {0u, 3u}) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(copy->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_TRUE(ColorNear(*static_cast<D3DCOLOR*>(locked.pBits), 0xFF40A0E0, 1)) << level;
    copy->UnlockRect(level);
  }
  TextureRef square;
  StoreSquareTextureCopy(square, source.Get(), 1);
  D3DSURFACE_DESC desc;
  ASSERT_TRUE(square);
  square->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 256u);
  EXPECT_EQ(desc.Height, 256u);
  EXPECT_FALSE(CopyTextureScaled(nullptr, 8, 8, D3DFMT_UNKNOWN));

  // No program resources are installed here: the resource texture is missing, not a crash.
  ComPtr<IDirect3DTexture9> missing;
  EXPECT_EQ(LoadTextureFromResource(0, &missing, false), E_FAIL);
  EXPECT_FALSE(missing);
}

// A square copy made ahead (a lake reads its picture back in one part of its preparation, resamples it on a
// worker and makes its reflection in the next) is the very copy made at once, level for level, whether the
// picture is shrunk or stretched and though the picture is gone before the copy is taken.
TEST_F(TargetsTest, ASquareCopyMadeAheadIsTheCopyMadeAtOnce) {
  struct Case {
    UINT width, height;
    int k;
  } cases[] = {{300, 200, 0}, {16, 12, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::vector<D3DCOLOR> texels(size_t{c.width} * c.height);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | static_cast<D3DCOLOR>(i * 0x010307u);
    auto source = MakeTexture(c.width, c.height, texels);
    TextureRef atOnce;
    StoreSquareTextureCopy(atOnce, source.Get(), c.k);
    SquareTextureCopyAhead ahead(source.Get(), c.k);
    source = nullptr;
    ASSERT_TRUE(ahead.Started());
    // No time limit of its own: the worker resamples on a loaded machine as slowly as it must.
    while (!ahead.WaitForWorker(std::chrono::seconds(1))) {
    }
    const TextureRef madeAhead = ahead.Take();
    ASSERT_TRUE(atOnce && madeAhead);
    EXPECT_FALSE(ahead.Take());
    ASSERT_EQ(madeAhead->GetLevelCount(), atOnce->GetLevelCount());
    for (UINT level = 0; level < atOnce->GetLevelCount(); ++level) {
      D3DLOCKED_RECT a, b;
      ASSERT_EQ(atOnce->LockRect(level, &a, nullptr, D3DLOCK_READONLY), D3D_OK);
      ASSERT_EQ(madeAhead->LockRect(level, &b, nullptr, D3DLOCK_READONLY), D3D_OK);
      const UINT side = (128u << c.k) >> level;
      for (UINT y = 0; y < side; ++y) {
        EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(a.pBits) + y * a.Pitch,
                              static_cast<const uint8_t*>(b.pBits) + y * b.Pitch, side * 4),
                  0)
            << "level " << level << ", row " << y;
      }
      atOnce->UnlockRect(level);
      madeAhead->UnlockRect(level);
    }
  }
  SquareTextureCopyAhead none(nullptr, 0);
  EXPECT_FALSE(none.Started());
  EXPECT_TRUE(none.WaitForWorker(std::chrono::milliseconds(0)));
  EXPECT_FALSE(none.Take());
}

constexpr char kSolidEffect[] = R"(
float PX_Transform;
float PY_TransformH;
float PY_TransformZ;
float4 tex_shift;
float4 Colour = float4(1, 0, 0, 1);
float4 Solid() : COLOR0 { return Colour; }
technique Fill { pass P0 { VertexShader = NULL; PixelShader = compile ps_2_0 Solid(); } }
)";

class EffectDrawTest : public TargetsTest {
 protected:
  void SetUp() override {
    TargetsTest::SetUp();
    std::string errors;
    ASSERT_EQ(platform::CreateEffect(&device(), kSolidEffect, sizeof kSolidEffect - 1, &effect, &errors), D3D_OK)
        << errors;
  }
  void TearDown() override {
    effect.Reset();
    TargetsTest::TearDown();
  }
  std::vector<float> Floats(const char* name, UINT count) {
    std::vector<float> values(count, -99.0f);
    effect->GetFloatArray(name, values.data(), count);
    return values;
  }
  ComPtr<platform::Effect> effect;
};

TEST_F(EffectDrawTest, PerspectiveBlockValues) {
  PerspectiveParams params;
  params.ApplyToEffect(effect.Get());
  EXPECT_EQ(Floats("PX_Transform", 1)[0], 0.0f);
  EXPECT_EQ(Floats("PY_TransformH", 1)[0], 1.0f);
  EXPECT_EQ(Floats("PY_TransformZ", 1)[0], 0.0f);
  EXPECT_EQ(Floats("tex_shift", 4), (std::vector<float>{1.0f, 1.0f, -0.0f, 0.0f}));

  params.s.SetValue(50);        // 2.0
  params.h.SetValue(4);         // 1.0
  params.offset.SetValue(300);  // hundredths of the texture
  params.flip.SetValue(1);
  params.ApplyToEffect(effect.Get());
  EXPECT_FLOAT_EQ(Floats("PX_Transform", 1)[0], 0.5f);
  EXPECT_FLOAT_EQ(Floats("PY_TransformH", 1)[0], 1.5f);
  EXPECT_FLOAT_EQ(Floats("PY_TransformZ", 1)[0], 1.0f);
  EXPECT_EQ(Floats("tex_shift", 4), (std::vector<float>{1.0f, -1.0f, -3.0f, 1.0f}));
  params.ApplyToEffect(nullptr);
}

// A batch of one quad over the left half of the target, drawn through the effect with the render
// context's view and projection.
TEST_F(EffectDrawTest, QuadBatchDrawsThroughEveryPass) {
  DS_RenderContext context;
  context.sceneView = std::make_unique<DS_SceneView>();
  context.FitCanvas({0, 0, 64, 48}, 64, 48, DS_RenderContext::kFitInside);
  SetCurrentRenderContext(&context);

  for (bool wide : {false, true}) {
    DynamicMeshChunk chunk;
    ASSERT_EQ(chunk.BuildQuads32(1), D3D_OK);
    if (wide) {
      chunk.Reserve24(4, 2);
      const ParticleVertex24 quad[4] = {{0, 0, 0, 0xFFFFFFFF, 0, 0},
                                        {32, 0, 0, 0xFFFFFFFF, 1, 0},
                                        {0, 48, 0, 0xFFFFFFFF, 0, 1},
                                        {32, 48, 0, 0xFFFFFFFF, 1, 1}};
      Fill(chunk, quad);
    } else {
      const ParticleVertex32 quad[4] = {{0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0},
                                        {32, 0, 0, 0xFFFFFFFF, 1, 0, 1, 0},
                                        {0, 48, 0, 0xFFFFFFFF, 0, 1, 0, 1},
                                        {32, 48, 0, 0xFFFFFFFF, 1, 1, 1, 1}};
      Fill(chunk, quad);
    }
    device().SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    ClearTo(0xFF000000);
    if (wide) {
      chunk.DrawEffect24(effect.Get(), "Fill");
    } else {
      chunk.DrawEffect32(effect.Get(), "Fill", DynamicMeshChunk::Repeat::kBoth);
    }
    const auto image = Read();
    EXPECT_TRUE(ColorNear(image.at(0, 0), 0xFFFF0000)) << wide;
    EXPECT_TRUE(ColorNear(image.at(31, 47), 0xFFFF0000)) << wide;
    EXPECT_TRUE(ColorNear(image.at(32, 47), 0xFF000000)) << wide;
    // A draw that wraps its picture puts back the addressing it found.
    DWORD address = 0;
    device().GetSamplerState(0, D3DSAMP_ADDRESSU, &address);
    EXPECT_EQ(address, static_cast<DWORD>(D3DTADDRESS_MIRROR)) << wide;
  }
  SetCurrentRenderContext(nullptr);
}

}  // namespace
