#pragma once
// Physics that emit continuously from every parent particle they are given.
//
//   QVK_PtclSysPhys_LifeLimit  every particle dies at a maximum age
//   QVK_PtclSysPhys_Source     one emission state per parent particle: a repeating cycle of delay,
//                              active and pause phases; during the active phase a time-driven rate
//                              ("Emission", particles per active phase) accrues the particles owed
//   QVK_PtclSysPhys_SourceFig  a source whose particles a motion law places and launches on the shape
//
// A cycle whose phases take no time at all accrues nothing (it would never end); phases of negative or
// undefined length count as 0; however short the cycle, one step crosses at most one cycle phase by phase
// and skips the other whole cycles at once, and a state never owes more particles than its node may hold.
//
// Records (class name, u32 version, fields, then the base record; the player only reads them):
//   SourceFig (v2): v1 only: the shape record; the motion law record; the Source record.
//   Source (v4): v4: i32 (1), u32 rate raw (stored silently), the rate's chrono controller record,
//     i32 (2), i32 phases int, f32 active, f32 pause, f32 delay; v3: the rate as a value-jitter-graph
//     group (only its value raw is used), i32, i32 phases int, f32 active, pause, delay; v2: the rate
//     group, f32 active, f32 pause, i32 phases int; v0 and v1: the rate group, f32 active. Then the
//     LifeLimit record.
//   LifeLimit (v1): the maximum-age group (graph record, u32 value, u32 jitter); the points record.
#include <cstdint>
#include <vector>

#include "core/param_groups.h"
#include "core/safe_ptr.h"
#include "geometry/graph_param.h"
#include "particles/effects/motion_law.h"
#include "particles/sources/physics.h"
#include "render/chrono_wrap.h"

class QVK_PtclSysPhys_Source;

// The emission state of one parent particle.
struct SourceEmitter {
  // The phases of the cycle.
  enum Phase : int { kDelay = 0, kActive = 1, kPause = 2 };

  // Advances the state by dt seconds; false once the parent is gone or dead.
  bool Step(float dt);

  ParticleHandle parent;
  float pending = 0.0f;  // particles owed and not yet made
  const QVK_PtclSysPhys_Source* source = nullptr;
  float remaining = 0.0f;  // seconds left in the phase
  int phase = kDelay;
};

class QVK_PtclSysPhys_LifeLimit : public QVK_PtclSysPhys_Points {
 public:
  QVK_PtclSysPhys_LifeLimit();

  // Appends the lifetime step: jitter factor x value x graph(0) seconds (the same for every particle).
  void SetupParticle(QVK_Particle& particle) override;
  // The lifetime step counts the particle's life in its normalised age.
  bool KeepsOwnAge() const override { return true; }

  // Reads the LifeLimit record (its header, the group, the points record).
  void ReadLifeLimitRecord(DS_IOF_Archive& archive);

  JitterGraphPrm maxAge;  // value scale 0.1 (raw 10: 1 s)
};

class QVK_PtclSysPhys_Source : public QVK_PtclSysPhys_LifeLimit {
 public:
  QVK_PtclSysPhys_Source();

  // The points' Clear, then every emission state goes.
  void Clear() override;
  // One emission state per parent handle, in order: nothing owed, in the delay phase.
  void Spawn(ParticleVector& created, const ParticleVector* parents) override;
  // Steps the particles (dropping the dead), then each state in order: a state that lives on emits
  // what it owes, one that ends is erased in place. The new particles join the vector.
  void Advance(ParticleVector& created, const ParticleVector* parents, float dt) override;
  // The rate's controller, named "Emission".
  void CollectControls(ControlList& controls, ControlNames& names) override;

  // Makes the particles `state` owes (while the node has room; what it cannot hold is dropped): each a
  // child of the state's parent, set up, appended to `created`.
  virtual void EmitParticle(SourceEmitter& state, ParticleVector& created);

  // Particles per second during the active phase: the current rate / active (0 for no active time).
  float RatePerSecond() const;
  // The phase durations in seconds, negative or undefined ones as 0.
  float PhaseLength(int phase) const;

  // Reads the Source record's fields for `version` and the records after them.
  void ReadSourceBody(DS_IOF_Archive& archive, uint32_t version);

  ChronoWrap<MediaParamT<unsigned int>> emissionRate;  // raw 10; the current value comes from its controller
  LifeLimitParams emissionPhases;
  std::vector<DS_SafePtr<SourceEmitter>> emitters;
};

class QVK_PtclSysPhys_SourceFig : public QVK_PtclSysPhys_Source {
 public:
  // The lifetime step, then the motion law places and launches the particle on the shape (a source
  // without a law only limits the life).
  void SetupParticle(QVK_Particle& particle) override;
  // The base operation; when it succeeds the law gets the new shape.
  bool ApplyShapeProvider(const DS_SafePtr<QVK_ShapeProvider>& provider) override;
  // The law's answer.
  bool NeedsDepthSort() const override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  DS_SafePtr<QVK_PtclSys_MotionLaw> motionLaw;
};
