#pragma once
// Sprites that drift slowly and pulse in opacity between the range's bounds at their signed rate:
// DS_GodRayConstructor (slanted shafts as tall as the scene, drifting sideways, restarting elsewhere
// once faded out), DS_SparkleConstructor (sparkles growing with their opacity, restarting elsewhere)
// and DS_FogConstructor (patches that drift inside the area, bounce off its edges by their centres and
// turn a little every frame).
//
// Records (the caller has read the class name and version):
//   DS_GodRayConstructor (version 1): u32 slant angle (degrees), then a "DS_BaseSpriteProp" record.
//   DS_SparkleConstructor (version 1): no fields, then a "DS_BaseSpriteProp" record.
//   DS_FogConstructor (version 1): f32 horizontal drift speed, f32 vertical drift speed, then a
//     "DS_BaseSpriteProp" record.
#include <memory>

#include "sprites/constructors/sprite_constructor.h"

class DS_GodRayConstructor : public DS_ParticleSystemCtrl {
 public:
  static constexpr char16_t kClassName[] = u"DS_GodRayConstructor";

  DS_GodRayConstructor() = default;
  DS_GodRayConstructor(const DS_GodRayConstructor& other)
      : DS_ParticleSystemCtrl(other), slant(other.slant.value) {}

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_GodRayConstructor>(*this);
  }
  void InitParticle(SpriteInstance& sprite) override;
  void UpdateParticle(SpriteInstance& sprite) override;
  // The shaft's sideways lean per unit of height: 1 / tan of the slant's angle from the horizontal,
  // kept a degree away from lying flat.
  float Lean() const;

  MediaParamT<unsigned int> slant{80};
};

class DS_SparkleConstructor : public DS_ParticleSystemCtrl {
 public:
  static constexpr char16_t kClassName[] = u"DS_SparkleConstructor";

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_SparkleConstructor>(*this);
  }
  void InitParticle(SpriteInstance& sprite) override;
  void UpdateParticle(SpriteInstance& sprite) override;
};

class DS_FogConstructor : public DS_ParticleSystemCtrl {
 public:
  static constexpr char16_t kClassName[] = u"DS_FogConstructor";

  DS_FogConstructor();
  DS_FogConstructor(const DS_FogConstructor& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_FogConstructor>(*this);
  }
  // Also the patch's turn per frame, kept in the sprite's class data as a matrix.
  void InitParticle(SpriteInstance& sprite) override;
  void UpdateParticle(SpriteInstance& sprite) override;

  float horizontalSpeed = 40.0f;
  float verticalSpeed = 40.0f;
};
