#pragma once
// The small strategy objects classic controllers make their particles with: position emitters
// (QVK_ImetterGeom: where n new particles start), emission counters (QVK_ImetterCaunter: how many a
// time step makes), the slot routine of the position-array emitter, and the trail tracer of the
// fireflies.
//
// A polar offset of length l at angle a (degrees) is (l cos a, -l sin a, 0), so 90 points up the
// screen; the emitters draw the length first and the angle second.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/angle_param.h"
#include "core/media_param.h"
#include "core/media_quad.h"
#include "core/scaled_param.h"
#include "document/slide_budgets.h"
#include "particles/kernel/routine_particle.h"
#include "particles/classic/particle_appearance.h"

class DS_IOF_Archive;

class QVK_ImetterGeom {
 public:
  virtual ~QVK_ImetterGeom() = default;
  // n new particles (none for n <= 0), in creation order. Throws std::length_error("list too long") at
  // the list's maximum size.
  virtual RoutineParticleList Emit(int n) = 0;
};

class QVK_PointImitter : public QVK_ImetterGeom {
 public:
  RoutineParticleList Emit(int n) override;
  MediaParamT<D3DXVECTOR3> point;
};

// The centre plus a polar offset: radius uniform in [0, diameter / 2], angle uniform in [0, 360).
class QVK_CircleImitter : public QVK_PointImitter {
 public:
  RoutineParticleList Emit(int n) override;
  float diameter = 0.0f;
};

// The centre plus a polar offset: radius uniform in [0, radius], angle uniform within half the spread
// either side of the direction.
class QVK_SectorImitter : public QVK_PointImitter {
 public:
  RoutineParticleList Emit(int n) override;
  MediaSector sector;
  MediaParamT<unsigned int> radius;
};

// Uniform in the axis-aligned box spanned by the first and the fourth corner, z 0 (y drawn first).
class QVK_RectImitter : public QVK_ImetterGeom {
 public:
  RoutineParticleList Emit(int n) override;
  MediaQuad rectangle;
};

class IPR_ArrayPtclDeath;

// Particles at free slots of a position array; each particle holds its slot until it dies (or its
// owner kills it with the routine's flag).
class QVK_PosArrImitter : public QVK_ImetterGeom {
 public:
  struct Slot {
    D3DXVECTOR3 position{};
    IPR_ArrayPtclDeath* owner = nullptr;
  };

  QVK_PosArrImitter() = default;
  QVK_PosArrImitter(const QVK_PosArrImitter&) = delete;
  QVK_PosArrImitter& operator=(const QVK_PosArrImitter&) = delete;
  // The routines of slots still held stop returning them here.
  ~QVK_PosArrImitter() override;

  // Each particle at a random free slot (rand() mod the free count), which leaves the free list, the order of
  // the others kept. A request for more particles than free slots makes one per free slot. The slots taken
  // leave the list together, so that a call costs the list's length once, not once per particle.
  RoutineParticleList Emit(int n) override;

  std::vector<Slot> slots;
  std::vector<int> freeSlots;

 private:
  // Scratch of Emit, kept between calls: a count tree over the free list (each entry 1 while still free)
  // and which entries were taken.
  std::vector<uint32_t> freeTree_;
  std::vector<uint8_t> taken_;
};

// Ties a particle to a slot of a position array: alive while not killed; when the particle goes
// (and it was not killed), the slot becomes free again.
class IPR_ArrayPtclDeath : public InnerParticleRoutine {
 public:
  IPR_ArrayPtclDeath(int slot, QVK_PosArrImitter* emitter) : slot(slot), emitter(emitter) {}
  ~IPR_ArrayPtclDeath() override;
  bool Apply(float dt, QVK_RoutineParticle& particle) override { return killed == 0; }

  int slot;
  QVK_PosArrImitter* emitter;
  uint8_t killed = 0;
};

class QVK_ImetterCaunter {
 public:
  virtual ~QVK_ImetterCaunter() = default;
  // The number of particles for a step of dt seconds.
  virtual int Count(float dt) = 0;
};

// An even rate: fractions of a particle carry over from step to step.
class QVK_EvenImitter : public QVK_ImetterCaunter {
 public:
  QVK_EvenImitter() { rate.Configure(0.2f, 0.0f, 100); }
  int Count(float dt) override;

  float accumulator = 0.0f;
  UINTSclaleTo<float> rate;  // particles per second
};

// One particle after each random interval between the minimum and the maximum.
class QVK_RndImitter : public QVK_ImetterCaunter {
 public:
  // The most particles one call counts: no classic system emits more in one step, and stored intervals
  // of 1e-30 s (or of both signs) would otherwise count billions, one random draw each. A call that
  // reaches it lets the rest of its time go.
  static constexpr int kMaxCountPerStep = 10000;

  int Count(float dt) override;

  MediaParamT<float> minInterval;
  MediaParamT<float> maxInterval;
  float elapsed = 0.0f;
  float next = 0.0f;
};

// The trail of the fireflies: short-lived particles spawned around each firefly.
//
// Record (inside the firefly's record, no class name): int version; v2+: int appearance version, wide
// shape name, appearance block; uint rate (notify); uint lifetime (notify); v1: uint particle size;
// uint trail size (notify); uint drift (notify); v1-3: an int (ignored) and the appearance's gravity
// switched on; v1-2: the appearance's grow until, shrink from and fade out from become 0 and its fade
// in until 10.
class QVK_ParticleTracer {
 public:
  // The most trail particles all fireflies together keep alive, as a classic system keeps its own.
  static constexpr size_t kMaxTrailParticles = 10000;

  QVK_ParticleTracer();
  QVK_ParticleTracer(const QVK_ParticleTracer& other);
  QVK_ParticleTracer& operator=(const QVK_ParticleTracer&) = delete;
  virtual ~QVK_ParticleTracer();

  // Sets up one trail particle spawned near `reference` within `radius`.
  virtual void EmitAt(QVK_RoutineParticle& particle, const D3DXVECTOR3& reference, float radius);
  // Spawns around every firefly, then steps the trail.
  void Step(const RoutineParticleList& fireflies, float scale, float dt);
  void Read(DS_IOF_Archive& archive);

  QVK_CircleImitter emitter;
  QVK_EvenImitter counter;
  ParticleAppearance appearance;
  UINTSclaleTo<float> lifetime;
  UINTSclaleTo<float> trailSize;
  UINTSclaleTo<float> drift;
  RoutineParticleList particles;
  // The trail's part of its slide's particles (kMaxParticlesPerSlide).
  SlideParticleShare slideShare;
};
