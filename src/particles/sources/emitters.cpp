/*
 * Creates the particles of the emitting sources and reads the sources' records. An Emit call works
 * out from the parent's age how many particles are due, makes them at the end of the caller's
 * list, gives them a place, a direction and transforms, and finally has Keep copy the new handles
 * into the emitter's own list. The index of the first new particle links these steps. The figure
 * emitters share one loop and differ only in a placing function, while the field, stream, line and
 * path emitters run loops of their own. Records are nested: a class reads its own fields first and
 * the common emitter record last.
 */
#include "particles/sources/emitters.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/archive.h"
#include "core/class_registry.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "geometry/path_sample.h"
#include "geometry/shape.h"
#include "particles/sources/physics.h"
#include "platform/sys/crt_rand.h"

namespace {

using geometry::kPi;

// Truncation toward zero to a 32-bit integer, held to the integer range (a quotient beyond it, from a
// count no node could hold, counts as the largest).
int32_t Truncated(float x) {
  // Only a NaN differs from itself. It has to be caught here because converting it, or a value out
  // of range, to an integer is undefined.
  if (!(x == x)) return 0;
  // As a float this limit is 2147483648, so every value that passes both tests fits the integer.
  if (x >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

D3DXVECTOR3 TransformedByRotation(const D3DXVECTOR3& v, const D3DXMATRIX& rotation) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &rotation);
  return out;
}

const D3DXMATRIX& RotationOf(const ParticleHandle& parent) {
  // Static because the function returns a reference, which must outlive the call when there is no
  // parent.
  static const D3DXMATRIX identity = [] {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }();
  return parent ? parent->rotation : identity;
}

// The old emission-sector fields of early source records, as a sector figure.
void ReadOldSector(DS_IOF_Archive& archive, QVK_CustomFigure& figure) {
  uint32_t a = 0, b = 0, c = 0;
  archive.stream->ReadUInt(a);
  archive.stream->ReadUInt(b);
  archive.stream->ReadUInt(c);
  CreateVFigureSector(figure, a, b, c);
}

// A direction's degrees stored silently, then its matrix and vectors recomputed.
void ReadDirection(DS_IOF_Archive& archive, MediaDirection& direction) {
  unsigned int degrees = direction.value;
  archive.stream->ReadUInt(degrees);
  direction.Assign(degrees);
  direction.Update();
}

void ReadSector(DS_IOF_Archive& archive, MediaSector& sector) {
  ReadDirection(archive, sector);
  unsigned int spread = sector.spread.value;
  archive.stream->ReadUInt(spread);
  sector.spread.Assign(spread);
}

// A direction within the sector's spread around its direction: RandomVectorInArc over D +- W/2.
D3DXVECTOR3 SectorDirection(const MediaSector& sector) {
  const float d = static_cast<float>(sector.value);
  const float w = static_cast<float>(sector.spread.value);
  // A direction of 90 with a spread of 40 gives an arc from 70 to 110 degrees.
  return RandomVectorInArc(1.0f, d - w / 2.0f, d + w / 2.0f);
}

}  // namespace

// ---- QVK_PSGeometry_Emitter -----------------------------------------------------------------------------

QVK_PSGeometry_Emitter::QVK_PSGeometry_Emitter() = default;

// Counts the emission ticks passed during the step: the whole intervals at its end less those at
// its start. As both are counted from the start of the cycle, steps that follow on from each other
// add up without carrying a fraction. With count 8, duration 2 and pause 1 the interval is 0.25;
// at 3.5 s after the start c is 0.5, and a step of 0.3 gives 3 - 2 = 1 particle.
int QVK_PSGeometry_Emitter::CountEmissions(float dt, float t) const {
  const float n = static_cast<float>(count.value);
  const float d = duration.value;
  const float p = pause.value;
  const float since = t - start.value;
  if (since < 0.0f) return 0;
  // A count of 0 makes the interval infinite (or NaN with a duration of 0), and Truncated then
  // yields 0 for both terms.
  const float interval = d / n;
  const float c = static_cast<float>(std::fmod(static_cast<double>(since), static_cast<double>(d + p)));
  if (d > c + dt) return Truncated((c + dt) / interval) - Truncated(c / interval);
  // The emission window closes within this step, so only ticks up to the duration count: with the
  // numbers above, c = 1.9 gives 8 - 7 = 1.
  if (d > c) return Truncated(d / interval) - Truncated(c / interval);
  return 0;
}

// Appends the particles due in this step and returns the index of the first; without a parent, or
// with none due, that equals the size of the list and the callers' loops do nothing. Particles
// beyond the emitter's room are dropped, not postponed. With place false the caller has to set the
// position itself.
size_t QVK_PSGeometry_Emitter::EmitTimed(ParticleVector& out, float dt, const ParticleHandle& parent, bool place) {
  const size_t first = out.size();
  if (!parent) return first;
  const int wanted = CountEmissions(dt, parent->age);
  const size_t n = wanted > 0 ? std::min<size_t>(static_cast<size_t>(wanted), Room()) : 0;
  GrowFor(out, n);
  const bool relative = parentRelative.value != 0;
  for (size_t i = 0; i < n; ++i) {
    ParticleHandle particle = NewChildParticle(parent);
    if (relative) particle->SetFlag(QVK_Particle::kParentRelative);
    AppendTransform(*particle, new PtclTr_MaxAge(lifetime.value));
    // A parent-relative particle stores only the offset; any other starts from where the parent is
    // in the world now.
    if (place) particle->position = relative ? position.value : parent->GetWorldPosition() + position.value;
    QVK_PtclSys_Geometry::InitParticle(*particle);
    out.push_back(std::move(particle));
  }
  return first;
}

void QVK_PSGeometry_Emitter::AppendEnvelopes(QVK_Particle& particle, const ParticleHandle& parent) const {
  // The envelopes are taken at the parent's age at this moment, so particles born at different
  // times of its life get different factors.
  const float p = parent ? parent->normalisedAge : 0.0f;
  AppendTransform(particle, new PtclTr_PrmMultiplicator(QVK_Particle::kSize, EnvelopeAtBirth(sizeEnvelope, p)));
  AppendTransform(particle,
                  new PtclTr_PrmMultiplicator(QVK_Particle::kOpacity, EnvelopeAtBirth(opacityEnvelope, p)));
}

// Copies the handles rather than moving them, so the caller's list and the emitter refer to the
// same particles.
void QVK_PSGeometry_Emitter::Keep(const ParticleVector& out, size_t first) {
  Reserve(out.size() - first);
  particles.insert(particles.end(), out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

void QVK_PSGeometry_Emitter::ReadEmitterRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  // This is the version of the nested emitter record, independent of the one passed to the
  // ReadBody functions.
  archive.ReadClassHeader(name, version);
  archive.stream->ReadFloat(lifetime.value);
  archive.stream->ReadUInt(count.value);
  archive.stream->ReadFloat(duration.value);
  archive.stream->ReadFloat(pause.value);
  archive.stream->ReadFloat(start.value);
  ReadAndNotify(archive, speed.value);
  ReadAndNotify(archive, speed.jitter);
  archive.stream->ReadInt(parentRelative.value);
  // An older record leaves the figure alone, which keeps the one a ReadBody has just built from
  // old fields.
  if (version >= 2) figure.SetValue(DS_SafePtr<QVK_VFigure>(archive.ReadObject<QVK_VFigure>()));
  ReadGeometryRecord(archive);
}

// ---- the four figure emitters ---------------------------------------------------------------------------

template <class Place>
void QVK_PSGeometry_Emitter::EmitInFigure(ParticleVector& out, float dt, const ParticleHandle& parent,
                                          Place&& place) {
  const QVK_VFigure* shape = figure.value.Get();
  // Leaves before anything is made, so an emitter without a figure adds no particles.
  if (shape == nullptr) return;
  const size_t first = EmitTimed(out, dt, parent);
  const D3DXMATRIX& turn = RotationOf(parent);
  for (size_t i = first; i < out.size(); ++i) {
    QVK_Particle& p = *out[i];
    // The placing function sees the position set by EmitTimed and has to run before the envelopes
    // are appended and the particle is kept.
    place(p, *shape, turn);
    AppendEnvelopes(p, parent);
  }
  Keep(out, first);
}

void QVK_PSGeometry_Emitter::Launch(QVK_Particle& p, const ForceParams& forces) {
  // The direction has to be set before the call; its length scales the random speed.
  p.velocity = p.direction * SpeedAt(platform::RandUnit());
  AppendTransform(p, new PtclTr_StandardForces(&forces, &size));
  AppendTransform(p, new PtclTr_Kinematic);
}

void QVK_PSGeomEmit_Point::Emit(ParticleVector& out, float dt, const ParticleHandle& parent) {
  // Maps reverse 0 to a factor of 1 and reverse 1 to -1.
  const float flip = 1.0f - 2.0f * static_cast<float>(reverse.value);
  EmitInFigure(out, dt, parent, [&](QVK_Particle& p, const QVK_VFigure& shape, const D3DXMATRIX& turn) {
    D3DXVECTOR3 direction;
    shape.RandomPointAndDirection(&p.position, &direction, threeD.value == 1);
    direction *= flip;
    p.position = TransformedByRotation(p.position, turn);
    p.direction = TransformedByRotation(direction, turn);
    Launch(p, forces);
  });
}

void QVK_PSGeomEmit_Point::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // These fields come first in the old layout and have to be consumed even though they only serve
  // to build the figure.
  if (version < 2) ReadOldSector(archive, figure);
  archive.stream->ReadInt(threeD.value);
  ReadForceParams(archive, forces);
  if (version >= 3) {
    archive.stream->ReadInt(reverse.value);
  } else {
    reverse.value = 0;
  }
  ReadEmitterRecord(archive);
}

void QVK_PSGeomEmit_Circular::Emit(ParticleVector& out, float dt, const ParticleHandle& parent) {
  EmitInFigure(out, dt, parent, [&](QVK_Particle& p, const QVK_VFigure& shape, const D3DXMATRIX& turn) {
    // Taken before RandomPoint writes to the position, since both transforms below turn around or
    // move from this centre.
    const D3DXVECTOR3 centre = p.position;
    shape.RandomPoint(&p.position);
    p.position = TransformedByRotation(p.position, turn);
    const float circleWeight = platform::RandUnit();
    const float sign = (platform::Rand() & 1) != 0 ? -1.0f : 1.0f;
    auto* circle = new PtclTr_Circular(circleWeight, sign, centre, JitterRef(speed), &circleMode.value);
    AppendTransform(p, circle);
    AppendTransform(p, new PtclTr_Radial(platform::RandUnit(), centre, JitterRef(radialSpeed), &radialMode.value));
    // A step of zero length lets the circle set the velocity at once, so that the direction can be
    // derived from it before the first frame.
    circle->Step(0.0f, p);
    D3DXVec3Normalize(&p.direction, &p.velocity);
  });
}

void QVK_PSGeomEmit_Circular::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadInt(circleMode.value);
  if (version >= 2) {
    ReadAndNotify(archive, radialSpeed);
    ReadAndNotify(archive, radialSpeed.jitter);
    archive.stream->ReadInt(radialMode.value);
  } else {
    // Set explicitly, so that an old record does not inherit radial motion from the object's
    // earlier state.
    radialSpeed.SetValue(0);
    radialMode.value = 0;
  }
  ReadEmitterRecord(archive);
}

void QVK_PSGeomEmit_Sector::Emit(ParticleVector& out, float dt, const ParticleHandle& parent) {
  EmitInFigure(out, dt, parent, [&](QVK_Particle& p, const QVK_VFigure& shape, const D3DXMATRIX& turn) {
    // Only the direction follows the parent's rotation here; the point is used as the figure gives
    // it.
    p.direction = TransformedByRotation(SectorDirection(sector), turn);
    shape.RandomPoint(&p.position);
    Launch(p, forces);
  });
}

void QVK_PSGeomEmit_Sector::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version < 2) ReadOldSector(archive, figure);
  ReadSector(archive, sector);
  ReadForceParams(archive, forces);
  ReadEmitterRecord(archive);
}

void QVK_PSGeomEmit_Rect::Emit(ParticleVector& out, float dt, const ParticleHandle& parent) {
  EmitInFigure(out, dt, parent, [&](QVK_Particle& p, const QVK_VFigure& shape, const D3DXMATRIX& turn) {
    D3DXVECTOR3 direction;
    if (edgeMode.value == 0) {
      shape.RandomPoint(&p.position);
      direction = SectorDirection(sector);
    } else {
      // In this mode the figure supplies a direction along with the point, and the sector acts as
      // a turn applied to it.
      shape.RandomPointAndDirection(&p.position, &direction, false);
      const float u = platform::RandUnit() * 2.0f - 1.0f;
      // Together with the minus sign below this turns by the sector's direction plus u times half
      // its spread, less a full circle. For direction 90, spread 40 and u = 0.5 it gives 270 - 10
      // = 260, and turning by -260 equals turning by 100. The subtraction is unsigned and relies
      // on a direction of at most 360.
      const float degrees =
          static_cast<float>(360u - sector.value) - u * static_cast<float>(sector.spread.value) / 2.0f;
      D3DXMATRIX edge;
      D3DXMatrixRotationZ(&edge, -(degrees * kPi / 180.0f));
      direction = TransformedByRotation(direction, edge);
    }
    p.direction = TransformedByRotation(direction, turn);
    Launch(p, forces);
  });
}

void QVK_PSGeomEmit_Rect::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version < 2) {
    uint32_t w = 0, h = 0;
    archive.stream->ReadUInt(w);
    archive.stream->ReadUInt(h);
    std::unique_ptr<QVK_VFigure_Rect> rect = CreateObjectByName<QVK_VFigure_Rect>("QVK_VFigure_Rect");
    // Falls back to a plain rectangle when the class is not registered, so the old width and
    // height always find a figure.
    if (!rect) rect = std::make_unique<QVK_VFigure_Rect>();
    rect->width.Assign(w);
    rect->height.Assign(h);
    figure.SetValue(DS_SafePtr<QVK_VFigure>(std::move(rect)));
  }
  ReadSector(archive, sector);
  ReadForceParams(archive, forces);
  if (version >= 3) {
    archive.stream->ReadInt(edgeMode.value);
  } else {
    edgeMode.value = 0;
  }
  ReadEmitterRecord(archive);
}

// ---- field and stream -----------------------------------------------------------------------------------

QVK_PSGeomEmit_Field::QVK_PSGeomEmit_Field() {
  tilt.Configure(-0.01f, 1.0f, 0);
}

void QVK_PSGeomEmit_Field::Emit(ParticleVector& out, float dt, const ParticleHandle& parent) {
  const size_t first = EmitTimed(out, dt, parent);
  // With nothing new the list is still in order, and the sort is saved.
  if (first == out.size()) return;
  const float w = static_cast<float>(width.value);
  const float h = static_cast<float>(height.value);
  for (size_t i = first; i < out.size(); ++i) {
    QVK_Particle& p = *out[i];
    // Spreads the particles evenly around the placed position: a width of 200 gives offsets from
    // -100 to 100.
    p.position.x += w * (platform::RandUnit() - 0.5f);
    p.position.y += h * (platform::RandUnit() - 0.5f);
    // No kinematic transform is appended here, so these two numbers do not move the particle as a
    // speed would; y also serves as the sorting key below.
    p.velocity.x = platform::RandUnit() - 0.5f;
    p.velocity.y = platform::RandUnit() - 0.5f;
    AppendTransform(p, new PtclTr_PerspectiveField(this));
    AppendEnvelopes(p, parent);
  }
  Keep(out, first);
  // Drawn in list order: the far rows of the tilted field first.
  std::sort(particles.begin(), particles.end(),
            [](const ParticleHandle& a, const ParticleHandle& b) { return a->velocity.y < b->velocity.y; });
}

void QVK_PSGeomEmit_Field::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadUInt(width.value);
  archive.stream->ReadUInt(height.value);
  ReadAndNotify(archive, tilt);
  ReadEmitterRecord(archive);
}

D3DXVECTOR3 QVK_PSGeomEmit_Stream::ScreenDirection(const MediaDirection& direction) {
  // Flips y and drops z, so that the directions fit a screen whose y axis points down.
  return {direction.direction.x, -direction.direction.y, 0.0f};
}

void QVK_PSGeomEmit_Stream::Emit(ParticleVector& out, float dt, const ParticleHandle& parent) {
  const size_t first = EmitTimed(out, dt, parent);
  const D3DXVECTOR3 a = pointA.value;
  const D3DXVECTOR3 b = pointB.value;
  const D3DXVECTOR3 da = ScreenDirection(directionA);
  const D3DXVECTOR3 db = ScreenDirection(directionB);
  for (size_t i = first; i < out.size(); ++i) {
    QVK_Particle& p = *out[i];
    // One number serves both place and direction: at f = 0.25 a particle starts a quarter of the
    // way from A to B with a quarter of the turn. The blended direction is not normalised.
    const float f = platform::RandUnit();
    p.position += a + (b - a) * f;
    p.direction = da + (db - da) * f;
    AppendTransform(p, new PtclTr_PerspectiveFlow(this, platform::RandUnit()));
    AppendTransform(p, new PtclTr_Kinematic);
    AppendEnvelopes(p, parent);
  }
  Keep(out, first);
}

void QVK_PSGeomEmit_Stream::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  D3DXVECTOR3 a = pointA.value, b = pointB.value;
  archive.stream->ReadFloat(a.x);
  archive.stream->ReadFloat(a.y);
  archive.stream->ReadFloat(a.z);
  archive.stream->ReadFloat(b.x);
  archive.stream->ReadFloat(b.y);
  archive.stream->ReadFloat(b.z);
  pointA.Assign(a);
  pointB.Assign(b);
  ReadDirection(archive, directionA);
  ReadDirection(archive, directionB);
  archive.stream->ReadInt(perspective.value);
  ReadEmitterRecord(archive);
}

// ---- line and path --------------------------------------------------------------------------------------

void QVK_PSGeometry_Line::ReadLineRecord(DS_IOF_Archive& archive) {
  ReadHeaderVersion(archive);
  ReadLineBody(archive);
}

void QVK_PSGeometry_Line::ReadLineBody(DS_IOF_Archive& archive) {
  ReadBSplinePointVector(archive, path.points);
  // The emitters walk the samples, not the control points, so these have to be rebuilt once the
  // points are read.
  path.Rebuild();
  ReadEmitterRecord(archive);
}

// Makes its particles itself instead of through EmitTimed: they get no maximum age and no
// envelopes, and parent-relative ones also die with their parent.
void QVK_PSGeomEmit_Line::Emit(ParticleVector& out, float dt, const ParticleHandle& parent) {
  const size_t first = out.size();
  if (!parent) return;
  const int wanted = CountEmissions(dt, parent->age);
  const size_t n = wanted > 0 ? std::min<size_t>(static_cast<size_t>(wanted), Room()) : 0;
  if (n == 0) return;
  GrowFor(out, n);
  for (size_t i = 0; i < n; ++i) {
    ParticleHandle particle = NewChildParticle(parent);
    if (parentRelative.value != 0)
      particle->SetFlag(QVK_Particle::kParentRelative | QVK_Particle::kDiesWithParent);
    QVK_PtclSys_Geometry::InitParticle(*particle);
    out.push_back(std::move(particle));
  }
  for (size_t i = first; i < out.size(); ++i) {
    QVK_Particle& p = *out[i];
    // Each particle has a cursor of its own, but all of them walk the emitter's one set of
    // samples.
    DS_SafePtr<PathCursor> cursor(new PathCursor(&path.samples));
    AppendTransform(p, new PtclTr_PathTracker(cursor, JitterRef(speed), platform::RandUnit()));
    // An update of zero length applies the tracker at once, so the particle is kept only after its
    // first update.
    p.Update(0.0f);
  }
  Keep(out, first);
}

void QVK_PSGeomEmit_Line::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // From version 2 the line part has a header of its own; before that its fields follow directly.
  if (version >= 2) {
    ReadLineRecord(archive);
  } else {
    ReadLineBody(archive);
  }
}

void QVK_PSGeomEmit_Path::Emit(ParticleVector& out, float dt, const ParticleHandle& parent) {
  // Placing is switched off because the cursor below writes the position.
  const size_t first = EmitTimed(out, dt, parent, false);
  const float length = geometry::SamplesLength(path.samples);
  const D3DXVECTOR3 unitX(1.0f, 0.0f, 0.0f);
  for (size_t i = first; i < out.size(); ++i) {
    QVK_Particle& p = *out[i];
    PathCursor cursor(&path.samples);
    const float s = platform::RandUnit() * length;
    cursor.SeekWithOffset(s, 0.0f, &p.position, &p.direction);
    const D3DXVECTOR3 v = SectorDirection(sector);
    if (directionMode.value != 0) {
      p.direction = v;
    } else {
      D3DXVec3Normalize(&p.direction, &p.direction);
      // Turns the path's direction by the angle between v and the x axis, so the sector counts
      // relative to the path; a v along x leaves the direction as it is.
      p.direction = TransformedByRotation(p.direction, RotationBetweenVectors(v, unitX));
    }
    p.velocity = p.direction * SpeedAt(platform::RandUnit());
    AppendTransform(p, new PtclTr_Kinematic);
    p.Update(0.0f);
  }
  Keep(out, first);
}

void QVK_PSGeomEmit_Path::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadInt(directionMode.value);
  ReadSector(archive, sector);
  ReadLineRecord(archive);
}
