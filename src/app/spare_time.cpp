#include "app/spare_time.h"

#include "document/slide_show.h"
#include "platform/device/warm_up.h"
#include "platform/sys/clock.h"

namespace {

// What a step leaves to the steps after it.
enum class Then { kGoOn, kStop };

struct Frame {
  DS_SlideShow_Light& document;
  platform::WarmUpService& warmUp;
  double time;
  const SpareTime::Steps& steps;
  // On the program's clock: a test's clock stands still within a frame, so that there every frame builds one whole
  // slide and makes the links and first draws the slide before left.
  double start = platform::SecondsNow();
  bool Enough() const { return platform::SecondsNow() - start >= SpareTime::kBudgetSeconds; }
};

Then NotOnASwitch(Frame& f) {
  return f.document.currentSlide && !f.document.WaitsForJump() && !f.document.SwitchesAt(static_cast<float>(f.time))
             ? Then::kGoOn
             : Then::kStop;
}

Then AfterTheTranslations(Frame& f) {
  return f.warmUp.PendingTranslations() == 0 ? Then::kGoOn : Then::kStop;
}

Then WarmUpStep(Frame& f) {
  return f.warmUp.Step([&f] { return f.Enough(); }) && !f.Enough() ? Then::kGoOn : Then::kStop;
}

Then RehearseNextSlide(Frame& f) {
  if (f.steps.rehearseNextSlide) f.document.RehearseNextSlide([&f] { return f.Enough(); });
  return f.Enough() ? Then::kStop : Then::kGoOn;
}

Then BuildNextSlide(Frame& f) {
  if (!f.steps.buildNextSlides) return Then::kStop;
  const platform::WarmUpService::Deferral later(f.warmUp);
  f.document.BuildNextSlide([&f] { return f.Enough(); });
  return Then::kStop;
}

// The steps after the first, in order (see SpareTime::Run).
constexpr Then (*kSteps[])(Frame&) = {AfterTheTranslations, WarmUpStep, RehearseNextSlide, BuildNextSlide};

}  // namespace

void SpareTime::Run(DS_SlideShow_Light& document, platform::WarmUpService& warmUp, double time,
                    const Steps& steps) {
  Frame frame{document, warmUp, time, steps};
  if (NotOnASwitch(frame) == Then::kStop) return;
  for (const auto step : kSteps) {
    if (step(frame) == Then::kStop) break;
  }
  // The worker's draws are taken up by a later frame where the clock runs; a clock that stands still within a
  // frame (a test's) waits for them, so that what the next frames do does not hang on the worker's pace.
  const double now = platform::SecondsNow();
  warmUp.WaitForDrawsAhead([now] { return platform::SecondsNow() != now; });
}
