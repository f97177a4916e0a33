#include "particles/kernel/particle.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/sys/crt_rand.h"

namespace {

// T(-p) x S(s) x T(p): scaling by s about p, written out. Every entry is the one the three-matrix product
// gives, without its terms that are zero, so that a particle's step needs no full products for it.
D3DXMATRIX ScalingAbout(const D3DXVECTOR3& p, float s) {
  return D3DXMATRIX(s, 0.0f, 0.0f, 0.0f, 0.0f, s, 0.0f, 0.0f, 0.0f, 0.0f, s, 0.0f, -p.x * s + p.x, -p.y * s + p.y,
                    -p.z * s + p.z, 1.0f);
}

}  // namespace

namespace {

// The tally of the tree that is being stepped on this thread, if any.
thread_local ParticleTally* gOpenTally = nullptr;

void LetGo(ParticleTally* tally) {
  if (tally->live == 0 && !tally->owned) delete tally;
}

}  // namespace

TreeParticleTally::~TreeParticleTally() {
  // Particles that outlive their tree are no longer stepped or drawn: the slide no longer counts them.
  tally_->slide.Leave();
  tally_->owned = false;
  LetGo(tally_);
}

TreeParticleScope::TreeParticleScope(const TreeParticleTally& tally) {
  if (gOpenTally != nullptr) return;
  gOpenTally = tally.Get();
  opened_ = true;
}

TreeParticleScope::~TreeParticleScope() {
  if (!opened_) return;
  // The slide learns what the tree holds after the step, particles that went included.
  gOpenTally->slide.Room(gOpenTally->live);
  gOpenTally = nullptr;
}

size_t TreeParticleRoom() {
  if (gOpenTally == nullptr) return SIZE_MAX;
  const size_t own = gOpenTally->live < kMaxParticlesPerTree ? kMaxParticlesPerTree - gOpenTally->live : 0;
  return std::min(own, gOpenTally->slide.Room(gOpenTally->live));
}

QVK_Particle::QVK_Particle() : tally(gOpenTally) {
  if (tally != nullptr) ++tally->live;
}

QVK_Particle::QVK_Particle(const D3DXVECTOR3& point) : QVK_Particle() {
  Reset();
  position = point;
}

QVK_Particle::~QVK_Particle() {
  LeaveTally();
}

void QVK_Particle::LeaveTally() {
  if (tally == nullptr) return;
  --tally->live;
  LetGo(tally);
  tally = nullptr;
}

void QVK_Particle::Reset() {
  size = 1.0f;
  opacity = 1.0f;
  normalisedAge = 0.0f;
  age = 0.0f;
  weights[kOpacity] = platform::RandUnit();
  weights[kSize] = platform::RandUnit();
  // The per-step reset without its first step: a fresh particle's start matrix means nothing until
  // its first Update takes it, so it is the identity here (its parent chain may not be set up yet).
  D3DXMatrixIdentity(&start);
  D3DXMatrixIdentity(&rotation);
  D3DXMatrixIdentity(&effect);
  acceleration = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  translationOffset = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  offsetX = offsetY = 0.0f;
  position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  velocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  direction = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
  colour = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
  scaleVector = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
  D3DXMatrixIdentity(&scale);
  D3DXMatrixIdentity(&detached);
  static constexpr float kRange[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  static constexpr float kCell[4] = {1.0f, 1.0f, 0.0f, 0.0f};
  static constexpr float kLine[4] = {1.0f, 1.0f, 0.0f, 1.0f};
  std::copy(kRange, kRange + 4, textureRect);
  std::copy(kRange, kRange + 4, atlasIndex);
  std::copy(kRange, kRange + 4, clipRect);
  std::copy(kCell, kCell + 4, atlasCell);
  std::copy(kLine, kLine + 4, lineBlock);
}

void QVK_Particle::ResetStep() {
  start = ComputeWorldMatrix();
  D3DXMatrixIdentity(&rotation);
  D3DXMatrixIdentity(&effect);
  acceleration = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  translationOffset = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  size = 1.0f;
  opacity = 1.0f;
  offsetX = offsetY = 0.0f;
  if (!HasFlag(kKeepScale)) scaleVector = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
}

bool QVK_Particle::Update(float dt) {
  ClearFlag(kJumped);
  if (parent && parent->IsDead() && HasFlag(kDiesWithParent)) {
    SetFlag(kDead);
    return false;
  }
  // The transforms live apart from the record. Asking for all of them now lets their cache misses
  // overlap one another and the per-step reset instead of coming one after the other as each step is
  // called.
  const size_t count = transforms.size();
  for (size_t i = 0; i < count && i < TransformList::kAtHand; ++i) PrefetchObject(transforms.Object(i));
  ResetStep();
  ClearFlag(kBackgroundProjection);
  age += dt;
  // Every transform runs, even after one has said the particle dies.
  for (size_t i = 0; i < count; ++i) {
    if (!transforms.Object(i)->Step(dt, *this)) SetFlag(kDead);
  }
  const float speed = D3DXVec3Length(&velocity);
  if (speed > 0.0f) {
    D3DXVec3Normalize(&direction, &velocity);
  } else {
    direction = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
  }

  D3DXVECTOR3 placed = HasFlag(kParentRelative) && parent ? parent->GetWorldPosition() + position : position;
  placed += TurnedOffset();
  scale = ScalingAbout(placed, size);
  // Composed with the parent chain. For a particle without a parent the chain factor is its own
  // scale matrix, so the scaling applies twice (size squared about the placed point): stored projects
  // were authored against this look, so it stays as it is.
  const D3DXMATRIX chain = ScaleChain();
  scale = scale * chain;
  return !IsDead();
}

D3DXMATRIX QVK_Particle::ScaleChain() const {
  if (!parent) return scale;
  if (HasFlag(kParentRelative)) return parent->scale;
  return ScalingAbout(position + TurnedOffset(), parent->size) * parent->ScaleChain();
}

D3DXVECTOR3 QVK_Particle::GetWorldPosition() const {
  // Only a ParentRelative particle adds its parent's position, while ComputeWorldMatrix always
  // applies the parent chain: the two readings of where a particle is are both relied on (positions
  // by the line builders, matrices by the drawers) and are kept apart on purpose.
  D3DXVECTOR3 p = HasFlag(kParentRelative) && parent ? parent->GetWorldPosition() + position : position;
  p += TurnedOffset();
  return p;
}

D3DXMATRIX QVK_Particle::ComputeWorldMatrix() const {
  return WorldMatrixOnto(parent ? parent->CachedWorldMatrix() : detached);
}

D3DXMATRIX QVK_Particle::WorldMatrixOnto(const D3DXMATRIX& tail) const {
  // S(size) x effect x rotation x T(t), with the scaling and the translation written out: scaling scales
  // the first three rows, translating adds the last column times t; the entries are those of the full
  // products, whose other terms are zero.
  D3DXMATRIX world = effect;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) world.m[i][j] *= size;
  }
  world *= rotation;
  const D3DXVECTOR3 t = position + translationOffset;
  for (int i = 0; i < 4; ++i) {
    world.m[i][0] += world.m[i][3] * t.x;
    world.m[i][1] += world.m[i][3] * t.y;
    world.m[i][2] += world.m[i][3] * t.z;
  }
  return world * tail;
}

namespace {

template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// A world matrix with everything it was computed from.
struct WorldCacheEntry {
  D3DXMATRIX effect;
  D3DXMATRIX rotation;
  D3DXMATRIX tail;  // the parent's world matrix, or the detached matrix
  D3DXVECTOR3 position;
  D3DXVECTOR3 translationOffset;
  float size = 0.0f;
  bool valid = false;
  D3DXMATRIX world;
};

constexpr size_t kWorldCacheSlots = 8;
thread_local WorldCacheEntry t_worldCache[kWorldCacheSlots];

}  // namespace

D3DXMATRIX QVK_Particle::CachedWorldMatrix() const {
  const D3DXMATRIX tail = parent ? parent->CachedWorldMatrix() : detached;
  // A slot by address keeps a parent and its ancestors apart; any slot would be right, as an entry
  // is a function of its inputs alone.
  WorldCacheEntry& e = t_worldCache[(reinterpret_cast<uintptr_t>(this) >> 6) % kWorldCacheSlots];
  if (e.valid && SameBits(e.size, size) && SameBits(e.position, position) &&
      SameBits(e.translationOffset, translationOffset) && SameBits(e.rotation, rotation) &&
      SameBits(e.effect, effect) && SameBits(e.tail, tail)) {
    return e.world;
  }
  e.size = size;
  e.position = position;
  e.translationOffset = translationOffset;
  e.rotation = rotation;
  e.effect = effect;
  e.tail = tail;
  e.world = WorldMatrixOnto(tail);
  e.valid = true;
  return e.world;
}

D3DXVECTOR3 QVK_Particle::GetWorldOrigin() const {
  const D3DXMATRIX world = ComputeWorldMatrix();
  const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &origin, &world);
  return out;
}

D3DXVECTOR3 QVK_Particle::GetWorldVelocity() const {
  return parent ? velocity + parent->GetWorldVelocity() : velocity;
}

float QVK_Particle::GetWorldSize() const {
  return parent ? size * parent->GetWorldSize() : size;
}

float QVK_Particle::GetWorldParam2() const {
  return std::min(1.0f, parent ? opacity * parent->GetWorldParam2() : opacity);
}

bool QVK_Particle::IsFlag5InChain() const {
  for (const QVK_Particle* p = this; p; p = p->parent.Get()) {
    if (p->HasFlag(kJumped)) return true;
  }
  return false;
}

void QVK_Particle::DetachFromParent() {
  if (!parent) return;
  detached = parent->ComputeWorldMatrix();
  parent = ParticleHandle();
}
