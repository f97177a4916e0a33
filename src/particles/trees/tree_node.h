#pragma once
// Particle trees: scene items whose particles pass from level to level. The root holds the first-level
// nodes and one particle of its own (the root particle: the root's position, size and translucency),
// from which every first-level node makes its particles. Every node owns a particle geometry that makes
// its own particles out of the particles of the level above and keeps them; inner nodes (stems) pass
// their particles on to their children, drawing nodes (leaves, traces, curves, balloons) draw them.
//
//   QVK_PSTree_Node_Parent   what holds nodes (the root and every node): it feeds a child its particles
//   QVK_PSTree_Node          the base: name, geometry, children
//   QVK_PSTree_Stem          makes particles every step from each parent and hands them to its children
//   QVK_PSTree_Root          the scene item
//   QVK_PtclSysPreset        a stored, ready-made tree (scene kind 3)
//   QVK_PtclSys_Mesh         the render object: advances the clone of the root, keeps one draw record
//                            per drawing node and has the nodes fill and draw them
//
// The frame: the root's clock gives a step (0 on the first step that starts the clock, at most 0.2 s
// times the speed); the root particle takes the root's values; the first-level nodes advance (a stem
// emits, hands the new particles to its children, steps its own and advances its children) and report
// the records they need; the records are resized, then filled by the nodes from the last to the first,
// each drawing node taking the record at the running index. Drawing walks the nodes in the same order.
//
// Records (class name, u32 version, fields; the player only reads them):
//   QVK_PSTree_Root (v4): the effect link (path, i64 id); position (3 floats, silently); i32 stored; v2:
//     i32 reset flag (silently); v3: u32 size raw, u32 translucency raw (by the reader rule); v4: u32
//     speed raw (by the rule); u32 n and n node records by class name; the DS_ABObj_Constructor record.
//   QVK_PtclSysPreset (v3): u32 stored value; v2: u32 n and n floats; v3: u32 n and n raw values; the
//     whole root record.
//   QVK_PSTree_Node (v1): name; the geometry by class name; u32 n and n child node records by class name.
//   QVK_PSTree_Stem (v1): no fields; the node record.
// A child or geometry whose class no registry holds is kept as an empty handle and skipped.
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "core/handle_params.h"
#include "core/iof_item.h"
#include "core/media_param.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "document/doc_res_manager.h"
#include "document/file_link.h"
#include "document/render_object.h"
#include "document/scene_item.h"
#include "particles/kernel/particle.h"
#include "particles/sources/geometry.h"
#include "render/dynamic_mesh_chunk.h"

class DS_2D_Light;
class DS_IOF_Archive;
class QVK_PSTree_Node;
class QVK_PSTree_Curve;
class QVK_PtclSys_Mesh;

// Adds `name` to `techniques` unless it is null or there already.
void AddTechnique(std::vector<const char*>& techniques, const char* name);

class QVK_PSTree_Node_Parent {
 public:
  virtual ~QVK_PSTree_Node_Parent() = default;
  // Hands `child` the particles it makes its own from.
  virtual void FeedChild(QVK_PSTree_Node& child) = 0;
  virtual void SetOwner(QVK_PSTree_Node_Parent* newOwner) { owner = newOwner; }

  QVK_PSTree_Node_Parent* owner = nullptr;  // not owned; empty for the root
};

// An editor's holder of a curve node's settings: a list of objects it owns, a target and a flag, and
// the operation that takes the node. Nothing in the player binds one.
class QVK_PSTreeHolder {
 public:
  virtual ~QVK_PSTreeHolder() = default;
  virtual bool Bind(QVK_PSTree_Curve& node) = 0;

  std::vector<std::unique_ptr<DS_IOF_Item>> objects;
  QVK_PSTree_Node* target = nullptr;
  bool flag = false;
};

// An editor's visitor of curve nodes; nothing in the player visits nodes.
class QVK_PSTreeVisitor {
 public:
  virtual ~QVK_PSTreeVisitor() = default;
  virtual bool First(QVK_PSTree_Node&) { return false; }
  virtual bool Curve(QVK_PSTree_Curve&) { return false; }
};

using TreeNodeHandle = DS_SafePtr<QVK_PSTree_Node>;

class QVK_PSTree_Node : public QVK_IOF_Item, public QVK_PSTree_Node_Parent {
 public:
  QVK_PSTree_Node() = default;
  QVK_PSTree_Node(const QVK_PSTree_Node&) = delete;
  QVK_PSTree_Node& operator=(const QVK_PSTree_Node&) = delete;
  ~QVK_PSTree_Node() override;

  // Marks every particle of the geometry dead, then has the owner feed this node again.
  virtual void Restart();
  virtual int GetGlowPassCount() { return 0; }
  virtual void ReceiveParticles(const ParticleVector& particles);
  // The geometry's particles for `parent`, handed on to every child.
  virtual void ReceiveParticle(const ParticleHandle& parent);
  // Steps the subtree by dt seconds; the number of draw records it needs this frame.
  virtual int Advance(float dt, const ParticleVector& parents) = 0;
  // Fills the draw records from `index` on (moving it past them).
  virtual void PrepareDraw(QVK_PtclSys_Mesh& mesh, int& index) = 0;
  // Draws the records from `index` on with the tree's effect.
  virtual void Draw(QVK_PtclSys_Mesh& mesh, int& index, ID3DXEffect* effect, DS_2D_Light& renderer,
                    int& captures) = 0;
  // Once, when the tree is attached: the children's resources.
  virtual void PrepareResources();
  // The geometry's particles go, then every child's.
  virtual void ClearParticles();
  // Adds to `techniques` (once each) those of the tree's effect that this node and its children draw with now,
  // for a renderer that has a layer texture (`layerBehind`) or not.
  virtual void AddTechniques(std::vector<const char*>& techniques, bool layerBehind) const;
  virtual bool BindHolder(QVK_PSTreeHolder& holder) { return false; }
  virtual bool Accept(QVK_PSTreeVisitor& visitor) { return false; }

  // The child's ReceiveParticles with this node's particles.
  void FeedChild(QVK_PSTree_Node& child) override;

  // Reads a whole node record (header and fields), as every node kind's reader does last.
  void ReadNodeRecord(DS_IOF_Archive& archive);

  // The geometry's particles (an empty list without a geometry).
  const ParticleVector& Particles() const;

  qvk_string name;
  DS_SafePtr<QVK_PtclSys_Geometry> geometry;
  QVK_SmartVectorPtr<QVK_PSTree_Node> children;

 protected:
  ParticleVector received_;  // the particles EmitForParent made in the current call
};

class QVK_PSTree_Stem : public QVK_PSTree_Node {
 public:
  int GetGlowPassCount() override;
  // Emits from every parent, hands the new particles to the children, steps its own, then advances the
  // children with all of them; the records the children need.
  int Advance(float dt, const ParticleVector& parents) override;
  // The children, from the last to the first.
  void PrepareDraw(QVK_PtclSys_Mesh& mesh, int& index) override;
  void Draw(QVK_PtclSys_Mesh& mesh, int& index, ID3DXEffect* effect, DS_2D_Light& renderer,
            int& captures) override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

 private:
  ParticleVector created_;  // the particles emitted in the current step
};

class QVK_PSTree_Root : public DS_ABObj_Constructor, public QVK_PSTree_Node_Parent {
 public:
  QVK_PSTree_Root();
  // Every parameter and the clock copied; the children and the root particle shared; the loaded effect
  // shared (one more reference); no render object.
  QVK_PSTree_Root(const QVK_PSTree_Root& other);
  ~QVK_PSTree_Root() override;

  int GetKind() override { return 8; }
  // Unless the reset flag is 0: every particle goes and the first-level nodes get the root particle
  // again.
  void Reset() override;
  std::unique_ptr<DS_ABObj> CreateRenderObj() override;
  // Centres the position on the viewport unless the item keeps its GUID, has every first-level node prepare
  // its resources and receive the root particle, and resolves the effect for what they draw with.
  virtual void Attach();
  // The effect of the link for the techniques the nodes draw with now, for a renderer with a layer texture as
  // `layerBehind` says (the class's own when the link gives none that offers them all).
  void LoadEffect();
  virtual std::unique_ptr<QVK_PSTree_Root> Clone() const;

  // The child's ReceiveParticle with the root particle.
  void FeedChild(QVK_PSTree_Node& child) override;

  // One frame at object time t; `mesh` is resized to the records the nodes need and filled. The effect is
  // asked for again first when the techniques the nodes draw with have changed (their modes, a picture's
  // premultiplied alpha).
  void Advance(float t, QVK_PtclSys_Mesh& mesh);
  // The step the nodes get for object time t (see the file comment); updates the clock.
  float Tick(float t);

  // The record body for `version`.
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  DS_HLSLEffectFile effectLink{u"common_res.dll", 185};
  MediaParamT<D3DXVECTOR3> position;
  QVK_SmartVectorPtr<QVK_PSTree_Node> children;
  MediaParamT<int> resetFlag{1};
  UINTSclaleTo<float> size;          // uniform scale about the position
  UINTSclaleTo<float> translucency;  // the root particle's opacity, 1 - percent / 100
  int32_t storedInt = 0;
  MediaSpeedParam speed;
  float lastStep = 0.0f;
  float elapsed = 0.0f;
  float lastTime = 0.0f;
  QVK_PtclSys_Mesh* renderObject = nullptr;  // not owned
  ParticleHandle rootParticle;
  EffectRef loadedEffect;
  // Whether the renderer the tree was last drawn for has a layer texture (every slide renderer has one): a leaf
  // glowing over the scene behind composes its glow with another technique without one.
  bool layerBehind = true;
  // The live particles of the tree, open while it is attached, fed, reset and stepped (kMaxParticlesPerTree).
  TreeParticleTally tally;
  std::vector<const char*> effectTechniques;  // what the effect was asked for

 private:
  ParticleVector rootList_;              // the root particle alone, as the first level's parents
  std::vector<const char*> techniques_;  // the techniques the nodes draw with, gathered every frame
};

class QVK_PtclSysPreset : public QVK_PSTree_Root {
 public:
  int GetKind() override { return 3; }
  // A copy of the preset as a preset: its render object's item keeps its kind, and its lines name its class.
  std::unique_ptr<QVK_PSTree_Root> Clone() const override;

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // The most stored parameters a preset keeps; those past them are read and let go. A preset stores a few
  // settings, and each kept is an observable parameter (tens of bytes) where the file holds 4 bytes, so a
  // stored count bounded only by the file's size would take gigabytes.
  static constexpr size_t kMaxParameters = 1024;

  uint32_t storedValue = 0;
  std::vector<float> values;
  std::list<MediaParamT<unsigned int>> parameters;
};

class QVK_PtclSys_Mesh : public DS_ABObj {
 public:
  // Takes the clone (the base owns it).
  explicit QVK_PtclSys_Mesh(std::unique_ptr<QVK_PSTree_Root> clone);
  ~QVK_PtclSys_Mesh() override;

  void Advance(float total) override;
  // The first-level nodes' Draw from the last to the first, from record 0; nothing without an effect.
  void Render(DS_2D_Light& renderer, int& captures) override;
  // While active, the glow passes of the first-level nodes.
  int NeedsBackground() override;

  // Record `index`, or null past the end.
  DynamicMeshChunk* Record(int index);

  QVK_PSTree_Root* root;
  std::vector<DynamicMeshChunk> records;
};
