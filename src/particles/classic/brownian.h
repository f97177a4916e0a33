#pragma once
// Wanderers inside a rectangle of the scene. QVK_BrownAnimation keeps a fixed number of particles,
// each with an IPR_Brownian routine: it glides to a new random velocity every so often and, whenever
// it strays outside the rectangle, steers back towards the rectangle's centre. They are drawn as quads
// of the first image's pixel size. QVK_Firefly adds a trail: a tracer sheds short-lived particles
// around every wanderer, drawn with their own appearance beneath the wanderers.
//
// The Brownian animation runs on a clock of its own at factor 1; the stored speed is kept but unused.
//
// Records:
//   "QVK_BrownAnimation", u32 version (written 1): uint count (direct), speed, turn rate and steering
//     time raws (notify), the region (12 floats); then the "QVK_ParticleSystemCtrl" record.
//   "QVK_Firefly", u32 version (written 2): the tracer record, then the "QVK_BrownAnimation" record.
//     Version 1 kept both pictures in the firefly's appearance: the first goes to the trail (with the
//     colours and the link's own file), the second stays.
#include <memory>

#include "particles/classic/emission.h"
#include "particles/classic/particle_system_ctrl.h"

// Steers a wanderer: velocity, the acceleration it glides with, and the timers of the glide and of
// the next turn.
class IPR_Brownian : public InnerParticleRoutine {
 public:
  IPR_Brownian(const MediaQuad* region, const UINTSclaleTo<float>* speed, const UINTSclaleTo<float>* turnRate,
               const UINTSclaleTo<float>* steeringTime);
  bool Apply(float dt, QVK_RoutineParticle& particle) override;

  // A random wait until the next turn: between 0.5 and 1.5 turn periods.
  float NextTurn() const;

  const MediaQuad* region;
  const UINTSclaleTo<float>* speed;
  const UINTSclaleTo<float>* turnRate;
  const UINTSclaleTo<float>* steeringTime;
  D3DXVECTOR3 velocity{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 acceleration{0.0f, 0.0f, 0.0f};
  float steeringTimer = 0.0f;
  float turnTimer = 0.0f;
  bool inside = true;
};

class QVK_BrownAnimation : public QVK_ParticleSystemCtrl {
 public:
  // The most wanderers a system keeps: a swarm of hundreds is a dense one, and every wanderer is stepped
  // through the pre-run of 51 steps before the first frame, so a stored count of millions keeps this many.
  static constexpr unsigned int kMaxCount = 10000;

  QVK_BrownAnimation();
  QVK_BrownAnimation(const QVK_BrownAnimation& other);

  void Attach(QVK_ParticleSystemMech* object) override;
  void Advance(float time) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  RoutineParticleList EmitParticles(float) override { return {}; }

  // Makes or removes wanderers (from the end) until the list holds the count.
  void Populate();
  void AttachBrownian(QVK_RoutineParticle& particle);
  // The own clock's step to `time`, then every wanderer stepped.
  float StepWanderers(float time);
  unsigned int Count() const;

  void ReadBrownBody(DS_IOF_Archive& archive);
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<unsigned int> count;
  UINTSclaleTo<float> wanderSpeed;
  UINTSclaleTo<float> turnRate;
  UINTSclaleTo<float> steeringTime;
  QVK_RectImitter region;
  MediaSpeedParam clock;
};

class QVK_Firefly : public QVK_BrownAnimation {
 public:
  QVK_Firefly() = default;
  QVK_Firefly(const QVK_Firefly&) = default;

  int GetGlowPassCount() override;
  void Attach(QVK_ParticleSystemMech* object) override;
  void Advance(float time) override;
  void Render(DS_2D_Light& renderer, int& captures) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  // The fireflies' pictures, then the trail's (a version 1 record hands the first to the trail once read).
  void NotePictures() const override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  // The split of a version 1 record's pictures.
  void SplitOldPictures();

  QVK_ParticleTracer trail;
};
