#pragma once
// The modulation block QVK_ModulationPrm (a harmonic or noise swing of one particle value) and the
// octave value-noise record that the noise steps of both particle engines share.
#include "core/media_param.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"

class DS_IOF_Archive;
class QVK_RoutineParticle;

// Octave value noise: amplitude x the sum over k < octaves of
// ValueNoise2D(seed, coordinate x frequency x 2^k + seed) x persistence^k, in double precision.
struct PerlinNoiseRecord {
  double persistence = 0.5;
  double frequency = 1.0;
  double amplitude = 2.0;
  int octaves = 1;
  int seed = 2;

  double At(double coordinate) const;
  // (rand() mod 32767)² + 2: one rand() call.
  static int DrawSeed();
};

// A stored modulation: type 1 harmonic, 2 noise, any other value none; frequency (raw 50 at scale
// 0.1: 5.0) and depth (raw 100 at scale 0.005: 0.5). Sources and classic appearances own one and
// hand it to the harmonic and noise steps, which read its floats at every step.
class QVK_ModulationPrm {
 public:
  QVK_ModulationPrm();
  // Copies the three values (the scaled members recompute their floats).
  QVK_ModulationPrm(const QVK_ModulationPrm& other);
  QVK_ModulationPrm& operator=(const QVK_ModulationPrm& other);

  // Type 1: a harmonic routine (phase 2π × rand()/32767, offset 1 − depth), applied once at once;
  // type 2: a noise routine (amplitude 4 × depth, offset 1 − depth). Either is appended to the
  // particle without a further application. Any other type attaches nothing.
  void AttachRoutine(int index, QVK_RoutineParticle& particle) const;
  // The same with offset 0, so the multiplier swings around 0.
  void AttachRoutineNoOffset(int index, QVK_RoutineParticle& particle) const;

  MediaParamT<int> type;
  UINTSclaleTo<float> frequency;
  UINTSclaleTo<float> depth;

 private:
  void Attach(int index, QVK_RoutineParticle& particle, bool withOffset) const;
};

// Inside its owner's record: depth raw (ReadUInt), frequency raw (ReadUInt), each assigned and
// announced when it differs; type (ReadInt) stored silently.
void ReadModulationPrm(DS_IOF_Archive& archive, QVK_ModulationPrm& block);
void WriteModulationPrm(DS_IOF_Archive& archive, const QVK_ModulationPrm& block);
