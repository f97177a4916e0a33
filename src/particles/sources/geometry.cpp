/*
 * Makes, lists and steps the particles of one tree node. The batch emitters work out how many
 * particles fit, call NewParticle for each, add their own transforms and flags, and pass the
 * result on through HandOut, so the node's list and the caller's batch hold handles to the same
 * particle. The trail builds its points directly, with neither of those helpers. InitParticle is
 * the virtual hook through which the grid source feeds its per-cell phase into the common start
 * values. Derived readers take their own fields first and the geometry record last.
 */
#include "particles/sources/geometry.h"

#include <algorithm>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "geometry/shape.h"
#include "particles/kernel/transforms.h"
#include "particles/sources/physics.h"
#include "particles/sources/source_transforms.h"
#include "platform/sys/crt_rand.h"

namespace {

using geometry::kTwoPi;

}  // namespace

// ---- QVK_PtclSys_Geometry -------------------------------------------------------------------------------

QVK_PtclSys_Geometry::QVK_PtclSys_Geometry() {
  size.Configure(0.01f, 0.0f, 0);
  // The negative scale turns a stored translucency into an opacity: raw 30 gives 1 - 0.3 = 0.7,
  // and the default raw 0 is fully opaque.
  opacity.value.Configure(-0.01f, 1.0f, 0);
  offsetXModulation.depth.Configure(1.0f, 0.0f, 50);
  offsetYModulation.depth.Configure(1.0f, 0.0f, 50);
}

QVK_PtclSys_Geometry::~QVK_PtclSys_Geometry() = default;

// The smaller of the node's own remainder and the tree's remainder. The size is compared before
// subtracting because both are unsigned: a list at or over the limit must give 0, not a huge
// wrapped count.
size_t QVK_PtclSys_Geometry::Room() const {
  const size_t node = particles.size() < kMaxParticlesPerNode ? kMaxParticlesPerNode - particles.size() : 0;
  return std::min(node, TreeParticleRoom());
}

void QVK_PtclSys_Geometry::Reserve(size_t more) {
  GrowFor(particles, more);
}

// Call this last for a particle, after its own transforms are appended, since the tail is meant to
// lie behind them in the pool. One tail is pushed per particle handed out, which keeps the order
// of `tails` in step with the order of the batch.
void QVK_PtclSys_Geometry::HandOut(ParticleVector& out, ParticleHandle particle) {
  if (tailBytes != 0) {
    // Room first, so that the push cannot fail once the tail's memory is taken; grown by doubling, where room for
    // one more each time would copy the whole list for every particle of a large batch.
    if (tails.size() == tails.capacity()) tails.reserve(std::max<size_t>(16, tails.capacity() * 2));
    tails.push_back(AllocateParticleMemory(tailBytes));
  }
  out.push_back(std::move(particle));
}

void QVK_PtclSys_Geometry::InitParticle(QVK_Particle& particle) {
  InitParticleAt(particle, nullptr);
}

// Each random value is drawn in its own statement, which fixes the order of the draws. Reordering
// the statements would give different particles from the same random sequence.
void QVK_PtclSys_Geometry::InitParticleAt(QVK_Particle& particle, const float* phase) {
  // Both counts serve as modulus and divisor below, so anything under 1 is raised to 1.
  const int columns = std::max(atlasColumns, 1);
  const int rows = std::max(atlasRows, 1);
  // The first two entries are the size of one cell as a fraction of the atlas, the last two its
  // corner. With 4 columns the width is 0.25, and a draw of 7 picks column 7 % 4 = 3, which starts
  // at 0.75.
  particle.atlasCell[0] = 1.0f / static_cast<float>(columns);
  particle.atlasCell[1] = 1.0f / static_cast<float>(rows);
  particle.atlasCell[2] = static_cast<float>(platform::Rand() % columns) / static_cast<float>(columns);
  particle.atlasCell[3] = static_cast<float>(platform::Rand() % rows) / static_cast<float>(rows);

  AppendTransform(particle, new PtclTr_JitterCtrl(QVK_Particle::kSize, JitterRef(size)));
  AppendTransform(particle, new PtclTr_JitterUpdater(QVK_Particle::kOpacity, &opacity));
  auto swing = [&](int index, const QVK_ModulationPrm& block, float offset) {
    // A given phase replaces the draw, so all four swings of that particle start together; without
    // one, each swing gets its own start in the full circle.
    const float start = phase != nullptr ? *phase : platform::RandUnit() * kTwoPi;
    AppendTransform(particle, new PtclTr_Oscilator(index, &block, offset, start));
  };
  swing(QVK_Particle::kSize, sizeModulation, 1.0f);
  swing(QVK_Particle::kOpacity, opacityModulation, 1.0f);
  swing(QVK_Particle::kOffsetX, offsetXModulation, 0.0f);
  swing(QVK_Particle::kOffsetY, offsetYModulation, 0.0f);

  // Maps the unit draw onto -1 to 1: 0.25 becomes -0.5.
  const float startRandom = platform::RandUnit() * 2.0f - 1.0f;
  const float weight = platform::RandUnit();
  const float sign = (platform::Rand() & 1) != 0 ? 1.0f : -1.0f;
  AppendTransform(particle, new PtclTr_StandardSpin(&spin, startRandom, weight, sign));
}

void QVK_PtclSys_Geometry::ClearParticles() {
  // They go as their node clears: what their children still hold of them no longer counts in the tree.
  for (const ParticleHandle& particle : particles) {
    if (particle) particle->LeaveTally();
  }
  particles.clear();
}

void QVK_PtclSys_Geometry::UpdateParticles(float dt) {
  UpdateSurvivors(particles, dt);
}

// Does not check for room, so callers test Room or clip their count beforehand. The position is
// set before the virtual InitParticle runs. The particle is listed at once, so it already counts
// against Room while the caller is still finishing it through the returned handle.
ParticleHandle QVK_PtclSys_Geometry::NewParticle(const ParticleHandle& parent) {
  ParticleHandle particle = NewChildParticle(parent);
  particle->position = position.value;
  InitParticle(*particle);
  particles.push_back(particle);
  return particle;
}

// The fields are read strictly in stored order; leaving out or swapping one would shift everything
// read after it. The version in the header is read past and does not change the layout.
void QVK_PtclSys_Geometry::ReadGeometryRecord(DS_IOF_Archive& archive) {
  ReadHeaderVersion(archive);
  archive.stream->ReadWString(name);
  D3DXVECTOR3 p = position.value;
  archive.stream->ReadFloat(p.x);
  archive.stream->ReadFloat(p.y);
  archive.stream->ReadFloat(p.z);
  position.Assign(p);
  ReadModulationPrm(archive, sizeModulation);
  ReadModulationPrm(archive, opacityModulation);
  ReadAndNotify(archive, size);
  ReadAndNotify(archive, size.jitter);
  ReadAndNotify(archive, opacity.value);
  ReadAndNotify(archive, opacity.jitter);
  ReadSevenScalePrm(archive, sizeEnvelope);
  ReadSevenScalePrm(archive, opacityEnvelope);
  ReadModulationPrm(archive, offsetXModulation);
  ReadModulationPrm(archive, offsetYModulation);
  ReadGeometryCurveParams(archive, spin);
}

// ---- QVK_PtclSys_Source ---------------------------------------------------------------------------------

void QVK_PtclSys_Source::ReadSourceRecord(DS_IOF_Archive& archive) {
  ReadHeaderVersion(archive);
  // The figure is stored ahead of the geometry record and must be read first. QVK_PSSource_Group
  // tests it for null before emitting.
  figure.SetValue(DS_SafePtr<QVK_VFigure>(archive.ReadObject<QVK_VFigure>()));
  ReadGeometryRecord(archive);
}

// ---- QVK_PSGeometry_Point -------------------------------------------------------------------------------

void QVK_PSGeometry_Point::EmitForParent(ParticleVector& out, const ParticleHandle& parent) {
  if (Room() == 0) return;
  ParticleHandle particle = NewParticle(parent);
  // Appended ahead of the envelopes, which depend on the age it supplies. Without a parent there
  // is no age to take, and the envelopes run on the particle's own.
  if (parent) AppendTransform(*particle, new PtclTr_InheritAge);
  AppendTransform(*particle, new PtclTr_AgeTransform(QVK_Particle::kSize, &sizeEnvelope));
  AppendTransform(*particle, new PtclTr_AgeTransform(QVK_Particle::kOpacity, &opacityEnvelope));
  particle->SetFlag(QVK_Particle::kParentRelative | QVK_Particle::kDiesWithParent);
  HandOut(out, std::move(particle));
}

void QVK_PSGeometry_Point::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadGeometryRecord(archive);
}

// ---- QVK_PSGeometry_Trace -------------------------------------------------------------------------------

void QVK_PSGeometry_Trace::Emit(ParticleVector& out, float, const ParticleHandle& parent) {
  if (!parent) return;
  const D3DXVECTOR3 e = parent->GetWorldPosition();
  D3DXVECTOR3 heading;
  // The points keep the direction of travel only; the speed is dropped by the normalisation.
  D3DXVec3Normalize(&heading, &parent->velocity);
  float d = 0.0f;
  // The distance is measured from the second-to-last point, because the last one is still moving
  // with the parent. With points at 0 and 4 and the parent at 9, the gap is 9 and the last point
  // moves to 9. With the parent at 12, the gap is 12, so the point at 9 stays and a new one is
  // added at 12. With fewer than two points a new one is always due.
  if (particles.size() >= 2) {
    const D3DXVECTOR3 gap = e - particles[particles.size() - 2]->position;
    d = D3DXVec3Length(&gap);
    if (d < kSpacing) {
      // The last point follows the parent until the parent is far enough from the point before it.
      QVK_Particle& last = *particles.back();
      last.position = e;
      last.direction = heading;
      last.atlasCell[0] = d;
      return;
    }
  }
  if (Room() == 0) return;
  // Made without a link to the parent and without the flags for following it or dying with it: the
  // position is in world space and the point stays where it was left until its own lifetime ends.
  ParticleHandle point(new QVK_Particle());
  point->Reset();
  AppendTransform(*point, new PtclTr_MaxAge(kPointLifetime));
  point->position = e;
  point->direction = heading;
  // In a trail point this slot holds the distance from the second-to-last point at that moment,
  // not an atlas cell width; InitParticle is not run for it.
  point->atlasCell[0] = d;
  particles.push_back(point);
  out.push_back(std::move(point));
}

void QVK_PSGeometry_Trace::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadGeometryRecord(archive);
}

// ---- QVK_PSGeometry_Swarm -------------------------------------------------------------------------------

QVK_PSGeometry_Swarm::QVK_PSGeometry_Swarm() {
  speed.Configure(0.04f, 0.0f, 0);
  // The offset of 0.1 keeps the rate above zero even at raw 0, which EmitForParent relies on when
  // it divides by it.
  retargetRate.Configure(0.02f, 0.1f, 0);
  reachTime.Configure(0.02f, 0.02f, 0);
}

void QVK_PSGeometry_Swarm::EmitForParent(ParticleVector& out, const ParticleHandle& parent) {
  // Clipped once before the loop, since every NewParticle call lowers Room.
  const size_t n = std::min<size_t>(count.value, Room());
  Reserve(n);
  GrowFor(out, n);
  const float w = static_cast<float>(width.value);
  const float h = static_cast<float>(height.value);
  const float rate = retargetRate.result;
  for (size_t i = 0; i < n; ++i) {
    ParticleHandle particle = NewParticle(parent);
    // Centres the spread on the geometry's position: a width of 200 gives offsets from -100 to
    // 100.
    particle->position.x += w * (platform::RandUnit() - 0.5f);
    particle->position.y += h * (platform::RandUnit() - 0.5f);
    const float length = 75.0f + 25.0f * platform::RandUnit();
    const D3DXVECTOR3 velocity = RandomVectorInArc(length, 0.0f, 360.0f);
    // Spreads the first change of heading between half and one and a half periods, so that the
    // swarm does not turn in unison. At a rate of 0.1 per second that is 5 to 15 seconds.
    const float timer = 0.5f / rate + platform::RandUnit() * (1.0f / rate);
    AppendTransform(*particle, new PtclTr_Brownian(this, velocity, timer));
    particle->SetFlag(QVK_Particle::kParentRelative | QVK_Particle::kDiesWithParent);
    HandOut(out, std::move(particle));
  }
}

void QVK_PSGeometry_Swarm::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadUInt(count.value);
  ReadAndNotify(archive, speed);
  ReadAndNotify(archive, retargetRate);
  ReadAndNotify(archive, reachTime);
  archive.stream->ReadUInt(width.value);
  archive.stream->ReadUInt(height.value);
  ReadGeometryRecord(archive);
}

// ---- QVK_PSSource_Group ---------------------------------------------------------------------------------

QVK_PSSource_Group::QVK_PSSource_Group() {
  rowPhase.Configure(QVK_Angle::kDegreesToRadians, 0.0f, 0);
  columnPhase.Configure(QVK_Angle::kDegreesToRadians, 0.0f, 0);
}

void QVK_PSSource_Group::InitParticle(QVK_Particle& particle) {
  InitParticleAt(particle, &currentPhase);
}

// Divides by the count, not the count less one, so a full turn across the grid does not repeat its
// first phase in the last cell. With 2 rows, 4 columns, a row phase of 180 degrees and a column
// phase of 360, cell 5 is row 1, column 1: 90 + 90 = 180 degrees.
float QVK_PSSource_Group::PhaseOf(uint64_t i) const {
  const uint64_t c = columns.value;
  if (c == 0 || rows.value == 0) return 0.0f;
  const float row = static_cast<float>(i / c);
  const float column = static_cast<float>(i % c);
  return row * rowPhase.result / static_cast<float>(rows.value) +
         column * columnPhase.result / static_cast<float>(c);
}

void QVK_PSSource_Group::EmitForParent(ParticleVector& out, const ParticleHandle& parent) {
  const QVK_VFigure* shape = figure.value.Get();
  // Without a figure there is nowhere to put the particles.
  if (shape == nullptr) return;
  // Multiplied in 64 bits, as 65536 by 65536 would wrap to 0 in 32.
  const uint64_t cells = std::min<uint64_t>(uint64_t{rows.value} * columns.value, kMaxGroupCells);
  const size_t n = static_cast<size_t>(std::min<uint64_t>(cells, Room()));
  Reserve(n);
  GrowFor(out, n);
  for (size_t i = 0; i < n; ++i) {
    // Must be set before NewParticle, whose virtual InitParticle call reads it.
    currentPhase = PhaseOf(i);
    ParticleHandle particle = NewParticle(parent);
    if (layout.value == 0) {
      D3DXVECTOR3 cell;
      // Gets the full row and column counts even when n was cut, so the cells that remain keep
      // their places in the grid.
      shape->GridPoint(&cell, static_cast<unsigned int>(i), rows.value, columns.value);
      particle->position += cell;
    } else {
      particle->position = position.value;
      shape->RandomPoint(&particle->position);
    }
    particle->SetFlag(QVK_Particle::kParentRelative | QVK_Particle::kDiesWithParent);
    HandOut(out, std::move(particle));
  }
}

void QVK_PSSource_Group::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadUInt(rows.value);
  archive.stream->ReadUInt(columns.value);
  archive.stream->ReadInt(layout.value);
  ReadAndNotify(archive, rowPhase);
  ReadAndNotify(archive, columnPhase);
  ReadSourceRecord(archive);
}
