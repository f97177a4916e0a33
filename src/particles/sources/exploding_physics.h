#pragma once
// The exploding picture: a whole phase, in which the physics holds its constant group (the intact
// picture, dying with its parents), alternates with a burst phase, in which that group is replaced by
// fragments flying out from the centre in random 3D directions, spinning, and dying after a short
// random time. Each phase lasts a time drawn from its range (a + (b - a) x rand()/32767); the loop
// runs for as long as the system does, flipping at most once per step.
//
// A fragment, for each parent and fragment count times (within the node's room), draws in this order:
// its size factor, its direction (a random vector in a cone: two draws), its speed, its life, and its
// spinner's sign and random number. It starts half a unit from the centre along its direction, flies at
// its speed, is sized by its factor, dies once its age reaches its life, spins by its age, and outlives
// its parent. A jittered value v with jitter factor j is v x (j + (1 - j) x rand()/32767).
//
// Record "QVK_PtclSysPhys_ExplodingPic" (v1): u32 whole min, whole max, burst min, burst max raws
// (hundredths of a second); u32 fragment count (stored directly); u32 value and jitter raws of the
// fragment size, life and speed; the spinner as a spin record (header, speed raws, direction mode, the
// angle record; its speed keeps its own scale); then the "QVK_PtclSysPhys_ConstPntGroup" record.
#include <cstdint>

#include "core/jitter_param.h"
#include "core/media_param.h"
#include "core/scaled_param.h"
#include "particles/effects/angle_effects.h"
#include "particles/sources/point_physics.h"

class QVK_PtclSysPhys_ExplodingPic : public QVK_PtclSysPhys_ConstPntGroup {
 public:
  // Phases of 1 s each, 100 fragments; the whole phase's first duration is drawn now.
  QVK_PtclSysPhys_ExplodingPic();

  // The Points' Clear, then the whole phase starts again with a new duration.
  void Clear() override;
  // Steps the particles; past the phase's duration the phase flips: into the whole phase the group is
  // spawned again for `parents` (the fragments fly on), into the burst phase every particle is cleared
  // and the fragments are made. The new particles are reported.
  void Advance(ParticleVector& created, const ParticleVector* parents, float dt) override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // A duration drawn from [min, max].
  static float DrawRange(const TimeParam& min, const TimeParam& max);

  TimeParam wholeMin, wholeMax, burstMin, burstMax;
  MediaParamT<unsigned int> fragmentCount{100};
  JitterPair fragmentSize;                              // value scale 0.01, raw 8; jitter 50
  JitterPair fragmentLife;                              // seconds, value scale 0.01, raw 50; jitter 50
  JitterPair fragmentSpeed;                             // value scale 10, raw 60; jitter 50
  QVK_PtclSysEffect<QVK_PtclSysEffect_Spiner> spinner;  // speed scale 10, raw 100; jitter 100; mode 2
  int phase = 0;                                        // 0 whole, 1 burst
  float phaseDuration = 0.0f;
  float phaseClock = 0.0f;

 private:
  void MakeFragments(ParticleVector& created, const ParticleVector* parents);
};
