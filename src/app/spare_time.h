#pragma once
// The player's work ahead of the show, done in each frame's spare time: one list of steps, in the order they
// come, sharing one budget. The frames after the first build the other slides a part a frame, so that the first
// frame waits for the first slide only, no switch waits for a build, and no frame carries much more than the
// budget of it; the device's warm-up service links and first-draws the programs those builds make, and draws the
// sets of states that the next slide's first frame, gone through unshown, noted.
#include <functional>

class DS_SlideShow_Light;
namespace platform {
class WarmUpService;
}

class SpareTime {
 public:
  // What a frame gives to the work ahead, at most: a step may pass it by its own length (one link, one first
  // draw, one item of a slide's build, one part of a walk through the next slide), no step starts once it is
  // spent.
  static constexpr double kBudgetSeconds = 0.012;

  // The steps that may run, each on unless turned off (the player's switches).
  struct Steps {
    bool rehearseNextSlide = true;
    bool buildNextSlides = true;
  };

  // The steps of the frame at `time` (the player's clock, before the document's own frame step), in order; each
  // ends the frame's spare time or hands on to the next:
  //   1. the frame that switches slides does none of it (it draws the new slide's first frame), nor does a frame
  //      while the show waits for a jump's slide (its own step builds that slide);
  //   2. nothing while the translation worker still has sources queued at the start (builds then only link);
  //   3. the warm-up service's step: a set of states noted ahead drawn, else queued links and first draws;
  //   4. once the queue is empty, a walk through the next slide's first frame, unshown, in parts while the budget
  //      lasts (rehearseNextSlide);
  //   5. the next slide's build, an item at a time, its programs left to the service's later steps
  //      (buildNextSlides; without it each slide is built whole when it starts);
  //   6. wherever the steps ended but on a switch, a clock that stands still within a frame (a test's) waits for
  //      the draws handed to the draw-ahead worker, so that what the next frames do does not hang on the worker's
  //      pace; a running clock goes on at once (a later frame takes up what the worker did).
  static void Run(DS_SlideShow_Light& document, platform::WarmUpService& warmUp, double time, const Steps& steps);
};
