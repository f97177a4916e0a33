#pragma once
// The node-tree particle system as a scene object. Its scene item QVK_PtclSys_Constructor holds a tree
// of particle nodes under one root and a speed; the slide's build turns the item into its render object
// QVK_PtclSys_Obj, which every frame advances the tree by the scaled frame time, keeps one quad batch
// per drawing node and has the nodes fill and draw them in one fixed order. QVK_PtclSys_Builder is the
// same item under a second class name. Every copy of an item shares its node tree.
//
// The frame (Advance with the object's total time t): a step of t minus the last t seen (0 when time
// went back), at most 0.2 s, times the speed; the tree advances by it and reports how many batches its
// drawing nodes need; in time mode 1 the root particle's opacity follows the time line's alpha; the
// batches are resized to that count and the nodes fill them, each taking the batch at the running
// index. Drawing walks the nodes in the same order from index 0.
//
// Records (the player only reads them):
//   QVK_PtclSys_Constructor (v2): the root node record (engine items; taken only as a root node); v2: u32
//     speed percent (set by the reader rule); the DS_ABObj_Constructor record. An item whose root record
//     is missing or of another kind yields no item.
//   QVK_PtclSys_Builder (v1): no fields; a whole QVK_PtclSys_Constructor record.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "document/render_object.h"
#include "document/scene_item.h"
#include "particles/nodes/ptcl_node.h"
#include "render/dynamic_mesh_chunk.h"

class QVK_PtclSys_Obj;

class QVK_PtclSys_Constructor : public DS_ABObj_Constructor {
 public:
  // A root at the origin, speed 100 percent.
  QVK_PtclSys_Constructor();
  // Shares the root; copies the speed and the clock.
  QVK_PtclSys_Constructor(const QVK_PtclSys_Constructor& other);
  ~QVK_PtclSys_Constructor() override;

  virtual std::unique_ptr<QVK_PtclSys_Constructor> Clone() const;
  // Prepares the tree for drawing and lets the root's children spawn their first particles.
  virtual void Attach();

  // The restart: the tree is reset and spawns anew; the anchor's steps run again at dt 0.
  void Reset() override;
  std::unique_ptr<DS_ABObj> CreateRenderObj() override;

  // The body for `version`; false when the root record gave no root node (the reader then yields no
  // item).
  bool ReadFields(DS_IOF_Archive& archive, uint32_t version);

  // The root's anchor physics, or null.
  QVK_PtclSysPhys_RootPnt* RootPhysics() const { return root ? root->physics.Get() : nullptr; }

  DS_SafePtr<QVK_PtclSysNode_Root> root;
  MediaSpeedParam speed;  // raw percent (scale 0.01)
  float stepTime = 0.0f;
  float localTime = 0.0f;
  float lastTime = 0.0f;
  // The live particles of the tree, open while it is attached, reset and stepped (kMaxParticlesPerTree).
  TreeParticleTally tally;
};

class QVK_PtclSys_Builder : public QVK_PtclSys_Constructor {
 public:
  QVK_PtclSys_Builder() = default;
  QVK_PtclSys_Builder(const QVK_PtclSys_Builder&) = default;
  std::unique_ptr<QVK_PtclSys_Constructor> Clone() const override;
};

class QVK_PtclSys_Obj : public DS_ABObj {
 public:
  // Takes the item copy (the base owns it).
  explicit QVK_PtclSys_Obj(std::unique_ptr<QVK_PtclSys_Constructor> copy);
  ~QVK_PtclSys_Obj() override;

  // The root's Draw from batch index 0.
  void Render(DS_2D_Light& renderer, int& captures) override;
  // While active, the glow passes the tree needs; else 0.
  int NeedsBackground() override;
  bool QueryFlag5() override { return true; }
  bool QueryFlag26() override { return true; }
  // Moves the root's anchor by (x, y, z) from its point.
  void SetPointer(float x, float y, float z) override;
  // The frame flow.
  void Advance(float total) override;

  QVK_PtclSys_Constructor* system;  // the copy the base owns
  std::vector<DynamicMeshChunk> drawRecords;
};

// The readers of the two item class names.
class QVK_PtclSysReader : public IOF_Virtual_ReaderII<DS_ABObj_Constructor> {
 public:
  std::unique_ptr<DS_ABObj_Constructor> ReadNew(DS_IOF_Archive& archive, uint32_t version) const override;
  std::unique_ptr<DS_ABObj_Constructor> CreateDefault() const override;
};
class QVK_PtclSysBuilderReader : public IOF_Virtual_ReaderII<DS_ABObj_Constructor> {
 public:
  std::unique_ptr<DS_ABObj_Constructor> ReadNew(DS_IOF_Archive& archive, uint32_t version) const override;
  std::unique_ptr<DS_ABObj_Constructor> CreateDefault() const override;
};
