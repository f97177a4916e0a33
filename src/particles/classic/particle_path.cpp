/*
 * Emits particles along spline paths and places the default path of single path walkers. Attach
 * must come before any emission: it rebuilds the path, whose length and samples drive speed, ramps
 * and drop spacing. From then on the base's StepParticles calls EmitParticles once a step. Both
 * emitters append to the shared particle list themselves and return an empty list, so the base
 * does not spread their particles a second time. QVK_ParticlePath gives each particle its own
 * cursor, while QVK_ParticleTrace walks one cursor and drops particles behind it.
 */
#include "particles/classic/particle_path.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "document/timing.h"
#include "geometry/control_points.h"
#include "geometry/shape.h"
#include "particles/kernel/routines.h"
#include "platform/sys/crt_rand.h"

namespace {

using geometry::kPi;
constexpr int kWiggle = QVK_RoutineParticle::kPathOffsetMultiplier;

}  // namespace

// --- QVK_ParticlePath ---

QVK_ParticlePath::QVK_ParticlePath() {
  speedVariation.Configure(-0.01f, 1.0f, 0);
  wiggleFrequency.Configure(0.0004f, 0.0f, 0);
  wiggleAtStart.Configure(0.01f, 0.0f, 0);
  wiggleAtEnd.Configure(0.01f, 0.0f, 0);
  rampInEnd.Configure(0.01f, 0.0f, 0);
  rampOutStart.Configure(0.01f, 0.0f, 0);
}

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_ParticlePath::Clone() const {
  return std::make_unique<QVK_ParticlePath>(*this);
}

void QVK_ParticlePath::Attach(QVK_ParticleSystemMech* object) {
  QVK_ParticleSystemCtrl::Attach(object);
  if (object != nullptr) SizeLayers(*object, 1);
  // GetPrewarmTime and InitParticle both read the path's total length, so the rebuild has to
  // happen before the Reset that follows an attach.
  path.Rebuild();
}

// A speed of 0 makes the quotient infinite or not a number, and a negative speed makes it
// negative; all of these become 0, which Reset takes as no pre-run. A length of 600 at speed 200
// gives 3 s.
float QVK_ParticlePath::GetPrewarmTime() {
  const float t = Length() / pathSpeed.result;
  return std::isfinite(t) && t > 0.0f ? t : 0.0f;
}

float QVK_ParticlePath::SpeedMultiplier() const {
  const float factor = speedVariation.result;
  // The random term runs from the factor up to 1 and is taken from 2. With a factor of 0.5, a draw
  // of 0 gives 1.5 and a draw of 1 gives 1; with a factor of 1 the draw cancels out and every
  // particle gets 1.
  return 2.0f - (platform::RandUnit() * (1.0f - factor) + factor);
}

// Every routine added here works on the kWiggle value: first the oscillation or noise, then the
// two ramps along the path. The harmonic kind also draws a random side amount from -0.5 to 0.5, a
// random direction and a random phase, so that neighbours do not swing in step.
void QVK_ParticlePath::InitParticle(QVK_RoutineParticle& particle) {
  if (wiggleKind.value == 0) {
    particle.sideValue = platform::RandUnit() - 0.5f;
    const float f = platform::Rand() % 2 != 0 ? -wiggleFrequency.result : wiggleFrequency.result;
    const float phase = platform::RandUnit() * 2.0f * kPi;
    particle.AddRoutine(RoutineHandle(new IPR_Harmonic(kWiggle, phase, 0.0f, f, 1.0f)), true);
  } else {
    particle.sideValue = 1.0f;
    particle.AddRoutine(RoutineHandle(new IPR_Perlin(kWiggle, wiggleFrequency.result, particle, 1.0f, 0.0f)),
                        false);
  }
  // The stored start and end amounts count only if the ramp-out begins after the ramp-in ends;
  // otherwise both are 0. With a length of 400, a ramp-in end of 0.25 and a ramp-out start of
  // 0.75, the ramps cover 0 to 100 and 300 to 400.
  const bool ramps = rampOutStart.value > rampInEnd.value;
  const float a = ramps ? wiggleAtStart.result : 0.0f;
  const float b = ramps ? wiggleAtEnd.result : 0.0f;
  const float length = Length();
  particle.AddRoutine(RoutineHandle(new IPR_IncrementM(kWiggle, a, 1.0f, 0.0f, rampInEnd.result * length)), false);
  particle.AddRoutine(RoutineHandle(new IPR_IncrementM(kWiggle, 1.0f, b, rampOutStart.result * length, length)),
                      false);
  const float multiplier = SpeedMultiplier();
  // The tracker receives addresses inside this controller (offset, speed and path samples), so the
  // controller must stay in place while its particles are updated. The multiplier goes by value,
  // fixed for the particle's life.
  RoutineHandle tracker(new IPR_PathTracker(length, &sidewaysOffset.value,
                                            DS_SafePtr<PathCursor>(new PathCursor(&path.samples)),
                                            &pathSpeed.result, multiplier));
  appearance.InitParticle(particle, tracker);
}

RoutineParticleList QVK_ParticlePath::EmitParticles(float dt) {
  // The start position is read from the first control point, so an empty path must leave before
  // that.
  if (path.points.size() < 2) return {};
  const int n = LimitEmission(counter.Count(TimeLineAlpha() * dt));
  const D3DXVECTOR3 start = path.points.front()->value;
  for (int i = 0; i < n; ++i) {
    RoutineParticleHandle particle(new QVK_RoutineParticle(start));
    InitParticle(*particle);
    // All particles start at the same point, so each is moved on by its share of the step to keep
    // the stream from clumping. Four particles in a step of 0.1 s get 0, 0.025, 0.05 and 0.075 s.
    particle->Update(static_cast<float>(i) * dt / static_cast<float>(n));
    particles.push_back(particle);
  }
  return {};
}

void QVK_ParticlePath::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  DS_IOF_Virtual& in = *archive.stream;
  ReadBSplinePointVector(archive, path.points);
  ReadAndNotify(archive, counter.rate);
  ReadAndNotify(archive, pathSpeed);
  ReadAndNotify(archive, speedVariation);
  in.ReadUInt(sidewaysOffset.value);
  in.ReadInt(wiggleKind.value);
  ReadAndNotify(archive, wiggleFrequency);
  ReadAndNotify(archive, wiggleAtStart);
  ReadAndNotify(archive, wiggleAtEnd);
  ReadAndNotify(archive, rampInEnd);
  ReadAndNotify(archive, rampOutStart);
  ReadBaseRecord(archive);
}

// --- QVK_ParticleTrace ---

QVK_ParticleTrace::QVK_ParticleTrace() {
  lifetime.Configure(0.01f, 0.0f, 0);
  driftSpeed.Configure(1.0f, 0.0f, 0);
}

std::unique_ptr<QVK_ParticleSystemCtrl> QVK_ParticleTrace::Clone() const {
  return std::make_unique<QVK_ParticleTrace>(*this);
}

void QVK_ParticleTrace::Attach(QVK_ParticleSystemMech* object) {
  QVK_ParticleSystemCtrl::Attach(object);
  if (object != nullptr) SizeLayers(*object, 1);
  path.Rebuild();
  // The cursor refers to this object's own samples, so a clone needs a new one rather than the one
  // it copied. Trace does nothing while there is none.
  cursor = DS_SafePtr<PathCursor>(new PathCursor(&path.samples));
}

void QVK_ParticleTrace::EmitAt(const D3DXVECTOR3& position, const D3DXVECTOR3& direction) {
  RoutineParticleHandle particle(
      new QVK_RoutineParticle(position + RandomVectorInArc(static_cast<float>(spread.value), 0.0f, 360.0f)));
  appearance.InitParticle(*particle, RoutineHandle(new IPR_ConstantAge(lifetime.result)));
  D3DXVECTOR3 axis;
  D3DXVec3Normalize(&axis, &direction);
  if (appearance.orientation.value == 1)
    particle->matrix = particle->matrix * RotationBetweenVectors(axis, D3DXVECTOR3(1.0f, 0.0f, 0.0f));
  D3DXMATRIX turn;
  D3DXMatrixRotationAxis(&turn, &axis, platform::RandUnit() * 2.0f * kPi);
  const D3DXVECTOR3 drift(0.0f, 0.0f, driftSpeed.result);
  // Turning a vector along z about the path direction by a random angle scatters the drift around
  // the path. For a path in the xy plane the drift stands at right angles to it, with the drift
  // speed as its length.
  D3DXVec3TransformCoord(&particle->velocity, &drift, &turn);
  particle->AddRoutine(RoutineHandle(new IPR_Kinematic), false);
  particles.push_back(particle);
}

// Here travelled is the distance gone since the last drop, and exactly 0 marks the start of a
// cycle. With a length of 400 and 5 points the spacing is 100; a step of 0.5 s in a cycle of 2 s
// adds 100.
void QVK_ParticleTrace::Trace(float dt, int state, float cycle) {
  const float length = Length();
  if (!cursor) return;
  PathCursor& c = *cursor;
  // The negated comparisons also catch values that are not a number. A count of 0 or 1 has to stop
  // here because the spacing divides by the count less one.
  if (state != QVK_Timing::kShown || !(length > 0.0f) || !(cycle > 0.0f) || count.value <= 1) {
    c.segment = 0;
    c.travelled = 0.0f;
    travelled = 0.0f;
    return;
  }
  // One step emits what LimitEmission allows, the point at the start of a cycle included, and lets the
  // rest of its distance go.
  int budget = LimitEmission(kMaxEmitPerStep);
  D3DXVECTOR3 position, direction;
  if (travelled == 0.0f) {
    c.Advance(0.0f, &position, &direction);
    if (budget-- > 0) EmitAt(position, direction);
  }
  travelled += length * dt / cycle;
  // A trace of more than kMaxLiveParticles points a cycle is spaced as one of that many (a finer spacing
  // would vanish against the distance travelled in single precision, and the loop with it).
  const uint32_t points = std::min<uint32_t>(count.value, kMaxLiveParticles + 1);
  const float spacing = length / static_cast<float>(points - 1);
  // The comparison is strict so that a drop leaves a remainder above 0; a remainder of 0 would
  // read as a new cycle and drop a start point again.
  while (travelled > spacing) {
    if (budget-- <= 0) {
      // Keeps only the part below one spacing, so 350 at a spacing of 100 becomes 50. The cursor
      // is not moved for the discarded distance and goes on from its last drop.
      travelled = std::fmod(travelled, spacing);
      break;
    }
    c.Advance(spacing, &position, &direction);
    EmitAt(position, direction);
    travelled -= spacing;
  }
}

RoutineParticleList QVK_ParticleTrace::EmitParticles(float dt) {
  const QVK_Timing* line = timing.Current();
  // Without a time line the cycle length is 0, which makes Trace rewind and drop nothing.
  Trace(dt, TimeLineState(), line != nullptr ? line->GetCycleLength() : 0.0f);
  return {};
}

void QVK_ParticleTrace::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  DS_IOF_Virtual& in = *archive.stream;
  ReadBSplinePointVector(archive, path.points);
  in.ReadUInt(count.value);
  ReadAndNotify(archive, lifetime);
  in.ReadUInt(spread.value);
  ReadAndNotify(archive, driftSpeed);
  ReadBaseRecord(archive);
}

// --- QVK_ParticlePathCtrl ---

void QVK_ParticlePathCtrl::Attach(QVK_ParticleSystemMech* object) {
  QVK_ParticleSystemCtrl::Attach(object);
  // A viewport of 1200 x 900 gives points at (400, 450) and (800, 450); without a render context
  // both fall on the origin. No layer is sized here, so that is left to the derived class.
  if (keepGuid == 0) {
    float width = 0.0f, height = 0.0f;
    ViewportSize(&width, &height);
    path.points.clear();
    path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(width / 3.0f, height / 2.0f, 0.0f)), nullptr);
    path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(2.0f * width / 3.0f, height / 2.0f, 0.0f)), nullptr);
  }
  path.Rebuild();
  path.ResetWalk();
}
