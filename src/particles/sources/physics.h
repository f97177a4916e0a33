#pragma once
// Particle physics: the object an emitting node of a particle system owns to make its particles, keep
// them in creation order, step them every frame and drop the dead ones. It tells the node which
// particles it made in each call, so that the node gives them its own per-particle steps and spawns
// its child nodes from them.
//
//   QVK_PtclSys_Physics     the abstract base: an emitter shape (and an editor-only shape provider)
//   QVK_PtclSysPhys_Points  the base of every physics an emitting node accepts: a vector of particles
//
// Contract with the node: Advance has stepped the particles that existed before the call and removed
// the dead ones; the particles it reports as created are alive, linked to their parents, carry the
// steps the physics attached (SetupParticle), are already in the particle vector, and have not been
// stepped. Clear leaves the vector empty and every particle it held dead, so that children that die with
// their parent end on their next step.
//
// No physics holds more particles than one node can draw in a frame (kMaxParticlesPerNode): particles
// a record's counts or rates would make beyond that are not made.
//
// Records (the player only reads them):
//   QVK_PtclSys_Physics (v3; every physics record ends with it): v >= 2 the provider's class name (no
//     provider kind is registered, so it is dropped); v >= 3 an i32 flag and, when it is not 0, the shape
//     as an object record of the geometry family.
//   QVK_PtclSysPhys_Points (v1): no fields, then the physics record.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/handle_params.h"
#include "core/iof_item.h"
#include "core/safe_ptr.h"
#include "geometry/shape.h"
#include "particles/kernel/particle.h"
#include "platform/sys/strings.h"
#include "render/dynamic_mesh_chunk.h"

class DS_IOF_Archive;
class QVK_ChronoCtrl;
class QVK_SmartTiming;
class QVK_PhysicsVisitor;

// The most particles one physics object holds. Counts stored in a project (particles per parent, spots,
// rows by columns, emission rates) are cut to it, so no record can make a node allocate more than a frame
// can sensibly draw: 131,072 quads are 16 MB of vertices in one batch.
inline constexpr size_t kMaxParticlesPerNode = size_t{1} << 17;
static_assert(kMaxParticlesPerNode <= size_t(DynamicMeshChunk::kMaxQuads));

// An editor object that makes an emitter shape from another; none is registered in the player.
class QVK_ShapeProvider {
 public:
  virtual ~QVK_ShapeProvider() = default;
  // A shape made from `current`, or null.
  virtual DS_SafePtr<QVK_VGeom2D> MakeShape(const QVK_VGeom2D* current) = 0;
};

// What the nodes collect as animatable controls: the controllers, with a parallel list of names.
using ControlList = std::vector<DS_SafePtr<QVK_ChronoCtrl>>;
using ControlNames = std::vector<qvk_string>;

class QVK_PtclSys_Physics : public QVK_IOF_Item {
 public:
  QVK_PtclSys_Physics() = default;
  QVK_PtclSys_Physics(const QVK_PtclSys_Physics&) = delete;
  QVK_PtclSys_Physics& operator=(const QVK_PtclSys_Physics&) = delete;
  ~QVK_PtclSys_Physics() override = default;

  // Marks every particle dead and empties the vector.
  virtual void Clear() = 0;
  // Lets a text physics follow its scene item's timing; nothing here.
  virtual void Bind(QVK_SmartTiming* timing) {}
  // Appends to `created` the particles made for `parents` (null: none); nothing here.
  virtual void Spawn(ParticleVector& created, const ParticleVector* parents) {}
  // Steps the particles by dt seconds and appends to `created` those made during the step.
  virtual void Advance(ParticleVector& created, const ParticleVector* parents, float dt) = 0;
  // Re-runs every step of every particle with dt 0 (Init, then Step); nothing here.
  virtual void Refresh() {}
  // Hands the physics to its own operation of an editor visitor; nothing in the player visits physics.
  virtual bool Accept(QVK_PhysicsVisitor& visitor, void* a, void* b) { return false; }
  // With a provider: the shape it makes from the current one becomes the shape (listeners told) and the
  // provider is kept; true. False (nothing changes) without a provider or a shape.
  virtual bool ApplyShapeProvider(const DS_SafePtr<QVK_ShapeProvider>& provider);
  // Appends the animatable controllers and their names; nothing here.
  virtual void CollectControls(ControlList& controls, ControlNames& names) {}

  // The shape, or null.
  QVK_VGeom2D* Shape() const { return shape.value.Get(); }
  // Reads a shape record by class name and makes it the shape (listeners told when it differs); a curve
  // is made ready for arc-length queries first (its offset computed at width 0), so that particles can
  // be placed along it.
  void ReadShape(DS_IOF_Archive& archive);

  // Reads a whole physics record (its class name, version and fields); every concrete reader ends with
  // it.
  void ReadPhysicsRecord(DS_IOF_Archive& archive);

  DS_SafePtr<QVK_ShapeProvider> shapeProvider;
  QVK_SmartGeom<QVK_VGeom2D> shape;
};

class QVK_PtclSysPhys_Points : public QVK_PtclSys_Physics {
 public:
  void Clear() override;
  // Steps every particle (its Update) and erases the dead ones in place, keeping the survivors' order;
  // makes nothing.
  void Advance(ParticleVector& created, const ParticleVector* parents, float dt) override;
  void Refresh() override;

  // Whether the drawing node must sort the particles farthest first; false here.
  virtual bool NeedsDepthSort() const { return false; }
  // Attaches the physics' own steps to a particle it has just made; nothing here.
  virtual void SetupParticle(QVK_Particle& particle) {}
  // Whether the steps it attaches keep state of their own in the particle's normalised age (a
  // lifetime, a pass count, a typing fade): a drawing node then leaves that age alone instead of
  // copying its parent's over it. False here: plain points have no age of their own.
  virtual bool KeepsOwnAge() const { return false; }

  // Sorts the particles by depth, deepest first (an unstable sort): the z of the position, plus the
  // parent's world position's for a parent-relative particle with a parent.
  void SortParticlesByDepth();
  // Appends the handles in order, making room for all of them at once.
  void AppendParticles(const ParticleVector& more);
  // How many more particles this physics may hold: what the node has left, and no more than its tree has.
  size_t Room() const {
    const size_t node = particles.size() < kMaxParticlesPerNode ? kMaxParticlesPerNode - particles.size() : 0;
    return std::min(node, TreeParticleRoom());
  }

  // Reads the points record and the physics record after it.
  void ReadPointsRecord(DS_IOF_Archive& archive);

  ParticleVector particles;
};

// Makes room for `more` particles at the end of `particles` (growing geometrically, so that appending
// every frame does not reallocate every frame).
void GrowFor(ParticleVector& particles, size_t more);

// The editor's shape provider registered under `name` (an origin handle that can make shapes); none is
// registered in the player, so the handle is always empty.
DS_SafePtr<QVK_ShapeProvider> ShapeProviderByName(const char* name);

// Steps every particle by dt and drops the dead and the empty slots; the survivors keep their order.
void UpdateSurvivors(ParticleVector& particles, float dt);

// A new particle as the physics make them: flags 0, `parent` as its parent, no steps, then Reset.
ParticleHandle NewChildParticle(const ParticleHandle& parent);
