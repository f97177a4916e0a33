#pragma once
// The geometry bases of the shader effects: a centre point, a line through it, a tilted plane
// through that line, or a direction. Each turns its geometry into HLSL parameters in texture space
// (0 to 1 across the picture, v growing downwards).
//
// Records (version 1; readers do not look at the version), each followed by the
// "DS_FX_Constructor" record; no class writes a record of its own bases, each lists the inherited
// fields itself:
//   "DS_CentralBased"      f32 centre x, y, z
//   "DS_LineBased"         u32 line direction (degrees), f32 centre x, y, z
//   "DS_PerspectiveBased"  u32 tilt (degrees), u32 k1 raw, u32 line direction, f32 centre x, y, z
//   "DS_DirectionBased"    u32 amount raw, u32 direction (degrees)
#include "core/angle_param.h"
#include "core/media_callback.h"
#include "fx/fx_constructor.h"

class DS_CentralBased : public DS_FX_Constructor {
 public:
  DS_CentralBased() = default;
  DS_CentralBased(const DS_CentralBased& other) = default;

  // Centres the effect on the scene when it has no centre of its own (an item made without a record,
  // or a record that carries no geometry), then the base LoadEffect.
  void LoadEffect(IDirect3DTexture9* mask) override;

  // The centre (three floats, directly), then the next class header and the "DS_FX_Constructor"
  // body. The caller has read the "DS_CentralBased" header.
  bool ReadFields(DS_IOF_Archive& archive);
  // The "DS_CentralBased" header (its name not compared), then ReadFields.
  bool ReadCentralRecord(DS_IOF_Archive& archive);
  // SetCommonParams, then "Center" = (centre + group offset when the geometry follows it) / viewport.
  void SetCenterParam(DS_2D_Light& renderer);
  // The centre becomes the scene's middle, and counts as given from then on.
  void PlaceAtSceneCentre();
  // This class's LoadEffect, then a 2 x 2 region grid and UpdateQuad: the LoadEffect of the kinds
  // that draw over their region.
  void LoadCentredWithGrid(IDirect3DTexture9* mask);

  MediaParamT<D3DXVECTOR3> centre{D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
  // The centre came from a record (or was placed); an effect without one is centred when loaded.
  bool hasGeometry = false;
};

class DS_LineBased : public DS_CentralBased {
 public:
  DS_LineBased() = default;
  DS_LineBased(const DS_LineBased& other) = default;

  // The centre placement and the base LoadEffect, then UpdateLine.
  void LoadEffect(IDirect3DTexture9* mask) override;

  // The "DS_LineBased" header, the direction (directly, then its vectors), then ReadFields.
  bool ReadLineBody(DS_IOF_Archive& archive);
  // This class's LoadEffect, then a 2 x 2 region grid and UpdateQuad.
  void LoadLineWithGrid(IDirect3DTexture9* mask);
  // "Ln" and "Lt": the lines through the centre along the direction and along its perpendicular,
  // normalised so that a·u + b·v + c is the signed texture-space distance from the line.
  void UpdateLine();
  // SetCenterParam, then "Ln", "Lt", "t" (the unit perpendicular in texture axes) and "n" (the unit
  // direction in texture axes).
  void SetLineParams(DS_2D_Light& renderer);

  MediaDirection direction;
  D3DXVECTOR3 ln{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 lt{0.0f, 0.0f, 0.0f};
};

class DS_PerspectiveBased : public DS_LineBased {
 public:
  // Tilt 0, k1 1.0, k2 0.8 and the line direction preset to 90 degrees.
  DS_PerspectiveBased();
  DS_PerspectiveBased(const DS_PerspectiveBased& other) = default;

  // The "DS_PerspectiveBased" header; tilt and k1 through their parameters; the line direction
  // directly, then its vectors; then ReadFields.
  bool ReadPerspectiveBody(DS_IOF_Archive& archive);
  // "Perspective", "r_matrix2", "r_matrix5" and "WorldViewProj" for the renderer's full-target node.
  void SetPerspectiveParams(DS_2D_Light& renderer);

  QVK_Angle tilt;
  UINTSclaleTo<float> k1{0.01f, 0.0f, 100};
  UINTSclaleTo<float> k2{0.01f, 0.0f, 80};
};

class DS_DirectionBased : public DS_FX_Constructor {
 public:
  // Amount raw 0 (scale 1; each kind sets its own), direction 0, the vector (1, 0, 0, 0).
  DS_DirectionBased();
  // Every field copied; the copy watches its own direction and recomputes its vector.
  DS_DirectionBased(const DS_DirectionBased& other);

  // The "DS_DirectionBased" header; the amount through its parameter, the direction directly (the
  // vector follows in the render object's clone); then the next header and the FX body.
  bool ReadDirectionBody(DS_IOF_Archive& archive);
  // The vector (1, 0, 0, 0) turned about z by (360 - direction) degrees: (cos d, -sin d, 0, 0).
  void UpdateDirection();

  UINTSclaleTo<float> amount{1.0f, 0.0f, 0};
  MediaParamT<unsigned int> directionDegrees{0};
  D3DXVECTOR4 directionVector{1.0f, 0.0f, 0.0f, 0.0f};

 private:
  MediaCallbackSet callbacks_;
};

// The swing of the effects that move between a forward amount and a backward one: `wave` (-1 to 1)
// takes it from -backward to forward.
inline float Swing(float wave, float forward, float backward) {
  return wave * (forward + backward) * 0.5f + (forward - backward) * 0.5f;
}

// "r_matrix2" and "r_matrix5" of a rotation by (angle + 90) degrees about `point` (target pixels):
// the first takes row vectors (u, v, 1) into the rotated frame about the point, the second back.
void SetRotationMatrices(DS_2D_Light& renderer, ID3DXEffect* effect, int angleDegrees, float pointX, float pointY);
