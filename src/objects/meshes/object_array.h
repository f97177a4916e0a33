#pragma once
// Scene items that draw loaded meshes inside the flat slide. DS_3D_Obj_Ctrl is the base of such items:
// an area and a motion clock (DS_ViewObjCtrl), an instance count, a size, a texture and a mesh link.
// Its render object, DS_3DObjArray, loads the item's mesh pieces once, keeps as many animated
// instances as the count says (each a small tree of transform nodes whose controllers compute their
// matrices every frame) and draws every piece at every node of its draw list.
//
// Record "DS_3D_Obj_Ctrl", version 1 (not examined): uint instance count, uint size (both stored
// directly), the texture link and the mesh link (wide path, 64-bit id each), then a whole
// "DS_ViewObjCtrl" record. Concrete kinds write their own fields first, then this record.
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "core/media_callback.h"
#include "core/transform_node.h"
#include "document/file_link.h"
#include "document/mesh_part.h"
#include "document/render_object.h"
#include "sprites/constructors/sprite_constructor.h"

class DS_2D_Light;
class DS_IOF_Archive;

// One animated instance: its nodes, the first the root. The list keeps every node at its address, so
// that parents may hold their children and draw lists may point at any node.
struct MeshInstance {
  std::list<TransformNode> nodes;

  TransformNode& Root() { return nodes.front(); }
  // A new node, the child of `parent` (a root when null).
  TransformNode& AddNode(TransformNode* parent = nullptr);
};

class DS_3D_Obj_Ctrl : public DS_ViewObjCtrl {
 public:
  DS_3D_Obj_Ctrl();
  DS_3D_Obj_Ctrl(const DS_3D_Obj_Ctrl&) = default;

  // A DS_3DObjArray around a clone: its pieces loaded, then its instances built for the count (and
  // again whenever the clone's count changes).
  std::unique_ptr<DS_ABObj> CreateRenderObj() override;

  // Sizes the piece vector and loads every piece.
  virtual void LoadMeshes(std::vector<DS_MeshPartSet>& pieces) = 0;
  // Fills the pieces' draw lists with nodes of the instances; nothing in the base.
  virtual void FillInstances(std::list<std::unique_ptr<MeshInstance>>& instances,
                             std::vector<DS_MeshPartSet>& pieces) {}
  // One new instance with its controllers.
  virtual std::unique_ptr<MeshInstance> BuildAnimatedParts() = 0;
  virtual int QueryClock() { return 0; }
  virtual std::unique_ptr<DS_3D_Obj_Ctrl> Clone() const = 0;

  // The body after the class header, then the "DS_ViewObjCtrl" record.
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);
  // The nested record of a concrete kind: header, then the body.
  void ReadObjectRecord(DS_IOF_Archive& archive);

  MediaParamT<unsigned int> instanceCount{1};
  MediaParamT<unsigned int> size{50};
  DS_ImageFileLink textureLink;
  DS_MeshFile meshLink;

 protected:
  // The draw lists of a body and its moving parts: piece 0 at every instance's root, piece 1 at the
  // root's children, a later instance's children before an earlier one's.
  static void DrawRootsAndChildren(std::list<std::unique_ptr<MeshInstance>>& instances,
                                   std::vector<DS_MeshPartSet>& pieces);
};

class DS_3DObjArray : public DS_ABObj {
 public:
  explicit DS_3DObjArray(std::unique_ptr<DS_3D_Obj_Ctrl> item);
  // The instances go first, then the count's listener, then the pieces; the item goes last.
  ~DS_3DObjArray() override;

  DS_3D_Obj_Ctrl& Item() { return static_cast<DS_3D_Obj_Ctrl&>(*item); }

  // The most instances an array keeps: each is a tree of nodes, animated and drawn piece by piece every
  // frame, so a stored count of millions keeps this many; a swarm of butterflies is some dozens.
  static constexpr unsigned int kMaxInstances = 1000;

  // New instances at the back, removed ones from the front, then the draw lists again. n is limited to
  // kMaxInstances.
  void SetInstanceCount(unsigned int n);
  // The item's motion clock, then every instance's node tree from its root.
  void Advance(float total) override;
  // Every piece through the renderer's DrawMeshPart, in order.
  void Draw(DS_2D_Light& renderer) override;
  int PlaceAt(int x, int y) override {
    return Item().HitTest(static_cast<float>(x), static_cast<float>(y)) ? 1 : 0;
  }

  std::list<std::unique_ptr<MeshInstance>> instances;
  std::vector<DS_MeshPartSet> pieces;
  DS_FunLightCtrl<unsigned int, DS_3DObjArray> countListener;
};
