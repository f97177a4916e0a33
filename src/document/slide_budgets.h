#pragma once
// What a slide holds as a whole: the live particles of every particle system, tree of nodes and sprite
// generator on it, the texels of the pictures decoded for it, and the pixels its objects' sprites cover in a
// frame (the fill), with the bound of a stored sprite size. The slide owns the counts and opens them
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
// rasteriser, and twinkling stars of 10,000 dabs as large took 18 s; eight screens of blended sprites take
// some tens of milliseconds, and an ordinary slide's sprites cover a screen or two. Past it a particle system,
// a sprite generator's layer, a sprite constructor or a tree's leaf draws, that frame, the first of its
// sprites that fit.
inline constexpr double kMaxFillCanvasesPerFrame = 8.0;

// The largest side, in canvas units, that a stored sprite size gives a sprite: an airbrush's dabs, a smoke's
// unit, a firework's, a falling star's, a bolt's or a ray's width, a constructor's, a leaf's or a particle
// system's sprites. Four times the largest picture side (8192): a sprite this size centred anywhere on the
// largest canvas covers all of it, turned or not, and a larger one shows nothing more of itself. A stored size
// past it (a damaged file's 4e9) put a sprite's corners billions of units out, where a float's steps are
// hundreds of units, so that the sprite jumped by them as it moved.
inline constexpr uint32_t kMaxSpriteSize = 32768;
// A stored sprite size held to kMaxSpriteSize.
inline uint32_t BoundedSpriteSize(uint32_t stored) {
  return std::min(stored, kMaxSpriteSize);
}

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
// Outside a slide or a context, and in a frame gone through ahead (FrameReachesTargets), the room is infinite
// and the canvas unbounded.
struct SlideFill {
  double room;
  double width;
  double height;
};
SlideFill SlideFillRoom();
// Counts `pixels` in what the open slide's sprites covered this frame.
void CountSlideFill(double pixels);

// The pixels of the canvas `fill` that a sprite of `area` pixels whose box is [lowX, highX] x [lowY, highY]
// covers: its box cut to the canvas, or its own area where that is less.
inline double SpritePixels(double area, double lowX, double lowY, double highX, double highY,
                           const SlideFill& fill) {
  const double w = std::min(highX, fill.width) - std::max(lowX, 0.0);
  const double h = std::min(highY, fill.height) - std::max(lowY, 0.0);
  const double inside = w > 0.0 && h > 0.0 ? w * h : 0.0;
  return std::min(area, inside);
}

// Of `count` sprites, how many the open slide's fill has room for this frame, counted in it: the first ones
// that fit. `pixels(i, fill)` tells what sprite i covers of the canvas (SpritePixels).
template <class Pixels>
size_t TakeSlideFillOf(size_t count, Pixels&& pixels) {
  const SlideFill fill = SlideFillRoom();
  if (!(fill.room < HUGE_VAL)) return count;
  double covered = 0.0;
  size_t kept = 0;
  for (; kept < count; ++kept) {
    const double more = pixels(kept, fill);
    if (covered + more > fill.room) break;
    covered += more;
  }
  CountSlideFill(covered);
  return kept;
}

// Of the `quads` quads of four vertices from `first` (x and y in canvas pixels, as sprites are written), how
// many the open slide's fill has room for this frame, counted in it: the first ones that fit.
template <class Vertex>
size_t TakeSlideFill(const Vertex* first, size_t quads) {
  return TakeSlideFillOf(quads, [first](size_t i, const SlideFill& fill) {
    const Vertex* q = first + 4 * i;
    // A sprite's quad is a parallelogram: any corner and two others span its area.
    const double area = std::fabs(static_cast<double>(q[1].x - q[0].x) * (q[2].y - q[0].y) -
                                  static_cast<double>(q[1].y - q[0].y) * (q[2].x - q[0].x));
    double low[2] = {q[0].x, q[0].y}, high[2] = {q[0].x, q[0].y};
    for (int k = 1; k < 4; ++k) {
      low[0] = std::min<double>(low[0], q[k].x), high[0] = std::max<double>(high[0], q[k].x);
      low[1] = std::min<double>(low[1], q[k].y), high[1] = std::max<double>(high[1], q[k].y);
    }
    return SpritePixels(area, low[0], low[1], high[0], high[1], fill);
  });
}
