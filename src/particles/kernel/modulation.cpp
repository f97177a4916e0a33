/*
 * Computes octave value noise and turns a stored modulation into a routine on a particle. The two
 * public attach calls meet in Attach and differ only in the offset they ask for. The type value
 * then decides which routine is built, or that none is.
 */
#include "particles/kernel/modulation.h"

#include <cmath>

#include "core/archive.h"
#include "core/noise.h"
#include "core/param_read.h"
#include "particles/kernel/routines.h"
#include "platform/sys/crt_rand.h"

double PerlinNoiseRecord::At(double coordinate) const {
  double sum = 0.0;
  double octaveScale = 1.0;  // 2^k
  double weight = 1.0;       // persistence^k
  // With persistence 0.5 and three octaves the weights are 1, 0.5 and 0.25 at coordinate scales 1,
  // 2 and 4. With no octaves the result is 0.
  for (int k = 0; k < octaves; ++k) {
    sum += ValueNoise2D(seed, coordinate * frequency * octaveScale + seed) * weight;
    octaveScale *= 2.0;
    weight *= persistence;
  }
  return amplitude * sum;
}

int PerlinNoiseRecord::DrawSeed() {
  // The remainder is at most 32766, so the square plus 2 peaks at 1073610758 and still fits an
  // int.
  const int r = platform::Rand() % 32767;
  return r * r + 2;
}

QVK_ModulationPrm::QVK_ModulationPrm() {
  frequency.Configure(0.1f, 0.0f, 50);
  depth.Configure(0.005f, 0.0f, 100);
}

QVK_ModulationPrm::QVK_ModulationPrm(const QVK_ModulationPrm&) = default;

QVK_ModulationPrm& QVK_ModulationPrm::operator=(const QVK_ModulationPrm&) = default;

void QVK_ModulationPrm::AttachRoutine(int index, QVK_RoutineParticle& particle) const {
  Attach(index, particle, true);
}

void QVK_ModulationPrm::AttachRoutineNoOffset(int index, QVK_RoutineParticle& particle) const {
  Attach(index, particle, false);
}

void QVK_ModulationPrm::Attach(int index, QVK_RoutineParticle& particle, bool withOffset) const {
  const float f = frequency.result;
  const float d = depth.result;
  // Offset and depth add up to 1: a depth of 0.2 gives an offset of 0.8.
  const float offset = withOffset ? 1.0f - d : 0.0f;
  if (type.value == 1) {
    const float phase = 6.2831855f * static_cast<float>(platform::Rand()) / 32767.0f;
    auto* harmonic = new IPR_Harmonic(index, phase, offset, f, d);
    RoutineHandle handle(harmonic);
    harmonic->Apply(0.0f, particle);
    particle.AddRoutine(handle, false);
  } else if (type.value == 2) {
    RoutineHandle handle(new IPR_Perlin(index, f, particle, 4.0f * d, offset));
    particle.AddRoutine(handle, false);
  }
}

void ReadModulationPrm(DS_IOF_Archive& archive, QVK_ModulationPrm& block) {
  // Depth comes before frequency, the reverse of their declaration; both functions must keep this
  // order.
  ReadAndNotify(archive, block.depth);
  ReadAndNotify(archive, block.frequency);
  archive.stream->ReadInt(block.type.value);
}

void WriteModulationPrm(DS_IOF_Archive& archive, const QVK_ModulationPrm& block) {
  archive.stream->WriteUInt(block.depth.value);
  archive.stream->WriteUInt(block.frequency.value);
  archive.stream->WriteInt(block.type.value);
}
