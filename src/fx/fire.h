#pragma once
// DS_FireFX: flames over the effect's four-corner region. An 8 x 8 grid stretched over the region
// carries a flame shader (common_res.dll effect 92) that scrolls a noise texture (image 8) and a flame
// pattern (image 93) upwards at three speeds, colours the result with a two-colour ramp and fades with
// the item's time line. The flame light owns one as a member and draws it with its own technique
// through SetFlameParams.
//
// Record "DS_FireFX" v3 (read by ReadBody with the version):
//   v2 only: region (12 f32, into the base region, direct)
//   v >= 2: u32 colour A, u32 colour B (COLORREF), i32 stored integer (direct), pattern image link,
//           noise image link
//   v2 only: i32 into the base's stored integer (direct)
//   v >= 2: u32 density raw, u32 brightness raw, u32 pattern scale raw (notified)
//   then the "DS_FX_Constructor" record. A version-1 record is the base record alone.
#include "core/colour_param.h"
#include "core/transform_node.h"
#include "fx/fx_constructor.h"

class DS_FireFX : public DS_FX_Constructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_FireFX";
  static constexpr uint32_t kVersion = 3;

  // Yellow over red, images 93 and 8, density 0, brightness 0.3, pattern scale 1, effect 92, speed 1.0
  // (scale 0.02).
  DS_FireFX();
  // Every field copied; both textures shared.
  DS_FireFX(const DS_FireFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // The base LoadEffect, the pattern and noise textures (the current frame of each image; none when
  // an image yields no texture), an 8 x 8 region grid and its corners.
  void LoadEffect(IDirect3DTexture9* mask) override;
  // The pattern and noise pictures.
  void NotePictures() const override;
  void UpdateQuad() override { UpdateFlameQuad(); }
  // Technique "Main" over the region grid, with the clip planes off for the draw.
  void Render(DS_2D_Light& renderer) override;
  // "Main" whatever the mode; held by the flame light, "AsEffect" while the light shows its flames (it draws
  // them itself with that technique), else none.
  EffectTechniques DrawnTechniques() const override;
  // The technique DrawnTechniques names ("Main" or its variant without a mask).
  void ReadyTechniques() override;
  // The fire draws its flames over the picture whatever its mode: it never takes part in the layer
  // passes (a fire that ended the layer would draw its flames alone on the cleared target).
  bool NeedsBackground() override { return false; }
  bool IsMode1() override { return false; }
  bool IsMode2() override { return false; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_FireFX>(*this); }

  // The region's corners in stored order with (u, v) = (0, 0), (0, 1), (1 / s, 0), (1 / s, 1), s the
  // pattern scale: the pattern repeats 1 / s times from corner 0 to corner 2 and runs once from
  // corner 0 to corner 1.
  void UpdateFlameQuad();
  // "WorldViewProj" of `node`, "ViewProj", "Noise", "Pattern", "c11", "c12", "c13".
  void SetFlameParams(const TransformNode& node);

  SmartCOLORREF colourA{0x0000FFFF};  // yellow
  SmartCOLORREF colourB{0x000000FF};  // red
  MediaParamT<int> fireInt{0};
  // The flame's own pattern and noise pictures in "common_res.dll".
  static constexpr int32_t kPatternImageId = 93;
  static constexpr int32_t kNoiseImageId = 8;
  DS_ImageFileLink patternLink{kCommonResModule, kPatternImageId};
  DS_ImageFileLink noiseLink{kCommonResModule, kNoiseImageId};
  UINTSclaleTo<float> density{0.01f, -1.0f, 100};
  UINTSclaleTo<float> brightness{0.02f, 0.0f, 15};
  UINTSclaleTo<float> patternScale{0.01f, 0.0f, 100};
  TextureRef patternTexture;
  TextureRef noiseTexture;
  // Set by the flame light that holds the fire: it draws the flames with "AsEffect" over a band of its own,
  // and only while it shows them.
  bool drawnByLight = false;
  bool lightShowsFlames = true;
};
