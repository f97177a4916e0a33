#include "particles/kernel/curve_transforms.h"

#include <algorithm>
#include <cmath>

#include "core/math_helpers.h"
#include "document/timing.h"
#include "geometry/curve_shapes.h"
#include "geometry/shape.h"
#include "platform/sys/crt_rand.h"

namespace {

// The part of a letter of width w beyond a distance x into it: x / w clamped to 0..1; a letter of no
// width is wholly beyond any positive distance.
float ClipFraction(float x, float w) {
  const float beyond = std::max(0.0f, x);
  if (!(w > 0.0f)) return beyond > 0.0f ? 1.0f : 0.0f;
  return std::min(1.0f, beyond / w);
}

// The current time line's state and alpha; a text without timing counts as shown.
void TypingTimeLine(const QVK_SmartTiming* timing, int* state, float* alpha) {
  *state = timing ? timing->CurrentState() : QVK_Timing::kShown;
  *alpha = timing ? timing->CurrentAlpha() : 1.0f;
}

}  // namespace

PtclTr_FollowCurve::PtclTr_FollowCurve(ShapeRef<QVK_VGeom2D_Curve> curve, const FollowMotion& motion,
                                       const FollowPauses& pauses)
    : curve(curve), motion(motion), pauses(pauses), timer(*pauses.startPause) {}

float PtclTr_FollowCurve::Ease(int mode, float f) {
  switch (mode) {
    case 1: return 1.0f - (std::cos(3.1415927f * f) + 1.0f) * 0.5f;
    case 2: return f * f;
    case 3: return 3.0f * f * f - 2.0f * f * f * f;
    case 4: return f * f * f * (f * (6.0f * f - 15.0f) + 10.0f);
    default: return f;
  }
}

float PtclTr_FollowCurve::Timing(float dt, QVK_Particle& particle) {
  const QVK_VGeom2D_Curve* shape = curve.Get();
  const float length = shape ? shape->GetLength() : 0.0f;
  float t;
  for (;;) {
    while (state >= 0 && timer >= 0.0f) {
      timer -= dt;
      if (timer >= 0.0f) {
        const bool hide = state != kStartPause ? *pauses.hideDuringEnd != 0 : *pauses.hideDuringStart != 0;
        if (hide) particle.opacity = 0.0f;
        return static_cast<float>(state);
      }
      dt = -timer;
      if (*motion.pingPong == 0 && state == kEndPause) {
        // Without ping-pong the end pause is followed at once by the start pause of the next pass.
        // The leftover is taken off that pause here and once more as the loop goes on, so the start
        // pause after an end pause is shorter by the leftover of the step: kept as projects show it.
        state = kStartPause;
        timer = *pauses.startPause - dt;
      } else {
        state = kMoving;
      }
    }
    travelled += *motion.speed * dt;
    // A curve without length gives no passes: the follower stays at its start.
    t = length > 0.0f ? travelled / length : 0.0f;
    if (state >= 0 && std::trunc(t) != std::trunc(particle.normalisedAge)) {
      // A pass boundary was crossed: the pause at that end starts at once.
      if (backward) {
        state = kStartPause;
        timer = *pauses.startPause;
      } else {
        state = kEndPause;
        timer = *pauses.endPause;
      }
      particle.normalisedAge = t;
      dt = 0.0f;
      continue;
    }
    break;
  }
  particle.normalisedAge = t;
  float f;
  if (*motion.pingPong == 0) {
    f = t - std::trunc(t);
  } else {
    const float half = t / 2.0f;
    const float h = half - std::trunc(half);
    backward = h >= 0.5f;
    f = 1.0f - 2.0f * std::fabs(h - 0.5f);
  }
  return Ease(*motion.easing, f);
}

void PtclTr_FollowCurve::Orient(D3DXVECTOR3 direction, QVK_Particle& particle) const {
  D3DXMATRIX s, r;
  D3DXMatrixIdentity(&s);
  D3DXMatrixIdentity(&r);
  switch (*motion.orientation) {
    case 1: {
      // Curves whose maker answers a normal at a distance turn the particle by that normal.
      D3DXVECTOR3 unit;
      D3DXVec3Normalize(&unit, &direction);
      r = RotationBetweenVectors(unit, D3DXVECTOR3(1.0f, 0.0f, 0.0f));
      if (backward) s._11 = -1.0f;
      break;
    }
    case 2:
      if (backward) direction = -direction;
      if (direction.x < 0.0f) s._11 = -1.0f;
      break;
    case 3:
      if (backward) direction = -direction;
      if (direction.y > 0.0f) s._22 = -1.0f;
      break;
    default: return;
  }
  particle.rotation = particle.rotation * (s * r);
}

bool PtclTr_FollowCurve::Step(float dt, QVK_Particle& particle) {
  const float u = Timing(dt, particle);
  // Without a curve the follower keeps its timing and stays where it was born.
  const QVK_VGeom2D_Curve* shape = curve.Get();
  if (!shape) return true;
  D3DXVECTOR3 direction(0.0f, 0.0f, 0.0f);
  shape->PointAtDistance(u * shape->GetLength(), 0.0f, &particle.position, &direction);
  Orient(direction, particle);
  return true;
}

bool PtclTr_PerspectivePath::Step(float dt, QVK_Particle& particle) {
  const QVK_VGeom2D_Curve* shape = track.Get();
  const float length = shape ? shape->GetLength() : 0.0f;
  float t = *perspective.manual != 0 ? *perspective.manualPosition : Timing(dt, particle);
  const bool reversed = *perspective.reversed != 0;
  if (reversed) t = 1.0f - t;
  const float depth = *perspective.depth;
  float distance;
  if (depth > 0.0f) {
    const float k = 1.0f / depth;
    const float g = length / depth + length;
    const float denominator = t + k;
    if (denominator != 0.0f) {
      particle.size = k / denominator;
      distance = t * g / denominator;
    } else {
      distance = 0.0f;
    }
  } else {
    // No depth: the limit of the mapping as the depth goes to 0, a plain pass at full size.
    particle.size = 1.0f;
    distance = t * length;
  }
  if (reversed) distance = length - distance;
  if (!shape) return true;
  D3DXVECTOR3 direction(0.0f, 0.0f, 0.0f);
  shape->PointAtDistance(distance, 0.0f, &particle.position, &direction);
  Orient(direction, particle);
  return true;
}

D3DXVECTOR3 RandomRingPoint() {
  const float r1 = platform::RandUnit();
  const D3DXVECTOR3 point(75.0f + 25.0f * r1, 0.0f, 0.0f);
  const float r2 = platform::RandUnit();
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, 360.0f * r2 * -3.1415927f / 180.0f);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &point, &turn);
  return out;
}

bool PtclTr_RandomFly::Step(float dt, QVK_Particle& particle) {
  const FlowParams& p = *owner;
  const float steerTime = p.steerTime.result;
  // Steering toward a velocity over the steering time; with no time to spread it over, the
  // velocity changes at once.
  auto steerToward = [&](const D3DXVECTOR3& target) {
    if (steerTime > 0.0f) {
      steer = (target - velocity) / steerTime;
      steerTimer = steerTime;
    } else {
      velocity = target;
      steer = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
      steerTimer = 0.0f;
    }
  };

  const QVK_VGeom2D* s = shape.Get();
  const bool in = s ? s->Contains(particle.position) : true;
  if (!in) {
    if (inside || steer == D3DXVECTOR3(0.0f, 0.0f, 0.0f)) {
      D3DXVECTOR3 centre;
      s->GetCentre(&centre);
      D3DXVECTOR3 e = centre - particle.position;
      D3DXVec3Normalize(&e, &e);
      steerToward(e * 100.0f);
    }
    inside = false;
  } else {
    inside = true;
  }

  retargetTimer -= dt;
  const float rate = p.headingRate.result;
  if (retargetTimer < 0.0f && rate > 0.0f) {  // a rate of 0 gives no new headings
    retargetTimer = 0.5f / rate + (1.5f / rate - 0.5f / rate) * platform::RandUnit();
    if (inside) steerToward(RandomRingPoint());
  }

  steerTimer -= dt;
  if (steerTimer < 0.0f) {
    steerTimer = 0.0f;
    steer = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  }

  const float travel = p.travelScale.result;
  const D3DXVECTOR3 move = (velocity * dt + 0.5f * steer * (dt * dt)) * travel;
  particle.position.x += move.x;
  particle.position.y += move.y * p.verticalScale.result;
  particle.position.z += move.z;
  particle.velocity = velocity;
  velocity += steer * dt;
  D3DXVec3Normalize(&particle.direction, &velocity);
  return true;
}

bool PtclTr_Flow::Step(float dt, QVK_Particle& particle) {
  const float a = (random - 0.5f) * 6.2831855f * *owner.spread;
  const D3DXVECTOR3 heading(std::cos(a), -std::sin(a), 0.0f);
  D3DXVECTOR3 d;
  D3DXVec3TransformCoord(&d, &heading, owner.matrix);
  particle.velocity = d * owner.speed.At(weight);
  particle.position += particle.velocity * dt;
  const QVK_VGeom2D* s = shape.Get();
  if (s && !s->Contains(particle.position)) {
    // Back in at a random point, then pushed against the flow to where it enters the shape.
    float uv[2] = {particle.shapeCoords.x, particle.shapeCoords.y};
    s->RandomPoint(&particle.position, uv);
    particle.shapeCoords.x = uv[0];
    particle.shapeCoords.y = uv[1];
    const D3DXVECTOR3 from = particle.position;
    s->RayExit(from, -d, &particle.position);
  }
  return true;
}

bool TxtAppear::Step(float dt, QVK_Particle& particle) {
  int state;
  float alpha;
  TypingTimeLine(owner.timing, &state, &alpha);
  const bool showing = state == 2 || state == 0;
  if (particle.HasFlag(QVK_Particle::kHidden) && showing && threshold <= alpha) {
    particle.ClearFlag(QVK_Particle::kHidden);
  }
  if (particle.HasFlag(QVK_Particle::kHidden)) return true;
  // Without an effect the letter appears at once and nothing shapes it.
  PtclTypingEffect* effect = owner.effect.Get();
  const float fade = effect ? effect->TypingFadeTime() : 0.0f;
  if (threshold >= 0.0f) {
    particle.normalisedAge = fade > 0.0f ? std::min(1.0f, particle.normalisedAge + dt / fade) : 1.0f;
  } else if (showing) {
    particle.normalisedAge = alpha;
  }
  if (effect) effect->ApplyTyping(particle, particle.normalisedAge, 0);
  return true;
}

bool TxtDisappear::Step(float dt, QVK_Particle& particle) {
  int state;
  float alpha;
  TypingTimeLine(owner.timing, &state, &alpha);
  const bool hiding = state == 3 || state == 1;
  if (!particle.HasFlag(QVK_Particle::kHidden) && hiding && threshold >= alpha) {
    particle.SetFlag(QVK_Particle::kHidden);
  }
  if (!particle.HasFlag(QVK_Particle::kHidden)) return true;
  PtclTypingEffect* effect = owner.effect.Get();
  const float fade = effect ? effect->TypingFadeTime() : 0.0f;
  if (threshold <= 1.0f) {
    particle.normalisedAge = fade > 0.0f ? std::max(0.0f, particle.normalisedAge - dt / fade) : 0.0f;
  } else if (hiding) {
    particle.normalisedAge = alpha;
  }
  if (effect) effect->ApplyTyping(particle, particle.normalisedAge, 1);
  return true;
}

float PtclTr_CrawlingText::CrawlLength(const QVK_VGeom2D& shape) {
  const float extent = shape.GetSizeU(0.0f);
  if (extent > 0.0f) return extent;
  // Curves report no extent along u; their length is the way along them.
  const auto* line = dynamic_cast<const QVK_VGeom2D_Curve*>(&shape);
  return line ? line->GetLength() : 0.0f;
}

bool PtclTr_CrawlingText::Step(float, QVK_Particle& particle) {
  const QVK_VGeom2D* shape = curve.Get();
  const float length = shape ? CrawlLength(*shape) : 0.0f;
  if (!(length > 0.0f)) {
    // Nowhere to crawl: the letter stays where it is and is clipped away whole.
    particle.clipRect[0] = 0.0f;
    particle.clipRect[1] = 0.0f;
    particle.clipRect[2] = 0.0f;
    particle.clipRect[3] = 1.0f;
    return true;
  }
  const float runLength = std::max(length, minLength);
  float d = *crawl.scroll + letterOffset;
  const float period = *crawl.gap + runLength;
  if (*crawl.wrap && period > 0.0f) {
    if (*crawl.wrapMode == 0) {
      const float m = std::fmod(std::fabs(d), period);
      d = d < 0.0f ? period - m : m;
      d -= *crawl.gap;
    } else if (*crawl.wrapMode == 1) {
      d = std::fmod(d, period) - *crawl.gap;
    }
  }
  // Shapes that write no direction leave the tangent at zero: no sideways shift and no turn.
  D3DXVECTOR3 tangent(0.0f, 0.0f, 0.0f);
  shape->PointAtUV(d / length, 0.0f, &particle.position, &tangent);
  const D3DXVECTOR3 n(tangent.y, -tangent.x, 0.0f);
  particle.position += (baseline - baselineReference) * n;

  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
  D3DXVECTOR3 axis;
  D3DXVec3Cross(&axis, &up, &n);
  const float cosine = D3DXVec3Dot(&up, &n);
  D3DXMATRIX turn;
  if (D3DXVec3LengthSq(&axis) < 0.000001f) {
    if (cosine < 0.0f) {
      const D3DXVECTOR3 back(0.0f, 0.0f, -1.0f);
      D3DXMatrixRotationAxis(&turn, &back, 3.1415927f);
      particle.rotation = particle.rotation * turn;
    }
  } else {
    D3DXMatrixRotationAxis(&turn, &axis, std::acos(std::clamp(cosine, -1.0f, 1.0f)));
    particle.rotation = particle.rotation * turn;
  }

  particle.clipRect[0] = ClipFraction(-d, width);
  particle.clipRect[1] = ClipFraction(length - d, width);
  particle.clipRect[2] = 0.0f;
  particle.clipRect[3] = 1.0f;
  return true;
}

FamilyRegistryT<PtclSysOriginUI>& GetPtclSysOriginUIRegistry() {
  return FamilyRegistry<PtclSysOriginUI>();
}

std::unique_ptr<PtclSysOriginUI> CreatePtclSysOriginUIByName(const char* name) {
  const auto* reader = GetPtclSysOriginUIRegistry().Find(WideFromUtf8(name));
  return reader ? reader->CreateDefault() : nullptr;
}
