/*
 * Builds the render object of a mesh item and keeps its animated instances in step with the item's
 * count. Creation works on a clone: the pieces are loaded, a listener is tied to the clone's
 * count, then the first instances are built. Per frame, Advance steps the item's clock before the
 * node trees update, and Draw hands over the pieces with their draw lists. Those lists hold plain
 * pointers to nodes inside the instances, so a change to the instances must be followed by a
 * refill.
 */
#include "objects/meshes/object_array.h"

#include <algorithm>
#include <utility>

#include "core/archive.h"
#include "document/slide_renderer.h"

TransformNode& MeshInstance::AddNode(TransformNode* parent) {
  TransformNode& node = nodes.emplace_back();
  if (parent != nullptr) parent->children.push_back(&node);
  return node;
}

// ---- DS_3D_Obj_Ctrl ----------------------------------------------------------------------------------------

DS_3D_Obj_Ctrl::DS_3D_Obj_Ctrl() {
  motionSpeed.value = 50;
}

std::unique_ptr<DS_ABObj> DS_3D_Obj_Ctrl::CreateRenderObj() {
  std::unique_ptr<DS_3D_Obj_Ctrl> copy = Clone();
  if (!copy) return nullptr;
  DS_3D_Obj_Ctrl* running = copy.get();
  auto object = std::make_unique<DS_3DObjArray>(std::move(copy));
  // The pieces come before the count, since SetInstanceCount ends by filling their draw lists.
  // `running` stays valid because the object now owns the clone.
  running->LoadMeshes(object->pieces);
  object->countListener.Connect(&running->instanceCount, object.get(), &DS_3DObjArray::SetInstanceCount);
  object->SetInstanceCount(running->instanceCount.value);
  return object;
}

void DS_3D_Obj_Ctrl::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadUInt(instanceCount.value);
  archive.stream->ReadUInt(size.value);
  ReadImageFileLink(archive, textureLink);
  ReadFileLink(archive, meshLink);
  Read(archive);
}

void DS_3D_Obj_Ctrl::ReadObjectRecord(DS_IOF_Archive& archive) {
  qvk_string name;
  uint32_t version = 0;
  if (archive.ReadClassHeader(name, version)) DS_3D_Obj_Ctrl::ReadBody(archive, version);
}

// ---- DS_3DObjArray -----------------------------------------------------------------------------------------

DS_3DObjArray::DS_3DObjArray(std::unique_ptr<DS_3D_Obj_Ctrl> ownedItem) : DS_ABObj(std::move(ownedItem)) {}

DS_3DObjArray::~DS_3DObjArray() {
  instances.clear();
  countListener.Detach();
  pieces.clear();
}

void DS_3DObjArray::SetInstanceCount(unsigned int n) {
  n = std::min(n, kMaxInstances);
  while (instances.size() < n) {
    std::unique_ptr<MeshInstance> instance = Item().BuildAnimatedParts();
    // A build that gives no nodes must end the loop: the list would not grow, and its size would
    // never reach n.
    if (!instance || instance->nodes.empty()) break;
    instances.push_back(std::move(instance));
  }
  while (instances.size() > n) instances.pop_front();
  // The draw lists point into the instances: they are filled again from what is left.
  for (DS_MeshPartSet& piece : pieces) piece.nodes.clear();
  Item().FillInstances(instances, pieces);
}

void DS_3D_Obj_Ctrl::DrawRootsAndChildren(std::list<std::unique_ptr<MeshInstance>>& instances,
                                          std::vector<DS_MeshPartSet>& pieces) {
  if (pieces.size() < 2) return;
  pieces[0].nodes.clear();
  pieces[1].nodes.clear();
  for (const std::unique_ptr<MeshInstance>& instance : instances) {
    TransformNode& root = instance->Root();
    // Children go in at the front and roots at the back: for instances A then B, piece 1 lists B's
    // children before A's, while piece 0 lists A's root, then B's.
    pieces[1].nodes.insert(pieces[1].nodes.begin(), root.children.begin(), root.children.end());
    pieces[0].nodes.push_back(&root);
  }
}

void DS_3DObjArray::Advance(float total) {
  Item().StepMotionClock(total);
  for (const std::unique_ptr<MeshInstance>& instance : instances) instance->Root().UpdateWorld();
}

void DS_3DObjArray::Draw(DS_2D_Light& renderer) {
  for (DS_MeshPartSet& piece : pieces) renderer.DrawMeshPart(piece);
}
