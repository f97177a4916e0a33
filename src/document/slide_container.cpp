#include "document/slide_container.h"

#include <chrono>
#include <utility>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/doc_res_manager.h"
#include "platform/sys/termination_requests.h"
#include "render/device_values.h"

DS_SlideContainer::DS_SlideContainer() = default;
DS_SlideContainer::~DS_SlideContainer() = default;

namespace {

// A duration stored as whole seconds by old records, set with notification.
void ReadWholeSeconds(DS_IOF_Archive& archive, MediaParamT<float>& param) {
  uint32_t seconds = 0;
  archive.stream->ReadUInt(seconds);
  if (!archive.stream->Failed()) param.SetValue(static_cast<float>(seconds));
}

}  // namespace

void DS_SlideContainer::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version >= 5) {
    ReadAndNotify(archive, mode);
    ReadAndNotify(archive, fadeIn);
    ReadAndNotify(archive, fadeOut);
    ReadAndNotify(archive, show);
  } else {
    ReadWholeSeconds(archive, fadeIn);
    ReadWholeSeconds(archive, fadeOut);
    ReadWholeSeconds(archive, show);
  }
  ReadAndNotify(archive, setting);
  qvk_string text = name.value;
  archive.stream->ReadWString(text);
  name.SetValue(text);
  uint32_t period = kDefaultPeriod;
  if (version >= 3 && version <= 5) {
    archive.stream->ReadUInt(period);
    if (version == 3) period *= 100;
  }
  renderer = DS_SafePtr<DS_2D_Light>(archive.ReadObject<DS_2D_Light>());
  archive.ReadSceneObjectList(items);
  if (version >= 2) archive.ReadSceneObjectList(secondItems);
  if (version < 6) {
    for (const auto& item : items) {
      if (item && item->timing.Current()) item->timing.Current()->SetPeriod(static_cast<int>(period));
    }
  }
}

DS_2D_Light& DS_SlideContainer::Renderer() {
  if (!renderer) renderer = DS_SafePtr<DS_2D_Light>(new DS_2D_Light);
  return *renderer;
}

void DS_SlideContainer::KeepRecord(std::vector<uint8_t> record) {
  record_ = std::make_shared<const std::vector<uint8_t>>(std::move(record));
}

void DS_SlideContainer::LetGo() {
  if (!record_ || !IsHeld()) return;
  // The objects first (they draw through the renderer and hold what the document made for them), then the
  // renderer, then what the document still holds for the slide alone.
  buildShared_.clear();
  secondObjects.clear();
  objects.clear();
  items.clear();
  secondItems.clear();
  renderer.Release();
  if (DS_DocResManager* document = CurrentDocument()) document->LetGoOf(*budgets_);
  budgets_ = std::make_shared<SlideCounts>();
  built_ = false;
  buildStarted_ = false;
  preparedParts_ = 0;
  linksResolved_ = false;
  buildNext_ = 0;
  buildNextSecond_ = 0;
  pendingPlayMode_ = playMode_;
  // The records as the loader read them: a slide like this one, whose renderer and items this one takes.
  ResourceBuffer buffer;
  buffer.SetMemory(*record_);
  DS_IOF_Archive archive(&buffer);
  const std::unique_ptr<DS_SlideContainer> read = archive.ReadObject<DS_SlideContainer>();
  if (!read) return;
  renderer = std::move(read->renderer);
  items = std::move(read->items);
  secondItems = std::move(read->secondItems);
}

void DS_SlideContainer::Build() {
  BuildPart([] { return false; });
}

bool DS_SlideContainer::BuildPart(const std::function<bool()>& enough) {
  if (built_) return true;
  // Systems pre-run and pictures decode as they are made: they count in the slide's budgets from the first.
  const SlideBudgetScope counted(budgets_);
  DS_2D_Light& light = Renderer();
  buildStarted_ = true;
  // The renderer's own preparation, a part at a time (a lake's bump map, a glass ball's maps).
  while (preparedParts_ >= 0) {
    while (!light.WaitForPart(preparedParts_, std::chrono::milliseconds(1))) {
      if (enough()) return false;
    }
    if (!light.PreparePart(preparedParts_)) {
      preparedParts_ = -1;
      break;
    }
    ++preparedParts_;
    if (enough()) return false;
  }
  // Each part fits the slide's picture into the thread's render context and scene fit again: between two
  // parts another slide may have shown.
  QuadCorners unit;
  unit.c[0].x = 0.0f, unit.c[0].y = 1.0f;
  unit.c[1].x = 0.0f, unit.c[1].y = 0.0f;
  unit.c[2].x = 1.0f, unit.c[2].y = 1.0f;
  unit.c[3].x = 1.0f, unit.c[3].y = 0.0f;
  light.UpdateView(unit);
  while (buildNext_ < items.size()) {
    if (const auto& item = items[buildNext_]) item->GetSharedRenderObj(objects, buildShared_);
    ++buildNext_;
    if (enough()) return false;
  }
  if (!linksResolved_) {
    linksResolved_ = true;
    buildShared_.clear();
    for (const auto& object : objects) {
      if (object && object->item && object->item->timing.Current()) object->item->timing.Current()->ResolveLinks();
    }
  }
  while (buildNextSecond_ < secondItems.size()) {
    const auto& item = secondItems[buildNextSecond_++];
    if (!item) continue;
    platform::EndOnTerminationRequest();
    if (std::unique_ptr<DS_ABObj> object = item->CreateRenderObj()) secondObjects.emplace_back(std::move(object));
    if (enough() && buildNextSecond_ < secondItems.size()) return false;
  }
  built_ = true;
  items.clear();
  secondItems.clear();
  if (pendingPlayMode_) light.ApplyCamera(*std::exchange(pendingPlayMode_, std::nullopt));
  return true;
}

void DS_SlideContainer::Render(RenderObjectList& list, int arg) {
  // Pictures an object decodes at its first draw count in the slide's texels.
  const SlideBudgetScope counted(budgets_);
  int captures = 0;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (*it) captures += (*it)->NeedsBackground();
  }
  DS_2D_Light& light = Renderer();
  captures += light.NeedsSceneCapture() ? 1 : 0;
  if (captures > 0) {
    if (IDirect3DDevice9* device = CurrentDevice())
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0);
    light.BeginRender();
  }
  light.Render(arg);
  light.Composite(list, captures);
}

void DS_SlideContainer::SetPlayMode(int fitMode) {
  playMode_ = fitMode;
  if (!built_) {
    pendingPlayMode_ = fitMode;
    return;
  }
  Renderer().ApplyCamera(fitMode);
}

void DS_SlideContainer::SetObjectsActive(int flag) {
  for (const auto& object : secondObjects) {
    if (object) object->SetActive(flag);
  }
  for (const auto& object : objects) {
    if (object) object->SetActive(flag);
  }
}

void DS_SlideContainer::OnLostDevice() {
  for (const auto& object : objects) {
    if (object && object->item) object->item->OnLostDevice();
  }
  // A slide that let go of its renderer has nothing on the device.
  if (renderer) renderer->OnLostDevice();
}

void RegisterSlideClasses() {
  RegisterReader<DS_SlideContainer>(u"DS_SlideContainer");
}
