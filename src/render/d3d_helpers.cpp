/*
 * Answers size queries about the current device's surfaces and makes managed textures, either from
 * the program's embedded resources or by resampling another texture. Size queries turn a missing
 * device or a failed call into an all-zero description, which CurrentTargetSize then replaces by
 * stored sizes. Scaled copies share two steps: a texture with a full mip chain is created, and
 * once its top level is filled the lower levels are derived from it. SquareTextureCopyAhead splits
 * the same work around a background load, so Take has to come last.
 */
#include "render/d3d_helpers.h"

#include <algorithm>

#include "platform/image/d3dx_texture.h"
#include "platform/module/modules.h"

namespace {

D3DSURFACE_DESC DescOf(IDirect3DSurface9* surface) {
  D3DSURFACE_DESC desc{};
  // A failed GetDesc yields a fresh zeroed description, not whatever the call left in desc, so
  // callers can test Width and Height for 0.
  if (surface == nullptr || FAILED(surface->GetDesc(&desc))) return D3DSURFACE_DESC{};
  return desc;
}

// Largest square copy side: 128 << 7.
constexpr int kMaxSquareShift = 7;

}  // namespace

D3DXMATRIX IdentityMatrix() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

D3DSURFACE_DESC GetBackBufferDesc() {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return D3DSURFACE_DESC{};
  SurfaceRef surface;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface))) return D3DSURFACE_DESC{};
  return DescOf(surface.Get());
}

void ClearTargetsAndDepth(IDirect3DDevice9& device, D3DCOLOR color) {
  SurfaceRef depth;
  // The query hands back a counted reference, which the SurfaceRef releases on return. Success
  // alone is not enough here: the pointer must be set too before the depth flag is added.
  const bool hasDepth = SUCCEEDED(device.GetDepthStencilSurface(&depth)) && depth;
  device.Clear(0, nullptr, D3DCLEAR_TARGET | (hasDepth ? D3DCLEAR_ZBUFFER : 0), color, 1.0f, 0);
}

D3DSURFACE_DESC GetRenderTargetDesc() {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return D3DSURFACE_DESC{};
  SurfaceRef surface;
  if (FAILED(device->GetRenderTarget(0, &surface))) return D3DSURFACE_DESC{};
  return DescOf(surface.Get());
}

void CurrentTargetSize(float* width, float* height) {
  const D3DSURFACE_DESC desc = GetRenderTargetDesc();
  // Each side falls back on its own. With no device and no stored size yet, both are still 0 here
  // and the clamp below makes the result 1 x 1.
  const uint32_t w = desc.Width != 0 ? desc.Width : BackBufferWidth;
  const uint32_t h = desc.Height != 0 ? desc.Height : BackBufferHeight;
  *width = static_cast<float>(std::max<uint32_t>(w, 1));
  *height = static_cast<float>(std::max<uint32_t>(h, 1));
}

// The output is nulled before anything can fail, so a caller holds null after each early return
// and never a stale pointer.
HRESULT LoadTextureFromResource(int id, IDirect3DTexture9** out, bool fullChain) {
  *out = nullptr;
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return E_FAIL;
  const HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(static_cast<uint32_t>(id)), u"DDS");
  if (!resource || resource.size == 0) return E_FAIL;
  // Without fullChain exactly one level is requested and no mip filter runs. With it, D3DX_DEFAULT
  // asks for every level down to 1 x 1 and for the default mip filter.
  const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
      device, resource.data, resource.size, D3DX_DEFAULT, D3DX_DEFAULT, fullChain ? D3DX_DEFAULT : 1, 0,
      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, fullChain ? D3DX_DEFAULT : D3DX_FILTER_NONE, 0, nullptr,
      nullptr, out);
  if (FAILED(hr)) return hr;
  // A call that reports success but leaves no texture becomes E_FAIL, so S_OK guarantees a
  // non-null result.
  return *out != nullptr ? S_OK : E_FAIL;
}

namespace {

// The texture a scaled copy fills: managed, w x h in `format` (unknown: A8R8G8B8), a full mip chain.
TextureRef MakeScaledCopyTexture(UINT width, UINT height, D3DFORMAT format) {
  IDirect3DDevice9* device = CurrentDevice();
  TextureRef copy;
  if (device == nullptr ||
      FAILED(D3DXCreateTexture(device, width, height, D3DX_DEFAULT, 0, format, D3DPOOL_MANAGED, &copy)) || !copy)
    return nullptr;
  return copy;
}

// The levels below the top are made from it, so mip-filtered sampling never reads stale texels.
void FillLowerLevels(IDirect3DTexture9* copy) {
  // Works from the top down because each level is the source of the next. A 256 x 256 texture has
  // 9 levels, so the loop runs 8 times, each box-filtered step halving the sides. Level 0 must be
  // filled before the call.
  const DWORD levels = copy->GetLevelCount();
  for (DWORD level = 1; level < levels; ++level) {
    SurfaceRef above, below;
    if (FAILED(copy->GetSurfaceLevel(level - 1, &above)) || FAILED(copy->GetSurfaceLevel(level, &below))) break;
    D3DXLoadSurfaceFromSurface(below.Get(), nullptr, nullptr, above.Get(), nullptr, nullptr, D3DX_FILTER_BOX, 0);
  }
}

// Clamps k before shifting, so the side stays a power of two from 128 to 16384: k = 3 gives 1024,
// k = -1 gives 128 and k = 9 gives 16384.
UINT SquareSide(int k) {
  return 128u << std::clamp(k, 0, kMaxSquareShift);
}

}  // namespace

TextureRef CopyTextureScaled(IDirect3DTexture9* source, UINT width, UINT height, D3DFORMAT format) {
  if (source == nullptr) return nullptr;
  TextureRef copy = MakeScaledCopyTexture(width, height, format);
  SurfaceRef to, from;
  if (!copy || FAILED(copy->GetSurfaceLevel(0, &to)) || FAILED(source->GetSurfaceLevel(0, &from))) return nullptr;
  if (FAILED(D3DXLoadSurfaceFromSurface(to.Get(), nullptr, nullptr, from.Get(), nullptr, nullptr,
                                        D3DX_FILTER_TRIANGLE, 0)))
    return nullptr;
  FillLowerLevels(copy.Get());
  return copy;
}

// The copy is finished before holder is assigned, so source may be the texture holder itself keeps
// alive. A failed copy empties holder instead of leaving the earlier texture in it.
void StoreSquareTextureCopy(TextureRef& holder, IDirect3DTexture9* source, int k) {
  holder = CopyTextureScaled(source, SquareSide(k), SquareSide(k), D3DFMT_UNKNOWN);
}

// On failure both members stay empty, which is the default-constructed state: Started is false and
// Take returns null. The worker is given the description of the destination level, since that sets
// the size and format it resamples to.
SquareTextureCopyAhead::SquareTextureCopyAhead(IDirect3DTexture9* source, int k) {
  SurfaceRef from;
  D3DSURFACE_DESC desc;
  if (source == nullptr || FAILED(source->GetSurfaceLevel(0, &from))) return;
  copy_ = MakeScaledCopyTexture(SquareSide(k), SquareSide(k), D3DFMT_UNKNOWN);
  if (!copy_ || FAILED(copy_->GetLevelDesc(0, &desc))) {
    copy_ = nullptr;
    return;
  }
  load_ = std::make_unique<platform::SurfaceLoadAhead>(from.Get(), desc, D3DX_FILTER_TRIANGLE);
}

// The destructor and moves are defaulted here because the header only forward-declares
// SurfaceLoadAhead, and unique_ptr needs the complete type to delete it.
SquareTextureCopyAhead::~SquareTextureCopyAhead() = default;
SquareTextureCopyAhead::SquareTextureCopyAhead(SquareTextureCopyAhead&&) noexcept = default;
SquareTextureCopyAhead& SquareTextureCopyAhead::operator=(SquareTextureCopyAhead&&) noexcept = default;

bool SquareTextureCopyAhead::WaitForWorker(std::chrono::milliseconds limit) const {
  return !load_ || load_->WaitForWorker(limit);
}

// Both members are moved into locals first, so the object is back in its default state on every
// path and a second call returns null. Finish must fill level 0 before FillLowerLevels reads it.
TextureRef SquareTextureCopyAhead::Take() {
  const std::unique_ptr<platform::SurfaceLoadAhead> load = std::move(load_);
  TextureRef copy = std::move(copy_);
  SurfaceRef to;
  if (!load || !copy || FAILED(copy->GetSurfaceLevel(0, &to)) || FAILED(load->Finish(to.Get()))) return nullptr;
  FillLowerLevels(copy.Get());
  return copy;
}

// Modulation multiplies the two arguments per channel, so opaque white vertices show the texture
// unchanged and a vertex alpha of 0 makes it fully transparent where blending uses alpha.
void ModulateTextureByDiffuse(IDirect3DDevice9* device, DWORD stage) {
  device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}
