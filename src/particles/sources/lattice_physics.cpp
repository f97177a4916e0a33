/*
 * Turns the source's owed particles into waves and lays each wave's grid out over time. The base
 * Advance updates the emission states and calls EmitParticle, which only queues waves; Advance
 * then asks LayOutWave for the cells due in the current step and moves each wave's clock on. A
 * wave started in a step is therefore laid out in that same step, from time 0. New particles go to
 * the caller's vector first and are copied into the node's own list at the end.
 */
#include "particles/sources/lattice_physics.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "geometry/shape.h"

namespace {

// floor(x) as an index clamped to [lo, hi] (x may be huge or not a number).
int64_t ClampedFloor(double x, int64_t lo, int64_t hi) {
  // Written as a negation so that a value that is not a number also ends up at lo. Both limits are
  // tested before the cast, which is undefined for values outside the integer's range.
  if (!(x >= static_cast<double>(lo))) return lo;
  if (x >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(std::floor(x));
}

}  // namespace

QVK_PtclSysPhys_Lattice::QVK_PtclSysPhys_Lattice() {
  emissionRate.SetValue(1);
  emissionPhases.active.Assign(2.0f);
  rowDelay.Configure(0.01f, 0.0f, 20);
}

uint64_t QVK_PtclSysPhys_Lattice::CellsPerWave() const {
  const uint64_t cells = uint64_t{rowCount.value} * columnCount.value;
  return std::min<uint64_t>(cells, kMaxParticlesPerNode);
}

float QVK_PtclSysPhys_Lattice::WaveDuration() const {
  // Without rows or columns there is no last cell to wait for (the count minus one would wrap round).
  if (rowCount.value == 0 || columnCount.value == 0) return 0.0f;
  // The due time of the last cell. The default 5 by 5 grid with no column interval and a row delay
  // of 0.2 lasts 4 x 0.2 = 0.8 seconds.
  return static_cast<float>(static_cast<double>(columnCount.value - 1u)) * columnInterval.result +
         static_cast<float>(static_cast<double>(rowCount.value - 1u)) * rowDelay.result;
}

void QVK_PtclSysPhys_Lattice::Clear() {
  QVK_PtclSysPhys_Source::Clear();
  waves.clear();
}

void QVK_PtclSysPhys_Lattice::EmitParticle(SourceEmitter& state, ParticleVector&) {
  // The running waves together hold at most one node's worth of cells.
  const uint64_t cells = std::max<uint64_t>(CellsPerWave(), 1);
  const size_t maxWaves = static_cast<size_t>(std::max<uint64_t>(1, kMaxParticlesPerNode / cells));
  while (state.pending >= 1.0f) {
    if (waves.size() >= maxWaves) {
      // At the bound the whole waves owed are dropped, not saved up, and only the fraction stays:
      // 3.4 becomes 0.4.
      state.pending -= std::floor(state.pending);
      break;
    }
    DS_SafePtr<LatticeWave> wave(new LatticeWave());
    wave->duration = WaveDuration();
    wave->parent = state.parent;
    waves.push_back(std::move(wave));
    state.pending -= 1.0f;
  }
}

void QVK_PtclSysPhys_Lattice::Advance(ParticleVector& created, const ParticleVector* parents, float dt) {
  // The caller's vector may already hold particles, so this marks where this step's own begin.
  const size_t first = created.size();
  QVK_PtclSysPhys_Source::Advance(created, parents, dt);
  size_t kept = 0;
  for (size_t i = 0; i < waves.size(); ++i) {
    DS_SafePtr<LatticeWave>& wave = waves[i];
    if (!wave) continue;
    // Particles made in this step are not in the list yet and have to be counted separately.
    const size_t held = particles.size() + (created.size() - first);
    LayOutWave(*wave, dt, created,
               std::min(held < kMaxParticlesPerNode ? kMaxParticlesPerNode - held : 0, TreeParticleRoom()));
    const bool parentAlive = wave->parent && !wave->parent->IsDead();
    // Moved on only after the layout, whose window starts at the old value. The next window begins
    // where this one ended.
    wave->elapsed += dt;
    if (!parentAlive || !(wave->duration > wave->elapsed)) continue;
    // Survivors slide down over the ended waves in order, and the erase below cuts off the rest.
    if (kept != i) waves[kept] = std::move(wave);
    ++kept;
  }
  waves.erase(waves.begin() + static_cast<std::ptrdiff_t>(kept), waves.end());
  GrowFor(particles, created.size() - first);
  particles.insert(particles.end(), created.begin() + static_cast<std::ptrdiff_t>(first), created.end());
}

size_t QVK_PtclSysPhys_Lattice::LayOutWave(const LatticeWave& wave, float dt, ParticleVector& out, size_t limit) {
  const QVK_VGeom2D* surface = Shape();
  if (surface == nullptr || !surface->HasParametricPoints()) return 0;
  const unsigned int rows = rowCount.value;
  const unsigned int columns = columnCount.value;
  if (rows == 0 || columns == 0 || limit == 0) return 0;
  const float interval = columnInterval.result;
  const float delay = rowDelay.result;
  const float from = wave.elapsed;
  const float to = wave.elapsed + dt;
  const uint64_t maxCells = kMaxParticlesPerNode;
  // Rows that hold a considered cell.
  const int64_t lastRow = static_cast<int64_t>(std::min<uint64_t>(rows, (maxCells + columns - 1) / columns)) - 1;
  // Rows whose cells can fall in the window: the search is bounded by what is due, not by the grid.
  int64_t rowFrom = 0, rowTo = lastRow;
  // Narrows the rows to those near the window, with one spare row on each side against rounding;
  // the exact test is made per cell. With 5 rows, a delay of 0.2, no interval and a window of 0.35
  // to 0.45, rows 0 to 3 are searched and only row 2, due at 0.4, passes. Without a delay every
  // row stays a candidate.
  if (delay > 0.0f) {
    const double rowSpan = static_cast<double>(columns - 1u) * interval;
    rowFrom = ClampedFloor((from - rowSpan) / delay, 0, lastRow + 1) - 1;
    rowTo = ClampedFloor(static_cast<double>(to) / delay, -1, lastRow - 1) + 1;
    rowFrom = std::max<int64_t>(rowFrom, 0);
  }
  size_t made = 0;
  ParticleHandle particle;
  for (int64_t i = rowFrom; i <= rowTo; ++i) {
    const uint64_t rowStart = static_cast<uint64_t>(i) * columns;
    // The last row may be cut short by the cell bound. The subtraction cannot wrap, because
    // lastRow keeps rowStart below maxCells.
    const int64_t lastColumn = static_cast<int64_t>(std::min<uint64_t>(columns, maxCells - rowStart)) - 1;
    const float base = static_cast<float>(i) * delay;
    int64_t columnFrom = 0, columnTo = lastColumn;
    if (interval > 0.0f) {
      columnFrom =
          std::max<int64_t>(ClampedFloor((static_cast<double>(from) - base) / interval, 0, lastColumn) - 1, 0);
      columnTo = ClampedFloor((static_cast<double>(to) - base) / interval, -1, lastColumn - 1) + 1;
    }
    for (int64_t j = columnFrom; j <= columnTo; ++j) {
      const float due = static_cast<float>(j) * interval + static_cast<float>(i) * delay;
      if (!(due >= from && due <= to)) continue;
      // Cells cut off here are not made up later, since the wave's clock moves on regardless.
      if (made >= limit) return made;
      float u = (static_cast<float>(i) + 0.5f) / static_cast<float>(rows);
      float v = (static_cast<float>(j) + 0.5f) / static_cast<float>(columns);
      // Flipping mirrors the place but not the due time, so the cells appear from the opposite
      // side: row 0 of 5 sits at 0.1, or at 0.9 when flipped.
      if (flipRows.value != 0) u = 1.0f - u;
      if (flipColumns.value != 0) v = 1.0f - v;
      particle = NewChildParticle(wave.parent);
      SetupParticle(*particle);
      particle->shapeCoords.x = u;
      particle->shapeCoords.y = v;
      float uv[2] = {u, v};
      surface->PointAt(uv, &particle->position, nullptr);
      out.push_back(std::move(particle));
      ++made;
    }
  }
  return made;
}

void QVK_PtclSysPhys_Lattice::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // Version 1 stored the shape ahead of the grid fields, so it has to be consumed before them.
  if (version < 2) ReadShape(archive);
  archive.stream->ReadUInt(columnCount.value);
  archive.stream->ReadUInt(rowCount.value);
  archive.stream->ReadInt(flipColumns.value);
  archive.stream->ReadInt(flipRows.value);
  ReadAndNotify(archive, columnInterval);
  ReadAndNotify(archive, rowDelay);
  qvk_string name;
  uint32_t sourceVersion = 0;
  // The nested header is read here because ReadSourceBody needs the source record's own version,
  // which is separate from the lattice's.
  archive.ReadClassHeader(name, sourceVersion);
  ReadSourceBody(archive, sourceVersion);
}
