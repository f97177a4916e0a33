/*
 * Steps classic particles and keeps lists of them. A step runs the controller, resets the per-step
 * values, lets the routines build them up again in list order, and then derives the heading from
 * the velocity they left. The list functions erase the particles whose step answered false and
 * order the rest for drawing by depth.
 */
#include "particles/kernel/routine_particle.h"

#include <stdexcept>

QVK_RoutineParticle::QVK_RoutineParticle(const D3DXVECTOR3& point) : position(point) {
  D3DXMatrixIdentity(&matrix);
}

QVK_RoutineParticle::~QVK_RoutineParticle() = default;

void QVK_RoutineParticle::AddRoutine(const RoutineHandle& routine, bool applyNow) {
  if (routines.size() >= routines.max_size()) throw std::length_error("list too long");
  routines.push_back(routine);
  if (applyNow) routine->Apply(0.0f, *this);
}

void QVK_RoutineParticle::SetController(const RoutineHandle& routine) {
  controller = routine;
}

bool QVK_RoutineParticle::Update(float dt) {
  // A controller that ends the particle leaves the multipliers as the last step made them.
  if (controller && !controller->Apply(dt, *this)) return false;
  // Routines multiply into these factors and add to the step acceleration, so without this reset
  // their effects would compound from step to step.
  for (float& m : multipliers) m = 1.0f;
  stepAcceleration = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  bool alive = true;
  for (const RoutineHandle& routine : routines) {
    if (!routine->Apply(dt, *this)) {
      alive = false;
      // Later routines are skipped, but the heading below is still brought up to date.
      break;
    }
  }
  const float speed = D3DXVec3Length(&velocity);
  if (speed > 0.0f) {
    D3DXVec3Normalize(&direction, &velocity);
  } else {
    // A particle at rest has no heading, so it gets up, which makes the perpendicular (-1, 0).
    direction = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
  }
  perpendicular.x = -direction.y;
  perpendicular.y = direction.x;
  return alive;
}

float& QVK_RoutineParticle::FloatParam(int index) {
  switch (index) {
    case 0: return age;
    case 1: return sizeWeight;
    case 2: return opacityWeight;
    case 3: return angleWeight;
    case 4: return spare[0];
    case 5: return spare[1];
    case 6: return sideValue;
    // Index 9, for example, is multiplier 2, the opacity multiplier.
    default: return multipliers[index - kFirstMultiplier];
  }
}

D3DXVECTOR3 QVK_RoutineParticle::PlacedPosition() const {
  const float along = multipliers[kAlongMultiplier];
  const float across = multipliers[kAcrossMultiplier];
  return {position.x + direction.x * along + perpendicular.x * across,
          position.y + direction.y * along + perpendicular.y * across, position.z};
}

void UpdateRoutineParticles(RoutineParticleList& particles, float dt) {
  for (auto it = particles.begin(); it != particles.end();) {
    if ((*it)->Update(dt)) {
      ++it;
    } else {
      it = particles.erase(it);
    }
  }
}

void SortRoutineParticlesByDepth(RoutineParticleList& particles, size_t count, float k) {
  (void)count;
  // std::list::sort is a stable merge sort; a particle goes first only when its key is smaller.
  particles.sort([k](const RoutineParticleHandle& a, const RoutineParticleHandle& b) {
    // With k = 10, a particle at y 100 with size weight 2 (key 80) goes before one at y 90 with
    // weight 0.5 (key 85).
    return a->position.y - a->sizeWeight * k < b->position.y - b->sizeWeight * k;
  });
}

void ReleaseRoutineParticleList(RoutineParticleList& particles) {
  particles.clear();
}

void FreeRoutineListNodes(std::list<RoutineHandle>& routines) {
  routines.clear();
}
