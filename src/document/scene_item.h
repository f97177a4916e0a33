#pragma once
// Scene items: the persistent description of one object of a slide (a particle system, a shader
// effect, a sprite generator, a text, a sound, a group). Every content kind derives its item from
// DS_ABObj_Constructor; the slide's build turns each item into its render object (DS_ABObj,
// render_object.h), which owns a copy of the item and does the per-frame work.
//
// QVK_RenderObjData carries what every object shares: its GUID, its timing member, its restart flag
// and its clock. DS_ABObj_Constructor adds the parallax depth, the name and the link to a group.
//
// Records (the class name and version of each have been read by the caller):
//   DS_ABObj_Constructor (the writer stores version 4), the part every item kind's record ends with:
//     name (wide string); v >= 3: u32 depth percent; v 2 and 3: a DS_TimeLineControl object record
//     (converted into a time line); v >= 4: a QVK_RenderObjData object record. Versions 0 and 1
//     store the name only.
//   QVK_RenderObjData (version 2): GUID text; QVK_SmartTiming object record; v >= 2: i32 restart.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/iof_item.h"
#include "core/media_param.h"
#include "document/pictures_ahead.h"
#include "document/timing.h"
#include "platform/sys/guid.h"
#include "platform/sys/strings.h"

class DS_IOF_Archive;
class DS_ABObj;
class DS_ImageFileLink;
class QVK_GroupNode;
class QVK_RenderObj;

// A slide's list of render objects (shared: items with one GUID build one object).
using RenderObjectList = std::vector<DS_SafePtr<DS_ABObj>>;
// The render objects a slide's build has made so far, by the GUID of the item that made them.
using SharedRenderObjectMap = std::map<GUID, DS_SafePtr<DS_ABObj>>;

// A rectangle of the scene in canvas pixels.
struct ScreenRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};
using ScreenRectList = std::vector<ScreenRect>;
using ImageLinkList = std::vector<const DS_ImageFileLink*>;

// What an item shows as its preview: an image link (none in the base), a second word, 0 and a
// frame step.
struct PreviewImage {
  const DS_ImageFileLink* link = nullptr;
  uint32_t word = 0;
  uint32_t zero = 0;
  float frameStep = 1.0f;
};

class QVK_RenderObjData : public DS_IOF_Item {
 public:
  // Restart flag 1, a timing member of kind 0 (continuous time line), clock 0, GUID all zero, keep
  // GUID 1.
  QVK_RenderObjData();
  // Every field copied; the timing member shares the source's time lines.
  QVK_RenderObjData(const QVK_RenderObjData& other);
  QVK_RenderObjData& operator=(const QVK_RenderObjData&) = delete;
  ~QVK_RenderObjData() override = default;

  virtual bool QueryState(int) { return false; }
  // Hands the item a time line to configure (sound items fit it to their length); 0 in the base.
  virtual int ConfigureTimeLine(QVK_Timing*) { return 0; }
  // Called when the render object restarts and when its slide starts it again.
  virtual void Reset() {}
  virtual void OnResetDevice() {}
  virtual void OnLostDevice() {}

  // The QVK_RenderObjData record body (after its class name and version).
  void ReadData(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<int> restart{1};  // non-zero: time line and state restart whenever the slide starts
  QVK_SmartTiming timing;
  std::vector<uint32_t> extra;  // copied with the item; nothing reads it
  float lastLocal = 0.0f;       // slide-local time of the last frame step
  float total = 0.0f;           // the object's own accumulated time
  GUID guid{};
  uint8_t keepGuid = 1;  // 0: the render object built from the item gives it a fresh GUID
};

class DS_ABObj_Constructor : public QVK_RenderObjData {
 public:
  DS_ABObj_Constructor() = default;
  // Every field copied (time lines shared), except the link GUID, which the copy clears.
  DS_ABObj_Constructor(const DS_ABObj_Constructor& other);
  ~DS_ABObj_Constructor() override = default;

  virtual void OnCreateDevice() {}
  // Non-zero when the item set the cursor (a text link under the pointer).
  virtual int OnMouseHover(int x, int y) { return 0; }
  virtual void OnClick(int x, int y) {}
  virtual int GetKind() { return 3; }
  virtual PreviewImage GetPreviewImage() { return {}; }
  virtual void Notify12(int) {}
  // Appends the item's rectangle: the whole canvas of the current render context in the base.
  virtual bool AppendScreenRect(ScreenRectList& list);
  virtual void CollectImageLinks(ImageLinkList&) {}
  // The group node of the group render object that the link GUID names; null when none.
  virtual QVK_GroupNode* GetLinkedGroup();
  // A new render object owning a copy of this item.
  virtual std::unique_ptr<DS_ABObj> CreateRenderObj() = 0;
  // Appends this item's render object to `objects`: the one `built` holds under the item's GUID when
  // the GUID is not all zero, else a new one, which `built` then keeps under the GUID.
  virtual void GetSharedRenderObj(RenderObjectList& objects, SharedRenderObjectMap& built);
  virtual void AssignNewGuid() {}
  virtual bool QueryFlag19() { return true; }
  virtual void Unused21() {}
  virtual void Unused22() {}
  virtual qvk_string GetPresetFolder() { return u"\\Animations Presets\\"; }
  virtual void Unused24() {}
  virtual int Query25Zero() { return 0; }
  virtual int Query25(QVK_RenderObj*) { return 0; }

  // The DS_ABObj_Constructor record body; every kind's reader calls it last.
  void ReadBase(DS_IOF_Archive& archive, uint32_t version);
  // Notes (NotePictureAhead) the pictures the item's object decodes as it is made that its reader did not note
  // as it read them: those whose owner or filter the kind settles only once its whole record is read.
  virtual void NotePictures() const {}
  // Notes the pictures the item's object asks for that have a name only once the document is there (an old
  // record's own pictures, stored in the document as the object would store them), storing them so: its slide
  // calls it, with notes open, before it makes the item's pictures. Once: a second call notes nothing.
  virtual void NoteDocumentPictures() {}

  MediaParamT<unsigned int> depth{100};  // parallax depth in percent; 100 moves with the canvas
  qvk_string name;
  // The pictures the record named that the item's object decodes as it is made (see PictureNotes and
  // ReadSceneItem), which the slide starts decoding before it builds the item; taken by the slide then.
  PicturesAhead picturesAhead;
  int reserved = 0;  // copied with the item, not stored
  GUID linkGuid{};   // the group render object this item belongs to
};

// A scene item read by class name (DS_IOF_Archive::ReadSceneObject; null for an unknown name) with the pictures
// its whole record noted, its members' included, and those of NotePictures, in its picturesAhead.
std::unique_ptr<DS_ABObj_Constructor> ReadSceneItem(DS_IOF_Archive& archive);

// The parallax factor of a depth percent under a moving camera: 100 / depth - 1 (0 for depth 0,
// which would otherwise shift the object without bound).
float ParallaxFactor(unsigned int depthPercent);
