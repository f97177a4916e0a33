// The disjoint rectangles gathered from many small ones: every pixel added is held, no pixel is held twice
// (a blending pass is drawn once per rectangle), nothing outside the area is held, the held pixels stay near
// what was added, and too many rectangles are refused rather than cut short.
#include "render/tiled_rects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Counts per pixel of a w x h grid how many rectangles hold it.
std::vector<int> Coverage(const RECT* rects, size_t count, LONG w, LONG h) {
  std::vector<int> hits(static_cast<size_t>(w * h), 0);
  for (size_t i = 0; i < count; ++i) {
    for (LONG y = std::max<LONG>(rects[i].top, 0); y < std::min(rects[i].bottom, h); ++y)
      for (LONG x = std::max<LONG>(rects[i].left, 0); x < std::min(rects[i].right, w); ++x)
        ++hits[static_cast<size_t>(y * w + x)];
  }
  return hits;
}

TEST(TiledRectsTest, HoldsEveryPixelAddedOnceAndNothingOutsideTheArea) {
  constexpr LONG kW = 300, kH = 200;
  const struct Row {
    std::string name;
    std::vector<RECT> added;
  } rows[] = {
      {"one small rectangle", {{10, 10, 20, 30}}},
      {"one across four tiles", {{50, 40, 90, 100}}},
      {"overlapping ones across a tile edge", {{60, 60, 70, 70}, {62, 55, 80, 66}, {30, 63, 64, 64}}},
      {"a row of neighbours joined across the tiles",
       {{0, 5, 64, 9}, {64, 7, 128, 12}, {128, 0, 192, 3}, {192, 2, 300, 4}}},
      {"touching a tile edge from the left only", {{40, 10, 64, 20}, {70, 10, 80, 20}}},
      {"partly and wholly outside the area", {{-20, -5, 5, 6}, {290, 190, 320, 230}, {400, 10, 420, 20}}},
      {"stars scattered over the area",
       {{3, 3, 14, 14},
        {61, 2, 70, 11},
        {120, 60, 131, 71},
        {250, 120, 262, 132},
        {127, 127, 129, 129},
        {190, 10, 200, 20},
        {10, 150, 24, 170},
        {63, 63, 66, 66},
        {280, 180, 300, 200},
        {100, 100, 101, 101},
        {5, 190, 15, 200},
        {200, 60, 230, 70}}},
      {"empty and inverted rectangles", {{10, 10, 10, 20}, {30, 30, 20, 40}}},
  };
  TiledRects tiles;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tiles.Reset({0, 0, kW, kH});
    for (const RECT& r : row.added) tiles.Add(r);
    ASSERT_TRUE(tiles.Finish());
    const std::vector<int> held = Coverage(tiles.Rects(), tiles.Count(), kW, kH);
    const std::vector<int> added = Coverage(row.added.data(), row.added.size(), kW, kH);
    int heldPixels = 0, addedPixels = 0;
    for (size_t i = 0; i < held.size(); ++i) {
      EXPECT_LE(held[i], 1) << "pixel (" << i % kW << ", " << i / kW << ") held twice";
      if (added[i] > 0) {
        EXPECT_EQ(held[i], 1) << "pixel (" << i % kW << ", " << i / kW << ") added, not held";
      }
      heldPixels += held[i] > 0;
      addedPixels += added[i] > 0;
    }
    for (size_t i = 0; i < tiles.Count(); ++i) {
      const RECT& r = tiles.Rects()[i];
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= kW && r.bottom <= kH && r.left < r.right &&
                  r.top < r.bottom)
          << "rectangle " << i << " (" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
    }
    // Scattered sprites do not come back as one box over them all.
    LONG left = kW, top = kH, right = 0, bottom = 0;
    for (const RECT& r : row.added) {
      if (r.left >= r.right || r.top >= r.bottom) continue;
      left = std::min(left, std::max<LONG>(r.left, 0));
      top = std::min(top, std::max<LONG>(r.top, 0));
      right = std::max(right, std::min(r.right, kW));
      bottom = std::max(bottom, std::min(r.bottom, kH));
    }
    if (row.added.size() > 8) {
      EXPECT_LT(heldPixels, (right - left) * (bottom - top) / 2);
    }
    EXPECT_EQ(tiles.Empty(), addedPixels == 0);
  }
}

TEST(TiledRectsTest, StartsOverOnResetAndRefusesTooManyRectangles) {
  TiledRects tiles;
  tiles.Reset({0, 0, 64 * 10, 64 * 10});
  tiles.Add({0, 0, 640, 640});
  ASSERT_TRUE(tiles.Finish());
  // The whole area: one rectangle per row of tiles.
  EXPECT_EQ(tiles.Count(), 10u);

  // A reset forgets what was added, on an area at an offset too.
  tiles.Reset({100, 50, 300, 150});
  tiles.Add({120, 60, 130, 70});
  ASSERT_TRUE(tiles.Finish());
  ASSERT_EQ(tiles.Count(), 1u);
  EXPECT_EQ(tiles.Rects()[0].left, 120);
  EXPECT_EQ(tiles.Rects()[0].bottom, 70);

  // A dot in every other tile of a 16 x 16 grid: more rectangles than are worth a draw each.
  tiles.Reset({0, 0, 64 * 16, 64 * 16});
  for (LONG y = 0; y < 16; ++y)
    for (LONG x = 0; x < 16; x += 2) tiles.Add({x * 64 + 5, y * 64 + 5, x * 64 + 6, y * 64 + 6});
  EXPECT_FALSE(tiles.Finish());
  EXPECT_EQ(tiles.Count(), 0u);
}

}  // namespace
