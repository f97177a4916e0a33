#pragma once
// The group: a scene item that gathers other scene items of a slide and moves them together. Every
// frame it computes one offset, from a placement point or from a point travelling along a curve, and
// hands it to the render object of every member (a particle system moves its anchor by it). An expanded
// group only places its members (the slide's list holds them one by one); a collapsed group also
// advances and draws them.
//
//   QVK_GroupNode          the placement: a root node with a path, a motion mode (1: along the path), a
//                          time-driven progress along the path and the anchor the offset is measured from
//   QVK_Group_Constructor  the scene item: the expanded switch, the placement and the member items
//   QVK_Group_Obj          its render object, with the members' render objects
//
// The member items belong to the group item through shared handles; building the group moves them into
// their render objects (each keeps its own copy) and lets them go, so no copy of the item ever builds
// them again, and a second group item with the same GUID shares the render object without members. A
// group never holds itself among its members, however the GUIDs of the data lead back to it.
//
// Records (the player only reads them):
//   QVK_GroupNode (v2): three floats of anchor; v2: the path (a curve shape record of the geometry
//     family), i32 motion mode (stored silently), the progress chrono block (i32, u32 raw, controller
//     record); the QVK_PtclSysNode_Root record.
//   QVK_Group_Constructor (v2): bool expanded; v2: the group node record (engine items; an item whose
//     record names no group node yields no item); u32 n and n member item records (entries no registry
//     holds are dropped); the DS_ABObj_Constructor record.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/handle_params.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "document/render_object.h"
#include "document/scene_item.h"
#include "geometry/curve_shapes.h"
#include "particles/nodes/ptcl_node.h"
#include "render/chrono_wrap.h"

class QVK_GroupNode : public QVK_PtclSysNode_Root {
 public:
  // Placed at the centre of the current render context's canvas (the origin without one), the anchor
  // there too; a path made by the name "QVK_VGeom2D_BSpline".
  QVK_GroupNode();

  // Up first, then the translation to the anchor particle's point plus offset, then back by the anchor.
  void ApplyNodeTransform(D3DXMATRIX& m) const override;
  void ToNodeSpace(D3DXVECTOR3& p) const override;
  bool AcceptCategory(QVK_PtclSysNodeVisitor& visitor) override { return visitor.RootCategory(*this); }
  bool Accept(QVK_PtclSysNodeVisitor& visitor) override { return visitor.Group(*this); }

  // Replaces the path; its offset maker is computed at width 0 so that the path answers lengths and
  // points.
  void SetPath(DS_SafePtr<QVK_VGeom2D_Curve> curve);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // The anchor particle's point (without the offset); the origin without an anchor physics.
  D3DXVECTOR3 RootPoint() const;

  MediaParamT<int> motionMode{0};
  QVK_SmartGeom<QVK_VGeom2D_Curve> path;
  ChronoWrap<UINTSclaleTo<float>> progress;  // raw 100, scale 0.01
  float anchor[3] = {0.0f, 0.0f, 0.0f};
};

class QVK_Group_Constructor : public DS_ABObj_Constructor {
 public:
  // Expanded, with a new default placement.
  QVK_Group_Constructor();
  // The item part copied, the switch and the members' render objects copied, the placement and the
  // member items shared.
  QVK_Group_Constructor(const QVK_Group_Constructor& other);
  ~QVK_Group_Constructor() override;

  // The offset of this frame: the point at progress x length along the path in motion mode 1 (when the
  // path answers one), else the anchor particle's point; minus the anchor.
  virtual D3DXVECTOR3 GetGroupOffset() const;
  virtual std::unique_ptr<QVK_Group_Constructor> Clone() const;

  QVK_GroupNode* GetLinkedGroup() override { return groupNode.Get(); }
  std::unique_ptr<DS_ABObj> CreateRenderObj() override;
  // Appends the group's render object and builds its members into that object's copy of the item.
  void GetSharedRenderObj(RenderObjectList& objects, SharedRenderObjectMap& built) override;
  // The members' pictures: they are built with the group.
  void NotePictures() const override;

  // The body for `version`; false when the record named no group node (the reader then yields no item).
  bool ReadFields(DS_IOF_Archive& archive, uint32_t version);

  MediaParamTB<bool> expanded{true};
  RenderObjectList memberObjects;
  DS_SafePtr<QVK_GroupNode> groupNode;
  std::vector<DS_SafePtr<DS_ABObj_Constructor>> memberItems;

 private:
  // Builds the member items into `memberObjects`, links each to this group and lets the items go.
  void BuildMembers(SharedRenderObjectMap& built);
};

class QVK_Group_Obj : public DS_ABObj {
 public:
  explicit QVK_Group_Obj(std::unique_ptr<QVK_Group_Constructor> copy);
  ~QVK_Group_Obj() override;

  // Collapsed: every member's Render in order; expanded: nothing.
  void Render(DS_2D_Light& renderer, int& captures) override;
  // Expanded: 0; collapsed: the members' sum.
  int NeedsBackground() override;
  // Stores the flag and passes it to every member.
  void SetActive(int flag) override;
  // Places every member by the group offset; collapsed, also advances each with the same time.
  void Advance(float total) override;
  int GetKind() override { return 10; }
  // Takes the range's render objects as members, up to the first whose item has no link GUID.
  int SetGroupMembers(RenderObjectList::iterator first, RenderObjectList::iterator last) override;
  // Collapsed, appends the members; true in every case (a group is never drawn as itself).
  bool CollectGroupMembers(RenderObjectList& list) override;
  // Expanded: takes the members out of `list` after `index`; collapsed: puts them in after it. Then the
  // switch flips.
  void ReorderGroupMembers(int index, RenderObjectList& list) override;
  // The member count while expanded, else 0.
  int GetGroupMemberCount() override;

  QVK_Group_Constructor* group;  // the copy the base owns
};

// The reader of "QVK_Group_Constructor".
class QVK_GroupReader : public IOF_Virtual_ReaderII<DS_ABObj_Constructor> {
 public:
  std::unique_ptr<DS_ABObj_Constructor> ReadNew(DS_IOF_Archive& archive, uint32_t version) const override;
  std::unique_ptr<DS_ABObj_Constructor> CreateDefault() const override;
};
