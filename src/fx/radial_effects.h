#pragma once
// Effects placed by a centre point that deform the picture around it: expand (push out or pull in;
// common_res.dll effect 102), radial wave (rings of ripples; effect 103), rotation (along an ellipse)
// and bend. All four follow the group offset. Expand, radial wave and rotation draw over the whole
// target, bend over its region.
//
// Records (each followed by the "DS_CentralBased" record):
//   "DS_ExpandFX" v2      u32 forward, u32 backward raws (notified), i32 wave kind (direct); below
//                         version 2 the wave kind grows by 2
//   "DS_RadialWaveFX" v3  v >= 2: u32 amplitude, wavelength, aspect raws (notified), i32 reverse
//                         (direct); version 1 carries no own fields
//   "DS_RotationFX" v2    u32 ellipse ratio raw (notified), u32 axis angle, i32 reverse (direct);
//                         v >= 2: i32 fixed-angle switch (direct), u32 start angle raw (notified)
//   "DS_BendFX" v2        u32 forward, backward and bend raws (notified), i32 wave kind (direct);
//                         below version 2 the wave kind grows by 3
#include "fx/geometry_bases.h"

class DS_ExpandFX : public DS_CentralBased {
 public:
  static constexpr char16_t kClassName[] = u"DS_ExpandFX";
  static constexpr uint32_t kVersion = 2;

  // Effect 102, speed 1.0 (scale 0.02).
  DS_ExpandFX();
  DS_ExpandFX(const DS_ExpandFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // The base clock, then the amount: forward (kind 0), backward (1 and below) or the swing.
  void Advance(float clock) override;
  // SetCenterParam, "amplitude" (outward amounts in x, inward ones in y), then DrawFullScreen.
  void Render(DS_2D_Light& renderer) override;
  bool QueryFlag36() override { return true; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_ExpandFX>(*this); }

  UINTSclaleTo<float> forward{0.005f, 0.0f, 50};
  UINTSclaleTo<float> backward{0.005f, 0.0f, 0};
  MediaParamT<int> waveKind{0};
  float currentAmount = 0.0f;
};

class DS_RadialWaveFX : public DS_CentralBased {
 public:
  static constexpr char16_t kClassName[] = u"DS_RadialWaveFX";
  static constexpr uint32_t kVersion = 3;

  // Effect 103, speed 50.
  static constexpr uint16_t kOwnEffectId = 103;
  DS_RadialWaveFX();
  DS_RadialWaveFX(const DS_RadialWaveFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // "center", "bg_scale_factor", "frequency", "amplitude", "time", then DrawFullScreen.
  void Render(DS_2D_Light& renderer) override;
  // Replacing the picture with rings of no height: the picture itself.
  bool LeavesSceneUnchanged() const override;
  bool QueryFlag36() override { return true; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_RadialWaveFX>(*this); }

  UINTSclaleTo<float> amplitude{0.00025f, 0.0f, 50};
  UINTSclaleTo<float> wavelength{0.0001f, 0.001f, 50};
  UINTSclaleTo<float> aspect{1.0f, 25.0f, 50};
  MediaParamT<int> reverse{0};
};

class DS_RotationFX : public DS_CentralBased {
 public:
  static constexpr char16_t kClassName[] = u"DS_RotationFX";
  static constexpr uint32_t kVersion = 2;

  // Speed scale 0.005, timing mode 2.
  DS_RotationFX();
  DS_RotationFX(const DS_RotationFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // The base clock, then the angle: running from the start angle, or the start angle reached with the
  // fade (fixed-angle switch).
  void Advance(float clock) override;
  // "coord_transf" (the rotation squeezed along the ellipse axis), "offset", "mix_color", then
  // DrawFullScreen.
  void Render(DS_2D_Light& renderer) override;
  // The ellipse ratio the rotation is squeezed by; a ratio of 0 (its raw default) divides, so it
  // counts as 1, a plain rotation.
  float Ratio() const;
  bool QueryFlag36() override { return true; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_RotationFX>(*this); }

  UINTSclaleTo<float> ellipseRatio{0.001f, 0.0f, 0};
  MediaParamT<unsigned int> axisAngle{0};
  MediaParamT<int> reverse{0};
  MediaParamT<int> fixedAngle{0};
  UINTSclaleTo<float> startAngle{0.017453292f, 0.0f, 0};
  float currentAngle = 0.0f;
};

class DS_BendFX : public DS_CentralBased {
 public:
  static constexpr char16_t kClassName[] = u"DS_BendFX";
  static constexpr uint32_t kVersion = 2;

  // Speed scale 0.02.
  DS_BendFX();
  DS_BendFX(const DS_BendFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  void LoadEffect(IDirect3DTexture9* mask) override { LoadCentredWithGrid(mask); }
  // The base clock, then the angle: -forward (kind 0), forward (1 and below) or the swing.
  void Advance(float clock) override;
  // SetCenterParam, "Angle", "Bend", then DrawRegion.
  void Render(DS_2D_Light& renderer) override;
  bool QueryFlag36() override { return true; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_BendFX>(*this); }

  UINTSclaleTo<float> forward{0.002f, 0.0f, 0};
  UINTSclaleTo<float> backward{0.002f, 0.0f, 0};
  UINTSclaleTo<float> bend{0.02f, 0.0f, 0};
  MediaParamT<int> waveKind{0};
  float currentAngle = 0.0f;
};
