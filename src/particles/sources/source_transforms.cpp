/*
 * Reads gravity-and-drag blocks, evaluates age envelopes and changes particles one step at a time.
 * The steps build on what earlier ones left: factor steps multiply a parameter in place, the force
 * step adds to the acceleration, and the flow, field and wandering steps set velocity or position
 * themselves. Only the wandering and oscillating steps carry changing state from one call to the
 * next.
 */
#include "particles/sources/source_transforms.h"

#include <cmath>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "particles/sources/emitters.h"
#include "particles/sources/geometry.h"
#include "platform/sys/crt_rand.h"

ForceParams::ForceParams() {
  gravity.Configure(5.0f, 0.0f, 0);
  // The negative scale turns drag against the motion: raw 50 times -0.01 gives -0.5.
  drag.Configure(-0.01f, 0.0f, 50);
}

void ReadForceParams(DS_IOF_Archive& archive, ForceParams& block) {
  const int version = ReadVersionInt(archive);
  if (version >= 2) {
    archive.stream->ReadInt(block.dragMode.value);
  } else {
    block.dragMode.value = 3;
  }
  archive.stream->ReadInt(block.gravityMode.value);
  ReadAndNotify(archive, block.gravity);
  ReadAndNotify(archive, block.drag);
}

// The strict comparisons keep the divisions finite: while p stays within 0 to 1, a fade-in end of
// 0 or a fade-out start of 1 never becomes a divisor. With start factor 0.5 and fade-in end 0.2, p
// = 0.1 gives 0.5 x 0.1 / 0.2 + 0.5 = 0.75 times the value.
float EnvelopeAtBirth(const SevenScalePrm& envelope, float p) {
  const float fadeInEnd = envelope.m[1].result;
  const float fadeOutStart = envelope.m[2].result;
  const float startFactor = envelope.m[4].result;
  const float endFactor = envelope.m[5].result;
  const float value = envelope.m[6].result;
  if (fadeInEnd > p) return ((1.0f - startFactor) * p / fadeInEnd + startFactor) * value;
  if (p > fadeOutStart) return ((1.0f - endFactor) * (1.0f - p) / (1.0f - fadeOutStart) + endFactor) * value;
  return value;
}

// Where the two fades overlap, the fade-in wins because it is tested first. With fade-out start
// 0.8 and end factor 0, a = 0.9 gives 0.1 / 0.2 = 0.5 times the value.
float EnvelopeAtAge(const SevenScalePrm& envelope, float a) {
  const float fadeInEnd = envelope.m[1].result;
  const float fadeOutStart = envelope.m[2].result;
  const float startFactor = envelope.m[4].result;
  const float endFactor = envelope.m[5].result;
  const float value = envelope.m[6].result;
  if (fadeInEnd > a) return (a / fadeInEnd * (1.0f - startFactor) + startFactor) * value;
  if (a > fadeOutStart) return ((1.0f - a) / (1.0f - fadeOutStart) * (1.0f - endFactor) + endFactor) * value;
  return value;
}

bool PtclTr_JitterUpdater::Step(float, QVK_Particle& particle) {
  // The weight is found six floats after its parameter, so this offset must follow the layout of
  // QVK_Particle.
  if (HasValidIndex()) particle.FloatParam(index) *= pair->At(particle.FloatParam(index + 6));
  return true;
}

bool PtclTr_AgeTransform::Step(float, QVK_Particle& particle) {
  if (HasValidIndex()) particle.FloatParam(index) *= EnvelopeAtAge(*envelope, particle.normalisedAge);
  return true;
}

bool PtclTr_Oscilator::Step(float dt, QVK_Particle& particle) {
  switch (block->type.value) {
    case 1: harmonic.Step(dt, particle); break;
    case 2: noise.Step(dt, particle); break;
    default: break;
  }
  return true;
}

bool PtclTr_StandardForces::Step(float, QVK_Particle& particle) {
  const ForceParams& f = *forces;
  float g = 0.0f;
  if (f.gravityMode.value == 1) {
    g = f.gravity.result;
  } else if (f.gravityMode.value >= 2) {
    g = -f.gravity.result;
  }
  D3DXVECTOR3 drag(0.0f, 0.0f, 0.0f);
  const float k = f.drag.result;
  if (f.dragMode.value >= 3) {
    drag = particle.velocity * k;
  } else if (f.dragMode.value >= 1) {
    float m = D3DXVec3LengthSq(&particle.velocity);
    // Larger particles brake harder.
    if (f.dragMode.value == 1) {
      // With j = 0.5 and a weight of 0.2, m is scaled by 0.5 + 0.5 x 0.2 = 0.6.
      const float j = size->jitter.result;
      m *= j + (1.0f - j) * particle.weights[QVK_Particle::kSize];
    }
    // At speed 10 and k = -0.5 this gives -0.5 x 0.02 x 100 = -1, where linear drag gives -5.
    drag = particle.direction * (k * 0.02f * m);
  }
  particle.acceleration += D3DXVECTOR3(drag.x, drag.y + g, drag.z);
  return true;
}

bool PtclTr_Brownian::Step(float dt, QVK_Particle& particle) {
  const QVK_PSGeometry_Swarm& s = *swarm;
  const D3DXVECTOR3 centre = s.position.value;
  const float reach = s.reachTime.result;
  const float rate = s.retargetRate.result;
  const bool outside = std::fabs(particle.position.x - centre.x) > static_cast<float>(s.width.value) * 0.5f ||
                       std::fabs(particle.position.y - centre.y) > static_cast<float>(s.height.value) * 0.5f;
  if (outside) {
    // A course home is set only on the step that leaves the rectangle, or once the last push has
    // run out; otherwise the running push continues. `inside` starts true, so a particle born
    // outside turns at once.
    if (inside || acceleration == D3DXVECTOR3(0.0f, 0.0f, 0.0f)) {
      D3DXVECTOR3 home = centre - particle.position;
      D3DXVec3Normalize(&home, &home);
      acceleration = (home * 100.0f - velocity) / reach;
      accelerationTimeLeft = reach;
    }
    inside = false;
  } else {
    inside = true;
  }
  retargetTimer -= dt;
  if (retargetTimer < 0.0f) {
    // For a draw between 0 and 1 the wait is 0.5 / rate to 1.5 / rate, so a rate of 2 waits 0.25
    // to 0.75 s. The timer restarts outside too, but no random course is taken there.
    retargetTimer = 0.5f / rate + platform::RandUnit() * (1.0f / rate);
    if (inside) {
      const float length = 75.0f + 25.0f * platform::RandUnit();
      const D3DXVECTOR3 target = RandomVectorInArc(length, 0.0f, 360.0f);
      acceleration = (target - velocity) / reach;
      accelerationTimeLeft = reach;
    }
  }
  accelerationTimeLeft -= dt;
  if (accelerationTimeLeft < 0.0f) {
    accelerationTimeLeft = 0.0f;
    acceleration = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  }
  const float factor = s.speed.result;
  // The move needs the velocity from before this step, so the velocity update must stay below it.
  // `factor` scales the distance covered, not the velocity kept for steering.
  particle.position += (acceleration * (0.5f * dt * dt) + velocity * dt) * factor;
  particle.velocity = velocity;
  velocity += acceleration * dt;
  D3DXVec3Normalize(&particle.direction, &velocity);
  return true;
}

float PtclTr_PerspectiveFlow::PerspectiveFactor(const QVK_PSGeomEmit_Stream& stream, const D3DXVECTOR3& p) {
  if (stream.perspective.value == 0) return 1.0f;
  const D3DXVECTOR3 a = stream.pointA.value;
  const D3DXVECTOR3 segment = stream.pointB.value - a;
  const float length = D3DXVec3Length(&segment);
  // A stream without a segment has no side to measure a distance from.
  if (!(length > 0.0f)) return 1.0f;
  const D3DXVECTOR3 u = segment / length;
  const float d = std::fabs(u.x * (p.y - a.y) - u.y * (p.x - a.x)) / length;
  auto cotangent = [&u](const D3DXVECTOR3& x) {
    return (x.x * u.x + x.y * u.y + x.z * u.z) / (x.x * u.y - x.y * u.x);
  };
  // With d = 0.5 and cotangents 0.4 and -0.4 the factor is 1 - 0.5 x 0.8 = 0.6.
  const float factor = 1.0f - d * (cotangent(QVK_PSGeomEmit_Stream::ScreenDirection(stream.directionA)) -
                                   cotangent(QVK_PSGeomEmit_Stream::ScreenDirection(stream.directionB)));
  // A direction along the segment has no finite cotangent: such a stream keeps its speed and size.
  return std::isfinite(factor) ? factor : 1.0f;
}

bool PtclTr_PerspectiveFlow::Step(float, QVK_Particle& particle) {
  const float a = PerspectiveFactor(*stream, particle.position - stream->position.value);
  const float s = stream->speed.At(weight);
  particle.velocity = particle.direction * (s * a);
  particle.size *= a;
  return true;
}

bool PtclTr_PerspectiveField::Step(float, QVK_Particle& particle) {
  const float w = static_cast<float>(field->width.value);
  const float h = static_cast<float>(field->height.value);
  const float t = field->tilt.result;
  const float u = particle.velocity.x;
  const float v = particle.velocity.y;
  // The clamp keeps the root real for a tilt beyond 1. Tilt 0.6 gives s = 0.8, and with v = 0.5
  // the projection g is 1 / 1.4, about 0.71.
  const float s = std::sqrt(std::fmax(0.0f, 1.0f - t * t));
  const float y = v * h;
  // A field without height has no depth: it is drawn flat.
  const float g = h != 0.0f ? h / (s * y + h) : 1.0f;
  const D3DXVECTOR3 origin = field->position.value;
  particle.position.x = w * u * g + origin.x;
  particle.position.y = y * g * t + origin.y;
  particle.size *= g;
  return true;
}
