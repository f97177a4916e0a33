#pragma once
// Effects on how a particle looks:
//
//   QVK_PtclSysEffect_ColorD        the colour block's colour at the particle's normalised age
//   QVK_PtclSysEffect_ColorV        the colour at a position drawn once per particle
//   QVK_PtclSysEff_ColorGradient    the colour at 1 - g, g a 2D gradient at the parent's position (as
//                                   stored); a particle without a parent keeps its colour
//   QVK_PtclSysEffect_BgTex         marks the particle for the background texture this step
//   QVK_PtclSysEffect_ScrollTex     scrolls the texture window by speed x step per step, along u (direction
//                                   0 and 1) or v (2 and 3), the positive way for odd directions; the
//                                   drawing node then addresses its textures with wrapping
//
// A colour c (0x00BBGGRR) is written as (c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF) / 255 and stays in
// the particle until something writes it again.
//
// Records (class name, u32 version, fields, then the base class's record; every version the same):
//   ColorD (v1): the colour block; the effect base.   ColorV (v1): ColorD.
//   ColorGradient (v1): the colour block, the gradient record; the effect base.
//   BgTex (v1): the effect base.   ScrollTex (v1): u32 speed raw, i32 direction; the effect base.
//   Colour block (no header): i32 version, i32 mode, u32 n and n u32 colours, i32 key version, u32 m and m
//     keys (f32 position, u32 colour); read silently, the list's selection left alone.
#include <cstdint>

#include "core/colour_param.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "geometry/figure.h"
#include "particles/effects/effect.h"

// Reads a colour block into `block` (made first when the handle is empty).
void ReadColorGradientBlock(DS_IOF_Archive& archive, DS_SafePtr<ColorGradientPrm>& block);
// Writes the particle's colour from a COLORREF.
void SetParticleColour(QVK_Particle& particle, uint32_t colour);

class QVK_PtclSysEffect_ColorD : public QVK_ParticlSystem_Effect {
 public:
  QVK_PtclSysEffect_ColorD();
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  DS_SafePtr<ColorGradientPrm> colours;
};

class QVK_PtclSysEffect_ColorV : public QVK_PtclSysEffect_ColorD {
 public:
  // Draws the position (one rand()).
  QVK_PtclSysEffect_ColorV();
  QVK_PtclSysEffect_ColorV(const QVK_PtclSysEffect_ColorV& other);
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  float position = 0.0f;
};

class QVK_PtclSysEff_ColorGradient : public QVK_ParticlSystem_Effect {
 public:
  QVK_PtclSysEff_ColorGradient();
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QVK_CustomGradient gradient;  // a gradient record of an unknown class keeps the one held
  DS_SafePtr<ColorGradientPrm> colours;
};

class QVK_PtclSysEffect_BgTex : public QVK_ParticlSystem_Effect {
 public:
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  bool MarksBackgroundProjection() const override { return true; }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version) { ReadBaseRecord(archive); }
};

class QVK_PtclSysEffect_ScrollTex : public QVK_ParticlSystem_Effect {
 public:
  QVK_PtclSysEffect_ScrollTex();
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  // The window moves along u for a direction below 2 (0 and 1), along v otherwise (2 and 3).
  bool ScrollsAlongU() const { return direction->value < 2; }
  TextureRepeat WrapAxes() const override {
    return ScrollsAlongU() ? TextureRepeat::kAlongU : TextureRepeat::kAlongV;
  }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  DS_SafePtr<UINTSclaleTo<float>> speed;  // scale 0.005, raw 100: half a texture per second
  DS_SafePtr<MediaParamTB<int>> direction;
  float offset = 0.0f;  // per instance, copied from the effect (which never scrolls)
};
