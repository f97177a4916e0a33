#pragma once
// Effects that act along the line through the effect's centre: the perspective swing (the picture
// swung about the line like a page), the turn (about the line's pivot, in perspective), the stretch
// (across the line) and the caustics (moving pool-floor light on a plane tilted about the line, blended
// with one of five techniques). Their records name their effects. The first three draw over their
// region (mode 0) or the whole target; the caustics always over the whole target, reading the picture
// beneath as their own layer mode says.
//
// Records:
//   "DS_PerspectiveFX" v3  u32 A raw, u32 G raw (notified), i32 wave kind (direct; in version 1 an old
//                          direction value), v >= 3: u32 C raw (notified); then "DS_LineBased".
//                          Version 1: C takes A's raw value, the wave kind becomes 3, and an old
//                          direction 0 clears C, 1 clears A
//   "DS_TurnFX" v2         v >= 2: u32 X raw, u32 Y raw (notified), i32 wave kind (direct); then
//                          "DS_PerspectiveBased"
//   "DS_StretchFX" v1      i32 wave kind (direct), u32 A raw, u32 B raw (notified); then "DS_LineBased"
//   "DS_CausticFX" v2      u32 brightness, scale x, scale y raws (notified), u32 blend colour, i32 blend
//                          mode, i32 layer mode (direct), u32 power raw (notified); then
//                          "DS_PerspectiveBased" (version 2) or "DS_LineBased" (version 1)
#include "core/colour_param.h"
#include "fx/geometry_bases.h"
#include "fx/lighting_effects.h"

class DS_PerspectiveFX : public DS_LineBased {
 public:
  static constexpr char16_t kClassName[] = u"DS_PerspectiveFX";
  static constexpr uint32_t kVersion = 3;

  // Speed scale 0.02.
  DS_PerspectiveFX();
  DS_PerspectiveFX(const DS_PerspectiveFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  void LoadEffect(IDirect3DTexture9* mask) override { LoadLineWithGrid(mask); }
  // The base clock, then UpdateLine.
  void Advance(float clock) override;
  // SetLineParams, "amplitude" and "p_amplitude" of the swing angle, then DrawRegion.
  void Render(DS_2D_Light& renderer) override;
  bool QueryFlag36() override { return true; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_PerspectiveFX>(*this); }

  UINTSclaleTo<float> forward{0.002f, 0.0f, 0};   // A
  UINTSclaleTo<float> backward{0.002f, 0.0f, 0};  // C
  UINTSclaleTo<float> gain{10.0f, 0.0f, 0};       // G
  MediaParamT<int> waveKind{0};
};

class DS_TurnFX : public DS_PerspectiveBased {
 public:
  static constexpr char16_t kClassName[] = u"DS_TurnFX";
  static constexpr uint32_t kVersion = 2;

  // Ranges 0.2, wave kind 3 (sine), speed 1.0 (scale 0.02).
  DS_TurnFX();
  DS_TurnFX(const DS_TurnFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  void LoadEffect(IDirect3DTexture9* mask) override { LoadLineWithGrid(mask); }
  // SetCommonParams, the rotation matrices of the line about the centre, "PerspectivePrm", then
  // DrawRegion.
  void Render(DS_2D_Light& renderer) override;
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_TurnFX>(*this); }

  UINTSclaleTo<float> backwardRange{0.004f, 0.0f, 50};  // X
  UINTSclaleTo<float> forwardRange{0.004f, 0.0f, 50};   // Y
  MediaParamT<int> waveKind{3};
};

class DS_StretchFX : public DS_LineBased {
 public:
  static constexpr char16_t kClassName[] = u"DS_StretchFX";
  static constexpr uint32_t kVersion = 1;

  // Speed scale 0.05.
  DS_StretchFX();
  DS_StretchFX(const DS_StretchFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  void LoadEffect(IDirect3DTexture9* mask) override { LoadLineWithGrid(mask); }
  // The base clock, the amount (-backward for kind 0, forward for 1 and below, else the swing, with
  // the fade), then UpdateLine.
  void Advance(float clock) override;
  // SetLineParams, "amplitude", then DrawRegion.
  void Render(DS_2D_Light& renderer) override;
  bool QueryFlag36() override { return true; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_StretchFX>(*this); }

  MediaParamT<int> waveKind{0};
  UINTSclaleTo<float> forward{0.01f, 0.0f, 0};   // A
  UINTSclaleTo<float> backward{0.01f, 0.0f, 0};  // B
  float currentAmount = 0.0f;
};

class DS_CausticFX : public DS_PerspectiveBased {
 public:
  static constexpr char16_t kClassName[] = u"DS_CausticFX";
  static constexpr uint32_t kVersion = 2;

  // Speed 1.0 (scale 0.01, raw 100).
  DS_CausticFX();
  DS_CausticFX(const DS_CausticFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // The technique of the blend mode (none for a mode without one), whatever the layer mode.
  EffectTechniques DrawnTechniques() const override { return {BlendTechnique(blendMode.value)}; }
  void LoadEffect(IDirect3DTexture9* mask) override { LoadLineWithGrid(mask); }
  // SetPerspectiveParams, "cauScale", "fTime", "fBrightness", "fPower", "BlendColor", "Mask",
  // "Background", the technique of the blend mode, then the full-target node.
  void Render(DS_2D_Light& renderer) override;
  bool NeedsBackground() override { return true; }
  bool IsMode1() override { return layerMode.value == 0; }
  bool IsMode2() override { return layerMode.value == 1; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_CausticFX>(*this); }

  UINTSclaleTo<float> brightness{0.25f, 0.0f, 100};
  UINTSclaleTo<float> scaleX{0.01f, 0.0f, 200};
  UINTSclaleTo<float> scaleY{0.01f, 0.0f, 200};
  SmartCOLORREF blendColour{kColorrefWhite};
  MediaParamT<int> blendMode{0};
  MediaParamT<int> layerMode{0};
  UINTSclaleTo<float> power{0.07f, 0.0f, 100};
};
