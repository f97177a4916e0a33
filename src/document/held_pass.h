#pragma once
// What a pass held to part of its target (by a scissor or a smaller quad) needs in order to draw exactly the
// pixels of the same pass over the whole target: that the device leaves a pixel as it was where the pass
// gives transparent black, and that our own compositions keep the blending they were written for.
#include "document/file_link.h"
#include "document/slide_renderer.h"
#include "platform/device/device.h"

// True when `link` names one of our own effects: a file of our resource module, or no file (the class's own
// effect). A project's effect may give anything where ours give transparent black.
bool LinksOwnEffect(const DS_HLSLEffectFile& link);

// True when a draw whose colour and alpha are 0 leaves the bound target as it was under the device's current
// states, the colour blend factors aside (the pass sets those): no depth or stencil buffer is written, the
// colour is added or subtracted, and a separate alpha blend keeps the target's alpha. False without a device.
bool KeepsTargetWhereTransparent(IDirect3DDevice9* device);

// The renderer's flags under which its services do not blend as the pass says: they replace the target (a
// layer open, a capture handed) or take the source as premultiplied. A pass held to part of the target draws
// as the whole pass only when none of them is set.
inline constexpr int kFlagsThatChangeBlending =
    DS_2D_Light::kLayerOpen | DS_2D_Light::kCaptureHanded | DS_2D_Light::kPremultiplied;

// While it lives, the renderer's flags `flags` are off, and they come back after. For compositions of our own
// effects that lay a picture, transparent black outside what it shows, over the whole target after the
// object has drawn there: replacing the target with that picture would wipe out what the target holds
// outside it (the scene handed over, the object's own ribbons), and a source taken as premultiplied would
// add the colour of a straight-alpha picture everywhere.
class OwnBlendingScope {
 public:
  OwnBlendingScope(DS_2D_Light& renderer, int flags) : renderer_(renderer), saved_(renderer.flags & flags) {
    renderer_.flags &= ~flags;
  }
  ~OwnBlendingScope() { renderer_.flags |= saved_; }
  OwnBlendingScope(const OwnBlendingScope&) = delete;
  OwnBlendingScope& operator=(const OwnBlendingScope&) = delete;

 private:
  DS_2D_Light& renderer_;
  int saved_;
};
