#include "document/scene_item.h"

#include <cstdint>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/render_object.h"
#include "document/time_line_control.h"
#include "platform/sys/termination_requests.h"
#include "render/context_slots.h"
#include "render/render_context.h"

namespace {

// Reads the class name and version of a nested record whose class is known from its position; the
// name is not compared. False when the stream failed on them.
bool ReadNestedHeader(DS_IOF_Archive& archive, uint32_t& version) {
  qvk_string name;
  return archive.ReadClassHeader(name, version);
}

// Items whose link GUIDs lead from one to another: a chain longer than this is a loop in the data.
constexpr int kMaxLinkDepth = 64;
thread_local int linkDepth = 0;

}  // namespace

QVK_RenderObjData::QVK_RenderObjData() {
  timing.flags &= ~1u;
}

QVK_RenderObjData::QVK_RenderObjData(const QVK_RenderObjData&) = default;

void QVK_RenderObjData::ReadData(DS_IOF_Archive& archive, uint32_t version) {
  ReadGuid(archive, guid);
  uint32_t timingVersion = 0;
  if (ReadNestedHeader(archive, timingVersion)) timing.ReadBody(archive, timingVersion);
  if (version >= 2) ReadAndNotify(archive, restart);
}

DS_ABObj_Constructor::DS_ABObj_Constructor(const DS_ABObj_Constructor& other)
    : QVK_RenderObjData(other), depth(other.depth), name(other.name), reserved(other.reserved) {}

bool DS_ABObj_Constructor::AppendScreenRect(ScreenRectList& list) {
  const DS_RenderContext* context = CurrentRenderContext();
  ScreenRect rect;
  if (context != nullptr) {
    const DS_RenderContext::Size viewport = context->Viewport();
    rect.width = static_cast<int32_t>(viewport.width);
    rect.height = static_cast<int32_t>(viewport.height);
  }
  list.push_back(rect);
  return true;
}

QVK_GroupNode* DS_ABObj_Constructor::GetLinkedGroup() {
  if (linkGuid == GUID_NULL) return nullptr;
  DS_ABObj* object = FindRenderObject(linkGuid);
  if (object == nullptr || !object->item || linkDepth >= kMaxLinkDepth) return nullptr;
  ++linkDepth;
  QVK_GroupNode* group = object->item->GetLinkedGroup();
  --linkDepth;
  return group;
}

void DS_ABObj_Constructor::GetSharedRenderObj(RenderObjectList& objects, SharedRenderObjectMap& built) {
  if (guid != GUID_NULL) {
    const auto found = built.find(guid);
    if (found != built.end()) {
      objects.push_back(found->second);
      return;
    }
  }
  // A slide's objects are built one after another (each may pre-run a particle system): a request
  // signal ends a long build between two of them.
  platform::EndOnTerminationRequest();
  DS_SafePtr<DS_ABObj> object(CreateRenderObj());
  if (!object) return;
  objects.push_back(object);
  built[guid] = std::move(object);
}

void DS_ABObj_Constructor::ReadBase(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadWString(name);
  if (version >= 3) ReadAndNotify(archive, depth);
  uint32_t nestedVersion = 0;
  if (version == 2 || version == 3) {
    DS_TimeLineControl old;
    if (ReadNestedHeader(archive, nestedVersion)) {
      old.ReadBody(archive, nestedVersion);
      if (!archive.stream->Failed()) old.ApplyTo(timing);
    }
  } else if (version >= 4) {
    if (ReadNestedHeader(archive, nestedVersion)) ReadData(archive, nestedVersion);
  } else {
    timing.SetValue(0);
  }
}

std::unique_ptr<DS_ABObj_Constructor> ReadSceneItem(DS_IOF_Archive& archive) {
  const PictureNotes notes;
  std::unique_ptr<DS_ABObj_Constructor> item = archive.ReadSceneObject();
  if (item) {
    item->NotePictures();
    item->picturesAhead = PictureNotes::TakeNoted();
  }
  return item;
}

float ParallaxFactor(unsigned int depthPercent) {
  if (depthPercent == 0) return 0.0f;
  return 100.0f / static_cast<float>(depthPercent) - 1.0f;
}
