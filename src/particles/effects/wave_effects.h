#pragma once
// Effects driven by a wave of the runner's clock time T, and the random stretch:
//
//   QVK_PtclSysEffect_TimeFunc     the base: the wave w = cos(frequency x T + phase), or two octaves of
//                                  value noise for kind 1; the phase is the common phase parameter or,
//                                  with the random-phase switch on, one drawn per particle
//   QVK_PtclSysEffect_Pulsation    float[index] x= 1 - (w + 1) x amplitude / 2
//   QVK_PtclSysEffect_Vibration    moves the particle's translation offset by w x amplitude along a
//                                  direction (in space mode 1 the direction turned as the particle was
//                                  at the start of the step)
//   QVK_PtclSysEffect_Deformation  stretches the particle by 1 + w x amplitude along the direction
//   QVK_PtclSysEffect_Swinging     turns the particle by w x amplitude degrees
//   QVK_PtclSysEffect_Stretch      stretches the particle along a direction by a length jittered anew
//                                  on every step (one rand() per step)
//
// The wave effects read the runner's time, never the particle's age: particles made at different
// moments swing together unless the random phase is on. A pulsation index outside the particle's six
// leading floats changes nothing.
//
// Records (class name, u32 version, fields, then the base class's record):
//   TimeFunc (v2): u32 pair value raw, u32 pair jitter raw, i32 group version, i32 kind, u32 frequency,
//     amplitude and third raws; from v2 i32 random-phase switch and u32 phase raw; then the effect base.
//   Pulsation (v1): u32 index; TimeFunc.   Swinging (v1): TimeFunc.
//   Vibration (v2): u32 direction degrees; from v2 i32 space mode; TimeFunc.   Deformation (v1): Vibration.
//   Stretch (v1): u32 direction degrees, u32 length value raw, u32 length jitter raw; the effect base.
#include <cstdint>

#include "core/angle_param.h"
#include "core/jitter_param.h"
#include "core/param_groups.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "particles/effects/effect.h"

class QVK_PtclSysEffect_TimeFunc : public QVK_ParticlSystem_Effect {
 public:
  // Draws the random phase (one rand()).
  QVK_PtclSysEffect_TimeFunc();
  // Shares the parameters and draws a phase of its own (one rand()).
  QVK_PtclSysEffect_TimeFunc(const QVK_PtclSysEffect_TimeFunc& other);

  // The wave at runner time `time`.
  float Wave(float time) const;

  // The TimeFunc record: header (its version decides the optional fields), fields, the base record.
  void ReadTimeFuncRecord(DS_IOF_Archive& archive);

  DS_SafePtr<JitterPair> jitter;  // stored only
  DS_SafePtr<TimeFuncParams> params;
  DS_SafePtr<MediaParamT<int>> randomPhase;
  DS_SafePtr<UINTSclaleTo<float>> phase;  // hundredths of a turn
  float ownPhase = 0.0f;                  // radians, drawn per instance
};

class QVK_PtclSysEffect_Pulsation : public QVK_PtclSysEffect_TimeFunc {
 public:
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  uint32_t index = 1;  // size
};

class QVK_PtclSysEffect_Swinging : public QVK_PtclSysEffect_TimeFunc {
 public:
  // Amplitude scale 1.8: raw 50 swings 90 degrees.
  QVK_PtclSysEffect_Swinging();
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};

class QVK_PtclSysEffect_Vibration : public QVK_PtclSysEffect_TimeFunc {
 public:
  // Amplitude scale 1 (raw 50: 50 units), direction 90 degrees, space mode 0.
  QVK_PtclSysEffect_Vibration();
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // The Vibration record: header (its version decides the space mode), fields, the TimeFunc record.
  void ReadVibrationRecord(DS_IOF_Archive& archive);

  DS_SafePtr<QVK_SmartAngle> direction;
  MediaParamT<int> spaceMode{0};
};

class QVK_PtclSysEffect_Deformation : public QVK_PtclSysEffect_Vibration {
 public:
  // Amplitude scale 0.01 (raw 50: 0.5).
  QVK_PtclSysEffect_Deformation();
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};

class QVK_PtclSysEffect_Stretch : public QVK_ParticlSystem_Effect {
 public:
  QVK_PtclSysEffect_Stretch();
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  DS_SafePtr<QVK_SmartAngle> direction;  // 0 degrees
  DS_SafePtr<JitterPair> length;         // value scale 0.01, raw 100
};

// effect x (R+ x S x R-), R- the angle's rotation and R+ its transpose: a scaling along the direction.
D3DXMATRIX ScalingAlong(const QVK_SmartAngle& angle, float sx);
