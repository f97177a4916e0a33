#pragma once
// The pixels of a viewport that boxes drawn through it can touch, for passes held to what their content
// reaches.
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/device/device.h"
#include "platform/math/d3dx_math.h"

// The pixels of a viewport that boxes drawn through it cover, gathered box by box.
struct PixelBounds {
  D3DVIEWPORT9 viewport{};
  float left = std::numeric_limits<float>::infinity(), top = left, right = -left, bottom = -left;
  // Adds the eight corners of the box low..high under `worldViewProjection`; false when one lies behind
  // the eye (the box then has no bounds on the target).
  bool Add(const D3DXMATRIX& worldViewProjection, const D3DXVECTOR3& low, const D3DXVECTOR3& high);
  // The whole pixels that hold what was added, widened by `margin` and kept within the viewport; an
  // empty rectangle at the viewport's corner when nothing was added.
  RECT Rect(int margin) const;
};

// The cells of a target (kCell pixels a side) that content drawn on it can reach, marked box by box, and
// the rectangles of pixels they make: runs of marked cells along each row of cells, a run merged with the
// one below it when both span the same columns. A pass held to them draws every pixel the content can reach
// and few more, however scattered the content. Nothing is allocated once the grid has had its size.
class PixelCells {
 public:
  static constexpr int kCell = 8;

  // No cells marked, over a target of width x height pixels.
  void Reset(uint32_t width, uint32_t height);
  // Marks the cells that hold any pixel of `box` (right and bottom exclusive) within the target.
  void Mark(const RECT& box);
  // Marks, besides, every cell within `pixels` of a marked one along each axis: those holding the pixels
  // within that distance of a marked pixel.
  void Widen(int pixels);
  // The rectangles of the marked cells, within the target.
  const std::vector<RECT>& Rectangles();
  // The pixels the rectangles hold.
  uint64_t Area();

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }

 private:
  uint32_t width_ = 0, height_ = 0;
  int columns_ = 0, rows_ = 0;
  std::vector<uint8_t> marked_, scratch_;
  std::vector<RECT> rectangles_;
  std::vector<size_t> open_, next_;  // Rectangles' rectangles ending on the row above and on this one
  bool changed_ = true;
};
