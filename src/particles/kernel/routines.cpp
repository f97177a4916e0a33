/*
 * Implements the steps a classic particle runs: age controllers, path followers, motion, colour,
 * modulation of the multipliers, and region tests with an action. They communicate only through
 * the particle's fields: the controller advances the age, which path, colour and modulation
 * routines then read, while drag and wind leave an acceleration for the kinematic step. Their
 * order in the particle's list therefore matters. An answer of false from Apply ends the particle.
 */
#include "particles/kernel/routines.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "geometry/curve.h"

namespace {

bool ValidFloatIndex(int index) {
  // The cast turns a negative index into a huge one, so one comparison rejects both ends; 14 is
  // the seven named floats plus the seven multipliers.
  return static_cast<unsigned>(index) < 14u;
}

bool ValidMultiplier(int index) {
  return static_cast<unsigned>(index) < 7u;
}

// The sideways offset of the path routines: multiplier 6 × side value × the owner's offset.
float SidewaysOffset(const QVK_RoutineParticle& particle, const unsigned int* ownerOffset) {
  return particle.multipliers[QVK_RoutineParticle::kPathOffsetMultiplier] * particle.sideValue *
         static_cast<float>(*ownerOffset);
}

}  // namespace

bool IPR_ConstantAge::Apply(float dt, QVK_RoutineParticle& particle) {
  particle.age += dt;
  return particle.age <= lifetime;
}

bool IPR_ConstDistance::Apply(float dt, QVK_RoutineParticle& particle) {
  particle.age += *speed * dt;
  // The virtual call lets IPR_ConstPath put the path's length in place of the stored lifetime.
  return particle.age <= GetLifetime();
}

float IPR_ConstPath::GetLifetime() const {
  // Without a path the limit is 0, so the first step that adds distance ends the particle.
  return path ? path->totalLength : 0.0f;
}

bool IPR_PathTracker::Apply(float dt, QVK_RoutineParticle& particle) {
  const float step = factor * dt * *speed;
  particle.age += step;
  // The cursor's answer decides survival here; the stored lifetime is not consulted.
  return cursor->AdvanceWithOffset(step, SidewaysOffset(particle, sidewaysOffset), &particle.position,
                                   &particle.velocity);
}

float IPR_PathTracker::GetLifetime() const {
  return cursor && cursor->samples ? geometry::SamplesLength(*cursor->samples) : 0.0f;
}

bool IPR_PathPoint::Apply(float, QVK_RoutineParticle& particle) {
  const bool result = cursor->SeekWithOffset(particle.age, SidewaysOffset(particle, sidewaysOffset),
                                             &particle.position, &particle.velocity);
  // IPR_IndexedPathPoint reads this index, so it must run later to use this step's segment.
  particle.segmentIndex = cursor->segment;
  return result;
}

bool IPR_IndexedPathPoint::Apply(float, QVK_RoutineParticle& particle) {
  const PathSamples& s = *samples;
  if (s.size() < 2) return false;
  const int i = std::min(static_cast<int>(s.size()) - 1, std::max(0, particle.segmentIndex));
  const float b = SidewaysOffset(particle, sidewaysOffset);
  const PathSample& sample = s[i];
  // The offset runs along the tangent turned a quarter clockwise: with tangent (0, 1) and b = 3
  // the particle lies 3 to the right of the sample.
  particle.position =
      D3DXVECTOR3(sample.position.x + sample.tangent.y * b, sample.position.y - sample.tangent.x * b, 0.0f);
  particle.velocity = sample.tangent;
  return true;
}

bool IPR_Kinematic::Apply(float dt, QVK_RoutineParticle& p) {
  // Drag and wind count only if they stand earlier in the list, because the next Update clears the
  // step acceleration.
  const D3DXVECTOR3 a = p.constantAcceleration + p.stepAcceleration;
  const float half = 0.5f * dt * dt;
  p.position.x += p.velocity.x * dt + a.x * half;
  p.position.y += p.velocity.y * dt + a.y * half;
  p.position.z += p.velocity.z * dt + a.z * half;
  // Velocity changes after position, which needs the old one: v = 10, a = -4, dt = 0.5 moves 5 -
  // 0.5 = 4.5 and leaves v = 8.
  p.velocity.x += a.x * dt;
  p.velocity.y += a.y * dt;
  p.velocity.z += a.z * dt;
  return true;
}

bool IPR_AirResist::Apply(float, QVK_RoutineParticle& particle) {
  particle.stepAcceleration -= particle.velocity * k;
  return true;
}

bool IPR_Wind::Apply(float, QVK_RoutineParticle& particle) {
  // The pull fades as the particle nears the wind's velocity and is zero once they match.
  particle.stepAcceleration += (wind - particle.velocity) * k;
  return true;
}

bool IPR_Color::Apply(float, QVK_RoutineParticle& particle) {
  const std::vector<uint32_t>& list = colours->colours.value;
  if (list.empty()) return true;  // nothing to choose from: the colour stays
  const int mode = colours->mode.value;
  if (mode == 0) {
    particle.colour = list[0];
    return true;
  }
  float a = fixedPosition;
  if (colours->randomPick.value == 0) {
    const IPR_ConstantAge* life = particle.controller ? particle.controller->AsConstantAge() : nullptr;
    const float lifetime = life ? life->GetLifetime() : 1.0f;
    // A controller without a life span gives no fraction: the start of the list.
    a = lifetime != 0.0f ? particle.age / lifetime : 0.0f;
  }
  const int count = static_cast<int>(list.size());
  if (mode == 1) {
    if (count < 2) {
      particle.colour = list[0];
      return true;
    }
    // Positions outside 0..1 blend no further than the two colours.
    const float t = std::clamp(a, 0.0f, 1.0f);
    uint32_t colour = 0;
    // Each channel is blended by itself so that none carries into its neighbour; 0 to 255 at t =
    // 0.5 gives 127, the fraction being cut off.
    for (int shift = 0; shift <= 16; shift += 8) {
      const float from = static_cast<float>((list[0] >> shift) & 0xFF);
      const float to = static_cast<float>((list[1] >> shift) & 0xFF);
      colour |= (static_cast<uint32_t>(static_cast<int>(from + (to - from) * t)) & 0xFF) << shift;
    }
    particle.colour = colour;
    return true;
  }
  // The nearest entry (a half goes to the even neighbour); positions outside 0..1 take the nearer end.
  const float position = std::nearbyint(static_cast<float>(count - 1) * a);
  // The ends are compared as floats, before the cast, so a position far outside the list never
  // reaches the integer conversion. With five entries, a = 0.6 gives 2.4 and so entry 2.
  const int i = position >= static_cast<float>(count - 1) ? count - 1
                : position > 0.0f                         ? static_cast<int>(position)
                                                          : 0;
  particle.colour = list[i];
  return true;
}

bool IPR_Increment::Apply(float, QVK_RoutineParticle& particle) {
  // Nothing happens until the age passes the start age, which is the first value of lastAge.
  if (remaining > 0.0f && particle.age > lastAge) {
    const float delta = std::fabs((particle.age - lastAge) * rate);
    lastAge = particle.age;
    const float amount = std::min(remaining, delta);
    if (ValidFloatIndex(index)) particle.FloatParam(index) += rate < 0.0f ? -amount : amount;
    // Taking off the full delta ends the change for good: amount 1 at rate -2 over age steps of
    // 0.3 subtracts 0.6, then 0.4, and leaves -0.2.
    remaining -= delta;
  }
  return true;
}

bool IPR_IncrementM::Apply(float, QVK_RoutineParticle& particle) {
  float c;
  if (particle.age <= startAge) {
    c = startFactor;
  } else if (particle.age > endAge) {
    c = endFactor;
  } else {
    // Reached only when startAge < age <= endAge, so the divisor is above zero even if the two
    // ages were given equal. From 1 to 0 between ages 2 and 4, age 3 gives 0.5.
    c = startFactor + (endFactor - startFactor) * (particle.age - startAge) / (endAge - startAge);
  }
  if (ValidMultiplier(index)) particle.multipliers[index] *= c;
  return true;
}

bool IPR_Harmonic::Apply(float, QVK_RoutineParticle& particle) {
  if (ValidMultiplier(index))
    particle.multipliers[index] *= std::cos(particle.age * frequency + phase) * depth + offset;
  return true;
}

IPR_Perlin::IPR_Perlin(int index, float frequency, QVK_RoutineParticle& particle, float amplitude, float offset)
    : OscilationRoutine(index), offset(offset), noise(new PerlinNoiseRecord) {
  noise->persistence = 0.5;
  noise->frequency = frequency;
  noise->amplitude = amplitude * 0.5f;
  noise->octaves = 3;
  noise->seed = PerlinNoiseRecord::DrawSeed();
  // Modulates the particle at once, before its next Update; dt 0 leaves the coordinate at its
  // start.
  Apply(0.0f, particle);
}

bool IPR_Perlin::Apply(float dt, QVK_RoutineParticle& particle) {
  // Runs on time rather than the particle's age, so the noise keeps its pace when the age counts
  // distance.
  coordinate += dt;
  const float n = static_cast<float>(noise->At(coordinate));
  if (ValidMultiplier(index)) particle.multipliers[index] *= n + offset;
  return true;
}

PRC_CrossLine PRC_CrossLine::Through(const D3DXVECTOR3& p, const D3DXVECTOR3& q) {
  // For p = (0, 0) and q = (1, 0) this gives a = 0, b = 1, c = 0, so the test holds for y < 0,
  // right of the direction of travel.
  return PRC_CrossLine(p.y - q.y, q.x - p.x, p.x * q.y - q.x * p.y);
}

bool PRC_CrossLine::Test(float, QVK_RoutineParticle& particle) {
  // The placed position includes the along and across multipliers, so routines earlier in the list
  // shift the tested point, while the heading is still that of the previous step.
  const D3DXVECTOR3 placed = particle.PlacedPosition();
  return a * placed.x + b * placed.y + c < 0.0f;
}

void PRC_OR::AddCondition(const DS_SafePtr<RoutineCondition>& condition) {
  if (conditions.size() >= conditions.max_size()) throw std::length_error("list too long");
  conditions.push_back(condition);
}

bool PRC_OR::Test(float dt, QVK_RoutineParticle& particle) {
  for (const DS_SafePtr<RoutineCondition>& condition : conditions) {
    if (condition->Test(dt, particle)) return true;
  }
  return false;
}

PRC_CrossQuad::PRC_CrossQuad(const MediaQuad& quad) {
  // Corners in stored order (−,−), (−,+), (+,−), (+,+); the edges run (−,−) → (+,−) → (+,+) → (−,+)
  // → (−,−), counter-clockwise with y up, so each half plane is the outside of one edge.
  static constexpr int kEdges[4][2] = {{0, 2}, {2, 3}, {3, 1}, {1, 0}};
  for (const auto& edge : kEdges) {
    // For a quad from -1 to 1 the first edge gives 2y + 2 < 0, that is y < -1; a point exactly on
    // an edge does not count as outside.
    const PRC_CrossLine line = PRC_CrossLine::Through(quad.corners[edge[0]].value, quad.corners[edge[1]].value);
    AddCondition(DS_SafePtr<RoutineCondition>(new PRC_CrossLine(line)));
  }
}

bool IPR_InteractionRoutine::Apply(float dt, QVK_RoutineParticle& particle) {
  // Lacking a condition or an action, the routine has no effect and the particle lives.
  if (!condition || !condition->Test(dt, particle)) return true;
  if (!action) return true;
  DS_SafePtr<QVK_RoutineParticle> result;
  return action->Perform(particle, &result);
}
