/*
 * Keeps lines of particles as stripes, each pairing one particle with the points drawn for it, and
 * builds, steps and reads five kinds of them. Trails grow behind moving particles, while the curve
 * kinds make one line per parent in Spawn(), with the shape left to BuildCurve(). The animated
 * curves share a clock scheme: Advance() first moves the speed clocks, then steps the curve
 * particles, then the points, whose steps take their time from the clock and not from the frame's
 * dt. Random draws are taken in a fixed order throughout, so reordering statements changes the
 * lines that a given random sequence produces.
 */
#include "particles/sources/line_physics.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "platform/sys/crt_rand.h"

namespace {

// Name and version are read only to move the stream past them, for records whose layout doesn't
// depend on the version.
void SkipHeader(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
}

// A particle of a line: flags 0, no parent, no steps, reset, at `position`.
ParticleHandle LinePoint(const D3DXVECTOR3& position) {
  ParticleHandle point(new QVK_Particle());
  point->Reset();
  point->position = position;
  return point;
}

DS_SafePtr<QVK_PtclSysPhys_Points> PointsOf(ParticleVector points) {
  DS_SafePtr<QVK_PtclSysPhys_Points> holder(new QVK_PtclSysPhys_Points());
  holder->particles = std::move(points);
  return holder;
}

// A value drawn uniformly in [-1, 1].
float RandSigned() {
  return platform::RandUnit() * 2.0f - 1.0f;
}

// 3s^2 - 2s^3.
float Smooth(float s) {
  // Eases 0 to 0, 0.5 to 0.5 and 0.25 to 0.15625. The slope is zero at both ends, so a noise value
  // arrives at one target and leaves for the next without a kink.
  return (3.0f - 2.0f * s) * s * s;
}

}  // namespace

// Must run before the steps that read lastStep or localTime, or they work with the previous
// frame's values. At a speed of 5 and a dt of 0.02 the clock moves by 0.1, so a whole unit takes
// ten frames.
void AdvanceSpeedClock(MediaSpeedParam& speed, float dt) {
  speed.lastStep = speed.result * dt;
  speed.localTime += speed.lastStep;
  speed.lastClock = dt;
}

// ---- stripes --------------------------------------------------------------------------------------------

void QVK_PtclSysPhys_PntStripes::Clear() {
  for (StripePair& stripe : stripes) {
    if (stripe.particle) stripe.particle->LeaveTally();
    if (!stripe.points) continue;
    for (const ParticleHandle& point : stripe.points->particles) {
      if (point) point->LeaveTally();
    }
  }
  stripes.clear();
}

void QVK_PtclSysPhys_PntStripes::AppendStripe(const ParticleHandle& particle,
                                              const DS_SafePtr<QVK_PtclSysPhys_Points>& points) {
  stripes.push_back(StripePair{particle, points});
}

// A position past the end is ignored. The following stripe moves into the erased position, so a
// loop that erases must look at the same index again.
void QVK_PtclSysPhys_PntStripes::EraseStripe(size_t position) {
  if (position < stripes.size()) stripes.erase(stripes.begin() + static_cast<std::ptrdiff_t>(position));
}

void QVK_PtclSysPhys_PntStripes::ReadStripesRecord(DS_IOF_Archive& archive) {
  SkipHeader(archive);
  ReadPhysicsRecord(archive);
}

// ---- trace line -----------------------------------------------------------------------------------------

QVK_PtclSysPhys_TraceLine::QVK_PtclSysPhys_TraceLine() {
  traceLifetime.value.Configure(0.1f, 0.0f, 10);
  traceSizeOverAge.value.Configure(1.0f, 0.0f, 20);
  traceOpacityOverAge.value.Configure(0.01f, 0.0f, 100);
  auto fade = DS_SafePtr<QVK_VGraph>(new QVK_VGraph_QBezier());
  // The middle point already sits at zero opacity at age 0.05, which makes a trail point lose most
  // of its opacity early and run out at zero.
  fade->SetGraphPoints({{0.0f, 1.0f}, {0.05f, 0.0f}, {1.0f, 0.0f}});
  traceOpacityOverAge.graph.SetGraph(fade);
}

void QVK_PtclSysPhys_TraceLine::StartTrace(const ParticleHandle& particle) {
  AppendStripe(particle, DS_SafePtr<QVK_PtclSysPhys_Points>(new QVK_PtclSysPhys_Points()));
}

void QVK_PtclSysPhys_TraceLine::Advance(ParticleVector&, const ParticleVector*, float dt) {
  // The count is read again at every turn: stripes started during the walk are handled in this call.
  for (size_t i = 0; i < stripes.size();) {
    // The points are aged before the head is renewed below, so a head made in this call doesn't
    // lose a frame of its life, and a trail that empties here is noticed at once.
    if (stripes[i].points) stripes[i].points->Advance(unused_, nullptr, dt);
    const bool fading = !stripes[i].particle || stripes[i].particle->IsDead();
    const bool empty = !stripes[i].points || stripes[i].points->particles.empty();
    if (fading) {
      if (empty) {
        EraseStripe(i);
      } else {
        ++i;
      }
      continue;
    }
    // The test for points also ends the walk. The stripe started here is reached later in this
    // same call with the wrapped particle; being empty, it gets its first point instead of
    // starting yet another stripe.
    if (!empty && stripes[i].particle->IsFlag5InChain()) {
      // A wrap cuts the trail: the old one stays where it is and fades.
      const ParticleHandle traced = stripes[i].particle;
      StartTrace(traced);
      stripes[i].particle = ParticleHandle();
    } else if (stripes[i].points) {
      AddTracePoint(stripes[i]);
    }
    ++i;
  }
}

// Needs both the particle and the points of the stripe. The last point is a moving head, and
// spacing is measured from the fixed point before it. With that one at x = 0, a particle at x = 2
// (squared distance 4) only moves the head; at x = 3 (9) the head stays there for good and a new
// head is added on the same spot. The first two points are added without a distance test.
void QVK_PtclSysPhys_TraceLine::AddTracePoint(StripePair& stripe) {
  const QVK_Particle& traced = *stripe.particle;
  const D3DXVECTOR3 origin = traced.GetWorldOrigin();
  ParticleVector& points = stripe.points->particles;
  if (points.size() >= 2) {
    MakeTracePoint(origin, traced, points.back().Get());
    const D3DXVECTOR3 gap = points[points.size() - 2]->GetWorldPosition() - origin;
    if (D3DXVec3LengthSq(&gap) < kSpacingSquared) return;
  }
  GrowFor(points, 1);
  points.push_back(MakeTracePoint(origin, traced, nullptr));
}

// Returns a new point, or an empty handle when `reuse` was remade in place, since the caller's
// list already holds it. Size and opacity factors are taken from the traced particle at this
// moment, so points left behind keep the look it had when it passed. The opacity factor is capped:
// 0.8 under a parent's 2 gives 1, not 1.6.
ParticleHandle QVK_PtclSysPhys_TraceLine::MakeTracePoint(const D3DXVECTOR3& origin, const QVK_Particle& traced,
                                                         QVK_Particle* reuse) {
  const float lifetime = traceLifetime.At(0.0f, 0.0f);
  const float sizeFactor = traced.size * (traced.parent ? traced.parent->GetWorldSize() : 1.0f);
  const float opacityFactor =
      std::min(1.0f, traced.opacity * (traced.parent ? traced.parent->GetWorldParam2() : 1.0f));
  ParticleHandle made;
  QVK_Particle* point = reuse;
  if (point == nullptr || point->transforms.size() != 5) {
    made = ParticleHandle(new QVK_Particle());
    point = made.Get();
    point->transforms.reserve(5);
    // The order of these five steps is relied on below: the reuse branch finds the lifetime in
    // slot 0 and the factors in slots 3 and 4 by unchecked casts. Adding, removing or moving a
    // step means changing those indices and the count of 5 as well.
    AppendTransform(*point, new PtclTr_MaxAge(lifetime));
    AppendTransform(*point, new PtclTr_TimePrm(QVK_Particle::kSize, &traceSizeOverAge));
    AppendTransform(*point, new PtclTr_TimePrm(QVK_Particle::kOpacity, &traceOpacityOverAge));
    AppendTransform(*point, new PtclTr_PrmMultiplicator(QVK_Particle::kSize, sizeFactor));
    AppendTransform(*point, new PtclTr_PrmMultiplicator(QVK_Particle::kOpacity, opacityFactor));
  } else {
    // The record of the point it replaces, made new: the same draws and values as a fresh point.
    static_cast<PtclTr_MaxAge&>(*point->transforms[0]).lifetime = lifetime;
    // Slots 1 and 2 need no refresh, as they point at this physics' own graph groups.
    static_cast<PtclTr_PrmMultiplicator&>(*point->transforms[3]).factor = sizeFactor;
    static_cast<PtclTr_PrmMultiplicator&>(*point->transforms[4]).factor = opacityFactor;
  }
  point->flags = 0;
  point->parent = ParticleHandle();
  point->Reset();
  point->position = origin;
  // A step of no time runs the transforms once, so the point has its size and opacity in the frame
  // it is made.
  point->Update(0.0f);
  return made;
}

void QVK_PtclSysPhys_TraceLine::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadCustomGraph(archive, traceLifetime);
  ReadCustomGraph(archive, traceSizeOverAge);
  ReadCustomGraph(archive, traceOpacityOverAge);
  ReadStripesRecord(archive);
}

// ---- curves ---------------------------------------------------------------------------------------------

QVK_PtclSysPhys_Curves::QVK_PtclSysPhys_Curves() {
  curveFactor1Prm.value.SetValue(1);
  curveFactor3Prm.value.SetValue(1);
  curveFactor4Prm.value.SetValue(1);
  auto flat = DS_SafePtr<QVK_VGraph>(new QVK_VGraph_Line());
  // A graph that is flat at 0 puts the visible start at the beginning of the line at every age.
  flat->SetGraphPoints({{0.0f, 0.0f}, {0.25f, 0.0f}, {0.75f, 0.0f}, {1.0f, 0.0f}});
  curveFactor3Prm.graph.SetGraph(flat);
}

// Called by the fractal, random and Perlin constructors. The straight line doesn't call it and
// keeps the groups' own defaults until a record is read.
void QVK_PtclSysPhys_Curves::ShowByDefault() {
  curveFactor2Prm.value.SetValue(1);
  opacityOverAgePrm.value.SetValue(1);
}

void QVK_PtclSysPhys_Curves::AttachPointTransforms(QVK_Particle& curve) {
  // The inherited age comes first because PtclTr_LineGeom reads normalisedAge to look up its
  // factors.
  AppendTransform(curve, new PtclTr_InheritAge);
  AppendTransform(curve, new PtclTr_LineGeom(this));
  AppendTransform(curve, new PtclTr_TimePrm(QVK_Particle::kOpacity, &opacityOverAgePrm));
  // The draws go into locals because C++ leaves the order in which function arguments are
  // evaluated unspecified.
  const float startRandom = RandSigned();
  const float weight = platform::RandUnit();
  const float sign = (platform::Rand() & 1) != 0 ? 1.0f : -1.0f;
  AppendTransform(curve, new PtclTr_StandardSpin(&spinParams, startRandom, weight, sign));
}

// Without a parent list nothing is made. The budget counts whole lines: a straight line of 10
// segments costs 12 particles, 11 points and the curve particle, so the node holds
// kMaxParticlesPerNode / 12 of them, rounded down, less the stripes it already has.
void QVK_PtclSysPhys_Curves::Spawn(ParticleVector& created, const ParticleVector* parents) {
  if (parents == nullptr) return;
  // A line is its curve particle and its points; every line of a physics has as many.
  const size_t perLine = PointsPerLine() + 1;
  const size_t most = kMaxParticlesPerNode / perLine;
  // The comparison guards the unsigned subtraction, which would wrap to a huge count if there were
  // more stripes than `most`.
  const size_t lines = stripes.size() < most ? std::min(parents->size(), most - stripes.size()) : 0;
  GrowFor(created, lines);
  size_t made = 0;
  for (const ParticleHandle& parent : *parents) {
    // The tree's room is asked for again at each parent, since every line made uses some of it.
    if (made == lines || TreeParticleRoom() < perLine) break;
    ParticleHandle curve = NewChildParticle(parent);
    AttachPointTransforms(*curve);
    curve->SetFlag(QVK_Particle::kParentRelative | QVK_Particle::kDiesWithParent);
    // BuildCurve() comes after the common steps are attached, so a step it adds to the curve
    // particle, as the Perlin curve does, runs last. The stripe and `created` share the same curve
    // particle.
    AppendStripe(curve, BuildCurve(*curve));
    created.push_back(std::move(curve));
    ++made;
  }
}

// `live` runs right after the stripe's curve particle was stepped, so it can count on that
// particle's state. It gets a reference into `stripes` and must not add or erase stripes.
template <class Live>
void QVK_PtclSysPhys_Curves::StepCurves(float dt, Live&& live) {
  for (size_t i = 0; i < stripes.size();) {
    QVK_Particle* curve = stripes[i].particle.Get();
    if (curve == nullptr || !curve->Update(dt)) {
      EraseStripe(i);
      continue;
    }
    live(stripes[i]);
    ++i;
  }
}

// Enough for a straight line, whose points never move within the unit frame; only its curve
// particle changes.
void QVK_PtclSysPhys_Curves::Advance(ParticleVector&, const ParticleVector*, float dt) {
  StepCurves(dt, [](StripePair&) {});
}

// The version is kept here because it decides the layout: a version 1 record has no third and
// fourth factor, and these keep the values set in the constructor.
void QVK_PtclSysPhys_Curves::ReadCurvesRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  ReadGeometryCurveParams(archive, spinParams);
  ReadCustomGraph(archive, curveFactor2Prm);
  ReadCustomGraph(archive, curveFactor1Prm);
  ReadCustomGraph(archive, opacityOverAgePrm);
  if (version >= 2) {
    ReadCustomGraph(archive, curveFactor3Prm);
    ReadCustomGraph(archive, curveFactor4Prm);
  }
  ReadStripesRecord(archive);
}

bool PtclTr_LineGeom::Step(float, QVK_Particle& particle) {
  const float age = particle.normalisedAge;
  // The line block starts with curveFactor1Prm, whereas the record stores curveFactor2Prm first.
  // Readers of lineBlock depend on this order.
  const JitterGraphPrm* groups[4] = {&curves->curveFactor1Prm, &curves->curveFactor2Prm, &curves->curveFactor3Prm,
                                     &curves->curveFactor4Prm};
  for (int k = 0; k < 4; ++k) {
    unsigned int hint = 1;
    particle.lineBlock[k] = groups[k]->At(platform::RandUnit(), age, &hint);
  }
  return true;
}

// ---- straight curve -------------------------------------------------------------------------------------

DS_SafePtr<QVK_PtclSysPhys_Points> QVK_PtclSysPhys_LineCurv::BuildCurve(QVK_Particle&) {
  // Four segments give x = 0, 0.25, 0.5, 0.75 and 1. The cap leaves room for the extra end point,
  // so the line stays within kMaxLinePoints.
  const unsigned int n = std::min<unsigned int>(segmentCount.value, kMaxLinePoints - 1);
  ParticleVector points;
  points.reserve(n + 1);
  for (unsigned int i = 0; i <= n; ++i) {
    // A line of no segments is a single point at its start.
    const float x = n == 0 ? 0.0f : static_cast<float>(i) / static_cast<float>(n);
    points.push_back(LinePoint(D3DXVECTOR3(x, 0.0f, 0.0f)));
  }
  return PointsOf(std::move(points));
}

size_t QVK_PtclSysPhys_LineCurv::PointsPerLine() const {
  // Must give the same count as BuildCurve(), because Spawn() budgets with it before the line
  // exists.
  return size_t{std::min<unsigned int>(segmentCount.value, kMaxLinePoints - 1)} + 1;
}

void QVK_PtclSysPhys_LineCurv::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadUInt(segmentCount.value);
  ReadCurvesRecord(archive);
}

// ---- fractal curve --------------------------------------------------------------------------------------

QVK_PtclSysPhys_FractalCurv::QVK_PtclSysPhys_FractalCurv() {
  ShowByDefault();
  displacement.Configure(0.004f, 0.0f, 50);
  changeSpeed.Configure(0.1f, 0.0f, 50);
}

// Each pass puts a midpoint between every pair of neighbours, so a depth of 2 takes the line from
// 2 points to 3 and then 5. A midpoint holds on to the two neighbours it had when it was made, not
// those that later passes put beside it.
DS_SafePtr<QVK_PtclSysPhys_Points> QVK_PtclSysPhys_FractalCurv::BuildCurve(QVK_Particle&) {
  const unsigned int depth = std::min(subdivisionDepth.value, kMaxDepth);
  ParticleVector line;
  line.reserve((size_t{1} << depth) + 1);
  line.push_back(LinePoint(D3DXVECTOR3(0.0f, 0.0f, 0.0f)));
  line.push_back(LinePoint(D3DXVECTOR3(1.0f, 0.0f, 0.0f)));
  ParticleVector next;
  next.reserve(line.capacity());
  for (unsigned int pass = 0; pass < depth; ++pass) {
    next.clear();
    for (size_t i = 0; i + 1 < line.size(); ++i) {
      next.push_back(line[i]);
      ParticleHandle middle(new QVK_Particle());
      middle->Reset();
      const float phase = platform::RandUnit();
      const float from = RandSigned();
      const float to = RandSigned();
      AppendTransform(*middle, new PtclTr_FractalPnt(this, line[i], line[i + 1], from, to, phase));
      // The midpoint is placed now because midpoints of the next pass compute their position from
      // it.
      middle->Update(0.0f);
      next.push_back(std::move(middle));
    }
    // The loop copies only the left point of each pair, so the end of the line is added here.
    next.push_back(line.back());
    line.swap(next);
  }
  return PointsOf(std::move(line));
}

size_t QVK_PtclSysPhys_FractalCurv::PointsPerLine() const {
  return (size_t{1} << std::min(subdivisionDepth.value, kMaxDepth)) + 1;
}

void QVK_PtclSysPhys_FractalCurv::Advance(ParticleVector&, const ParticleVector*, float dt) {
  AdvanceSpeedClock(changeSpeed, dt);
  StepCurves(dt, [this](StripePair& stripe) {
    if (!stripe.points) return;
    const ParticleVector& points = stripe.points->particles;
    const size_t n = points.size();
    if (n == 0) return;
    // The line has 2^depth + 1 points, so index (n - 1) / 2 is the midpoint of the first pass: 2
    // for five points. It must be stepped before the halves, which hang on it. A line of only its
    // two ends has no midpoint and is left alone.
    const size_t m = (n - 1) / 2;
    if (m == 0) return;
    points[m]->Update(0.0f);
    StepSubdivision(points, 0, m);
    StepSubdivision(points, m, n - 1);
  });
}

// Expects points a and b to be up to date and b - a to be a power of two, so that halving finds
// the same pairs as BuildCurve(). It recurses into the left half and loops on the right: for 0 to
// 4 it steps point 2, then 1, then 3. In any other order a point would be placed from a
// neighbour's old position.
void QVK_PtclSysPhys_FractalCurv::StepSubdivision(const ParticleVector& points, size_t a, size_t b) {
  size_t k = a + (b - a) / 2;
  while (k > a) {
    points[k]->Update(0.0f);
    StepSubdivision(points, a, k);
    a = k;
    k = a + (b - a) / 2;
  }
}

void QVK_PtclSysPhys_FractalCurv::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadUInt(subdivisionDepth.value);
  ReadAndNotify(archive, displacement);
  // A version 1 record has no change speed, and the constructor's value stays.
  if (version >= 2) ReadAndNotify(archive, changeSpeed);
  ReadCurvesRecord(archive);
}

bool PtclTr_FractalPnt::Step(float, QVK_Particle& particle) {
  // The frame's dt is ignored. A phase of 0.9 with a clock step of 0.3 becomes 0.2: the old target
  // turns into the start and a new target is drawn, so the offset carries on from where it was
  // heading.
  phase += curve->changeSpeed.lastStep;
  if (phase > 1.0f) {
    from = to;
    phase -= 1.0f;
    to = RandSigned();
    // A step of more than one change (a fast change speed, or a long frame) passes the offsets it skipped:
    // the phase keeps only its fraction, since the fade past 1 grows as the fifth power of the phase and would
    // throw the point, and every point built on it, far off the line.
    if (phase > 1.0f) phase -= std::floor(phase);
  }
  // Quintic easing, 0 at phase 0, 0.5 at 0.5 and 1 at 1, flat at both ends so that a change of
  // target doesn't jerk.
  const float s = ((6.0f * phase - 15.0f) * phase + 10.0f) * phase * phase * phase;
  const float c = from + s * (to - from);
  const D3DXVECTOR3& l = left->position;
  const D3DXVECTOR3& r = right->position;
  const float d = curve->displacement.result;
  // The offset is the segment turned by 90 degrees in the xy plane, so it scales with the
  // segment's length and deeper midpoints move less. For a segment from (0, 0) to (1, 0), with c =
  // 0.5 and d = 0.2, the point lies at (0.5, 0.1).
  particle.position.x = (l.x + r.x) / 2.0f - (r.y - l.y) * c * d;
  particle.position.y = (l.y + r.y) / 2.0f + (r.x - l.x) * c * d;
  particle.position.z = (l.z + r.z) / 2.0f;
  return true;
}

// ---- random curve ---------------------------------------------------------------------------------------

QVK_PtclSysPhys_RandomCurv::QVK_PtclSysPhys_RandomCurv() {
  ShowByDefault();
  deviation.Configure(0.016f, 0.0f, 50);
  changeSpeed.Configure(0.1f, 0.0f, 50);
}

unsigned int QVK_PtclSysPhys_RandomCurv::PointCount() const {
  return std::clamp<unsigned int>(pointCount.value, 1, kMaxLinePoints - 1);
}

// Each step covers the remaining distance divided by the remaining steps, so the walk closes in on
// the end however it strays. With no deviation and n = 4 it takes steps of 0.25. The loop makes
// only the n - 1 inner points; the end is added exactly, and n = 1 gives just the two ends.
void QVK_PtclSysPhys_RandomCurv::MakeRandomPolyline(std::vector<D3DXVECTOR3>& out) const {
  const unsigned int n = PointCount();
  const float dev = deviation.result;
  const D3DXVECTOR3 end(1.0f, 0.0f, 0.0f);
  out.clear();
  out.reserve(n + 1);
  D3DXVECTOR3 c(0.0f, 0.0f, 0.0f);
  out.push_back(c);
  for (unsigned int i = 0; i + 1 < n; ++i) {
    const D3DXVECTOR3 d = end - c;
    const float length = D3DXVec3Length(&d) / static_cast<float>(n - i);
    const float r1 = platform::RandUnit() * 2.0f * dev - dev;
    const float r2 = platform::RandUnit() * 2.0f * dev - dev;
    D3DXVECTOR3 p = d;
    p.x = d.x + r1 * d.y;
    p.y = d.y + r2 * d.x;
    // Normalising first means that the random terms bend the direction of the step without
    // changing its length.
    D3DXVec3Normalize(&p, &p);
    c += p * length;
    out.push_back(c);
  }
  out.push_back(end);
}

DS_SafePtr<QVK_PtclSysPhys_Points> QVK_PtclSysPhys_RandomCurv::BuildCurve(QVK_Particle&) {
  std::vector<D3DXVECTOR3> a, b;
  MakeRandomPolyline(a);
  MakeRandomPolyline(b);
  ParticleVector points;
  points.reserve(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    ParticleHandle point = LinePoint(a[i]);
    // The velocity is the whole way from the first walk to the second, to be covered in one unit
    // of the speed clock rather than one second.
    point->velocity = b[i] - a[i];
    AppendTransform(*point, new PtclTr_Kinematic);
    points.push_back(std::move(point));
  }
  // The first point's age field holds the clock time of the next change.
  if (!points.empty()) points.front()->normalisedAge = changeSpeed.localTime + 1.0f;
  return PointsOf(std::move(points));
}

void QVK_PtclSysPhys_RandomCurv::Advance(ParticleVector&, const ParticleVector*, float dt) {
  AdvanceSpeedClock(changeSpeed, dt);
  const float clock = changeSpeed.localTime;
  StepCurves(dt, [this, clock](StripePair& stripe) {
    // The test for points must come first, since the first point carries the time of the next
    // change.
    if (!stripe.points || stripe.points->particles.empty()) return;
    ParticleVector& points = stripe.points->particles;
    if (clock > points.front()->normalisedAge) {
      MakeRandomPolyline(walk_);
      // A line built with another point count takes as many targets as both have.
      const size_t n = std::min(points.size(), walk_.size());
      // Aims from where the point is now, not from the old target, so a new walk begins without a
      // jump even if the last one wasn't reached exactly.
      for (size_t i = 0; i < n; ++i) points[i]->velocity = walk_[i] - points[i]->position;
      points.front()->normalisedAge = clock + 1.0f;
    }
    // The points move by the clock's step instead of dt, which matches velocities measured per
    // change. At a step of 0.1 they cover a tenth of the way each frame.
    stripe.points->Advance(unused_, nullptr, changeSpeed.lastStep);
  });
}

void QVK_PtclSysPhys_RandomCurv::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadUInt(pointCount.value);
  ReadAndNotify(archive, deviation);
  ReadAndNotify(archive, changeSpeed);
  ReadCurvesRecord(archive);
}

// ---- Perlin curve ---------------------------------------------------------------------------------------

void FillNoiseRing(std::vector<NoiseRingEntry>& ring, size_t first) {
  for (size_t i = first; i < ring.size(); ++i) {
    NoiseRingEntry& entry = ring[i];
    entry.phase = platform::RandUnit();
    entry.from = RandSigned();
    entry.to = RandSigned();
    // The value starts at `from` whatever the phase drawn; the first AdvanceRing() brings it to
    // its eased place.
    entry.current = entry.from;
  }
}

void ResizeNoiseRing(std::vector<NoiseRingEntry>& ring, size_t size) {
  const size_t first = ring.size();
  // The ring never shrinks, and entries it already has keep their values.
  if (size <= first) return;
  ring.resize(size);
  FillNoiseRing(ring, first);
}

// Needs at least two nodes, or there would be no span for the points to be spread over. NodesOf()
// gives no fewer.
PtclTr_PerlinOctave::PtclTr_PerlinOctave(const QVK_PtclSysPhys_PerlinCurv* curve, unsigned int nodes, float weight)
    : curve(curve), spans(nodes - 1), weight(weight) {
  ResizeNoiseRing(ring, nodes);
}

// Called once per step of the curve particle and not from Step(): the points share this octave,
// and moving the ring for each of them would tie its speed to the point count.
void PtclTr_PerlinOctave::AdvanceRing() {
  const float step = curve->ringSpeed.lastStep;
  for (NoiseRingEntry& entry : ring) {
    entry.phase += step;
    if (entry.phase > 1.0f) {
      entry.from = entry.to;
      entry.phase -= 1.0f;
      entry.to = RandSigned();
    }
    entry.current = entry.from + Smooth(entry.phase) * (entry.to - entry.from);
  }
}

bool PtclTr_PerlinOctave::Step(float, QVK_Particle& particle) {
  const float x = particle.position.x;
  unsigned int hint = 1;
  const float g = curve->amplitude.At(0.0f, x, &hint);
  // Place along the line plus scroll, counted in spans. With a scroll of 0.25, x = 0.5 and 3
  // spans, d is 2.25: the value lies between nodes 2 and 3, eased by Smooth(0.25) = 0.15625. The
  // modulo below lets a growing scroll run round the ring.
  const float d = (curve->scrollSpeed.localTime + x) * static_cast<float>(spans);
  const size_t nodes = ring.size();
  // Converting a float outside the range of uint64_t is undefined in C++, hence the bounds; a NaN
  // fails both comparisons and takes index 0.
  const uint64_t h = d > 0.0f && d < 1.8e19f ? static_cast<uint64_t>(d) : 0;
  const float f = d - static_cast<float>(h);
  float m = ring[h % nodes].current;
  if (f != 0.0f) m = m + Smooth(f) * (ring[(h + 1) % nodes].current - m);
  // Added and not assigned, so that the octaves sum up on the point.
  particle.offsetX += m * weight * g;
  return true;
}

bool PtclTr_PerlinCurve::Step(float, QVK_Particle&) {
  // The cast relies on BuildCurve() putting nothing but PtclTr_PerlinOctave steps in this list.
  for (const TransformHandle& octave : octaves) static_cast<PtclTr_PerlinOctave*>(octave.Get())->AdvanceRing();
  return true;
}

QVK_PtclSysPhys_PerlinCurv::QVK_PtclSysPhys_PerlinCurv() {
  ShowByDefault();
  amplitude.value.Configure(0.002f, 0.0f, 50);
  ringSpeed.Configure(0.05f, 0.0f, 50);
  scrollSpeed.Configure(0.01f, 0.0f, 0);
}

// k counts from 1, as 0 would make the shift negative. With one base node the octaves have 2, 3,
// 5, 9 nodes and so on; with three they have 6, 9, 15.
uint64_t QVK_PtclSysPhys_PerlinCurv::NodesOf(unsigned int k) const {
  const uint64_t base = std::clamp<uint64_t>(baseNodes.value, 1, kMaxPerlinBaseNodes);
  return ((uint64_t{1} << (k - 1)) + 1) * base;
}

unsigned int QVK_PtclSysPhys_PerlinCurv::Octaves() const {
  unsigned int k = std::clamp<unsigned int>(octaveCount.value, 1, kMaxPerlinOctaves);
  // The finest octave's nodes are points of the line: no more octaves than the line can hold.
  while (k > 1 && (k > kMaxPerlinOctaves || NodesOf(k) > kMaxPerlinNodes)) --k;
  return k;
}

uint64_t QVK_PtclSysPhys_PerlinCurv::LinePoints() const {
  const uint64_t n = NodesOf(Octaves());
  const uint64_t spans = n - 1;
  // NodesOf() is at least 2, so there is a span to divide by, and Octaves() keeps n within
  // kMaxLinePoints, so the subtraction can't wrap. The defaults give 3 nodes and 2 spans of 5
  // extra points, 13 in all.
  const uint64_t perSpan = std::min<uint64_t>(pointsPerSpan.value, (kMaxLinePoints - n) / spans);
  return n + spans * perSpan;
}

DS_SafePtr<QVK_PtclSysPhys_Points> QVK_PtclSysPhys_PerlinCurv::BuildCurve(QVK_Particle& curve) {
  auto* noise = new PtclTr_PerlinCurve(this);
  const unsigned int octaves = Octaves();
  noise->octaves.reserve(octaves);
  for (unsigned int k = 1; k <= octaves; ++k) {
    noise->octaves.emplace_back(static_cast<QVK_PtclTransform*>(
        new PtclTr_PerlinOctave(this, static_cast<unsigned int>(NodesOf(k)), 1.0f / static_cast<float>(k))));
  }
  const uint64_t count = LinePoints();
  ParticleVector points;
  points.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    ParticleHandle point =
        LinePoint(D3DXVECTOR3(static_cast<float>(i) / static_cast<float>(count - 1), 0.0f, 0.0f));
    // Copies the handles and not the octaves: all points of a line read the same rings, which the
    // curve particle's step moves once.
    point->transforms = noise->octaves;
    points.push_back(std::move(point));
  }
  AppendTransform(curve, noise);
  return PointsOf(std::move(points));
}

void QVK_PtclSysPhys_PerlinCurv::Advance(ParticleVector&, const ParticleVector*, float dt) {
  // Both clocks go first, then the curve particle moves the rings by ringSpeed's step, and only
  // then do the points read them. Points stepped earlier would show the previous frame's noise.
  AdvanceSpeedClock(ringSpeed, dt);
  AdvanceSpeedClock(scrollSpeed, dt);
  StepCurves(dt, [](StripePair& stripe) {
    if (!stripe.points) return;
    for (const ParticleHandle& point : stripe.points->particles) point->Update(0.0f);
  });
}

void QVK_PtclSysPhys_PerlinCurv::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadUInt(pointsPerSpan.value);
  // The layout depends on the version. Up to version 1 the displacement is turned off by a zero
  // value, version 2 stores the value without a graph, and fields that an older record lacks keep
  // their defaults.
  if (version <= 1) {
    amplitude.value.SetValue(0);
  } else if (version == 2) {
    ReadAndNotify(archive, amplitude.value);
  } else {
    ReadCustomGraph(archive, amplitude);
    archive.stream->ReadUInt(octaveCount.value);
    archive.stream->ReadUInt(baseNodes.value);
    ReadAndNotify(archive, ringSpeed);
    if (version >= 4) ReadAndNotify(archive, scrollSpeed);
  }
  ReadCurvesRecord(archive);
}
