#pragma once
// The lattice: an emitting physics that starts waves instead of single particles. The source's cycle
// (delay, active and pause phases at the "Emission" rate) decides when: one wave for each particle it
// owes. A wave lays a grid of rows by columns over the emitter shape and lets its cells appear one
// after another, a column interval apart along a row and a row delay apart from row to row; each cell
// becomes one particle at the shape point of the cell's centre, with the source's lifetime. A wave ends
// once its last cell is due, when its parent dies, or on Clear.
//
// A cell of row i and column j is due at j x interval + i x delay; it appears in the frame whose window
// [elapsed, elapsed + dt] holds that time (both ends: a time on the boundary appears in both frames).
// Its shape coordinates are ((i + 0.5) / rows, (j + 0.5) / columns), each mirrored (1 - c) when flipped.
//
// Bounds: a grid without rows or columns makes nothing and its waves end at once; without a shape of
// parametric points the waves make nothing and still run their time. A wave considers at most the first
// kMaxParticlesPerNode cells in row order, and the running waves together never hold more cells than
// that, so that no record can make one frame's layout unbounded.
//
// Record "QVK_PtclSysPhys_Lattice" (v2): v1 only: the shape record; u32 columns, u32 rows, i32 flip
// columns, i32 flip rows (all stored directly), u32 column interval raw, u32 row delay raw (hundredths
// of a second, by the reader rule); then the "QVK_PtclSysPhys_Source" record.
#include <cstdint>
#include <vector>

#include "core/media_param.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "particles/sources/emitting_physics.h"

struct LatticeWave {
  float duration = 0.0f;  // seconds until the last cell is due
  float elapsed = 0.0f;   // seconds since the wave started
  ParticleHandle parent;
};

class QVK_PtclSysPhys_Lattice : public QVK_PtclSysPhys_Source {
 public:
  // Rate 1 per active phase of 2 s (one wave every 2 s); 5 x 5 cells, rows 0.2 s apart.
  QVK_PtclSysPhys_Lattice();

  // The Points' Clear; every emission state and every wave goes.
  void Clear() override;
  // The source's step (particles and emission states, which start waves), then every wave lays out the
  // cells due in this frame; a wave past its time or without a living parent is erased in place.
  void Advance(ParticleVector& created, const ParticleVector* parents, float dt) override;
  // One wave per particle owed (within the cell bound); no particles.
  void EmitParticle(SourceEmitter& state, ParticleVector& created) override;

  // Appends to `out` the particles of the cells of `wave` due in [elapsed, elapsed + dt], at most `limit`
  // of them; returns how many it made.
  size_t LayOutWave(const LatticeWave& wave, float dt, ParticleVector& out, size_t limit);
  // (columns - 1) x interval + (rows - 1) x delay; 0 for a grid without rows or columns.
  float WaveDuration() const;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> columnCount{5};
  MediaParamT<unsigned int> rowCount{5};
  MediaParamT<int> flipColumns{0};
  MediaParamT<int> flipRows{0};
  TimeParam columnInterval;  // raw 0
  TimeParam rowDelay;        // raw 20: 0.2 s
  std::vector<DS_SafePtr<LatticeWave>> waves;

 private:
  // The cells a wave considers: all of them, or the first kMaxParticlesPerNode in row order.
  uint64_t CellsPerWave() const;
};
