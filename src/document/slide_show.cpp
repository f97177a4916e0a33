#include "document/slide_show.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <unordered_set>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/doc_res_manager.h"
#include "document/slide_budgets.h"
#include "platform/device/warm_up.h"
#include "platform/sys/clock.h"
#include "platform/sys/crt_rand.h"
#include "platform/sys/termination_requests.h"
#include "render/context_slots.h"
#include "render/d3d_helpers.h"
#include "render/device_values.h"
#include "render/time_context.h"

namespace {

DS_RenderContext* fallbackRenderContext = nullptr;

// While the show waits for a slide's build (the next slide's, or a jump's: see ReadyToShow), what each frame gives
// the build. The screen is black then, so the build may take more of a frame than the spare time of a frame that
// shows a slide.
constexpr double kWaitingBuildSeconds = 0.05;

// What a frame gives to letting go of the slides the show no longer holds.
constexpr double kLetGoSeconds = 0.008;

// The walks through the next slide with one of the items its time lines hide shown alone (see RehearseNextSlide):
// each walk goes through the whole slide, as costly as drawing it, so a slide of thousands of items that start
// hidden would take thousands of frames' walks. The first few alone note what the items' kinds draw with; a set of
// states that depends on which other hidden item shows beside one is rare.
constexpr size_t kMaxSingleWalks = 8;
// The most of those items the walk with them shown together shows: each shown item draws in the walk, and a slide
// of 20,000 hidden items made one walk of several seconds. So many together note what the first ones together
// draw with; the frame that shows more of them at once is that slide's own cost.
constexpr size_t kMaxShownTogether = 32;

// A stored duration as the clock uses it: below 0, or NaN, counts as 0.
float Duration(float seconds) {
  return seconds > 0.0f ? seconds : 0.0f;
}

// The clock's view of a slide: its mode and its three durations.
struct SlideTimes {
  explicit SlideTimes(const DS_SlideContainer& slide)
      : stays(slide.mode.value == DS_SlideContainer::kModeStay),
        fadeIn(Duration(slide.fadeIn.value)),
        show(Duration(slide.show.value)),
        fadeOut(Duration(slide.fadeOut.value)) {}
  bool stays;
  float fadeIn, show, fadeOut;
};

// Runs `work` on another slide than the one that shows, in a render context of its own (`offStage`, as fresh as
// the one the slides were built in before the show, and kept from one call to the next): a build fits its slide's
// picture into the thread's render context, the document's scene fit and the device's transforms, as the slide's
// start does, and a light may set the device's material. The scene fit, the transforms and the material are put
// back afterwards, so that the showing slide draws as before. Answers what `work` answers.
template <class Work>
bool BehindTheShow(DS_RenderContext& offStage, Work&& work) {
  DS_RenderContext* const live = CurrentRenderContext();
  if (live && live->sceneView && !offStage.sceneView) offStage.sceneView = std::make_unique<DS_SceneView>();
  const DS_SceneFit fit = GetCurrentSceneFit();
  static constexpr D3DTRANSFORMSTATETYPE kTransforms[] = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION};
  D3DMATRIX transforms[std::size(kTransforms)]{};
  D3DMATERIAL9 material{};
  IDirect3DDevice9* const device = CurrentDevice();
  if (device) {
    for (size_t i = 0; i < std::size(kTransforms); ++i) device->GetTransform(kTransforms[i], &transforms[i]);
    device->GetMaterial(&material);
  }
  struct PutBack {
    ~PutBack() {
      SetCurrentRenderContext(live);
      GetCurrentSceneFit() = fit;
      if (device) {
        for (size_t i = 0; i < std::size(kTransforms); ++i) device->SetTransform(kTransforms[i], &transforms[i]);
        device->SetMaterial(&material);
      }
    }
    DS_RenderContext* live;
    const DS_SceneFit& fit;
    IDirect3DDevice9* device;
    const D3DMATRIX* transforms;
    const D3DMATERIAL9& material;
  } putBack{live, fit, device, transforms, material};
  SetCurrentRenderContext(&offStage);
  return work();
}

// Builds a part of `slide` while another slide shows (see DS_SlideContainer::BuildPart). True once the slide is
// built.
bool BuildBehindTheShow(DS_SlideContainer& slide, DS_RenderContext& offStage,
                        const std::function<bool()>& enough) {
  return BehindTheShow(offStage, [&] { return slide.BuildPart(enough); });
}

}  // namespace

namespace document {
namespace {

// num / den for a fade of length den: a fade of no length is over (1) once num is positive.
float FadeRatio(float num, float den) {
  return den > 0.0f ? num / den : (num > 0.0f ? 1.0f : 0.0f);
}

}  // namespace

void SetFallbackRenderContext(DS_RenderContext* context) {
  fallbackRenderContext = context;
}
DS_RenderContext* FallbackRenderContext() {
  return fallbackRenderContext;
}

float SlideFadeAlpha(float elapsed, float fadeIn, float show, float fadeOut, bool stays) {
  const float f = ::Duration(fadeIn), s = ::Duration(show), o = ::Duration(fadeOut);
  float alpha = 0.0f;
  if (elapsed < f)
    alpha = FadeRatio(f - elapsed, f);
  else if (!stays && elapsed > f + s)
    alpha = FadeRatio(elapsed - f - s, o);
  if (!(alpha > 0.0f)) return 0.0f;
  return alpha < 1.0f ? alpha : 1.0f;
}

}  // namespace document

DS_SlideShow_Light::DS_SlideShow_Light() = default;

DS_SlideShow_Light::~DS_SlideShow_Light() {
  offStage_.reset();
  currentSlide.Release();
  slides.clear();
  audio.clear();
  fadeQuad.reset();
  if (renderContext && CurrentRenderContext() == renderContext.get())
    SetCurrentRenderContext(document::FallbackRenderContext());
  renderContext.reset();
}

void DS_SlideShow_Light::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // Each slide keeps where its record lies (or, read from memory, its bytes), so that it can let go of what it
  // builds and be built again, and its number in the show (each slide read before it is in the list by now).
  ReadCountedInto(archive, slides, kMinObjectRecordBytes, [this, &archive] {
    const uint64_t start = archive.stream->Position();
    std::unique_ptr<DS_SlideContainer> slide = archive.ReadObject<DS_SlideContainer>();
    if (slide) {
      if (std::optional<StoredBytes> record = archive.stream->ReadSince(start))
        slide->KeepRecord(std::move(*record), slides.size() + 1);
    }
    return slide;
  });
  for (auto& slide : slides) {
    if (!slide) slide = DS_SafePtr<DS_SlideContainer>(new DS_SlideContainer);
  }
  ReadCountedInto(archive, audio, kMinAudioFileRecordBytes, [&archive] { return ReadAudioFile(archive); });
  if (version >= 2) ReadAndNotify(archive, setting);
  NoteFollowedObjects();
}

void DS_SlideShow_Light::NoteFollowedObjects() {
  followed_.clear();
  const auto eachItem = [this](auto&& visit) {
    for (const auto& slide : slides) {
      for (const auto* list : {&slide->items, &slide->secondItems}) {
        for (const auto& item : *list) {
          if (item) visit(*item);
        }
      }
    }
  };
  // The GUIDs followed, then the answers of the objects that carry them as their items were read (the last item
  // of a GUID, as the GUID finds the last object built). An item without a GUID to keep gets a fresh one when it
  // is built: nothing can follow it.
  std::set<GUID> watched;
  eachItem([&watched](const DS_ABObj_Constructor& item) {
    if (const auto* line = dynamic_cast<const QVK_DependedTimeLine*>(item.timing.Current()))
      watched.insert(line->watched.value);
  });
  if (watched.empty()) return;
  eachItem([this, &watched](const DS_ABObj_Constructor& item) {
    if (item.keepGuid != 0 && item.guid != GUID_NULL && watched.count(item.guid) != 0)
      followed_[item.guid] = {item.timing.CurrentState(), item.timing.CurrentAlpha()};
  });
}

void DS_SlideShow_Light::KeepFollowedAnswers(DS_SlideContainer& slide) {
  if (followed_.empty()) return;
  const auto keep = [this](const DS_ABObj* object) {
    if (object == nullptr || !object->item) return;
    const auto kept = followed_.find(object->item->guid);
    if (kept != followed_.end())
      kept->second = {object->item->timing.CurrentState(), object->item->timing.CurrentAlpha()};
  };
  RenderObjectList members;
  for (const RenderObjectList* list : {&slide.objects, &slide.secondObjects}) {
    for (const DS_SafePtr<DS_ABObj>& object : *list) {
      keep(object.Get());
      if (object && object->CollectGroupMembers(members)) {
        for (const DS_SafePtr<DS_ABObj>& member : members) keep(member.Get());
      }
      members.clear();
    }
  }
}

const TimeLineAnswer* DS_SlideShow_Light::KeptAnswer(const GUID& guid) const {
  const auto kept = followed_.find(guid);
  return kept != followed_.end() ? &kept->second : nullptr;
}

int DS_SlideShow_Light::CurrentSlideIndex() const {
  if (!currentSlide) return -1;
  for (size_t i = 0; i < slides.size(); ++i) {
    if (slides[i] == currentSlide) return static_cast<int>(i);
  }
  return -1;
}

void DS_SlideShow_Light::AttachRenderContext(std::unique_ptr<DS_RenderContext> context) {
  if (context) {
    SetCurrentRenderContext(context.get());
    renderContext = std::move(context);
  }
  if (renderContext) SetCurrentRenderContext(renderContext.get());
}

void DS_SlideShow_Light::GetScreenQuad(QuadCorners& quad) {
  quad.SetBackBufferRect();
}

void DS_SlideShow_Light::SetFadeAlpha(float alpha) {
  fadeAlpha_ = alpha;
  if (fadeQuad) fadeQuad->SetScreenCornerAlphas(alpha, alpha, alpha, alpha);
}

void DS_SlideShow_Light::StartSlide() {
  if (!currentSlide) return;
  DS_SlideContainer& slide = *currentSlide;
  slide.Build();
  DS_2D_Light& light = slide.Renderer();
  const D3DSURFACE_DESC desc = GetBackBufferDesc();
  if (desc.Width != 0) light.UpdateView(RectQuad(static_cast<float>(desc.Width), static_cast<float>(desc.Height)));
  light.EnableCamera(1);
  const SlideBudgetScope counted(slide.Budgets());
  for (const auto& object : slide.objects) {
    if (object) object->OnSlideStart();
  }
  light.OnResetDevice();
  slide.SetObjectsActive(1);
}

bool DS_SlideShow_Light::RehearseFirstFrame() {
  if (currentSlide || slides.empty() || !slides.front() || !slides.front()->IsBuilt()) return false;
  DS_SlideContainer& slide = *slides.front();
  DS_2D_Light& light = slide.Renderer();
  if (light.NeedsSceneCapture()) return false;
  for (const auto& object : slide.objects) {
    if (object && object->NeedsBackground() != 0) return false;
  }
  IDirect3DDevice9* device = CurrentDevice();
  const D3DSURFACE_DESC desc = GetBackBufferDesc();
  if (device == nullptr || desc.Width == 0) return false;
  // The view StartSlide gives the slide.
  light.UpdateView(RectQuad(static_cast<float>(desc.Width), static_cast<float>(desc.Height)));
  light.SetDrawStates();
  light.Render(0);
  light.DrawBorders(0);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  return true;
}

bool DS_SlideShow_Light::RehearseNextSlide() {
  return RehearseNextSlide([] { return false; });
}

bool DS_SlideShow_Light::RehearseNextSlide(const std::function<bool()>& enough) {
  // While the show waits for a jump's slide, the frames build it.
  if (!currentSlide || slides.size() < 2 || jump_ == Jump::kWaits) return false;
  const size_t index = static_cast<size_t>(nextSlideIndex) % slides.size();
  DS_SlideContainer* const next = slides[index].Get();
  IDirect3DDevice9* const device = CurrentDevice();
  const D3DSURFACE_DESC desc = GetBackBufferDesc();
  if (next == nullptr || next == currentSlide.Get() || !next->IsBuilt() || device == nullptr || desc.Width == 0 ||
      next->Renderer().DrawingMovesItOn())
    return false;
  // A slide once gone through in every walk is done with until it shows (the player asks every frame).
  if (rehearsed_.size() != slides.size()) rehearsed_.assign(slides.size(), 0);
  if (rehearsed_[index] == kRehearsed) return false;
  // The time lines that hide their items at the slide's first frame (hidden, or faded out to nothing), gathered
  // at the slide's first walk; the walks show no more than the first kMaxShownTogether of them, so the gathering
  // stops there.
  if (hiddenOf_ != next) {
    hiddenOf_ = next;
    hidden_.clear();
    walkFrom_ = 0;
    std::unordered_set<const QVK_Timing*> seen;
    RenderObjectList members;
    const auto collect = [this, &seen](DS_ABObj* object) {
      const QVK_SmartTiming* timing = object != nullptr ? object->GetTiming() : nullptr;
      const QVK_Timing* line = timing != nullptr ? timing->Current() : nullptr;
      if (line != nullptr && (line->GetState() == QVK_Timing::kHidden || !(line->GetAlpha() > 0.0f)) &&
          seen.insert(line).second)
        hidden_.push_back(line);
    };
    for (const DS_SafePtr<DS_ABObj>& object : next->objects) {
      collect(object.Get());
      if (object && object->CollectGroupMembers(members)) {
        for (const DS_SafePtr<DS_ABObj>& member : members) collect(member.Get());
      }
      members.clear();
      if (hidden_.size() >= kMaxShownTogether) break;
    }
    hidden_.resize(std::min(hidden_.size(), kMaxShownTogether));
  }
  // The walks: the first frame as it stands; then, when time lines hide items there, the frame with each of the
  // first kMaxSingleWalks of them shown alone and, with more than one, with the first kMaxShownTogether of them
  // shown (an item shown changes how the renderer layers the items around it, so each draws its states in the
  // company it will have).
  const size_t singles = std::min(hidden_.size(), kMaxSingleWalks);
  const size_t walks = 1 + singles + (hidden_.size() > 1 ? 1 : 0);
  if (rehearsed_[index] >= walks) {
    rehearsed_[index] = kRehearsed;
    return false;
  }
  const size_t walk = rehearsed_[index];
  std::vector<const QVK_Timing*> shown;
  if (walk > singles) {
    shown = hidden_;
  } else if (walk > 0) {
    shown.push_back(hidden_[walk - 1]);
  }
  // The objects are drawn as they stand, neither started nor advanced (an object's start and steps change what
  // it draws later, and a sound's would play): what they draw from their first frame on is noted, and so are the
  // renderer's own passes; the time lines of `shown` only read as showing their items while the walk lasts. The
  // renderer's targets are made for the frame and let go again, as a switch away from the slide does.
  // A walk goes through the objects a part at a time, each part drawn as a frame of those objects alone over the
  // slide's background: an object's states depend on its neighbours in the drawing order, which a part keeps but
  // at its ends. The random sequence and the device are put back however the walk ends.
  struct PutBack {
    ~PutBack() {
      platform::WarmUpOf(*device).RecordDrawStates(false);
      platform::SetRandState(rand);
    }
    IDirect3DDevice9* device;
    uint32_t rand;
  };
  const RenderObjectList& objects = next->objects;
  DS_RenderContext offStage;
  BehindTheShow(offStage, [&] {
    DS_2D_Light& light = next->Renderer();
    {
      const PutBack putBack{device, platform::RandState()};
      const QVK_Timing::ReadAsShownScope showing(shown);
      platform::WarmUpOf(*device).RecordDrawStates(true);
      // The bands around the view, which the slide's preparation made in the context it was built in.
      for (DrawRecord& band : offStage.borders) band.InitWorldColorQuad(RectF{}, 0xFF000000);
      light.UpdateView(RectQuad(static_cast<float>(desc.Width), static_cast<float>(desc.Height)));
      light.OnResetDevice();
      do {
        const size_t from = std::min(walkFrom_, objects.size());
        const size_t to = from + std::min(kRehearsedPart, objects.size() - from);
        walkPart_.assign(objects.begin() + static_cast<ptrdiff_t>(from),
                         objects.begin() + static_cast<ptrdiff_t>(to));
        next->Render(walkPart_, 0);
        light.DrawBorders(0);
        walkFrom_ = to;
      } while (walkFrom_ < objects.size() && !enough());
      walkPart_.clear();
    }
    light.ReleaseTargets();
    return true;
  });
  if (walkFrom_ >= objects.size()) {
    walkFrom_ = 0;
    ++rehearsed_[index];
  }
  return true;
}

bool DS_SlideShow_Light::BuildNextSlide() {
  return BuildNextSlide([] { return false; });
}

bool DS_SlideShow_Light::InWindow(size_t index) const {
  if (!currentSlide) return index <= 1;
  return slides[index] == currentSlide || index == static_cast<size_t>(nextSlideIndex) % slides.size();
}

void DS_SlideShow_Light::LetGoOutsideTheWindow() {
  // Pictures let go of while they decoded go once their workers are done.
  if (DS_DocResManager* resources = CurrentDocument()) resources->DropFinishedDecodes();
  // A frame gives it a part of its time; a slide of thousands of objects goes over some frames. Whatever was
  // made or begun for a slide goes, however it left the window: a picture started ahead of its build as much as
  // what its build made.
  const double start = platform::SecondsNow();
  const auto enough = [start] { return platform::SecondsNow() - start >= kLetGoSeconds; };
  for (size_t i = 0; i < slides.size(); ++i) {
    DS_SlideContainer* const slide = slides[i].Get();
    if (slide == nullptr || !slide->IsHeld() || InWindow(i)) continue;
    // A slide made in code (no record) keeps what its build made: nothing could build it again.
    if (!slide->CanLetGo() && (slide->IsBuilt() || slide->IsBuildStarted())) continue;
    if (slide == offStageSlide_) {
      offStage_.reset();
      offStageSlide_ = nullptr;
    }
    if (slide == hiddenOf_) {
      hiddenOf_ = nullptr;
      hidden_.clear();
    }
    if (!slide->LetGo(enough)) return;
  }
}

bool DS_SlideShow_Light::BuildNextSlide(const std::function<bool()>& enough) {
  const size_t count = slides.size();
  if (count == 0) return false;
  // What the show no longer holds goes before more is built.
  LetGoOutsideTheWindow();
  // Only the slides the show holds are built: before it starts the first (then the second), each whole; once it
  // runs, the slide that shows next, or the slide a jump went to while the show waits for it, in parts.
  if (!currentSlide) {
    for (size_t index = 0; index < std::min<size_t>(2, count); ++index) {
      if (slides[index] && !slides[index]->IsBuilt()) {
        slides[index]->Build();
        return true;
      }
    }
    return false;
  }
  DS_SlideContainer* const slide =
      jump_ == Jump::kWaits ? currentSlide.Get() : slides[static_cast<size_t>(nextSlideIndex) % count].Get();
  if (slide == nullptr || slide->IsBuilt() || (slide == currentSlide.Get() && jump_ != Jump::kWaits)) {
    offStage_.reset();
    offStageSlide_ = nullptr;
    return false;
  }
  // A slide that came back while it let go finishes that first, so that its picture is started as below rather
  // than decoded by the build on this thread.
  if (slide->IsLettingGo() && !slide->LetGo(enough)) return true;
  // The slide's picture is decoded on a worker thread before its build starts (the build's first part loads it),
  // and the build then only finishes the decoded picture. The spare time waits for the worker while it lasts (a
  // clock that stands still within a frame, as a test's does, waits for it whole); the frames after go on waiting
  // where it stopped.
  if (!slide->IsBuildStarted()) {
    slide->PreparePicture();
    DS_DocResManager* resources = CurrentDocument();
    if (slide->renderer && resources != nullptr) {
      const DS_FileLink3& picture = slide->renderer->imageLink;
      while (resources->IsImageDecoding(picture, std::chrono::milliseconds(1))) {
        platform::EndOnTerminationRequest();
        if (enough()) return true;
      }
    }
  }
  // A build in parts keeps its own render context until the slide is built (or the show starts the slide, which
  // finishes the build in the live context).
  if (offStageSlide_ != slide || !offStage_) {
    offStage_ = std::make_unique<DS_RenderContext>();
    offStageSlide_ = slide;
  }
  if (BuildBehindTheShow(*slide, *offStage_, enough)) {
    offStage_.reset();
    offStageSlide_ = nullptr;
  }
  return true;
}

bool DS_SlideShow_Light::ReadyToShow(const DS_SlideContainer* slide) {
  if (slide == nullptr || slide->IsBuilt()) return true;
  // The slide's time is up before the next one is built (a slide shorter than the next one's build, its picture's
  // decoding on the worker included), or a jump went to a slide not built: the show waits in black while the
  // slide's build goes on a part at a time, up to kWaitingBuildSeconds a frame, and shows it once it is done.
  const double start = platform::SecondsNow();
  BuildNextSlide([start] { return platform::SecondsNow() - start >= kWaitingBuildSeconds; });
  return slide->IsBuilt();
}

bool DS_SlideShow_Light::SwitchesAt(float t) const {
  if (!currentSlide || !fadeQuad || slides.size() < 2 || jump_ != Jump::kNone) return false;
  const SlideTimes times(*currentSlide);
  return !times.stays && t - slideStart > times.fadeOut + times.show + times.fadeIn;
}

void DS_SlideShow_Light::FrameMove(float t) {
  if (DS_TimeContext* timeContext = CurrentTimeContext()) timeContext->Advance(t);
  currentTime = t;
  if (slides.empty()) return;
  LetGoOutsideTheWindow();
  if (currentSlide && fadeQuad) {
    // A jump's slide: built a part further while the show waits in black (nothing advances), started once built;
    // its time starts with this frame, the first to show it.
    if (jump_ == Jump::kWaits) {
      if (!ReadyToShow(currentSlide.Get())) {
        if (slides.size() >= 2) SetFadeAlpha(1.0f);
        return;
      }
      StartSlide();
    }
    if (jump_ != Jump::kNone) {
      jump_ = Jump::kNone;
      slideStart = t;
    }
    if (slides.size() >= 2) {
      SlideTimes times(*currentSlide);
      if (SwitchesAt(t) && ReadyToShow(slides[static_cast<size_t>(nextSlideIndex)].Get())) {
        KeepFollowedAnswers(*currentSlide);
        currentSlide->Renderer().PopView();
        currentSlide->SetObjectsActive(0);
        currentSlide->Renderer().ReleaseTargets();
        currentSlide = slides[static_cast<size_t>(nextSlideIndex)];
        slideStart = t;
        nextSlideIndex = nextSlideIndex + 1 < static_cast<int>(slides.size()) ? nextSlideIndex + 1 : 0;
        StartSlide();
        times = SlideTimes(*currentSlide);
      }
      SetFadeAlpha(document::SlideFadeAlpha(t - slideStart, times.fadeIn, times.show, times.fadeOut, times.stays));
    }
  } else {
    // The first frame (a jump before it gives way to it, the next slide too).
    if (currentSlide && jump_ != Jump::kWaits) currentSlide->Renderer().PopView();
    jump_ = Jump::kNone;
    currentSlide = slides.front();
    nextSlideIndex = 1;
    slideStart = t - SlideTimes(*currentSlide).fadeIn;
    StartSlide();
    QuadCorners screen;
    GetScreenQuad(screen);
    fadeQuad = std::make_unique<DrawRecord>();
    fadeQuad->InitScreenColorQuad(screen, 0x00000000);
    fadeAlpha_ = 0.0f;
  }
  const float local = t - slideStart;
  DS_SlideContainer& slide = *currentSlide;
  slide.Renderer().Advance(local);
  const SlideBudgetScope counted(slide.Budgets());
  // The objects build their sprites as they advance: each frame's fill counts from nothing.
  slide.Budgets()->filledThisFrame = 0.0;
  for (const auto& object : slide.objects) {
    if (object) object->AdvanceTime(local);
  }
  for (const auto& object : slide.secondObjects) {
    if (object) object->AdvanceTime(local);
  }
}

void DS_SlideShow_Light::GoToSlide(int index) {
  if (index < 0 || static_cast<size_t>(index) >= slides.size() || !slides[static_cast<size_t>(index)]) return;
  // The slide that showed stops (a slide waited for never started); what the window no longer holds goes from the
  // next frame on.
  if (currentSlide && jump_ != Jump::kWaits) {
    if (fadeQuad && jump_ == Jump::kNone) KeepFollowedAnswers(*currentSlide);
    currentSlide->SetObjectsActive(0);
    currentSlide->Renderer().ReleaseTargets();
  }
  currentSlide = slides[static_cast<size_t>(index)];
  nextSlideIndex = index + 1 < static_cast<int>(slides.size()) ? index + 1 : 0;
  if (currentSlide->IsBuilt()) {
    StartSlide();
    jump_ = Jump::kStarts;
  } else {
    // Its picture starts decoding now, so that the wait lasts its decoding and the build, no more.
    jump_ = Jump::kWaits;
    currentSlide->PreparePicture();
  }
  // Black until the slide's first frame, which begins its fade-in.
  if (fadeQuad && slides.size() >= 2) SetFadeAlpha(1.0f);
}

void DS_SlideShow_Light::Render(int arg) {
  // Black while the show waits for a jump's slide: the whole back buffer, whatever target and view the frame's
  // work before left bound, so that the window shows black and not the last frame drawn.
  if (currentSlide && jump_ == Jump::kWaits) {
    if (IDirect3DDevice9* device = CurrentDevice()) {
      SurfaceRef backBuffer;
      if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) &&
          SUCCEEDED(device->SetRenderTarget(0, backBuffer.Get())))
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    }
  } else if (currentSlide) {
    DS_SlideContainer& slide = *currentSlide;
    slide.Render(slide.objects, arg);
    DS_2D_Light& light = slide.Renderer();
    light.DrawBorders(arg);
    if (fadeQuad) light.BeginBlend(fadeQuad.get());
  }
  if (IDirect3DDevice9* device = CurrentDevice()) device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

void DS_SlideShow_Light::OnLostDevice() {
  for (const auto& slide : slides) {
    if (slide) slide->OnLostDevice();
  }
  if (DS_DocResManager* document = CurrentDocument()) document->OnLostDevice();
}

void DS_SlideShow_Light::OnResetDevice(int arg) {
  // A slide waited for restores its device states when it starts.
  if (currentSlide && jump_ != Jump::kWaits) currentSlide->Renderer().OnResetDevice();
  if (fadeQuad) {
    QuadCorners screen;
    GetScreenQuad(screen);
    fadeQuad->InitScreenColorQuad(screen, 0x00000000);
    SetFadeAlpha(fadeAlpha_);
  }
}
