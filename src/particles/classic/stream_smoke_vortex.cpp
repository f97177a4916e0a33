/*
 * Moves particles in two ways: as a curtain across a quad, and outwards in spiralling arms from a
 * point. The curtain's EmitParticles does everything itself, up to each particle's first update,
 * while the vortex leaves new particles to SetupParticle. That attaches an IPR_VortexVel, which
 * refers to the controller's own parameters, so later changes also steer particles in flight. The
 * controller must therefore outlive the particles that carry the routine.
 */
#include "particles/classic/stream_smoke_vortex.h"

#include <cstdint>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "particles/kernel/routines.h"
#include "particles/classic/burst_fountain_smoke.h"
#include "platform/sys/crt_rand.h"

// ---- DS_StreamPtclSys ---------------------------------------------------------------------------------------

DS_StreamPtclSys::DS_StreamPtclSys() {
  particleSpeed.Configure(2.0f, 0.0f, 0);
  aimJitter.Configure(0.002f, 0.0f, 0);
}

void DS_StreamPtclSys::Attach(QVK_ParticleSystemMech* object) {
  AttachOneLayer(
      object, [&](float w, float h) { quad.SetRect(0.8f * w, 0.8f * h, D3DXVECTOR3(w / 2.0f, h / 2.0f, 0.0f)); });
}

std::unique_ptr<QVK_ParticleSystemCtrl> DS_StreamPtclSys::Clone() const {
  return std::make_unique<DS_StreamPtclSys>(*this);
}

RoutineParticleList DS_StreamPtclSys::EmitParticles(float dt) {
  const int n = LimitEmission(counter.Count(TimeLineAlpha() * dt));
  const D3DXVECTOR3& c0 = quad.corners[0].value;
  const D3DXVECTOR3& c1 = quad.corners[1].value;
  const D3DXVECTOR3& c2 = quad.corners[2].value;
  const D3DXVECTOR3& c3 = quad.corners[3].value;
  const float j = aimJitter.result;
  const float s = particleSpeed.jitter.result;
  for (int k = 0; k < n; ++k) {
    const float o = platform::RandUnit();
    const D3DXVECTOR3 start = c2 + (c0 - c2) * o;
    // The target's fraction along its edge differs from the start's by up to j either way and is
    // not clamped: o = 0.95 with j = 0.1 can aim as far as 1.05, just past the end.
    const float d = o + (platform::RandUnit() * 2.0f * j - j);
    const D3DXVECTOR3 target = c3 + (c1 - c3) * d;
    const D3DXVECTOR3 towards = target - start;
    D3DXVECTOR3 direction;
    D3DXVec3Normalize(&direction, &towards);
    particles.emplace_back(new QVK_RoutineParticle(start));
    QVK_RoutineParticle& particle = *particles.back();
    appearance.InitParticle(particle, RoutineHandle(new IPR_ConstantAge(lifetime.result)));
    particle.AddRoutine(RoutineHandle(new IPR_Kinematic), false);
    // s is the lowest factor: 0.6 gives speeds between 60 and 100 percent, and 1 gives every
    // particle the full speed.
    const float value = particleSpeed.result * (platform::RandUnit() * (1.0f - s) + s);
    particle.velocity = direction * value;
    // Spreads the births over the step: with dt 0.04 and n 4 the head starts are 0, 0.01, 0.02 and
    // 0.03. It must follow the velocity and the routines, which the update works with.
    particle.Update(static_cast<float>(k) * dt / static_cast<float>(n));
  }
  return {};
}

void DS_StreamPtclSys::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, counter.rate);
  ReadMediaQuad(archive, quad);
  ReadAndNotify(archive, lifetime);
  lifetime.NotifyListeners(nullptr);
  // The speed pair is stored twice; the second pair is the one that stays.
  for (int copy = 0; copy < 2; ++copy) {
    ReadAndNotify(archive, particleSpeed);
    ReadAndNotify(archive, particleSpeed.jitter);
  }
  ReadAndNotify(archive, aimJitter);
  ReadBaseRecord(archive);
}

void DS_PtclSmoke2::Attach(QVK_ParticleSystemMech* object) {
  DS_StreamPtclSys::Attach(object);
  // The base attach has just laid this quad out afresh, so attaching again does not turn it back.
  // Swapping within each pair exchanges top and bottom but not left and right.
  if (keepGuid == 0) {
    std::swap(quad.corners[0].value, quad.corners[1].value);
    std::swap(quad.corners[2].value, quad.corners[3].value);
  }
}

std::unique_ptr<QVK_ParticleSystemCtrl> DS_PtclSmoke2::Clone() const {
  return std::make_unique<DS_PtclSmoke2>(*this);
}

void DS_PtclSmoke2::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  DS_IOF_Virtual& in = *archive.stream;
  in.ReadUInt(stored[0].value);
  in.ReadUInt(stored[1].value);
  in.ReadInt(storedInt.value);
  uint32_t version = 0;
  if (ReadNestedHeader(archive, version)) DS_StreamPtclSys::ReadBody(archive, version);
}

// ---- QVK_VortexPtclSys --------------------------------------------------------------------------------------

QVK_VortexPtclSys::QVK_VortexPtclSys() {
  radialSpeed.Configure(2.0f, 0.0f, 0);
  angularSpeed.Configure(0.01f, 0.0f, 0);
  armRotation.Configure(2.0f, 0.0f, 1);
}

void QVK_VortexPtclSys::Attach(QVK_ParticleSystemMech* object) {
  AttachOneLayer(object, [&](float w, float h) { emitter.point.value = D3DXVECTOR3(w / 2.0f, h / 2.0f, 0.0f); });
}

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_VortexPtclSys::Clone() const {
  return std::make_unique<QVK_VortexPtclSys>(*this);
}

RoutineParticleList QVK_VortexPtclSys::EmitParticles(float dt) {
  // Comes before the emission because SetupParticle reads this angle; it also advances in steps
  // that emit nothing.
  armRotation.localTime += armRotation.result * dt;
  RoutineParticleList fresh = emitter.Emit(LimitEmission(counter.Count(TimeLineAlpha() * dt)));
  for (const RoutineParticleHandle& particle : fresh) SetupParticle(particle);
  particles.insert(particles.end(), fresh.begin(), fresh.end());
  return fresh;
}

void QVK_VortexPtclSys::SetupParticle(const RoutineParticleHandle& handle) {
  QVK_RoutineParticle& particle = *handle;
  const float radial = radialSpeed.result;
  // The life is the time needed to cover the range at the radial speed: 300 at 60 per second lasts
  // 5 seconds.
  appearance.InitParticle(particle, RoutineHandle(new IPR_ConstantAge(static_cast<float>(range.value) / radial)));
  particle.AddRoutine(RoutineHandle(new IPR_Kinematic), false);
  particle.AddRoutine(RoutineHandle(new IPR_VortexVel(*this)), false);

  const float direction = static_cast<float>(armSector.value);
  const float spread = static_cast<float>(armSector.spread.value);
  float lo = direction - spread * 0.5f;
  float hi = direction + spread * 0.5f;
  if (armRotation.value != 0) {
    const float angle = armRotation.localTime;
    if (armRotationSense.value == 0) {
      lo -= angle;
      hi -= angle;
    } else {
      lo += angle;
      hi += angle;
    }
  }
  // A vortex stored without arms has one.
  const int64_t count = arms.value == 0 ? 1 : static_cast<int64_t>(arms.value);
  // Picks an arm: with three, k is 0, 1 or 2 and h is 0, 120 or 240 degrees. The 64-bit type keeps
  // a large unsigned arm count positive.
  const int64_t k = static_cast<int64_t>(platform::Rand()) % count;
  const float h = static_cast<float>(k) * (360.0f / static_cast<float>(count));
  // At the centre IPR_VortexVel leaves the velocity alone, so a particle born there needs this
  // first one to get away.
  particle.velocity = RandomVectorInArc(radial, lo + h, hi + h);
}

void QVK_VortexPtclSys::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  DS_IOF_Virtual& in = *archive.stream;
  ReadAndNotify(archive, counter.rate);
  D3DXVECTOR3& point = emitter.point.value;
  in.ReadFloat(point.x);
  in.ReadFloat(point.y);
  in.ReadFloat(point.z);
  ReadAndNotify(archive, radialSpeed);
  ReadAndNotify(archive, angularSpeed);
  in.ReadInt(turnDirection.value);
  in.ReadUInt(armSector.value);
  armSector.Update();
  in.ReadUInt(armSector.spread.value);
  in.ReadUInt(arms.value);
  ReadAndNotify(archive, armRotation);
  in.ReadInt(armRotationSense.value);
  in.ReadUInt(range.value);
  ReadBaseRecord(archive);
}

bool IPR_VortexVel::Apply(float, QVK_RoutineParticle& particle) {
  const D3DXVECTOR3 d = particle.position - centre.value;
  const float length = D3DXVec3Length(&d);
  if (!(length > 0.0f)) return true;
  // t is d turned by a right angle in the plane, so the turning speed grows with distance. For d =
  // (3, 4, 0), radial speed 10, angular speed 0.1 and turnDirection 0, the outward part is (6, 8,
  // 0) and the velocity (5.6, 8.3, 0).
  D3DXVECTOR3 t(d.y, -d.x, 0.0f);
  if (turnDirection.value != 0) t = -t;
  particle.velocity = d * (radialSpeed.result / length) - t * angularSpeed.result;
  return true;
}
