#pragma once
// Physics that lay particles out rather than stream them:
//
//   QVK_PtclSysPhys_RootPnt        the single anchor particle of a particle system's root node, placed
//                                  at a point plus an offset (what groups move the system by), turned
//                                  by a spin, sized and faded by two time-driven values
//   QVK_PtclSysPhys_ConstPntGroup  a fixed number of particles per parent particle, dying with it
//                                  (older archives name it "QVK_PtclSysPhys_PntCloud")
//   QVK_PtclSysPhys_LifeEndless    particles whose normalised age restarts instead of ending
//   QVK_PtclSysPhys_FixedSpots     a grid of spots over the emitter shape, which may circulate over it
//
// Records (class name, u32 version, fields, then the points record):
//   RootPnt (v3): three floats of position; i32 orientation version; i32 spin direction; u32 spin speed
//     raw; u32 angle degrees (mirrored, 360 - raw, for an orientation version below 2); v2: u32 size raw,
//     u32 translucency raw; v3: the size and translucency chrono blocks (i32, u32 raw, controller record).
//   ConstPntGroup (v1): u32 count per parent.
//   LifeEndless (v1): the life group (graph record, u32 value, u32 jitter).
//   FixedSpots (v2): u32 spots along the second coordinate, u32 along the first; v2: i32 circulate and
//     the loop group; then the LifeEndless record.
#include <cstdint>

#include "core/angle_param.h"
#include "core/media_param.h"
#include "core/scaled_param.h"
#include "geometry/graph_param.h"
#include "particles/sources/physics.h"
#include "platform/math/d3dx_math.h"
#include "render/chrono_wrap.h"

class QVK_PtclSysPhys_RootPnt : public QVK_PtclSysPhys_Points {
 public:
  // At the origin.
  QVK_PtclSysPhys_RootPnt() : QVK_PtclSysPhys_RootPnt(0.0f, 0.0f, 0.0f) {}
  // Makes the one particle (no parent) with its orientation, size and opacity steps.
  QVK_PtclSysPhys_RootPnt(float x, float y, float z);

  // The particle is placed at position + offset, then stepped; nothing is made or removed.
  void Advance(ParticleVector& created, const ParticleVector* parents, float dt) override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // The anchor particle, or null once a Clear has removed it.
  QVK_Particle* Anchor() const { return particles.empty() ? nullptr : particles.front().Get(); }
  // The point plus the offset.
  D3DXVECTOR3 PlacedPoint() const { return position.value + D3DXVECTOR3(offset[0], offset[1], offset[2]); }

  MediaParamT<D3DXVECTOR3> position;
  MediaParamT<int> spinDirection{0};
  UINTSclaleTo<float> spinSpeed;  // radians per second per raw unit 0.0069813174; raw 0 does not turn
  QVK_SmartAngle angle;
  ChronoWrap<UINTSclaleTo<float>> size;     // raw 100 (1.0); published as "Size"
  ChronoWrap<QVK_SmartAlpha> translucency;  // raw 0 (opacity 1.0); published as "Translucency"
  float offset[3] = {0.0f, 0.0f, 0.0f};     // not stored; set by the system's SetPointer
};

class QVK_PtclSysPhys_ConstPntGroup : public QVK_PtclSysPhys_Points {
 public:
  // For each parent in order, `countPerParent` particles (within the node's room), each set up by the
  // concrete class; appended to the vector and to `created`. No parents: nothing.
  void Spawn(ParticleVector& created, const ParticleVector* parents) override;
  // The particle dies with its parent.
  void SetupParticle(QVK_Particle& particle) override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> countPerParent{1};
};

class QVK_PtclSysPhys_LifeEndless : public QVK_PtclSysPhys_Points {
 public:
  QVK_PtclSysPhys_LifeEndless();

  // The particle dies with its parent and gets a phoenix life of graph(0) x value x (1 - jitter/100)
  // seconds (no random draw).
  void SetupParticle(QVK_Particle& particle) override;
  // The phoenix life counts round in the normalised age.
  bool KeepsOwnAge() const override { return true; }

  // Reads the LifeEndless record (its header, the life group, the points record).
  void ReadLifeEndlessRecord(DS_IOF_Archive& archive);

  JitterGraphPrm life;  // value scale 0.1 (raw 10: 1 s)
};

class QVK_PtclSysPhys_FixedSpots : public QVK_PtclSysPhys_LifeEndless {
 public:
  // For each parent, spots at the cell centres u = (2i + 1) / (2 x first), v = (2j + 1) / (2 x second),
  // i outer, j inner (within the node's room): the shape's point there, and with `circulate` 1 a loop
  // step with a random weight (one draw). Nothing without parents or without a shape of parametric
  // points.
  void Spawn(ParticleVector& created, const ParticleVector* parents) override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> spotsAlongSecond{3};
  MediaParamT<unsigned int> spotsAlongFirst{3};
  MediaParamT<int> circulate{0};
  LoopParams loop;
};
