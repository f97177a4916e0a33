#pragma once
// Effects that light the picture: DS_LightFX (a flickering brightness multiplier; common_res.dll
// effect 76), DS_LightFX_II (a coloured light blended over the picture with one of five blend
// techniques; its record names the effect, old records get effect 190) and DS_LightWaveFX (a band
// of coloured light moving between two points). The last two always read the picture beneath them:
// their own mode selector decides whether that is the whole picture (as mode 1) or the objects
// directly beneath (as mode 2), and they draw over the whole target.
//
// Records (each followed by the "DS_FX_Constructor" record unless said otherwise):
//   "DS_LightFX" v1     u32 strength raw (notified), i32 flicker kind (direct)
//   "DS_LightFX_II" v3  u32 strength raw (notified), i32 flicker kind, i32 blend, u32 colour, v >= 3:
//                       i32 mode selector (direct); below version 2 the effect link becomes
//                       common_res.dll 190 and blend 3 becomes 4 (after the base record)
//   "DS_LightWaveFX" v2 f32 A x, y, z, f32 B x, y, z, u32 wave width, v >= 2: i32 one-way (all
//                       direct); then the "DS_LightFX_II" record, read with its own version
#include "core/colour_param.h"
#include "fx/fx_constructor.h"

class DS_LightFX : public DS_FX_Constructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_LightFX";
  static constexpr uint32_t kVersion = 1;

  // Effect 76, speed 40, bit 0x1 of the timing flags set.
  DS_LightFX();
  DS_LightFX(const DS_LightFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // "multiplier", then DrawFullScreen.
  void Render(DS_2D_Light& renderer) override;
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_LightFX>(*this); }

  // strength x flicker x alpha: the flicker a slow sine, switched on and off by it (kind 1) or a
  // noise (kinds 2 and above).
  float Multiplier() const;

  UINTSclaleTo<float> strength{0.01f, 0.0f, 40};
  MediaParamT<int> flicker{0};
};

// The technique of a blend value (0 to 4); null for any other value, which keeps the technique the
// effect had.
const char* BlendTechnique(int blend);

class DS_LightFX_II : public DS_FX_Constructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_LightFX_II";
  static constexpr uint32_t kVersion = 3;

  DS_LightFX_II() = default;
  DS_LightFX_II(const DS_LightFX_II& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  // The fields of a record of `version` (after its header), the base record and the conversions.
  void ReadLightBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // The technique of the blend (none for a blend without one), whatever the mode.
  EffectTechniques DrawnTechniques() const override { return {BlendTechnique(blend.value)}; }
  void LoadEffect(IDirect3DTexture9* mask) override { LoadEffectWithGrid(mask); }
  // "BlendColor", "Mask", "Background", the technique of the blend, then the full-target node.
  void Render(DS_2D_Light& renderer) override;
  bool NeedsBackground() override { return true; }
  bool IsMode1() override { return modeSelector.value == 0; }
  bool IsMode2() override { return modeSelector.value == 1; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_LightFX_II>(*this); }

  // The flicker: 1 constant (kind 0 and unknown kinds), a slow sine (1), that sine switched on and
  // off (2), a noise (3).
  float Flicker() const;

  UINTSclaleTo<float> strength{0.01f, 0.0f, 0};
  MediaParamT<int> flicker{0};
  MediaParamT<int> blend{0};
  SmartCOLORREF colour{0};
  MediaParamT<int> modeSelector{0};  // 0: the whole picture (as mode 1), 1: the objects beneath (as mode 2)
};

class DS_LightWaveFX : public DS_LightFX_II {
 public:
  static constexpr char16_t kClassName[] = u"DS_LightWaveFX";
  static constexpr uint32_t kVersion = 2;

  // The light's defaults, speed scale 0.02.
  static constexpr uint16_t kOwnEffectId = 190;
  DS_LightWaveFX();
  DS_LightWaveFX(const DS_LightWaveFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // "Blend_Normal" whatever the blend ("CopyScene" too with our own source, which offers it).
  EffectTechniques DrawnTechniques() const override { return {"Blend_Normal"}; }
  // The base clock, then the band: between A and B by the wave (one way only when asked) or by the
  // fade of the time line (flicker kind 0).
  void Advance(float clock) override;
  // The band ("WaveDir", "WavePos", "BgSize", "WaveFreq"), "BlendColor", "Mask", "Background",
  // "Blend_Normal", then the full-target node. Where no light falls our own source gives the scene as its
  // "CopyScene" reads it: with finite parameters on the canvas quad, the light is drawn over the pixels the band
  // can reach and the copy over the rest.
  void Render(DS_2D_Light& renderer) override;
  // Replacing the picture with a band of no strength: the picture itself.
  bool LeavesSceneUnchanged() const override;
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_LightWaveFX>(*this); }

  MediaParamT<D3DXVECTOR3> pointA{D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
  MediaParamT<D3DXVECTOR3> pointB{D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
  MediaParamT<unsigned int> waveWidth{0};
  MediaParamT<int> oneWay{0};
  D3DXVECTOR3 wavePosition{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 waveDirection{0.0f, 0.0f, 0.0f};

  // The light drawn over the whole canvas where false (tests compare the two).
  static inline bool heldToBand = true;

 private:
  // The pixels of the bound target that the band can light, for the parameters set (`size` "BgSize", `freq`
  // "WaveFreq"): the canvas's part where the band's phase stays under a quarter turn, a pixel of the light's
  // units and two of the target more; `target` the viewport's pixels. False where no such box can be had.
  bool BandPixels(DS_2D_Light& renderer, const float size[2], float freq, RECT* out, RECT* target) const;
};
