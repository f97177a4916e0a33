/*
 * Turns frame time into particles owed per parent, then into child particles. Spawn gives each
 * parent a state; Advance steps the existing particles first, then lets every state accrue what it
 * owes and emit it, so a new particle isn't stepped in the frame that makes it. The states read
 * rate and phase lengths back from the node through a raw pointer, and the node owns them. A
 * figure source adds a motion law during particle setup, which needs the shape handed to it
 * beforehand.
 */
#include "particles/sources/emitting_physics.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "geometry/shape.h"
#include "particles/effects/motion_law.h"
#include "particles/kernel/transforms.h"
#include "render/time_context.h"

namespace {

// The rate of records before version 4, a value-jitter-graph group of which only the value raw counts.
void ReadOldRate(DS_IOF_Archive& archive, MediaParamT<unsigned int>& rate) {
  // The graph is read only to move the stream past it, and is destroyed at once.
  archive.ReadObject<QVK_VGraph>();
  ReadAndNotify(archive, rate);
  uint32_t jitter = 0;
  archive.stream->ReadUInt(jitter);
}

}  // namespace

// --- emission state ---

bool SourceEmitter::Step(float dt) {
  // With delay 0, active 1 and a rate of 10 per second, a first step of 0.5 crosses the empty
  // delay at once, accrues 5 in the active phase and leaves 0.5 s remaining.
  const float rate = source != nullptr ? source->RatePerSecond() : 0.0f;
  const float cycle =
      source != nullptr ? source->PhaseLength(kDelay) + source->PhaseLength(kActive) + source->PhaseLength(kPause)
                        : 0.0f;
  const float perCycle = source != nullptr ? rate * source->PhaseLength(kActive) : 0.0f;
  int changes = 0;
  for (;;) {
    if (!parent || parent->IsDead()) return false;
    const float c = remaining;
    // A step that ends exactly on the boundary stays in the old phase with 0 remaining; the next
    // positive step crosses it.
    if (!(dt > c)) {
      if (phase == kActive) pending += rate * dt;
      remaining = c - dt;
      break;
    }
    // Only the part of the step that lies inside the active phase accrues, so a crossing is split
    // at the boundary.
    if (phase == kActive) pending += rate * c;
    dt -= c;
    phase = phase == kDelay ? kActive : phase == kActive ? kPause : kDelay;
    remaining = source != nullptr ? source->PhaseLength(phase) : 0.0f;
    ++changes;
    // Rounding can leave a whisker of a cycle each time; past a few cycles the rest is dropped.
    if (changes > 30) break;
    if (changes % 3 == 0) {
      // A whole cycle has passed: a cycle that takes no time would never end this step.
      if (!(cycle > 0.0f)) break;
      // After three changes the state is at the start of the phase it began in, so whole cycles
      // can be removed without touching phase or remaining. With a 1 s cycle and 3.25 s left,
      // three cycles' worth is added and 0.25 s goes on through the loop.
      if (dt >= cycle) {
        const float cycles = std::floor(dt / cycle);
        pending += cycles * perCycle;
        dt = std::max(0.0f, dt - cycles * cycle);
      }
    }
  }
  // Owing more than a node holds makes no difference; an undefined rate owes nothing.
  if (!(pending >= 0.0f)) pending = 0.0f;
  pending = std::min(pending, static_cast<float>(kMaxParticlesPerNode));
  return true;
}

// --- life limit ---

QVK_PtclSysPhys_LifeLimit::QVK_PtclSysPhys_LifeLimit() {
  maxAge.value.Configure(0.1f, 0.0f, 10);
}

// Both arguments of At are 0, so no random weight enters the limit.
void QVK_PtclSysPhys_LifeLimit::SetupParticle(QVK_Particle& particle) {
  unsigned int hint = 1;
  AppendTransform(particle, new PtclTr_MaxAge(maxAge.At(0.0f, 0.0f, &hint)));
}

// The header's version is read but not used: the group and the points record follow in the same
// way for every version.
void QVK_PtclSysPhys_LifeLimit::ReadLifeLimitRecord(DS_IOF_Archive& archive) {
  ReadHeaderVersion(archive);
  ReadCustomGraph(archive, maxAge);
  ReadPointsRecord(archive);
}

// --- source ---

QVK_PtclSysPhys_Source::QVK_PtclSysPhys_Source() {
  emissionRate.SetValue(10);
}

// Any phase other than delay and active counts as pause. The comparison is false for an undefined
// length as well, so such a value becomes 0 and can't spread into the cycle sums.
float QVK_PtclSysPhys_Source::PhaseLength(int phase) const {
  const float length = phase == SourceEmitter::kDelay    ? emissionPhases.delay.value
                       : phase == SourceEmitter::kActive ? emissionPhases.active.value
                                                         : emissionPhases.pause.value;
  return length > 0.0f ? length : 0.0f;
}

// A rate of 10 with 2 s active gives 5 per second, so a full active phase yields 10 again whatever
// its length. The test also keeps a zero length out of the division.
float QVK_PtclSysPhys_Source::RatePerSecond() const {
  const float active = PhaseLength(SourceEmitter::kActive);
  return active > 0.0f ? emissionRate.chronoValue / active : 0.0f;
}

// States left behind would go on emitting for the old parents at the next Advance.
void QVK_PtclSysPhys_Source::Clear() {
  QVK_PtclSysPhys_Points::Clear();
  emitters.clear();
}

// Makes states only and leaves `created` alone; the particles come from Advance. A null parent
// list adds no state.
void QVK_PtclSysPhys_Source::Spawn(ParticleVector& created, const ParticleVector* parents) {
  if (parents == nullptr) return;
  // States arrive every frame below an emitting node: grow geometrically, never to the exact size.
  const size_t needed = emitters.size() + parents->size();
  if (needed > emitters.capacity()) emitters.reserve(std::max(needed, emitters.capacity() * 2));
  for (const ParticleHandle& parent : *parents) {
    DS_SafePtr<SourceEmitter> state(new SourceEmitter());
    state->parent = parent;
    state->source = this;
    state->remaining = PhaseLength(SourceEmitter::kDelay);
    emitters.push_back(std::move(state));
  }
}

void QVK_PtclSysPhys_Source::Advance(ParticleVector& created, const ParticleVector* parents, float dt) {
  QVK_PtclSysPhys_Points::Advance(created, parents, dt);
  // Taken after the base step, so that only what the states append below is copied into this
  // node's list.
  const size_t first = created.size();
  size_t kept = 0;
  for (size_t i = 0; i < emitters.size(); ++i) {
    DS_SafePtr<SourceEmitter>& state = emitters[i];
    // Ended states are skipped and later ones moved down over them, which keeps the order; the
    // leftover tail is erased after the loop.
    if (!state || !state->Step(dt)) continue;
    EmitParticle(*state, created);
    if (kept != i) emitters[kept] = std::move(state);
    ++kept;
  }
  emitters.erase(emitters.begin() + static_cast<std::ptrdiff_t>(kept), emitters.end());
  GrowFor(particles, created.size() - first);
  particles.insert(particles.end(), created.begin() + static_cast<std::ptrdiff_t>(first), created.end());
}

// The fraction below 1 stays in the state, so slow rates still add up: 0.25 owed per step makes
// one particle every fourth step.
void QVK_PtclSysPhys_Source::EmitParticle(SourceEmitter& state, ParticleVector& created) {
  // The particles of this step join the vector after the walk; they count against the room already.
  while (state.pending >= 1.0f) {
    if (particles.size() + created.size() >= kMaxParticlesPerNode || TreeParticleRoom() == 0) {
      // Removes the whole part only: 3.4 owed becomes 0.4.
      state.pending -= std::floor(state.pending);  // what the node cannot hold is not owed
      break;
    }
    ParticleHandle particle = NewChildParticle(state.parent);
    // A virtual call, through which a figure source also gets its motion law applied.
    SetupParticle(*particle);
    created.push_back(std::move(particle));
    state.pending -= 1.0f;
  }
}

void QVK_PtclSysPhys_Source::CollectControls(ControlList& controls, ControlNames& names) {
  // Without a controller there is nothing to offer. Otherwise both lists grow by one, so a control
  // and its name keep the same index.
  if (!emissionRate.chrono.value) return;
  emissionRate.chrono.value->label = u"Emission";
  controls.push_back(emissionRate.chrono.value);
  names.push_back(u"Emission");
}

void QVK_PtclSysPhys_Source::ReadSourceBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version >= 4) {
    ReadVersionInt(archive);
    archive.stream->ReadUInt(emissionRate.value);
    // The controller is replaced only when the record yields an object.
    if (std::unique_ptr<QVK_ChronoCtrl> controller = archive.ReadObject<QVK_ChronoCtrl>())
      emissionRate.SetController(DS_SafePtr<QVK_ChronoCtrl>(std::move(controller)));
    ReadVersionInt(archive);
    archive.stream->ReadInt(emissionPhases.mode.value);
    archive.stream->ReadFloat(emissionPhases.active.value);
    archive.stream->ReadFloat(emissionPhases.pause.value);
    archive.stream->ReadFloat(emissionPhases.delay.value);
  } else {
    ReadOldRate(archive, emissionRate);
    if (version == 3) {
      ReadVersionInt(archive);
      archive.stream->ReadInt(emissionPhases.mode.value);
      archive.stream->ReadFloat(emissionPhases.active.value);
      archive.stream->ReadFloat(emissionPhases.pause.value);
      archive.stream->ReadFloat(emissionPhases.delay.value);
    } else if (version == 2) {
      // The phases int comes last here, not first, and there is no delay field, so the delay keeps
      // its earlier value.
      archive.stream->ReadFloat(emissionPhases.active.value);
      archive.stream->ReadFloat(emissionPhases.pause.value);
      archive.stream->ReadInt(emissionPhases.mode.value);
    } else {
      archive.stream->ReadFloat(emissionPhases.active.value);
    }
  }
  ReadLifeLimitRecord(archive);
}

// --- figure source ---

void QVK_PtclSysPhys_SourceFig::SetupParticle(QVK_Particle& particle) {
  QVK_PtclSysPhys_LifeLimit::SetupParticle(particle);
  if (motionLaw) motionLaw->InitParticle(particle, Shape());
}

bool QVK_PtclSysPhys_SourceFig::ApplyShapeProvider(const DS_SafePtr<QVK_ShapeProvider>& provider) {
  // If the base refuses the provider, the law keeps the shape it had.
  if (!QVK_PtclSys_Physics::ApplyShapeProvider(provider)) return false;
  if (motionLaw) motionLaw->SetShape(Shape());
  return true;
}

bool QVK_PtclSysPhys_SourceFig::NeedsDepthSort() const {
  return motionLaw && motionLaw->NeedsDepthSort();
}

void QVK_PtclSysPhys_SourceFig::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version < 2) ReadShape(archive);
  motionLaw = DS_SafePtr<QVK_PtclSys_MotionLaw>(archive.ReadObject<QVK_PtclSys_MotionLaw>());
  qvk_string name;
  // The nested Source record has its own version, independent of the figure's, and that one
  // selects the field layout.
  uint32_t sourceVersion = 0;
  archive.ReadClassHeader(name, sourceVersion);
  ReadSourceBody(archive, sourceVersion);
  // The law is created during this read, so it must be given the shape explicitly.
  if (motionLaw) motionLaw->SetShape(Shape());
}
