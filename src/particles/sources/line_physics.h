#pragma once
// Physics that keep lines of particles rather than a flat list: each stripe pairs one particle with a
// points physics holding the particles of a line drawn for it.
//
//   QVK_PtclSysPhys_PntStripes   the base: the stripes, oldest first
//   QVK_PtclSysPhys_TraceLine    trails of points left behind moving particles, fading over their age
//   QVK_PtclSysPhys_Curves       one line per particle, in a unit frame (x from 0 to 1 along the line),
//                                with a curve particle that follows its parent and carries the line's
//                                four factors: width scale, profile scale, visible start and end
//   QVK_PtclSysPhys_LineCurv     a straight line of segmentCount + 1 points
//   QVK_PtclSysPhys_FractalCurv  a line of midpoints subdivided subdivisionDepth times, each drifting
//                                between random offsets perpendicular to the segment it splits
//   QVK_PtclSysPhys_RandomCurv   a random walk from (0, 0, 0) to (1, 0, 0) that moves towards a fresh walk
//   QVK_PtclSysPhys_PerlinCurv   a line pushed sideways by layered noise rings
//
// The trace node draws a trace line's stripes as trails; the stripe-line nodes and the particle tree's
// curve node draw a curve physics' stripes as bands. The stripe-line nodes read the first three
// value-jitter-graph groups in record order (curveFactor2Prm, curveFactor1Prm, opacityOverAgePrm) as
// their size, width and alpha groups.
//
// A line has at most kMaxLinePoints points: counts and depths from a record that would make more are cut to
// it, and counts and depths of 0 are taken as the smallest line they can make. A curve physics holds no more
// points over all its lines than a node holds particles (kMaxParticlesPerNode), nor more than its tree has
// room for: a parent beyond that gets no line.
//
// Records (class name, u32 version, fields, then the base record; the player only reads them):
//   QVK_PtclSysPhys_PntStripes (v1): no fields; the physics record.
//   QVK_PtclSysPhys_TraceLine (v1): traceLifetime, traceSizeOverAge, traceOpacityOverAge (each a graph
//     record, u32 value raw, u32 jitter raw); the stripes record.
//   QVK_PtclSysPhys_Curves (v2): the spin group; curveFactor2Prm, curveFactor1Prm, opacityOverAgePrm;
//     v2: curveFactor3Prm, curveFactor4Prm; the stripes record.
//   QVK_PtclSysPhys_LineCurv (v1): u32 segmentCount (silently); the curves record.
//   QVK_PtclSysPhys_FractalCurv (v2): u32 subdivisionDepth (silently); displacement raw; v2: changeSpeed
//     raw (by the reader rule); the curves record.
//   QVK_PtclSysPhys_RandomCurv (v1): u32 pointCount (silently); deviation raw, changeSpeed raw; the
//     curves record.
//   QVK_PtclSysPhys_PerlinCurv (v4): u32 pointsPerSpan; v2 only: amplitude value raw; v3: the amplitude
//     group, u32 octaveCount, u32 baseNodes (silently), ringSpeed raw; v4: scrollSpeed raw; older records
//     have no amplitude (value 0); the curves record.
#include <cstdint>
#include <vector>

#include "core/param_groups.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "geometry/graph_param.h"
#include "particles/kernel/transforms.h"
#include "particles/sources/physics.h"

class QVK_PtclSysPhys_FractalCurv;
class QVK_PtclSysPhys_PerlinCurv;

// One stripe: the particle it belongs to (may be empty) and the particles of its line, in line order.
struct StripePair {
  ParticleHandle particle;
  DS_SafePtr<QVK_PtclSysPhys_Points> points;
};

class QVK_PtclSysPhys_PntStripes : public QVK_PtclSys_Physics {
 public:
  // Releases every stripe; the particles are not marked dead.
  void Clear() override;

  // Appends a stripe at the end.
  void AppendStripe(const ParticleHandle& particle, const DS_SafePtr<QVK_PtclSysPhys_Points>& points);
  // Erases the stripe at `position`, the later ones keeping their order.
  void EraseStripe(size_t position);

  // Reads the stripes record and the physics record after it.
  void ReadStripesRecord(DS_IOF_Archive& archive);

  std::vector<StripePair> stripes;
};

class QVK_PtclSysPhys_TraceLine : public QVK_PtclSysPhys_PntStripes {
 public:
  // Squared distance the traced particle moves from the point before the last before a point is left
  // behind.
  static constexpr float kSpacingSquared = 9.0f;

  QVK_PtclSysPhys_TraceLine();

  // A new stripe at the end for `particle`, with no points yet.
  void StartTrace(const ParticleHandle& particle);
  // Steps every stripe's points; a stripe whose particle is gone fades out and goes once its last point
  // has died; a particle that wrapped this step starts a new stripe and leaves the old trail where it
  // was; otherwise the stripe's head follows the particle. Makes no particles.
  void Advance(ParticleVector& created, const ParticleVector* parents, float dt) override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  JitterGraphPrm traceLifetime;        // seconds a trail point lives (raw tenths)
  JitterGraphPrm traceSizeOverAge;     // a point's size over its age
  JitterGraphPrm traceOpacityOverAge;  // a point's opacity over its age

 private:
  // The stripe's last point follows its particle's world origin; a point is left behind once the
  // particle is 3 units from the point before.
  void AddTracePoint(StripePair& stripe);
  // Makes a trail point at `origin` for the traced particle, or makes `reuse` into one (the same values
  // and draws as a new point, on the old record).
  ParticleHandle MakeTracePoint(const D3DXVECTOR3& origin, const QVK_Particle& traced, QVK_Particle* reuse);

  ParticleVector unused_;  // the points physics report no particles; kept to pass them a vector
};

// The most points one line has. A line is drawn across a slide at most: 1,025 points are a segment every two
// pixels of a line across a 2K slide, and finer detail shows nothing more, while every point is stepped and
// built into the line's band every frame (a tree's lines together hold no more than kMaxParticlesPerTree).
inline constexpr unsigned int kMaxLinePoints = 1025;

class QVK_PtclSysPhys_Curves : public QVK_PtclSysPhys_PntStripes {
 public:
  QVK_PtclSysPhys_Curves();

  // For each parent, in order: a curve particle below it (relative to it and dying with it) with its
  // steps and its line, a stripe for them, and the curve particle in `created`; while the lines' points
  // and the curve particles fit the node's bound and the tree's room (see above), no further.
  void Spawn(ParticleVector& created, const ParticleVector* parents) override;
  // The points of each new line (at most kMaxLinePoints).
  virtual size_t PointsPerLine() const = 0;
  // Steps the curve particles and drops the stripes whose curve particle has died.
  void Advance(ParticleVector& created, const ParticleVector* parents, float dt) override;

  // The line of a new curve particle.
  virtual DS_SafePtr<QVK_PtclSysPhys_Points> BuildCurve(QVK_Particle& curve) = 0;
  // Reads this kind's own fields for `version` (its class name and version already read) and the curves
  // record after them, as its registered reader does: what a stripe-line node reads of its own physics.
  virtual void ReadFields(DS_IOF_Archive& archive, uint32_t version) = 0;

  // The groups the stripe-line nodes shape their bands by every frame: the size of a line (a percentage
  // when the line is wrapped onto a shape), and the width and alpha along it.
  const JitterGraphPrm& LineSize() const { return curveFactor2Prm; }
  const JitterGraphPrm& LineWidth() const { return curveFactor1Prm; }
  const JitterGraphPrm& LineAlpha() const { return opacityOverAgePrm; }
  // The curve particle's steps: its parent's age, the four factors, its opacity over its age, its spin.
  void AttachPointTransforms(QVK_Particle& curve);

  // Reads the curves record (header included) and the records that follow it.
  void ReadCurvesRecord(DS_IOF_Archive& archive);

  GeometryCurveParams spinParams;
  JitterGraphPrm curveFactor2Prm;    // profile scale
  JitterGraphPrm curveFactor1Prm;    // width scale
  JitterGraphPrm opacityOverAgePrm;  // the curve particle's opacity over its age
  JitterGraphPrm curveFactor3Prm;    // visible start
  JitterGraphPrm curveFactor4Prm;    // visible end

 protected:
  // Steps each stripe's curve particle and erases the stripes whose curve particle died; calls
  // `live(stripe)` for every stripe that stays.
  template <class Live>
  void StepCurves(float dt, Live&& live);
  // The variants' start: second factor and opacity raw values 1.
  void ShowByDefault();
};

// Sets a curve particle's four curve factors from the physics' groups at its age, each with a fresh
// random jitter draw (in factor order).
class PtclTr_LineGeom : public QVK_PtclTransform {
 public:
  explicit PtclTr_LineGeom(const QVK_PtclSysPhys_Curves* curves) : curves(curves) {}
  bool Step(float dt, QVK_Particle& particle) override;
  const QVK_PtclSysPhys_Curves* curves;
};

class QVK_PtclSysPhys_LineCurv : public QVK_PtclSysPhys_Curves {
 public:
  // segmentCount + 1 points evenly from (0, 0, 0) to (1, 0, 0); a count of 0 gives one point at 0.
  DS_SafePtr<QVK_PtclSysPhys_Points> BuildCurve(QVK_Particle& curve) override;
  size_t PointsPerLine() const override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  void ReadFields(DS_IOF_Archive& archive, uint32_t version) override { ReadBody(archive, version); }

  MediaParamT<unsigned int> segmentCount{10};
};

class QVK_PtclSysPhys_FractalCurv : public QVK_PtclSysPhys_Curves {
 public:
  // The deepest subdivision a line is built with: 2^10 + 1 points, kMaxLinePoints.
  static constexpr unsigned int kMaxDepth = 10;
  static_assert((size_t{1} << kMaxDepth) + 1 == kMaxLinePoints);

  QVK_PtclSysPhys_FractalCurv();

  DS_SafePtr<QVK_PtclSysPhys_Points> BuildCurve(QVK_Particle& curve) override;
  size_t PointsPerLine() const override;
  // The clock, the curve particles, then every midpoint after the two points it lies between.
  void Advance(ParticleVector& created, const ParticleVector* parents, float dt) override;
  // Steps the points strictly between a and b, each after the two it was made between.
  void StepSubdivision(const ParticleVector& points, size_t a, size_t b);
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  void ReadFields(DS_IOF_Archive& archive, uint32_t version) override { ReadBody(archive, version); }

  MediaParamT<unsigned int> subdivisionDepth{5};
  UINTSclaleTo<float> displacement;  // largest offset as a fraction of the segment split
  MediaSpeedParam changeSpeed;       // offset changes per second
};

// A fractal midpoint: it drifts between random offsets perpendicular to the segment between the two
// points it was made between, at the curve's clock.
class PtclTr_FractalPnt : public QVK_PtclTransform {
 public:
  PtclTr_FractalPnt(const QVK_PtclSysPhys_FractalCurv* curve, const ParticleHandle& left,
                    const ParticleHandle& right, float from, float to, float phase)
      : curve(curve), left(left), right(right), from(from), to(to), phase(phase) {}
  bool Step(float dt, QVK_Particle& particle) override;

  const QVK_PtclSysPhys_FractalCurv* curve;
  ParticleHandle left;
  ParticleHandle right;
  float from;
  float to;
  float phase;
};

class QVK_PtclSysPhys_RandomCurv : public QVK_PtclSysPhys_Curves {
 public:
  QVK_PtclSysPhys_RandomCurv();

  // Points on one random walk, moving towards a second.
  DS_SafePtr<QVK_PtclSysPhys_Points> BuildCurve(QVK_Particle& curve) override;
  size_t PointsPerLine() const override { return size_t{PointCount()} + 1; }
  // The clock, the curve particles; a stripe whose change is due heads for a new walk; the points move
  // by the clock's step.
  void Advance(ParticleVector& created, const ParticleVector* parents, float dt) override;
  // One random walk of PointCount() + 1 points from (0, 0, 0) to (1, 0, 0).
  void MakeRandomPolyline(std::vector<D3DXVECTOR3>& out) const;
  // The walk's step count: pointCount, at least 1.
  unsigned int PointCount() const;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  void ReadFields(DS_IOF_Archive& archive, uint32_t version) override { ReadBody(archive, version); }

  MediaParamT<unsigned int> pointCount{20};
  UINTSclaleTo<float> deviation;  // bound of the walk's random cross terms
  MediaSpeedParam changeSpeed;    // new walks per second

 private:
  std::vector<D3DXVECTOR3> walk_;  // kept to reuse its storage
  ParticleVector unused_;          // the points physics report no particles
};

class PtclTr_PerlinOctave;

// The curve particle's step that moves every octave's ring on.
class PtclTr_PerlinCurve : public QVK_PtclTransform {
 public:
  explicit PtclTr_PerlinCurve(const QVK_PtclSysPhys_PerlinCurv* curve) : curve(curve) {}
  bool Step(float dt, QVK_Particle& particle) override;

  // The octaves, octave 1 first: PtclTr_PerlinOctave steps that the line's points share.
  std::vector<TransformHandle> octaves;
  const QVK_PtclSysPhys_PerlinCurv* curve;
};

// One noise value that drifts from `from` to `to` as its phase runs from 0 to 1.
struct NoiseRingEntry {
  float from = 0.0f;
  float to = 0.0f;
  float phase = 0.0f;
  float current = 0.0f;
};

// Draws the phase, the start and the target of each entry (in that order); each starts at its start.
void FillNoiseRing(std::vector<NoiseRingEntry>& ring, size_t first);
// Grows the ring to `size` entries, drawing only the new ones.
void ResizeNoiseRing(std::vector<NoiseRingEntry>& ring, size_t size);

// One octave of a Perlin curve: a ring of noise values that its points read at their place along the
// line, adding the weighted, eased value to their sideways offset.
class PtclTr_PerlinOctave : public QVK_PtclTransform {
 public:
  PtclTr_PerlinOctave(const QVK_PtclSysPhys_PerlinCurv* curve, unsigned int nodes, float weight);
  // Displaces a point of the line.
  bool Step(float dt, QVK_Particle& particle) override;
  // Moves every entry of the ring on by the ring clock's step.
  void AdvanceRing();

  int index = QVK_Particle::kOffsetX;
  const QVK_PtclSysPhys_PerlinCurv* curve;
  unsigned int spans;
  float weight;
  std::vector<NoiseRingEntry> ring;
};

class QVK_PtclSysPhys_PerlinCurv : public QVK_PtclSysPhys_Curves {
 public:
  QVK_PtclSysPhys_PerlinCurv();

  // The octaves on the curve particle and the line's points, each sharing every octave.
  DS_SafePtr<QVK_PtclSysPhys_Points> BuildCurve(QVK_Particle& curve) override;
  // Both clocks, the curve particles (which move the rings), then every point of each line.
  void Advance(ParticleVector& created, const ParticleVector* parents, float dt) override;
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  void ReadFields(DS_IOF_Archive& archive, uint32_t version) override { ReadBody(archive, version); }

  // Every line keeps a ring of noise nodes per octave, moved every frame, and its finest octave's nodes
  // are points of the line: base nodes beyond kMaxPerlinBaseNodes count as that many, and octaves are
  // dropped from the finest while there are more than kMaxPerlinOctaves or the finest has more than
  // kMaxPerlinNodes nodes. A line of a few nodes and a handful of octaves is an ordinary one; these
  // bounds keep a damaged record from giving each line thousands of nodes: ten octaves already ripple
  // with a node every few pixels of a line across a 2K slide, and every point reads every octave every frame.
  static constexpr uint64_t kMaxPerlinBaseNodes = 512;
  static constexpr unsigned int kMaxPerlinOctaves = 10;
  static constexpr uint64_t kMaxPerlinNodes = kMaxLinePoints;
  // The first octave's two nodes per base node always fit a line.
  static_assert(2 * kMaxPerlinBaseNodes <= kMaxPerlinNodes);

  // The octaves a line is built with (octaveCount, at least 1) and the node count of octave k (from
  // 1): (2^(k - 1) + 1) x baseNodes, baseNodes at least 1; both cut as above, so that no line has more
  // than kMaxLinePoints points.
  unsigned int Octaves() const;
  uint64_t NodesOf(unsigned int k) const;
  // Points of a line: n + (n - 1) x pointsPerSpan for the finest octave's n nodes, cut likewise.
  uint64_t LinePoints() const;
  size_t PointsPerLine() const override { return static_cast<size_t>(LinePoints()); }

  MediaParamT<unsigned int> pointsPerSpan{5};
  JitterGraphPrm amplitude;  // strength of the displacement, over the place along the line
  MediaParamT<unsigned int> octaveCount{2};
  MediaParamT<unsigned int> baseNodes{1};
  MediaSpeedParam ringSpeed;    // noise targets reached per second
  MediaSpeedParam scrollSpeed;  // line lengths per second the noise slides along the line
};

// Advances an owner's speed clock by dt: the step (speed x dt), the accumulated clock and the last dt.
void AdvanceSpeedClock(MediaSpeedParam& speed, float dt);
