#pragma once
// An analogue clock from particles, and the effect that launches particles by a motion law:
//
//   QVK_PtclSysEffect_ClockTime   writes the clock value V into the particle's age in seconds: the
//                                 angle in degrees of a seconds hand, (h x 3600 + m x 60 + s + n) x 6,
//                                 from the local time (system-clock switch on, n = 0) or from the start
//                                 time with n = floor(speed x T + 0.5), negated when counting down
//   QVK_PtclSysEffect_ClockHand   turns the particle by (P x factor - 90) degrees, P the parent's clock
//                                 value (factor 1 seconds, 1/60 minutes, 1/720 hours); a particle
//                                 without a parent keeps its rotation
//   QVK_PtclSysEffect_MotionLaw   hands each new particle to its motion law once, with no shape, when
//                                 the particle's instances are made; later steps do nothing. Without a
//                                 law (a record of an unknown class) nothing happens.
//
// Records (class name, u32 version, fields, then the effect base record):
//   ClockTime (v2): u32 speed raw, i32 system clock, u8 hours, u8 minutes, u8 seconds; from v2 i32 count down.
//   ClockHand (v1): f32 factor.   MotionLaw (v1): the motion law record.
#include "core/media_param.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "particles/effects/effect.h"
#include "particles/effects/motion_law.h"

class QVK_PtclSysEffect_ClockTime : public QVK_ParticlSystem_Effect {
 public:
  QVK_PtclSysEffect_ClockTime();
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // The clock value V at runner time `time`.
  float ClockValue(float time) const;

  DS_SafePtr<UINTSclaleTo<float>> speed;  // scale 0.01, raw 100
  DS_SafePtr<MediaParamT<int>> systemClock;
  DS_SafePtr<MediaParamT<unsigned char>> hours, minutes, seconds;
  DS_SafePtr<MediaParamT<int>> countDown;
};

class QVK_PtclSysEffect_ClockHand : public QVK_ParticlSystem_Effect {
 public:
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  float factor = 1.0f;
};

class QVK_PtclSysEffect_MotionLaw : public QVK_ParticlSystem_Effect {
 public:
  // A vector law.
  QVK_PtclSysEffect_MotionLaw();
  bool InitParticle(QVK_Particle& particle) override;
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override { return true; }
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  DS_SafePtr<QVK_PtclSys_MotionLaw> law;
};
