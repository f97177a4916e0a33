/*
 * Each wave effect passes the runner's time through Wave and works the result into one part of the
 * particle: a leading float, its rotation, its translation offset or its effect matrix. The
 * stretch puts a fresh random draw in place of the wave. Loading follows the class chain: a
 * ReadBody takes its own fields, then calls the reader of its base's record, so the order of calls
 * is the order of the stream. Copies share their parameter objects, and only the drawn phase
 * belongs to one instance.
 */
#include "particles/effects/wave_effects.h"

#include <cmath>

#include "core/archive.h"
#include "core/noise.h"
#include "core/param_read.h"
#include "geometry/shape.h"
#include "particles/kernel/particle.h"
#include "platform/sys/crt_rand.h"

namespace {

using geometry::kTwoPi;
constexpr float kDegreesToRadians = 0.017453292f;

// The rotation part of a matrix: its rows without their scale, made a pure rotation.
D3DXMATRIX RotationPart(const D3DXMATRIX& m) {
  D3DXMATRIX r;
  // The fourth row and column stay those of the identity, so the translation of m is dropped.
  D3DXMatrixIdentity(&r);
  for (int row = 0; row < 3; ++row) {
    D3DXVECTOR3 axis(m.m[row][0], m.m[row][1], m.m[row][2]);
    D3DXVec3Normalize(&axis, &axis);
    r.m[row][0] = axis.x;
    r.m[row][1] = axis.y;
    r.m[row][2] = axis.z;
  }
  // Unit rows may still be skewed against each other; the trip through a normalised quaternion
  // squares them up.
  D3DXQUATERNION q;
  D3DXQuaternionRotationMatrix(&q, &r);
  D3DXQuaternionNormalize(&q, &q);
  D3DXMatrixRotationQuaternion(&r, &q);
  return r;
}

}  // namespace

D3DXMATRIX ScalingAlong(const QVK_SmartAngle& angle, float sx) {
  D3DXMATRIX s;
  D3DXMatrixScaling(&s, sx, 1.0f, 1.0f);
  // With row vectors the leftmost factor acts first: the direction is turned onto x, scaled there
  // and turned back. An sx of 1 leaves the identity, and 1.5 lengthens by half along the direction
  // only.
  return angle.rotationT * s * angle.rotation;
}

// --- time function ---

QVK_PtclSysEffect_TimeFunc::QVK_PtclSysEffect_TimeFunc()
    : jitter(new JitterPair()),
      params(new TimeFuncParams()),
      randomPhase(new MediaParamT<int>(0)),
      phase(new UINTSclaleTo<float>(0.06283186f, 0.0f, 0)),
      ownPhase(platform::RandUnit() * kTwoPi) {}

// A defaulted copy would carry ownPhase over, and copies would swing in step even with the random
// phase on.
QVK_PtclSysEffect_TimeFunc::QVK_PtclSysEffect_TimeFunc(const QVK_PtclSysEffect_TimeFunc& other)
    : QVK_ParticlSystem_Effect(other),
      jitter(other.jitter),
      params(other.params),
      randomPhase(other.randomPhase),
      phase(other.phase),
      ownPhase(platform::RandUnit() * kTwoPi) {}

float QVK_PtclSysEffect_TimeFunc::Wave(float time) const {
  // The switch is looked up on every call, so a change shows at the next step. A common phase of
  // raw 25 gives 25 x 0.0628 = 1.57, a quarter turn.
  const float p = randomPhase->value != 0 ? ownPhase : phase->result;
  const float x = params->frequency.result * time + p;
  if (params->kind.value == 1) return static_cast<float>(OctaveNoise1D(2, x, 2.0, 0.5));
  return std::cos(x);
}

void QVK_PtclSysEffect_TimeFunc::ReadTimeFuncRecord(DS_IOF_Archive& archive) {
  const uint32_t version = ReadHeaderVersion(archive);
  ReadJitterPair(archive, jitter);
  // The group's version is read only to move the stream past it.
  ReadVersionInt(archive);
  archive.stream->ReadInt(params->kind.value);
  ReadAndNotify(archive, params->frequency);
  ReadAndNotify(archive, params->amplitude);
  ReadAndNotify(archive, params->third);
  // A version 1 record leaves both phase parameters as they were.
  if (version >= 2) {
    ReadSharedIntParam(archive, randomPhase);
    ReadSharedScaledParam(archive, phase);
  }
  ReadBaseRecord(archive);
}

// --- pulsation ---

bool QVK_PtclSysEffect_Pulsation::Apply(const EffectClock& clock, QVK_Particle& particle) {
  // Only the six leading floats are the particle's to scale.
  if (index >= 6u) return true;
  const float w = Wave(clock.time);
  // For the cosine the factor runs from 1 down to 1 - amplitude: with amplitude 0.4, w = -1 gives
  // 1, w = 0 gives 0.8 and w = 1 gives 0.6.
  particle.FloatParam(static_cast<int>(index)) *= 1.0f - (w + 1.0f) * params->amplitude.result / 2.0f;
  return true;
}

void QVK_PtclSysEffect_Pulsation::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadULong(index);
  ReadTimeFuncRecord(archive);
}

// --- swinging ---

QVK_PtclSysEffect_Swinging::QVK_PtclSysEffect_Swinging() {
  // Passing the current raw value back changes the scale alone.
  params->amplitude.Configure(1.8f, 0.0f, params->amplitude.value);
}

bool QVK_PtclSysEffect_Swinging::Apply(const EffectClock& clock, QVK_Particle& particle) {
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, Wave(clock.time) * params->amplitude.result * kDegreesToRadians);
  particle.rotation = particle.rotation * turn;
  return true;
}

void QVK_PtclSysEffect_Swinging::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadTimeFuncRecord(archive);
}

// --- vibration ---

QVK_PtclSysEffect_Vibration::QVK_PtclSysEffect_Vibration() : direction(new QVK_SmartAngle(90)) {
  params->amplitude.Configure(1.0f, 0.0f, params->amplitude.value);
}

bool QVK_PtclSysEffect_Vibration::Apply(const EffectClock& clock, QVK_Particle& particle) {
  const D3DXVECTOR4& d = direction->direction;
  D3DXVECTOR3 u(d.x, d.y, d.z);
  if (spaceMode.value == 1) {
    const D3DXMATRIX turn = RotationPart(particle.start);
    // The start matrix's scale is already stripped, so u keeps its length and the amplitude its
    // units.
    D3DXVec3TransformNormal(&u, &u, &turn);
  }
  particle.translationOffset += u * (Wave(clock.time) * params->amplitude.result);
  return true;
}

void QVK_PtclSysEffect_Vibration::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadSharedSmartAngle(archive, direction);
  if (version >= 2) archive.stream->ReadInt(spaceMode.value);
  ReadTimeFuncRecord(archive);
}

void QVK_PtclSysEffect_Vibration::ReadVibrationRecord(DS_IOF_Archive& archive) {
  // The qualified name pins the call to this class's body; Deformation's ReadBody comes through
  // here, and dispatching back to it would never end.
  QVK_PtclSysEffect_Vibration::ReadBody(archive, ReadHeaderVersion(archive));
}

// --- deformation ---

QVK_PtclSysEffect_Deformation::QVK_PtclSysEffect_Deformation() {
  // Vibration's constructor has already set a scale of 1; this runs after it and prevails.
  params->amplitude.Configure(0.01f, 0.0f, params->amplitude.value);
}

bool QVK_PtclSysEffect_Deformation::Apply(const EffectClock& clock, QVK_Particle& particle) {
  particle.effect = particle.effect * ScalingAlong(*direction, 1.0f + Wave(clock.time) * params->amplitude.result);
  return true;
}

void QVK_PtclSysEffect_Deformation::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // The nested record has its own header, whose version, not the one passed in, decides whether a
  // space mode follows.
  ReadVibrationRecord(archive);
}

// --- stretch ---

QVK_PtclSysEffect_Stretch::QVK_PtclSysEffect_Stretch()
    : direction(new QVK_SmartAngle(0)), length(new JitterPair()) {
  // Raw 100 x 0.01 is a base factor of 1.0, the particle's natural size.
  length->value.Configure(0.01f, 0.0f, 100);
}

bool QVK_PtclSysEffect_Stretch::Apply(const EffectClock&, QVK_Particle& particle) {
  const float r = platform::RandUnit();
  particle.effect = particle.effect * ScalingAlong(*direction, length->At(r));
  return true;
}

void QVK_PtclSysEffect_Stretch::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadSharedSmartAngle(archive, direction);
  ReadJitterPair(archive, length);
  ReadBaseRecord(archive);
}
