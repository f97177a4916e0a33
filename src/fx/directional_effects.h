#pragma once
// Effects placed by a direction: the move (shifts the picture along the direction; common_res.dll
// effect 91), the waterfall (falling, fading colour layers and a scrolling noise over the region) and
// the clouds (a drifting cloud image tilted like a sky). The move draws over the whole target, the
// waterfall always over its region, the clouds over their region (mode 0) or the whole target. The
// clouds' perspective shift, like the perspective block's, is in hundredths of the cloud image.
//
// Records (each followed by the "DS_DirectionBased" record):
//   "DS_MoveFX" v3       i32 wave kind (direct), v >= 2: u32 backward amount raw (notified); after the
//                        base record: below version 2 the backward amount takes the forward amount's
//                        raw value, scale and offset; below version 3 the wave kind grows by 3
//   "DS_WaterfallFX" v1  u32 layer opacity raw (notified), u32 layer count (direct), u32 noise amount,
//                        spare value and threshold raws (notified), noise image link, u32 base colour,
//                        i32 hide switch (direct)
//   "DS_CloudFX" v1      u32 colour 1, u32 colour 2 (direct), cloud image link, second image link,
//                        u32 threshold, density, perspective s, h, v raws (notified), i32 flip
//                        (direct), u32 fifth and sixth perspective raws (notified)
#include <vector>

#include "core/colour_param.h"
#include "document/loaded_image.h"
#include "fx/geometry_bases.h"

class DS_MoveFX : public DS_DirectionBased {
 public:
  static constexpr char16_t kClassName[] = u"DS_MoveFX";
  static constexpr uint32_t kVersion = 3;

  // Effect 91, speed 1.0 (scale 0.02), forward amount 0.01 (scale 0.0002).
  DS_MoveFX();
  DS_MoveFX(const DS_MoveFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // The base clock, then the shift: forward (kind 0), backward (1 and below) or the swing between
  // them, against the direction and with the fade.
  void Advance(float clock) override;
  // "Direction" = the shift, then DrawFullScreen.
  void Render(DS_2D_Light& renderer) override;
  bool QueryFlag36() override { return true; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_MoveFX>(*this); }

  MediaParamT<int> waveKind{0};
  UINTSclaleTo<float> backward{0.0002f, 0.0f, 0};
  float shift[2] = {0.0f, 0.0f};
};

class DS_WaterfallFX : public DS_DirectionBased {
 public:
  static constexpr char16_t kClassName[] = u"DS_WaterfallFX";
  static constexpr uint32_t kVersion = 1;

  // Speed scale 0.02, amount scale 0.004.
  DS_WaterfallFX();
  DS_WaterfallFX(const DS_WaterfallFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // Unless hidden, "Noise" when there is noise and "ColorWaves" when there are layers; nothing when hidden.
  EffectTechniques DrawnTechniques() const override;
  // The layers (as many as the count says, up to kMaxLayers), the noise texture, the base LoadEffect,
  // then a 2 x 2 region grid and UpdateQuad.
  void LoadEffect(IDirect3DTexture9* mask) override;
  void NotePictures() const override;
  // The base clock, then each layer's shift and transluency (the layers a 1 / n cycle apart) and the
  // noise shift.
  void Advance(float clock) override;
  // "Mask" and "Background"; unless hidden, the noise pass ("Noise") when there is noise, then one
  // "ColorWaves" draw per layer, all over the region grid.
  void Render(DS_2D_Light& renderer) override;
  // The waterfall draws over its region whatever its mode and reads the picture as it stands, so it
  // never asks for the picture to be handed over (a mode-1 request would leave everything outside
  // the region blank).
  bool NeedsBackground() override { return false; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_WaterfallFX>(*this); }

  // A count from a record is a number of draws per frame: more than this are not made.
  static constexpr unsigned kMaxLayers = 256;
  struct Layer {
    float shiftX = 0.0f, shiftY = 0.0f, transluency = 0.0f;
  };

  UINTSclaleTo<float> layerOpacity{-0.01f, 1.0f, 0};
  MediaParamT<unsigned int> layerCount{0};
  UINTSclaleTo<float> noiseAmount{0.0001f, 0.0f, 0};
  UINTSclaleTo<float> spare{1.0f, 0.0f, 0};
  UINTSclaleTo<float> threshold{-0.001f, 1.0f, 0};
  DS_ImageFileLink noiseImage;
  SmartCOLORREF baseColour{0};
  MediaParamT<int> hide{0};
  std::vector<Layer> layers;
  TextureRef noiseTexture;
  float noiseShift[2] = {0.0f, 0.0f};
};

class DS_CloudFX : public DS_DirectionBased {
 public:
  static constexpr char16_t kClassName[] = u"DS_CloudFX";
  static constexpr uint32_t kVersion = 1;

  // Zoom scale 0.008 (zoom 0.4), speed scale 0.001.
  DS_CloudFX();
  DS_CloudFX(const DS_CloudFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // The cloud image's textures, the base LoadEffect, then a 2 x 2 region grid and UpdateQuad.
  void LoadEffect(IDirect3DTexture9* mask) override;
  void NotePictures() const override;
  // The grid over the region with texture coordinates 0 to 1 across it, and the mask texture shift
  // that maps them back to the scene.
  void UpdateQuad() override;
  // "Mask", "Background" (the cloud image), "Scale", "Threshold", "Density", "ColorK1", "ColorK2",
  // "Velocity", "mask_tex_shift", the perspective block, then DrawRegion.
  void Render(DS_2D_Light& renderer) override;
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_CloudFX>(*this); }

  SmartCOLORREF colour1{0};
  SmartCOLORREF colour2{0};
  DS_ImageFileLink cloudImage;
  DS_ImageFileLink secondImage;
  UINTSclaleTo<float> threshold{0.02f, 1.0f, 0};
  UINTSclaleTo<float> density{0.02f, 0.0f, 0};
  // The perspective block: s (0.02, offset 1), h (0.25), v (0.01), flip, fifth (0.1, offset 1),
  // sixth (0.01).
  UINTSclaleTo<float> perspectiveS{0.02f, 1.0f, 0};
  UINTSclaleTo<float> perspectiveH{0.25f, 0.0f, 0};
  UINTSclaleTo<float> perspectiveV{0.01f, 0.0f, 0};
  MediaParamT<int> perspectiveFlip{0};
  UINTSclaleTo<float> perspectiveFifth{0.1f, 1.0f, 0};
  UINTSclaleTo<float> perspectiveSixth{0.01f, 0.0f, 0};
  LinkTextures clouds;
  D3DXVECTOR4 maskTexShift{0.0f, 0.0f, 0.0f, 0.0f};
};
