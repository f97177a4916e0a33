/*
 * Advances particles in time steps: a transform's Step changes one part of a QVK_Particle and
 * returns false once the particle is to die. Some transforms move the position themselves, while
 * others only write a velocity that the kinematic step turns into movement, so it has to run after
 * them. Parameter transforms change the stored value in place, so their effects build up on
 * whatever the particle holds when they run. Progress of their own, such as a phase, a path cursor
 * or a summed angle, lives in the transform, which is why one instance serves one particle.
 */
#include "particles/kernel/transforms.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/math_helpers.h"
#include "core/noise.h"
#include "geometry/shape.h"
#include "platform/sys/clock.h"
#include "platform/sys/crt_rand.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace

bool PtclTr_MaxAge::Step(float dt, QVK_Particle& particle) {
  // Tested before the division: with a step of 0 s, 0 / 0 would give NaN, which fails the >= 1
  // test below and would keep the particle alive.
  if (lifetime == 0.0f) return false;
  particle.normalisedAge += dt / lifetime;
  if (particle.normalisedAge >= 1.0f) {
    particle.normalisedAge = 1.0f;
    return false;
  }
  return true;
}

bool PtclTr_PhoenixLife::Step(float dt, QVK_Particle& particle) {
  if (lifetime == 0.0f) return true;  // no life span to run through
  particle.normalisedAge += dt / lifetime;
  // Subtracting 1 rather than resetting to 0 keeps the overshoot, so the cycle stays in time: 0.95
  // + 0.1 continues at 0.05.
  if (particle.normalisedAge >= 1.0f) particle.normalisedAge -= 1.0f;
  return true;
}

bool PtclTr_DieOnTimer::Step(float, QVK_Particle& particle) {
  return particle.age < limit;
}

bool PtclTr_InheritAge::Step(float, QVK_Particle& particle) {
  if (particle.parent) particle.normalisedAge = particle.parent->normalisedAge;
  return true;
}

bool PtclTr_InheritVectorPrm::Step(float, QVK_Particle& particle) {
  // The cast turns a negative index into a very large number, so one comparison rejects both -1
  // and 7.
  if (particle.parent && static_cast<unsigned>(vectorIndex) < 7u) {
    particle.VectorParam(vectorIndex) = particle.parent->VectorParam(vectorIndex);
  }
  return true;
}

bool PtclTr_Kinematic::Step(float dt, QVK_Particle& p) {
  // The position must be updated before the velocity, as it needs the velocity from the start of
  // the step. With v = 2, a = 4 and dt = 0.5 the particle moves 1 + 0.5 = 1.5 and leaves with v =
  // 4.
  const float half = 0.5f * dt * dt;
  p.position.x += p.velocity.x * dt + p.acceleration.x * half;
  p.position.y += p.velocity.y * dt + p.acceleration.y * half;
  p.position.z += p.velocity.z * dt + p.acceleration.z * half;
  p.velocity.x += p.acceleration.x * dt;
  p.velocity.y += p.acceleration.y * dt;
  p.velocity.z += p.acceleration.z * dt;
  return true;
}

bool PtclTr_PrmMultiplicator::Step(float, QVK_Particle& particle) {
  if (HasValidIndex()) particle.FloatParam(index) *= factor;
  return true;
}

bool PtclTr_RefMultiplicator::Step(float, QVK_Particle& particle) {
  if (HasValidIndex()) particle.FloatParam(index) *= *value;
  return true;
}

bool PtclTr_JitterCtrl::Step(float, QVK_Particle& particle) {
  // Parameter 2, for example, takes its weight from parameter 8. A value of 2 with floor 0.5 and
  // weight 0.5 gives the factor 2 × (0.5 + 0.5 × 0.5) = 1.5.
  if (HasValidIndex()) particle.FloatParam(index) *= jitter.At(particle.FloatParam(index + 6));
  return true;
}

bool PtclTr_TimePrm::Step(float, QVK_Particle& particle) {
  if (!HasValidIndex()) return true;
  unsigned int hint = 1;
  // Reads the age as it stands now: a life transform that runs earlier in the step gives the new
  // age, one that runs later leaves this a step behind.
  const float c = prm->graph.Graph().ValueAt(particle.normalisedAge, &hint);
  particle.FloatParam(index) *= c * JitterRef(*prm).At(particle.FloatParam(index + 6));
  return true;
}

PtclTr_Perlin::PtclTr_Perlin(int index, const QVK_ModulationPrm* block, float offset)
    : PtclTr_FloatPrm(index), block(block), offset(offset), noise(new PerlinNoiseRecord) {
  noise->seed = PerlinNoiseRecord::DrawSeed();
}

bool PtclTr_Perlin::Step(float dt, QVK_Particle& particle) {
  // Summing the advance, instead of multiplying a total time by the frequency, lets the frequency
  // change without a jump in the noise.
  coordinate += block->frequency.result * dt;
  const float n = static_cast<float>(noise->At(coordinate));
  const float depth = block->depth.result;
  if (!HasValidIndex()) return true;
  // With noise 0.2 and depth 0.5, offset 0 adds 0.1 to the parameter, while offset 1 multiplies it
  // by (0.2 - 1) × 0.5 + 1 = 0.6.
  ApplySwing(particle.FloatParam(index), n, depth, offset);
  return true;
}

bool PtclTr_Circular::Step(float dt, QVK_Particle& particle) {
  const float s = DirectionModeSign(*mode, sign);
  const float angle = speed.At(weight) * s * dt;
  D3DXMATRIX toOrigin, turn, back;
  D3DXMatrixTranslation(&toOrigin, -centre.x, -centre.y, -centre.z);
  const D3DXVECTOR3 axis(0.0f, 0.0f, 1.0f);
  D3DXMatrixRotationAxis(&turn, &axis, angle * 2.0f * 3.1415927f / 360.0f);
  D3DXMatrixTranslation(&back, centre.x, centre.y, centre.z);
  // D3DX matrices apply from left to right: move the centre to the origin, turn, move back. In
  // another order the particle would not circle the centre.
  const D3DXMATRIX m = toOrigin * turn * back;
  const D3DXVECTOR3 from = particle.position;
  D3DXVec3TransformCoord(&particle.position, &from, &m);
  // The radius turned a quarter turn in the sense of motion: its length is the radius, not the speed.
  particle.velocity =
      D3DXVECTOR3(-(particle.position.y - centre.y) * s, (particle.position.x - centre.x) * s, 0.0f);
  return true;
}

bool PtclTr_Radial::Step(float dt, QVK_Particle& particle) {
  D3DXVECTOR3 u = particle.position - centre;
  D3DXVec3Normalize(&u, &u);
  // Maps the flag to a sign: 0 gives +1 (outward), 1 gives -1 (inward). Only the position is
  // changed here; the velocity keeps what earlier transforms wrote.
  const float sense = 1.0f - 2.0f * static_cast<float>(*inward);
  particle.position += u * (speed.At(weight) * sense * dt);
  return true;
}

bool PtclTr_Spiral::Step(float, QVK_Particle& particle) {
  const SpiralParams& law = *owner.params;
  // Turn modes outside 0..2 turn the first way (+1).
  const int mode = law.turnMode.value;
  // DirectionModeSign can't stand in here, because it gives the particle's own sign for every mode
  // other than 0 and 1, and here only mode 2 does so.
  const float s = mode == 1 ? -1.0f : mode == 2 ? sign : 1.0f;
  // The centre is rebuilt in each step, so the spiral follows a shape or offset that moves while
  // the particle lives.
  D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
  if (owner.shape) owner.shape->GetCentre(&centre);
  centre += law.spiralOffset.value;
  if (owner.centreOffset) centre += *owner.centreOffset;
  const float omega = JitterRef(law.angularSpeed).At(weight) * s;
  const D3DXVECTOR3 d = particle.position - centre;
  const float r = D3DXVec3Length(&d);
  D3DXVECTOR3 u;
  if (r > 0.0f) {
    u = d / r;
  } else {
    // Exactly on the centre: a random radial direction (one draw).
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, -(360.0f * platform::RandUnit()) * kDegreesToRadians);
    const D3DXVECTOR3 x(1.0f, 0.0f, 0.0f);
    D3DXVec3TransformCoord(&u, &x, &turn);
  }
  const float rho =
      JitterRef(law.radialSpeed).At(weight) * (1.0f - 2.0f * static_cast<float>(law.radialDirection.value));
  // Adds the tangent (-u.y, u.x) times r × omega in radians to the radial part u × rho. Ten units
  // out along +x with omega 90 and rho 5, this gives about (5, 15.7, 0). On the centre r is 0, so
  // only the radial part remains.
  particle.velocity = D3DXVECTOR3(-u.y * r * omega * kDegreesToRadians + u.x * rho,
                                  u.x * r * omega * kDegreesToRadians + u.y * rho, u.z * rho);
  return true;
}

bool PtclTr_VelocityField::Step(float, QVK_Particle& particle) {
  const VelocityFieldParams& p = *owner;
  // The field drifts with the process's wall clock, not with the particle system's time.
  const float t = static_cast<float>(platform::ClockMs()) / 1000.0f * 0.1f * p.timeScale.result;
  // At noise scale 1, a hundred units of position span one unit of noise. The z position is not
  // sampled; time takes the third noise axis.
  const float x = particle.position.x * 0.01f * p.noiseScale.result;
  const float y = particle.position.y * 0.01f * p.noiseScale.result;
  // Both tables are read at the same point, one for the x and one for the y component; z gets only
  // the drift.
  const float na = static_cast<float>(PerlinNoise3D(p.tables[0], x, y, t));
  const float nb = static_cast<float>(PerlinNoise3D(p.tables[1], x, y, t));
  const float b = JitterRef(p.drift).At(weight);
  const D3DXVECTOR4& u = p.driftAngle.direction;
  particle.velocity = D3DXVECTOR3(na * p.fieldSpeed.result + u.x * b, nb * p.fieldSpeed.result + u.y * b, u.z * b);
  return true;
}

bool PtclTr_Loop::Step(float, QVK_Particle& particle) {
  const float speed = JitterRef(owner->path).At(weight);
  unsigned int hint = 1;
  // The graph is read at 0 whatever the particle's age, so it acts as a factor on the speed and
  // not as a curve over life.
  const float g = owner->path.graph.Graph().ValueAt(0.0f, &hint);
  const float f = g * speed;
  // A fixed advance per step, whatever the step's duration.
  const float du = owner->angle.direction.x * f;
  const float dv = owner->angle.direction.y * f;
  u += du;
  v += dv;
  if (owner->mode.value == 1) {
    // Leaves before the shape is asked for a point, so a dying particle keeps its last position
    // and velocity.
    if (u > 1.0f || v > 1.0f || u < 0.0f || v < 0.0f) return false;
  } else {
    // Each coordinate wraps into 0..1 (over the top, then under the bottom) unless the shape keeps it
    // from wrapping; a wrap marks the jump for the line builders.
    auto wrap = [&particle](float& c) {
      if (c > 1.0f) {
        c -= 1.0f;
        particle.SetFlag(QVK_Particle::kJumped);
      }
      if (c < 0.0f) {
        c += 1.0f;
        particle.SetFlag(QVK_Particle::kJumped);
      }
    };
    if (!shape->IsClosed()) wrap(u);
    if (!shape->QueryReserved()) wrap(v);
  }
  // Shapes that write no direction leave the tangent at zero, which gives a zero velocity below.
  D3DXVECTOR3 t1(0.0f, 0.0f, 0.0f);
  shape->PointAtUV(u, v, &particle.position, &t1);
  float uv[2] = {u, v};
  D3DXVECTOR3 frameT1, frameT2;
  if (shape->FrameAt(particle.position, uv, &frameT1, &frameT2)) {
    particle.velocity = du * frameT1 + dv * frameT2;
  } else {
    // Without a frame, the tangent t1 serves as the first axis and its quarter turn (-t1.y, t1.x)
    // as the second. For t1 = (0, 1, 0), du = 0.02 and dv = 0 the result is (0, 0.02, 0). As in
    // the branch above, this is an amount per step, not per second.
    particle.velocity = D3DXVECTOR3(du * t1.x - dv * t1.y, dv * t1.x + du * t1.y, du * t1.z);
  }
  return true;
}

bool PtclTr_Color::Step(float, QVK_Particle& particle) {
  const std::vector<uint32_t>& list = colours->colours.value;
  if (list.empty()) return true;  // nothing to choose from: the colour stays
  const float a = colours->randomPick.value != 0 ? fixedPosition : particle.normalisedAge;
  const int count = static_cast<int>(list.size());
  uint32_t colour = list[0];
  if (colours->mode.value == 2) {
    const float scaled = static_cast<float>(count) * a;
    // Positions outside 0..1 pick the nearer end of the list.
    const int i = scaled >= static_cast<float>(count) ? count - 1 : scaled > 0.0f ? static_cast<int>(scaled) : 0;
    colour = list[std::min(i, count - 1)];
  } else if (colours->mode.value == 1 && count >= 2) {
    // Blends the first two entries only, byte by byte: 100 to 200 at 0.25 gives 125. Modes other
    // than 1 and 2, or mode 1 with a single colour, keep the first entry.
    const float t = std::clamp(a, 0.0f, 1.0f);
    colour = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const float from = static_cast<float>((list[0] >> shift) & 0xFF);
      const float to = static_cast<float>((list[1] >> shift) & 0xFF);
      colour |= (static_cast<uint32_t>(static_cast<int>(from + (to - from) * t)) & 0xFF) << shift;
    }
  }
  particle.colour = D3DXVECTOR3(static_cast<float>(colour & 0xFF), static_cast<float>((colour >> 8) & 0xFF),
                                static_cast<float>((colour >> 16) & 0xFF));
  return true;
}

bool PtclTr_TexAtlasAnimation::Step(float dt, QVK_Particle& particle) {
  accumulated += dt;
  const float frame = 1.0f / *frameRate;
  if (accumulated > frame) {
    // The remainder carries over, so later steps catch up: at 10 frames per second a step of 0.25
    // s advances one cell and keeps 0.15 s, enough for another cell in the next step.
    accumulated -= frame;  // once, even when more than one frame is due
    particle.atlasIndex[0] += 1.0f;
  }
  if (particle.atlasIndex[0] >= static_cast<float>(columns)) {
    particle.atlasIndex[0] = 0.0f;
    particle.atlasIndex[2] += 1.0f;
  }
  if (particle.atlasIndex[2] >= static_cast<float>(rows)) {
    // The row is reset before the loop mode is read, so a looping particle goes on from the first
    // cell; the column is already 0 if it has just wrapped.
    particle.atlasIndex[2] = 0.0f;
    return *loopMode == 1;
  }
  return true;
}

bool PtclTr_PathTracker::Step(float dt, QVK_Particle& particle) {
  const bool ok = cursor->Advance(speed.At(weight) * dt, &particle.position, &particle.direction);
  particle.velocity = particle.direction;
  const PathSamples* samples = cursor->samples;
  const int n = samples ? static_cast<int>(samples->size()) : 0;
  // n samples bound n - 1 segments, so entry n - 2 holds the end of the last segment, which is the
  // whole length.
  const float length = n >= 2 ? (*samples)[n - 2].endDistance : 0.0f;
  float before = 0.0f;
  // Finds where the current segment starts, which is where the one before it ends; min keeps the
  // index inside the list. With segments ending at 10 and 30, 5 units into the second gives an age
  // of (5 + 10) / 30 = 0.5.
  if (n >= 2 && cursor->segment > 0) before = (*samples)[std::min(cursor->segment, n - 1) - 1].endDistance;
  // A path without length gives no life fraction to show: the age stays at its start.
  particle.normalisedAge = length > 0.0f ? (cursor->travelled + before) / length : 0.0f;
  return ok;
}

bool PtclTr_StandardSpin::Step(float dt, QVK_Particle& particle) {
  const GeometryCurveParams& s = *settings;
  // The angle is worked out afresh from the settings, so edits show at once; only the spin is
  // summed over time. A start of 30 with range 20 and random number 0.5 gives -40 degrees in
  // radians.
  float a = (s.startAngle.value.result + startRandom * s.startAngle.jitter.result) * -kDegreesToRadians;
  if (s.spinMode.value == 2) {
    // The accumulated spin is added to the angle as it is (the owners' speeds are radians per second).
    accumulated += JitterRef(s.speed).At(weight) * DirectionModeSign(s.directionMode.value, sign) * dt;
    a += accumulated;
  }
  // D3DXMatrixRotationZ(a), with the cosine and sine of the last step's angle when its bits are the same.
  if (!turnKnown || std::bit_cast<uint32_t>(a) != std::bit_cast<uint32_t>(turnAngle)) {
    turnKnown = true;
    turnAngle = a;
    turnCosine = std::cos(a);
    turnSine = std::sin(a);
  }
  D3DXMATRIX r(turnCosine, turnSine, 0.0f, 0.0f, -turnSine, turnCosine, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
               0.0f, 0.0f, 1.0f);
  if (s.spinMode.value == 1) r = r * RotationBetweenVectors(particle.direction, D3DXVECTOR3(1.0f, 0.0f, 0.0f));
  // The order matters: the particle's own turn comes first, then the alignment with its direction,
  // then the parent's rotation. The result replaces the particle's earlier rotation.
  if (particle.parent) r = r * particle.parent->rotation;
  particle.rotation = r;
  return true;
}

bool PtclTr_Orientation::Step(float dt, QVK_Particle& particle) {
  if (settings.speed->value != 0) {
    accumulated += (1.0f - 2.0f * static_cast<float>(*settings.reverse)) * dt * settings.speed->result;
  } else {
    // Stopping drops the turn made so far, so the rotation returns to the base angle and a later
    // start begins from there.
    accumulated = 0.0f;
  }
  D3DXMatrixRotationZ(&particle.rotation, accumulated - settings.angle->radians);
  return true;
}

void ApplyRotationEffect(QVK_Particle& particle, float value, float jitter, float r) {
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, -(value + jitter * (2.0f * r - 1.0f)));
  // Builds on the rotation already in the particle, so it must follow the step that sets it, and a
  // second call without a reset turns further. With value 0.5 and jitter 0.2 the turn runs from
  // -0.3 at r = 0 to -0.7 at r = 1.
  particle.rotation = particle.rotation * turn;
}
