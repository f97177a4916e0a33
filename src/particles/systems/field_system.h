#pragma once
// QVK_FieldPtclSys: a field of particles on stored position slots. A fixed fraction of the slots is
// kept occupied; each particle starts on a random free slot, drifts away from it at a constant speed
// in a random direction of a sector and dies after a fixed lifetime, freeing its slot for a new
// particle in the same step. A reset on the continuous time line fills the field at once with
// particles of random ages, so that they do not all die together.
//
// Record: "QVK_FieldPtclSys", u32 version (written 1): lifetime raw (hundredths of a second, notify),
// fill raw (percent, notify), u32 n and n slots (3 floats each, every slot free), uint direction,
// uint spread (degrees, direct), speed raw (notify); then the "QVK_ParticleSystemCtrl" record.
#include <memory>

#include "core/angle_param.h"
#include "particles/systems/emitters.h"
#include "particles/systems/particle_system_ctrl.h"

class QVK_FieldPtclSys : public QVK_ParticleSystemCtrl {
 public:
  // The most slots a field keeps from its record: a field is a few hundred stored positions; with a full fill
  // of this many, the live bound of every classic system (kMaxLiveParticles) keeps a tenth of them alive.
  static constexpr uint32_t kMaxSlots = 100000;

  QVK_FieldPtclSys();
  // Every parameter and the slots with their free list; the copy's slots have no owners yet.
  QVK_FieldPtclSys(const QVK_FieldPtclSys& other);

  // Empties the field; on the continuous time line fills it again with staggered ages.
  void Reset() override;
  void Attach(QVK_ParticleSystemMech* object) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  // Tops the field up to its target count; the new particles wait for the next step.
  RoutineParticleList EmitParticles(float dt) override;

  // The number of slots kept occupied: slots x fill, truncated, and at most the number of slots.
  int TargetCount() const;
  // Age controller, age, drift routine and velocity of a particle of the field.
  void InitFieldParticle(QVK_RoutineParticle& particle, float age);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  UINTSclaleTo<float> lifetime;
  UINTSclaleTo<float> fill;
  QVK_PosArrImitter emitter;
  MediaSector direction;
  UINTSclaleTo<float> speedOfDrift;
};
