/*
 * Reads and writes the fields common to effects, and runs a list of effects on one particle. Init
 * turns the shared list into instances for the particle, and Step advances the clock and applies
 * them in list order. Init must come before Step, which works on the instances and no longer looks
 * at the list. The helpers at the end read parameters held through shared pointers, creating those
 * that are absent.
 */
#include "particles/effects/effect.h"

#include <algorithm>
#include <iterator>

#include "core/angle_param.h"
#include "core/archive.h"
#include "core/param_read.h"

bool QVK_ParticlSystem_Effect::ReadBase(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadWString(name);
  if (version > 1) {
    // No link kind is registered: the name is consumed and the link stays empty.
    qvk_string linkName;
    archive.stream->ReadWString(linkName);
    link.Release();
  }
  if (version > 2) archive.stream->ReadBool(useRunnerTime);
  return true;
}

void QVK_ParticlSystem_Effect::ReadBaseRecord(DS_IOF_Archive& archive) {
  qvk_string baseName;
  uint32_t baseVersion = 0;
  archive.ReadClassHeader(baseName, baseVersion);
  ReadBase(archive, baseVersion);
}

// Writes version 3, so the order must match what ReadBase takes at that version; an absent link is
// written as an empty name to keep the fields in place.
void QVK_ParticlSystem_Effect::WriteBase(DS_IOF_Archive& archive) const {
  archive.stream->WriteWString(u"QVK_ParticlSystem_Effect");
  archive.stream->WriteULong(3);
  archive.stream->WriteWString(name);
  archive.stream->WriteWString(link ? link->name : qvk_string());
  archive.stream->WriteBool(useRunnerTime);
}

PtclTr_EffectsVector::PtclTr_EffectsVector(const EffectList* effects, const QVK_VGeom2D* sourceShape)
    : effects(effects) {
  clock.sourceShape = sourceShape;
}

void PtclTr_EffectsVector::Init(QVK_Particle& particle) {
  instances_.clear();
  std::fill(std::begin(near_), std::end(near_), nullptr);
  if (effects == nullptr) return;
  instances_.reserve(effects->size());
  for (const DS_SafePtr<QVK_ParticlSystem_Effect>& effect : *effects) {
    if (!effect) continue;
    // Such an effect is shared as it stands: no copy is made and InitParticle is not called on it.
    if (effect->AppliesAsItsOwnInstance()) {
      instances_.push_back(effect);
      continue;
    }
    DS_SafePtr<QVK_ParticlSystem_Effect> instance(effect->CreateInstance());
    if (!instance) continue;
    instance->InitParticle(particle);
    instances_.push_back(std::move(instance));
  }
  // Plain pointers to the first few instances, owned by instances_; they must be refilled whenever
  // that list changes.
  for (size_t i = 0; i < instances_.size() && i < kNear; ++i) near_[i] = instances_[i].Get();
}

bool PtclTr_EffectsVector::Step(float dt, QVK_Particle& particle) {
  // A negative step (a clock that went back) passes unclamped.
  const float s = clock.speed * std::min(dt, MediaSpeedParam::kMaxStep);
  clock.step = s;
  // Advanced before the effects run, so they see the time at the end of the step.
  clock.time += s;
  const size_t count = instances_.size();
  const size_t atHand = std::min(count, kNear);
  // Every object is asked for before the first is used, so that their cache misses overlap.
  for (size_t i = 0; i < atHand; ++i) PrefetchObject(near_[i]);
  for (size_t i = 0; i < atHand; ++i) near_[i]->Apply(clock, particle);
  for (size_t i = atHand; i < count; ++i) instances_[i]->Apply(clock, particle);
  return true;
}

void ReadSharedScaledParam(DS_IOF_Archive& archive, DS_SafePtr<UINTSclaleTo<float>>& param) {
  // An existing object is kept and read into, so everything sharing it sees the new value.
  if (!param) param = DS_SafePtr<UINTSclaleTo<float>>(new UINTSclaleTo<float>());
  ReadAndNotify(archive, *param);
}

void ReadSharedSmartAngle(DS_IOF_Archive& archive, DS_SafePtr<QVK_SmartAngle>& param) {
  if (!param) param = DS_SafePtr<QVK_SmartAngle>(new QVK_SmartAngle());
  ReadAndNotify(archive, *param);
}

void ReadSharedByteParam(DS_IOF_Archive& archive, DS_SafePtr<MediaParamT<unsigned char>>& param) {
  if (!param) param = DS_SafePtr<MediaParamT<unsigned char>>(new MediaParamT<unsigned char>());
  archive.stream->ReadUChar(param->value);
}
