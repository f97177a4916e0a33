/*
 * Alternates between showing the ordinary points and a burst of fragments, each phase lasting a
 * randomly drawn time. Advance steps the live particles, runs the phase clock and, on a change,
 * either spawns the points again or clears them and throws fragments from every parent while room
 * lasts. Fragments carry their own size, death timer and spin as transforms, so the ordinary
 * particle step drives them afterwards.
 */
#include "particles/sources/exploding_physics.h"

#include "core/archive.h"
#include "core/math_helpers.h"
#include "core/param_read.h"
#include "particles/kernel/transforms.h"
#include "platform/sys/crt_rand.h"

namespace {

uint32_t ReadHeaderVersion(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  return version;
}

// A range member: assigned by the reader rule, then announced once more.
void ReadRangeValue(DS_IOF_Archive& archive, TimeParam& param) {
  ReadAndNotify(archive, param);
  param.NotifyListeners(nullptr);
}

}  // namespace

QVK_PtclSysPhys_ExplodingPic::QVK_PtclSysPhys_ExplodingPic() {
  for (TimeParam* range : {&wholeMin, &wholeMax, &burstMin, &burstMax}) range->SetValue(100);
  // Value times scale gives the defaults: size 0.08, life 0.5 s, speed 600.
  fragmentSize.value.Configure(0.01f, 0.0f, 8);
  fragmentSize.jitter.SetValue(50);
  fragmentLife.value.Configure(0.01f, 0.0f, 50);
  fragmentLife.jitter.SetValue(50);
  fragmentSpeed.value.Configure(10.0f, 0.0f, 60);
  fragmentSpeed.jitter.SetValue(50);
  spinner.speed->value.Configure(10.0f, 0.0f, 100);
  spinner.speed->jitter.SetValue(100);
  spinner.direction.param->Assign(2);
  // Must follow the SetValue calls above, since it draws from those ranges.
  phaseDuration = DrawRange(wholeMin, wholeMax);
}

// Linear between the ends: 1 and 3 with a random 0.25 give 1.5. Equal ends give a fixed duration.
float QVK_PtclSysPhys_ExplodingPic::DrawRange(const TimeParam& min, const TimeParam& max) {
  return min.result + (max.result - min.result) * platform::RandUnit();
}

void QVK_PtclSysPhys_ExplodingPic::Clear() {
  QVK_PtclSysPhys_Points::Clear();
  phaseClock = 0.0f;
  phase = 0;
  phaseDuration = DrawRange(wholeMin, wholeMax);
}

void QVK_PtclSysPhys_ExplodingPic::Advance(ParticleVector& created, const ParticleVector* parents, float dt) {
  QVK_PtclSysPhys_Points::Advance(created, parents, dt);
  phaseClock += dt;
  // At most one phase change happens per call. The surplus is carried over: a clock of 1.2 against
  // a duration of 1 starts the next phase at 0.2.
  if (!(phaseClock > phaseDuration)) return;
  phaseClock -= phaseDuration;
  if (phase == 1) {
    phase = 0;
    phaseDuration = DrawRange(wholeMin, wholeMax);
    Spawn(created, parents);
  } else {
    phase = 1;
    phaseDuration = DrawRange(burstMin, burstMax);
    // The base Clear is named on purpose: this class's own would set the phase back to 0 and
    // restart the clock.
    QVK_PtclSysPhys_Points::Clear();
    MakeFragments(created, parents);
  }
}

void QVK_PtclSysPhys_ExplodingPic::MakeFragments(ParticleVector& created, const ParticleVector* parents) {
  if (parents == nullptr) return;
  const size_t first = created.size();
  // Multiplied in 64 bits, because a large count times many parents can exceed 32 bits.
  const uint64_t wanted = uint64_t{fragmentCount.value} * parents->size();
  // When room is short, earlier parents are served first: 10 fragments each for 3 parents with
  // room for 25 gives 10, 10 and 5.
  const size_t count = static_cast<size_t>(std::min<uint64_t>(wanted, Room()));
  GrowFor(created, count);
  for (const ParticleHandle& parent : *parents) {
    for (unsigned int k = 0; k < fragmentCount.value && created.size() - first < count; ++k) {
      ParticleHandle particle = NewChildParticle(parent);
      const float size = fragmentSize.At(platform::RandUnit());
      // One random vector sets facing, start offset and velocity, so a fragment flies straight out
      // from its parent's centre. Size, speed and life use separate draws and vary independently.
      const D3DXVECTOR3 d = RandomVectorInCone(1.0f, 0.0f, 360.0f);
      particle->direction = d;
      particle->position = d * 0.5f;
      particle->velocity = d * fragmentSpeed.At(platform::RandUnit());
      const float life = fragmentLife.At(platform::RandUnit());
      AppendTransform(*particle, new PtclTr_PrmMultiplicator(QVK_Particle::kSize, size));
      AppendTransform(*particle, new PtclTr_DieOnTimer(life));
      AppendTransform(*particle, new QVK_PtclSysEffect<QVK_PtclSysEffect_Spiner>(spinner));
      created.push_back(std::move(particle));
    }
    if (created.size() - first >= count) break;
  }
  GrowFor(particles, created.size() - first);
  // Starts at `first`, so entries already in `created` before this burst are not added to the list
  // again.
  particles.insert(particles.end(), created.begin() + static_cast<std::ptrdiff_t>(first), created.end());
}

void QVK_PtclSysPhys_ExplodingPic::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  for (TimeParam* range : {&wholeMin, &wholeMax, &burstMin, &burstMax}) ReadRangeValue(archive, *range);
  archive.stream->ReadUInt(fragmentCount.value);
  ReadJitterPair(archive, fragmentSize);
  ReadJitterPair(archive, fragmentLife);
  ReadJitterPair(archive, fragmentSpeed);
  // The spin and point group records each have their own header, which is consumed as the argument
  // before the body is read.
  spinner.QVK_PtclSysEffect_Spin::ReadBody(archive, ReadHeaderVersion(archive));
  QVK_PtclSysPhys_ConstPntGroup::ReadBody(archive, ReadHeaderVersion(archive));
}
