/*
 * Flies particles along the depth axis, towards the viewer or away, and projects them itself by
 * enlarging positions and sizes by 1/z about a centre. Advance drives a step: it moves the
 * particles on flight time, adds to the roll, then writes the quads into layer 0. The roll is
 * applied separately, through the layer's world matrix. Quads are written in list order, so
 * EmitParticles chooses the end at which it inserts by depth.
 */
#include "particles/classic/through_space.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "geometry/shape.h"
#include "particles/kernel/routines.h"
#include "render/buffer_lock.h"
#include "render/vertex_formats.h"

namespace {

using geometry::kPi;

// T(-c) x m x T(c): m applied about the point c.
D3DXMATRIX AboutPoint(const D3DXVECTOR3& c, const D3DXMATRIX& m) {
  D3DXMATRIX to, back;
  D3DXMatrixTranslation(&to, -c.x, -c.y, -c.z);
  D3DXMatrixTranslation(&back, c.x, c.y, c.z);
  return to * m * back;
}

}  // namespace

QVK_ThroughSpaceCtrl::QVK_ThroughSpaceCtrl() {
  rollSpeed.Configure(0.4f, 0.0f, 1);
  flightSpeed.Configure(0.01f, 0.0f, 1);
}

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_ThroughSpaceCtrl::Clone() const {
  return std::make_unique<QVK_ThroughSpaceCtrl>(*this);
}

void QVK_ThroughSpaceCtrl::Attach(QVK_ParticleSystemMech* object) {
  QVK_ParticleSystemCtrl::Attach(object);
  if (object != nullptr) SizeLayers(*object, 1);
  if (keepGuid == 0) {
    float w, h;
    ViewportSize(&w, &h);
    MediaQuad& rect = emitter.rectangle;
    rect.SetRect(w, h, D3DXVECTOR3(w / 2.0f, h / 2.0f, 0.0f));
    const D3DXVECTOR3& a = rect.corners[MediaQuad::kMinMin].value;
    const D3DXVECTOR3& b = rect.corners[MediaQuad::kMaxMax].value;
    centre.value = D3DXVECTOR3((a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, 0.0f);
  }
}

void QVK_ThroughSpaceCtrl::InitParticle(QVK_RoutineParticle& particle) {
  particle.AddRoutine(RoutineHandle(new IPR_Kinematic), false);
  appearance.InitParticle(particle, RoutineHandle(new IPR_ConstantAge(kLifetime)));
  // The emitter's depth is replaced: forward flight starts at 1 and, at -0.2, reaches 0 after 5
  // units of flight time; reverse flight runs the other way.
  particle.position.z = reverse ? 0.0f : 1.0f;
  particle.velocity.z = reverse ? 0.2f : -0.2f;
}

RoutineParticleList QVK_ThroughSpaceCtrl::EmitParticles(float dt) {
  const float k = TimeLineAlpha();
  const int n = LimitEmission(counter.Count(k * dt));
  RoutineParticleList fresh = emitter.Emit(n);
  for (const RoutineParticleHandle& particle : fresh) {
    InitParticle(*particle);
    // Farther particles first, so that nearer ones are drawn over them.
    if (reverse) {
      // Newcomers start at depth 0 in reverse flight, nearer than those already under way, and at
      // depth 1 otherwise, farther than them; hence the opposite ends of the list.
      particles.push_back(particle);
    } else {
      particles.push_front(particle);
    }
  }
  return fresh;
}

D3DXMATRIX QVK_ThroughSpaceCtrl::RollMatrix() const {
  D3DXMATRIX roll;
  const D3DXVECTOR3 axis(0.0f, 0.0f, 1.0f);
  D3DXMatrixRotationAxis(&roll, &axis, rollAngle * 2.0f * kPi / 360.0f);
  return AboutPoint(centre.value, roll);
}

void QVK_ThroughSpaceCtrl::WriteQuad(const QVK_RoutineParticle& particle, float s, float ratio,
                                     ParticleVertex24* quad) const {
  // The lower bound keeps 1/z finite, as reverse flight starts at depth 0. With z at 0.25 the
  // scale is 4, so a point 100 from the centre lands 400 from it.
  const float z = std::max(particle.position.z, kNearestDepth);
  D3DXMATRIX scale;
  D3DXMatrixScaling(&scale, 1.0f / z, 1.0f / z, 1.0f / z);
  const D3DXMATRIX p = AboutPoint(centre.value, scale);
  D3DXVECTOR3 a(s, 0.0f, 0.0f);
  D3DXVECTOR3 b(0.0f, s * ratio, 0.0f);
  D3DXMATRIX m = particle.matrix;
  if (appearance.orientation.value == 2) {
    const float angle =
        appearance.spinSpeed.value != 0 ? particle.angleWeight * appearance.spinSpeed.localTime : 0.0f;
    if (angle != 0.0f) {
      D3DXMATRIX spin;
      D3DXMatrixRotationZ(&spin, angle);
      m = m * spin;
    }
  } else if (appearance.orientation.value == 1) {
    // Depth is removed so that the turn stays within the plane and does not tilt the quad.
    D3DXVECTOR3 outward = particle.position - centre.value;
    outward.z = 0.0f;
    D3DXVec3Normalize(&outward, &outward);
    m = m * RotationBetweenVectors(outward, D3DXVECTOR3(1.0f, 0.0f, 0.0f));
  }
  D3DXVec3TransformCoord(&a, &a, &m);
  D3DXVec3TransformCoord(&b, &b, &m);
  const float* cell = particle.atlasCell;
  const D3DXVECTOR3& c = particle.position;
  const D3DXVECTOR3 halfA = a / 2.0f, halfB = b / 2.0f;
  const D3DXVECTOR3 corners[4] = {c - halfA + halfB, c - halfA - halfB, c + halfA + halfB, c + halfA - halfB};
  for (int k = 0; k < 4; ++k) {
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &corners[k], &p);
    quad[k].x = out.x;
    quad[k].y = out.y;
    quad[k].z = out.z;
    quad[k].u = quad[k].u * cell[0] + cell[2];
    quad[k].v = quad[k].v * cell[1] + cell[3];
  }
}

void QVK_ThroughSpaceCtrl::Advance(float time) {
  const float flight = flightSpeed.Tick(time);
  const float roll = rollSpeed.Tick(time);
  appearance.Advance(time);
  // Particles are updated with flight time instead of the time passed in, so flightSpeed sets
  // their pace without touching the roll or the appearance.
  UpdateRoutineParticles(particles, flight);
  StepParticles(flight);
  rollAngle += rollDirection.value == 0 ? roll : -roll;
  // Returning only at this point keeps time, particles and roll running even with nothing to draw
  // into.
  if (renderObject == nullptr || renderObject->layers.empty()) return;
  QVK_ParticleSystemMech& object = *renderObject;
  const D3DXMATRIX r = RollMatrix();
  object.layers[0].UpdateWorld(&r);
  const LoadedImage* image = appearance.FirstImage();
  const auto count = static_cast<unsigned int>(particles.size());
  object.PrepareLayer(0, count, image, appearance);
  if (object.quadCounts.empty() || object.quadCounts[0] == 0) return;
  MeshChunk& chunk = object.layers[0];
  VertexLock lock(chunk);
  if (!lock) return;
  // Limited by the particles, the prepared quads and the locked buffer. The division drops a
  // partial quad, so 10 vertices give 2; particles beyond the limit live on undrawn.
  const int quads = lock.Count(4 * static_cast<int>(std::min<unsigned int>(count, object.quadCounts[0]))) / 4;
  auto* vertices = lock.As<ParticleVertex24>(0);
  const float s = static_cast<float>(appearance.particleSize.value);
  const float ratio = image != nullptr ? image->aspect : 1.0f;
  int i = 0;
  for (const RoutineParticleHandle& particle : particles) {
    if (i >= quads) break;
    ParticleVertex24* quad = vertices + 4 * i;
    WriteQuad(*particle, s, ratio, quad);
    FillQuadColor(object, appearance.OpacityAt(*particle), quad);
    ++i;
  }
}

void QVK_ThroughSpaceCtrl::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  DS_IOF_Virtual& in = *archive.stream;
  ReadAndNotify(archive, counter.rate);
  ReadMediaQuad(archive, emitter.rectangle);
  ReadAndNotify(archive, rollSpeed);
  in.ReadInt(rollDirection.value);
  in.ReadFloat(centre.value.x);
  in.ReadFloat(centre.value.y);
  in.ReadFloat(centre.value.z);
  in.ReadBool(reverse);
  if (version >= 2) ReadAndNotify(archive, flightSpeed);
  // Older records get a fade at the far end of the flight: forward particles start there and fade
  // in until 10 percent, reverse ones end there and fade out from 90. The reverse flag must
  // therefore be read first.
  if (version < 3) {
    appearance.sizeCurve.growUntil.SetValue(0);
    appearance.sizeCurve.shrinkFrom.SetValue(100);
    appearance.opacityCurve.growUntil.SetValue(reverse ? 0 : 10);
    appearance.opacityCurve.shrinkFrom.SetValue(reverse ? 90 : 100);
  }
  ReadBaseRecord(archive);
  // Version 1 stores no flight speed, so the animation speed takes its place, which has to wait
  // for ReadBaseRecord. The clock fields go along so that timing continues from the same point; a
  // failed read transfers nothing.
  if (version == 1 && !in.Failed()) {
    flightSpeed.scale = appearance.animationSpeed.scale;
    flightSpeed.offset = appearance.animationSpeed.offset;
    flightSpeed.lastStep = appearance.animationSpeed.lastStep;
    flightSpeed.localTime = appearance.animationSpeed.localTime;
    flightSpeed.lastClock = appearance.animationSpeed.lastClock;
    flightSpeed.value = appearance.animationSpeed.value;
    flightSpeed.NotifyListeners(nullptr);
    appearance.animationSpeed.SetValue(100);
  }
}
