#pragma once
// Particle effects: what a node of a particle system does to its particles over their lives (turn,
// stretch, move, colour, scale, time them). A node keeps an ordered list of effects; every particle the
// node makes gets one effect runner (PtclTr_EffectsVector), which asks each effect for a per-particle
// instance and applies the instances, in list order, every time the particle is stepped.
//
//   QVK_ParticlSystem_Effect   the base: a name, the runner-time switch and an (always empty) link
//   QVK_PtclSysEffect<X>       effect X joined with the per-particle step interface: what CreateInstance
//                              makes and what the readers make; it shares X's parameter handles
//   EffectClock                what every Apply receives: the runner's step and accumulated time
//   PtclTr_EffectsVector       the runner
//
// Record of the base ("QVK_ParticlSystem_Effect", written as version 3), after every effect's own
// fields: name (wide string); from version 2 a link name (wide string; no link kind is registered, so it
// is dropped); from version 3 the runner-time switch (bool).
#include <cstdint>
#include <memory>
#include <vector>

#include "core/class_registry.h"
#include "core/iof_item.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "particles/kernel/particle.h"
#include "platform/sys/strings.h"
#include "render/texture_repeat.h"

class DS_IOF_Archive;
class QVK_Particle;
class QVK_SmartAngle;
class QVK_VGeom2D;
class QVK_PtclSysEffectVisitor;

// The clock an effect is applied with. The runner's speed is always 1.
struct EffectClock {
  float speed = 1.0f;
  float step = 0.0f;  // the last scaled step, seconds
  float time = 0.0f;  // scaled seconds since the runner was made
  // The source shape of the parent emitter node, read by the source effects; may be null.
  const QVK_VGeom2D* sourceShape = nullptr;
};

// What a link name would name; no kind is registered, so effects never hold one.
struct QVK_EffectLink {
  qvk_string name;
};

class QVK_ParticlSystem_Effect : public QVK_IOF_Item {
 public:
  QVK_ParticlSystem_Effect() = default;
  // Copies the name, the switch and the link handle (shared).
  QVK_ParticlSystem_Effect(const QVK_ParticlSystem_Effect&) = default;
  QVK_ParticlSystem_Effect& operator=(const QVK_ParticlSystem_Effect&) = delete;
  ~QVK_ParticlSystem_Effect() override = default;

  // Called once on a fresh instance for the particle it serves; the result is ignored by the runner.
  virtual bool InitParticle(QVK_Particle& particle) { return true; }
  // Changes the particle for this step. Effects never kill a particle: they answer true.
  virtual bool Apply(const EffectClock& clock, QVK_Particle& particle) = 0;
  // A new per-particle instance (a QVK_PtclSysEffect of the concrete class, made with MakeInstance),
  // owned by the caller.
  virtual QVK_ParticlSystem_Effect* CreateInstance() const = 0;
  // Hands the effect to its own operation of an editor visitor; nothing in the player visits effects.
  virtual bool Accept(QVK_PtclSysEffectVisitor& visitor) { return false; }
  // The axes along which the drawing node's picture must wrap: those the effect moves its window along.
  virtual TextureRepeat WrapAxes() const { return TextureRepeat::kNone; }
  // True for an effect that marks every particle it steps for the background texture: a picture node then
  // draws its quads over the layer behind them.
  virtual bool MarksBackgroundProjection() const { return false; }
  // True for an effect whose instance would be an exact stand-in for the effect itself: Apply reads
  // only parameter handles shared with the effect and changes nothing in the effect, InitParticle does
  // nothing and making an instance draws nothing. The runner then applies the effect itself to every
  // particle instead of a copy per particle, which gives the same results with less memory to walk.
  virtual bool AppliesAsItsOwnInstance() const { return false; }

  // The base record's fields for `version` (the caller has read its class name and version).
  bool ReadBase(DS_IOF_Archive& archive, uint32_t version);
  // The whole base record as it ends every effect record: its header (not checked), then its fields.
  void ReadBaseRecord(DS_IOF_Archive& archive);
  // The whole base record: "QVK_ParticlSystem_Effect", version 3, the fields.
  void WriteBase(DS_IOF_Archive& archive) const;

  qvk_string name;
  bool useRunnerTime = false;
  DS_SafePtr<QVK_EffectLink> link;
};

// An effect that is also a per-particle step. Directly attached as a transform (the picture node's
// rotation, the exploding picture's spinners), its step applies the effect with a clock at time 0.
template <class X>
class QVK_PtclSysEffect : public X, public QVK_PtclTransform {
 public:
  QVK_PtclSysEffect() = default;
  // The instance of `effect`: its plain fields copied and its parameter handles shared.
  explicit QVK_PtclSysEffect(const X& effect) : X(effect) {}

  bool Step(float dt, QVK_Particle& particle) override { return this->Apply(StandaloneClock(), particle); }

  // The clock of a directly attached instance: speed 1, step 0, time 0, no source shape.
  static const EffectClock& StandaloneClock() {
    static const EffectClock clock;
    return clock;
  }
};

// The instance every CreateInstance makes before its class's own per-instance draws.
template <class X>
QVK_PtclSysEffect<X>* MakeInstance(const X& effect) {
  return new QVK_PtclSysEffect<X>(effect);
}

// Registers effect class X under `name` in the engine-item registry: what its reader makes is the
// instance form QVK_PtclSysEffect<X>, read as X reads.
template <class X>
void RegisterParticleEffect(std::u16string_view name) {
  RegisterEffectReader<X, QVK_PtclSysEffect>(name);
}

// The effect runner a node appends to each of its new particles.
class PtclTr_EffectsVector : public QVK_PtclTransform {
 public:
  using EffectList = std::vector<DS_SafePtr<QVK_ParticlSystem_Effect>>;

  // `effects` is the node's list (not owned; the node outlives its particles' steps); `sourceShape` the
  // parent node's shape, or null.
  PtclTr_EffectsVector(const EffectList* effects, const QVK_VGeom2D* sourceShape);

  // (Re)builds the instances: the old ones go, then one per effect in list order, each initialised for
  // the particle (an effect that applies as its own instance is shared, not copied).
  void Init(QVK_Particle& particle) override;
  // s = speed x min(dt, 0.2 s); the clock's step becomes s and its time grows by s; every instance's
  // Apply in order. Always true.
  bool Step(float dt, QVK_Particle& particle) override;

  // The instances Init made, in list order.
  const std::vector<DS_SafePtr<QVK_ParticlSystem_Effect>>& Instances() const { return instances_; }

  const EffectList* effects;
  EffectClock clock;

 private:
  // How many instances the runner keeps at hand.
  static constexpr size_t kNear = 4;

  std::vector<DS_SafePtr<QVK_ParticlSystem_Effect>> instances_;
  // The objects of the first kNear instances, kept in the runner itself so that a step reaches them
  // without going through the vector's array and the handles' blocks. Only Init changes the instances,
  // and it sets these with them.
  QVK_ParticlSystem_Effect* near_[kNear] = {};
};

// Readers of shared parameters that the effect records use. Each makes the parameter when the handle is
// empty: a scaled value (scale 1, offset 0, raw 0) or an angle (0 degrees) whose raw value is then set
// by the reader rule (listeners told when it differs); a byte parameter (0) read straight into its value.
void ReadSharedScaledParam(DS_IOF_Archive& archive, DS_SafePtr<UINTSclaleTo<float>>& param);
void ReadSharedSmartAngle(DS_IOF_Archive& archive, DS_SafePtr<QVK_SmartAngle>& param);
void ReadSharedByteParam(DS_IOF_Archive& archive, DS_SafePtr<MediaParamT<unsigned char>>& param);
