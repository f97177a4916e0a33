#include "particles/systems/field_system.h"

#include <algorithm>
#include <limits>

#include "core/archive.h"
#include "core/param_read.h"
#include "particles/kernel/routines.h"
#include "platform/sys/crt_rand.h"

QVK_FieldPtclSys::QVK_FieldPtclSys() {
  lifetime.Configure(0.01f, 0.0f, 0);
  fill.Configure(0.01f, 0.0f, 0);
  speedOfDrift.Configure(1.0f, 0.0f, 0);
}

QVK_FieldPtclSys::QVK_FieldPtclSys(const QVK_FieldPtclSys& other)
    : QVK_ParticleSystemCtrl(other),
      lifetime(other.lifetime),
      fill(other.fill),
      direction(other.direction),
      speedOfDrift(other.speedOfDrift) {
  // The routines of particles the original made return their slots to the original's list.
  emitter.slots.reserve(other.emitter.slots.size());
  for (const QVK_PosArrImitter::Slot& slot : other.emitter.slots)
    emitter.slots.push_back({slot.position, nullptr});
  emitter.freeSlots = other.emitter.freeSlots;
}

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_FieldPtclSys::Clone() const {
  return std::make_unique<QVK_FieldPtclSys>(*this);
}

void QVK_FieldPtclSys::Attach(QVK_ParticleSystemMech* object) {
  QVK_ParticleSystemCtrl::Attach(object);
  if (object != nullptr) SizeLayers(*object, 1);
}

int QVK_FieldPtclSys::TargetCount() const {
  // A fill above 100 percent asks for more particles than there are slots; emission gives no more than the
  // free slots, so only the count itself is held within an int (a stored 2^32 - 1 is 4e7 times the slots).
  const double slots = static_cast<double>(emitter.slots.size());
  const double n = slots * static_cast<double>(fill.result);
  if (!(n > 0.0)) return 0;
  return static_cast<int>(std::min(n, static_cast<double>(std::numeric_limits<int>::max())));
}

void QVK_FieldPtclSys::InitFieldParticle(QVK_RoutineParticle& particle, float age) {
  appearance.InitParticle(particle, RoutineHandle(new IPR_ConstantAge(lifetime.result)));
  particle.age = age;
  particle.AddRoutine(RoutineHandle(new IPR_Kinematic), false);
  particle.velocity = direction.RandomDirection() * speedOfDrift.result;
}

RoutineParticleList QVK_FieldPtclSys::EmitParticles(float) {
  // Held to the live bound of every classic system: a field of 100,000 slots keeps at most that many alive.
  const int k = LimitEmission(TargetCount() - static_cast<int>(particles.size()));
  if (k <= 0) return {};
  RoutineParticleList fresh = emitter.Emit(k);
  for (const RoutineParticleHandle& particle : fresh) {
    InitFieldParticle(*particle, 0.0f);
    particles.push_back(particle);
  }
  return {};
}

void QVK_FieldPtclSys::Reset() {
  ReleaseRoutineParticleList(particles);
  if (timing.KindIndex() != 0) return;
  RoutineParticleList fresh = emitter.Emit(LimitEmission(TargetCount()));
  for (const RoutineParticleHandle& particle : fresh) {
    InitFieldParticle(*particle, platform::RandUnit() * lifetime.result);
    particles.push_back(particle);
  }
}

void QVK_FieldPtclSys::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  DS_IOF_Virtual& in = *archive.stream;
  ReadAndNotify(archive, lifetime);
  ReadAndNotify(archive, fill);
  uint32_t n = 0;
  in.ReadULong(n);
  emitter.slots.clear();
  emitter.freeSlots.clear();
  // Each slot is read before it is kept, so a damaged count ends with the stream.
  for (uint32_t i = 0; i < n && !in.Failed(); ++i) {
    D3DXVECTOR3 p(0.0f, 0.0f, 0.0f);
    in.ReadFloat(p.x);
    in.ReadFloat(p.y);
    in.ReadFloat(p.z);
    if (in.Failed() || emitter.slots.size() >= kMaxSlots) continue;
    emitter.freeSlots.push_back(static_cast<int>(emitter.slots.size()));
    emitter.slots.push_back({p, nullptr});
  }
  in.ReadUInt(direction.value);
  direction.Update();
  in.ReadUInt(direction.spread.value);
  ReadAndNotify(archive, speedOfDrift);
  ReadBaseRecord(archive);
}
