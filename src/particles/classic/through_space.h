#pragma once
// QVK_ThroughSpaceCtrl: a flight through a field of particles. Particles are born on a rectangle in the
// plane of the screen at depth 1 and fly towards the viewer (depth falling to 0) or, reversed, are born
// at depth 0 and fly away; each quad is scaled by 1 / depth about a centre point and the whole layer
// rolls about that centre. The particle simulation runs on the flight clock; live particles are stepped
// twice a frame (once here and once by the shared step), new ones by their sub-step only.
//
// Record: "QVK_ThroughSpaceCtrl", u32 version (written 3): birth rate raw (notify), birth rectangle (12
// floats), roll speed raw (notify), int roll direction, centre (3 floats), bool reverse; v2+: flight
// speed raw (notify); then the "QVK_ParticleSystemCtrl" record. Before the base, a record below
// version 3 resets the appearance's envelope (grow 0, shrink 100; fade in/out 0/90 reversed, else
// 10/100); after it, a version 1 record takes the flight speed from the appearance's animation speed,
// which becomes 100.
#include <memory>

#include "particles/classic/emission.h"
#include "particles/classic/particle_system_ctrl.h"

class QVK_ThroughSpaceCtrl : public QVK_ParticleSystemCtrl {
 public:
  // Particles nearer than this are drawn at this depth: the perspective scale stays bounded.
  static constexpr float kNearestDepth = 1e-3f;
  static constexpr float kLifetime = 5.0f;

  QVK_ThroughSpaceCtrl();
  QVK_ThroughSpaceCtrl(const QVK_ThroughSpaceCtrl&) = default;

  void Attach(QVK_ParticleSystemMech* object) override;
  void Advance(float time) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  RoutineParticleList EmitParticles(float dt) override;

  // Kinematic step, appearance set-up with a 5 s life, depth and depth speed.
  void InitParticle(QVK_RoutineParticle& particle);
  // The layer's roll about the centre by the roll angle.
  D3DXMATRIX RollMatrix() const;
  // The four vertices of a particle's quad: s wide, s x ratio high, scaled by 1 / depth about the centre.
  void WriteQuad(const QVK_RoutineParticle& particle, float s, float ratio, ParticleVertex24* quad) const;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QVK_RectImitter emitter;
  QVK_EvenImitter counter;
  MediaSpeedParam rollSpeed;
  MediaParamT<int> rollDirection;
  MediaParamT<D3DXVECTOR3> centre{D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
  bool reverse = false;
  MediaSpeedParam flightSpeed;
  float rollAngle = 0.0f;
};
