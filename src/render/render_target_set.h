#pragma once
// RenderTargetSet: three default-pool render-target textures of one size with a current target.
// Slots 0 and 1 form a ping-pong pair and slot 2 is the spare. Used by the slide renderers, shader
// effects, lights and sprites, and kept per GUID image by the document's resource manager.
//
// The set is empty until its first Resize. BeginRender must be paired with EndRender before the next
// BeginRender. Operations that need a texture the set does not have leave the render target as it
// is, so a set whose creation failed draws nothing off screen instead of failing.
#include <array>
#include <cstdint>

#include "render/device_values.h"
#include "render/tiled_rects.h"

class RenderTargetSet {
 public:
  static constexpr int kSpare = 2;

  RenderTargetSet() = default;
  RenderTargetSet(const RenderTargetSet&) = delete;
  RenderTargetSet& operator=(const RenderTargetSet&) = delete;

  // Releases the current texture, the three targets and both saved surfaces.
  void Release();
  // Releases the current texture, the three targets and the depth buffer; the saved surfaces are kept
  // (device loss).
  void ReleaseTargets();
  // Release, after giving back the memory of the targets even where others still hold them (an effect's
  // parameter, a sampler of the device, which are unbound): for a set whose pictures are no longer wanted.
  void Discard();

  // Asks for w x h. With either 0 it returns false and changes nothing else. Otherwise the targets
  // are created again in slot order (false when one fails; the slots made so far stay); then, unless
  // the index is -1, the target at the index becomes current and its size the set's size. Targets made for
  // w x h already are kept instead, each drawn into since it was made cleared to transparent black, which a new
  // target holds: a new target's memory would be given back and taken again, which a software rasteriser pays
  // for, a page at a time, in the frame that first draws into it (every slide's start asks again).
  bool Resize(uint32_t w, uint32_t h);
  // Resize, then the texture's top level copied into the current target's (triangle filter).
  void RestoreFrom(IDirect3DTexture9* texture, uint32_t w, uint32_t h);

  // Saves render target 0 and the depth-stencil surface, then renders into the current target with
  // no depth-stencil surface.
  void BeginRender();
  // Restores what BeginRender saved (the back buffer when nothing was saved), cleared to 0x00FFFFFF
  // when asked. Returns the current texture.
  IDirect3DTexture9* EndRender(bool clear);
  // Binds a depth buffer of the set's own size for a draw that tests depth while the set is rendered
  // into (BeginRender binds none); it is made on first use and released with the targets. False when
  // the set has no size or the device refuses the surface.
  bool BindDepth();
  // Makes target i current (i -1 keeps the current texture) and renders into it.
  void SelectTarget(int i);
  // With n = the other slot of the pair: `clear` parks the current slot's texture in the spare and
  // renders into the former spare, cleared to 0x00000000; otherwise slot n and the spare exchange
  // their textures and the current target stays. Returns n. An index of -1 counts as slot 0.
  int Flip(bool clear);

  IDirect3DTexture9* Current() const { return current.Get(); }
  // All three targets exist (the last Resize was given them): there is something to draw into and compose from.
  bool Made() const { return targets[0] && targets[1] && targets[kSpare]; }
  IDirect3DTexture9* Target(int slot) const { return slot >= 0 && slot < 3 ? targets[slot].Get() : nullptr; }

  // What the last draw noted in a target left there: the target (only compared), its write count just after,
  // and the pixels that draw can have written, everything else the colour it was cleared to; kept as one box and,
  // when known, as the disjoint parts of it the draw reached (partCount of them; none when only the box is
  // known). Kept with the targets, so that whichever object draws there next clears only those pixels.
  struct Memo {
    const void* target = nullptr;
    uint64_t writes = 0;
    RECT written{};
    std::array<RECT, TiledRects::kMaxRects> parts{};
    size_t partCount = 0;
  };
  // The memo of the current target (slot 0 while the index is -1).
  Memo& CurrentMemo() { return memos[index >= 0 && index <= kSpare ? index : 0]; }

  uint32_t width = 0, height = 0;
  TextureRef current;
  std::array<TextureRef, 3> targets;
  SurfaceRef savedTarget, savedDepthStencil;
  SurfaceRef depth;  // made by BindDepth
  int index = 0;
  std::array<Memo, 3> memos;

 private:
  // Binds the current texture's top level as render target 0; false when there is none.
  bool BindCurrent();
  // Whether the three targets were made for w x h and are kept (see Resize): those drawn into are cleared.
  bool KeepTargets(uint32_t w, uint32_t h);

  uint32_t madeWidth_ = 0, madeHeight_ = 0;  // the size the targets were made for
};
