/*
 * Makes the particles of point-like sources: one lasting anchor, a fixed count per parent, and a
 * grid of spots over the shape. The anchor is built in the constructor and moved before each
 * update. The other two work in Spawn: they cut the wanted count to Room, make a child per slot,
 * run the virtual SetupParticle on it and put its handle in both `created` and `particles`. The
 * record readers take their own fields first and end with the points record.
 */
#include "particles/sources/point_physics.h"

#include <algorithm>

#include "core/archive.h"
#include "core/param_read.h"
#include "geometry/shape.h"
#include "particles/kernel/transforms.h"
#include "platform/sys/crt_rand.h"

namespace {

void SkipHeader(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
}

}  // namespace

// --- anchor ---

QVK_PtclSysPhys_RootPnt::QVK_PtclSysPhys_RootPnt(float x, float y, float z) : position(D3DXVECTOR3(x, y, z)) {
  spinSpeed.Configure(0.0069813174f, 0.0f, 0);
  size.Configure(0.01f, 0.0f, 100);
  ParticleHandle anchor(new QVK_Particle());
  anchor->Reset();
  anchor->position = position.value;
  // The three steps receive pointers to members of this physics, not their present values, so the
  // members must stay in place while the anchor's steps run.
  AppendTransform(*anchor, new PtclTr_Orientation(OrientationSettings{&spinDirection.value, &spinSpeed, &angle}));
  AppendTransform(*anchor, new PtclTr_RefMultiplicator(QVK_Particle::kSize, &size.chronoValue));
  AppendTransform(*anchor, new PtclTr_RefMultiplicator(QVK_Particle::kOpacity, &translucency.chronoValue));
  particles.push_back(std::move(anchor));
}

// Unlike the base version this ignores what Update returns, so the anchor stays in the vector even
// when it reports its end. The position is rewritten first, so that the steps start from the
// placed point.
void QVK_PtclSysPhys_RootPnt::Advance(ParticleVector& created, const ParticleVector* parents, float dt) {
  const D3DXVECTOR3 placed = PlacedPoint();
  for (const ParticleHandle& particle : particles) {
    if (!particle) continue;
    particle->position = placed;
    particle->Update(dt);
  }
}

void QVK_PtclSysPhys_RootPnt::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  D3DXVECTOR3 point = position.value;
  archive.stream->ReadFloat(point.x);
  archive.stream->ReadFloat(point.y);
  archive.stream->ReadFloat(point.z);
  position.Assign(point);
  const int orientationVersion = ReadVersionInt(archive);
  archive.stream->ReadInt(spinDirection.value);
  ReadAndNotify(archive, spinSpeed);
  unsigned int degrees = angle.value;
  archive.stream->ReadUInt(degrees);
  // Older orientation groups turned the other way.
  if (orientationVersion < 2) degrees = 360u - degrees;
  // An older group's 90 arrives here as 270.
  angle.SetValue(degrees);
  if (version == 2) {
    ReadAndNotify(archive, size);
    ReadAndNotify(archive, translucency);
  } else if (version >= 3) {
    ReadChronoBlock(archive, size);
    ReadChronoBlock(archive, translucency);
  }
  ReadPointsRecord(archive);
  if (QVK_Particle* anchor = Anchor()) anchor->position = position.value;
}

// --- point group ---

void QVK_PtclSysPhys_ConstPntGroup::Spawn(ParticleVector& created, const ParticleVector* parents) {
  if (parents == nullptr) return;
  const size_t first = created.size();
  // The product is taken in 64 bits: 100,000 per parent for 50,000 parents is 5,000,000,000, which
  // would wrap in 32 bits before Room could cut it.
  const uint64_t wanted = uint64_t{countPerParent.value} * parents->size();
  const size_t count = static_cast<size_t>(std::min<uint64_t>(wanted, Room()));
  GrowFor(created, count);
  for (const ParticleHandle& parent : *parents) {
    // `created` may already hold other particles, so progress is counted from `first`. Parents are
    // served in order: with 3 per parent, 4 parents and room for 8, they get 3, 3, 2 and 0.
    for (unsigned int k = 0; k < countPerParent.value && created.size() - first < count; ++k) {
      ParticleHandle particle = NewChildParticle(parent);
      SetupParticle(*particle);
      created.push_back(std::move(particle));
    }
    if (created.size() - first >= count) break;
  }
  GrowFor(particles, created.size() - first);
  particles.insert(particles.end(), created.begin() + static_cast<std::ptrdiff_t>(first), created.end());
}

// An override that does not call this one, such as the nest's, leaves its particles without the
// flag.
void QVK_PtclSysPhys_ConstPntGroup::SetupParticle(QVK_Particle& particle) {
  particle.SetFlag(QVK_Particle::kDiesWithParent);
}

void QVK_PtclSysPhys_ConstPntGroup::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadUInt(countPerParent.value);
  ReadPointsRecord(archive);
}

// --- endless life ---

QVK_PtclSysPhys_LifeEndless::QVK_PtclSysPhys_LifeEndless() {
  life.value.Configure(0.1f, 0.0f, 10);
}

void QVK_PtclSysPhys_LifeEndless::SetupParticle(QVK_Particle& particle) {
  particle.SetFlag(QVK_Particle::kDiesWithParent);
  AppendTransform(particle, new PtclTr_PhoenixLife(life.At(0.0f, 0.0f)));
}

void QVK_PtclSysPhys_LifeEndless::ReadLifeEndlessRecord(DS_IOF_Archive& archive) {
  SkipHeader(archive);
  ReadCustomGraph(archive, life);
  ReadPointsRecord(archive);
}

// --- fixed spots ---

void QVK_PtclSysPhys_FixedSpots::Spawn(ParticleVector& created, const ParticleVector* parents) {
  const QVK_VGeom2D* surface = Shape();
  if (parents == nullptr || surface == nullptr || !surface->HasParametricPoints()) return;
  const unsigned int alongFirst = spotsAlongFirst.value;
  const unsigned int alongSecond = spotsAlongSecond.value;
  if (alongFirst == 0 || alongSecond == 0) return;
  const uint64_t wanted = uint64_t{alongFirst} * alongSecond * parents->size();
  const size_t count = static_cast<size_t>(std::min<uint64_t>(wanted, Room()));
  ParticleVector made;
  made.reserve(count);
  for (const ParticleHandle& parent : *parents) {
    for (unsigned int i = 0; i < alongFirst && made.size() < count; ++i) {
      for (unsigned int j = 0; j < alongSecond && made.size() < count; ++j) {
        // Each spot is the centre of its grid cell: 4 along the first direction give 0.125, 0.375,
        // 0.625 and 0.875, never the edge. Working in double keeps 2 * i from wrapping.
        float uv[2] = {static_cast<float>(2.0 * i + 1.0) / static_cast<float>(2.0 * alongFirst),
                       static_cast<float>(2.0 * j + 1.0) / static_cast<float>(2.0 * alongSecond)};
        ParticleHandle particle = NewChildParticle(parent);
        SetupParticle(*particle);
        // Written after SetupParticle, so the grid's coordinates win over any that an override has
        // set.
        particle->shapeCoords.x = uv[0];
        particle->shapeCoords.y = uv[1];
        surface->PointAt(uv, &particle->position, nullptr);
        if (circulate.value == 1)
          AppendTransform(*particle, new PtclTr_Loop(surface, uv[0], uv[1], &loop, platform::RandUnit()));
        made.push_back(std::move(particle));
      }
    }
    if (made.size() >= count) break;
  }
  AppendParticles(made);
  GrowFor(created, made.size());
  created.insert(created.end(), made.begin(), made.end());
}

void QVK_PtclSysPhys_FixedSpots::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // The record stores the second count before the first.
  archive.stream->ReadUInt(spotsAlongSecond.value);
  archive.stream->ReadUInt(spotsAlongFirst.value);
  if (version >= 2) {
    archive.stream->ReadInt(circulate.value);
    ReadLoopParams(archive, loop);
  }
  ReadLifeEndlessRecord(archive);
}
