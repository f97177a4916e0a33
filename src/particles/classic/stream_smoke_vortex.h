#pragma once
// Stream and vortex systems.
//
// DS_StreamPtclSys sends particles across a four-corner quad: each starts on the source edge (corner 2
// to corner 0) and heads for the matching point of the target edge (corner 3 to corner 1), give or take
// the aim jitter, so the particles flow like a curtain; DS_PtclSmoke2 turns the quad over so that the
// flow rises. QVK_VortexPtclSys emits from a point in several slowly turning arms and steers every
// particle with IPR_VortexVel so that it spirals outwards.
//
// Records (the player only reads; the versions are not examined):
//   "DS_StreamPtclSys" (written 1): rate raw (notify); quad (12 floats); lifetime raw (notify, announced
//     again); speed amount and spread raws (notify), stored twice (the second pair counts); aim jitter
//     raw (notify); then the "QVK_ParticleSystemCtrl" record.
//   "DS_PtclSmoke2" (written 1): uint, uint, int, then the stream record.
//   "QVK_VortexPtclSys" (written 1): rate raw (notify); point (3 floats); radial and angular speed raws
//     (notify); turn direction (int); arm direction, arm spread, arms (uint); arm rotation raw (notify);
//     arm rotation sense (int); range (uint); then the "QVK_ParticleSystemCtrl" record.
#include <cstdint>
#include <memory>

#include "core/angle_param.h"
#include "core/jitter_param.h"
#include "core/media_quad.h"
#include "particles/classic/emission.h"
#include "particles/classic/particle_system_ctrl.h"

class DS_StreamPtclSys : public QVK_ParticleSystemCtrl {
 public:
  DS_StreamPtclSys();
  DS_StreamPtclSys(const DS_StreamPtclSys&) = default;

  // The base attach, one layer; an item without a GUID to keep flows down a quad of 0.8 x the viewport.
  void Attach(QVK_ParticleSystemMech* object) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  // Makes, sets up and spreads this step's particles itself; returns none.
  RoutineParticleList EmitParticles(float dt) override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QVK_EvenImitter counter;
  MediaQuad quad;
  TimeParam lifetime;
  QVK_JitterParam particleSpeed;  // amount raw x 2 units per second; jitter: lower bound of the random factor
  UINTSclaleTo<float> aimJitter;
};

class DS_PtclSmoke2 : public DS_StreamPtclSys {
 public:
  // The stream's attach; an item without a GUID to keep has its quad turned over (rising smoke).
  void Attach(QVK_ParticleSystemMech* object) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> stored[2];
  MediaParamT<int> storedInt;
};

class QVK_VortexPtclSys : public QVK_ParticleSystemCtrl {
 public:
  QVK_VortexPtclSys();
  QVK_VortexPtclSys(const QVK_VortexPtclSys&) = default;

  // The base attach, one layer; an item without a GUID to keep turns about the viewport's centre.
  void Attach(QVK_ParticleSystemMech* object) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  // Turns the arms, then the counter's particles at the point.
  RoutineParticleList EmitParticles(float dt) override;
  // Age controller, appearance set-up, kinematics and the vortex routine; a velocity along a random arm.
  void SetupParticle(const RoutineParticleHandle& particle);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QVK_PointImitter emitter;
  QVK_EvenImitter counter;
  UINTSclaleTo<float> radialSpeed;   // raw x 2 units per second outwards
  UINTSclaleTo<float> angularSpeed;  // raw x 0.01 radians per second
  MediaParamT<int> turnDirection;
  MediaSector armSector;
  MediaParamT<unsigned int> arms;
  MediaSpeedParam armRotation;  // raw x 2 degrees per second; its elapsed time is the arm angle
  MediaParamT<int> armRotationSense;
  MediaParamT<unsigned int> range;
};

// Steers a vortex particle: an outward velocity of the radial speed and a turning one proportional to
// its distance from the centre; a particle at the centre keeps its velocity.
class IPR_VortexVel : public InnerParticleRoutine {
 public:
  explicit IPR_VortexVel(const QVK_VortexPtclSys& owner)
      : centre(owner.emitter.point),
        radialSpeed(owner.radialSpeed),
        angularSpeed(owner.angularSpeed),
        turnDirection(owner.turnDirection) {}
  bool Apply(float dt, QVK_RoutineParticle& particle) override;

  const MediaParamT<D3DXVECTOR3>& centre;
  const UINTSclaleTo<float>& radialSpeed;
  const UINTSclaleTo<float>& angularSpeed;
  const MediaParamT<int>& turnDirection;
};
