#include "particles/classic/emission.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "document/slide_budgets.h"
#include "particles/kernel/routines.h"
#include "platform/sys/crt_rand.h"

namespace {

// Appends a new particle at `at`.
RoutineParticleHandle Append(RoutineParticleList& list, const D3DXVECTOR3& at) {
  if (list.size() >= list.max_size()) throw std::length_error("list too long");
  list.emplace_back(new QVK_RoutineParticle(at));
  return list.back();
}

// A polar offset: the length drawn first, then the angle between the two bounds (degrees).
D3DXVECTOR3 PolarOffset(float maxLength, float firstAngle, float secondAngle) {
  const float length = platform::RandUnit() * maxLength;
  return RandomVectorInArc(length, firstAngle, secondAngle);
}

}  // namespace

RoutineParticleList QVK_PointImitter::Emit(int n) {
  RoutineParticleList list;
  for (int i = 0; i < n; ++i) Append(list, point.value);
  return list;
}

RoutineParticleList QVK_CircleImitter::Emit(int n) {
  RoutineParticleList list;
  for (int i = 0; i < n; ++i) Append(list, point.value + PolarOffset(diameter / 2.0f, 0.0f, 360.0f));
  return list;
}

RoutineParticleList QVK_SectorImitter::Emit(int n) {
  RoutineParticleList list;
  const float direction = static_cast<float>(sector.value);
  const float half = static_cast<float>(sector.spread.value) / 2.0f;
  for (int i = 0; i < n; ++i)
    Append(list, point.value + PolarOffset(static_cast<float>(radius.value), direction - half, direction + half));
  return list;
}

RoutineParticleList QVK_RectImitter::Emit(int n) {
  RoutineParticleList list;
  const D3DXVECTOR3& first = rectangle.corners[MediaQuad::kMinMin].value;
  const D3DXVECTOR3& fourth = rectangle.corners[MediaQuad::kMaxMax].value;
  for (int i = 0; i < n; ++i) {
    const float y = first.y + platform::RandUnit() * (fourth.y - first.y);
    const float x = first.x + platform::RandUnit() * (fourth.x - first.x);
    Append(list, D3DXVECTOR3(x, y, 0.0f));
  }
  return list;
}

QVK_PosArrImitter::~QVK_PosArrImitter() {
  for (Slot& slot : slots) {
    if (slot.owner != nullptr) slot.owner->emitter = nullptr;
  }
}

RoutineParticleList QVK_PosArrImitter::Emit(int n) {
  RoutineParticleList list;
  // At most one particle per free slot: a larger request would draw from an empty free list.
  const size_t m = freeSlots.size();
  const size_t count = n > 0 ? std::min(static_cast<size_t>(n), m) : 0;
  if (count == 0) return list;
  // The k-th entry still free is found in a count tree (a Fenwick tree) of the entries, so that the picks are
  // those of erasing each from the list in turn, at the cost of one pass over the list for the whole call.
  freeTree_.assign(m + 1, 0);
  for (size_t i = 1; i <= m; ++i) {
    freeTree_[i] += 1;
    if (const size_t up = i + (i & (~i + 1)); up <= m) freeTree_[up] += freeTree_[i];
  }
  taken_.assign(m, 0);
  size_t top = 1;
  while (top * 2 <= m) top *= 2;
  for (size_t i = 0; i < count; ++i) {
    const size_t remaining = m - i;
    // The entry of rank k (from 0) among those still free.
    size_t rank = static_cast<size_t>(platform::Rand()) % remaining + 1;
    size_t at = 0;
    for (size_t step = top; step > 0; step /= 2) {
      if (at + step <= m && freeTree_[at + step] < rank) {
        at += step;
        rank -= freeTree_[at];
      }
    }
    const size_t entry = at;  // 0-based: the tree's position at + 1
    for (size_t j = entry + 1; j <= m; j += j & (~j + 1)) freeTree_[j] -= 1;
    taken_[entry] = 1;
    const int slot = freeSlots[entry];
    const bool known = slot >= 0 && static_cast<size_t>(slot) < slots.size();
    RoutineParticleHandle particle =
        Append(list, known ? slots[static_cast<size_t>(slot)].position : D3DXVECTOR3());
    auto* routine = new IPR_ArrayPtclDeath(slot, this);
    if (known) slots[static_cast<size_t>(slot)].owner = routine;
    particle->AddRoutine(RoutineHandle(routine), false);
  }
  size_t kept = 0;
  for (size_t i = 0; i < m; ++i) {
    if (taken_[i] == 0) freeSlots[kept++] = freeSlots[i];
  }
  freeSlots.resize(kept);
  return list;
}

IPR_ArrayPtclDeath::~IPR_ArrayPtclDeath() {
  if (emitter == nullptr || slot < 0 || static_cast<size_t>(slot) >= emitter->slots.size()) return;
  // The slot forgets this routine in any case, so that no pointer to it outlives it; only a particle
  // its owner did not kill gives the slot back.
  QVK_PosArrImitter::Slot& held = emitter->slots[static_cast<size_t>(slot)];
  if (held.owner == this) held.owner = nullptr;
  if (killed == 0) emitter->freeSlots.push_back(slot);
}

int QVK_EvenImitter::Count(float dt) {
  if (!(rate.result > 0.0f)) return 0;
  accumulator += dt;
  const float wanted = accumulator * rate.result;
  // A step that asks for more than an int holds takes what fits; the rest stays in the accumulator.
  const int n = wanted >= 2147483520.0f ? std::numeric_limits<int>::max() : static_cast<int>(wanted);
  accumulator -= static_cast<float>(n) / rate.result;
  return n;
}

int QVK_RndImitter::Count(float dt) {
  elapsed += dt;
  int count = 0;
  while (elapsed > next) {
    const float low = minInterval.value;
    const float high = maxInterval.value;
    if (low == 0.0f && high == 0.0f) return count + 1;
    const float interval = platform::RandUnit() * (high - low) + low;
    next += interval;
    ++count;
    // Intervals that can never move the next time ahead would make this loop endless: one particle.
    if (!(interval > 0.0f) && !(std::max(low, high) > 0.0f)) break;
    if (count >= kMaxCountPerStep) {
      next = std::max(next, elapsed);
      break;
    }
  }
  return count;
}

// ---- QVK_ParticleTracer -------------------------------------------------------------------------------------

QVK_ParticleTracer::QVK_ParticleTracer() {
  lifetime.Configure(0.01f, 0.0f, 0);
  trailSize.Configure(0.01f, 0.0f, 0);
  drift.Configure(0.02f, -1.0f, 0);
}

QVK_ParticleTracer::QVK_ParticleTracer(const QVK_ParticleTracer&) = default;

QVK_ParticleTracer::~QVK_ParticleTracer() {
  ReleaseRoutineParticleList(particles);
}

void QVK_ParticleTracer::EmitAt(QVK_RoutineParticle& particle, const D3DXVECTOR3& reference, float radius) {
  particle.AddRoutine(RoutineHandle(new IPR_Kinematic), false);
  const float life = lifetime.result;
  appearance.InitParticle(particle, RoutineHandle(new IPR_ConstantAge(life)));
  const float k = drift.result;
  if (k > 0.0f) {
    const D3DXVECTOR3 offset = PolarOffset(radius, 0.0f, 360.0f);
    particle.velocity = offset * k / life;
  } else {
    const float along = particle.multipliers[QVK_RoutineParticle::kAlongMultiplier];
    const float across = particle.multipliers[QVK_RoutineParticle::kAcrossMultiplier];
    const D3DXVECTOR3 drawn = particle.position + particle.direction * along + particle.perpendicular * across;
    particle.velocity = (drawn - reference) * k / life;
  }
  particle.opacityWeight = 0.0f;
}

void QVK_ParticleTracer::Step(const RoutineParticleList& fireflies, float scale, float dt) {
  if (lifetime.result > 0.0f) {
    for (const RoutineParticleHandle& firefly : fireflies) {
      emitter.point.value = firefly->PlacedPosition();
      emitter.diameter = scale * trailSize.result * firefly->sizeWeight;
      // The trail keeps at most kMaxTrailParticles: a stored rate of millions a second makes no more; nor
      // more than its slide has room for.
      const size_t room =
          std::min(particles.size() < kMaxTrailParticles ? kMaxTrailParticles - particles.size() : 0,
                   slideShare.Room(particles.size()));
      const int wanted = counter.Count(dt);
      RoutineParticleList fresh = emitter.Emit(static_cast<int>(std::min<size_t>(std::max(wanted, 0), room)));
      for (const RoutineParticleHandle& particle : fresh) EmitAt(*particle, emitter.point.value, scale);
      particles.splice(particles.end(), fresh);
    }
  }
  UpdateRoutineParticles(particles, dt);
  slideShare.Room(particles.size());
}

void QVK_ParticleTracer::Read(DS_IOF_Archive& archive) {
  DS_IOF_Virtual& in = *archive.stream;
  const int version = ReadVersionInt(archive);
  if (version >= 2) {
    int32_t appearanceVersion = 0;
    in.ReadInt(appearanceVersion);
    in.ReadWString(appearance.shapeName.value);
    appearance.Read(archive, appearanceVersion);
  }
  ReadAndNotify(archive, counter.rate);
  ReadAndNotify(archive, lifetime);
  if (version < 2) {
    in.ReadUInt(appearance.particleSize.value);
    appearance.particleSize.value = BoundedSpriteSize(appearance.particleSize.value);
  }
  ReadAndNotify(archive, trailSize);
  ReadAndNotify(archive, drift);
  if (version < 4) {
    int32_t ignored = 0;
    in.ReadInt(ignored);
    appearance.flags |= ParticleAppearance::kGravityOn;
  }
  if (version < 3) {
    appearance.sizeCurve.growUntil.SetValue(0);
    appearance.sizeCurve.shrinkFrom.SetValue(0);
    appearance.opacityCurve.shrinkFrom.SetValue(0);
    appearance.opacityCurve.growUntil.SetValue(10);
  }
}
