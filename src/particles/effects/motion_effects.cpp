/*
 * Turns, moves or accelerates a particle according to its motion, its source shape or a fixed
 * direction. Orientation and drag both start from EffectWorldVelocity, and the source effects take
 * their shape from the clock. Turns are multiplied onto the rotation the particle already has, so
 * their order in the list matters, while forces are summed into the acceleration.
 */
#include "particles/effects/motion_effects.h"

#include <cmath>

#include "core/archive.h"
#include "core/jitter_param.h"
#include "core/math_helpers.h"
#include "geometry/shape.h"
#include "particles/kernel/particle.h"

D3DXVECTOR3 EffectWorldVelocity(const QVK_Particle& particle) {
  D3DXVECTOR3 v = particle.velocity;
  if (particle.parent) v += particle.parent->GetWorldVelocity();
  return v;
}

// --- orientation in motion ---

QVK_OrientationInMotion::QVK_OrientationInMotion() : mode(new MediaParamT<int>(0)) {}

bool QVK_OrientationInMotion::Apply(const EffectClock&, QVK_Particle& particle) {
  D3DXVECTOR3 v = EffectWorldVelocity(particle);
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  switch (mode->value) {
    case 1: {
      D3DXVECTOR3 x(1.0f, 0.0f, 0.0f);
      // Here v is a local copy, so normalising it leaves the particle's velocity alone.
      D3DXVec3Normalize(&v, &v);
      D3DXVec3Normalize(&x, &x);
      m = RotationBetweenVectors(v, x);
      break;
    }
    case 2:
      // The comparison is strict: a particle at rest or moving straight up or down is not
      // mirrored. Mode 3 treats level motion the same way.
      if (v.x < 0.0f) m._11 = -1.0f;
      break;
    case 3:
      if (v.y > 0.0f) m._22 = -1.0f;
      break;
    default: return true;
  }
  // D3DX matrices act on row vectors, so m on the right is applied after the existing rotation.
  particle.rotation = particle.rotation * m;
  return true;
}

void QVK_OrientationInMotion::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadSharedIntParam(archive, mode);
  ReadBaseRecord(archive);
}

// --- source effects ---

bool QVK_PtclSysEffect_AlignToSource::Apply(const EffectClock& clock, QVK_Particle& particle) {
  if (clock.sourceShape == nullptr) return true;
  const D3DXVECTOR3 p = particle.GetWorldPosition();
  D3DXVECTOR3 n(0.0f, 0.0f, 0.0f);
  clock.sourceShape->NormalAt(&n, p);
  D3DXVec3Normalize(&n, &n);
  particle.rotation = particle.rotation * RotationBetweenVectors(n, D3DXVECTOR3(1.0f, 0.0f, 0.0f));
  return true;
}

bool QVK_PtclSysEffect_NailToSource::Apply(const EffectClock& clock, QVK_Particle& particle) {
  if (clock.sourceShape == nullptr || !particle.parent) return true;
  D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
  clock.sourceShape->GetCentre(&centre);
  // The parent's stored position is overwritten, which affects every particle that shares this
  // parent.
  particle.parent->position = centre;
  return true;
}

// --- forces ---

QVK_PtclSysEffect_ForceGravitation::QVK_PtclSysEffect_ForceGravitation()
    : direction(new QVK_SmartAngle(270)), strength(new UINTSclaleTo<float>(1.0f, 0.0f, 0)) {}

bool QVK_PtclSysEffect_ForceGravitation::Apply(const EffectClock&, QVK_Particle& particle) {
  const D3DXVECTOR4& u = direction->direction;
  const float s = strength->result;
  // With the default 270 degrees and a strength of 50 this adds (0, 50, 0).
  particle.acceleration += D3DXVECTOR3(s * u.x, s * u.y, s * u.z);
  return true;
}

void QVK_PtclSysEffect_ForceGravitation::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadSharedSmartAngle(archive, direction);
  ReadSharedScaledParam(archive, strength);
  ReadBaseRecord(archive);
}

QVK_PtclSysEffect_ForceDrag::QVK_PtclSysEffect_ForceDrag()
    : strength(new UINTSclaleTo<float>(-0.0001f, 0.0f, 0)) {}

bool QVK_PtclSysEffect_ForceDrag::Apply(const EffectClock&, QVK_Particle& particle) {
  const D3DXVECTOR3 v = EffectWorldVelocity(particle);
  const float speed = D3DXVec3Length(&v);
  // The scale is negative, so a positive raw value slows the particle. For raw 10 the strength is
  // -0.001; a velocity of (300, 400, 0) has speed 500, so the factor is -0.5 and the added
  // acceleration is (-150, -200, 0).
  particle.acceleration += v * (strength->result * speed);
  return true;
}

void QVK_PtclSysEffect_ForceDrag::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadSharedScaledParam(archive, strength);
  ReadBaseRecord(archive);
}
