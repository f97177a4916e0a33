// The floor any content slide's frame pays: the renderer's own least work for a slide whose objects read the
// scene, at the scale of the targets the device lets the renderer make (the renderer tries three, two, then one
// times the back buffer; a software rasteriser's device allows once). Clear an off-screen target of that size,
// draw a picture of the backgrounds' texture size (1024 x 1024) into it, draw the target over the back buffer,
// present (which copies the back buffer to the window). The frame benchmarks time it on the player's own device.
// Its clears are of the colour alone: the player's device has no depth buffer, and a clear that names one is
// refused and does nothing.
#pragma once

#include <cstdint>

#include "platform/device/device.h"
#include "platform/device/vertex_formats.h"

namespace bench {

// The scale the renderer's targets get on `device`: the first of three, two and one times the back buffer that
// the device makes, as the renderer tries them; 0 when none.
inline uint32_t TargetScale(IDirect3DDevice9& device, uint32_t width, uint32_t height) {
  for (uint32_t k = 3; k >= 1; --k) {
    platform::ComPtr<IDirect3DTexture9> target;
    if (SUCCEEDED(device.CreateTexture(k * width, k * height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                       D3DPOOL_DEFAULT, &target, nullptr)))
      return k;
  }
  return 0;
}

// A full-target textured quad of w x h pixels, drawn with blending off.
inline void DrawFullQuad(IDirect3DDevice9& device, IDirect3DBaseTexture9* texture, float w, float h) {
  const ScreenTexturedVertex quad[4] = {{-0.5f, h - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 1.0f},
                                        {-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f},
                                        {w - 0.5f, h - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 1.0f},
                                        {w - 0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 0.0f}};
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device.SetTexture(0, texture);
  device.SetFVF(ScreenTexturedVertex::kFvf);
  device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenTexturedVertex));
}

// The picture and the off-screen target of the floor on one device, and its pass.
struct FloorStage {
  platform::ComPtr<IDirect3DTexture9> picture, target;
  float width = 0.0f, height = 0.0f;  // the back buffer's
  uint32_t scale = 0;                 // the target's scale over the back buffer, 0 when none could be made

  // Makes the picture and the target for the back buffer `device` has now. False when no target could be made.
  bool Make(IDirect3DDevice9& device) {
    D3DSURFACE_DESC backBuffer{};
    platform::ComPtr<IDirect3DSurface9> surface;
    device.GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
    if (!surface) return false;
    surface->GetDesc(&backBuffer);
    width = static_cast<float>(backBuffer.Width);
    height = static_cast<float>(backBuffer.Height);
    device.CreateTexture(1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &picture, nullptr);
    D3DLOCKED_RECT locked{};
    if (picture && SUCCEEDED(picture->LockRect(0, &locked, nullptr, 0))) {
      for (int y = 0; y < 1024; ++y) {
        auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < 1024; ++x) row[x] = 0xFF000000u | static_cast<D3DCOLOR>(x * 0x010203 + y * 0x030201);
      }
      picture->UnlockRect(0);
    }
    scale = TargetScale(device, backBuffer.Width, backBuffer.Height);
    if (scale == 0 || FAILED(device.CreateTexture(scale * backBuffer.Width, scale * backBuffer.Height, 1,
                                                  D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                                  nullptr))) {
      scale = 0;
      return false;
    }
    return true;
  }

  // The back buffer's clear, the off-screen target cleared and the picture drawn into it, the target drawn over
  // the back buffer, the present.
  void Pass(IDirect3DDevice9& device) {
    platform::ComPtr<IDirect3DSurface9> backBuffer, level;
    device.GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    target->GetSurfaceLevel(0, &level);
    device.BeginScene();
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device.SetRenderTarget(0, level.Get());
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    DrawFullQuad(device, picture.Get(), static_cast<float>(scale) * width, static_cast<float>(scale) * height);
    device.SetRenderTarget(0, backBuffer.Get());
    DrawFullQuad(device, target.Get(), width, height);
    device.SetTexture(0, nullptr);
    device.EndScene();
    device.Present(nullptr, nullptr, nullptr, nullptr);
  }

  void Release() {
    picture.Reset();
    target.Reset();
  }
};

}  // namespace bench
