#pragma once
// What a slide holds as a whole: the live particles of every particle system, tree of nodes and sprite
// generator on it, and the texels of the pictures decoded for it. The slide owns the counts and opens them
// (SlideBudgetScope) while it builds, starts and steps its objects. Each particle system keeps a
// SlideParticleShare, through which it tells the slide how many particles it holds and asks how many more
// the slide has room for, as it asks its own bound; a picture decoded meanwhile takes its texels from the
// slide's (TakeSlideTexels). Main thread only.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The most particles one slide keeps alive at once, all its systems together. Each system has a bound of
// its own (a classic system 10,000, a tree of nodes 32,768), but a slide may hold any number of systems:
// a hundred full trees took 2 GB and held the first frame for good. Twice a full tree is far more than a
// screen shows apart, and an ordinary slide keeps some hundreds to a few thousand; stepped, built into
// quads and drawn every frame, this many take a few tenths of a second a frame on a software rasteriser
// and some tens of megabytes.
inline constexpr size_t kMaxParticlesPerSlide = size_t{1} << 16;

// The most texels the pictures decoded for one slide hold together: two pictures at the largest side
// (8192 x 8192), 512 MB of 32-bit texels. A frame shows a few screens' worth of them at most (a 4K
// screen is 8.3 million), and an ordinary slide's background and pictures hold some tens of millions;
// beyond it, pictures of many frames or many large pictures would take more texture memory than a
// machine has before the first frame.
inline constexpr uint64_t kMaxTexelsPerSlide = uint64_t{1} << 27;

// The most one frame's sprites may cover together, in canvases' worth of pixels (the canvas fills the screen,
// so screens' worth). A picture node of sprites 2,000 pixels across at 100,000 particles a second covered
// thousands of screens a frame and held one frame, and the keys, for more than 30 s on a software
// rasteriser; eight screens of blended sprites take some tens of milliseconds, and an ordinary slide's
// sprites cover a screen or two. Past it a system draws, that frame, the first of its sprites that fit.
inline constexpr double kMaxFillCanvasesPerFrame = 8.0;

struct SlideCounts {
  size_t liveParticles = 0;
  uint64_t texels = 0;
  double filledThisFrame = 0.0;  // pixels of the canvas
};

// Opens `counts` for the objects built or stepped meanwhile (a slide built while another shows counts in
// its own); the counts open before are open again when it closes.
class SlideBudgetScope {
 public:
  explicit SlideBudgetScope(const std::shared_ptr<SlideCounts>& counts);
  ~SlideBudgetScope();
  SlideBudgetScope(const SlideBudgetScope&) = delete;
  SlideBudgetScope& operator=(const SlideBudgetScope&) = delete;

 private:
  std::shared_ptr<SlideCounts> previous_;
};

// One particle system's part of its slide's live particles. It joins the slide that is open when it is
// first asked, and leaves it when it goes. A system stepped outside any slide has its own bound only.
class SlideParticleShare {
 public:
  SlideParticleShare() = default;
  // A copy is a system of its own, which holds nothing yet.
  SlideParticleShare(const SlideParticleShare&) {}
  SlideParticleShare& operator=(const SlideParticleShare&) { return *this; }
  ~SlideParticleShare() { Leave(); }

  // The system now holds `live` particles: how many more the slide has room for (SIZE_MAX outside a slide).
  size_t Room(size_t live);
  // The system holds none any more, and counts in no slide until it is asked again.
  void Leave();

 private:
  std::shared_ptr<SlideCounts> counts_;
  size_t held_ = 0;
};

// The counts of the slide open on this thread; null when none is.
std::shared_ptr<SlideCounts> OpenSlideCounts();

// A picture of `texels` is to be decoded: true, and the texels counted in the open slide, when they fit
// in what the slide has left of kMaxTexelsPerSlide (always true outside a slide).
bool TakeSlideTexels(uint64_t texels);

// The slides that hold something the resource manager made for them (a decoded picture, a texture, targets):
// a slide that asks for it while it is open holds it, its texels counted in its own, until it lets go of what it
// holds (DS_DocResManager::LetGoOf); asked with no slide open, it is held for good.
class SlideHolders {
 public:
  // The open slide holds it from now on. A slide that did not hold it yet takes `texels` from what it has left
  // (TakeSlideTexels): false, and it holds nothing, when they do not fit. True with no slide open.
  bool Hold(uint64_t texels);
  // `slide` no longer holds it: true when nothing does (no slide, and not held for good).
  bool LetGo(const SlideCounts& slide);

 private:
  std::vector<std::weak_ptr<SlideCounts>> slides_;
  bool forGood_ = false;
};

// What the sprites of the open slide may still cover this frame: the canvas of the current render context
// (width x height) and the pixels left of kMaxFillCanvasesPerFrame canvases, less what they covered already.
// Outside a slide or a context the room is infinite and the canvas unbounded.
struct SlideFill {
  double room;
  double width;
  double height;
};
SlideFill SlideFillRoom();
// Counts `pixels` in what the open slide's sprites covered this frame.
void CountSlideFill(double pixels);

// Of the `quads` quads of four vertices from `first` (x and y in canvas pixels, as sprites are written), how
// many the open slide's fill has room for this frame, counted in it: the first ones that fit. A sprite covers
// its area within the canvas (its box cut to the canvas, or its own area where that is less).
template <class Vertex>
size_t TakeSlideFill(const Vertex* first, size_t quads) {
  const SlideFill fill = SlideFillRoom();
  if (!(fill.room < HUGE_VAL)) return quads;
  double covered = 0.0;
  size_t kept = 0;
  for (; kept < quads; ++kept) {
    const Vertex* q = first + 4 * kept;
    // A sprite's quad is a parallelogram: any corner and two others span its area.
    const double area = std::fabs(static_cast<double>(q[1].x - q[0].x) * (q[2].y - q[0].y) -
                                  static_cast<double>(q[1].y - q[0].y) * (q[2].x - q[0].x));
    double low[2] = {q[0].x, q[0].y}, high[2] = {q[0].x, q[0].y};
    for (int k = 1; k < 4; ++k) {
      low[0] = std::min<double>(low[0], q[k].x), high[0] = std::max<double>(high[0], q[k].x);
      low[1] = std::min<double>(low[1], q[k].y), high[1] = std::max<double>(high[1], q[k].y);
    }
    const double w = std::min(high[0], fill.width) - std::max(low[0], 0.0);
    const double h = std::min(high[1], fill.height) - std::max(low[1], 0.0);
    const double inside = w > 0.0 && h > 0.0 ? w * h : 0.0;
    const double pixels = std::min(area, inside);
    if (covered + pixels > fill.room) break;
    covered += pixels;
  }
  CountSlideFill(covered);
  return kept;
}
