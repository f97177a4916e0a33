#pragma once
// DS_BlureFX: blurs the picture beneath it with a separable two-pass blur in render targets of its
// own and composites the result with a final pass. The radius pulses with the wave function and
// follows the fade of the item's time line. The record names the effect (no default link); our own
// source for the class serves links that name nothing we have.
//
// Record "DS_BlureFX" v1: u32 radius (pixels), i32 wave kind (both direct); then the
// "DS_FX_Constructor" record.
//
// The targets are as large as the device allows (3, 2 or 1 times the back buffer). They exist only in
// the render object's copy, from its LoadEffect on, as a device-losable object of the current
// document: released on loss, made again on reset.
#include <memory>

#include "fx/fx_constructor.h"
#include "fx/scaled_targets.h"
#include "render/losable.h"
#include "render/render_target_set.h"

class DS_BlureFX : public DS_FX_Constructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_BlureFX";
  static constexpr uint32_t kVersion = 1;

  // Radius 0, wave kind 0, no targets, speed scale 0.04.
  DS_BlureFX();
  // Both values copied; the copy shares the targets' textures (one more reference each).
  DS_BlureFX(const DS_BlureFX& other);
  ~DS_BlureFX() override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // The pass of the mode ("BlurPassBG" in mode 0, else "BlurPass"), and "BlurPassOver" or "FinalPass" (the
  // pass across over the target where the source offers it, else the pass across and the final pass).
  EffectTechniques DrawnTechniques() const override;
  // Releases the targets' textures.
  void OnLostDevice() override;
  // Makes the targets again (when the effect has loaded).
  void OnResetDevice() override;
  // The base LoadEffect, then the targets.
  void LoadEffect(IDirect3DTexture9* mask) override;
  // Pass 1 (vertical) from the layer texture and pass 2 (horizontal) in the targets, then
  // "FinalPass" into the renderer's target. Without targets the final pass draws the layer texture
  // as it is.
  void Render(DS_2D_Light& renderer) override;
  // The pass of the mode (or its variant without a mask), the pass over the target when the source
  // offers one, and "FinalPass" when it does not or the targets could not be made.
  void ReadyTechniques() override;
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_BlureFX>(*this); }

  // radius x alpha x (WaveValue(wave kind + 1) x 0.5 + 0.5), in pixels.
  float CurrentRadius() const;
  // The set, or null before the effect has loaded.
  RenderTargetSet* Targets() const;

  MediaParamT<unsigned int> radius{0};
  MediaParamT<int> waveKind{0};

 private:
  std::unique_ptr<ScaledTargets> targets_;
};
