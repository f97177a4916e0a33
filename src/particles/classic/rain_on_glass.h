#pragma once
// Rain on glass: drops land at random places on a pane; three in four rest where they land, one in four
// runs down the pane in the direction of the glass's gravity, in spurts as its drag changes, losing
// size as it leaves water behind. When two drops touch, the upper one slides into the lower one, which
// grows with their combined volume (and, if it was resting, starts to run). Drops whose drawn position
// leaves the pane die. The appearance draws each drop with its own size and opacity values.
//
// A drop's state is kept in the particle's state flags word (`reserved`): bit 0 merging (sliding into
// another drop), bit 1 falling in (still flying onto the glass), bit 2 running. Its size weight is its
// radius factor, its opacity weight its opacity.
//
// Record: "DS_RainOnGlass", a version (written 1, not examined), rate raw (notify), glass quad (12
// floats), glass gravity raw (notify), direction (uint degrees), then the "QVK_ParticleSystemCtrl"
// record.
#include <cstdint>
#include <memory>

#include "core/angle_param.h"
#include "particles/kernel/routines.h"
#include "particles/classic/emission.h"
#include "particles/classic/particle_system_ctrl.h"

// Drop state bits.
inline constexpr uint32_t kDropMerging = 0x1;
inline constexpr uint32_t kDropFallingIn = 0x2;
inline constexpr uint32_t kDropRunning = 0x4;

class DS_RainOnGlass : public QVK_ParticleSystemCtrl {
 public:
  DS_RainOnGlass() = default;
  DS_RainOnGlass(const DS_RainOnGlass&) = default;

  // Own size and opacity on, the base attach, one layer; an item without a GUID to keep covers the
  // viewport; the shared routine that kills drops leaving the pane.
  void Attach(QVK_ParticleSystemMech* object) override;
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override;
  // Steps the drops a second time, merges touching ones, then lands this step's new drops (not
  // stepped in the frame of their birth); returns none.
  RoutineParticleList EmitParticles(float dt) override;
  float GetPrewarmTime() override { return 15.0f; }

  // Set-up of one new drop.
  void InitDrop(const RoutineParticleHandle& drop);
  // The radius of a drop of own size 1: particle size x 0.9 x 0.5.
  float DropRadius() const;
  // The pull's unit direction (cos d, -sin d, 0).
  D3DXVECTOR3 PullDirection() const;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  QVK_RectImitter emitter;
  QVK_EvenImitter counter;
  UINTSclaleTo<float> glassGravity;
  MediaDirection direction;
  RoutineHandle interaction;  // one IPR_RainInteractionRoutine shared by every drop
};

// Flies a new drop onto the glass over 0.15 s, fading it in.
class IPR_RainFall : public InnerParticleRoutine {
 public:
  explicit IPR_RainFall(const D3DXVECTOR3& target) : target(target) {}
  bool Apply(float dt, QVK_RoutineParticle& drop) override;

  D3DXVECTOR3 target;
  float remaining = 0.15f;
};

// Moves a landed running drop under the pull with a drag that changes every 0.1 to 1 s.
class IPR_RainDynamic : public InnerParticleRoutine {
 public:
  IPR_RainDynamic(const D3DXVECTOR3& pull, float drag, float interval)
      : pull(pull), drag(drag), interval(interval) {}
  bool Apply(float dt, QVK_RoutineParticle& drop) override;

  D3DXVECTOR3 pull;
  float drag;
  float interval;
  float timer = 0.0f;
};

// Slides a merging drop into its target over 0.1 s; then the target grows and the drop dies.
class IPR_RainMerge : public InnerParticleRoutine {
 public:
  explicit IPR_RainMerge(const RoutineParticleHandle& target) : target(target) {}
  bool Apply(float dt, QVK_RoutineParticle& drop) override;

  RoutineParticleHandle target;
  float remaining = 0.1f;
};

// Kills a landed drop whose drawn position has left the pane.
class IPR_RainInteractionRoutine : public IPR_InteractionRoutine {
 public:
  using IPR_InteractionRoutine::IPR_InteractionRoutine;
  bool Apply(float dt, QVK_RoutineParticle& drop) override;
};

// Merges drop A into the drop B it touches; false when A is to be left alone from now on.
class PRA_RainMerge : public RoutineAction {
 public:
  bool Perform(QVK_RoutineParticle& drop, DS_SafePtr<QVK_RoutineParticle>* other) override;
  // The one instance every controller uses.
  static PRA_RainMerge& Instance();
};
