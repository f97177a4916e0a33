#pragma once
// The nodes of a node-tree particle system. Every node may own a physics object that holds particles;
// a child node takes its parent node's particles as the parents of its own, so a tree expresses
// particles that emit particles.
//
//   QVK_PtclSys_Node          the base: a name, an effect list, the child nodes; the walks of the tree
//   QVK_PtclSysNode_Root      the root: one anchor particle (a QVK_PtclSysPhys_RootPnt) that parents
//                             the first level
//   QVK_PtclSysNode_Emitter   a node whose physics (of the points family) makes, steps and retires
//                             particles; each new particle gets the node's chain of steps before any
//                             child sees it
//   QVK_PtclSysNode_Track     an emitter whose particles follow a track and that makes none while it
//                             advances
//
// Walk orders: preparation, reset, spawning and advancing visit the children first to last; building
// geometry, drawing, counting glow passes and collecting controls go last to first; transforms go up to
// the parent first. A node hands its children, in Spawn, only the particles it made in that call.
//
// Records (class name, u32 version, fields, then the base record; the player only reads them):
//   QVK_PtclSys_Node (v2): name; u32 n and n child node records; v2: a template name (no template kind
//     is registered: dropped); u32 m and m effect records. Entries whose class no registry holds (or of
//     the wrong family) are dropped.
//   QVK_PtclSysNode_Root (v1): the physics record (taken only as a QVK_PtclSysPhys_RootPnt); node.
//   QVK_PtclSysNode_Emitter (v1): the physics record (taken only from the points family); node.
//   QVK_PtclSysNode_Track (v1): the emitter record.
#include <cstdint>
#include <vector>

#include "core/handle_params.h"
#include "core/iof_item.h"
#include "core/media_callback.h"
#include "core/safe_ptr.h"
#include "particles/effects/effect.h"
#include "particles/kernel/particle.h"
#include "particles/sources/physics.h"
#include "platform/math/d3dx_math.h"
#include "platform/sys/strings.h"

class DS_2D_Light;
class DS_IOF_Archive;
class QVK_PtclSys_Constructor;
class QVK_PtclSys_Obj;
class QVK_PtclSysPhys_RootPnt;
class QVK_VGeom2D;
class QVK_PtclSysOptions;
class QVK_PtclSys_Node;
class QVK_PtclSysNode_Root;
class QVK_PtclSysNode_Emitter;
class QVK_PtclSysNode_Track;
class QVK_GroupNode;

// Double dispatch over the node kinds, for editor tools; nothing in the player visits nodes. Picture and
// line node kinds call their own operations.
class QVK_PtclSysNodeVisitor {
 public:
  virtual ~QVK_PtclSysNodeVisitor() = default;
  virtual bool LineCategory(QVK_PtclSys_Node&) { return false; }
  virtual bool TrackCategory(QVK_PtclSys_Node&) { return false; }
  virtual bool EmitterCategory(QVK_PtclSys_Node&) { return false; }
  virtual bool PictureCategory(QVK_PtclSys_Node&) { return false; }
  virtual bool RootCategory(QVK_PtclSys_Node&) { return false; }
  virtual bool PerlinLine(QVK_PtclSys_Node&) { return false; }
  virtual bool RandomLine(QVK_PtclSys_Node&) { return false; }
  virtual bool FractalLine(QVK_PtclSys_Node&) { return false; }
  virtual bool Line(QVK_PtclSys_Node&) { return false; }
  virtual bool Track(QVK_PtclSysNode_Track&) { return false; }
  virtual bool Emitter(QVK_PtclSysNode_Emitter&) { return false; }
  virtual bool Picture(QVK_PtclSys_Node&) { return false; }
  virtual bool Group(QVK_GroupNode&) { return false; }
  virtual bool Root(QVK_PtclSysNode_Root&) { return false; }
};

// A named object kind that a node record may link as its template; none is registered in the player.
class QVK_PtclSysNodeTemplate {
 public:
  virtual ~QVK_PtclSysNodeTemplate() = default;
};

class QVK_PtclSys_Node : public QVK_IOF_Item {
 public:
  QVK_PtclSys_Node() = default;
  QVK_PtclSys_Node(const QVK_PtclSys_Node&) = delete;
  QVK_PtclSys_Node& operator=(const QVK_PtclSys_Node&) = delete;
  ~QVK_PtclSys_Node() override;

  // m = parent's transform x own translation (row vectors); the base adds nothing.
  virtual void ApplyNodeTransform(D3DXMATRIX& m) const;
  // The inverse: the node's own subtraction, then the parent's.
  virtual void ToNodeSpace(D3DXVECTOR3& p) const;
  // Once, when the owning render object is attached.
  virtual void Prepare(QVK_PtclSys_Constructor& system);
  virtual void Reset();
  virtual void Spawn(const ParticleVector* parents);
  // Steps the subtree by dt seconds; the number of draw records it needs this frame. The base steps
  // nothing and needs none.
  virtual int Advance(float dt, const ParticleVector* parents);
  virtual void BuildGeometry(QVK_PtclSys_Obj& object, int& index);
  virtual void Draw(QVK_PtclSys_Obj& object, int& index, DS_2D_Light& renderer, int& captures);
  virtual int GetGlowPassCount();
  // Whether particles are drawn farthest first: the parent's answer, false without a parent.
  virtual bool IsDepthSorted() const;
  virtual void CollectControls(ControlList& controls, ControlNames& names);
  // The drawing options of a picture node; null for the others.
  virtual QVK_PtclSysOptions* GetOptions() { return nullptr; }
  // Watches `shape`: any change restarts the node (Reset, then Spawn with the parent's particles).
  virtual bool WatchShape(QVK_VGeom2D* shape);
  // The emitter shape of an emitting node; null for the others.
  virtual QVK_VGeom2D* GetShape() const { return nullptr; }
  // The particles of a node that holds them; null for the others.
  virtual ParticleVector* GetParticles() const { return nullptr; }
  virtual bool AcceptCategory(QVK_PtclSysNodeVisitor& visitor) { return false; }
  virtual bool Accept(QVK_PtclSysNodeVisitor& visitor) { return false; }

  // Reads the node record's fields for `version`.
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  // Reads a whole node record (header and fields), as every node kind's reader does last.
  void ReadNodeRecord(DS_IOF_Archive& archive);

  // The parent's particles, or null for a node without parent.
  const ParticleVector* ParentParticles() const { return parent != nullptr ? parent->GetParticles() : nullptr; }

  qvk_string name;
  QVK_SmartVectorPtr<QVK_ParticlSystem_Effect> effects;
  DS_SafePtr<QVK_PtclSysNodeTemplate> templateLink;
  QVK_SmartVectorPtr<QVK_PtclSys_Node> children;
  MediaCallbackSet shapeWatch;
  QVK_PtclSys_Node* parent = nullptr;  // not owned; set by the parent's reader

 protected:
  // The children in tree order, and the sum of their Advance.
  int AdvanceChildren(float dt, const ParticleVector* parents);
  void SpawnChildren(const ParticleVector* parents);
};

class QVK_PtclSysNode_Root : public QVK_PtclSys_Node {
 public:
  // A root at the origin.
  QVK_PtclSysNode_Root() : QVK_PtclSysNode_Root(0.0f, 0.0f, 0.0f) {}
  // A root whose anchor stands at (x, y, z).
  QVK_PtclSysNode_Root(float x, float y, float z);
  ~QVK_PtclSysNode_Root() override;

  // Up first, then the translation to the anchor's point plus offset.
  void ApplyNodeTransform(D3DXMATRIX& m) const override;
  void ToNodeSpace(D3DXVECTOR3& p) const override;
  // The argument is ignored: every child spawns from the anchor.
  void Spawn(const ParticleVector* parents) override;
  // The anchor is stepped with no parents; the children with the anchor as their parents.
  int Advance(float dt, const ParticleVector* parents) override;
  // The anchor's "Size" and "Translucency" controllers, then the children in reverse.
  void CollectControls(ControlList& controls, ControlNames& names) override;
  ParticleVector* GetParticles() const override;
  bool AcceptCategory(QVK_PtclSysNodeVisitor& visitor) override { return visitor.RootCategory(*this); }
  bool Accept(QVK_PtclSysNodeVisitor& visitor) override { return visitor.Root(*this); }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  // Reads a whole root record (header and fields), as the group node's reader does last.
  void ReadRootRecord(DS_IOF_Archive& archive);

  // Null when a record named a physics of another kind.
  DS_SafePtr<QVK_PtclSysPhys_RootPnt> physics;
};

class QVK_PtclSysNode_Emitter : public QVK_PtclSys_Node {
 public:
  QVK_PtclSysNode_Emitter() = default;
  ~QVK_PtclSysNode_Emitter() override;

  // Up first, then the translation to the centre of the physics' shape (none without a shape).
  void ApplyNodeTransform(D3DXMATRIX& m) const override;
  void ToNodeSpace(D3DXVECTOR3& p) const override;
  // The physics' Clear, then the children's Reset.
  void Reset() override;
  // The physics makes particles for `parents`; each gets the node's steps (AttachTransforms); then the
  // children spawn from those particles only.
  void Spawn(const ParticleVector* parents) override;
  // The physics steps its particles and makes new ones, which get the node's steps and the children
  // spawn from; then the children advance with the parents this node received.
  int Advance(float dt, const ParticleVector* parents) override;
  // True under a parent that sorts; else the physics' answer.
  bool IsDepthSorted() const override;
  void CollectControls(ControlList& controls, ControlNames& names) override;
  QVK_VGeom2D* GetShape() const override;
  ParticleVector* GetParticles() const override;
  bool AcceptCategory(QVK_PtclSysNodeVisitor& visitor) override { return visitor.EmitterCategory(*this); }
  bool Accept(QVK_PtclSysNodeVisitor& visitor) override { return visitor.Emitter(*this); }

  // The node's chain for a particle its physics has just made: an effect runner over the node's effects
  // (with the parent node's shape as source shape), Init and a zero step of every step of the particle
  // in order, then the kinematic step last unless the particle says NoKinematic. Derived nodes call it
  // first.
  virtual void AttachTransforms(const ParticleHandle& particle);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  // Reads a whole emitter record (header and fields), as the derived kinds' readers do last.
  void ReadEmitterRecord(DS_IOF_Archive& archive);

  // Null in a default emitter until its record is read, and when the record named another kind; such a
  // node makes no particles, and its children get none to spawn from.
  DS_SafePtr<QVK_PtclSysPhys_Points> physics;

 protected:
  // The particles the physics reported in the current call (kept to reuse its storage).
  ParticleVector created_;
};

class QVK_PtclSysNode_Track : public QVK_PtclSysNode_Emitter {
 public:
  // Holds a new track physics (when that kind is registered).
  QVK_PtclSysNode_Track();

  // The physics steps its particles; what it makes gets no steps and parents no child.
  int Advance(float dt, const ParticleVector* parents) override;
  bool AcceptCategory(QVK_PtclSysNodeVisitor& visitor) override { return visitor.TrackCategory(*this); }
  bool Accept(QVK_PtclSysNodeVisitor& visitor) override { return visitor.Track(*this); }

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
};
