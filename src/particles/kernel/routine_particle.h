#pragma once
// The particle of the classic engine, QVK_RoutineParticle, with its step InnerParticleRoutine and the
// list operations the classic controllers use.
//
// A classic particle behaves through an optional controller routine, which runs first and decides
// whether the particle lives (and ages it), and an ordered list of routines that move it and
// modulate its seven multipliers. Routines address the particle's floats by index (FloatParam):
//   0 age, 1 size weight, 2 opacity weight, 3 angle weight, 4 and 5 spare, 6 side value,
//   7 + i multiplier i (i = 0..6)
#include <cstdint>
#include <list>

#include "core/safe_ptr.h"
#include "platform/math/d3dx_math.h"

class QVK_RoutineParticle;
class IPR_ConstantAge;

// One step of a classic particle. Routines are created with operator new and held through
// DS_SafePtr in one particle's list or controller slot.
class InnerParticleRoutine {
 public:
  virtual ~InnerParticleRoutine() = default;
  // Advances the particle by dt seconds; false means the particle dies.
  virtual bool Apply(float dt, QVK_RoutineParticle& particle) = 0;
  // This routine as an age controller that answers a lifetime (IPR_ConstantAge and the routines
  // derived from it), or null: what the drawers and the colour routine ask of a particle's controller
  // every step, without a type query.
  virtual const IPR_ConstantAge* AsConstantAge() const { return nullptr; }
};

using RoutineHandle = DS_SafePtr<InnerParticleRoutine>;
using RoutineParticleHandle = DS_SafePtr<QVK_RoutineParticle>;
using RoutineParticleList = std::list<RoutineParticleHandle>;

class QVK_RoutineParticle {
 public:
  // Multiplier indices with a meaning in the kernel.
  enum Multiplier {
    kSizeMultiplier = 1,
    kOpacityMultiplier = 2,
    kAlongMultiplier = 4,
    kAcrossMultiplier = 5,
    kPathOffsetMultiplier = 6
  };
  // The float parameter index of multiplier 0.
  static constexpr int kFirstMultiplier = 7;

  explicit QVK_RoutineParticle(const D3DXVECTOR3& point);
  QVK_RoutineParticle(const QVK_RoutineParticle&) = delete;
  QVK_RoutineParticle& operator=(const QVK_RoutineParticle&) = delete;
  ~QVK_RoutineParticle();

  // Appends the routine (sharing it); with applyNow, applies it once at once with dt 0 and ignores
  // the result. Throws std::length_error("list too long") at the list's maximum size.
  void AddRoutine(const RoutineHandle& routine, bool applyNow);
  // Replaces the controller routine.
  void SetController(const RoutineHandle& routine);
  // One step; false when the controller or a routine said the particle dies.
  bool Update(float dt);

  // Float parameter 0..13 by index (callers pass valid indices).
  float& FloatParam(int index);
  // The placed position: position + direction x multiplier 4 + perpendicular x multiplier 5, in x
  // and y (z is the position's).
  D3DXVECTOR3 PlacedPosition() const;

  D3DXMATRIX matrix;  // the classic drawer's transform; identity at construction
  D3DXVECTOR3 position{};
  D3DXVECTOR3 velocity{};
  D3DXVECTOR3 constantAcceleration{};  // kept across steps
  D3DXVECTOR3 stepAcceleration{};      // reset every step; drag and wind add to it
  D3DXVECTOR3 direction{};             // unit velocity after each step
  D3DXVECTOR3 perpendicular{};         // (-direction.y, direction.x) after each step; z not written
  // Float parameters 0..13, in this order.
  float age = 0.0f;  // seconds, or travelled distance for the distance routines
  float sizeWeight = 1.0f;
  float opacityWeight = 1.0f;
  float angleWeight = 0.0f;
  float spare[2] = {};
  float sideValue = 0.0f;  // scales the sideways offset of the path routines
  float multipliers[7] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  int segmentIndex = 0;
  float atlasCell[4] = {1.0f, 1.0f, 0.0f, 0.0f};
  uint32_t colour = 0;  // COLORREF written by the colour routine
  uint32_t reserved = 0;
  std::list<RoutineHandle> routines;
  RoutineHandle controller;
};

// Steps every particle of the list with dt, from the first, and erases (releasing its handle) each
// whose Update answered false.
void UpdateRoutineParticles(RoutineParticleList& particles, float dt);

// Stable sort in increasing order of position.y − size weight × k. `count` is the list's size, as
// the controllers pass it; the sort uses the list itself.
void SortRoutineParticlesByDepth(RoutineParticleList& particles, size_t count, float k);

// Releases every handle and empties the list.
void ReleaseRoutineParticleList(RoutineParticleList& particles);

// Releases every routine of a particle's routine list and empties it.
void FreeRoutineListNodes(std::list<RoutineHandle>& routines);
