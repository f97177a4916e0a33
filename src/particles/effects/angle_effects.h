#pragma once
// Effects that turn a particle about z. The family's Apply multiplies the particle's rotation by the
// turn GetAngleMatrix gives for t: the runner's time with the runner-time switch on, else the
// particle's normalised age.
//
//   QVK_PtclSysEffect_Angle      the base
//   QVK_PtclSysEffect_AngleBase  a fixed angle per particle: -(value + jitter x (2r - 1)) radians
//   QVK_PtclSysEffect_AngleDyn   the graph's value at t in full turns, signed by the direction mode
//   QVK_PtclSysEffect_Spin       k x t degrees, k = value x (r + (1 - r) x j) a speed per particle
//   QVK_PtclSysEffect_Spiner     a spin by the particle's age in seconds (the exploding picture's
//                                fragments, which step it directly as a transform); not registered
//
// Direction modes: 1 turns the negative way, 2 the particle's own random sign, any other the positive.
// Instances draw their own sign (the direction group's copy) and then their random number r.
//
// Records (class name, u32 version, fields, then the base class's record; every version the same):
//   Angle (v1): none; the effect base.   AngleBase (v1): u32 angle raw, u32 jitter raw (degrees); Angle.
//   AngleDyn (v1): the graph record, i32 direction mode; Angle.
//   Spin (v1): u32 speed raw, u32 jitter raw, i32 direction mode; Angle. A spinner reads and writes as Spin.
#include "core/jitter_param.h"
#include "core/safe_ptr.h"
#include "geometry/graph_param.h"
#include "particles/effects/effect.h"

class QVK_PtclSysEffect_Angle : public QVK_ParticlSystem_Effect {
 public:
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  // The turn for t.
  virtual void GetAngleMatrix(D3DXMATRIX* out, float t) const = 0;

  // The Angle record (header, then the effect base record).
  void ReadAngleRecord(DS_IOF_Archive& archive);
};

class QVK_PtclSysEffect_AngleBase : public QVK_PtclSysEffect_Angle {
 public:
  // Draws r (one rand()).
  QVK_PtclSysEffect_AngleBase();
  // Shares the pair and draws its own r.
  QVK_PtclSysEffect_AngleBase(const QVK_PtclSysEffect_AngleBase& other);
  void GetAngleMatrix(D3DXMATRIX* out, float t) const override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  DS_SafePtr<AngleJitterPair> angle;
  float r = 0.0f;
};

class QVK_PtclSysEffect_AngleDyn : public QVK_PtclSysEffect_Angle {
 public:
  void GetAngleMatrix(D3DXMATRIX* out, float t) const override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QVK_CustomGraph graph;      // a graph record of an unknown class keeps the constant graph
  RandomSignParam direction;  // the mode is shared, the sign drawn per instance
};

class QVK_PtclSysEffect_Spin : public QVK_PtclSysEffect_Angle {
 public:
  // Speed raw 100 (degrees per unit of t), jitter 0, mode 0; draws the sign, then r.
  QVK_PtclSysEffect_Spin();
  // Shares the speed and the mode; draws its own sign, then its own r.
  QVK_PtclSysEffect_Spin(const QVK_PtclSysEffect_Spin& other);
  void GetAngleMatrix(D3DXMATRIX* out, float t) const override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  DS_SafePtr<JitterPair> speed;
  float r = 0.0f;
  RandomSignParam direction;
};

class QVK_PtclSysEffect_Spiner : public QVK_PtclSysEffect_Spin {
 public:
  // t is the particle's age in seconds, whatever the clock or the runner-time switch say.
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
};

// 1 for mode 0 (and any mode but 1 and 2), -1 for mode 1, the own sign for mode 2.
float AngleDirectionFactor(const RandomSignParam& direction);
