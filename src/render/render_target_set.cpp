/*
 * Manages off-screen drawing through three textures of one size, with `current` holding its own
 * reference to the one in use. Resize has to succeed before there is anything to bind; BeginRender
 * then saves the caller's surfaces and redirects drawing, SelectTarget and Flip change the texture
 * in use, and EndRender puts the saved surfaces back. Exchanging slots alone does not change what
 * is bound; that takes a call to SelectTarget.
 */
#include "render/render_target_set.h"

#include <utility>

#include "platform/device/write_count.h"
#include "platform/image/d3dx_texture.h"
#include "render/losable.h"

void RenderTargetSet::ReleaseTargets() {
  current.Reset();
  for (TextureRef& target : targets) target.Reset();
  depth.Reset();
  // A memo identifies its texture by address, which a later texture could reuse, so memos must not
  // outlive the targets.
  memos = {};
}

void RenderTargetSet::Release() {
  ReleaseTargets();
  savedTarget.Reset();
  savedDepthStencil.Reset();
}

void RenderTargetSet::Discard() {
  IDirect3DDevice9* device = CurrentDevice();
  for (TextureRef& target : targets) {
    if (!target) continue;
    if (device != nullptr) {
      // One texture can sit in several samplers, so the scan does not stop at the first match.
      for (DWORD sampler = 0; sampler < kD3DSamplerCount; ++sampler) {
        platform::ComPtr<IDirect3DBaseTexture9> bound;
        if (SUCCEEDED(device->GetTexture(sampler, &bound)) && bound.Get() == target.Get())
          device->SetTexture(sampler, nullptr);
      }
    }
    target->DiscardContents();
  }
  Release();
}

bool RenderTargetSet::KeepTargets(uint32_t w, uint32_t h) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || !Made() || w != madeWidth_ || h != madeHeight_) return false;
  for (const TextureRef& target : targets) {
    SurfaceRef level;
    if (FAILED(target->GetSurfaceLevel(0, &level))) return false;
    // A target never drawn into still holds the transparent black it was made with.
    if (platform::RenderTargetWriteCount(level.Get()) != 0 &&
        FAILED(device->ColorFill(level.Get(), nullptr, 0x00000000)))
      return false;
  }
  return true;
}

bool RenderTargetSet::Resize(uint32_t w, uint32_t h) {
  width = w;
  height = h;
  if (w == 0 || h == 0) return false;
  if (!KeepTargets(w, h)) {
    ReleaseTargets();
    // The size is recorded before creation; if a slot fails, Made() is false, so the next Resize
    // creates the set again instead of keeping a partial one.
    madeWidth_ = w;
    madeHeight_ = h;
    for (TextureRef& target : targets) {
      target = CreateRenderTargetTexture(w, h);
      if (!target) return false;
    }
  }
  if (index == -1) {
    current.Reset();
  } else {
    current = Target(index) != nullptr ? targets[index] : nullptr;
    D3DSURFACE_DESC desc;
    if (current && SUCCEEDED(current->GetLevelDesc(0, &desc))) {
      width = desc.Width;
      height = desc.Height;
    }
  }
  return true;
}

void RenderTargetSet::RestoreFrom(IDirect3DTexture9* texture, uint32_t w, uint32_t h) {
  Resize(w, h);
  if (texture == nullptr) return;
  width = w;
  height = h;
  if (!current) return;
  SurfaceRef to, from;
  if (FAILED(current->GetSurfaceLevel(0, &to)) || FAILED(texture->GetSurfaceLevel(0, &from))) return;
  D3DXLoadSurfaceFromSurface(to.Get(), nullptr, nullptr, from.Get(), nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0);
}

bool RenderTargetSet::BindCurrent() {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || !current) return false;
  SurfaceRef level;
  if (FAILED(current->GetSurfaceLevel(0, &level))) return false;
  return SUCCEEDED(device->SetRenderTarget(0, level.Get()));
}

void RenderTargetSet::BeginRender() {
  savedTarget.Reset();
  savedDepthStencil.Reset();
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  device->GetRenderTarget(0, &savedTarget);
  device->GetDepthStencilSurface(&savedDepthStencil);
  // The depth surface is detached only once the target is bound; if binding fails, the caller's
  // target and depth surface stay paired.
  if (BindCurrent()) device->SetDepthStencilSurface(nullptr);
}

IDirect3DTexture9* RenderTargetSet::EndRender(bool clear) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device != nullptr) {
    if (savedTarget) {
      device->SetRenderTarget(0, savedTarget.Get());
      device->SetDepthStencilSurface(savedDepthStencil.Get());
    } else {
      // Nothing was saved (no pass was opened): back to the back buffer rather than staying on an
      // off-screen target.
      SurfaceRef backBuffer;
      if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
        device->SetRenderTarget(0, backBuffer.Get());
    }
    // Runs after the restore, so that the clear goes to the caller's target and not to the texture
    // just rendered.
    if (clear) device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FFFFFF, 1.0f, 0);
  }
  savedTarget.Reset();
  savedDepthStencil.Reset();
  return current.Get();
}

bool RenderTargetSet::BindDepth() {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return false;
  D3DSURFACE_DESC desc;
  if (depth && (FAILED(depth->GetDesc(&desc)) || desc.Width != width || desc.Height != height)) depth.Reset();
  if (!depth) depth = CreateDepthSurface(width, height);
  return depth && SUCCEEDED(device->SetDepthStencilSurface(depth.Get()));
}

void RenderTargetSet::SelectTarget(int i) {
  if (i < -1 || i > kSpare) return;
  index = i;
  // With -1 the index changes but `current` keeps its texture, which is bound again below.
  if (i != -1) current = targets[i];
  BindCurrent();
}

int RenderTargetSet::Flip(bool clear) {
  const int slot = index >= 0 && index <= kSpare ? index : 0;
  // Slot 0 gives 1 and slot 1 gives 0; the spare's index 2 gives (2 + 1) % 2 = 1.
  const int n = (slot + 1) % 2;
  if (clear) {
    // The swap must come before SelectTarget, which picks up the texture that has just arrived in
    // the slot. Memos are not swapped along, so a memo's `target` has to be compared with the
    // slot's texture before its pixels are used.
    std::swap(targets[slot], targets[kSpare]);
    SelectTarget(slot);
    IDirect3DDevice9* device = CurrentDevice();
    if (device != nullptr && current) device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
  } else {
    std::swap(targets[n], targets[kSpare]);
  }
  return n;
}
