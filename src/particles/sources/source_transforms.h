#pragma once
// The per-particle steps that the particle geometries of the particle trees give their particles, the
// gravity-and-drag block some of them read, and the age envelopes they evaluate.
//
//   PtclTr_JitterUpdater     the opacity factor with its per-particle jitter
//   PtclTr_AgeTransform      a size or opacity factor following an age envelope over the particle's age
//   PtclTr_Oscilator         a harmonic or noise swing of one value, by the block's type
//   PtclTr_StandardForces    gravity and drag added to the acceleration
//   PtclTr_Brownian          a swarm member's wandering inside its rectangle
//   PtclTr_PerspectiveFlow   a stream particle's speed and size under the stream's perspective
//   PtclTr_PerspectiveField  a field particle projected onto a plane tilted away from the viewer
//
// Every step reads its owner's parameters through plain pointers (the owner outlives its particles) at
// every step and never kills its particle.
#include <cstdint>

#include "core/jitter_param.h"
#include "core/param_groups.h"
#include "particles/kernel/transforms.h"

class DS_IOF_Archive;
class QVK_PSGeometry_Swarm;
class QVK_PSGeomEmit_Stream;
class QVK_PSGeomEmit_Field;

// Gravity and drag of the point, sector and rectangle emitters.
struct ForceParams {
  ForceParams();

  MediaParamT<int> gravityMode;  // 0 none, 1 towards +y, 2 or more towards -y
  UINTSclaleTo<float> gravity;   // units per second squared, raw x 5
  MediaParamT<int> dragMode;     // 0 none, 1 and 2 quadratic, 3 or more linear
  UINTSclaleTo<float> drag;      // coefficient -raw / 100 (raw 50: -0.5)
};

// Version int; from version 2 the drag mode (older blocks drag linearly, mode 3); gravity mode; the
// gravity and drag raws by the reader rule.
void ReadForceParams(DS_IOF_Archive& archive, ForceParams& block);

// The envelope factor of a particle born when its parent was at normalised age p: rising from the start
// factor until the fade-in end, falling to the end factor after the fade-out start, times the value.
float EnvelopeAtBirth(const SevenScalePrm& envelope, float p);
// The same envelope as a particle's own age runs through it.
float EnvelopeAtAge(const SevenScalePrm& envelope, float a);

// parameter[index] x= v x (j + (1 - j) x w), w the particle's weight of that parameter.
class PtclTr_JitterUpdater : public PtclTr_FloatPrm {
 public:
  PtclTr_JitterUpdater(int index, const JitterPair* pair) : PtclTr_FloatPrm(index), pair(pair) {}
  bool Step(float dt, QVK_Particle& particle) override;
  const JitterPair* pair;
};

// parameter[index] x= the envelope at the particle's own normalised age.
class PtclTr_AgeTransform : public PtclTr_FloatPrm {
 public:
  PtclTr_AgeTransform(int index, const SevenScalePrm* envelope) : PtclTr_FloatPrm(index), envelope(envelope) {}
  bool Step(float dt, QVK_Particle& particle) override;
  const SevenScalePrm* envelope;
};

// A harmonic part and a noise part built for the same value; the block's type picks the one that runs
// (1 harmonic, 2 noise, otherwise neither), and only that part's phase or coordinate moves on. Building
// it draws the noise part's seed.
class PtclTr_Oscilator : public QVK_PtclTransform {
 public:
  PtclTr_Oscilator(int index, const QVK_ModulationPrm* block, float offset, float phase)
      : harmonic(index, block, offset, phase), noise(index, block, offset), block(block) {}
  bool Step(float dt, QVK_Particle& particle) override;

  PtclTr_Harmonic harmonic;
  PtclTr_Perlin noise;
  const QVK_ModulationPrm* block;
};

// Adds gravity and drag to the acceleration; the kinematic step after it integrates.
class PtclTr_StandardForces : public QVK_PtclTransform {
 public:
  PtclTr_StandardForces(const ForceParams* forces, const QVK_JitterParam* size) : forces(forces), size(size) {}
  bool Step(float dt, QVK_Particle& particle) override;
  const ForceParams* forces;
  const QVK_JitterParam* size;
};

// A swarm member: it heads for a new random velocity about every 1/F seconds, reaching it within the
// reach time, and is steered back towards the swarm's centre whenever it leaves the rectangle.
class PtclTr_Brownian : public QVK_PtclTransform {
 public:
  PtclTr_Brownian(const QVK_PSGeometry_Swarm* swarm, const D3DXVECTOR3& velocity, float retargetTimer)
      : swarm(swarm), velocity(velocity), retargetTimer(retargetTimer) {}
  bool Step(float dt, QVK_Particle& particle) override;

  const QVK_PSGeometry_Swarm* swarm;
  D3DXVECTOR3 velocity;
  D3DXVECTOR3 acceleration{0.0f, 0.0f, 0.0f};
  float accelerationTimeLeft = 0.0f;
  float retargetTimer;
  bool inside = true;
};

// The velocity along the particle's direction at the stream's jittered speed, times the perspective
// factor, which also scales the size.
class PtclTr_PerspectiveFlow : public QVK_PtclTransform {
 public:
  PtclTr_PerspectiveFlow(const QVK_PSGeomEmit_Stream* stream, float weight) : stream(stream), weight(weight) {}
  bool Step(float dt, QVK_Particle& particle) override;

  // The factor for a particle at `p` (relative to the emitter's position): 1 without perspective, and
  // for a stream whose segment or directions give no finite factor.
  static float PerspectiveFactor(const QVK_PSGeomEmit_Stream& stream, const D3DXVECTOR3& p);

  const QVK_PSGeomEmit_Stream* stream;
  float weight;
};

// Places the particle from its fixed field coordinates (kept in its velocity's x and y) on the tilted
// field and scales it by the projection. The particle keeps the z it was born with.
class PtclTr_PerspectiveField : public QVK_PtclTransform {
 public:
  explicit PtclTr_PerspectiveField(const QVK_PSGeomEmit_Field* field) : field(field) {}
  bool Step(float dt, QVK_Particle& particle) override;
  const QVK_PSGeomEmit_Field* field;
};
