/*
 * Lets several scene items move and draw as one group. The group item first holds member items,
 * turns them into render objects in a second building pass on its own copy, and from then on works
 * with those objects. On every advance the members receive the group's offset, which is the
 * distance from a stored anchor to the node's current point or to a point on its path. The
 * expanded flag decides who runs the members: a closed group draws and advances them itself, an
 * open one leaves that to the list they have been placed in.
 */
#include "particles/nodes/group_object.h"

#include <algorithm>

#include "core/archive.h"
#include "core/class_registry.h"
#include "core/param_read.h"
#include "geometry/offset_maker.h"
#include "particles/sources/point_physics.h"
#include "render/context_slots.h"
#include "render/render_context.h"

namespace {

// The centre of the current render context's canvas; the origin without a context.
D3DXVECTOR3 CanvasCentre() {
  const DS_RenderContext* context = CurrentRenderContext();
  if (context == nullptr) return {0.0f, 0.0f, 0.0f};
  return {context->canvasWidth / 2.0f, context->canvasHeight / 2.0f, 0.0f};
}

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

// The render objects of the groups whose members are being built on this thread, innermost last: a
// member that resolves to one of them (GUIDs that lead back) is not taken.
thread_local std::vector<const DS_ABObj*> groupsBuilding;

}  // namespace

// --- placement ---

QVK_GroupNode::QVK_GroupNode() : QVK_PtclSysNode_Root(CanvasCentre().x, CanvasCentre().y, 0.0f) {
  // The anchor starts at the node's own point, so the distance between the two is zero until one
  // of them changes.
  const D3DXVECTOR3 centre = RootPoint();
  anchor[0] = centre.x;
  anchor[1] = centre.y;
  anchor[2] = centre.z;
  progress.Configure(0.01f, 0.0f, 100);
  SetPath(DS_SafePtr<QVK_VGeom2D_Curve>(CreateObjectByName<QVK_VGeom2D_Curve>("QVK_VGeom2D_BSpline")));
}

D3DXVECTOR3 QVK_GroupNode::RootPoint() const {
  return physics ? physics->position.value : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

void QVK_GroupNode::ApplyNodeTransform(D3DXMATRIX& m) const {
  QVK_PtclSysNode_Root::ApplyNodeTransform(m);  // the parent's, then the anchor particle's point
  // The anchor is taken off last, after the base class has applied the parent and the particle's
  // point, so only the movement away from the anchor is left.
  m = m * Translation(-anchor[0], -anchor[1], -anchor[2]);
}

void QVK_GroupNode::ToNodeSpace(D3DXVECTOR3& p) const {
  QVK_PtclSysNode_Root::ToNodeSpace(p);
  p += D3DXVECTOR3(anchor[0], anchor[1], anchor[2]);
}

void QVK_GroupNode::SetPath(DS_SafePtr<QVK_VGeom2D_Curve> curve) {
  // Curves that answer through an offset maker answer lengths and points only once it has computed.
  if (curve) {
    if (QVK_CurveOffsetMaker* maker = curve->SmartCurve().GetOffsetMaker()) maker->Compute(0.0f);
  }
  path.SetValue(curve);
}

void QVK_GroupNode::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadFloat(anchor[0]);
  archive.stream->ReadFloat(anchor[1]);
  archive.stream->ReadFloat(anchor[2]);
  // Records below version 2 hold no path, motion mode or progress, so the values from construction
  // stay. The reads follow the order of the stream; moving one would shift all that come after it.
  if (version >= 2) {
    SetPath(DS_SafePtr<QVK_VGeom2D_Curve>(archive.ReadObject<QVK_VGeom2D_Curve>()));
    archive.stream->ReadInt(motionMode.value);
    ReadChronoBlock(archive, progress);
  }
  ReadRootRecord(archive);
}

// --- item ---

QVK_Group_Constructor::QVK_Group_Constructor() : groupNode(new QVK_GroupNode()) {}

QVK_Group_Constructor::QVK_Group_Constructor(const QVK_Group_Constructor&) = default;

QVK_Group_Constructor::~QVK_Group_Constructor() = default;

std::unique_ptr<QVK_Group_Constructor> QVK_Group_Constructor::Clone() const {
  return std::make_unique<QVK_Group_Constructor>(*this);
}

D3DXVECTOR3 QVK_Group_Constructor::GetGroupOffset() const {
  const QVK_GroupNode* node = groupNode.Get();
  if (node == nullptr) return {0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 placed = node->RootPoint();
  if (node->motionMode.value == 1) {
    if (const QVK_VGeom2D_Curve* curve = node->path.value.Get()) {
      D3DXVECTOR3 onPath, direction;
      // Progress is a fraction of the length: 0.25 on a path of 200 asks for the point at 50. If
      // the curve can't answer, the root point set above stays in use.
      if (curve->PointAtDistance(curve->GetLength() * node->progress.chronoValue, 0.0f, &onPath, &direction))
        placed = onPath;
    }
  }
  // An anchor of (100, 100, 0) and a current point of (130, 90, 0) give the members an offset of
  // (30, -10, 0).
  return placed - D3DXVECTOR3(node->anchor[0], node->anchor[1], node->anchor[2]);
}

std::unique_ptr<DS_ABObj> QVK_Group_Constructor::CreateRenderObj() {
  return std::make_unique<QVK_Group_Obj>(Clone());
}

void QVK_Group_Constructor::GetSharedRenderObj(RenderObjectList& objects, SharedRenderObjectMap& built) {
  // Tells the two passes apart. The original item isn't held by the last object in the list and
  // goes on to create one; the copy is, and builds the members.
  if (!objects.empty() && objects.back() && objects.back()->item.get() == this) {
    // This item is the copy inside the group's render object.
    groupsBuilding.push_back(objects.back().Get());
    BuildMembers(built);
    groupsBuilding.pop_back();
    return;
  }
  const size_t before = objects.size();
  DS_ABObj_Constructor::GetSharedRenderObj(objects, built);
  // The member items have been handed to the render object's copy (or, for a GUID built before, are
  // not built at all); this item keeps none.
  memberItems.clear();
  if (objects.size() == before || !objects.back() || !objects.back()->item) return;
  auto* copy = dynamic_cast<QVK_Group_Constructor*>(objects.back()->item.get());
  // The copy is held by the last object, so this call takes the first branch and goes no deeper.
  // If that object's members were built before, its item list is already empty and nothing is
  // added twice.
  if (copy != nullptr) copy->GetSharedRenderObj(objects, built);
}

void QVK_Group_Constructor::NotePictures() const {
  for (const DS_SafePtr<DS_ABObj_Constructor>& member : memberItems) {
    if (member) member->NotePictures();
  }
}

void QVK_Group_Constructor::BuildMembers(SharedRenderObjectMap& built) {
  // Moved out before the loop, so a nested call that reaches this item again finds no members to
  // build and the recursion ends.
  std::vector<DS_SafePtr<DS_ABObj_Constructor>> items = std::move(memberItems);
  memberItems.clear();
  for (const DS_SafePtr<DS_ABObj_Constructor>& member : items) {
    if (!member) continue;
    const size_t before = memberObjects.size();
    member->GetSharedRenderObj(memberObjects, built);
    // A member that adds no object must be skipped here, or the previous member's object would be
    // tested, and perhaps removed, in its place.
    if (memberObjects.size() == before) continue;
    const DS_SafePtr<DS_ABObj>& last = memberObjects.back();
    if (!last || std::find(groupsBuilding.begin(), groupsBuilding.end(), last.Get()) != groupsBuilding.end()) {
      memberObjects.pop_back();
      continue;
    }
    // Marks the object's item as belonging to a group. SetGroupMembers and ReorderGroupMembers
    // know members by this link being set.
    if (last->item) last->item->linkGuid = guid;
  }
}

bool QVK_Group_Constructor::ReadFields(DS_IOF_Archive& archive, uint32_t version) {
  bool open = expanded.value;
  archive.stream->ReadBool(open);
  expanded.SetValue(open);
  // Older records have no node of their own and keep the one made by the constructor.
  if (version >= 2) groupNode = DS_SafePtr<QVK_GroupNode>(archive.ReadObject<QVK_GroupNode>());
  ReadCountedInto(archive, memberItems, kMinObjectRecordBytes,
                  [&archive] { return DS_SafePtr<DS_ABObj_Constructor>(archive.ReadSceneObject()); });
  // Null entries are dropped at once, so the list holds only items that can be built.
  std::erase_if(memberItems, [](const DS_SafePtr<DS_ABObj_Constructor>& item) { return !item; });
  qvk_string baseName;
  uint32_t baseVersion = 0;
  // The base class's fields come last, under a class header of their own; if that can't be read,
  // they are left alone and the item can still succeed.
  if (archive.ReadClassHeader(baseName, baseVersion)) ReadBase(archive, baseVersion);
  return static_cast<bool>(groupNode);
}

std::unique_ptr<DS_ABObj_Constructor> QVK_GroupReader::ReadNew(DS_IOF_Archive& archive, uint32_t version) const {
  auto item = std::make_unique<QVK_Group_Constructor>();
  // Every frame places the members through the group node: without one the item is not made.
  if (!item->ReadFields(archive, version)) return nullptr;
  return item;
}

std::unique_ptr<DS_ABObj_Constructor> QVK_GroupReader::CreateDefault() const {
  return std::make_unique<QVK_Group_Constructor>();
}

// --- render object ---

QVK_Group_Obj::QVK_Group_Obj(std::unique_ptr<QVK_Group_Constructor> copy)
    : DS_ABObj(std::move(copy)), group(static_cast<QVK_Group_Constructor*>(item.get())) {}

QVK_Group_Obj::~QVK_Group_Obj() = default;

void QVK_Group_Obj::Render(DS_2D_Light& renderer, int& captures) {
  // The members of an open group stand in the outer list, so drawing them here as well would show
  // them twice.
  if (group->expanded.value) return;
  for (const DS_SafePtr<DS_ABObj>& member : group->memberObjects) {
    if (member) member->Render(renderer, captures);
  }
}

int QVK_Group_Obj::NeedsBackground() {
  // Uses the same condition as Render, so no captures are counted for members this group won't
  // draw.
  if (group->expanded.value) return 0;
  int captures = 0;
  for (const DS_SafePtr<DS_ABObj>& member : group->memberObjects) {
    if (member) captures += member->NeedsBackground();
  }
  return captures;
}

void QVK_Group_Obj::SetActive(int flag) {
  active = flag;
  // Reaches the members whether the group is open or closed, unlike drawing and advancing.
  for (const DS_SafePtr<DS_ABObj>& member : group->memberObjects) {
    if (member) member->SetActive(flag);
  }
}

void QVK_Group_Obj::Advance(float total) {
  const D3DXVECTOR3 offset = group->GetGroupOffset();
  for (const DS_SafePtr<DS_ABObj>& member : group->memberObjects) {
    // Done before the test for an open group, because members in the outer list still follow the
    // group, and before AdvanceTime, so that they advance with the current offset.
    if (member) member->SetPointer(offset.x, offset.y, offset.z);
  }
  if (group->expanded.value) return;
  for (const DS_SafePtr<DS_ABObj>& member : group->memberObjects) {
    if (member) member->AdvanceTime(total);
  }
}

int QVK_Group_Obj::SetGroupMembers(RenderObjectList::iterator first, RenderObjectList::iterator last) {
  group->memberObjects.clear();
  for (auto it = first; it != last; ++it) {
    // Takes only the unbroken run at the start of the range: linked, linked, unlinked, linked
    // gives two members.
    if (!*it || !(*it)->item || (*it)->item->linkGuid == GUID_NULL) break;
    // A group that held itself would call its own Render and Advance without end.
    if (it->Get() == this) break;
    group->memberObjects.push_back(*it);
  }
  return 1;
}

bool QVK_Group_Obj::CollectGroupMembers(RenderObjectList& list) {
  // An open group adds nothing, since its members are already in the list and would appear twice.
  if (!group->expanded.value) list.insert(list.end(), group->memberObjects.begin(), group->memberObjects.end());
  return true;
}

void QVK_Group_Obj::ReorderGroupMembers(int index, RenderObjectList& list) {
  if (index >= 0 && static_cast<size_t>(index) < list.size()) {
    // The members sit directly behind the group's own entry at index, hence the + 1.
    const auto at = list.begin() + index + 1;
    if (group->expanded.value) {
      auto end = at;
      while (end != list.end() && *end && (*end)->item && (*end)->item->linkGuid != GUID_NULL) ++end;
      // Closing takes out the linked run behind the group: for index 0, G, A, B, X becomes G, X
      // when A and B are linked and X is not. The group still holds its members in memberObjects,
      // from where opening puts them back.
      list.erase(at, end);
    } else {
      list.insert(at, group->memberObjects.begin(), group->memberObjects.end());
    }
  }
  // Flipped last, because the branches above need the old state. It flips for an index outside the
  // list too, though the list then stays as it is.
  group->expanded.SetValue(!group->expanded.value);
}

int QVK_Group_Obj::GetGroupMemberCount() {
  // Counts the members only while they take up places in the outer list; a closed group reports 0.
  return group->expanded.value ? static_cast<int>(group->memberObjects.size()) : 0;
}
