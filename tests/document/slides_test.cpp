// The slide clock, the fade between slides, jumps, the build of render objects, drawing and device loss,
// on documents read from archive-writer projects and played on the headless device.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <span>
#include <thread>

#include "document/document_fixture.h"
#include "document/go_to_slide.h"
#include "platform/device/work_count.h"
#include "platform/image/d3dx_texture.h"
#include "platform/image/jpeg_planes.h"
#include "platform/sys/clock.h"

namespace {

using namespace document_testing;

// The names of the test objects of `objects`, in order.
std::vector<std::string> AsTestNames(const RenderObjectList& objects) {
  std::vector<std::string> names;
  for (const DS_SafePtr<DS_ABObj>& object : objects) names.push_back(platform::Utf8FromUtf16(object->item->name));
  return names;
}
using archive_writer::SlideShowRecord;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A clock that moves on by `tick` at every reading, so that work that counts its time by the clock (the part of a
// build a frame gives) ends after a known number of readings.
class TickingClock : public platform::ClockSource {
 public:
  explicit TickingClock(double tick) : tick_(tick) {}
  double Seconds() override { return now_ += tick_; }
  platform::LocalTime Local() override { return {}; }

 private:
  double now_ = 0.0;
  double tick_;
};

TEST(SlideFadeAlpha, ByElapsedTimeAndStoredDurations) {
  struct Case {
    float elapsed, fadeIn, show, fadeOut;
    bool stays;
    float alpha;
  };
  const Case cases[] = {
      {0.0f, 1, 10, 1, false, 1.0f},       {0.25f, 1, 10, 1, false, 0.75f},   {5.0f, 1, 10, 1, false, 0.0f},
      {11.5f, 1, 10, 1, false, 0.5f},      {11.5f, 1, 10, 1, true, 0.0f},     {12.5f, 1, 10, 1, false, 1.0f},
      {0.0f, 0, 10, 0, false, 0.0f},       {10.5f, 0, 10, 0, false, 1.0f},    {-1.0f, 0, 10, 0, false, 1.0f},
      {-0.5f, -1, 10, 1, false, 1.0f},     {11.5f, 1, 10, -2, false, 1.0f},   {0.5f, kNaN, 10, 1, false, 0.0f},
      {11.5f, 1, kNaN, 1, false, 1.0f},    {11.5f, 1, 10, kNaN, false, 1.0f}, {kNaN, 1, 10, 1, false, 0.0f},
      {1e30f, 1, 10, 1e-30f, false, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elapsed << " " << c.fadeIn << "/" << c.show << "/" << c.fadeOut);
    EXPECT_FLOAT_EQ(document::SlideFadeAlpha(c.elapsed, c.fadeIn, c.show, c.fadeOut, c.stays), c.alpha);
  }
}

class SlidesTest : public DocumentTest {};

TEST_F(SlidesTest, TwoSlidesSwitchAndFadeThroughBlack) {
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1), Slide(1, 10, 1)};
  root.slides[0].items = {Item(u"a")};
  root.slides[1].items = {Item(u"b")};
  std::unique_ptr<DS_SlideShow_Light> document = LoadBuilt(ProjectBytes(root));
  struct Step {
    float t;
    int slide;
    int alphaByte;
  };
  // From the first frame at t0 = 100: slide 0 starts with its fade-in over; it darkens from 10 s to 11 s,
  // slide 1 brightens from 11 s to 12 s and darkens from 22 s, then slide 0 returns with its fade-in.
  const Step steps[] = {{100.0f, 0, 0},    {109.9f, 0, 0},    {110.5f, 0, 127},
                        {111.01f, 1, 255}, {111.5f, 1, 130},  {122.5f, 1, 124},
                        {123.05f, 0, 255}, {123.55f, 0, 127}, {135.2f, 1, 255}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.t);
    document->FrameMove(step.t);
    EXPECT_EQ(document->CurrentSlideIndex(), step.slide);
    const std::vector<int> bytes = FadeBytes(*document);
    ASSERT_EQ(bytes.size(), 4u);
    for (int byte : bytes) EXPECT_NEAR(byte, step.alphaByte, 1);
    document->Render(0);  // every switch pops views that were never pushed
  }
  // Render objects follow the slide clock; each slide restarts and switches its objects.
  EXPECT_FALSE(Log().advanced.empty());
  const auto& events = Log().events;
  EXPECT_NE(std::find(events.begin(), events.end(), "start b"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "active a 0"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "active b 1"), events.end());
}

TEST_F(SlidesTest, StayingSingleAndZeroLengthSlides) {
  struct Case {
    const char* name;
    std::vector<archive_writer::SlideContainerRecord> slides;
    float t;
    int slide;
    int alphaByte;
  };
  const Case cases[] = {
      {"stays", {Slide(1, 10, 1, 1), Slide(1, 10, 1)}, 1000.0f, 0, 0},
      {"single", {Slide(1, 10, 1)}, 11.5f, 0, 0},
      {"no fades", {Slide(0, 10, 0), Slide(0, 10, 0)}, 10.01f, 1, 0},
      {"negative", {Slide(-1, -5, -2), Slide(1, 10, 1)}, 0.5f, 1, 255},
      {"not a number", {Slide(kNaN, kNaN, kNaN), Slide(1, 10, 1)}, 0.5f, 1, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlideShowRecord root;
    root.slides = c.slides;
    std::unique_ptr<DS_SlideShow_Light> document = LoadBuilt(ProjectBytes(root));
    document->FrameMove(0.0f);
    document->FrameMove(c.t);
    EXPECT_EQ(document->CurrentSlideIndex(), c.slide);
    for (int byte : FadeBytes(*document)) EXPECT_NEAR(byte, c.alphaByte, 1);
  }
}

TEST_F(SlidesTest, GoToSlideRestartsWithItsFadeIn) {
  // A clock that stands still: a jump's slide is built whole in the frame after the jump.
  platform::ManualClock clock;
  const platform::ScopedClock scoped(clock);
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1), Slide(1, 10, 1), Slide(2, 10, 1)};
  std::unique_ptr<DS_SlideShow_Light> document = LoadBuilt(ProjectBytes(root));
  GoToSlide(1);  // no document plays: nothing happens
  SetPlayingDocument(document.get());
  document->FrameMove(0.0f);
  document->FrameMove(5.0f);
  GoToSlide(0);  // the current slide: restarted
  document->FrameMove(5.0f);
  EXPECT_EQ(document->CurrentSlideIndex(), 0);
  EXPECT_NEAR(FadeBytes(*document)[0], 255, 1);
  GoToSlide(3);  // the slide count: ignored
  GoToSlide(-1);
  EXPECT_EQ(document->CurrentSlideIndex(), 0);
  GoToSlide(2);
  // The slide's time starts with its first frame: black, then half its fade-in of 2 s a second later.
  document->FrameMove(6.0f);
  EXPECT_EQ(document->CurrentSlideIndex(), 2);
  EXPECT_NEAR(FadeBytes(*document)[0], 255, 1);
  document->FrameMove(7.0f);
  EXPECT_NEAR(FadeBytes(*document)[0], 127, 1);
  // The next slide after the last is the first.
  document->FrameMove(6.0f + 13.01f);
  EXPECT_EQ(document->CurrentSlideIndex(), 0);
  SetPlayingDocument(nullptr);
}

// A jump to a slide outside the show's hold does not build it in the frame of the jump: the show waits in black,
// the frames going on (each gives the build its part, the slide's objects made a part at a time, nothing
// advanced), and the slide's first frame once it is built starts its time, so that it fades in from black over its
// whole fade-in. A jump to a built slide starts it at once, its fade-in as whole.
TEST_F(SlidesTest, AJumpWaitsInBlackWhileItsSlideIsBuiltAndThenPlaysItsWholeFadeIn) {
  constexpr size_t kItems = 400;
  constexpr D3DCOLOR kColor = 0xFFC86432;
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1), Slide(1, 10, 1), Slide(1, 10, 1), Slide(1, 10, 1)};
  for (const size_t k : {0, 2}) root.slides[k].renderer = Renderer({u"solid.png", 1});
  root.slides[2].items.assign(kItems, Item(u"c"));
  root.slides[3].items = {Item(u"d")};
  std::unique_ptr<DS_SlideShow_Light> document = LoadProjectFromMemory(
      ProjectBytes(root, Media({{u"solid.png", kWidth, kHeight, kColor}})), documentResources_);
  // The part of the build a frame gives takes fifty readings of this clock: some dozens of items.
  TickingClock clock(0.001);
  const platform::ScopedClock scoped(clock);
  const auto shown = [this, &document] {
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    document->Render(0);
    device_->EndScene();
    return Pixel(kWidth / 2, kHeight / 2) & 0xFFFFFF;
  };
  document->BuildNextSlide();
  float t = 100.0f;
  document->FrameMove(t);
  EXPECT_EQ(shown(), kColor & 0xFFFFFF);

  document->GoToSlide(2);
  const DS_SlideContainer& slide = *document->slides[2];
  EXPECT_EQ(document->CurrentSlideIndex(), 2);
  EXPECT_FALSE(slide.IsBuilt());
  std::vector<size_t> made;  // the slide's objects after each frame that waits for it
  Log().Clear();
  for (int frame = 0; frame < 100 && !slide.IsBuilt(); ++frame) {
    document->FrameMove(t += 0.05f);
    if (slide.IsBuilt()) break;
    made.push_back(slide.objects.size());
    EXPECT_EQ(document->FadeAlpha(), 1.0f);
    EXPECT_EQ(shown(), 0u) << "frame " << frame;
    EXPECT_TRUE(Log().advanced.empty()) << "frame " << frame << ": objects advanced while the show waited";
  }
  ASSERT_TRUE(slide.IsBuilt());
  ASSERT_GE(made.size(), 3u) << "the slide was built in " << made.size() + 1 << " frames";
  // The objects are made a part a frame. Frames after the last of them may still wait for the picture, which a
  // worker decodes at the machine's pace.
  EXPECT_GE(std::count_if(made.begin(), made.end(), [](size_t objects) { return objects < kItems; }), 2);
  EXPECT_TRUE(std::is_sorted(made.begin(), made.end()));
  EXPECT_LT(made.front(), made.back());
  // The frame that found it built shows it first: its fade-in starts there, from black.
  const float start = t;
  EXPECT_EQ(document->FadeAlpha(), 1.0f);
  const struct {
    float at;
    float alpha;
  } fade[] = {{0.25f, 0.75f}, {0.5f, 0.5f}, {1.0f, 0.0f}};
  for (const auto& step : fade) {
    document->FrameMove(start + step.at);
    EXPECT_NEAR(document->FadeAlpha(), step.alpha, 1e-5f) << step.at;
  }
  EXPECT_EQ(shown(), kColor & 0xFFFFFF);

  // A jump to a built slide: started at once, and its fade-in is whole too.
  document->BuildNextSlide();
  ASSERT_TRUE(document->slides[3]->IsBuilt());
  Log().Clear();
  document->GoToSlide(3);
  EXPECT_FALSE(document->WaitsForJump());
  EXPECT_EQ(document->CurrentSlideIndex(), 3);
  ASSERT_GE(Log().events.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(Log().events.end() - 2, Log().events.end()),
            (std::vector<std::string>{"start d", "active d 1"}));
  t = start + 2.0f;
  document->FrameMove(t);
  EXPECT_EQ(document->FadeAlpha(), 1.0f);
  document->FrameMove(t + 0.5f);
  EXPECT_NEAR(document->FadeAlpha(), 0.5f, 1e-5f);
}

// Whatever was made or begun for a slide goes within a few frames once the slide leaves the show's window (the
// slide on screen and the next), whichever way it left: a picture whose decoding started ahead of the slide's
// build as much as what a build made, and a decoding let go of while its worker was at it goes with what the
// worker made once it is done. Each row plays frames as the player does (the spare time's build of the next slide,
// then the frame step) on a clock that gives each a few readings, so that a picture's decoding spans frames.
TEST_F(SlidesTest, WhatASlideStartedGoesOnceItLeavesTheWindow) {
  constexpr int kSlides = 8;
  SlideShowRecord root;
  std::vector<document_testing::SolidPicture> pictures;
  const auto pictureOf = [](int k) { return u"p" + platform::Utf16FromUtf8(std::to_string(k)) + u".jpg"; };
  for (int k = 0; k < kSlides; ++k) {
    root.slides.push_back(Slide(0, 10, 0));
    root.slides.back().renderer = Renderer({pictureOf(k), 1});
    pictures.push_back({pictureOf(k), 1200, 800, 0xFF000000u | static_cast<D3DCOLOR>(0x203040 * (k + 1)), true});
  }
  const std::vector<uint8_t> project = ProjectBytes(root, Media(pictures));
  struct Row {
    const char* name;
    // What happens from the show's first frame on; `frame` plays one frame.
    std::function<void(DS_SlideShow_Light&, const std::function<void()>& frame)> play;
  };
  const Row rows[] = {
      {"a jump while the next slide's picture decodes",
       [](DS_SlideShow_Light& show, const auto& frame) {
         frame();
         show.GoToSlide(4);
       }},
      {"a jump while the show waits for a jump's slide",
       [](DS_SlideShow_Light& show, const auto& frame) {
         show.GoToSlide(4);
         frame();
         show.GoToSlide(6);
       }},
      {"a jump back to the slide that showed while the show waits",
       [](DS_SlideShow_Light& show, const auto& frame) {
         show.GoToSlide(4);
         frame();
         show.GoToSlide(0);
       }},
      {"a jump back once the jump's slide showed",
       [](DS_SlideShow_Light& show, const auto& frame) {
         show.GoToSlide(4);
         for (int k = 0; k < 200 && (show.WaitsForJump() || !show.slides[5]->IsBuilt()); ++k) frame();
         show.GoToSlide(0);
       }},
      {"a jump to the slide on screen",
       [](DS_SlideShow_Light& show, const auto& frame) {
         frame();
         show.GoToSlide(0);
       }},
      {"the show's own advance",
       [](DS_SlideShow_Light& show, const auto& frame) {
         for (int k = 0; k < 400 && show.CurrentSlideIndex() != 1; ++k) frame();
       }},
      {"a jump before the first frame", [](DS_SlideShow_Light& show, const auto&) { show.GoToSlide(4); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TickingClock clock(0.004);
    const platform::ScopedClock scoped(clock);
    std::unique_ptr<DS_SlideShow_Light> show = LoadProjectFromMemory(project, documentResources_);
    DS_DocResManager& resources = *CurrentDocument();
    SetPlayingDocument(show.get());
    // A frame of 0.05 s: the next slide's build in the spare time of a frame, as the player gives it, then the
    // step.
    float t = 100.0f;
    const auto frame = [&show, &t] {
      const double start = platform::SecondsNow();
      if (show->currentSlide && !show->WaitsForJump())
        show->BuildNextSlide([start] { return platform::SecondsNow() - start >= 0.012; });
      show->FrameMove(t += 0.05f);
    };
    show->BuildNextSlide();  // the first slide, whole, before the show
    if (std::string(row.name) != "a jump before the first frame") show->FrameMove(t);
    row.play(*show, frame);
    for (int k = 0; k < 4; ++k) frame();
    // The decodings let go of go once their workers are done: the next frame finds them done.
    resources.DropFinishedDecodes(std::chrono::minutes(10));
    frame();
    EXPECT_EQ(resources.DecodesBeingDropped(), 0u);
    const int current = show->CurrentSlideIndex();
    for (int k = 0; k < kSlides; ++k) {
      if (k == current || k == (current + 1) % kSlides) continue;
      const DS_SlideContainer& slide = *show->slides[static_cast<size_t>(k)];
      EXPECT_FALSE(slide.IsHeld()) << "slide " << k << " (slide " << current << " shows)";
      EXPECT_FALSE(resources.HoldsPicture(DS_FileLink3(pictureOf(k), 1))) << "slide " << k;
      EXPECT_EQ(slide.Budgets()->texels, 0u) << "slide " << k;
    }
    SetPlayingDocument(nullptr);
  }
}

// Holds every picture whose decoding begins while it lives on the worker that decodes it, until the test lets
// them go. A worker held for longer than kLimit goes on by itself, so that a thread that waits for it ends the
// test with a failure (GaveUp) rather than hanging it.
class HeldDecodes : public platform::JpegPlanes::DecodeHook {
 public:
  static constexpr std::chrono::seconds kLimit{30};
  HeldDecodes() { platform::JpegPlanes::SetDecodeHook(this); }
  ~HeldDecodes() override {
    LetGo();
    platform::JpegPlanes::SetDecodeHook(nullptr);
  }
  HeldDecodes(const HeldDecodes&) = delete;
  HeldDecodes& operator=(const HeldDecodes&) = delete;

  void BeforeDecode(std::span<const uint8_t>) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!letGo_.wait_for(lock, kLimit, [this] { return open_; })) gaveUp_ = true;
  }
  void LetGo() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    letGo_.notify_all();
  }
  // Whether a worker went on by itself, no one having let it go within kLimit.
  bool GaveUp() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return gaveUp_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable letGo_;
  bool open_ = false;
  bool gaveUp_ = false;
};

// A click that takes the show away from a slide whose picture is still decoding lets go of the picture without
// the frame waiting for the worker (the next slide's picture started behind the show: the click would stall for
// as long as it decodes); once the worker is done, the next frame lets its decoder go, whether or not a slide is
// let go of then. The worker is held until the test lets it go, so that it is surely still at work at the click
// however fast the machine.
TEST_F(SlidesTest, AClickLetsGoOfAPictureStillDecodingWithoutWaitingForItsWorker) {
  SlideShowRecord root;
  std::vector<document_testing::SolidPicture> pictures;
  for (int k = 0; k < 4; ++k) {
    const std::u16string name = u"p" + platform::Utf16FromUtf8(std::to_string(k)) + (k == 1 ? u".jpg" : u".png");
    root.slides.push_back(Slide(0, 1000, 0));
    root.slides.back().renderer = Renderer({name, 1});
    // Slide 1's picture alone is a JPEG: the one picture a held decoder decodes.
    pictures.push_back({name, 64, 48, 0xFF000000u | static_cast<D3DCOLOR>(0x304050 * (k + 1)), k == 1});
  }
  std::unique_ptr<DS_SlideShow_Light> show =
      LoadProjectFromMemory(ProjectBytes(root, Media(pictures)), documentResources_);
  DS_DocResManager& resources = *CurrentDocument();
  SetPlayingDocument(show.get());
  const DS_FileLink3 next(u"p1.jpg", 1);
  float t = 100.0f;
  show->BuildNextSlide();
  show->FrameMove(t);
  ASSERT_EQ(show->CurrentSlideIndex(), 0);
  {
    HeldDecodes held;
    // The frame's spare time starts the next slide's picture and has no time to wait for it.
    show->BuildNextSlide([] { return true; });
    ASSERT_TRUE(resources.IsImageDecoding(next));
    show->GoToSlide(2);
    // The frames after the click let go of slides 0 and 1 (a part of the frame's time each) while the worker is
    // held.
    for (int frame = 0; frame < 100 && (show->slides[0]->IsHeld() || show->slides[1]->IsHeld()); ++frame)
      show->FrameMove(t += 0.05f);
    EXPECT_FALSE(held.GaveUp()) << "a frame waited for the worker of a picture let go of";
    EXPECT_FALSE(show->slides[1]->IsHeld());
    EXPECT_FALSE(resources.HoldsPicture(next));
    EXPECT_EQ(resources.DecodesBeingDropped(), 1u);
    held.LetGo();
    // Frames go on, and let go of no slide: the first once the worker is done lets its decoder go.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (resources.DecodesBeingDropped() > 0 && std::chrono::steady_clock::now() < until) {
      show->FrameMove(t += 0.001f);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(resources.DecodesBeingDropped(), 0u) << "a decoder whose worker is done is still kept";
    EXPECT_EQ(show->CurrentSlideIndex(), 2);
    // Every worker held is done before the hold goes.
    resources.DropFinishedDecodes(std::chrono::minutes(10));
  }
  SetPlayingDocument(nullptr);
}

// A jump to a slide not built starts its picture's decoding at once, so that the show waits for the decoding and
// the build, no longer: the slide holds it from the jump on.
TEST_F(SlidesTest, AJumpStartsItsSlidesPictureAtOnce) {
  SlideShowRecord root;
  root.slides = {Slide(0, 10, 0), Slide(0, 10, 0), Slide(0, 10, 0)};
  root.slides[2].renderer = Renderer({u"far.jpg", 1});
  std::unique_ptr<DS_SlideShow_Light> show = LoadProjectFromMemory(
      ProjectBytes(root, Media({{u"far.jpg", 640, 480, 0xFF336699, true}})), documentResources_);
  show->BuildNextSlide();
  show->FrameMove(0.0f);
  DS_DocResManager& resources = *CurrentDocument();
  const DS_FileLink3 far(u"far.jpg", 1);
  ASSERT_FALSE(resources.HoldsPicture(far));
  show->GoToSlide(2);
  EXPECT_TRUE(show->WaitsForJump());
  EXPECT_TRUE(resources.HoldsPicture(far));
  EXPECT_TRUE(show->slides[2]->IsHeld());
}

// A time line that follows an object on another slide answers as that object's time line last stood: as read while
// its slide never showed, else as it was when its slide last stopped showing, whether the show still holds that
// slide or let go of it.
TEST_F(SlidesTest, AFollowerAcrossSlidesAnswersAsTheFollowedObjectLastStood) {
  platform::ManualClock clock;
  const platform::ScopedClock scoped(clock);
  const GUID watched = {0xF0110, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // The watched object's line: hidden (its alpha 1) as read; a quarter second into its slide, half way into its
  // fade-in of half a second.
  archive_writer::RandomTimeLineRecord shows;
  shows.cycle = {0, 0, 1000, 1000, 50, 0};
  archive_writer::DependedTimeLineRecord follows;
  follows.watched = watched;
  SlideShowRecord root;
  root.slides = {Slide(0, 10, 0), Slide(0, 10, 0), Slide(0, 10, 0), Slide(0, 10, 0)};
  root.slides[1].items = {Item(u"follower", GUID_NULL, {3, 0, 0, follows})};
  root.slides[2].items = {Item(u"watched", watched, {1, 0, 0, shows})};
  struct Row {
    const char* name;
    std::vector<int> before;  // the slides shown, in order, for a quarter second each, before the follower's
    bool held;                // whether the show holds the watched object's slide when the follower's shows
    int state;
    float alpha;
  };
  const Row rows[] = {
      {"never shown", {}, false, QVK_Timing::kHidden, 1.0f},
      {"shown, then let go", {2, 3}, false, QVK_Timing::kFadingIn, 0.5f},
      {"shown and still held", {2}, true, QVK_Timing::kFadingIn, 0.5f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<DS_SlideShow_Light> document = LoadProjectFromMemory(ProjectBytes(root), documentResources_);
    SetPlayingDocument(document.get());
    float t = 0.0f;
    document->FrameMove(t);
    for (const int k : row.before) {
      document->GoToSlide(k);
      for (int frame = 0; frame < 3; ++frame) document->FrameMove(t += 0.125f);
    }
    document->GoToSlide(1);
    for (int frame = 0; frame < 3; ++frame) {
      document->FrameMove(t += 0.125f);
      ASSERT_EQ(document->CurrentSlideIndex(), 1);
      ASSERT_EQ(document->slides[1]->objects.size(), 1u);
      EXPECT_EQ(document->slides[2]->IsBuilt(), row.held);
      const QVK_SmartTiming& follower = *document->slides[1]->objects[0]->GetTiming();
      EXPECT_EQ(follower.CurrentState(), row.state) << frame;
      EXPECT_FLOAT_EQ(follower.CurrentAlpha(), row.alpha) << frame;
    }
    SetPlayingDocument(nullptr);
  }
}

// The show's own switch from the followed object's slide to the follower's, on each pass of a looping show, keeps
// the followed object's answer as its slide ended, as a jump does: the follower answers as the object last stood,
// not as it was read, also once the show has let go of the object's slide.
TEST_F(SlidesTest, AFollowerAfterTheShowsOwnSwitchAnswersAsTheFollowedObjectStoodAtItsSlidesEnd) {
  platform::ManualClock clock;
  const platform::ScopedClock scoped(clock);
  const GUID watched = {0xF0111, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // Hidden as read; fading in over half a second from the start of its slide, which lasts a quarter second.
  archive_writer::RandomTimeLineRecord shows;
  shows.cycle = {0, 0, 1000, 1000, 50, 0};
  archive_writer::DependedTimeLineRecord follows;
  follows.watched = watched;
  SlideShowRecord root;
  root.slides = {Slide(0, 0.25f, 0), Slide(0, 0.25f, 0), Slide(0, 0.25f, 0)};
  root.slides[0].items = {Item(u"watched", watched, {1, 0, 0, shows})};
  root.slides[1].items = {Item(u"follower", GUID_NULL, {3, 0, 0, follows})};
  std::unique_ptr<DS_SlideShow_Light> document = LoadProjectFromMemory(ProjectBytes(root), documentResources_);
  SetPlayingDocument(document.get());
  int lastState = -1, passes = 0, framesLetGo = 0;
  float lastAlpha = kNaN;
  for (int frame = 0, previous = -1; frame < 40; ++frame) {
    document->FrameMove(0.125f * static_cast<float>(frame));
    const int current = document->CurrentSlideIndex();
    if (current == 0) {
      if (passes == 2) break;
      ASSERT_EQ(document->slides[0]->objects.size(), 1u);
      const QVK_SmartTiming& line = *document->slides[0]->objects[0]->GetTiming();
      lastState = line.CurrentState();
      lastAlpha = line.CurrentAlpha();
    } else if (current == 1) {
      if (previous == 0) ++passes;
      SCOPED_TRACE(testing::Message() << "pass " << passes << ", frame " << frame);
      ASSERT_EQ(document->slides[1]->objects.size(), 1u);
      const QVK_SmartTiming& follower = *document->slides[1]->objects[0]->GetTiming();
      EXPECT_EQ(lastState, QVK_Timing::kFadingIn);  // not as read: the row shows what it should
      EXPECT_EQ(follower.CurrentState(), lastState);
      EXPECT_FLOAT_EQ(follower.CurrentAlpha(), lastAlpha);
      if (!document->slides[0]->IsHeld()) ++framesLetGo;
    }
    previous = current;
  }
  EXPECT_EQ(passes, 2);
  EXPECT_GE(framesLetGo, 2) << "the show held the followed object's slide throughout";
  SetPlayingDocument(nullptr);
}

TEST_F(SlidesTest, BuildSharesObjectsByGuidInTheFirstListOnly) {
  const GUID shared = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1)};
  root.slides[0].items = {Item(u"x", shared), Item(u"y", shared), Item(u"z"), Item(u"w")};
  root.slides[0].secondItems = {Item(u"p", shared), Item(u"q", shared)};
  std::unique_ptr<DS_SlideShow_Light> document = LoadBuilt(ProjectBytes(root));
  const DS_SlideContainer& slide = *document->slides[0];
  ASSERT_EQ(slide.objects.size(), 4u);
  EXPECT_TRUE(slide.objects[0].SharesBlockWith(slide.objects[1]));
  EXPECT_NE(slide.objects[2].Get(), slide.objects[3].Get());  // zero GUIDs never share
  ASSERT_EQ(slide.secondObjects.size(), 2u);
  EXPECT_NE(slide.secondObjects[0].Get(), slide.secondObjects[1].Get());
  EXPECT_TRUE(slide.items.empty());
  EXPECT_TRUE(slide.secondItems.empty());
}

TEST_F(SlidesTest, ABuildInPartsBuildsAnItemAPartAndSharesAcrossParts) {
  const GUID shared = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1), Slide(1, 10, 1)};
  root.slides[1].items = {Item(u"x", shared), Item(u"z"), Item(u"y", shared)};
  root.slides[1].secondItems = {Item(u"p"), Item(u"q")};
  std::unique_ptr<DS_SlideShow_Light> document = LoadProjectFromMemory(ProjectBytes(root), documentResources_);
  document->BuildNextSlide();  // before the show: the first slide, whole
  ASSERT_TRUE(document->slides[0]->IsBuilt());
  document->FrameMove(0.0f);
  const DS_SlideContainer& slide = *document->slides[1];
  // The renderer's preparation (one part for a plain slide), then one item a part: the first list's three, then
  // the second list's two, the last part finishing the build.
  const size_t objects[] = {0, 1, 2, 3, 3, 3};
  const size_t secondObjects[] = {0, 0, 0, 0, 1, 2};
  for (size_t part = 0; part < std::size(objects); ++part) {
    EXPECT_TRUE(document->BuildNextSlide([] { return true; }));
    EXPECT_EQ(slide.objects.size(), objects[part]) << part;
    EXPECT_EQ(slide.secondObjects.size(), secondObjects[part]) << part;
    EXPECT_EQ(slide.IsBuilt(), part + 1 == std::size(objects)) << part;
  }
  EXPECT_TRUE(slide.objects[0].SharesBlockWith(slide.objects[2]));  // built in different parts
  EXPECT_TRUE(slide.items.empty());
  EXPECT_FALSE(document->BuildNextSlide([] { return true; }));
  EXPECT_EQ(document->CurrentSlideIndex(), 0);
}

// A picture an item names is decoded on a worker and made into its texture in a part of its own before the item is
// built, so that the part building the item does not decode it: both for the first slide, built whole before
// the show, and for the next one, built a part at a time while the first shows.
TEST_F(SlidesTest, AnItemsPictureIsMadeBeforeTheItemIsBuilt) {
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1), Slide(1, 10, 1)};
  root.slides[0].items = {PictureItem(u"first", u"a.png")};
  root.slides[1].items = {Item(u"plain"), PictureItem(u"next", u"b.png")};
  std::unique_ptr<DS_SlideShow_Light> document = LoadProjectFromMemory(
      ProjectBytes(root, Media({{u"a.png", 300, 200, 0xFF336699}, {u"b.png", 300, 200, 0xFF996633}})),
      documentResources_);
  document->BuildNextSlide();
  document->FrameMove(0.0f);
  // Each part waits a millisecond at most for the worker.
  for (int part = 0; part < 60000 && !document->slides[1]->IsBuilt(); ++part)
    document->BuildNextSlide([] { return true; });
  ASSERT_TRUE(document->slides[1]->IsBuilt());
  std::vector<std::string> made;
  for (const std::string& event : Log().events) {
    if (event.rfind("made", 0) == 0) made.push_back(event);
  }
  EXPECT_EQ(made, (std::vector<std::string>{"made first over a.png", "made plain", "made next over b.png"}));
  const auto& next = static_cast<const document_testing::TestItem&>(*document->slides[1]->objects[1]->item);
  EXPECT_EQ(next.image.imageWidth, 300u);
  EXPECT_FALSE(next.image.frames.empty());
}

// The next slide's large pictures, its background and an item's, are made into their textures over several parts
// of its build while the first slide shows, none writing more than a band of texels (the zeros a texture starts
// with counted), and the slide has them whole once it is built.
TEST_F(SlidesTest, TheNextSlidesLargePicturesAreMadeABandAPart) {
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1), Slide(1, 10, 1)};
  root.slides[1].renderer = Renderer({u"back.jpg", 1});
  root.slides[1].items = {PictureItem(u"next", u"item.jpg")};
  // Each a texture of 2048 x 1024: four bands of 256 rows.
  std::unique_ptr<DS_SlideShow_Light> document = LoadProjectFromMemory(
      ProjectBytes(
          root, Media({{u"back.jpg", 1500, 900, 0xFF336699, true}, {u"item.jpg", 1100, 700, 0xFF996633, true}})),
      documentResources_);
  document->BuildNextSlide();
  document->FrameMove(0.0f);
  const DS_SlideContainer& next = *document->slides[1];
  size_t writingParts = 0;
  uint64_t most = 0;
  for (int part = 0; part < 60000 && !next.IsBuilt(); ++part) {
    const uint64_t before = platform::DeviceWork().textureBytes;
    document->BuildNextSlide([] { return true; });
    const uint64_t written = platform::DeviceWork().textureBytes - before;
    most = std::max(most, written);
    writingParts += written > 0;
  }
  ASSERT_TRUE(next.IsBuilt());
  EXPECT_LE(most, platform::TextureFromFileAhead::kPartTexels * 4);
  EXPECT_GE(writingParts, 2u * 4u);
  EXPECT_EQ(next.renderer->imageInfo.width, 1500u);
  D3DSURFACE_DESC desc{};
  ASSERT_TRUE(next.renderer->imageInfo.texture);
  ASSERT_EQ(next.renderer->imageInfo.texture->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 2048u);
  const auto& item = static_cast<const document_testing::TestItem&>(*next.objects[0]->item);
  ASSERT_FALSE(item.image.frames.empty());
  EXPECT_EQ(item.image.imageWidth, 1100u);
}

// The first slide may be built while its background decodes, with a small stand-in lent for it; an item's picture
// is never lent (the item would keep the stand-in): it is waited for.
TEST_F(SlidesTest, AnItemsPictureIsNotLentAStandIn) {
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1)};
  root.slides[0].items = {PictureItem(u"first", u"a.jpg")};
  std::unique_ptr<DS_SlideShow_Light> document = LoadProjectFromMemory(
      ProjectBytes(root, Media({{u"a.jpg", 256, 256, 0xFF336699, true}})), documentResources_);
  DS_DocResManager& resources = *CurrentDocument();
  resources.LendStandInImages(true);
  document->BuildNextSlide();
  resources.LendStandInImages(false);
  EXPECT_FALSE(resources.HasLentImages());
  const auto& item = static_cast<const document_testing::TestItem&>(*document->slides[0]->objects[0]->item);
  ASSERT_FALSE(item.image.frames.empty());
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(item.image.frames[0]->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 256u);
}

// The walk through the next slide's first frame goes through its objects a part at a time while the spare time
// lasts, and the next call goes on where it stopped: a slide of many items ahead costs a frame one part past the
// budget, and the walk still draws every object once. With all the time it needs, a walk is one call.
TEST_F(SlidesTest, AWalkThroughTheNextSlideGoesOnWhereTheLastCallStopped) {
  constexpr size_t kItems = 2 * DS_SlideShow_Light::kRehearsedPart + 88;
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1), Slide(1, 10, 1)};
  root.slides[1].items.assign(kItems, Item(u"a"));
  const struct {
    bool enoughAfterEachPart;
    std::vector<size_t> drawsPerCall;
  } cases[] = {{true, {DS_SlideShow_Light::kRehearsedPart, DS_SlideShow_Light::kRehearsedPart, 88}},
               {false, {kItems}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enoughAfterEachPart);
    std::unique_ptr<DS_SlideShow_Light> document = LoadBuilt(ProjectBytes(root));
    document->FrameMove(0.0f);
    std::vector<size_t> draws;
    for (int call = 0; call < 10; ++call) {
      Log().draws = 0;
      if (!document->RehearseNextSlide([&c] { return c.enoughAfterEachPart; })) break;
      draws.push_back(Log().draws);
    }
    EXPECT_EQ(draws, c.drawsPerCall);
  }
}

// A slide outside the show's hold lets go of its objects a part at a time (it is not built meanwhile) and reads
// its records again once they are gone; brought back half way, its build finishes letting go first, then makes
// every object again from the records, shared by GUID as the first build shared them.
TEST_F(SlidesTest, ASlideLetsGoInPartsAndIsBuiltAgainFromItsRecord) {
  const GUID shared = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1), Slide(1, 10, 1), Slide(1, 10, 1)};
  root.slides[2].items = {Item(u"x", shared), Item(u"y", shared), Item(u"z")};
  root.slides[2].secondItems = {Item(u"p")};
  std::unique_ptr<DS_SlideShow_Light> document = LoadBuilt(ProjectBytes(root));
  DS_SlideContainer& slide = *document->slides[2];
  ASSERT_TRUE(slide.CanLetGo());
  ASSERT_EQ(slide.objects.size(), 3u);
  // One handle a part: the second list's object, then the first list's, from the last (two are one object's).
  Log().Clear();
  for (int part = 0; part < 3; ++part) {
    EXPECT_FALSE(slide.LetGo([] { return true; })) << part;
    EXPECT_FALSE(slide.IsBuilt());
    EXPECT_TRUE(slide.IsHeld());
  }
  EXPECT_EQ(Log().events, (std::vector<std::string>{"destroyed p", "destroyed z"}));  // x has a handle left
  slide.Build();  // back before the last went: it goes, then the slide is built from its record
  EXPECT_TRUE(slide.IsBuilt());
  ASSERT_EQ(slide.objects.size(), 3u);
  EXPECT_TRUE(slide.objects[0].SharesBlockWith(slide.objects[1]));
  EXPECT_EQ(AsTestNames(slide.objects), (std::vector<std::string>{"x", "x", "z"}));
  ASSERT_EQ(slide.secondObjects.size(), 1u);
  EXPECT_TRUE(slide.items.empty());
  // Let go whole, it holds nothing, and its next build is the same again.
  EXPECT_TRUE(slide.LetGo());
  EXPECT_FALSE(slide.IsHeld());
  EXPECT_TRUE(slide.objects.empty());
  EXPECT_FALSE(slide.renderer);
  slide.Build();
  EXPECT_EQ(AsTestNames(slide.objects), (std::vector<std::string>{"x", "x", "z"}));
}

TEST_F(SlidesTest, NoSlidesPlaysBlack) {
  std::unique_ptr<DS_SlideShow_Light> document = LoadBuilt(ProjectBytes(SlideShowRecord{}));
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  document->FrameMove(0.0f);
  document->FrameMove(1.0f);
  document->Render(0);
  document->OnLostDevice();
  document->OnResetDevice(0);
  EXPECT_EQ(document->CurrentSlideIndex(), -1);
  EXPECT_EQ(Pixel(10, 10) & 0xFFFFFF, 0u);
}

TEST_F(SlidesTest, CrossFadeMixesTheSlideWithBlack) {
  // A slide of one colour, at the middle of its fade-out: the quad's alpha byte 127 darkens it.
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 2), Slide(1, 10, 1)};
  root.slides[0].renderer = Renderer({u"solid.png", 1});
  root.slides[1].renderer = Renderer({u"solid.png", 1});
  constexpr D3DCOLOR kColor = 0xFFC86432;
  std::unique_ptr<DS_SlideShow_Light> document =
      LoadBuilt(ProjectBytes(root, Media({{u"solid.png", kWidth, kHeight, kColor}})));
  document->FrameMove(0.0f);
  document->FrameMove(11.0f);  // elapsed 12 = fade-in + show + half the fade-out
  device_->BeginScene();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  document->Render(0);
  device_->EndScene();
  const D3DCOLOR pixel = Pixel(kWidth / 2, kHeight / 2);
  auto channel = [](D3DCOLOR c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  for (int shift : {16, 8, 0}) {
    const double expected = channel(kColor, shift) * (1.0 - 127.0 / 255.0);
    EXPECT_NEAR(channel(pixel, shift), expected, 1.0) << shift;
  }
}

TEST_F(SlidesTest, LossReachesItemsAndTheManagerResetRebuildsTheFadeQuad) {
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1), Slide(1, 10, 1)};
  root.slides[0].items = {Item(u"a")};
  root.slides[1].items = {Item(u"b")};
  std::unique_ptr<DS_SlideShow_Light> document = LoadBuilt(ProjectBytes(root));
  document->FrameMove(0.0f);
  document->FrameMove(10.5f);
  ASSERT_NEAR(FadeBytes(*document)[0], 127, 1);

  struct Probe : QVK_LosableObj {
    void OnLostDevice() override { ++lost; }
    void OnResetDevice() override { ++reset; }
    int lost = 0, reset = 0;
  } probe;
  Log().Clear();
  document->OnLostDevice();
  EXPECT_EQ(probe.lost, 1);
  EXPECT_EQ(Log().events, (std::vector<std::string>{"lost a", "lost b"}));

  // A reset with a new back-buffer size: the fade quad spans the new buffer and keeps its opacity.
  BackBufferWidth = 300;
  BackBufferHeight = 100;
  document->OnResetDevice(0);
  EXPECT_EQ(probe.reset, 1);
  void* data = nullptr;
  ASSERT_EQ(document->fadeQuad->vb->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  float corner[4][5];
  for (int i = 0; i < 4; ++i) std::memcpy(corner[i], static_cast<const uint8_t*>(data) + i * 20, 20);
  document->fadeQuad->vb->Unlock();
  EXPECT_EQ(corner[3][0], 300.0f);
  EXPECT_EQ(corner[0][1], 100.0f);
  for (int byte : FadeBytes(*document)) EXPECT_NEAR(byte, 127, 1);
}

TEST_F(SlidesTest, ADocumentsOwnContextOutlivesItsSlides) {
  SlideShowRecord root;
  root.slides = {Slide(1, 10, 1)};
  root.slides[0].items = {Item(u"a")};
  auto context = std::make_unique<DS_RenderContext>();
  context->sceneView = std::make_unique<DS_SceneView>();
  DS_RenderContext* own = context.get();
  SetCurrentRenderContext(own);
  std::unique_ptr<DS_SlideShow_Light> document = LoadBuilt(ProjectBytes(root));
  document->AttachRenderContext(std::move(context));
  document->AttachRenderContext(nullptr);  // keeps the held one
  EXPECT_EQ(document->renderContext.get(), own);
  EXPECT_EQ(CurrentRenderContext(), own);
  document->FrameMove(0.0f);
  Log().Clear();
  document.reset();
  EXPECT_EQ(Log().contextsAtDestruction, (std::vector<const DS_RenderContext*>{own}));
  EXPECT_EQ(CurrentRenderContext(), &renderContext_);  // the fallback, not a dead context
}

}  // namespace
