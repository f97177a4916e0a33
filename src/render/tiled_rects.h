#pragma once
// Disjoint pixel rectangles that hold many small ones, for passes held to what scattered content reaches: one
// box around sprites spread over a target holds mostly pixels none of them touches.
#include <array>
#include <cstddef>
#include <vector>

#include "platform/device/device.h"

// The rectangles added are gathered into the tiles of a grid over an area: each tile keeps the box around
// what fell into it. Finish then joins the boxes of a row that meet at the edge between their tiles. The
// result never holds a pixel twice, so that a pass that blends can be drawn once per rectangle. Storage
// grows with the grid only: adding and finishing allocate nothing once the grid has been sized.
class TiledRects {
 public:
  // The tiles' side in pixels; tests take smaller ones to have many tiles on a small target. Changed only
  // between uses (a Reset takes it).
  static inline LONG tileSize = 64;
  // More rectangles than this are not worth a draw each: Finish then reports failure.
  static constexpr size_t kMaxRects = 48;

  // Starts over, empty, within `area`.
  void Reset(const RECT& area);
  // Adds the pixels of `rect` that lie within the area.
  void Add(const RECT& rect);
  // Builds the rectangles from what was added; false when they are more than kMaxRects (Rects is then empty).
  bool Finish();

  const RECT* Rects() const { return rects_.data(); }
  size_t Count() const { return count_; }
  // True when nothing was added within the area.
  bool Empty() const { return used_.empty(); }

 private:
  RECT area_{};
  LONG tile_ = 64, columns_ = 0, rows_ = 0;
  std::vector<RECT> tiles_;   // per tile the box of what fell into it; empty (right <= left) when nothing did
  std::vector<size_t> used_;  // the tiles that hold something, to empty them again
  std::array<RECT, kMaxRects> rects_{};
  size_t count_ = 0;
};
