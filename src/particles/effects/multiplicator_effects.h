#pragma once
// Effects that scale one property of a particle by a factor:
//
//   QVK_PtclSysEff_Multiplicator  the base: mode 0 multiplies float[index] (0..5) by the factor; mode 1
//                                 blends the x and the y of vector[index] (0..6) towards their product
//                                 with the factor by amount x and amount y (the factor asked once for
//                                 each); other modes, and indices outside those ranges, change nothing
//   QVK_PtclSysEff_VariatorMF     a factor per particle: value x (r + (1 - r) x j)
//   QVK_PtclSysEff_Graph          the graph's value at the particle's normalised age
//   QVK_PtclSysEff_Gradient       a 2D gradient at the parent's position (as stored); a particle without
//                                 a parent is left as it is
//
// Records (class name, u32 version, fields, then the base class's record):
//   Multiplicator (v2): u32 index; from v2 u32 mode, f32 amount x, y, z; the effect base.
//   VariatorMF (v2): from v2 f32 value, f32 scale, f32 offset (stored straight into the value member);
//     u32 value raw, u32 jitter raw; Multiplicator.
//   Graph (v1): the graph record; Multiplicator.   Gradient (v1): the gradient record; Multiplicator.
#include <cstdint>

#include "core/jitter_param.h"
#include "core/safe_ptr.h"
#include "geometry/figure.h"
#include "geometry/graph_param.h"
#include "particles/effects/effect.h"

class QVK_PtclSysEff_Multiplicator : public QVK_ParticlSystem_Effect {
 public:
  bool Apply(const EffectClock& clock, QVK_Particle& particle) override;
  // The factor at runner time `time` and normalised age `age`.
  virtual float GetFactor(float time, float age, const QVK_Particle& particle) const = 0;
  // Whether there is a factor for this particle at all; true here.
  virtual bool HasFactor(const QVK_Particle& particle) const { return true; }

  // The Multiplicator record (header, fields for its version, the effect base record).
  void ReadMultiplicatorRecord(DS_IOF_Archive& archive);

  uint32_t index = 0;
  uint32_t mode = 0;
  float amount[3] = {0.0f, 0.0f, 0.0f};  // the third is stored only
};

class QVK_PtclSysEff_VariatorMF : public QVK_PtclSysEff_Multiplicator {
 public:
  // Draws r (one rand()).
  QVK_PtclSysEff_VariatorMF();
  QVK_PtclSysEff_VariatorMF(const QVK_PtclSysEff_VariatorMF& other);
  float GetFactor(float time, float age, const QVK_Particle& particle) const override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  DS_SafePtr<JitterPair> factor;  // value scale 0.01 raw 100
  float r = 0.0f;
};

class QVK_PtclSysEff_Graph : public QVK_PtclSysEff_Multiplicator {
 public:
  float GetFactor(float time, float age, const QVK_Particle& particle) const override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QVK_CustomGraph graph;  // a graph record of an unknown class keeps the one held
};

class QVK_PtclSysEff_Gradient : public QVK_PtclSysEff_Multiplicator {
 public:
  float GetFactor(float time, float age, const QVK_Particle& particle) const override;
  bool HasFactor(const QVK_Particle& particle) const override;
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QVK_CustomGradient gradient;  // a gradient record of an unknown class keeps the one held
};
