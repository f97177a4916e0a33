#pragma once
// DS_SlideShow_Light: the document root. It owns the slides, the background playlist and, for a
// document loaded from the program's resources, its own render context. It runs the slide clock: a
// slide shows for its fade-in, show and fade-out durations, then the next one starts (wrapping to the
// first); a black full-screen quad carries the fade out of one slide and into the next.
//
// Record body (the writer stores "DS_SlideShow_Light" version 2): u32 n + n slide records (slide
// registry); u32 m + m playlist entries (class name, version, DS_AudioFile fields); v >= 2: i32 integer
// setting (default 1). A slide record of an unknown class leaves a default slide in its place, so that
// the slide indices that links jump to stay as stored.
//
// The show holds only the slides it shows: the one on screen (which fades out at its end) and the one that shows
// next, which is built behind the show; before the show starts, the first two. Every other slide keeps its stored
// settings and its record and lets go of everything its build made (DS_SlideContainer::LetGo), from the frame
// after it leaves the window on, so that a show of any length holds what two slides need; a slide that comes back
// is built again from its record, as the first time. A jump (GoToSlide) moves the window with it; the show waits
// in black, the frames going on, while the jump's slide is built.
//
// A slide's time starts with the first frame that shows it, whichever way it came: the first slide with its
// fade-in over, the next one at its switch, a jump's slide when it is ready, so that it plays its whole fade-in.
//
// Time lines may follow an object on another slide (QVK_DependedTimeLine). For each object they follow, the show
// keeps the answer of its time line as read, then as it stood when its slide last stopped showing, which the
// followers answer from while no slide holds the object.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/iof_item.h"
#include "core/media_param.h"
#include "core/safe_ptr.h"
#include "document/audio_file.h"
#include "document/slide_container.h"
#include "document/timing.h"
#include "platform/sys/guid.h"
#include "render/draw_record.h"
#include "render/quad_corners.h"
#include "render/render_context.h"

class DS_IOF_Archive;

class DS_SlideShow_Light : public DS_IOF_Item {
 public:
  DS_SlideShow_Light();
  // Slides and playlist first, then the fade quad, then the document's own render context; when that
  // context is the thread's current one, the thread's fallback context is installed first.
  ~DS_SlideShow_Light() override;

  // Draws the current slide, its border bands and the fade quad; while the show waits for a jump's slide, black
  // over the whole back buffer (render target 0 is the back buffer afterwards). Alpha blending is off afterwards.
  virtual void Render(int arg);
  // Every slide releases its device objects, then the current document's resource manager.
  virtual void OnLostDevice();
  // The current slide's renderer restores its device states; the fade quad is rebuilt over the
  // (possibly resized) back buffer with its alpha kept.
  virtual void OnResetDevice(int arg);
  // The frame step at absolute time `t` (seconds): time context, slide clock and switch, fade alpha,
  // then the renderer and every render object with the slide-local time.
  virtual void FrameMove(float t);
  // Starts the current slide: built first if it is not yet, then view over the back buffer, camera at
  // rest, objects restarted, device states, objects active.
  virtual void StartSlide();
  // Builds one slide of the window that is not built yet: before the show starts the first, then the second; once
  // it runs, the slide that shows next. False when they are built. The player calls it once a frame after the
  // first, so that the start waits for the first slide only and the next slide is built (its programs readied)
  // before it shows.
  bool BuildNextSlide();
  // The same in parts: while the show runs, a slide is built one item after another until `enough` answers
  // true (it is asked after each item), and the next call goes on where this one stopped; before the show a
  // whole slide is built. While the show runs, a slide's build starts only once its picture has been decoded on a
  // worker thread (DS_DocResManager::PrepareImage): until then the calls wait for the worker while `enough`
  // answers false. False when every slide is built.
  bool BuildNextSlide(const std::function<bool()>& enough);
  // Before the show starts, draws the first slide's background and border bands once on the current target with
  // the states and view its first frame will draw them with, so that the driver compiles their programs now
  // (while a picture decodes, say) and not in the first frame. Nothing is started or advanced: the first frame
  // starts the slide as it would have. Nothing is drawn (false) once the show runs, while the first slide is
  // not built, or when the slide's objects or renderer capture the scene (their passes need them started).
  bool RehearseFirstFrame();
  // While the show runs, goes once through the first frame of the slide that shows next (once it is built and
  // before it first shows) with the device noting instead of drawing (WarmUpService::RecordDrawStates), so that
  // the sets of states that frame would draw with for the first time can be drawn ahead, a few a frame
  // (WarmUpService::DrawNotedState), and not in the frame that switches to it. Nothing is drawn, and the objects,
  // the showing slide and the device's states are left as they were. Where time lines hide items at that frame,
  // the following calls go through it again, once with each such item shown and once with all of them, so that
  // what those items draw once shown is noted as well; one walk a call. False when there was nothing to do.
  bool RehearseNextSlide();
  // The same in parts: a walk goes through the slide's objects kRehearsedPart at a time until `enough` answers
  // true (it is asked after each part), and the next call goes on where this one stopped, so that a slide of
  // thousands of items ahead costs a frame no more than one part past its budget.
  bool RehearseNextSlide(const std::function<bool()>& enough);
  // The objects one part of a walk goes through.
  static constexpr size_t kRehearsedPart = 256;
  // Whether the current slide's time is up at absolute time `t`: FrameMove then switches to the next slide, once
  // that is built (until then the show waits in black while FrameMove builds it, see ReadyToShow).
  bool SwitchesAt(float t) const;
  // Whether the show waits in black for the slide a jump went to, which is being built (see GoToSlide).
  bool WaitsForJump() const { return jump_ == Jump::kWaits; }
  // The whole back buffer.
  virtual void GetScreenQuad(QuadCorners& quad);

  // Takes `context` (the previous one, if any, deleted) and installs it as the thread's render context.
  // With null, installs the held one, if any.
  void AttachRenderContext(std::unique_ptr<DS_RenderContext> context);

  // Makes slide `index` current; an index outside the slides is ignored. The slide that showed stops (it is let go
  // from the next frame on: the jump may come from a click on one of its objects). A built slide starts at once; a
  // slide not built yet, or still being built, has its picture's decoding started here, on a worker, and is built
  // by the frames that follow, as the next slide is when the show waits for it (ReadyToShow: a part a frame once
  // the picture is decoded), the screen black and nothing advancing meanwhile, and starts once it is built. Either
  // way its time starts with the first frame that shows it: it plays its whole fade-in from black.
  void GoToSlide(int index);

  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  // Index of the current slide; -1 before the first frame (or with no slides).
  int CurrentSlideIndex() const;
  // The opacity the fade quad was given last (0 transparent, 1 black).
  float FadeAlpha() const { return fadeAlpha_; }
  // The answer kept for the object carrying `guid` that a time line follows (see the class comment); null when the
  // show follows no object of that GUID.
  const TimeLineAnswer* KeptAnswer(const GUID& guid) const;

  DS_SafePtr<DS_SlideContainer> currentSlide;
  std::vector<DS_SafePtr<DS_SlideContainer>> slides;
  std::vector<DS_SafePtr<DS_AudioFile>> audio;
  MediaParamTB<int> setting{1};
  float slideStart = 0.0f;
  int nextSlideIndex = 1;
  std::unique_ptr<DrawRecord> fadeQuad;
  float currentTime = 0.0f;
  // The document's own render context, when it has one (the embedded project's); the thread's slot
  // only points to it.
  std::unique_ptr<DS_RenderContext> renderContext;

 private:
  void SetFadeAlpha(float alpha);
  // Whether the slide at `index` is one the show holds (see the class comment).
  bool InWindow(size_t index) const;
  // Every slide outside the window lets go of what its build made.
  void LetGoOutsideTheWindow();
  // Whether `slide` is built, building the slide the show waits for (the next, or a jump's) a part further first
  // when it is not: up to kWaitingBuildSeconds of the frame, which shows black meanwhile.
  bool ReadyToShow(const DS_SlideContainer* slide);
  // The objects that the time lines of the slides' items read from the file follow, with their answers as read.
  void NoteFollowedObjects();
  // Keeps the answers of the followed objects of `slide`, which stops showing.
  void KeepFollowedAnswers(DS_SlideContainer& slide);

  float fadeAlpha_ = 0.0f;
  // Where the slide a jump went to stands: kStarts once started until its first frame, kWaits while it is built.
  enum class Jump { kNone, kStarts, kWaits };
  Jump jump_ = Jump::kNone;
  // The followed objects by GUID, with their time lines' answers kept (see the class comment).
  std::map<GUID, TimeLineAnswer> followed_;
  // The render context of the slide being built in parts behind the show, and that slide.
  std::unique_ptr<DS_RenderContext> offStage_;
  const DS_SlideContainer* offStageSlide_ = nullptr;
  // How many walks RehearseNextSlide made through each slide, by index; kRehearsed once it made them all.
  static constexpr size_t kRehearsed = SIZE_MAX;
  std::vector<size_t> rehearsed_;
  // The time lines that hide items of the slide gone through (`hiddenOf_`) at its first frame, and where in its
  // objects the walk under way goes on.
  const DS_SlideContainer* hiddenOf_ = nullptr;
  std::vector<const QVK_Timing*> hidden_;
  size_t walkFrom_ = 0;
  RenderObjectList walkPart_;  // the objects of one part, kept for its capacity
};

namespace document {

// The render context a thread returns to when a document's own context goes away (the program's main
// render context). Null until the program sets it.
void SetFallbackRenderContext(DS_RenderContext* context);
DS_RenderContext* FallbackRenderContext();

// The fade opacity of a slide at `elapsed` seconds after its start (see FrameMove): fading in while
// elapsed < fade-in, fading out after fade-in + show unless the slide stays, else 0. Durations below 0
// (or NaN) count as 0; the result lies in [0, 1] (NaN gives 0).
float SlideFadeAlpha(float elapsed, float fadeIn, float show, float fadeOut, bool stays);

}  // namespace document
