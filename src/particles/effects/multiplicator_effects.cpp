/*
 * Scales a particle property by a factor that subclasses supply. Apply first asks HasFactor, then
 * picks the property by mode and index, and calls GetFactor for the number. The subclasses differ
 * in where that number comes from: a random draw fixed per instance, a graph over the particle's
 * age, or a gradient sampled at the parent. Their ReadBody methods read their own source first and
 * then the shared index, mode and amounts.
 */
#include "particles/effects/multiplicator_effects.h"

#include "core/archive.h"
#include "core/param_read.h"
#include "particles/kernel/particle.h"
#include "platform/sys/crt_rand.h"

// --- the family ---

bool QVK_PtclSysEff_Multiplicator::Apply(const EffectClock& clock, QVK_Particle& particle) {
  // Must come before any GetFactor call: the gradient version dereferences the parent and the
  // gradient without testing them.
  if (!HasFactor(particle)) return true;
  if (mode == 0) {
    // The index comes unchecked from the record, so the range is tested here before it selects a
    // parameter; being unsigned, it needs no lower bound.
    if (index >= 6u) return true;
    particle.FloatParam(static_cast<int>(index)) *= GetFactor(clock.time, particle.normalisedAge, particle);
  } else if (mode == 1) {
    if (index >= 7u) return true;
    D3DXVECTOR3& v = particle.VectorParam(static_cast<int>(index));
    const float fx = GetFactor(clock.time, particle.normalisedAge, particle);
    // Amount 0 leaves the component as it is and 1 applies the full factor. Factor 3 with amount
    // 0.25 gives 0.75 + 1 - 0.25 = 1.5.
    v.x *= fx * amount[0] + 1.0f - amount[0];
    const float fy = GetFactor(clock.time, particle.normalisedAge, particle);
    v.y *= fy * amount[1] + 1.0f - amount[1];
  }
  return true;
}

void QVK_PtclSysEff_Multiplicator::ReadMultiplicatorRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  // This version belongs to the nested Multiplicator record and is independent of the one passed
  // to a subclass's ReadBody.
  archive.ReadClassHeader(name, version);
  archive.stream->ReadULong(index);
  if (version >= 2) {
    archive.stream->ReadULong(mode);
    for (float& a : amount) archive.stream->ReadFloat(a);
  }
  ReadBaseRecord(archive);
}

// --- a factor per particle ---

QVK_PtclSysEff_VariatorMF::QVK_PtclSysEff_VariatorMF() : factor(new JitterPair()), r(platform::RandUnit()) {
  factor->value.Configure(0.01f, 0.0f, 100);
}

// r is drawn again instead of copied, so instances copied from one effect share its settings but
// scale by different factors.
QVK_PtclSysEff_VariatorMF::QVK_PtclSysEff_VariatorMF(const QVK_PtclSysEff_VariatorMF& other)
    : QVK_PtclSysEff_Multiplicator(other), factor(other.factor), r(platform::RandUnit()) {}

// Time and age play no part, so the factor holds for life while the settings stay put. Value 1, r
// 0.25 and jitter 0.5 give 0.25 + 0.75 x 0.5 = 0.625.
float QVK_PtclSysEff_VariatorMF::GetFactor(float, float, const QVK_Particle&) const {
  return factor->At(r);
}

void QVK_PtclSysEff_VariatorMF::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // The reads below write through factor, so a pair has to exist first.
  if (!factor) factor = DS_SafePtr<JitterPair>(new JitterPair());
  if (version >= 2) {
    archive.stream->ReadFloat(factor->value.result);
    archive.stream->ReadFloat(factor->value.scale);
    archive.stream->ReadFloat(factor->value.offset);
  }
  ReadJitterPair(archive, factor);
  ReadMultiplicatorRecord(archive);
}

// --- graph over the life ---

float QVK_PtclSysEff_Graph::GetFactor(float, float age, const QVK_Particle&) const {
  // The hint is local and restarts at 1, so no lookup state passes between particles.
  unsigned int hint = 1;
  return graph.Graph().ValueAt(age, &hint);
}

void QVK_PtclSysEff_Graph::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (std::unique_ptr<QVK_VGraph> read = archive.ReadObject<QVK_VGraph>())
    graph.SetGraph(QVK_CustomGraph::GraphHandle(std::move(read)));
  ReadMultiplicatorRecord(archive);
}

// --- gradient at the parent ---

bool QVK_PtclSysEff_Gradient::HasFactor(const QVK_Particle& particle) const {
  return particle.parent && gradient.value.Get() != nullptr;
}

// Requires HasFactor to have returned true for this particle.
float QVK_PtclSysEff_Gradient::GetFactor(float, float, const QVK_Particle& particle) const {
  return gradient.value->ValueAt(particle.parent->position);
}

void QVK_PtclSysEff_Gradient::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (std::unique_ptr<QVK_VGradient> read = archive.ReadObject<QVK_VGradient>())
    gradient.SetValue(DS_SafePtr<QVK_VGradient>(std::move(read)));
  // Read whether or not a gradient came back, since this record follows it in the stream.
  ReadMultiplicatorRecord(archive);
}
