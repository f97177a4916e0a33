#include "particles/sources/physics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/archive.h"
#include "core/param_read.h"
#include "geometry/curve_shapes.h"
#include "geometry/offset_maker.h"
#include "geometry/shape.h"
#include "particles/kernel/curve_transforms.h"
#include "particles/kernel/transforms.h"

namespace {

// The depth a picture node sorts by: the z of the position, from the parent's world position for a
// parent-relative particle; the local offset is not included.
float SortDepth(const QVK_Particle& particle) {
  float depth = particle.position.z;
  if (particle.HasFlag(QVK_Particle::kParentRelative) && particle.parent)
    depth += particle.parent->GetWorldPosition().z;
  // A depth that is not a number sorts last, so that the order stays a strict weak one.
  return std::isnan(depth) ? -std::numeric_limits<float>::infinity() : depth;
}

}  // namespace

bool QVK_PtclSys_Physics::ApplyShapeProvider(const DS_SafePtr<QVK_ShapeProvider>& provider) {
  if (!provider) return false;
  DS_SafePtr<QVK_VGeom2D> made = provider->MakeShape(shape.value.Get());
  if (!made) return false;
  shapeProvider = provider;
  shape.SetValue(made);
  return true;
}

void QVK_PtclSys_Physics::ReadShape(DS_IOF_Archive& archive) {
  DS_SafePtr<QVK_VGeom2D> read(archive.ReadObject<QVK_VGeom2D>());
  if (auto* curve = dynamic_cast<QVK_VGeom2D_Curve*>(read.Get())) {
    if (QVK_CurveOffsetMaker* maker = curve->SmartCurve().GetOffsetMaker()) maker->Compute(0.0f);
  }
  shape.SetValue(read);
}

void QVK_PtclSys_Physics::ReadPhysicsRecord(DS_IOF_Archive& archive) {
  const uint32_t version = ReadHeaderVersion(archive);
  if (version >= 2) {
    // No provider kind is registered: the name is consumed and the provider stays as it is.
    qvk_string providerName;
    archive.stream->ReadWString(providerName);
  }
  if (version >= 3) {
    int32_t hasShape = 0;
    archive.stream->ReadInt(hasShape);
    if (hasShape != 0) ReadShape(archive);
  }
}

void QVK_PtclSysPhys_Points::Clear() {
  for (const ParticleHandle& particle : particles) {
    if (!particle) continue;
    particle->SetFlag(QVK_Particle::kDead);
    particle->LeaveTally();
  }
  particles.clear();
}

void QVK_PtclSysPhys_Points::Advance(ParticleVector& created, const ParticleVector* parents, float dt) {
  UpdateSurvivors(particles, dt);
}

void QVK_PtclSysPhys_Points::Refresh() {
  for (const ParticleHandle& particle : particles) {
    if (!particle) continue;
    for (size_t i = 0; i < particle->transforms.size(); ++i) {
      const TransformHandle transform = particle->transforms[i];
      if (!transform) continue;
      transform->Init(*particle);
      transform->Step(0.0f, *particle);
    }
  }
}

void QVK_PtclSysPhys_Points::SortParticlesByDepth() {
  std::sort(particles.begin(), particles.end(),
            [](const ParticleHandle& a, const ParticleHandle& b) { return SortDepth(*a) > SortDepth(*b); });
}

void QVK_PtclSysPhys_Points::AppendParticles(const ParticleVector& more) {
  GrowFor(particles, more.size());
  particles.insert(particles.end(), more.begin(), more.end());
}

void QVK_PtclSysPhys_Points::ReadPointsRecord(DS_IOF_Archive& archive) {
  ReadHeaderVersion(archive);
  ReadPhysicsRecord(archive);
}

void GrowFor(ParticleVector& particles, size_t more) {
  const size_t needed = particles.size() + more;
  if (needed > particles.capacity()) particles.reserve(std::max(needed, particles.capacity() * 2));
}

namespace {

// Asks for what the step of particle `at` will read, a few particles ahead: its handle's block, then the
// lines of its record that a step reads, then the transforms the record keeps at hand. A particle and its
// transforms are separate heap blocks, so without this the step of a large node waits on memory at every link.
// Prefetching changes no result. Always inlined: on its own the function has no effect the compiler counts (a
// prefetch is none), so it would be taken for one without side effects and its calls dropped.
[[gnu::always_inline]] inline void PrefetchAhead(const ParticleVector& particles, size_t at) {
  const size_t n = particles.size();
  if (at + 16 < n) particles[at + 16].PrefetchBlock();
  if (at + 8 < n) {
    if (const QVK_Particle* p = particles[at + 8].Get()) {
      // The step's share of the record: its first lines (particle.h).
      const char* end = p->StepBytesEnd();
      for (const char* line = reinterpret_cast<const char*>(p); line < end; line += 64) __builtin_prefetch(line);
      __builtin_prefetch(end - 1);
    }
  }
  if (at + 4 < n) {
    if (const QVK_Particle* p = particles[at + 4].Get()) {
      const size_t count = std::min(p->transforms.size(), TransformList::kAtHand);
      for (size_t i = 0; i < count; ++i) PrefetchObject(p->transforms.Object(i));
    }
  }
}

}  // namespace

void UpdateSurvivors(ParticleVector& particles, float dt) {
  // Survivors move down over the dead in one pass, keeping their order.
  size_t kept = 0;
  for (size_t i = 0; i < particles.size(); ++i) {
    PrefetchAhead(particles, i);
    ParticleHandle& particle = particles[i];
    if (!particle || !particle->Update(dt)) continue;
    if (kept != i) particles[kept] = std::move(particle);
    ++kept;
  }
  particles.erase(particles.begin() + static_cast<std::ptrdiff_t>(kept), particles.end());
}

ParticleHandle NewChildParticle(const ParticleHandle& parent) {
  ParticleHandle particle(new QVK_Particle());
  particle->parent = parent;
  particle->Reset();
  return particle;
}

DS_SafePtr<QVK_ShapeProvider> ShapeProviderByName(const char* name) {
  std::unique_ptr<PtclSysOriginUI> made = CreatePtclSysOriginUIByName(name);
  auto* provider = dynamic_cast<QVK_ShapeProvider*>(made.get());
  if (provider == nullptr) return DS_SafePtr<QVK_ShapeProvider>();
  made.release();
  return DS_SafePtr<QVK_ShapeProvider>(provider);
}
