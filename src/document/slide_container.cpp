#include "document/slide_container.h"

#include <chrono>
#include <string>
#include <utility>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/doc_res_manager.h"
#include "platform/sys/termination_requests.h"
#include "render/d3d_helpers.h"
#include "render/device_values.h"

namespace {

// A duration stored as whole seconds by old records, set with notification.
void ReadWholeSeconds(DS_IOF_Archive& archive, MediaParamT<float>& param) {
  uint32_t seconds = 0;
  archive.stream->ReadUInt(seconds);
  if (!archive.stream->Failed()) param.SetValue(static_cast<float>(seconds));
}

}  // namespace

// A record read again after LetGo: its items are read one at a time, as the build makes them.
struct DS_SlideContainer::ReadingAgain {
  ResourceBuffer buffer;
  DS_IOF_Archive archive{&buffer};
  uint32_t version = 0;
  uint32_t period = kDefaultPeriod;
  int list = 0;       // the item list being read: 0 the first, 1 the second
  uint32_t left = 0;  // its items still to read
};

DS_SlideContainer::DS_SlideContainer() = default;
DS_SlideContainer::~DS_SlideContainer() = default;

uint32_t DS_SlideContainer::ReadHead(DS_IOF_Archive& archive, uint32_t version) {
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
  return period;
}

void DS_SlideContainer::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  const uint32_t period = ReadHead(archive, version);
  // Each item keeps the pictures its record names.
  const auto readItem = [&archive] { return ReadSceneItem(archive); };
  ReadCountedInto(archive, items, kMinObjectRecordBytes, readItem);
  if (version >= 2) ReadCountedInto(archive, secondItems, kMinObjectRecordBytes, readItem);
  if (version < 6) {
    for (const auto& item : items) {
      if (item && item->timing.Current()) item->timing.Current()->SetPeriod(static_cast<int>(period));
    }
  }
}

void DS_SlideContainer::ReadAgain() {
  if (!readAgain_) return;
  readAgain_ = false;
  startedAhead_ = true;
  auto reading = std::make_unique<ReadingAgain>();
  reading->buffer.SetSource(*record_);
  qvk_string className;
  if (reading->archive.ReadClassHeader(className, reading->version)) {
    reading->period = ReadHead(reading->archive, reading->version);
    reading->left = ReadCount(reading->archive, kMinObjectRecordBytes);
  }
  if (!reading->archive.stream->Failed())
    readingAgain_ = std::move(reading);
  else
    NoteRecordLost();
}

void DS_SlideContainer::NoteRecordLost() const {
  DS_DocResManager* document = CurrentDocument();
  if (document == nullptr || !record_ || record_->Readable()) return;
  std::string slide = "Slide " + std::to_string(number_);
  if (!name.value.empty()) slide += " \"" + platform::Utf8FromUtf16(name.value) + "\"";
  document->ReportLostBytes(slide, "it shows without what it could not read of its record");
}

bool DS_SlideContainer::ReadNextItem(int list) {
  if (!readingAgain_ || readingAgain_->list != list) return false;
  ReadingAgain& reading = *readingAgain_;
  DS_IOF_Archive& archive = reading.archive;
  if (reading.left == 0) {
    // The list is read: the second follows the first in records that have one.
    if (list == 0 && reading.version >= 2) {
      reading.list = 1;
      reading.left = ReadCount(archive, kMinObjectRecordBytes);
      if (!archive.stream->Failed()) return false;
    }
    readingAgain_.reset();
    return false;
  }
  --reading.left;
  std::unique_ptr<DS_ABObj_Constructor> item = ReadSceneItem(archive);
  if (archive.stream->Failed()) {
    readingAgain_.reset();
    NoteRecordLost();
    return false;
  }
  if (list == 0 && reading.version < 6 && item && item->timing.Current())
    item->timing.Current()->SetPeriod(static_cast<int>(reading.period));
  (list == 0 ? items : secondItems).push_back(std::move(item));
  return true;
}

DS_2D_Light& DS_SlideContainer::Renderer() {
  if (!renderer) renderer = DS_SafePtr<DS_2D_Light>(new DS_2D_Light);
  return *renderer;
}

void DS_SlideContainer::KeepRecord(StoredBytes record, size_t number) {
  record_ = std::move(record);
  number_ = number;
}

void DS_SlideContainer::PreparePicture() {
  if (buildStarted_ || lettingGo_) return;
  ReadAgain();
  DS_DocResManager* resources = CurrentDocument();
  if (!renderer || resources == nullptr) return;
  // The picture started ahead is the slide's, held with what it builds.
  const SlideBudgetScope counted(budgets_);
  if (resources->PrepareImage(renderer->imageLink, D3DX_DEFAULT)) startedAhead_ = true;
}

bool DS_SlideContainer::LetGo(const std::function<bool()>& enough) {
  if (!IsHeld()) return true;
  if (!record_) {
    // Nothing could build it again: only a picture started ahead of a build not begun goes.
    if (built_ || buildStarted_) return true;
    if (DS_DocResManager* document = CurrentDocument()) document->LetGoOf(*budgets_);
    budgets_ = std::make_shared<SlideCounts>();
    startedAhead_ = false;
    return true;
  }
  // The objects first (they draw through the renderer and hold what the document made for them), then the
  // renderer, then what the document still holds for the slide alone. A slide of thousands of objects lets go of
  // them a part at a time: each part destroys objects until `enough` answers true.
  built_ = false;
  lettingGo_ = true;
  buildShared_.clear();
  // What was started for the slide goes with what it holds (LetGoOf).
  picturesAhead_.clear();
  picturesStarted_.clear();
  rendererPicturesNoted_ = false;
  readingAgain_.reset();
  for (RenderObjectList* list : {&secondObjects, &objects}) {
    while (!list->empty()) {
      list->pop_back();
      if (enough()) return false;
    }
  }
  for (auto* list : {&secondItems, &items}) {
    while (!list->empty()) {
      list->pop_back();
      if (enough()) return false;
    }
  }
  renderer.Release();
  if (DS_DocResManager* document = CurrentDocument()) document->LetGoOf(*budgets_);
  budgets_ = std::make_shared<SlideCounts>();
  lettingGo_ = false;
  buildStarted_ = false;
  startedAhead_ = false;
  preparedParts_ = 0;
  linksResolved_ = false;
  buildNext_ = 0;
  buildNextSecond_ = 0;
  pendingPlayMode_ = playMode_;
  readAgain_ = true;
  return true;
}

void DS_SlideContainer::Build() {
  BuildPart([] { return false; });
}

bool DS_SlideContainer::PicturesDecoded(DS_ABObj_Constructor* item, const std::function<bool()>& enough) {
  DS_DocResManager* resources = CurrentDocument();
  if (resources == nullptr) return true;
  if (item != nullptr) {
    const PictureNotes notes;
    item->NoteDocumentPictures();
    for (PictureAhead& picture : PictureNotes::TakeNoted()) item->picturesAhead.push_back(std::move(picture));
  }
  // An item comes once the pictures of the one before are made: its list is the whole of what is left.
  if (item != nullptr && !item->picturesAhead.empty()) picturesAhead_ = std::exchange(item->picturesAhead, {});
  // A few at a time start on workers, the GL thread waiting for them a part at a time while the frames of the
  // slide that shows go on; then each is made into its texture a band of rows at a time, and taken as the object's
  // own request would take it (the slide holds it from here), so that the object finds it made.
  while (!picturesAhead_.empty() || !picturesStarted_.empty()) {
    while (!picturesAhead_.empty() && picturesStarted_.size() < kPicturesAheadAtOnce) {
      PictureAhead picture = std::move(picturesAhead_.front());
      picturesAhead_.erase(picturesAhead_.begin());
      if (resources->PrepareAhead(picture)) picturesStarted_.push_back(std::move(picture));
    }
    // A build that takes the time it needs (the first slide's, before the show) ends here on a request to end.
    while (resources->IsAnyImageDecoding(std::chrono::milliseconds(1))) {
      platform::EndOnTerminationRequest();
      if (enough()) return false;
    }
    while (!picturesStarted_.empty()) {
      if (!resources->MakePreparedAhead(picturesStarted_.back(), enough)) return false;
      const PictureAhead picture = std::move(picturesStarted_.back());
      picturesStarted_.pop_back();
      resources->TakePreparedAhead(picture);
      if (enough()) return false;
    }
  }
  return true;
}

bool DS_SlideContainer::RendererPicturesDecoded(const std::function<bool()>& enough) {
  if (!rendererPicturesNoted_) {
    rendererPicturesNoted_ = true;
    const PictureNotes notes;
    if (renderer) renderer->NotePictures();
    picturesAhead_ = PictureNotes::TakeNoted();
  }
  return PicturesDecoded(nullptr, enough);
}

bool DS_SlideContainer::BuildPart(const std::function<bool()>& enough) {
  if (built_) return true;
  // A slide that came back before it had let go of everything finishes that first, then reads its record again.
  if (lettingGo_ && !LetGo(enough)) return false;
  ReadAgain();
  // Systems pre-run and pictures decode as they are made: they count in the slide's budgets from the first.
  const SlideBudgetScope counted(budgets_);
  DS_2D_Light& light = Renderer();
  buildStarted_ = true;
  // The renderer's own preparation, a part at a time (a lake's bump map, a glass ball's maps).
  DS_DocResManager* const resources = CurrentDocument();
  while (preparedParts_ >= 0) {
    while (!light.WaitForPart(preparedParts_, std::chrono::milliseconds(1))) {
      if (enough()) return false;
    }
    // The first part loads the slide's picture: its texture is made first, a part at a time.
    if (preparedParts_ == 0 && resources != nullptr && !resources->MakePreparedImage(light.imageLink, enough))
      return false;
    if (preparedParts_ == 1 && !RendererPicturesDecoded(enough)) return false;
    if (!light.PreparePart(preparedParts_)) {
      preparedParts_ = -1;
      break;
    }
    ++preparedParts_;
    if (enough()) return false;
  }
  if (!RendererPicturesDecoded(enough)) return false;
  // Each part fits the slide's picture into the thread's render context and scene fit again: between two
  // parts another slide may have shown.
  QuadCorners unit;
  unit.c[0].x = 0.0f, unit.c[0].y = 1.0f;
  unit.c[1].x = 0.0f, unit.c[1].y = 0.0f;
  unit.c[2].x = 1.0f, unit.c[2].y = 1.0f;
  unit.c[3].x = 1.0f, unit.c[3].y = 0.0f;
  light.UpdateView(unit);
  // Each record goes once its object is made (the object keeps a copy): a slide of thousands of items would
  // otherwise destroy them all in the frame that ends its build.
  while (buildNext_ < items.size() || ReadNextItem(0)) {
    if (!PicturesDecoded(items[buildNext_].get(), enough)) return false;
    if (std::unique_ptr<DS_ABObj_Constructor> item = std::move(items[buildNext_]))
      item->GetSharedRenderObj(objects, buildShared_);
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
  while (buildNextSecond_ < secondItems.size() || ReadNextItem(1)) {
    if (!PicturesDecoded(secondItems[buildNextSecond_].get(), enough)) return false;
    const std::unique_ptr<DS_ABObj_Constructor> item = std::move(secondItems[buildNextSecond_++]);
    if (!item) continue;
    platform::EndOnTerminationRequest();
    if (std::unique_ptr<DS_ABObj> object = item->CreateRenderObj()) secondObjects.emplace_back(std::move(object));
    const bool more = buildNextSecond_ < secondItems.size() || (readingAgain_ && readingAgain_->left > 0);
    if (enough() && more) return false;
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
    if (IDirect3DDevice9* device = CurrentDevice()) ClearTargetsAndDepth(*device, 0x00000000);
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
