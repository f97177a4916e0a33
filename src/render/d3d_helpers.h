#pragma once
// Small Direct3D helpers: the sizes of the back buffer and of the current render target, textures
// made of the program's own image resources, and scaled texture copies.
#include <chrono>
#include <memory>

#include "platform/device/d3d9_types.h"
#include "platform/math/d3dx_math.h"
#include "render/device_values.h"

namespace platform {
class SurfaceLoadAhead;
}

// The identity matrix.
D3DXMATRIX IdentityMatrix();

// The description of back buffer 0 (GetBackBuffer (0, 0, mono)); all zero without a device.
D3DSURFACE_DESC GetBackBufferDesc();
// The description of render target 0; all zero without a device.
D3DSURFACE_DESC GetRenderTargetDesc();

// Clears the render targets to `color` and, where a depth buffer is bound, that to 1: a clear that names a depth
// buffer the device has none of clears nothing at all (the player's device is made without one).
void ClearTargetsAndDepth(IDirect3DDevice9& device, D3DCOLOR color);

// The size of render target 0 when a device exists, else the stored back-buffer size; each side at
// least 1, so that sizes derived from it never divide by zero.
void CurrentTargetSize(float* width, float* height);

// The program's own image resource of type "DDS" and this id made into a managed texture of the
// picture's size rounded up to powers of two, placed at the top left without filtering; with
// `fullChain` a full mip chain is generated. `*out` receives the new texture (one reference, owned by
// the caller) or null. Returns the creation error, E_FAIL when no texture resulted (a missing
// resource, no device), S_OK otherwise.
HRESULT LoadTextureFromResource(int id, IDirect3DTexture9** out, bool fullChain);

// A managed texture of w x h in `format` (D3DFMT_UNKNOWN: A8R8G8B8) with a full mip chain, its top
// level filled from the source's top level with a triangle filter and the levels below generated
// from it. Empty when the source is missing or the copy fails.
TextureRef CopyTextureScaled(IDirect3DTexture9* source, UINT width, UINT height, D3DFORMAT format);

// Texture stage `stage` multiplies its texture by the vertex colour, in colour and in alpha.
void ModulateTextureByDiffuse(IDirect3DDevice9* device, DWORD stage = 0);

// Replaces `holder`'s texture by a (128 << k)-square scaled copy of `source`.
void StoreSquareTextureCopy(TextureRef& holder, IDirect3DTexture9* source, int k);

// StoreSquareTextureCopy's copy in two steps, so that its resampling runs on a worker thread: made (on the GL
// thread), it reads the source's top level back and starts the worker; Take (on the GL thread) waits for it
// where it is not Ready, then fills the copy. The copy is the very one StoreSquareTextureCopy makes; empty when
// the source is missing or the copy fails. The source may go once it is made.
class SquareTextureCopyAhead {
 public:
  SquareTextureCopyAhead() = default;  // nothing started: Ready, and Take gives nothing
  SquareTextureCopyAhead(IDirect3DTexture9* source, int k);
  ~SquareTextureCopyAhead();
  SquareTextureCopyAhead(SquareTextureCopyAhead&&) noexcept;
  SquareTextureCopyAhead& operator=(SquareTextureCopyAhead&&) noexcept;

  bool Started() const { return load_ != nullptr; }
  // Waits at most `limit` for the worker: true once Take would not wait (or nothing was started).
  bool WaitForWorker(std::chrono::milliseconds limit) const;
  // The copy (once: it leaves the object as made by default).
  TextureRef Take();

 private:
  TextureRef copy_;
  std::unique_ptr<platform::SurfaceLoadAhead> load_;
};
