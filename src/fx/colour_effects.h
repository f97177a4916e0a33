#pragma once
// Effects that change colours rather than geometry: the colour shift (hue rotation, value and
// saturation scaling), the saturation wave (a band of saturation change swept across the region),
// the saturation effect (the same, uniform and pulsing) and day to night (multiply, soft-light tint,
// desaturation and fade). Their records name their effects. The colour shift draws over the whole
// target; the others over their region (mode 0) or the whole target (modes 1 and 2).
//
// Records (each followed by the "DS_FX_Constructor" record unless said otherwise):
//   "DS_ColorShiftFX" v1      i32 wave kind (direct), u32 A, B, C, D raws (notified)
//   "DS_SaturationWaveFX" v1  i32 wave kind (direct), u32 stored percentage raw, u32 amount raw
//                             (notified), u32 sweep direction (direct, then its vectors), u32 band width
//                             (direct)
//   "DS_SaturationFX" v1      no fields; then the "DS_SaturationWaveFX" record
//   "DS_DayToNight" v1        u32 multiply colour, u32 hue, u32 saturation, u32 brightness, f32 soft-light
//                             red, green, blue, alpha (all direct), u32 desaturation raw (notified)
#include "core/angle_param.h"
#include "core/colour_param.h"
#include "fx/fx_constructor.h"

class DS_ColorShiftFX : public DS_FX_Constructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_ColorShiftFX";
  static constexpr uint32_t kVersion = 1;

  // Wave kind 2, speed 1.0 (scale 0.02).
  DS_ColorShiftFX();
  DS_ColorShiftFX(const DS_ColorShiftFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // The hue shift and the two factors from the time before this step, then the base clock.
  void Advance(float clock) override;
  // "color_shift", "val_shift", "sat_shift", then DrawFullScreen.
  void Render(DS_2D_Light& renderer) override;
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_ColorShiftFX>(*this); }

  MediaParamT<int> waveKind{2};
  UINTSclaleTo<float> hueAmplitude{0.005f, 0.0f, 50};
  UINTSclaleTo<float> hueOffset{0.01f, 0.0f, 0};
  UINTSclaleTo<float> saturationChange{0.01f, -1.0f, 100};
  UINTSclaleTo<float> valueChange{0.01f, -1.0f, 100};
  float hueShift = 0.0f;
  float saturationFactor = 0.0f;
  float valueFactor = 0.0f;
};

class DS_SaturationWaveFX : public DS_FX_Constructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_SaturationWaveFX";
  static constexpr uint32_t kVersion = 1;

  // Wave kind 2, band width 100, speed 0.5 (scale 0.01).
  DS_SaturationWaveFX();
  DS_SaturationWaveFX(const DS_SaturationWaveFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  // The fields after the record's header, then the next header and the FX body.
  void ReadSaturationBody(DS_IOF_Archive& archive);
  std::u16string_view ClassName() const override { return kClassName; }
  void LoadEffect(IDirect3DTexture9* mask) override { LoadEffectWithGrid(mask); }
  // The base clock, then the band: swept from the region's first point along the direction to its
  // last plus the band width, by the wave kind and the fade of the time line.
  void Advance(float clock) override;
  // "BgSize", "WaveDir", "WavePos", "WaveFreq", "SatMax", "SatMin", "Mask", "Background", then
  // DrawRegion.
  void Render(DS_2D_Light& renderer) override;
  std::unique_ptr<DS_FX_Constructor> Clone() const override {
    return std::make_unique<DS_SaturationWaveFX>(*this);
  }

  MediaParamT<int> waveKind{2};
  UINTSclaleTo<float> storedPercent{0.01f, 0.0f, 50};
  UINTSclaleTo<float> amount{0.01f, 0.0f, 100};
  MediaDirection sweep;
  MediaParamT<unsigned int> bandWidth{100};
  D3DXVECTOR3 bandPosition{0.0f, 0.0f, 0.0f};
  float rangeMin = 0.0f;
  float rangeMax = 0.0f;  // the largest projection plus the band width
  uint8_t upper = 1;
  float currentAmount = 0.0f;
};

class DS_SaturationFX : public DS_SaturationWaveFX {
 public:
  static constexpr char16_t kClassName[] = u"DS_SaturationFX";
  static constexpr uint32_t kVersion = 1;

  // Band width 0, speed scale 0.1.
  DS_SaturationFX();
  DS_SaturationFX(const DS_SaturationFX& other) = default;

  // The "DS_SaturationWaveFX" header, then its body.
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // The base clock, then a uniform amount pulsing with the wave; the band lies beyond the target.
  void Advance(float clock) override;
  // The copy stays a saturation effect, so the render object pulses uniformly as the kind says
  // (a copy of the wave kind would sweep a zero-width edge instead).
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_SaturationFX>(*this); }
};

class DS_DayToNight : public DS_FX_Constructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_DayToNight";
  static constexpr uint32_t kVersion = 1;

  DS_DayToNight() = default;
  DS_DayToNight(const DS_DayToNight& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  void LoadEffect(IDirect3DTexture9* mask) override { LoadEffectWithGrid(mask); }
  // SetCommonParams, "mul_color", "soft_light_color", "Fade", "Disaturate", then DrawRegion.
  void Render(DS_2D_Light& renderer) override;
  // Replacing the picture with no fade: the picture itself.
  bool LeavesSceneUnchanged() const override;
  // A copy whose soft-light colour is derived again from its hue, saturation and brightness.
  std::unique_ptr<DS_FX_Constructor> Clone() const override;

  SmartCOLORREF multiplyColour{0};
  SmartColorHSB softLight;
  UINTSclaleTo<float> desaturation{0.01f, 0.0f, 0};
};
