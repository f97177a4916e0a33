/*
 * Drives clock hands through the particle's age, and launches particles by a motion law. ClockTime
 * overwrites a particle's age with an angle in degrees, and ClockHand reads that age from its
 * particle's parent and scales it to its own hand. A hand therefore depends on its parent carrying
 * a ClockTime effect. MotionLaw is separate and acts once, in InitParticle.
 */
#include "particles/effects/clock_effects.h"

#include <cmath>

#include "core/archive.h"
#include "core/jitter_param.h"
#include "particles/kernel/particle.h"
#include "platform/sys/clock.h"

// --- clock time ---

QVK_PtclSysEffect_ClockTime::QVK_PtclSysEffect_ClockTime()
    : speed(new UINTSclaleTo<float>(0.01f, 0.0f, 100)),
      systemClock(new MediaParamT<int>(1)),
      hours(new MediaParamT<unsigned char>(0)),
      minutes(new MediaParamT<unsigned char>(0)),
      seconds(new MediaParamT<unsigned char>(0)),
      countDown(new MediaParamT<int>(0)) {}

float QVK_PtclSysEffect_ClockTime::ClockValue(float time) const {
  int h, m, s, n = 0;
  if (systemClock->value != 0) {
    const platform::LocalTime now = platform::LocalTimeNow();
    h = now.hour;
    m = now.minute;
    s = now.second;
  } else {
    h = hours->value;
    m = minutes->value;
    s = seconds->value;
    const double steps = std::floor(static_cast<double>(speed->result * time) + 0.5);
    // A clock run beyond the range of an int stops at its end.
    n = static_cast<int>(std::fmax(-2.0e9, std::fmin(2.0e9, steps)));
    if (countDown->value != 0) n = -n;
  }
  // From 10:00:00, counting down with n = -3, this is 35997 x 6 = 215982 degrees; full turns are
  // not removed, because the slower hands need them.
  return static_cast<float>(h * 3600 + m * 60 + s + n) * 6.0f;
}

bool QVK_PtclSysEffect_ClockTime::Apply(const EffectClock& clock, QVK_Particle& particle) {
  particle.age = ClockValue(clock.time);
  return true;
}

void QVK_PtclSysEffect_ClockTime::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadSharedScaledParam(archive, speed);
  ReadSharedIntParam(archive, systemClock);
  ReadSharedByteParam(archive, hours);
  ReadSharedByteParam(archive, minutes);
  ReadSharedByteParam(archive, seconds);
  // Older records have no such field and keep the current setting, 0 from the constructor.
  if (version >= 2) ReadSharedIntParam(archive, countDown);
  ReadBaseRecord(archive);
}

// --- clock hand ---

bool QVK_PtclSysEffect_ClockHand::Apply(const EffectClock&, QVK_Particle& particle) {
  if (!particle.parent) return true;
  D3DXMATRIX turn;
  // At 3:00:00 the parent holds 64800; the factor 1/720 makes it 90, and less 90 the hour hand
  // turns by 0. The last constant converts degrees to radians.
  D3DXMatrixRotationZ(&turn, (particle.parent->age * factor - 90.0f) * 0.017453292f);
  particle.rotation = particle.rotation * turn;
  return true;
}

void QVK_PtclSysEffect_ClockHand::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadFloat(factor);
  ReadBaseRecord(archive);
}

// --- motion law ---

QVK_PtclSysEffect_MotionLaw::QVK_PtclSysEffect_MotionLaw() : law(new QVK_PtclSysMLaw_Vector()) {}

bool QVK_PtclSysEffect_MotionLaw::InitParticle(QVK_Particle& particle) {
  if (law) law->InitParticle(particle, nullptr);
  return true;
}

void QVK_PtclSysEffect_MotionLaw::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // Replaces the constructor's vector law even when nothing could be read, hence the test in
  // InitParticle.
  law = DS_SafePtr<QVK_PtclSys_MotionLaw>(archive.ReadObject<QVK_PtclSys_MotionLaw>());
  ReadBaseRecord(archive);
}
