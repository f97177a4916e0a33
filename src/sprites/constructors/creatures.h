#pragma once
// Sprites that swim or fly about the view area with their own speeds, face the way they move, turn
// back at the edges and change speed now and then: DS_FishConstructor; DS_BirdConstructor, which keeps
// above a minimum speed; DS_GhostConstructor, which fades with its time line and places a sprite anew
// after the object was hidden.
//
// Records (the caller has read the class name and version):
//   DS_FishConstructor (version 1): f32 horizontal speed, f32 vertical speed, then a
//     "DS_BaseSpriteProp" record.
//   DS_BirdConstructor (version 1): no fields, then a "DS_FishConstructor" record.
//   DS_GhostConstructor (version 2): no fields, then a "DS_FishConstructor" record; a version-1 ghost
//     gets a random time line that only fades in and out (1.5 s each).
//
// Sprite fields used: vector B = velocity; timer A = the object's clock at the last speed change; a
// negative half width mirrors a sprite moving left.
#include <memory>

#include "sprites/constructors/sprite_constructor.h"

class DS_FishConstructor : public DS_ParticleSystemCtrl {
 public:
  static constexpr char16_t kClassName[] = u"DS_FishConstructor";

  DS_FishConstructor() = default;
  DS_FishConstructor(const DS_FishConstructor& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_FishConstructor>(*this);
  }
  void InitParticle(SpriteInstance& sprite) override;
  void UpdateParticle(SpriteInstance& sprite) override;

  float horizontalSpeed = 80.0f;
  float verticalSpeed = 50.0f;

 protected:
  // Reads a whole "DS_FishConstructor" record.
  void ReadFishRecord(DS_IOF_Archive& archive);
};

class DS_BirdConstructor : public DS_FishConstructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_BirdConstructor";

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_BirdConstructor>(*this);
  }
  // The fish's step, then at least 0.7 of each speed.
  void UpdateParticle(SpriteInstance& sprite) override;
};

class DS_GhostConstructor : public DS_FishConstructor {
 public:
  static constexpr char16_t kClassName[] = u"DS_GhostConstructor";

  DS_GhostConstructor();
  DS_GhostConstructor(const DS_GhostConstructor& other) = default;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_GhostConstructor>(*this);
  }
  void InitParticle(SpriteInstance& sprite) override;
  // The fish's step; the first sprite updated after a hidden period is placed anew; the opacity follows
  // the time line.
  void UpdateParticle(SpriteInstance& sprite) override;

  uint8_t hiddenSeen = 0;
};
