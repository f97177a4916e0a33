/*
 * Finds the part of a render target that is touched, in two forms. PixelBounds projects the
 * corners of 3D boxes into the viewport and keeps one running extent, which Rect turns into whole
 * pixels. PixelCells marks the cells of a coarse grid instead: Reset sizes it, Mark and Widen set
 * cells, and Rectangles merges them into a list kept until changed_ is set again.
 */
#include "render/pixel_bounds.h"

#include <algorithm>
#include <cmath>

// A false return can come after some corners were added, so the bounds then do not describe this
// box.
bool PixelBounds::Add(const D3DXMATRIX& worldViewProjection, const D3DXVECTOR3& low, const D3DXVECTOR3& high) {
  const float vx = static_cast<float>(viewport.X), vy = static_cast<float>(viewport.Y);
  const float vw = static_cast<float>(viewport.Width), vh = static_cast<float>(viewport.Height);
  for (int corner = 0; corner < 8; ++corner) {
    // Bits 0, 1 and 2 of the corner number choose high over low for x, y and z: corner 5 is
    // (high.x, low.y, high.z).
    const D3DXVECTOR3 p((corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y,
                        (corner & 4) ? high.z : low.z);
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &p, &worldViewProjection);
    // Behind the eye (or under a projection that does not divide) the box has no bounds on the target.
    if (!(clip.w > 1e-6f)) return false;
    // Pixel rows count downward, so y is turned over. In a 200 x 100 viewport at the origin, (0.5,
    // 0.5) after the divide lands at (150, 25).
    const float x = vx + (clip.x / clip.w + 1.0f) * 0.5f * vw;
    const float y = vy + (1.0f - clip.y / clip.w) * 0.5f * vh;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  return true;
}

RECT PixelBounds::Rect(int margin) const {
  RECT out{static_cast<LONG>(viewport.X), static_cast<LONG>(viewport.Y), static_cast<LONG>(viewport.X),
           static_cast<LONG>(viewport.Y)};
  if (!(left <= right) || !(top <= bottom)) return out;  // nothing added
  const float vx = static_cast<float>(viewport.X), vy = static_cast<float>(viewport.Y);
  const float vw = static_cast<float>(viewport.Width), vh = static_cast<float>(viewport.Height);
  const auto clampTo = [](float v, float low, float high) { return std::min(std::max(v, low), high); };
  const float m = static_cast<float>(margin);
  // Rounding goes outward to keep partly covered pixels: 10.3 to 20.2 with margin 1 becomes 9 to
  // 22. The clamp comes before the cast because converting a float beyond LONG's range is
  // undefined.
  out.left = static_cast<LONG>(clampTo(std::floor(left) - m, vx, vx + vw));
  out.right = static_cast<LONG>(clampTo(std::ceil(right) + m, vx, vx + vw));
  out.top = static_cast<LONG>(clampTo(std::floor(top) - m, vy, vy + vh));
  out.bottom = static_cast<LONG>(clampTo(std::ceil(bottom) + m, vy, vy + vh));
  // Bounds wholly outside the viewport clamp to a single edge; both sides are then collapsed to
  // make the rectangle empty.
  if (out.left >= out.right || out.top >= out.bottom) {
    out.right = out.left;
    out.bottom = out.top;
  }
  return out;
}

void PixelCells::Reset(uint32_t width, uint32_t height) {
  width_ = width;
  height_ = height;
  // Rounded up, so a partial cell at the right or bottom edge gets its own column or row.
  columns_ = static_cast<int>((width + kCell - 1) / kCell);
  rows_ = static_cast<int>((height + kCell - 1) / kCell);
  marked_.assign(static_cast<size_t>(columns_) * static_cast<size_t>(rows_), 0);
  changed_ = true;
}

void PixelCells::Mark(const RECT& box) {
  const LONG left = std::max<LONG>(box.left, 0), top = std::max<LONG>(box.top, 0);
  const LONG right = std::min<LONG>(box.right, static_cast<LONG>(width_));
  const LONG bottom = std::min<LONG>(box.bottom, static_cast<LONG>(height_));
  if (left >= right || top >= bottom) return;
  // The box's right and bottom are exclusive, so the last cell is the one holding pixel bottom - 1
  // or right - 1. A box ending exactly at kCell stays in cell 0.
  for (LONG row = top / kCell; row <= (bottom - 1) / kCell; ++row) {
    uint8_t* cells = marked_.data() + static_cast<size_t>(row) * static_cast<size_t>(columns_);
    std::fill(cells + left / kCell, cells + (right - 1) / kCell + 1, uint8_t{1});
  }
  changed_ = true;
}

void PixelCells::Widen(int pixels) {
  if (pixels <= 0 || marked_.empty()) return;
  // A pixel within `pixels` of one in a marked cell lies at most this many cells away along each axis.
  const int reach = (pixels + kCell - 1) / kCell;
  // Marks spread along rows into scratch_, then along columns back into marked_. Spreading in
  // place would let fresh marks spread again.
  scratch_.assign(marked_.size(), 0);
  for (int row = 0; row < rows_; ++row) {
    const uint8_t* from = marked_.data() + static_cast<size_t>(row) * static_cast<size_t>(columns_);
    uint8_t* to = scratch_.data() + static_cast<size_t>(row) * static_cast<size_t>(columns_);
    for (int column = 0; column < columns_; ++column) {
      if (from[column] == 0) continue;
      std::fill(to + std::max(column - reach, 0), to + std::min(column + reach, columns_ - 1) + 1, uint8_t{1});
    }
  }
  std::fill(marked_.begin(), marked_.end(), uint8_t{0});
  for (int row = 0; row < rows_; ++row) {
    const uint8_t* from = scratch_.data() + static_cast<size_t>(row) * static_cast<size_t>(columns_);
    for (int other = std::max(row - reach, 0); other <= std::min(row + reach, rows_ - 1); ++other) {
      uint8_t* to = marked_.data() + static_cast<size_t>(other) * static_cast<size_t>(columns_);
      for (int column = 0; column < columns_; ++column) to[column] |= from[column];
    }
  }
  changed_ = true;
}

const std::vector<RECT>& PixelCells::Rectangles() {
  if (!changed_) return rectangles_;
  changed_ = false;
  rectangles_.clear();
  open_.clear();  // the rectangles that reach the row above, left to right
  for (int row = 0; row < rows_; ++row) {
    const uint8_t* cells = marked_.data() + static_cast<size_t>(row) * static_cast<size_t>(columns_);
    const LONG top = static_cast<LONG>(row) * kCell;
    const LONG bottom = std::min<LONG>(top + kCell, static_cast<LONG>(height_));
    next_.clear();
    // Runs and open rectangles both go left to right, so `above` only moves forward within a row.
    size_t above = 0;
    for (int column = 0; column < columns_;) {
      if (cells[column] == 0) {
        ++column;
        continue;
      }
      int end = column;
      while (end < columns_ && cells[end] != 0) ++end;
      const LONG left = static_cast<LONG>(column) * kCell;
      const LONG right = std::min<LONG>(static_cast<LONG>(end) * kCell, static_cast<LONG>(width_));
      while (above < open_.size() && rectangles_[open_[above]].left < left) ++above;
      // Only a run with exactly the same edges is joined. Rows marked 110, 110 and 111 give one
      // rectangle two rows high and a wider one below it.
      if (above < open_.size() && rectangles_[open_[above]].left == left &&
          rectangles_[open_[above]].right == right) {
        rectangles_[open_[above]].bottom = bottom;  // the run below one of the same columns lengthens it
        next_.push_back(open_[above]);
      } else {
        next_.push_back(rectangles_.size());
        rectangles_.push_back(RECT{left, top, right, bottom});
      }
      column = end;
    }
    // A rectangle not continued in this row drops out here, so one unmarked row ends it for good.
    open_.swap(next_);
  }
  return rectangles_;
}

uint64_t PixelCells::Area() {
  uint64_t area = 0;
  // The rectangles do not overlap, so no pixel is counted twice.
  for (const RECT& r : Rectangles())
    area += static_cast<uint64_t>(r.right - r.left) * static_cast<uint64_t>(r.bottom - r.top);
  return area;
}
