#include "document/render_object.h"

#include <utility>
#include <vector>

#include "document/slide_renderer.h"

namespace {

// Every live render object by the GUID of its item, in the order they were built: the map names the last of
// them, and the one before it again when that goes.
std::map<GUID, std::vector<DS_ABObj*>>& LiveObjectsByGuid() {
  static std::map<GUID, std::vector<DS_ABObj*>> live;
  return live;
}

// The timing member of the render object whose item carries `guid` (depended time lines bind
// through it).
QVK_SmartTiming* TimingOfRenderObject(const GUID& guid) {
  DS_ABObj* object = FindRenderObject(guid);
  return object != nullptr && object->item ? &object->item->timing : nullptr;
}

}  // namespace

std::map<GUID, DS_ABObj*>& RenderObjectGuidMap() {
  static std::map<GUID, DS_ABObj*> map;
  return map;
}

DS_ABObj* FindRenderObject(const GUID& guid) {
  const auto& map = RenderObjectGuidMap();
  const auto it = map.find(guid);
  return it == map.end() ? nullptr : it->second;
}

void QVK_RenderObj::Render(DS_2D_Light& renderer, int& captures) {
  if (NeedsBackground() != 0) renderer.EndLayer(captures, true);
  Draw(renderer);
}

void QVK_RenderObj::AdvanceTime(float t) {
  if (data == nullptr) return;
  float step = t - data->lastLocal;
  data->lastLocal = t;
  QVK_Timing* line = data->timing.Current();
  if (line != nullptr) {
    line->Advance(t);
    if ((data->timing.flags & QVK_SmartTiming::kNoAlphaScaling) == 0 && data->timing.timeMode.value == 2)
      step *= line->GetAlpha();
  }
  data->total += step;
  Advance(data->total);
}

void QVK_RenderObj::OnSlideStart() {
  if (data == nullptr || data->restart.value == 0) return;
  if (QVK_Timing* line = data->timing.Current()) line->Reset();
  data->Reset();
}

void QVK_RenderObj::Restart() {
  if (data == nullptr) return;
  data->lastLocal = 0.0f;
  data->total = 0.0f;
  if (QVK_Timing* line = data->timing.Current()) line->Reset();
  data->Reset();
}

DS_ABObj::DS_ABObj(std::unique_ptr<DS_ABObj_Constructor> ownedItem) : QVK_RenderObj(ownedItem.get()) {
  static const bool lookupInstalled = (SetTimingLookup(&TimingOfRenderObject), true);
  (void)lookupInstalled;
  if (ownedItem) {
    if (ownedItem->guid == GUID_NULL || ownedItem->keepGuid == 0) ownedItem->guid = platform::NewGuid();
    RenderObjectGuidMap()[ownedItem->guid] = this;
    LiveObjectsByGuid()[ownedItem->guid].push_back(this);
  }
  item = std::move(ownedItem);
}

DS_ABObj::~DS_ABObj() {
  if (!item) return;
  // Slides are built and let go as the show moves on, so objects of one GUID on two slides come and go in any
  // order: the one that goes leaves the map to the object of that GUID still alive that was built last.
  auto& live = LiveObjectsByGuid();
  const auto objects = live.find(item->guid);
  if (objects == live.end()) return;
  std::erase(objects->second, this);
  auto& map = RenderObjectGuidMap();
  if (objects->second.empty()) {
    live.erase(objects);
    map.erase(item->guid);
  } else if (const auto entry = map.find(item->guid); entry == map.end() || entry->second == this) {
    map[item->guid] = objects->second.back();
  }
}
