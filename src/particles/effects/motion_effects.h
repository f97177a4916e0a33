#pragma once
// Effects on a particle's orientation, on its place relative to the source shape, and on its
// acceleration:
//
//   QVK_OrientationInMotion              turns (mode 1) or mirrors (mode 2: left-right while moving left,
//                                        mode 3: up-down while moving down) the particle by its motion
//   QVK_PtclSysEffect_AlignToSource      turns the particle's x axis along the source shape's normal
//   QVK_PtclSysEffect_NailToSource       pins the particle's parent to the source shape's centre
//   QVK_PtclSysEffect_ForceGravitation   a constant acceleration along a direction
//   QVK_PtclSysEffect_ForceDrag          an acceleration against the motion, growing with the speed squared
//
// The motion is the world velocity: the particle's own velocity plus those of all its ancestors. The
// forces only add to the acceleration, which is zero at the start of each step; the kinematic step
// after the runner turns it into motion in the same step.
//
// Records (class name, u32 version, fields, then the effect base record; every version the same):
//   OrientationInMotion (v1): i32 mode.   AlignToSource, NailToSource (v1): none.
//   ForceGravitation (v1): u32 direction degrees, u32 strength raw.   ForceDrag (v1): u32 strength raw.
#include "core/angle_param.h"
#include "core/media_param.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "particles/effects/effect.h"

// The particle's velocity plus its ancestors'.
D3DXVECTOR3 EffectWorldVelocity(const QVK_Particle& particle);

class QVK_OrientationInMotion : public QVK_ParticlSystem_Effect {
 public:
  QVK_OrientationInMotion();
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  DS_SafePtr<MediaParamT<int>> mode;  // 0 none, 1 turn, 2 mirror x, 3 mirror y
};

class QVK_PtclSysEffect_AlignToSource : public QVK_ParticlSystem_Effect {
 public:
  // Nothing without a source shape.
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version) { ReadBaseRecord(archive); }
};

class QVK_PtclSysEffect_NailToSource : public QVK_ParticlSystem_Effect {
 public:
  // Nothing without a source shape or a parent; the particle itself is not moved.
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version) { ReadBaseRecord(archive); }
};

class QVK_PtclSysEffect_ForceGravitation : public QVK_ParticlSystem_Effect {
 public:
  QVK_PtclSysEffect_ForceGravitation();
  // acceleration += strength x the direction's unit vector (cos a, -sin a, 0).
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  bool AppliesAsItsOwnInstance() const override { return true; }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  DS_SafePtr<QVK_SmartAngle> direction;      // 270 degrees: (0, 1, 0), down the screen
  DS_SafePtr<UINTSclaleTo<float>> strength;  // scale 1, raw 0
};

class QVK_PtclSysEffect_ForceDrag : public QVK_ParticlSystem_Effect {
 public:
  QVK_PtclSysEffect_ForceDrag();
  // acceleration += strength x |v| x v, v the world velocity.
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  bool AppliesAsItsOwnInstance() const override { return true; }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  DS_SafePtr<UINTSclaleTo<float>> strength;  // scale -0.0001, raw 0
};
