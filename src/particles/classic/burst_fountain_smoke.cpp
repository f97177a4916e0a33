/*
 * Creates, launches and loads the particles of a one-shot burst, a continuous fountain and the
 * fountain presets. EmitParticles decides how many are due: the burst compares count times alpha
 * with a running total, the fountain asks its rate counter. Both pass the number to EmitCount,
 * which runs the virtual SetupParticle on each new particle; fire and smoke change the behaviour
 * there. Loading works inwards, from a preset's own fields through the fountain and burst records
 * to the base record, so the reads must keep the stream's order.
 */
#include "particles/classic/burst_fountain_smoke.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "geometry/shape.h"
#include "particles/kernel/routines.h"
#include "platform/sys/crt_rand.h"

namespace {

using geometry::kPi;

// A count computed in single precision, truncated towards zero and kept inside an int.
int TruncatedCount(float wanted) {
  // Written as a negated comparison so that NaN also ends here; the caller then sees a negative
  // count and emits nothing. The bounds are the largest floats below 2^31 in magnitude, since
  // converting an out-of-range float to int is undefined.
  if (!(wanted > -2147483520.0f)) return std::numeric_limits<int>::min();
  if (wanted >= 2147483520.0f) return std::numeric_limits<int>::max();
  return static_cast<int>(wanted);
}

}  // namespace

bool ReadNestedHeader(DS_IOF_Archive& archive, uint32_t& version) {
  qvk_string name;
  return archive.ReadClassHeader(name, version);
}

// ---- QVK_BurstPtclSys ---------------------------------------------------------------------------------------

QVK_BurstPtclSys::QVK_BurstPtclSys() {
  particleSpeed.Configure(4.0f, 0.0f, 0);
}

void QVK_BurstPtclSys::Reset() {
  ReleaseRoutineParticleList(particles);
  emitted = 0;
}

void QVK_BurstPtclSys::Attach(QVK_ParticleSystemMech* object) {
  appearance.flags |= ParticleAppearance::kWiggle;
  AttachOneLayer(object, [&](float w, float h) { emitter.point.value = D3DXVECTOR3(w / 2.0f, h / 2.0f, 0.0f); });
}

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_BurstPtclSys::Clone() const {
  return std::make_unique<QVK_BurstPtclSys>(*this);
}

RoutineParticleList QVK_BurstPtclSys::EmitParticles(float) {
  // The total must be cleared before the difference below is taken, so that an item shown again
  // starts from zero.
  if (TimeLineState() == QVK_Timing::kHidden) emitted = 0;
  const float alpha = TimeLineAlpha();
  // With count 100, alpha 0.257 and 10 already emitted, 25.7 - 10 gives 15. The lost fraction
  // comes back later because the target is recomputed from the whole count. While alpha falls the
  // difference is not positive, so a fade-out emits nothing and leaves the total alone.
  int n = TruncatedCount(static_cast<float>(count.value) * alpha - static_cast<float>(emitted));
  if (n > 0) {
    // A burst larger than one step makes is spread over the following steps.
    n = LimitEmission(n);
    emitted += n;
  }
  return EmitCount(n);
}

RoutineParticleList QVK_BurstPtclSys::EmitCount(int n) {
  RoutineParticleList fresh = emitter.Emit(LimitEmission(n));
  for (const RoutineParticleHandle& particle : fresh) SetupParticle(particle);
  // The handles are copied, so the returned list and the system's own list refer to the same
  // particles.
  particles.insert(particles.end(), fresh.begin(), fresh.end());
  return fresh;
}

D3DXVECTOR3 QVK_BurstPtclSys::EmissionDirection() const {
  return D3DXVECTOR3(sector.direction.x, -sector.direction.y, 0.0f);
}

void QVK_BurstPtclSys::SetupParticle(const RoutineParticleHandle& handle) {
  QVK_RoutineParticle& particle = *handle;
  // Range 200 at speed 100 gives a life of 2 seconds, the time needed to cover the range at the
  // launch speed.
  const float lifetime = static_cast<float>(range.value) / particleSpeed.result;
  appearance.InitParticle(particle, RoutineHandle(new IPR_ConstantAge(lifetime)));
  particle.AddRoutine(RoutineHandle(new IPR_Kinematic), false);

  const float direction = static_cast<float>(sector.value);
  const float spread = static_cast<float>(sector.spread.value);
  // The spread is the full opening angle: direction 90 with spread 40 draws between 70 and 110
  // degrees.
  const float lo = direction - spread * 0.5f;
  const float hi = direction + spread * 0.5f;
  const bool cone = coneFlag.value != 0;
  auto draw = [cone](float a, float b) {
    return cone ? RandomVectorInCone(1.0f, a, b) : RandomVectorInArc(1.0f, a, b);
  };
  const float radius = static_cast<float>(startRadius.value);
  if (emissionMode.value == 0) {
    const D3DXVECTOR3 v = draw(lo, hi);
    particle.velocity = v;
    // The start offset follows the particle's own flight direction, so the particles fan out from
    // the point even when they start away from it.
    particle.position += v * (platform::RandUnit() * radius);
  } else {
    const D3DXVECTOR3 v = draw(0.0f, 360.0f);
    particle.position += v * (platform::RandUnit() * radius);
    const D3DXVECTOR3 e = EmissionDirection();
    // Both values must be non-zero: a zero spread would divide by sin 0, and a zero radius would
    // put the focus on the particle itself, leaving no direction to normalise. For radius 50 and
    // spread 60 the focus lies 50 / sin 30 = 100 units from the point.
    if (sector.spread.value != 0 && startRadius.value != 0) {
      // The focus lies on the emission direction where the disc's rim is seen under half the spread.
      const D3DXVECTOR3 focus = emitter.point.value + e * (radius / std::sin(spread * kPi / 360.0f));
      const D3DXVECTOR3 towards = focus - particle.position;
      D3DXVec3Normalize(&particle.velocity, &towards);
    } else {
      particle.velocity = e;
    }
  }
  // Up to here the velocity is a unit vector, so this gives it the same speed the lifetime was
  // computed from.
  particle.velocity *= particleSpeed.result;
  particle.opacityWeight = 0.0f;
}

void QVK_BurstPtclSys::ReadOldGravity(DS_IOF_Archive& archive) {
  ReadAndNotify(archive, appearance.gravity);
  int32_t upward = 0;
  archive.stream->ReadInt(upward);
  appearance.gravityDirection.value = upward != 0 ? 2 : 1;
  appearance.flags |= ParticleAppearance::kGravityOn;
}

void QVK_BurstPtclSys::SetOldCurve() {
  appearance.sizeCurve.growUntil.SetValue(0);
  appearance.sizeCurve.shrinkFrom.SetValue(100);
  appearance.opacityCurve.growUntil.SetValue(10);
  appearance.opacityCurve.shrinkFrom.SetValue(60);
}

void QVK_BurstPtclSys::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  D3DXVECTOR3& point = emitter.point.value;
  in.ReadFloat(point.x);
  in.ReadFloat(point.y);
  in.ReadFloat(point.z);
  in.ReadUInt(count.value);
  ReadAndNotify(archive, particleSpeed);
  in.ReadUInt(range.value);
  in.ReadInt(coneFlag.value);
  in.ReadUInt(sector.value);
  // The value was read straight into the field, so the derived direction used by EmissionDirection
  // has to be refreshed.
  sector.Update();
  in.ReadUInt(sector.spread.value);
  // Version 1 takes the old gravity and curve, version 2 adds mode and radius to these, version 3
  // drops the curve, and version 4 drops the gravity too.
  if (version <= 3) ReadOldGravity(archive);
  if (version >= 2) {
    in.ReadInt(emissionMode.value);
    in.ReadUInt(startRadius.value);
  }
  if (version <= 2) SetOldCurve();
  ReadBaseRecord(archive);
}

// ---- QVK_FontainPtclSys -------------------------------------------------------------------------------------

void QVK_FontainPtclSys::Reset() {
  // Skips the burst's Reset; its running total plays no part in a fountain's emission.
  QVK_ParticleSystemCtrl::Reset();
}

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_FontainPtclSys::Clone() const {
  return std::make_unique<QVK_FontainPtclSys>(*this);
}

RoutineParticleList QVK_FontainPtclSys::EmitParticles(float dt) {
  // Alpha scales the time step, so a half-faded fountain emits at half its rate. At 50 per second,
  // alpha 0.5 and steps of 0.03 s, the first step yields 0.75, hence none, and the second 1.5,
  // hence one, with the rest carried over.
  return EmitCount(counter.Count(TimeLineAlpha() * dt));
}

void QVK_FontainPtclSys::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, counter.rate);
  if (version >= 2) {
    // The nested record has its own header and version; this version number covers the fountain's
    // fields alone.
    ReadNestedBody<QVK_BurstPtclSys>(archive, *this);
    return;
  }
  // The first fountains stored the burst's fields inline, without count, mode and radius.
  DS_IOF_Virtual& in = *archive.stream;
  D3DXVECTOR3& point = emitter.point.value;
  in.ReadFloat(point.x);
  in.ReadFloat(point.y);
  in.ReadFloat(point.z);
  ReadAndNotify(archive, particleSpeed);
  in.ReadUInt(range.value);
  in.ReadInt(coneFlag.value);
  in.ReadUInt(sector.value);
  sector.Update();
  in.ReadUInt(sector.spread.value);
  ReadOldGravity(archive);
  SetOldCurve();
  ReadBaseRecord(archive);
}

// ---- Presets ------------------------------------------------------------------------------------------------
// Each preset reads its own fields, then the fountain record nested in it.

std::unique_ptr<QVK_ParticleSystemCtrl> DS_PtclFire::Clone() const {
  return std::make_unique<DS_PtclFire>(*this);
}

void DS_PtclFire::SetupParticle(const RoutineParticleHandle& particle) {
  QVK_BurstPtclSys::SetupParticle(particle);
  // Assigned after the burst set-up, so it replaces any constant acceleration set there.
  particle->constantAcceleration = EmissionDirection() * appearance.gravity.result;
}

void DS_PtclFire::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  DS_IOF_Virtual& in = *archive.stream;
  // These fields precede the fountain record, so all four must be read for the stream to reach its
  // header.
  in.ReadInt(storedInt.value);
  for (MediaParamT<unsigned int>& value : stored) in.ReadUInt(value.value);
  ReadNestedBody<QVK_FontainPtclSys>(archive, *this);
}

std::unique_ptr<QVK_ParticleSystemCtrl> DS_WaterJet::Clone() const {
  return std::make_unique<DS_WaterJet>(*this);
}

void DS_WaterJet::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadNestedBody<QVK_FontainPtclSys>(archive, *this);
}

std::unique_ptr<QVK_ParticleSystemCtrl> DS_LightBeams::Clone() const {
  return std::make_unique<DS_LightBeams>(*this);
}

void DS_LightBeams::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadNestedBody<QVK_FontainPtclSys>(archive, *this);
}

DS_PtclSmoke::DS_PtclSmoke() {
  // Raw 50 is still air, raw 0 blows at -500 and raw 80 at +300.
  wind.Configure(10.0f, -500.0f, 0);
}

std::unique_ptr<QVK_ParticleSystemCtrl> DS_PtclSmoke::Clone() const {
  return std::make_unique<DS_PtclSmoke>(*this);
}

void DS_PtclSmoke::SetupParticle(const RoutineParticleHandle& particle) {
  particle->AddRoutine(
      RoutineHandle(new IPR_Wind(D3DXVECTOR3(wind.result, 0.0f, 0.0f), appearance.airResistance.result)), false);
  // The air resistance serves as the wind's coupling only: no particle of this system gets the
  // appearance's gravity or drag.
  appearance.flags &= ~ParticleAppearance::kGravityOn;
  // The flag is cleared before this call because InitParticle runs inside it, and clearing it per
  // particle also overrides old burst records, which switch gravity on while loading.
  QVK_BurstPtclSys::SetupParticle(particle);
}

void DS_PtclSmoke::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadUInt(stored.value);
  ReadAndNotify(archive, wind);
  ReadNestedBody<QVK_FontainPtclSys>(archive, *this);
}

std::unique_ptr<QVK_ParticleSystemCtrl> DS_PtclFireStream::Clone() const {
  return std::make_unique<DS_PtclFireStream>(*this);
}

void DS_PtclFireStream::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadUInt(stored.value);
  ReadNestedBody<QVK_FontainPtclSys>(archive, *this);
}
