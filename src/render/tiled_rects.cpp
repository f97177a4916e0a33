/*
 * Gathers many small rectangles into few disjoint ones by way of a tile grid. Reset sizes the grid
 * and must come before Add, which clips a rectangle to the area and grows the box of each tile it
 * crosses. Finish turns those boxes into the result and leaves them as they are, so more can be
 * added and Finish called again.
 */
#include "render/tiled_rects.h"

#include <algorithm>

namespace {

bool IsEmpty(const RECT& r) {
  return r.left >= r.right || r.top >= r.bottom;
}

}  // namespace

// Empties only the tiles in used_, so the cost follows the earlier content, not the grid. Those
// indices stay valid because tiles_ never shrinks.
void TiledRects::Reset(const RECT& area) {
  for (size_t i : used_) tiles_[i] = RECT{};
  used_.clear();
  count_ = 0;
  area_ = area;
  tile_ = std::max<LONG>(tileSize, 1);
  const LONG width = std::max<LONG>(area.right - area.left, 0), height = std::max<LONG>(area.bottom - area.top, 0);
  // Rounded up so that a partial tile counts: 130 pixels at 64 a tile give 3 columns.
  columns_ = (width + tile_ - 1) / tile_;
  rows_ = (height + tile_ - 1) / tile_;
  const size_t tiles = static_cast<size_t>(columns_ * rows_);
  if (tiles_.size() < tiles) {
    tiles_.resize(tiles, RECT{});
    used_.reserve(tiles);
  }
}

void TiledRects::Add(const RECT& rect) {
  const RECT r{std::max(rect.left, area_.left), std::max(rect.top, area_.top), std::min(rect.right, area_.right),
               std::min(rect.bottom, area_.bottom)};
  if (IsEmpty(r)) return;
  // Right and bottom are exclusive, hence the - 1: with the area at 0, a rectangle from 60 to 128
  // covers columns 0 and 1, not 2.
  const LONG c0 = (r.left - area_.left) / tile_, c1 = (r.right - 1 - area_.left) / tile_;
  const LONG r0 = (r.top - area_.top) / tile_, r1 = (r.bottom - 1 - area_.top) / tile_;
  for (LONG row = r0; row <= r1; ++row) {
    for (LONG column = c0; column <= c1; ++column) {
      const LONG x = area_.left + column * tile_, y = area_.top + row * tile_;
      const RECT part{std::max(r.left, x), std::max(r.top, y), std::min(r.right, x + tile_),
                      std::min(r.bottom, y + tile_)};
      const size_t i = static_cast<size_t>(row * columns_ + column);
      RECT& tile = tiles_[i];
      if (IsEmpty(tile)) {
        tile = part;
        used_.push_back(i);
      } else {
        tile = {std::min(tile.left, part.left), std::min(tile.top, part.top), std::max(tile.right, part.right),
                std::max(tile.bottom, part.bottom)};
      }
    }
  }
}

bool TiledRects::Finish() {
  count_ = 0;
  for (LONG row = 0; row < rows_; ++row) {
    bool open = false;  // the last rectangle reaches this row's current tile edge
    for (LONG column = 0; column < columns_; ++column) {
      const RECT& tile = tiles_[static_cast<size_t>(row * columns_ + column)];
      if (IsEmpty(tile)) {
        open = false;
        continue;
      }
      const LONG edge = area_.left + column * tile_;
      // Boxes 10..64 and 64..90 become 10..90, with the height of both.
      if (open && tile.left == edge) {
        // The two boxes meet at the tiles' common edge: one rectangle over both, still within their tiles.
        RECT& last = rects_[count_ - 1];
        last.right = tile.right;
        last.top = std::min(last.top, tile.top);
        last.bottom = std::max(last.bottom, tile.bottom);
      } else {
        if (count_ == kMaxRects) {
          count_ = 0;
          return false;
        }
        rects_[count_++] = tile;
      }
      open = tile.right == edge + tile_;
    }
  }
  return true;
}
