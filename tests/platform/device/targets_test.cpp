// Render targets and copies: drawing into textures, SetRenderTarget's viewport reset, Clear's disregard of the
// write mask, StretchRect, and device loss with its reset.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/device/device_fixture.h"
#include "platform/device/gl_target_pool.h"
#include "platform/device/warm_up.h"
#include "platform/device/work_count.h"

namespace platform::testing {
namespace {

class TargetsTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    UseDiffuseColour();
  }
  // An 8 x 8 pixel quad in the top-left corner at depth `z`.
  void DrawCornerQuad(float z, D3DCOLOR color) {
    const ScreenVertex v[4] = {{-0.5f, -0.5f, z, 1.f, color, 0, 0},
                               {7.5f, -0.5f, z, 1.f, color, 0, 0},
                               {-0.5f, 7.5f, z, 1.f, color, 0, 0},
                               {7.5f, 7.5f, z, 1.f, color, 0, 0}};
    device().SetFVF(kScreenFvf);
    device().DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
  }
  ComPtr<Texture> MakeTarget(uint32_t width, uint32_t height, D3DFORMAT format = D3DFMT_A8R8G8B8) {
    ComPtr<Texture> target;
    EXPECT_EQ(
        device().CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &target, nullptr),
        D3D_OK);
    return target;
  }
  // The screen cleared to green and `texture` (width x height) blended over it by its alpha, its first 4 x 4
  // texels into the screen's first 4 x 4 pixels.
  Image DrawnOverGreen(Texture* texture, uint32_t width, uint32_t height) {
    ClearTo(0xFF00FF00);
    device().SetTexture(0, texture);
    device().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device().SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device().SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device().SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF, 0.f, 0.f, 4.f / static_cast<float>(width),
                   4.f / static_cast<float>(height));
    device().SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device().SetTexture(0, nullptr);
    return Read();
  }
  ComPtr<Surface> Level0(Texture* texture) {
    ComPtr<Surface> surface;
    EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
    return surface;
  }
};

TEST_F(TargetsTest, SetRenderTargetResetsViewportToWholeTarget) {
  const ComPtr<Texture> target = MakeTarget(20, 10);
  const D3DVIEWPORT9 small{2, 3, 5, 4, 0.f, 1.f};
  ASSERT_EQ(device().SetViewport(&small), D3D_OK);
  ASSERT_EQ(device().SetRenderTarget(0, Level0(target)), D3D_OK);
  D3DVIEWPORT9 viewport;
  device().GetViewport(&viewport);
  EXPECT_EQ(viewport.X, 0u);
  EXPECT_EQ(viewport.Y, 0u);
  EXPECT_EQ(viewport.Width, 20u);
  EXPECT_EQ(viewport.Height, 10u);
  // So a clear covers the whole new target.
  ClearTo(0xFF112233);
  const Image image = Read(Level0(target));
  EXPECT_EQ(image.at(0, 0), 0xFF112233u);
  EXPECT_EQ(image.at(19, 9), 0xFF112233u);
  // Back on the back buffer, the viewport is the back buffer's.
  ComPtr<Surface> backBuffer;
  device().GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  device().SetRenderTarget(0, backBuffer);
  device().GetViewport(&viewport);
  EXPECT_EQ(viewport.Width, kWidth);
  EXPECT_EQ(viewport.Height, kHeight);
}

// The work counts follow what reaches the driver: a target set and not drawn to, the same target set again, a
// rectangle outside the viewport, a draw or clear while the device only notes draw states and the present's copy
// count nothing; each clear rectangle and each change of the target drawn to count once.
TEST_F(TargetsTest, WorkCountsFollowWhatReachesTheDriver) {
  const ComPtr<Texture> first = MakeTarget(20, 10), second = MakeTarget(16, 16);
  ComPtr<Surface> backBuffer;
  ASSERT_EQ(device().GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
  ASSERT_EQ(device().BeginScene(), D3D_OK);
  ClearTo(0xFF000000);
  DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF);
  struct Step {
    const char* what;
    std::function<void()> run;
    uint64_t draws, switches, clears;
  };
  const D3DRECT twoRects[2] = {{0, 0, 4, 4}, {8, 2, 12, 6}};
  const D3DRECT outside[1] = {{30, 30, 40, 40}};  // beyond the first target's 20 x 10
  const Step steps[] = {
      {"a draw on the target drawn to", [&] { DrawScreenQuad(4, 4, 8, 8, 0xFFFF0000); }, 1, 0, 0},
      {"a target set and nothing drawn", [&] { device().SetRenderTarget(0, Level0(second.Get())); }, 0, 0, 0},
      {"another target set, two rectangles cleared and a draw",
       [&] {
         device().SetRenderTarget(0, Level0(first.Get()));
         device().Clear(2, twoRects, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0);
         DrawScreenQuad(0, 0, 2, 2, 0xFF0000FF);
       },
       1, 1, 2},
      {"the same target set again and drawn to",
       [&] {
         device().SetRenderTarget(0, Level0(first.Get()));
         DrawScreenQuad(2, 2, 4, 4, 0xFF0000FF);
       },
       1, 0, 0},
      {"a rectangle outside the viewport", [&] { device().Clear(1, outside, D3DCLEAR_TARGET, 0, 1.f, 0); }, 0, 0,
       0},
      {"a draw and a clear while draw states are noted",
       [&] {
         WarmUpOf(device()).RecordDrawStates(true);
         ClearTo(0xFF808080);
         DrawScreenQuad(0, 0, 8, 8, 0xFF808080);
         WarmUpOf(device()).RecordDrawStates(false);
       },
       0, 0, 0},
      {"a fill of the other target", [&] { device().ColorFill(Level0(second.Get()), nullptr, 0xFF101010); }, 0, 1,
       1},
      {"back on the back buffer, a clear and a draw",
       [&] {
         device().SetRenderTarget(0, backBuffer.Get());
         ClearTo(0xFF000000);
         DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF);
       },
       1, 1, 1},
      {"the present",
       [&] {
         device().EndScene();
         device().Present(nullptr, nullptr, nullptr, nullptr);
         device().BeginScene();
       },
       0, 0, 0},
      {"a draw after the present", [&] { DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF); }, 1, 0, 0},
  };
  for (const Step& step : steps) {
    const DeviceWorkCounts before = DeviceWork();
    step.run();
    const DeviceWorkCounts after = DeviceWork();
    EXPECT_EQ(after.draws - before.draws, step.draws) << step.what;
    EXPECT_EQ(after.targetSwitches - before.targetSwitches, step.switches) << step.what;
    EXPECT_EQ(after.clears - before.clears, step.clears) << step.what;
  }
  EXPECT_EQ(device().EndScene(), D3D_OK);
}

TEST_F(TargetsTest, ClearHonoursViewportButNotWriteMask) {
  device().SetRenderState(D3DRS_COLORWRITEENABLE,
                          D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
  ClearTo(0x00000000);
  const D3DVIEWPORT9 part{4, 4, 8, 8, 0.f, 1.f};
  device().SetViewport(&part);
  ClearTo(0x80405060);
  Image image = Read();
  EXPECT_EQ(image.at(4, 4), 0x80405060u);  // alpha written despite the mask
  EXPECT_EQ(image.at(11, 11), 0x80405060u);
  EXPECT_EQ(image.at(3, 4), 0x00000000u);  // outside the viewport
  EXPECT_EQ(image.at(12, 11), 0x00000000u);
  // A draw honours the mask: alpha stays what the clear left.
  DrawScreenQuad(4, 4, 12, 12, 0xFF0000FF);
  image = Read();
  EXPECT_EQ(image.at(6, 6), 0x800000FFu);
  // Rectangles are clipped to the viewport.
  const D3DRECT rect{0, 0, 6, 6};
  device().Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.f, 0);
  image = Read();
  EXPECT_EQ(image.at(5, 5), 0xFFFFFFFFu);
  EXPECT_EQ(image.at(3, 3), 0x00000000u);
  EXPECT_EQ(image.at(6, 6), 0x800000FFu);
}

TEST_F(TargetsTest, ClearOfMissingDepthBufferFails) {
  EXPECT_EQ(device().Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.f, 0),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(Read().at(0, 0) & 0xFFFFFF, 0u);  // nothing cleared
}

TEST_F(TargetsTest, DepthSurfaceKeepsTheNearerQuad) {
  ComPtr<Surface> depth;
  ASSERT_EQ(device().CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth,
                                               nullptr),
            D3D_OK);
  ASSERT_EQ(device().SetDepthStencilSurface(depth), D3D_OK);
  ASSERT_EQ(device().Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.f, 0), D3D_OK);
  device().SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  DrawCornerQuad(0.25f, 0xFFFF0000);
  DrawCornerQuad(0.75f, 0xFF00FF00);  // behind: rejected by LESSEQUAL
  EXPECT_EQ(Read().at(3, 3), 0xFFFF0000u);
  device().SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  DrawCornerQuad(0.75f, 0xFF00FF00);
  EXPECT_EQ(Read().at(3, 3), 0xFF00FF00u);
  // Without the surface, depth tests pass and Clear refuses the depth flag.
  device().SetDepthStencilSurface(nullptr);
  device().SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
  DrawCornerQuad(0.5f, 0xFF0000FF);
  EXPECT_EQ(Read().at(3, 3), 0xFF0000FFu);
}

TEST_F(TargetsTest, DepthBiasFollowsTheDepthSurfaceFormat) {
  // The bias is a fraction of the depth range whatever the depth format, also when only the surface changes.
  ComPtr<Surface> deep, shallow;
  ASSERT_EQ(device().CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &deep,
                                               nullptr),
            D3D_OK);
  ASSERT_EQ(device().CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &shallow,
                                               nullptr),
            D3D_OK);
  const float bias = -0.01f;
  DWORD biasBits;
  std::memcpy(&biasBits, &bias, sizeof biasBits);
  device().SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device().SetRenderState(D3DRS_DEPTHBIAS, biasBits);
  for (Surface* depth : {deep.Get(), shallow.Get()}) {
    SCOPED_TRACE(depth == deep.Get() ? "D24S8" : "D16");
    ASSERT_EQ(device().SetDepthStencilSurface(depth), D3D_OK);
    ASSERT_EQ(device().Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0.5f, 0), D3D_OK);
    DrawCornerQuad(0.55f, 0xFF00FF00);  // about 0.54 with the bias: behind the cleared depth
    EXPECT_EQ(Read().at(3, 3) & 0xFFFFFF, 0u);
    DrawCornerQuad(0.505f, 0xFFFF0000);  // about 0.495 with the bias: in front
    EXPECT_EQ(Read().at(3, 3), 0xFFFF0000u);
  }
}

TEST_F(TargetsTest, DepthCopiesNeedTheSameFormatAndSize) {
  const auto make = [this](D3DFORMAT format, uint32_t width) {
    ComPtr<Surface> surface;
    EXPECT_EQ(device().CreateDepthStencilSurface(width, kHeight, format, D3DMULTISAMPLE_NONE, 0, FALSE, &surface,
                                                 nullptr),
              D3D_OK);
    return surface;
  };
  const ComPtr<Surface> source = make(D3DFMT_D24S8, kWidth);
  ASSERT_EQ(device().SetDepthStencilSurface(source), D3D_OK);
  ASSERT_EQ(device().Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
  const RECT part{0, 0, 8, 8};
  const struct {
    const char* what;
    D3DFORMAT format;
    uint32_t width;
    const RECT* rect;
    HRESULT result;
  } cases[] = {
      {"same format and size", D3DFMT_D24S8, kWidth, nullptr, D3D_OK},
      {"another format", D3DFMT_D16, kWidth, nullptr, D3DERR_INVALIDCALL},
      {"another size", D3DFMT_D24S8, kWidth / 2, nullptr, D3DERR_INVALIDCALL},
      {"a part", D3DFMT_D24S8, kWidth, &part, D3DERR_INVALIDCALL},
  };
  device().SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ComPtr<Surface> dest = make(c.format, c.width);
    ASSERT_EQ(device().SetDepthStencilSurface(dest), D3D_OK);
    ASSERT_EQ(device().Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0), D3D_OK);
    EXPECT_EQ(device().StretchRect(source, c.rect, dest, c.rect, D3DTEXF_NONE), c.result);
    // Behind the copied depth (0.25) the quad is hidden; behind the destination's own (1.0) it shows.
    DrawCornerQuad(0.5f, 0xFF00FF00);
    EXPECT_EQ(Read().at(3, 3) & 0xFFFFFF, c.result == D3D_OK ? 0u : 0x00FF00u);
  }
  device().SetDepthStencilSurface(nullptr);
}

TEST_F(TargetsTest, RenderedTextureIsSampledTopRowFirst) {
  // Draw the top half red and the bottom half green into a target, then draw the target on the back buffer.
  const ComPtr<Texture> target = MakeTarget(8, 8);
  ComPtr<Surface> backBuffer;
  device().GetRenderTarget(0, &backBuffer);
  device().SetRenderTarget(0, Level0(target));
  ClearTo(0xFF00FF00);
  DrawScreenQuad(0, 0, 8, 4, 0xFFFF0000);
  device().SetRenderTarget(0, backBuffer);
  device().SetTexture(0, target);
  device().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  ClearTo(0);
  DrawScreenQuad(0, 0, 8, 8, 0xFFFFFFFF);
  const Image image = Read();
  EXPECT_EQ(image.at(3, 0), 0xFFFF0000u);
  EXPECT_EQ(image.at(3, 3), 0xFFFF0000u);
  EXPECT_EQ(image.at(3, 4), 0xFF00FF00u);
  EXPECT_EQ(image.at(3, 7), 0xFF00FF00u);
}

TEST_F(TargetsTest, StretchRectScalesWithFilter) {
  // A 2x1 source (black, white) stretched over 8x1 pixels.
  ComPtr<Surface> source;
  ASSERT_EQ(device().CreateRenderTarget(2, 1, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &source, nullptr),
            D3D_OK);
  const RECT left{0, 0, 1, 1}, right{1, 0, 2, 1};
  device().ColorFill(source, &left, 0xFF000000);
  device().ColorFill(source, &right, 0xFFFFFFFF);
  ComPtr<Surface> backBuffer;
  device().GetRenderTarget(0, &backBuffer);
  const RECT dest{0, 0, 8, 1};
  ASSERT_EQ(device().StretchRect(source, nullptr, backBuffer, &dest, D3DTEXF_POINT), D3D_OK);
  Image image = Read();
  EXPECT_EQ(image.at(3, 0), 0xFF000000u);
  EXPECT_EQ(image.at(4, 0), 0xFFFFFFFFu);
  ASSERT_EQ(device().StretchRect(source, nullptr, backBuffer, &dest, D3DTEXF_LINEAR), D3D_OK);
  image = Read();
  EXPECT_EQ(image.at(0, 0), 0xFF000000u);
  EXPECT_TRUE(ColorNear(image.at(3, 0), 0xFF6F6F6F, 20));  // between the two texels
  EXPECT_EQ(image.at(7, 0), 0xFFFFFFFFu);
  // Copies ignore the write mask and the scissor rectangle.
  device().SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  device().SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  const RECT none{0, 0, 0, 0};
  device().SetScissorRect(&none);
  ClearTo(0xFF123456);
  ASSERT_EQ(device().StretchRect(source, &right, backBuffer, &dest, D3DTEXF_POINT), D3D_OK);
  EXPECT_EQ(Read().at(5, 0), 0xFFFFFFFFu);
  // Overlapping copies within one surface are refused.
  const RECT a{0, 0, 4, 4}, b{2, 2, 6, 6};
  EXPECT_EQ(device().StretchRect(backBuffer, &a, backBuffer, &b, D3DTEXF_NONE), D3DERR_INVALIDCALL);
}

TEST_F(TargetsTest, LockedTextureRoundTrip) {
  // A managed texture keeps its CPU copy: read-modify-write through LockRect reaches the GPU at unlock.
  const ComPtr<Texture> texture = MakeTexture(4, 4, std::vector<D3DCOLOR>(16, 0xFF0000FF));
  D3DLOCKED_RECT locked;
  const RECT one{1, 2, 2, 3};
  ASSERT_EQ(texture->LockRect(0, &locked, &one, 0), D3D_OK);
  EXPECT_EQ(*static_cast<D3DCOLOR*>(locked.pBits), 0xFF0000FFu);
  *static_cast<D3DCOLOR*>(locked.pBits) = 0xFFFF0000;
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
  texture->UnlockRect(0);
  device().SetTexture(0, texture);
  device().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  ClearTo(0);
  DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF);
  const Image image = Read();
  EXPECT_EQ(image.at(1, 2), 0xFFFF0000u);
  EXPECT_EQ(image.at(2, 2), 0xFF0000FFu);
  // Render targets have no CPU side.
  const ComPtr<Texture> target = MakeTarget(4, 4);
  EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  // Private data is shared by every holder of the texture.
  const GUID tag{0xFC4E11FD, 0x5193, 0x4726, {0xBE, 0x4E, 0xFC, 0x16, 0x6E, 0x3E, 0x43, 0x5C}};
  const uint16_t value = 1;
  ASSERT_EQ(texture->SetPrivateData(tag, &value, sizeof value, 0), D3D_OK);
  uint16_t read = 0;
  DWORD size = sizeof read;
  ASSERT_EQ(texture->GetPrivateData(tag, &read, &size), D3D_OK);
  EXPECT_EQ(read, 1);
  EXPECT_EQ(target->GetPrivateData(tag, &read, &size), D3DERR_NOTFOUND);
}

TEST_F(TargetsTest, RenderTargetDataFillsALevelOfASystemMemoryTexture) {
  const ComPtr<Texture> target = MakeTarget(4, 4);
  ComPtr<Surface> backBuffer;
  device().GetRenderTarget(0, &backBuffer);
  device().SetRenderTarget(0, Level0(target));
  ClearTo(0xFF336699);
  device().SetRenderTarget(0, backBuffer);
  ComPtr<Texture> copy;
  ASSERT_EQ(device().CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
  ASSERT_EQ(device().GetRenderTargetData(Level0(target), Level0(copy)), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(copy->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (uint32_t y = 0; y < 4; ++y) {
    const auto* row =
        reinterpret_cast<const D3DCOLOR*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(Hex(row[x]), "FF336699") << x << "," << y;
  }
  copy->UnlockRect(0);
  // A destination that is locked cannot take the copy.
  ComPtr<Surface> plain;
  ASSERT_EQ(device().CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr),
            D3D_OK);
  ASSERT_EQ(plain->LockRect(&locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(device().GetRenderTargetData(Level0(target), plain), D3DERR_INVALIDCALL);
  plain->UnlockRect();
}

TEST_F(TargetsTest, DefaultPoolPlainSurfaceLocks) {
  // Off-screen plain surfaces lock in every pool: the bytes read are the fill, and written bytes stay.
  ComPtr<Surface> plain;
  ASSERT_EQ(device().CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr), D3D_OK);
  ASSERT_EQ(device().ColorFill(plain, nullptr, 0xFF204080), D3D_OK);
  D3DLOCKED_RECT locked;
  const RECT one{1, 2, 2, 3};
  ASSERT_EQ(plain->LockRect(&locked, &one, 0), D3D_OK);
  EXPECT_EQ(Hex(*static_cast<D3DCOLOR*>(locked.pBits)), "FF204080");
  *static_cast<D3DCOLOR*>(locked.pBits) = 0xFF00FF00;
  ASSERT_EQ(plain->UnlockRect(), D3D_OK);
  ASSERT_EQ(plain->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const auto* bits = static_cast<const uint8_t*>(locked.pBits);
  EXPECT_EQ(Hex(*reinterpret_cast<const D3DCOLOR*>(bits + 2 * locked.Pitch + 4)), "FF00FF00");
  EXPECT_EQ(Hex(*reinterpret_cast<const D3DCOLOR*>(bits + 2 * locked.Pitch + 8)), "FF204080");
  plain->UnlockRect();
}

TEST_F(TargetsTest, TargetStorageIsMadeWhateverErrorGlStillHolds) {
  // A render target gets its storage at first use; an error some earlier GL call left unread must not be
  // taken for a failure to make that storage.
  const ComPtr<Texture> target = MakeTarget(4, 4);
  {
    CapturedGlErrors planted;
    glEnable(0);  // leaves GL_INVALID_ENUM pending
    EXPECT_EQ(planted.messages.size(), 1u);
  }
  ASSERT_EQ(device().SetRenderTarget(0, Level0(target)), D3D_OK);
  ClearTo(0xFF00FF00);
  EXPECT_EQ(Read(Level0(target)).at(2, 2), 0xFF00FF00u);
}

// What the device reports holding: a picture's storage as texture bytes at once, a render target's as target
// bytes from its first use, each gone with its object; the programs it has linked.
TEST_F(TargetsTest, MemoryInUseCountsStorageByWhatItServes) {
  const DeviceMemory before = device().MemoryInUse();
  ComPtr<Texture> picture = MakeTexture(32, 16, std::vector<D3DCOLOR>(32 * 16, 0xFF808080));
  ComPtr<Texture> target = MakeTarget(64, 32);
  DeviceMemory now = device().MemoryInUse();
  EXPECT_EQ(now.textureBytes - before.textureBytes, 32u * 16 * 4);
  EXPECT_EQ(now.targetBytes, before.targetBytes);  // no storage before the target is used
  ASSERT_EQ(device().SetRenderTarget(0, Level0(target)), D3D_OK);
  EXPECT_EQ(device().MemoryInUse().targetBytes, before.targetBytes);  // bound, not yet drawn into
  ClearTo(0xFF000000);
  DrawCornerQuad(0.5f, 0xFFFFFFFF);
  now = device().MemoryInUse();
  EXPECT_EQ(now.targetBytes - before.targetBytes, 64u * 32 * 4);
  EXPECT_EQ(now.programs, Device::LiveGlObjects().programs);
  EXPECT_GT(now.programs, 0);
  ComPtr<Surface> backBuffer;
  ASSERT_EQ(device().GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
  ASSERT_EQ(device().SetRenderTarget(0, backBuffer), D3D_OK);
  picture = nullptr;
  target = nullptr;
  now = device().MemoryInUse();
  EXPECT_EQ(now.textureBytes, before.textureBytes);
  EXPECT_EQ(now.targetBytes, before.targetBytes);
  EXPECT_EQ(now.spareTargetBytes - before.spareTargetBytes, 64u * 32 * 4);  // the target's, kept (see below)
}

// A render target let go leaves its storage to the next target of its shape, which finds it transparent black as
// new storage is, and reads alpha as its own format does (an X8 target taking an A8 one's storage draws opaque); a
// target of another shape takes new storage. The device keeps as much spare storage as four targets of the back
// buffer's size, those let go last, and a reset lets it all go.
TEST_F(TargetsTest, TheStorageOfATargetLetGoServesTheNextOfItsShapeCleared) {
  ComPtr<Surface> backBuffer;
  ASSERT_EQ(device().GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
  const auto drawnAndLetGo = [&](uint32_t width, uint32_t height) {
    ComPtr<Texture> target = MakeTarget(width, height);
    ASSERT_EQ(device().SetRenderTarget(0, Level0(target)), D3D_OK);
    ClearTo(0xFF00FF00);
    ASSERT_EQ(device().SetRenderTarget(0, backBuffer), D3D_OK);
  };
  const uint64_t before = device().MemoryInUse().targetBytes;
  drawnAndLetGo(40, 24);
  DeviceMemory memory = device().MemoryInUse();
  EXPECT_EQ(memory.spareTargets, 1);
  EXPECT_EQ(memory.spareTargetBytes, 40u * 24 * 4);
  EXPECT_EQ(memory.targetBytes, before);

  ComPtr<Texture> other = MakeTarget(24, 40);
  EXPECT_EQ(Read(Level0(other)).at(3, 3), 0x00000000u);
  EXPECT_EQ(device().MemoryInUse().spareTargets, 1);
  ComPtr<Texture> next = MakeTarget(40, 24);
  EXPECT_EQ(Read(Level0(next)).at(3, 3), 0x00000000u);  // the green of the one let go is gone
  memory = device().MemoryInUse();
  EXPECT_EQ(memory.spareTargets, 0);
  EXPECT_EQ(memory.targetBytes - before, 2u * 40 * 24 * 4);
  {
    drawnAndLetGo(40, 24);
    const ComPtr<Texture> opaque = MakeTarget(40, 24, D3DFMT_X8R8G8B8);
    ASSERT_EQ(device().SetRenderTarget(0, Level0(opaque)), D3D_OK);
    ClearTo(0x00336699);  // alpha 0, which an X8 format reads as 1
    ASSERT_EQ(device().SetRenderTarget(0, backBuffer), D3D_OK);
    EXPECT_EQ(device().MemoryInUse().spareTargets, 0);  // it took the A8 target's storage
    const Image image = DrawnOverGreen(opaque, 40, 24);
    EXPECT_EQ(image.at(1, 1), 0xFF336699u) << Hex(image.at(1, 1));
  }

  const uint64_t screen = uint64_t{kWidth} * kHeight * 4;
  std::vector<ComPtr<Texture>> six;
  for (int i = 0; i < 6; ++i) {
    six.push_back(MakeTarget(kWidth, kHeight));
    ASSERT_EQ(device().SetRenderTarget(0, Level0(six.back())), D3D_OK);
    ClearTo(0xFF00FF00);
  }
  ASSERT_EQ(device().SetRenderTarget(0, backBuffer), D3D_OK);
  six.clear();
  memory = device().MemoryInUse();
  EXPECT_EQ(memory.spareTargets, 4);
  EXPECT_EQ(memory.spareTargetBytes, 4 * screen);

  other = nullptr;
  next = nullptr;
  backBuffer = nullptr;
  device().NotifyLost();
  D3DPRESENT_PARAMETERS params = device().PresentParameters();
  ASSERT_EQ(device().Reset(&params), D3D_OK);
  memory = device().MemoryInUse();
  EXPECT_EQ(memory.spareTargets, 0);
  EXPECT_EQ(memory.spareTargetBytes, 0u);
}

// A large picture let go leaves its storage to the next picture of its shape (a show of photographs makes one as
// it lets go of another). That one shows its own texels alone: the rows it has not written are transparent black,
// as in new storage, and it reads alpha as its own format does (an X8 picture taking an A8 one's storage draws
// opaque). The device keeps the storage of one such picture, none of a small one, and a reset lets it go.
TEST_F(TargetsTest, TheStorageOfALargePictureLetGoServesTheNextOfItsShape) {
  constexpr uint32_t kSide = 2048, kRows = 1024;  // 8 MB
  const auto managed = [&](uint32_t width, uint32_t height, D3DFORMAT format) {
    ComPtr<Texture> texture;
    EXPECT_EQ(device().CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    return texture;
  };
  const auto fill = [](Texture& texture, const RECT& rect, D3DCOLOR color) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture.LockRect(0, &locked, &rect, 0), D3D_OK);
    for (LONG y = rect.top; y < rect.bottom; ++y) {
      auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + (y - rect.top) * locked.Pitch);
      std::fill(row, row + (rect.right - rect.left), color);
    }
    texture.UnlockRect(0);
  };
  fill(*managed(kSide, kRows, D3DFMT_A8R8G8B8), RECT{0, 0, kSide, kRows}, 0xFFFF0000);
  fill(*managed(256, 256, D3DFMT_A8R8G8B8), RECT{0, 0, 256, 256}, 0xFFFF0000);  // small: not kept
  DeviceMemory memory = device().MemoryInUse();
  EXPECT_EQ(memory.sparePictures, 1);
  EXPECT_EQ(memory.sparePictureBytes, uint64_t{kSide} * kRows * 4);

  const ComPtr<Texture> next = managed(kSide, kRows, D3DFMT_X8R8G8B8);
  EXPECT_EQ(device().MemoryInUse().sparePictures, 0);
  fill(*next, RECT{0, 0, kSide, 1}, 0x00336699);  // its first row only, alpha 0 (an X8 format reads it as 1)
  const Image image = DrawnOverGreen(next, kSide, kRows);
  EXPECT_EQ(image.at(1, 0), 0xFF336699u) << Hex(image.at(1, 0));
  EXPECT_EQ(image.at(1, 2), 0xFF000000u) << Hex(image.at(1, 2));  // not the red of the picture let go

  device().NotifyLost();
  D3DPRESENT_PARAMETERS params = device().PresentParameters();
  fill(*managed(kSide, kRows, D3DFMT_A8R8G8B8), RECT{0, 0, kSide, 1}, 0xFFFF0000);
  EXPECT_EQ(device().MemoryInUse().sparePictures, 1);
  ASSERT_EQ(device().Reset(&params), D3D_OK);
  EXPECT_EQ(device().MemoryInUse().sparePictures, 0);
}

// The device keeps one spare picture storage of each shape: pictures let go one after another leave one spare of
// their shape, however many went (a show that made two at once before keeps no more than one that never did), and
// pictures of two shapes one of each.
TEST_F(TargetsTest, ThePictureStorageKeepsOneOfEachShape) {
  constexpr uint32_t kSide = 2048, kRows = 1024;  // 8 MB
  const auto managed = [&](uint32_t width, uint32_t height) {
    ComPtr<Texture> texture;
    EXPECT_EQ(device().CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    return texture;
  };
  // No spare from before.
  device().NotifyLost();
  D3DPRESENT_PARAMETERS params = device().PresentParameters();
  ASSERT_EQ(device().Reset(&params), D3D_OK);
  {
    const ComPtr<Texture> first = managed(kSide, kRows), second = managed(kSide, kRows),
                          third = managed(kSide, kRows);
  }
  DeviceMemory memory = device().MemoryInUse();
  EXPECT_EQ(memory.sparePictures, 1);
  EXPECT_EQ(memory.sparePictureBytes, uint64_t{kSide} * kRows * 4);
  { const ComPtr<Texture> wide = managed(kSide, kRows), tall = managed(kRows, kSide); }
  memory = device().MemoryInUse();
  EXPECT_EQ(memory.sparePictures, 2);
  EXPECT_EQ(memory.sparePictureBytes, uint64_t{2} * kSide * kRows * 4);
}

// A spare of a shape the pictures have moved on from goes once pictures of another shape have passed it over a few
// times in a row (a run of photographs after a few of another size holds no storage for that size), while a show
// that alternates two shapes keeps a spare of each; pictures too small to be kept pass nothing over.
TEST_F(TargetsTest, ASpareOfAShapeThePicturesHaveMovedOnFromGoes) {
  constexpr uint32_t kSide = 2048, kRows = 1024;  // 8 MB
  const auto makeAndLetGo = [&](uint32_t width, uint32_t height) {
    ComPtr<Texture> texture;
    EXPECT_EQ(device().CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
  };
  device().NotifyLost();
  D3DPRESENT_PARAMETERS params = device().PresentParameters();
  ASSERT_EQ(device().Reset(&params), D3D_OK);
  makeAndLetGo(kRows, kSide);
  for (int picture = 0; picture < 8; ++picture) makeAndLetGo(64, 64);
  EXPECT_EQ(device().MemoryInUse().sparePictures, 1) << "small pictures passed the spare over";
  for (uint32_t picture = 1; picture <= platform::gl::TargetStoragePool::kPassesKept; ++picture) {
    makeAndLetGo(kSide, kRows);
    EXPECT_EQ(device().MemoryInUse().sparePictures, picture < platform::gl::TargetStoragePool::kPassesKept ? 2 : 1)
        << picture;
  }
  EXPECT_EQ(device().MemoryInUse().sparePictureBytes, uint64_t{kSide} * kRows * 4);
  for (int picture = 0; picture < 8; ++picture)
    makeAndLetGo(picture % 2 ? kSide : kRows, picture % 2 ? kRows : kSide);
  EXPECT_EQ(device().MemoryInUse().sparePictures, 2);
}

// Draws a frame that uses a managed texture and a default-pool target created by its owner.
class LossTest : public TargetsTest {
 protected:
  void Restore() { target_ = MakeTarget(16, 16); }
  void Release() { target_ = nullptr; }
  Image Frame() {
    ComPtr<Surface> backBuffer;
    device().GetRenderTarget(0, &backBuffer);
    device().SetRenderState(D3DRS_LIGHTING, FALSE);
    device().SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    device().SetRenderTarget(0, Level0(target_));
    ClearTo(0xFF000000);
    device().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device().SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device().SetTexture(0, picture_);
    DrawScreenQuad(2, 2, 14, 14, 0xFFFFFF00);
    device().SetRenderTarget(0, backBuffer);
    device().SetTexture(0, target_);
    device().SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device().SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    EXPECT_EQ(device().BeginScene(), D3D_OK);
    ClearTo(0xFF202020);
    DrawScreenQuad(8, 4, 40, 36, 0xFFFFFFFF);
    device().SetTexture(0, nullptr);
    EXPECT_EQ(device().EndScene(), D3D_OK);
    Image image = Read();
    EXPECT_EQ(device().Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    return image;
  }
  ComPtr<Texture> picture_;
  ComPtr<Texture> target_;
};

TEST_F(LossTest, ForcedLossAndResetGiveTheSameFrame) {
  std::vector<D3DCOLOR> texels(16);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000 | static_cast<D3DCOLOR>(i * 0x0F0F0F);
  picture_ = MakeTexture(4, 4, texels);
  Restore();
  const Image before = Frame();

  device().NotifyLost();
  EXPECT_EQ(device().TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device().Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // Reset is refused while a default-pool object is alive, and the device stays lost.
  D3DPRESENT_PARAMETERS params = device().PresentParameters();
  EXPECT_EQ(device().Reset(&params), D3DERR_INVALIDCALL);
  EXPECT_EQ(device().TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // The owner releases it (its lost-device step), resets, and restores it.
  Release();
  ASSERT_EQ(device().Reset(&params), D3D_OK);
  EXPECT_EQ(device().TestCooperativeLevel(), D3D_OK);
  DWORD lighting = 0;
  device().GetRenderState(D3DRS_LIGHTING, &lighting);
  EXPECT_EQ(lighting, 1u);  // Reset restores every state to its default
  Restore();
  const Image after = Frame();
  EXPECT_EQ(before.pixels, after.pixels);
}

TEST_F(LossTest, HeldBackBufferBlocksReset) {
  ComPtr<Surface> backBuffer;
  device().GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  device().NotifyLost();
  D3DPRESENT_PARAMETERS params = device().PresentParameters();
  EXPECT_EQ(device().Reset(&params), D3DERR_INVALIDCALL);
  backBuffer = nullptr;
  params.BackBufferWidth = 32;
  params.BackBufferHeight = 16;
  ASSERT_EQ(device().Reset(&params), D3D_OK);
  device().GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  D3DSURFACE_DESC desc;
  backBuffer->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 32u);
  EXPECT_EQ(desc.Height, 16u);
}

TEST_F(LossTest, DrawsWhileLostDoNothing) {
  ClearTo(0xFF000000);
  device().NotifyLost();
  DrawScreenQuad(0, 0, 8, 8, 0xFFFFFFFF);
  EXPECT_EQ(device().Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.f, 0), D3D_OK);
  EXPECT_EQ(Read().at(1, 1), 0xFF000000u);
}

// --- The render-target limit ---

TEST(RenderTargetLimitTest, SoftwareRasterisersAreKnownByTheirRendererString) {
  const struct {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"SwiftShader Device (Subzero) (0x0000C0DE)", true},
      {"Google SwiftShader", true},
      {"Mesa DRI Software Rasterizer", true},
      {"swrast", true},
      {"zink (lavapipe)", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (Mesa Intel(R) Iris(R) Xe Graphics)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Device::IsSoftwareRasteriser(c.renderer), c.software) << c.renderer;
  }
}

// A device of 600 x 400 (larger than the small-target side across, smaller down) made with each limit: what
// the slide renderer's 3x, 2x and 1x targets and the small fixed-size ones get, as textures and as surfaces,
// before and after a reset to another size.
class RenderTargetLimitDeviceTest : public DeviceTest {
 protected:
  static constexpr uint32_t kBackWidth = 600, kBackHeight = 400;

  void Remake(RenderTargetLimit limit) {
    device_.reset();
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = kBackWidth;
    params.BackBufferHeight = kBackHeight;
    params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    std::string error;
    DeviceOptions options;
    options.renderTargets = limit;
    device_ = Device::Create(*context_, params, &error, options);
    ASSERT_TRUE(device_) << error;
  }
  HRESULT TargetTexture(uint32_t w, uint32_t h) {
    ComPtr<Texture> texture;
    return device().CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                  nullptr);
  }
  HRESULT TargetSurface(uint32_t w, uint32_t h) {
    ComPtr<Surface> surface;
    return device().CreateRenderTarget(w, h, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &surface, nullptr);
  }
};

TEST_F(RenderTargetLimitDeviceTest, BackBufferLimitRefusesTargetsLargerThanTheBackBuffer) {
  const struct {
    uint32_t w, h;
    bool fitsBackBufferLimit;
  } sizes[] = {
      {3 * kBackWidth, 3 * kBackHeight, false},  // the renderer's first try
      {2 * kBackWidth, 2 * kBackHeight, false},
      {kBackWidth, kBackHeight, true},
      {kBackWidth + 1, kBackHeight, false},
      {kBackWidth, 512, true},  // down: the small-target side is longer than the back buffer's
      {kBackWidth, 513, false},
      {512, 512, true},
      {3, 3, true},
  };
  for (const RenderTargetLimit limit : {RenderTargetLimit::kNone, RenderTargetLimit::kBackBuffer}) {
    Remake(limit);
    EXPECT_EQ(device().renderTargetLimit(), limit);
    for (const auto& s : sizes) {
      const HRESULT expected =
          limit == RenderTargetLimit::kNone || s.fitsBackBufferLimit ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
      EXPECT_EQ(TargetTexture(s.w, s.h), expected) << s.w << " x " << s.h;
      EXPECT_EQ(TargetSurface(s.w, s.h), expected) << s.w << " x " << s.h;
    }
    // Textures that are not targets, and depth surfaces, keep the sizes GL allows.
    ComPtr<Texture> picture;
    EXPECT_EQ(device().CreateTexture(3 * kBackWidth, 3 * kBackHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     &picture, nullptr),
              D3D_OK);
  }
}

TEST_F(RenderTargetLimitDeviceTest, BackBufferLimitFollowsTheBackBufferThroughAReset) {
  Remake(RenderTargetLimit::kBackBuffer);
  EXPECT_EQ(TargetTexture(1000, 700), D3DERR_OUTOFVIDEOMEMORY);
  device().NotifyLost();
  D3DPRESENT_PARAMETERS params = device().PresentParameters();
  params.BackBufferWidth = 1000;
  params.BackBufferHeight = 700;
  ASSERT_EQ(device().Reset(&params), D3D_OK);
  EXPECT_EQ(TargetTexture(1000, 700), D3D_OK);
  EXPECT_EQ(TargetTexture(1001, 700), D3DERR_OUTOFVIDEOMEMORY);
}

TEST_F(RenderTargetLimitDeviceTest, AutomaticLimitFollowsGlsRenderer) {
  Remake(RenderTargetLimit::kAuto);
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  ASSERT_NE(renderer, nullptr);
  const bool software = Device::IsSoftwareRasteriser(renderer);
  EXPECT_EQ(device().renderTargetLimit(), software ? RenderTargetLimit::kBackBuffer : RenderTargetLimit::kNone)
      << renderer;
  EXPECT_EQ(TargetTexture(3 * kBackWidth, 3 * kBackHeight), software ? D3DERR_OUTOFVIDEOMEMORY : D3D_OK);
}

}  // namespace
}  // namespace platform::testing
