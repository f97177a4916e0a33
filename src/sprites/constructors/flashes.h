#pragma once
// DS_LightingConstructor: lightning flashes. Each sprite is a flash image placed wholly inside the view
// area, tilted by up to 22.5 degrees either way and mirrored at random; it lights up, fades within a
// sixth of a unit of motion time, may flicker back while fading, then stays dark for a random pause
// before it strikes again elsewhere. The time line's fade does not dim the flashes.
//
// Record "DS_LightingConstructor" (version 2; the caller has read the class name and version):
//   v >= 2: u32 pause minimum, u32 pause maximum (hundredths of a second; 100 and 500 before);
//   then a "DS_BaseSpriteProp" record. The item then plays on a random time line (timing index 1).
//
// Sprite fields used: opacity factor = brightness (0 while dark); timer A = last flicker test or the
// start of the dark pause; timer B = the dark pause in seconds.
#include <memory>

#include "sprites/constructors/sprite_constructor.h"

class DS_LightingConstructor : public DS_ParticleSystemCtrl {
 public:
  static constexpr char16_t kClassName[] = u"DS_LightingConstructor";

  DS_LightingConstructor();
  DS_LightingConstructor(const DS_LightingConstructor& other)
      : DS_ParticleSystemCtrl(other), pauseMin(other.pauseMin.value), pauseMax(other.pauseMax.value) {}

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override {
    return std::make_unique<DS_LightingConstructor>(*this);
  }
  // Placed and dark: the first update strikes.
  void InitParticle(SpriteInstance& sprite) override;
  void UpdateParticle(SpriteInstance& sprite) override;
  uint32_t ApplyOpacity(uint32_t argb) const override { return argb; }
  // Half extents, then a place wholly inside the area, a tilt and a coin-flip mirror.
  void PlaceFlash(SpriteInstance& sprite);

  MediaParamT<unsigned int> pauseMin{100};
  MediaParamT<unsigned int> pauseMax{500};
};
