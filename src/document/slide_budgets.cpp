/*
 * Keeps a per-thread pointer to the slide counts a scope has opened, and charges texels and sprite
 * fill to them. Scopes must close in reverse order of opening, since each puts back the pointer it
 * found. With none open, texel requests succeed and fill is unbounded. A particle share that has
 * joined a slide keeps charging it, whichever is open later.
 */
#include "document/slide_budgets.h"

#include <utility>

#include "platform/image/d3dx_image.h"
#include "render/context_slots.h"
#include "render/empty_draws.h"
#include "render/render_context.h"

static_assert(kMaxSpriteSize == 4 * platform::kMaxImageSide);

namespace {

// The counts of the slide whose objects are being built or stepped on this thread, if any.
thread_local std::shared_ptr<SlideCounts> gOpenSlide;

}  // namespace

SlideBudgetScope::SlideBudgetScope(const std::shared_ptr<SlideCounts>& counts) : previous_(gOpenSlide) {
  gOpenSlide = counts;
}

SlideBudgetScope::~SlideBudgetScope() {
  gOpenSlide = std::move(previous_);
}

size_t SlideParticleShare::Room(size_t live) {
  if (!counts_) {
    if (!gOpenSlide) return SIZE_MAX;
    counts_ = gOpenSlide;
  }
  // Replaces this system's earlier figure: with 1,000 held and 1,500 now live, the slide's total
  // rises by 500.
  counts_->liveParticles = counts_->liveParticles - held_ + live;
  held_ = live;
  // The total may already exceed the limit, where the unsigned subtraction would wrap.
  return counts_->liveParticles < kMaxParticlesPerSlide ? kMaxParticlesPerSlide - counts_->liveParticles : 0;
}

void SlideParticleShare::Leave() {
  if (!counts_) return;
  counts_->liveParticles -= held_;
  held_ = 0;
  counts_.reset();
}

std::shared_ptr<SlideCounts> OpenSlideCounts() {
  return gOpenSlide;
}

bool TakeSlideTexels(uint64_t texels) {
  if (!gOpenSlide) return true;
  // Comparing with the remainder avoids overflowing the sum when `texels` is huge.
  if (texels > kMaxTexelsPerSlide - gOpenSlide->texels) return false;
  gOpenSlide->texels += texels;
  return true;
}

bool SlideHolders::Hold(uint64_t texels) {
  if (!gOpenSlide) {
    forGood_ = true;
    return true;
  }
  for (const std::weak_ptr<SlideCounts>& slide : slides_) {
    // A slide already holding it is not charged twice.
    if (slide.lock() == gOpenSlide) return true;
  }
  if (!TakeSlideTexels(texels)) return false;
  slides_.push_back(gOpenSlide);
  return true;
}

bool SlideHolders::LetGo(const SlideCounts& slide) {
  std::erase_if(slides_, [&slide](const std::weak_ptr<SlideCounts>& holder) {
    const std::shared_ptr<SlideCounts> held = holder.lock();
    // Expired slides are dropped too, so they cannot keep it held.
    return !held || held.get() == &slide;
  });
  return !forGood_ && slides_.empty();
}

SlideFill SlideFillRoom() {
  const DS_RenderContext* context = CurrentRenderContext();
  // A frame gone through ahead draws nothing: its sprites take none of the fill, and every draw notes its states.
  if (!gOpenSlide || context == nullptr || !FrameReachesTargets()) return {HUGE_VAL, HUGE_VAL, HUGE_VAL};
  const DS_RenderContext::Size canvas = context->Viewport();
  const double budget = kMaxFillCanvasesPerFrame * canvas.width * canvas.height;
  const double filled = gOpenSlide->filledThisFrame;
  // A 1920 x 1080 canvas gives a budget of 16,588,800 pixels.
  return {budget > filled ? budget - filled : 0.0, canvas.width, canvas.height};
}

void CountSlideFill(double pixels) {
  if (gOpenSlide) gOpenSlide->filledThisFrame += pixels;
}
