/*
 * Simulates drops that fall onto a pane, rest or run along the pull direction, and merge where
 * they touch. An emission step updates the drops, sweeps them for contacts in order of their top
 * edges, then adds fresh ones, which get their routines and look on creation. The routines
 * cooperate through flag bits in the drop's `reserved` field: falling in, running and merging.
 * Falling drops are left out of contacts and the pane test until they land, and a merging drop is
 * carried by its merge routine until the other drop has taken over its volume.
 */
#include "particles/classic/rain_on_glass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "core/archive.h"
#include "core/param_read.h"
#include "particles/classic/burst_fountain_smoke.h"
#include "platform/sys/crt_rand.h"

namespace {

// Caps sizeWeight after a merge: two drops of 1.2 would give about 1.51 and are held at 1.3.
constexpr float kLargestDrop = 1.3f;

// A cell covers half the atlas in both directions, so offsets of 0 and 0.5 choose one of four
// pictures.
void SetAtlasCell(QVK_RoutineParticle& drop, float u, float v) {
  drop.atlasCell[0] = 0.5f;
  drop.atlasCell[1] = 0.5f;
  drop.atlasCell[2] = u;
  drop.atlasCell[3] = v;
}

}  // namespace

// ---- DS_RainOnGlass -----------------------------------------------------------------------------------------

void DS_RainOnGlass::Attach(QVK_ParticleSystemMech* object) {
  appearance.flags |= ParticleAppearance::kOwnSize | ParticleAppearance::kOwnOpacity;
  AttachOneLayer(
      object, [&](float w, float h) { emitter.rectangle.SetRect(w, h, D3DXVECTOR3(w / 2.0f, h / 2.0f, 0.0f)); });
  // InitDrop hands this one routine to the drops it sets up, so it must not hold state belonging
  // to a single drop.
  interaction = RoutineHandle(new IPR_RainInteractionRoutine(
      DS_SafePtr<RoutineCondition>(new PRC_CrossQuad(emitter.rectangle)), DS_SafePtr<RoutineAction>(new PRA_Die)));
}

std::unique_ptr<QVK_ParticleSystemCtrl> DS_RainOnGlass::Clone() const {
  return std::make_unique<DS_RainOnGlass>(*this);
}

float DS_RainOnGlass::DropRadius() const {
  // The radius for sizeWeight 1, which callers scale by the drop's weight. A particle size of 20
  // gives 9, slightly inside the sprite's half width.
  return static_cast<float>(appearance.particleSize.value) * 0.9f * 0.5f;
}

D3DXVECTOR3 DS_RainOnGlass::PullDirection() const {
  // Y is negated: a direction of (0.6, 0.8) pulls along (0.6, -0.8).
  return D3DXVECTOR3(direction.direction.x, -direction.direction.y, 0.0f);
}

RoutineParticleList DS_RainOnGlass::EmitParticles(float dt) {
  // The base step has already updated the drops; they are updated a second time here.
  UpdateRoutineParticles(particles, dt);

  // In order of their top edges, each drop can only touch later drops whose top lies above its
  // bottom, so the sweep stops at the first that does not.
  const float k = DropRadius();
  // The sort must use the same k as the sweep, since the early break below relies on the order of
  // the top edges.
  SortRoutineParticlesByDepth(particles, particles.size(), k);
  PRA_RainMerge& merge = PRA_RainMerge::Instance();
  for (auto a = particles.begin(); a != particles.end(); ++a) {
    QVK_RoutineParticle& first = **a;
    const float ra = first.sizeWeight * k;
    for (auto b = std::next(a); b != particles.end(); ++b) {
      const QVK_RoutineParticle& second = **b;
      const float rb = second.sizeWeight * k;
      if (second.position.y - rb > first.position.y + ra) break;
      // Overlap is judged on bounding squares, not circles, so drops can merge when just their
      // corners meet.
      if (second.position.x - rb > first.position.x + ra || first.position.x - ra > second.position.x + rb)
        continue;
      // False means the first drop is falling in, already merging or has just begun to merge, so
      // its search ends. True means the other drop was busy and the next one is tried.
      if (!merge.Perform(first, &*b)) break;
    }
  }

  // Fresh drops join after the sweep, so they are not tested for contact in this step. The
  // returned list is empty because they have already been moved into `particles`.
  RoutineParticleList fresh = emitter.Emit(LimitEmission(counter.Count(dt)));
  for (const RoutineParticleHandle& drop : fresh) InitDrop(drop);
  particles.splice(particles.end(), fresh);
  return {};
}

void DS_RainOnGlass::InitDrop(const RoutineParticleHandle& handle) {
  constexpr float kPi = 3.1415927f;
  QVK_RoutineParticle& drop = *handle;
  const int kind = platform::Rand() % 4;

  // Takes the landing point, so it must be created before the position is moved back along the
  // pull below.
  auto* fall = new IPR_RainFall(drop.position);
  drop.reserved |= kDropFallingIn;
  drop.opacityWeight = 0.0f;
  const D3DXVECTOR3 e = PullDirection();
  // Uses the weight the emitter gave, before a resting drop gets its own. Size 20 and weight 1
  // start the drop 200 units back.
  drop.position -= e * (static_cast<float>(appearance.particleSize.value) * 10.0f * drop.sizeWeight);
  drop.AddRoutine(RoutineHandle(fall), false);

  const float drag = platform::RandUnit() * 19.0f + 1.0f;
  const float interval = platform::RandUnit() * 0.9f + 0.1f;
  // The pull is worked out once here, so later changes of glassGravity do not reach drops that
  // already exist.
  drop.AddRoutine(RoutineHandle(new IPR_RainDynamic(e * glassGravity.result, drag, interval)), false);
  drop.AddRoutine(RoutineHandle(new IPR_Kinematic), false);
  drop.AddRoutine(RoutineHandle(new IPR_Color(&appearance.colours, platform::RandUnit())), true);
  if (interaction) drop.AddRoutine(interaction, false);

  float angle;
  // One kind in four runs from the start, with the first atlas picture and the exact initial
  // angle. The other three rest until a drop merges into them.
  if (kind == 0) {
    drop.reserved |= kDropRunning;
    SetAtlasCell(drop, 0.0f, 0.0f);
    angle = static_cast<float>(appearance.initialAngle.value);
  } else {
    drop.sizeWeight = platform::RandUnit() * 0.3f + 0.5f;
    // 64-bit arithmetic keeps 2 * spread + 1 from overflowing. A spread of 10 gives offsets from
    // -10 to 10; a spread of 0 makes the modulus 1 and leaves the initial angle unchanged.
    const int64_t spread = appearance.initialAngleSpread.value;
    const int64_t degrees =
        static_cast<int64_t>(appearance.initialAngle.value) + platform::Rand() % (2 * spread + 1) - spread;
    angle = static_cast<float>(degrees);
    // Kinds 1, 2 and 3 map to (0.5, 0), (0, 0.5) and (0.5, 0.5), leaving (0, 0) to running drops.
    SetAtlasCell(drop, kind == 2 ? 0.0f : 0.5f, kind == 1 ? 0.0f : 0.5f);
  }
  D3DXMatrixRotationZ(&drop.matrix, angle * kPi / 180.0f);
}

void DS_RainOnGlass::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, counter.rate);
  ReadMediaQuad(archive, emitter.rectangle);
  ReadAndNotify(archive, glassGravity);
  archive.stream->ReadUInt(direction.value);
  direction.Update();
  ReadBaseRecord(archive);
}

// ---- Routines -----------------------------------------------------------------------------------------------

bool IPR_RainFall::Apply(float dt, QVK_RoutineParticle& drop) {
  if (dt >= remaining) {
    // Landed. A step that covers the rest of the fall puts the drop on its target (rather than where the
    // previous step left it, short of it by the share of the fall that step did not cover). A drop that
    // is not being absorbed is held at full opacity from now on.
    if (remaining > 0.0f) drop.position = target;
    // With 0 remaining, later steps come through here without touching the position, so the drop
    // is free to run.
    remaining = 0.0f;
    drop.reserved &= ~kDropFallingIn;
    if ((drop.reserved & kDropMerging) == 0) drop.opacityWeight = 1.0f;
    return true;
  }
  // f is the share of the way still left after this step, taken before `remaining` shrinks. With 1
  // remaining and steps of 0.25, a distance of 200 becomes 150, then 100, so the speed is even.
  const float f = 1.0f - dt / remaining;
  remaining -= dt;
  drop.position = target - (target - drop.position) * f;
  drop.opacityWeight = 1.0f - (1.0f - drop.opacityWeight) * f;
  return true;
}

bool IPR_RainDynamic::Apply(float dt, QVK_RoutineParticle& drop) {
  const uint32_t state = drop.reserved;
  if ((state & (kDropMerging | kDropFallingIn)) != 0 || (state & kDropRunning) == 0) return true;
  const float s = drop.sizeWeight;
  // Above weight 1 a drop takes the full pull without drag. Below that, drag grows with the
  // inverse cube of the weight: at 0.5 it is 8 times as strong.
  if (s > 1.0f) {
    drop.constantAcceleration = pull;
  } else if (D3DXVec3Dot(&pull, &drop.velocity) >= 0.0f) {
    drop.constantAcceleration = pull - drop.velocity * drag / (s * s * s);
  } else {
    // A drop that would climb stops instead.
    drop.constantAcceleration = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    drop.velocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  }
  // A running drop loses size with the distance covered: speed 100 over 0.1 costs 0.01. Shrinking
  // stops once the weight is 0.7 or less.
  if (s > 0.7f) drop.sizeWeight = s - D3DXVec3Length(&drop.velocity) * dt * 0.001f;
  // Drag is drawn anew at random intervals, so a drop speeds up and slows down unevenly.
  if (timer > interval) {
    drag = platform::RandUnit() * 19.0f + 1.0f;
    interval = platform::RandUnit() * 0.9f + 0.1f;
    timer = 0.0f;
  } else {
    timer += dt;
  }
  return true;
}

bool IPR_RainMerge::Apply(float dt, QVK_RoutineParticle& drop) {
  QVK_RoutineParticle& into = *target;
  if (dt > remaining) {
    const float a = drop.sizeWeight, b = into.sizeWeight;
    // Cubes are added so that volume is kept: weights 0.6 and 0.8 give about 0.9.
    into.sizeWeight = std::min(std::cbrt(a * a * a + b * b * b), kLargestDrop);
    if ((into.reserved & kDropRunning) == 0) {
      // The resting drop that was hit starts to run, drawn as a running drop.
      into.reserved |= kDropRunning;
      SetAtlasCell(into, 0.0f, 0.0f);
      D3DXMatrixIdentity(&into.matrix);
    }
    return false;
  }
  // The same scheme as the fall, but aimed at the other drop's current position, so a moving
  // target is followed while this drop fades out.
  const float f = 1.0f - dt / remaining;
  remaining -= dt;
  drop.opacityWeight *= f;
  drop.position = into.position - (into.position - drop.position) * f;
  return true;
}

bool IPR_RainInteractionRoutine::Apply(float dt, QVK_RoutineParticle& drop) {
  // A falling drop may still be outside the pane, where the condition could end it before it
  // lands.
  if ((drop.reserved & kDropFallingIn) != 0) return true;
  if (!condition || !condition->Test(dt, drop)) return true;
  if (!action) return true;
  DS_SafePtr<QVK_RoutineParticle> none;
  return action->Perform(drop, &none);
}

bool PRA_RainMerge::Perform(QVK_RoutineParticle& drop, DS_SafePtr<QVK_RoutineParticle>* other) {
  if ((drop.reserved & (kDropMerging | kDropFallingIn)) != 0) return false;
  if (other == nullptr || !*other) return false;
  if (((*other)->reserved & (kDropMerging | kDropFallingIn)) != 0) return true;
  // The first drop is absorbed and `other` survives. Its motion is zeroed here because
  // IPR_RainDynamic skips merging drops and would leave the old acceleration in place.
  drop.AddRoutine(RoutineHandle(new IPR_RainMerge(*other)), false);
  drop.reserved |= kDropMerging;
  drop.velocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  drop.constantAcceleration = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  return false;
}

PRA_RainMerge& PRA_RainMerge::Instance() {
  static PRA_RainMerge instance;
  return instance;
}
