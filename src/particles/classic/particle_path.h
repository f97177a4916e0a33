#pragma once
// Two classic systems along a B-spline path.
//
// QVK_ParticlePath sends a stream of particles from the path's first control point to its end, each
// at its own speed, with a sideways offset that oscillates (harmonic) or wanders (noise) and fades in
// and out along the path. Record: "QVK_ParticlePath", u32 version (1): u32 n and n B-spline points,
// birth rate, speed and speed variation raws (notify), uint sideways offset, int wiggle kind, wiggle
// frequency, wiggle at start and end, ramp-in end and ramp-out start raws (notify); then the
// "QVK_ParticleSystemCtrl" record.
//
// QVK_ParticleTrace draws the path over one cycle of its time line, dropping particles at even
// distances; each stays near its drop point, drifts and fades. Record: "QVK_ParticleTrace", u32
// version (1): u32 n and n B-spline points, uint particle count, lifetime raw (notify), uint spread,
// drift speed raw (notify); then the "QVK_ParticleSystemCtrl" record.
//
// QVK_ParticlePathCtrl is the abstract base of single objects that walk a path of plain control points;
// the concrete walkers supply the record, the step and the drawing.
#include <memory>

#include "geometry/curve.h"
#include "particles/classic/emission.h"
#include "particles/classic/particle_system_ctrl.h"

class QVK_ParticlePath : public QVK_ParticleSystemCtrl {
 public:
  QVK_ParticlePath();
  QVK_ParticlePath(const QVK_ParticlePath&) = default;

  void Attach(QVK_ParticleSystemMech* object) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  RoutineParticleList EmitParticles(float dt) override;
  // The time to cross the path; 0 when particles would never arrive.
  float GetPrewarmTime() override;

  float Length() const { return path.totalLength; }
  // A particle's speed multiplier: between 1 and 2 - the variation factor.
  float SpeedMultiplier() const;
  void InitParticle(QVK_RoutineParticle& particle);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  SplinePath path;
  QVK_EvenImitter counter;
  MediaSpeedParam pathSpeed;
  UINTSclaleTo<float> speedVariation;
  MediaParamT<unsigned int> sidewaysOffset;
  MediaParamT<int> wiggleKind;
  UINTSclaleTo<float> wiggleFrequency;
  UINTSclaleTo<float> wiggleAtStart;
  UINTSclaleTo<float> wiggleAtEnd;
  UINTSclaleTo<float> rampInEnd;
  UINTSclaleTo<float> rampOutStart;
};

class QVK_ParticleTrace : public QVK_ParticleSystemCtrl {
 public:
  QVK_ParticleTrace();
  QVK_ParticleTrace(const QVK_ParticleTrace&) = default;

  void Attach(QVK_ParticleSystemMech* object) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  RoutineParticleList EmitParticles(float dt) override;
  float GetPrewarmTime() override { return 0.0f; }

  // Drops over a step of dt on a time line of cycle length `cycle` in state `state`.
  void Trace(float dt, int state, float cycle);
  void EmitAt(const D3DXVECTOR3& position, const D3DXVECTOR3& direction);
  float Length() const { return path.totalLength; }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  SplinePath path;
  MediaParamT<unsigned int> count;
  UINTSclaleTo<float> lifetime;
  MediaParamT<unsigned int> spread;
  UINTSclaleTo<float> driftSpeed;
  float travelled = 0.0f;
  DS_SafePtr<PathCursor> cursor;
};

class QVK_ParticlePathCtrl : public QVK_ParticleSystemCtrl {
 public:
  QVK_ParticlePathCtrl() = default;
  // Shares the source's control points.
  QVK_ParticlePathCtrl(const QVK_ParticlePathCtrl&) = default;

  // The base attach; an item without a GUID to keep gets a path of two points across the middle of
  // the viewport (at a third and two thirds of its width). The path is rebuilt and its walker put back
  // to the start either way.
  void Attach(QVK_ParticleSystemMech* object) override;

  SmartPath<DX_SmartPnt> path;
};
