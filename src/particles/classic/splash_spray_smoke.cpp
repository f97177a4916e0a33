/*
 * Emits particles over a rectangle or a sector, in bursts or at a steady rate, and reads the
 * settings from nested records. EmitParticles works out how many are due; EmitCount makes them,
 * has SetupParticle give each its life and velocity, and appends them to the controller's list.
 * The burst keeps a tally of what it has emitted, while the spray uses a rate counter instead and
 * shares the rest. Reading runs from the derived class inwards and ends with the base record.
 */
#include "particles/classic/splash_spray_smoke.h"

#include <limits>

#include "core/archive.h"
#include "core/param_read.h"
#include "particles/kernel/routines.h"
#include "particles/classic/burst_fountain_smoke.h"

namespace {

// Converting a float outside the range of int is undefined in C++, so such values are clamped
// first. The negated test also sends NaN to the minimum, which EmitParticles then treats as
// nothing due.
int TruncatedCount(float wanted) {
  if (!(wanted > -2147483520.0f)) return std::numeric_limits<int>::min();
  if (wanted >= 2147483520.0f) return std::numeric_limits<int>::max();
  return static_cast<int>(wanted);
}

// A scaled parameter's scale changed, its value recomputed from the raw value without a notification.
void Rescale(UINTSclaleTo<float>& param, float scale) {
  param.scale = scale;
  param.Recompute();
}

}  // namespace

// ---- QVK_SplashPtclSys --------------------------------------------------------------------------------------

QVK_SplashPtclSys::QVK_SplashPtclSys() {
  particleSpeed.Configure(1.0f, 0.0f, 0);
}

void QVK_SplashPtclSys::Reset() {
  ReleaseRoutineParticleList(particles);
  emitted = 0;
}

void QVK_SplashPtclSys::Attach(QVK_ParticleSystemMech* object) {
  appearance.flags |= ParticleAppearance::kWiggle;
  AttachOneLayer(object, [&](float w, float h) {
    const D3DXVECTOR3 centre(w / 2.0f, h / 2.0f, 0.0f);
    rectEmitter.rectangle.SetRect(w, h, centre);
    sectorEmitter.point.value = centre;
    const float half = w * 0.5f;
    // Half a width of 801 is 400.5 and becomes 400; a negative or NaN half must not reach the
    // unsigned conversion, so it gives 0.
    sectorEmitter.radius.value = half > 0.0f ? static_cast<unsigned int>(half) : 0;
    sectorEmitter.sector.spread.value = 90;
  });
}

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_SplashPtclSys::Clone() const {
  return std::make_unique<QVK_SplashPtclSys>(*this);
}

RoutineParticleList QVK_SplashPtclSys::EmitParticles(float) {
  // Clearing the tally while hidden lets the next showing emit a full burst again.
  if (TimeLineState() == QVK_Timing::kHidden) emitted = 0;
  // The total due at this alpha less the tally: a count of 50 at alpha 0.5 with 20 emitted leaves
  // 5. When alpha falls the result can turn negative, and the tally then stays as it is.
  int n = TruncatedCount(static_cast<float>(count.value) * TimeLineAlpha() - static_cast<float>(emitted));
  if (n > 0) {
    // Only the limited number enters the tally, so particles held back by the limit remain due in
    // later steps.
    n = LimitEmission(n);
    emitted += n;
  }
  return EmitCount(n);
}

RoutineParticleList QVK_SplashPtclSys::EmitCount(int n) {
  QVK_ImetterGeom& emitter = emitterShape.value == 0 ? static_cast<QVK_ImetterGeom&>(rectEmitter)
                                                     : static_cast<QVK_ImetterGeom&>(sectorEmitter);
  RoutineParticleList fresh = emitter.Emit(LimitEmission(n));
  for (const RoutineParticleHandle& particle : fresh) SetupParticle(particle);
  particles.insert(particles.end(), fresh.begin(), fresh.end());
  return fresh;
}

void QVK_SplashPtclSys::SetupParticle(const RoutineParticleHandle& handle) {
  QVK_RoutineParticle& particle = *handle;
  appearance.InitParticle(particle, RoutineHandle(new IPR_ConstantAge(lifetime.result)));
  particle.AddRoutine(RoutineHandle(new IPR_Kinematic), false);
  particle.velocity = velocitySector.RandomDirection() * particleSpeed.result;
}

// Turns three phase times into one lifetime and two percentages of it: 50, 100 and 50 give a
// lifetime of 200 with marks at 25 and 75. The marks go to either the size or the opacity curve,
// and the other curve is reset so that no earlier setting survives.
void QVK_SplashPtclSys::ReadOldPhases(DS_IOF_Archive& archive) {
  DS_IOF_Virtual& in = *archive.stream;
  ReadAndNotify(archive, appearance.sizeVariation);
  int32_t ignored = 0;
  in.ReadInt(ignored);
  uint32_t appear = 0, stay = 0, vanish = 0;
  in.ReadUInt(appear);
  in.ReadUInt(stay);
  in.ReadUInt(vanish);
  int32_t onSize = 0;
  in.ReadInt(onSize);
  const uint32_t total = appear + stay + vanish;
  lifetime.SetValue(total);
  // Phases that add up to nothing give a life of 0 with the curves at rest (0 and 100), rather than a
  // division by zero.
  const uint32_t p1 = total != 0 ? appear * 100u / total : 0u;
  const uint32_t p2 = total != 0 ? (appear + stay) * 100u / total : 100u;
  QuadScaleBlock& size = appearance.sizeCurve;
  QuadScaleBlock& opacity = appearance.opacityCurve;
  if (onSize != 0) {
    size.growUntil.SetValue(p1);
    size.shrinkFrom.SetValue(p2);
    opacity.growUntil.SetValue(0);
    opacity.shrinkFrom.SetValue(100);
  } else {
    size.growUntil.SetValue(0);
    size.shrinkFrom.SetValue(100);
    opacity.growUntil.SetValue(p1);
    opacity.shrinkFrom.SetValue(p2);
  }
  velocitySector.spread.value = 360;
  particleSpeed.SetValue(0);
}

void QVK_SplashPtclSys::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  ReadMediaQuad(archive, rectEmitter.rectangle);
  D3DXVECTOR3& point = sectorEmitter.point.value;
  in.ReadFloat(point.x);
  in.ReadFloat(point.y);
  in.ReadFloat(point.z);
  in.ReadUInt(sectorEmitter.radius.value);
  in.ReadUInt(sectorEmitter.sector.value);
  // The direction was read straight into the field, so Update is called by hand to refresh what
  // the sector derives from it.
  sectorEmitter.sector.Update();
  in.ReadUInt(sectorEmitter.sector.spread.value);
  in.ReadInt(emitterShape.value);
  in.ReadUInt(count.value);
  if (version >= 2) {
    ReadAndNotify(archive, lifetime);
    lifetime.NotifyListeners(nullptr);
    in.ReadUInt(velocitySector.value);
    velocitySector.Update();
    in.ReadUInt(velocitySector.spread.value);
    ReadAndNotify(archive, particleSpeed);
  } else {
    ReadOldPhases(archive);
  }
  ReadBaseRecord(archive);
}

// ---- QVK_SprayPtclSys ---------------------------------------------------------------------------------------

void QVK_SprayPtclSys::Reset() {
  // Calls the base directly, bypassing the splash's Reset: the tally cleared there plays no part
  // in the spray's emission.
  QVK_ParticleSystemCtrl::Reset();
}

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_SprayPtclSys::Clone() const {
  return std::make_unique<QVK_SprayPtclSys>(*this);
}

RoutineParticleList QVK_SprayPtclSys::EmitParticles(float dt) {
  return EmitCount(counter.Count(TimeLineAlpha() * dt));
}

void QVK_SprayPtclSys::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, counter.rate);
  if (version >= 2) {
    ReadNestedBody<QVK_SplashPtclSys>(archive, *this);
    return;
  }
  // Version 1 holds no emitter shape, sector or particle count, so those members keep their
  // present values.
  ReadMediaQuad(archive, rectEmitter.rectangle);
  ReadOldPhases(archive);
  ReadBaseRecord(archive);
}

// ---- Presets ------------------------------------------------------------------------------------------------
// Each preset reads its own fields, then the spray record nested in it.

DS_PtclFog::DS_PtclFog() {
  Rescale(appearance.spinSpeed, 0.0005f);
  Rescale(particleSpeed, 0.01f);
  Rescale(counter.rate, 0.01f);
}

// Each preset needs its own Clone, because the inherited one would return a plain spray without
// the preset's overrides and stored field.
std::unique_ptr<QVK_ParticleSystemCtrl> DS_PtclFog::Clone() const {
  return std::make_unique<DS_PtclFog>(*this);
}

void DS_PtclFog::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadUInt(stored.value);
  ReadNestedBody<QVK_SprayPtclSys>(archive, *this);
}

std::unique_ptr<QVK_ParticleSystemCtrl> DS_BokehLights::Clone() const {
  return std::make_unique<DS_BokehLights>(*this);
}

void DS_BokehLights::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadInt(stored.value);
  ReadNestedBody<QVK_SprayPtclSys>(archive, *this);
}

std::unique_ptr<QVK_ParticleSystemCtrl> DS_PtclSmoke3::Clone() const {
  return std::make_unique<DS_PtclSmoke3>(*this);
}

void DS_PtclSmoke3::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadUInt(stored.value);
  ReadNestedBody<QVK_SprayPtclSys>(archive, *this);
}

std::unique_ptr<QVK_ParticleSystemCtrl> DS_Shimmer::Clone() const {
  return std::make_unique<DS_Shimmer>(*this);
}

void DS_Shimmer::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadNestedBody<QVK_SprayPtclSys>(archive, *this);
}
