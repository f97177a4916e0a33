#pragma once
// Sprites that stay where they are placed:
//   DS_GrassConstructor      blades standing on the bottom edge of the area at random x, swaying about
//                            their foot;
//   DS_StatObjConstructor    a picture placed by a rectangle (centre and rotation); base of the next two;
//   DS_FlowerConstructor     a static object swaying about its foot;
//   DS_DischargeConstructor  a static object whose frame strip jumps to a random other frame.
// The sway leans the sprite's second axis by (c, 1, 0), c = 1 / tan(90 - sine x sway amount degrees),
// and shifts the centre so that the foot (the edge at +half height) stays put.
//
// Records (the caller has read the class name and version):
//   DS_GrassConstructor (version 1): f32 sway amount, then a "DS_BaseSpriteProp" record.
//   DS_StatObjConstructor (version 2): object rectangle (six i32: left, right, top, bottom, centre x,
//     centre y), u32 rotation (degrees clockwise); v < 2: i32 vertical flip, i32 horizontal flip; then a
//     "DS_BaseSpriteProp" record.
//   DS_FlowerConstructor (version 1): f32 sway amount, then a "DS_StatObjConstructor" record.
//   DS_DischargeConstructor (version 1): no fields, then a "DS_StatObjConstructor" record.
// Grass and flowers run their own time at the time line's alpha (timing mode 2).
#include <memory>

#include "render/media_rectangle.h"
#include "sprites/constructors/sprite_constructor.h"

class DS_GrassConstructor : public DS_ParticleSystemCtrl {
 public:
  static constexpr char16_t kClassName[] = u"DS_GrassConstructor";

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_GrassConstructor>(*this);
  }
  // Vector B = (0, phase, rest x).
  void InitParticle(SpriteInstance& sprite) override;
  void UpdateParticle(SpriteInstance& sprite) override;
  uint32_t ApplyOpacity(uint32_t argb) const override;

  float swayAmount = 3.0f;
};

class DS_StatObjConstructor : public DS_ParticleSystemCtrl {
 public:
  static constexpr char16_t kClassName[] = u"DS_StatObjConstructor";

  DS_StatObjConstructor();
  DS_StatObjConstructor(const DS_StatObjConstructor& other);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_StatObjConstructor>(*this);
  }
  // An item not placed yet is centred on the scene first.
  std::unique_ptr<DS_ABObj> CreateRenderObj() override;
  QuadCorners GetArea() override;
  bool HitTest(float x, float y) override { return objectRect.HitTest(x, y); }
  // The sprite at the rectangle's centre, turned by the rotation; the rectangle becomes the turned
  // sprite's bounding box.
  void InitParticle(SpriteInstance& sprite) override;

  MediaRectangle objectRect;
  MediaParamT<unsigned int> rotation{0};
  D3DXMATRIX rotationMatrix;

 protected:
  // Reads a whole "DS_StatObjConstructor" record.
  void ReadStatObjRecord(DS_IOF_Archive& archive);
};

class DS_FlowerConstructor : public DS_StatObjConstructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_FlowerConstructor";

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_FlowerConstructor>(*this);
  }
  void UpdateParticle(SpriteInstance& sprite) override;
  uint32_t ApplyOpacity(uint32_t argb) const override;

  float swayAmount = 1.5f;
  float spare = 0.0f;
};

class DS_DischargeConstructor : public DS_StatObjConstructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_DischargeConstructor";

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_DischargeConstructor>(*this);
  }
  // A random frame other than `index`; 0 when the strip has fewer than two frames.
  uint32_t NextFrame(uint32_t index) const override;
};
