/*
 * Starts particles on laws that keep steering them for life. InitParticle puts the particle on its
 * shape, draws the random numbers that set it apart from its neighbours, and appends a step
 * holding them; when placement fails it appends nothing. The steps work from the law's own
 * parameters through pointers, so a law has to outlive the particles it has started. ReadBody
 * restores those parameters, own fields first and the base record last, with version checks for
 * fields that older records lack.
 */
#include "particles/effects/moving_laws.h"

#include "core/archive.h"
#include "core/param_read.h"
#include "geometry/shape.h"
#include "particles/kernel/transforms.h"
#include "platform/sys/crt_rand.h"

namespace {

float DrawSign() {
  return platform::Rand() % 2 == 0 ? 1.0f : -1.0f;
}

}  // namespace

// --- velocity field ---

void QVK_PtclSysMLaw_VelocityField::InitParticle(QVK_Particle& particle, const QVK_VGeom2D* shape) {
  if (!Place(particle, shape)) return;
  AppendTransform(particle, new PtclTr_VelocityField(&field, platform::RandUnit()));
}

void QVK_PtclSysMLaw_VelocityField::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // A version 1 record goes straight to the Kinematic part, so reading a field group there would
  // consume bytes that belong to it; field keeps what it held.
  if (version >= 2) ReadVelocityFieldParams(archive, field);
  ReadKinematicRecord(archive);
}

// --- loop ---

void QVK_PtclSysMLaw_Loop::InitParticle(QVK_Particle& particle, const QVK_VGeom2D* shape) {
  // The loop runs over a shape's coordinates: without one there is nothing to place or move on.
  if (shape == nullptr) return;
  float uv[2] = {platform::RandUnit(), 0.0f};
  uv[1] = platform::RandUnit();
  // RandomPoint runs only when PointAt has no answer for (u, v). It is handed uv too, and both the
  // shape coordinates and the loop step below take uv as it stands afterwards.
  if (!shape->PointAt(uv, &particle.position, nullptr) && !shape->RandomPoint(&particle.position, uv)) {
    particle.SetFlag(QVK_Particle::kDead);
    return;
  }
  particle.shapeCoords.x = uv[0];
  particle.shapeCoords.y = uv[1];
  if (loopMode.value == 1) {
    particle.DetachFromParent();
  } else if (loopMode.value == 2) {
    AppendTransform(particle, new PtclTr_Loop(shape, uv[0], uv[1], &loop, platform::RandUnit()));
  }
}

void QVK_PtclSysMLaw_Loop::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadLoopParams(archive, loop);
  // Version 1 leaves loopMode alone, so a new law stays at 2 and circulates.
  if (version >= 2) archive.stream->ReadInt(loopMode.value);
  ReadBaseRecord(archive);
}

// --- spiral ---

void QVK_PtclSysMLaw_Spiral::InitParticle(QVK_Particle& particle, const QVK_VGeom2D* onShape) {
  if (!Place(particle, onShape)) return;
  // Weight and sign are drawn in separate statements because C++ leaves the evaluation order of
  // constructor arguments open; drawn inside the call, the two could swap places in the random
  // sequence.
  const float weight = platform::RandUnit();
  const float sign = DrawSign();
  AppendTransform(particle, new PtclTr_Spiral(weight, sign, SpiralOwner{&spiral, onShape, &centreOffset.value}));
}

void QVK_PtclSysMLaw_Spiral::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadSpiralParams(archive, spiral);
  if (version >= 2) {
    ReadCentredRecord(archive, true);
  } else {
    ReadBaseRecord(archive);
  }
}

// --- tunnel ---

QVK_PtclSysMLCentred_Tunel::QVK_PtclSysMLCentred_Tunel() {
  centreSpeed.value.Configure(2.0f, 0.0f, centreSpeed.value.value);
  // Arguments are scale, offset and raw value: 0.1 x 100 + 1 = 11. The line above keeps the raw
  // centre speed already held and changes just its scale and offset.
  focalLength.Configure(0.1f, 1.0f, 100);
}

void QVK_PtclSysMLCentred_Tunel::InitParticle(QVK_Particle& particle, const QVK_VGeom2D* onShape) {
  if (!Place(particle, onShape)) return;
  AppendTransform(particle, new Transform(this, DrawSign()));
  particle.SetFlag(QVK_Particle::kNoKinematic);
}

void QVK_PtclSysMLCentred_Tunel::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, tunnelDepth);
  archive.stream->ReadInt(spinMode.value);
  archive.stream->ReadInt(towards.value);
  ReadAndNotify(archive, focalLength);
  ReadCentredRecord(archive, true);
}

bool QVK_PtclSysMLCentred_Tunel::Transform::Step(float dt, QVK_Particle& particle) {
  const D3DXVECTOR3 c = law->Centre(law->shape);
  const int mode = law->spinMode.value;
  // Modes 0 and 1 override the particle's drawn sign; it counts in the other modes alone.
  const float s = mode == 0 ? 1.0f : mode == 1 ? -1.0f : sign;
  unsigned int hint = 1;
  const float omega = law->centreSpeed.At(platform::RandUnit(), 0.0f, &hint);
  D3DXMATRIX toCentre, turn, back;
  D3DXMatrixTranslation(&toCentre, -c.x, -c.y, -c.z);
  const D3DXVECTOR3 axis(0.0f, 0.0f, 1.0f);
  D3DXMatrixRotationAxis(&turn, &axis, s * omega * dt * 0.017453292f);
  D3DXMatrixTranslation(&back, c.x, c.y, c.z);
  // D3DX multiplies row vectors, so the leftmost matrix acts first: centre to origin, turn, and
  // back. At 100 degrees per second and dt 0.02 the turn is 2 degrees.
  const D3DXMATRIX about = toCentre * turn * back;
  D3DXVec3TransformCoord(&particle.position, &particle.position, &about);

  const float depth = law->tunnelDepth.result;
  const float f = law->focalLength.result;
  const float age = law->towards.value == 1 ? 1.0f - particle.normalisedAge : particle.normalisedAge;
  const float h = age * depth;
  // Taken before position.z is overwritten, so e.z still refers to the depth left by the previous
  // step.
  const D3DXVECTOR3 e = c - particle.position;
  particle.position.z = h;
  particle.velocity = e;
  // A focal length that cancels the depth would divide by zero: such a particle is shown unshrunk.
  const float k = f + h != 0.0f ? h / (f + h) : 0.0f;
  particle.translationOffset = e * k;
  particle.size *= 1.0f - k;
  D3DXVec3Normalize(&particle.direction, &e);
  // Cancels the offset a particle would have at birth, when h equals the full depth and k = depth
  // / (f + depth). It thus starts at its placed spot and drifts away from the centre as h falls to
  // 0.
  if (law->towards.value == 1 && f + depth != 0.0f) particle.translationOffset -= e * (depth / (f + depth));
  return true;
}
