#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "render/pixel_bounds.h"

namespace {

// The rectangles of the marked cells cover each pixel of the target once where its cell lies within the
// widening (in cells) of a cell that holds a pixel of a box, and no other pixel: checked pixel by pixel
// against that rule on targets whose sides are not whole cells, with boxes over the edges, boxes apart and
// together, and runs that merge across rows and that do not.
TEST(PixelCellsTest, RectanglesCoverTheCellsReachedOnceEach) {
  constexpr int C = PixelCells::kCell;
  const struct {
    uint32_t width, height;
    std::vector<RECT> boxes;
    int widen;  // pixels
  } cases[] = {
      {50, 30, {}, 4},
      {50, 30, {{3, 3, 5, 5}}, 0},
      {50, 30, {{3, 3, 5, 5}}, 4},
      {50, 30, {{-10, 20, 4, 40}, {45, -3, 60, 2}}, 9},                  // over the edges
      {61, 37, {{0, 0, 9, 9}, {17, 0, 25, 30}, {40, 12, 41, 13}}, 0},    // runs of one and of several cells
      {61, 37, {{8, 8, 16, 24}, {8, 24, 40, 25}, {30, 0, 31, 37}}, 12},  // merged rows, then split
      {61, 37, {{5, 5, 5, 9}, {20, 20, 10, 30}}, 4},                     // empty boxes mark nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << c.boxes.size() << " boxes, widen "
                                    << c.widen);
    PixelCells cells;
    cells.Reset(c.width, c.height);
    for (const RECT& box : c.boxes) cells.Mark(box);
    cells.Widen(c.widen);
    const int reach = (c.widen + C - 1) / C;
    const int columns = static_cast<int>((c.width + C - 1) / C), rows = static_cast<int>((c.height + C - 1) / C);
    std::vector<int> held(static_cast<size_t>(columns) * rows, 0);
    for (const RECT& box : c.boxes) {
      for (LONG y = std::max<LONG>(box.top, 0); y < std::min<LONG>(box.bottom, c.height); ++y)
        for (LONG x = std::max<LONG>(box.left, 0); x < std::min<LONG>(box.right, c.width); ++x)
          held[static_cast<size_t>(y / C) * columns + x / C] = 1;
    }
    std::vector<int> covered(size_t{c.width} * c.height, 0);
    for (const RECT& r : cells.Rectangles()) {
      ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= static_cast<LONG>(c.width) &&
                  r.bottom <= static_cast<LONG>(c.height) && r.left < r.right && r.top < r.bottom);
      for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) ++covered[static_cast<size_t>(y) * c.width + x];
    }
    uint64_t area = 0;
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        const int cx = static_cast<int>(x) / C, cy = static_cast<int>(y) / C;
        int expected = 0;
        for (int oy = -reach; oy <= reach; ++oy)
          for (int ox = -reach; ox <= reach; ++ox) {
            const int hx = cx + ox, hy = cy + oy;
            if (hx >= 0 && hy >= 0 && hx < columns && hy < rows && held[static_cast<size_t>(hy) * columns + hx])
              expected = 1;
          }
        ASSERT_EQ(covered[size_t{y} * c.width + x], expected) << "at " << x << ", " << y;
        area += static_cast<uint64_t>(expected);
      }
    }
    EXPECT_EQ(cells.Area(), area);
  }
}

}  // namespace
