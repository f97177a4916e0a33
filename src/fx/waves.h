#pragma once
// Three effects that ripple the picture, each drawn over the whole target (DrawFullScreen):
//   DS_WavesFX       straight waves travelling in a direction (common_res.dll effect 77); follows the
//                    group offset;
//   DS_UnderwaterFX  the slow wobble of a picture seen through water (effect 88); no scene item of its
//                    own: the underwater light owns one and reads its record;
//   DS_WaterFX       a water surface: a moving bump map, a light, shadows and a tint (effect 90, bump
//                    image 89).
//
// Records (each followed by the "DS_FX_Constructor" record):
//   "DS_WavesFX" v1       u32 amplitude raw, u32 wave length raw (both notified), u32 direction
//                         (degrees), i32 reverse (both direct)
//   "DS_UnderwaterFX" v1  u32 amplitude raw, u32 wave length raw (notified)
//   "DS_WaterFX" v1       u32 P1, P2, P3, P4 raws (notified), u32 flow direction (direct), u32 shadows
//                         raw, u32 light height raw (notified), u32 colour (COLORREF, direct), bump
//                         image link (path, i64 id)
#include "core/colour_param.h"
#include "core/media_callback.h"
#include "fx/fx_constructor.h"

class DS_WavesFX : public DS_FX_Constructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_WavesFX";
  static constexpr uint32_t kVersion = 1;

  // Effect 77, speed 25, bit 0x1 of the timing flags set.
  static constexpr uint16_t kOwnEffectId = 77;
  DS_WavesFX();
  // The copy watches its own direction and reverse switch and recomputes its vectors.
  DS_WavesFX(const DS_WavesFX& other);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // "direction", "direction_n", "frequency", "amplitude", "time", then DrawFullScreenHeldToMask.
  void Render(DS_2D_Light& renderer) override;
  // Replacing the picture with waves of no height: the picture itself.
  bool LeavesSceneUnchanged() const override;
  // The full-target technique of the mode (or its variant without a mask) only, and the scene's copy that the
  // rows the mask leaves out get.
  void ReadyTechniques() override {
    ReadyTechnique(mode.value != 0 ? "MainFX" : "Main");
    if (mode.value != 0 && maskTexture) ReadyTechnique("CopyScene");
  }
  bool QueryFlag36() override { return true; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_WavesFX>(*this); }

  // travel = (cos d, -sin d); crest = (sin d, cos d), or (-cos d, sin d) with reverse set.
  void UpdateVectors();

  UINTSclaleTo<float> amplitude{0.00025f, 0.0f, 50};
  UINTSclaleTo<float> waveLength{0.0005f, 0.001f, 50};
  MediaParamT<unsigned int> directionDegrees{0};
  MediaParamT<int> reverse{0};
  D3DXVECTOR4 travel{1.0f, 0.0f, 0.0f, 0.0f};
  D3DXVECTOR4 crest{0.0f, 1.0f, 0.0f, 0.0f};

 private:
  MediaCallbackSet callbacks_;
};

class DS_UnderwaterFX : public DS_FX_Constructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_UnderwaterFX";
  static constexpr uint32_t kVersion = 1;

  // Effect 88, speed 25.
  DS_UnderwaterFX();
  DS_UnderwaterFX(const DS_UnderwaterFX& other) = default;

  // The two raws, then the "DS_FX_Constructor" record (the caller has read this record's header).
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // "frequency" (a / wave length, 1 / wave length), "amplitude", "time", then DrawFullScreen.
  void Render(DS_2D_Light& renderer) override;
  // The full-target technique of the mode (or its variant without a mask) only.
  void ReadyTechniques() override { ReadyTechnique(mode.value != 0 ? "MainFX" : "Main"); }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_UnderwaterFX>(*this); }

  UINTSclaleTo<float> amplitude{0.000125f, 0.0f, 50};
  UINTSclaleTo<float> waveLength{0.002f, 0.001f, 50};
};

class DS_WaterFX : public DS_FX_Constructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_WaterFX";
  static constexpr uint32_t kVersion = 1;

  // Effect 90, bump image 89, zoom 0.6, speed 1.0 (scale 0.02).
  DS_WaterFX();
  // The copy watches its own flow direction and recomputes its flow vector.
  DS_WaterFX(const DS_WaterFX& other);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // The bump texture, then the base LoadEffect.
  void LoadEffect(IDirect3DTexture9* mask) override;
  void NotePictures() const override;
  // The base clock, then the bump transform (c, -s, s, c) of angle 4.5 t and radius P2.
  void Advance(float clock) override;
  void Render(DS_2D_Light& renderer) override;
  // The full-target technique of the mode (or its variant without a mask) only.
  void ReadyTechniques() override { ReadyTechnique(mode.value != 0 ? "MainFX" : "Main"); }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_WaterFX>(*this); }

  // flow = (cos f, sin f).
  void UpdateDirection();
  // The wave profile P1, kept inside (0, 1): 0 would divide by an infinite k and 1 by k - 1 = 0.
  float ProfileP1() const;

  UINTSclaleTo<float> p1{0.0001f, 0.0f, 20};
  UINTSclaleTo<float> p2{0.001f, 0.0f, 20};
  UINTSclaleTo<float> p3{0.00025f, 0.0f, 20};
  UINTSclaleTo<float> p4{0.0005f, 0.001f, 20};
  MediaParamT<unsigned int> flowDegrees{40};
  UINTSclaleTo<float> shadows{0.01f, 0.0f, 0};
  UINTSclaleTo<float> lightHeight{0.1f, 0.0f, 0};
  SmartCOLORREF colour{kColorrefWhite};
  static constexpr int32_t kBumpImageId = 89;  // the class's own bump picture in "common_res.dll"
  DS_ImageFileLink bumpLink{kCommonResModule, kBumpImageId};
  TextureRef bumpTexture;
  D3DXVECTOR4 bumpTransform{0.0f, 0.0f, 0.0f, 0.0f};
  D3DXVECTOR4 flow{1.0f, 0.0f, 0.0f, 0.0f};

 private:
  MediaCallbackSet callbacks_;
};
