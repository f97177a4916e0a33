#pragma once
// The particle of the node-tree engine, QVK_Particle, and its per-particle step QVK_PtclTransform.
//
// A particle is a plain record. Everything it does over its life is done by its ordered vector of
// transforms, each stepped once per Update after the per-step reset of its sizes, offsets and
// matrices. A particle may hang below a parent particle: the root's single particle is the parent of
// its children's particles, and so on down the node tree.
//
// Transforms address the first twelve floats of the record by index (FloatParam) and the seven
// vectors by index (VectorParam):
//   floats   0 normalised age, 1 size, 2 opacity, 3 offset x, 4 offset y, 5 age,
//            6..11 the random weights of floats 0..5 (Reset draws those of 2 and 1)
//   vectors  0 position, 1 velocity, 2 acceleration, 3 direction, 4 colour, 5 translation offset,
//            6 scale vector
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "core/safe_ptr.h"
#include "document/slide_budgets.h"
#include "particles/kernel/object_pool.h"
#include "platform/math/d3dx_math.h"

class QVK_Particle;

// The most particles one tree of nodes keeps alive at once (a node-tree particle system with every node below
// its root, a particle tree with its nodes), its lines' points counted. Each is stepped through its transforms,
// built into a quad or a band and drawn every frame: a tree of 131,072 (what one node may hold) took 0.4 s a
// frame and 10 s to its first on a software rasteriser, one of this many a quarter of that; it still holds more
// than 16-bit indices reach, and an ordinary tree keeps some hundreds to a few thousand. Without this bound a tree
// of many nodes, each filling its own bound from the parents above it, would hold that many times more.
inline constexpr size_t kMaxParticlesPerTree = size_t{1} << 15;

// The live particles of one tree of nodes. The tree owns one (TreeParticleTally) and opens it
// (TreeParticleScope) while it is attached, spawned, stepped or reset: every particle made meanwhile counts
// in it until the particle goes, so that the tree's nodes can ask how many more they may make
// (TreeParticleRoom). Main thread only.
struct ParticleTally {
  size_t live = 0;
  bool owned = true;  // the tree still holds it; the last of its particles to go frees it otherwise
  // The tree's part of its slide's particles, told the live count whenever the tree asks for room and
  // when its scope closes.
  SlideParticleShare slide;
};

class TreeParticleTally {
 public:
  TreeParticleTally() : tally_(new ParticleTally) {}
  // A copy of a tree is a tree of its own, which counts from 0.
  TreeParticleTally(const TreeParticleTally&) : tally_(new ParticleTally) {}
  TreeParticleTally& operator=(const TreeParticleTally&) { return *this; }
  ~TreeParticleTally();
  ParticleTally* Get() const { return tally_; }
  size_t Live() const { return tally_->live; }

 private:
  ParticleTally* tally_;
};

// Opens `tally` for the particles made while it lives, unless a tally is open already (a tree nested in
// another counts in the outer one).
class TreeParticleScope {
 public:
  explicit TreeParticleScope(const TreeParticleTally& tally);
  ~TreeParticleScope();
  TreeParticleScope(const TreeParticleScope&) = delete;
  TreeParticleScope& operator=(const TreeParticleScope&) = delete;

 private:
  bool opened_ = false;
};

// How many more particles the tree whose tally is open may make: kMaxParticlesPerTree less its live ones, and
// no more than its slide has room for; unbounded (SIZE_MAX) while no tally is open.
size_t TreeParticleRoom();

// One step of a particle's behaviour. Owners create one transform per particle with operator new
// and append it to the particle's vector; the particle's last release destroys it. A transform keeps
// plain pointers to its owner's parameters (the owner outlives its particles) and reads them at
// every step, so edits act on living particles at once.
class QVK_PtclTransform {
 public:
  virtual ~QVK_PtclTransform() = default;
  // Made and dropped with their particles, many at a time: from the particles' pool, where the
  // transforms of a particle lie next to its record and to each other (object_pool.h).
  static void* operator new(size_t size) { return AllocateParticleMemory(size); }
  static void operator delete(void* object, size_t size) noexcept { FreeParticleMemory(object, size); }
  static void* operator new(size_t size, std::align_val_t align) { return ::operator new(size, align); }
  // The unsized global form: it frees the same block, and every compiler declares it (the sized one
  // needs -fsized-deallocation on clang before 19).
  static void operator delete(void* object, size_t, std::align_val_t align) noexcept {
    ::operator delete(object, align);
  }

  // Advances the particle by dt seconds; false means the particle dies.
  virtual bool Step(float dt, QVK_Particle& particle) = 0;
  // Called when the transform is attached to a particle and again when its physics refreshes.
  virtual void Init(QVK_Particle& particle) {}
};

// A transform that changes one float parameter of the particle, by index (0..5).
class PtclTr_FloatPrm : public QVK_PtclTransform {
 public:
  explicit PtclTr_FloatPrm(int index) : index(index) {}

  // Whether the index names one of the six parameters a transform may change.
  bool HasValidIndex() const { return static_cast<unsigned>(index) < 6u; }

  int index;
};

using ParticleHandle = DS_SafePtr<QVK_Particle>;
using TransformHandle = DS_SafePtr<QVK_PtclTransform>;

// A particle's transforms in step order, read like a vector of handles. The handles own the transforms;
// the list also keeps the objects of the first kAtHand of them in itself. A step over many particles
// then reaches each transform straight from the particle's record instead of through the handles' array
// and each handle's block: two cache misses, one after the other, per transform saved. A handle's block
// never changes its object, and every change of the list goes through the list, which keeps the
// objects it holds in step with the handles.
class TransformList {
 public:
  static constexpr size_t kAtHand = 8;
  using const_iterator = std::vector<TransformHandle>::const_iterator;

  TransformList() = default;
  TransformList(const TransformList& other) : handles_(other.handles_) { Refresh(0); }
  TransformList(TransformList&& other) noexcept : handles_(std::move(other.handles_)) {
    Refresh(0);
    other.Refresh(0);
  }
  TransformList& operator=(const TransformList& other) { return *this = other.handles_; }
  TransformList& operator=(TransformList&& other) noexcept {
    handles_ = std::move(other.handles_);
    Refresh(0);
    other.Refresh(0);
    return *this;
  }
  // Takes copies of `handles` (a list shared by several particles, say).
  TransformList& operator=(const std::vector<TransformHandle>& handles) {
    handles_ = handles;
    Refresh(0);
    return *this;
  }

  size_t size() const { return handles_.size(); }
  bool empty() const { return handles_.empty(); }
  const TransformHandle& operator[](size_t i) const { return handles_[i]; }
  const TransformHandle& front() const { return handles_.front(); }
  const TransformHandle& back() const { return handles_.back(); }
  const_iterator begin() const { return handles_.begin(); }
  const_iterator end() const { return handles_.end(); }

  // The object of transform i, for i < size(): from the list itself for the first kAtHand.
  QVK_PtclTransform* Object(size_t i) const { return i < kAtHand ? atHand_[i] : handles_[i].Get(); }

  void reserve(size_t count) { handles_.reserve(count); }
  void clear() {
    handles_.clear();
    Refresh(0);
  }
  template <class... Args>
  const TransformHandle& emplace_back(Args&&... args) {
    handles_.emplace_back(std::forward<Args>(args)...);
    Refresh(handles_.size() - 1);
    return handles_.back();
  }
  void push_back(TransformHandle handle) { emplace_back(std::move(handle)); }
  const_iterator insert(const_iterator at, TransformHandle handle) {
    const size_t index = static_cast<size_t>(at - handles_.begin());
    handles_.insert(handles_.begin() + static_cast<std::ptrdiff_t>(index), std::move(handle));
    Refresh(index);
    return handles_.begin() + static_cast<std::ptrdiff_t>(index);
  }

 private:
  // Takes the objects of the handles from `from` on (those before it are unchanged).
  void Refresh(size_t from) {
    for (size_t i = from; i < kAtHand; ++i) atHand_[i] = i < handles_.size() ? handles_[i].Get() : nullptr;
  }

  std::vector<TransformHandle> handles_;
  QVK_PtclTransform* atHand_[kAtHand] = {};
};
using ParticleVector = std::vector<ParticleHandle>;

class QVK_Particle {
 public:
  // Flag bits.
  static constexpr uint32_t kDead = 1u << 0;
  static constexpr uint32_t kParentRelative = 1u << 1;
  static constexpr uint32_t kDiesWithParent = 1u << 2;
  static constexpr uint32_t kBackgroundProjection = 1u << 3;
  static constexpr uint32_t kNoKinematic = 1u << 4;
  static constexpr uint32_t kJumped = 1u << 5;
  static constexpr uint32_t kKeepScale = 1u << 6;
  static constexpr uint32_t kHidden = 1u << 7;

  // Float parameter indices.
  enum FloatIndex { kNormalisedAge = 0, kSize = 1, kOpacity = 2, kOffsetX = 3, kOffsetY = 4, kAge = 5 };
  // Vector parameter indices.
  enum VectorIndex {
    kPosition = 0,
    kVelocity = 1,
    kAcceleration = 2,
    kDirection = 3,
    kColour = 4,
    kTranslationOffset = 5,
    kScaleVector = 6
  };

  // A record not yet reset: the defaults without the two random weights (0), and no rand() drawn.
  // Creators that build a particle themselves set its flags, parent and transforms and then call
  // Reset, which draws the weights.
  QVK_Particle();
  // Flags 0, no parent, no transforms, Reset (two rand() draws), then the position.
  explicit QVK_Particle(const D3DXVECTOR3& point);
  QVK_Particle(const QVK_Particle&) = delete;
  QVK_Particle& operator=(const QVK_Particle&) = delete;
  ~QVK_Particle();

  // Records come from the particles' pool, in the order they are made, each followed by the transforms
  // its maker gives it (object_pool.h).
  static void* operator new(size_t size) { return AllocateParticleMemory(size); }
  static void operator delete(void* object, size_t size) noexcept { FreeParticleMemory(object, size); }
  static void* operator new(size_t size, std::align_val_t align) { return ::operator new(size, align); }
  // The unsized global form: it frees the same block, and every compiler declares it (the sized one
  // needs -fsized-deallocation on clang before 19).
  static void operator delete(void* object, size_t, std::align_val_t align) noexcept {
    ::operator delete(object, align);
  }
  // The blocks of the particles' handles come from the same pool, each made just after its record: a
  // step over a node's handles then reads the block in the lines next to the record it points to.
  static void* AllocateHandleBlock(size_t size) { return AllocateParticleMemory(size); }
  static void FreeHandleBlock(void* block, size_t size) noexcept { FreeParticleMemory(block, size); }

  // Every default except flags, parent and transforms; draws the opacity weight, then the size
  // weight.
  void Reset();
  // No longer counts in its tree's tally: it was cleared away and is dead for good, though handles to it may
  // keep it a little longer (a child that dies with it at its next step).
  void LeaveTally();
  // The per-step reset: the start matrix is taken, then the per-step quantities return to their
  // neutral values.
  void ResetStep();
  // One step of dt seconds; false when the particle is dead afterwards.
  bool Update(float dt);

  // The parent's world position plus the position when ParentRelative is set and there is a parent,
  // else the position; then the offset turned by the direction is added in x and y.
  D3DXVECTOR3 GetWorldPosition() const;
  // S(size) x effect x rotation x T(position + translation offset), then the parent's world matrix
  // (whether or not ParentRelative is set), or the detached matrix without a parent.
  D3DXMATRIX ComputeWorldMatrix() const;
  // The origin through ComputeWorldMatrix.
  D3DXVECTOR3 GetWorldOrigin() const;
  // The velocity plus every ancestor's.
  D3DXVECTOR3 GetWorldVelocity() const;
  // The size times every ancestor's.
  float GetWorldSize() const;
  // The opacity times the parent's answer, at most 1 at every level.
  float GetWorldParam2() const;
  // Jumped is set on the particle or on an ancestor.
  bool IsFlag5InChain() const;
  // Freezes the parent's world matrix into the detached matrix and lets the parent go.
  void DetachFromParent();

  // Float parameter 0..11 and vector parameter 0..6 by index (callers pass valid indices).
  float& FloatParam(int index);
  D3DXVECTOR3& VectorParam(int index);

  // The first bytes of the record, those that every step reads and writes (to the end of `start`).
  const char* StepBytesEnd() const { return reinterpret_cast<const char*>(&start + 1); }

  bool HasFlag(uint32_t bit) const { return (flags & bit) != 0; }
  void SetFlag(uint32_t bit) { flags |= bit; }
  void ClearFlag(uint32_t bit) { flags &= ~bit; }
  bool IsDead() const { return HasFlag(kDead); }

  // The offset (offset x, offset y) turned by the direction, in x and y.
  D3DXVECTOR3 TurnedOffset() const {
    return {offsetX * direction.x - offsetY * direction.y, offsetX * direction.y + offsetY * direction.x, 0.0f};
  }

  // The fields lie in the order a step reads them: what every step and the sprite writers read and
  // write first (flags, the float and vector parameters, the atlas cell, the parent, the transforms,
  // the rotation and scale matrices the sprites are placed with, then the effect and start matrices the
  // step rebuilds), the fields only some kinds of nodes use after them. A step over many particles then
  // reads the first lines of each record and not the rest.
  uint32_t flags = 0;
  // Float parameters 0..11, in this order.
  float normalisedAge = 0.0f;  // life fraction kept by the life transforms; progress of letters and followers
  float size = 1.0f;           // reset to 1 every step; transforms multiply it
  float opacity = 1.0f;        // reset to 1 every step; transforms multiply it
  float offsetX = 0.0f;        // local 2D offset turned by the direction; reset every step
  float offsetY = 0.0f;
  float age = 0.0f;            // seconds since Reset
  float weights[6] = {};       // weight of float parameter i is float parameter i + 6
  D3DXVECTOR3 position{};      // relative to the parent's world position under ParentRelative
  D3DXVECTOR3 velocity{};      // units per second
  D3DXVECTOR3 acceleration{};  // reset every step; force transforms add, the kinematic step integrates
  D3DXVECTOR3 direction{0.0f, 1.0f, 0.0f};        // unit velocity, recomputed at the end of every step
  D3DXVECTOR3 colour{1.0f, 1.0f, 1.0f};           // red, green, blue factors
  D3DXVECTOR3 translationOffset{};                // extra translation of the world matrix; reset every step
  D3DXVECTOR3 scaleVector{1.0f, 1.0f, 1.0f};      // per-axis scale of the drawers; reset unless KeepScale
  float atlasCell[4] = {1.0f, 1.0f, 0.0f, 0.0f};  // cell width, height, u origin, v origin
  ParticleHandle parent;
  TransformList transforms;
  D3DXMATRIX rotation = Identity();  // reset every step
  D3DXMATRIX scale = Identity();     // rebuilt every step: scaling by size about the placed point
  D3DXMATRIX effect = Identity();    // reset every step; effects put their transform here
  D3DXMATRIX start = Identity();     // the world matrix at the start of the step
  // Read by some kinds of nodes only.
  D3DXVECTOR3 shapeCoords{};  // (u, v) of the shape point where the particle was placed or re-entered
  float textureRect[4] = {0.0f, 1.0f, 0.0f, 1.0f};  // u from, u to, v from, v to inside the atlas cell
  float atlasIndex[4] = {0.0f, 1.0f, 0.0f, 1.0f};   // column, spare, row, spare
  float clipRect[4] = {0.0f, 1.0f, 0.0f, 1.0f};     // the shown part of the quad: u from, u to, v from, v to
  float lineBlock[4] = {1.0f, 1.0f, 0.0f, 1.0f};    // two scale factors, visible start and end
  D3DXMATRIX background = Identity();               // background projection while BackgroundProjection is set
  D3DXMATRIX detached = Identity();                 // the parent's world matrix frozen by DetachFromParent
  // The tally of the tree that made it (TreeParticleScope), or none.
  ParticleTally* tally = nullptr;

 private:
  static D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }
  // The chain factor R of the scale-matrix composition, for this particle as the Y of the chain.
  D3DXMATRIX ScaleChain() const;
  // S(size) x effect x rotation x T(position + translation offset) x `tail`.
  D3DXMATRIX WorldMatrixOnto(const D3DXMATRIX& tail) const;
  // ComputeWorldMatrix as a parent answers it to its children. Every child asks at every step, so the
  // answers are kept in a small per-thread cache together with the exact inputs they were computed from
  // (size, position, translation offset, effect, rotation and the parent's or detached matrix). An
  // answer is reused only while every input is bitwise the same: the same operations on the same bits
  // give the same bits, so it is always what a recomputation would give, whoever changed the fields.
  D3DXMATRIX CachedWorldMatrix() const;
};

inline float& QVK_Particle::FloatParam(int index) {
  switch (index) {
    case kNormalisedAge: return normalisedAge;
    case kSize: return size;
    case kOpacity: return opacity;
    case kOffsetX: return offsetX;
    case kOffsetY: return offsetY;
    case kAge: return age;
    default: return weights[index - 6];
  }
}

inline D3DXVECTOR3& QVK_Particle::VectorParam(int index) {
  switch (index) {
    case kPosition: return position;
    case kVelocity: return velocity;
    case kAcceleration: return acceleration;
    case kDirection: return direction;
    case kColour: return colour;
    case kTranslationOffset: return translationOffset;
    default: return scaleVector;
  }
}

// Starts loading the first two cache lines of an object that is about to be used (a hint only: it
// changes no result, and a null or stale address is harmless).
inline void PrefetchObject(const void* object) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(object);
  __builtin_prefetch(reinterpret_cast<const void*>(address));
  __builtin_prefetch(reinterpret_cast<const void*>(address + 64));
}

// Appends a transform (taking ownership) and returns it.
template <class T>
T* AppendTransform(QVK_Particle& particle, T* transform) {
  particle.transforms.emplace_back(static_cast<QVK_PtclTransform*>(transform));
  return transform;
}
