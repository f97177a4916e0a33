#pragma once
// Render objects: the live counterpart of a scene item. A slide's build makes one per item (items
// with the same GUID share one); the object owns a copy of its item and, every frame, is advanced by
// the slide clock and asked to draw itself through the slide's renderer. QVK_RenderObj is the
// drawing and time interface; DS_ABObj adds the owned item and forwards item-level queries to it.
//
// RenderObjectGuidMap finds a live render object by the GUID of its item. It does not own the
// objects: each enters itself when built (replacing an entry with the same GUID); when it is destroyed,
// the entry goes to the object of the same GUID still alive that was built last, and goes with the last
// of them.
#include <cstdint>
#include <map>
#include <memory>

#include "document/scene_item.h"
#include "platform/sys/guid.h"

class DS_2D_Light;
class DS_IOF_Archive;
struct FrameTextExporter;

class QVK_RenderObj {
 public:
  explicit QVK_RenderObj(QVK_RenderObjData* data) : data(data) {}
  QVK_RenderObj(const QVK_RenderObj&) = delete;
  QVK_RenderObj& operator=(const QVK_RenderObj&) = delete;
  virtual ~QVK_RenderObj() = default;

  virtual void Draw(DS_2D_Light& renderer) {}
  // An object that needs the scene drawn so far first ends the renderer's layer (EndLayer with
  // `captures`, which it counts down), then draws.
  virtual void Render(DS_2D_Light& renderer, int& captures);
  // How many captures of the scene drawn so far the object needs; 0 in the base.
  virtual int NeedsBackground() { return 0; }
  // True for kinds that paint over the layer drawn so far (the effect brush).
  virtual bool QueryMode2() { return false; }
  virtual bool QueryFlag5() { return false; }
  virtual void SetActive(int flag) { active = flag; }
  // When the item's restart flag is set: its time line and the item restart (the times are kept).
  virtual void OnSlideStart();
  // Moves the object by an offset (groups place their members with it); nothing in the base.
  virtual void SetPointer(float x, float y, float z) {}
  // Times back to 0, then the time line and the item restart.
  virtual void Restart();
  virtual QVK_SmartTiming* GetTiming() { return data != nullptr ? &data->timing : nullptr; }
  virtual bool QueryData(int query) { return data != nullptr && data->QueryState(query); }
  // Every kind brings its own state to the object's total time; nothing in the base.
  virtual void Advance(float total) {}

  // The frame step with the slide-local time t: the time line follows t; the object's own time
  // grows by the step since the last call (scaled by the line's alpha in time mode 2 unless the
  // timing flags say otherwise), then Advance(total).
  void AdvanceTime(float t);

  int active = 1;
  int reserved = 0;
  QVK_RenderObjData* data;
};

class DS_ABObj : public QVK_RenderObj {
 public:
  // Takes the item. An item without a GUID to keep (all zero, or keep GUID 0) gets a fresh one; the
  // object enters RenderObjectGuidMap under the item's GUID.
  explicit DS_ABObj(std::unique_ptr<DS_ABObj_Constructor> item);
  // Erases the map entry under the item's GUID, then the item goes.
  ~DS_ABObj() override;

  virtual void Notify13(int) {}
  virtual void RefreshArea() {}
  virtual int GetKind() { return item ? item->GetKind() : 0; }
  virtual int PlaceAt(int x, int y) { return 0; }
  virtual int Query25() { return item ? item->Query25(this) : 0; }
  virtual bool AppendScreenRect(ScreenRectList& list) { return item && item->AppendScreenRect(list); }
  virtual void CollectImageLinks(ImageLinkList& list) {
    if (item) item->CollectImageLinks(list);
  }
  virtual void ExportFrameText(FrameTextExporter& exporter, bool final) {}
  // Writing a preset needs a writing archive, which the player does not have: nothing happens.
  virtual void SaveAsPreset(DS_IOF_Archive& archive, const qvk_string& folder, const qvk_string& name) {}
  virtual int SetGroupMembers(RenderObjectList::iterator first, RenderObjectList::iterator last) { return 0; }
  // A group appends its members to `list` and answers true; other objects answer false.
  virtual bool CollectGroupMembers(RenderObjectList& list) { return false; }
  virtual void ReorderGroupMembers(int index, RenderObjectList& list) {}
  virtual int GetGroupMemberCount() { return 0; }
  virtual bool QueryFlag26() { return false; }

  // The item's answer to the pointer at (x, y): non-zero when it set the cursor.
  int HoverAt(int x, int y) { return item ? item->OnMouseHover(x, y) : 0; }
  void ClickAt(int x, int y) {
    if (item) item->OnClick(x, y);
  }

  int reserved2 = 0;
  std::unique_ptr<DS_ABObj_Constructor> item;
};

// The process-wide map of live render objects by the GUID of their item.
std::map<GUID, DS_ABObj*>& RenderObjectGuidMap();
// The live render object of `guid`; null when none.
DS_ABObj* FindRenderObject(const GUID& guid);
