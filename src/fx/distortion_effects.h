#pragma once
// Distortions and bump effects: the linear, radial and vortical distortions (a periodic displacement
// moved through the picture along a direction, out from a centre, or round it), the heat distortion
// (a bump map shimmering on a plane set in perspective along the line) and the bump lighting (the
// picture lit as if embossed by a bump image). Their records name their effects. All of them draw
// over their region in mode 0 and over the whole target otherwise. The three distortions share the
// phase "Shift", the fraction of the effect time over 2 pi.
//
// Records:
//   "DS_VardakLinear" v2    v >= 2: u32 tilt, u32 factor raw (notified), u32 line direction (direct,
//                           then its vectors), f32 pivot x, y, z (direct); then "DS_DirectionBased"
//   "DS_VardakRadial" v2    u32 amplitude raw (notified), v >= 2: i32 orientation (direct, else 0);
//                           then "DS_CentralBased"
//   "DS_VardakVortical" v1  u32 deformation raw (notified), u32 ellipse angle, i32 reverse (direct),
//                           u32 amplitude raw (notified); then "DS_CentralBased"
//   "DS_HeatDistortion" v3  u32 rise speed, strength, bump scale raws (notified); then
//                           "DS_PerspectiveBased" (version 3) or the bare "DS_FX_Constructor" record
//                           (versions 1 and 2, which carry no geometry)
//   "DS_BumpFX" v1          i32 animation kind, i32 wave kind (direct), u32 amount raw (notified), bump
//                           image link, u32 elevation, u32 azimuth, u32 animation speed raw (notified);
//                           then "DS_FX_Constructor"
#include "core/angle_param.h"
#include "document/loaded_image.h"
#include "fx/geometry_bases.h"

class DS_VardakLinear : public DS_DirectionBased {
 public:
  static constexpr char16_t kClassName[] = u"DS_VardakLinear";
  static constexpr uint32_t kVersion = 2;

  // Tilt 0, factor 1.0, line direction 0, pivot (0, 0, 0) until placed; speed scale 0.1, amount
  // scale 0.002.
  DS_VardakLinear();
  DS_VardakLinear(const DS_VardakLinear& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // The pivot on the scene's middle when no record gave one, the base LoadEffect, then a 2 x 2 region
  // grid and UpdateQuad.
  void LoadEffect(IDirect3DTexture9* mask) override;
  // SetCommonParams, the rotation matrices of the line about the pivot, "PerspectivePrm",
  // "Direction", "Shift", then DrawRegion.
  void Render(DS_2D_Light& renderer) override;
  bool QueryFlag36() override { return true; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_VardakLinear>(*this); }

  QVK_Angle tilt;
  UINTSclaleTo<float> factor{0.01f, 0.0f, 100};
  MediaDirection lineDirection;
  MediaParamT<D3DXVECTOR3> pivot{D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
  // The pivot came from a record; a version-1 record carries none and is centred when loaded.
  bool hasPivot = false;
};

class DS_VardakRadial : public DS_CentralBased {
 public:
  static constexpr char16_t kClassName[] = u"DS_VardakRadial";
  static constexpr uint32_t kVersion = 2;

  // Speed scale 0.1.
  DS_VardakRadial();
  DS_VardakRadial(const DS_VardakRadial& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  void LoadEffect(IDirect3DTexture9* mask) override { LoadCentredWithGrid(mask); }
  // SetCenterParam, "Amplitude", "Shift", then DrawRegion.
  void Render(DS_2D_Light& renderer) override;
  bool QueryFlag36() override { return true; }
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_VardakRadial>(*this); }

  UINTSclaleTo<float> amplitude{0.005f, 0.0f, 0};
  MediaParamT<int> orientation{0};
};

class DS_VardakVortical : public DS_CentralBased {
 public:
  static constexpr char16_t kClassName[] = u"DS_VardakVortical";
  static constexpr uint32_t kVersion = 1;

  // Speed scale 0.1.
  DS_VardakVortical();
  DS_VardakVortical(const DS_VardakVortical& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  void LoadEffect(IDirect3DTexture9* mask) override { LoadCentredWithGrid(mask); }
  // SetCenterParam, "r_matrix2" and "r_matrix3" (into the ellipse's frame and back), "ElipsDeform",
  // "Amplitude", "Shift", then DrawRegion.
  void Render(DS_2D_Light& renderer) override;
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_VardakVortical>(*this); }

  UINTSclaleTo<float> deformation{0.001f, 0.0f, 0};
  MediaParamT<unsigned int> ellipseAngle{0};
  MediaParamT<int> reverse{0};
  UINTSclaleTo<float> amplitude{0.005f, 0.0f, 0};
};

class DS_HeatDistortion : public DS_PerspectiveBased {
 public:
  static constexpr char16_t kClassName[] = u"DS_HeatDistortion";
  static constexpr uint32_t kVersion = 3;

  // Rise speed scale 0.001, strength scale 0.002, bump scale 1 - raw x 0.009.
  DS_HeatDistortion();
  DS_HeatDistortion(const DS_HeatDistortion& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // The line's LoadEffect (centred when the record gave no geometry), a 2 x 2 region grid and
  // UpdateQuad, then the bump texture (common_res.dll image 62).
  void LoadEffect(IDirect3DTexture9* mask) override;
  // The bump picture of the program's own module.
  void NotePictures() const override;
  // The base clock, then the rise clock by the same rule with the rise speed (Reset leaves it).
  void Advance(float clock) override;
  // SetLineParams, SetPerspectiveParams, "stenght", "Offset", "bump_scale", "Bumpmap", then
  // DrawRegion.
  void Render(DS_2D_Light& renderer) override;
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_HeatDistortion>(*this); }

  MediaSpeedParam riseSpeed;
  UINTSclaleTo<float> strength{0.002f, 0.0f, 0};
  UINTSclaleTo<float> bumpScale{-0.009f, 1.0f, 0};
  TextureRef bumpTexture;
};

class DS_BumpFX : public DS_FX_Constructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_BumpFX";
  static constexpr uint32_t kVersion = 1;

  // Animation kind 1, wave kind 1, amount 10, elevation 45 degrees, azimuth 0, animation speed 1.0.
  DS_BumpFX();
  DS_BumpFX(const DS_BumpFX& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::u16string_view ClassName() const override { return kClassName; }
  // The base LoadEffect, a 2 x 2 region grid, the bump image, then UpdateQuad (the bump transform).
  void LoadEffect(IDirect3DTexture9* mask) override;
  // The grid over the region (scene texture coordinates) and the transform from scene to bump
  // coordinates; a region of no width or height gives the zero transform.
  void UpdateQuad() override;
  // "Background", "BumpStep", "BumpTexScale", "LightDir", "AmbientLight", "Animator", "Bumpmap1",
  // then "Main" over the region grid (mode 0) or "MainFX" over the whole target.
  void Render(DS_2D_Light& renderer) override;
  std::unique_ptr<DS_FX_Constructor> Clone() const override { return std::make_unique<DS_BumpFX>(*this); }

  MediaParamT<int> animationKind{1};
  MediaParamT<int> waveKind{1};
  UINTSclaleTo<float> amount{0.1f, 0.0f, 100};
  DS_ImageFileLink bumpImage;
  QVK_SmartAngle elevation{45};
  QVK_SmartAngle azimuth{0};
  MediaSpeedParam animationSpeed;
  LoadedImage bump;
  D3DXVECTOR4 bumpTransform{0.0f, 0.0f, 0.0f, 0.0f};
};
