// The water ring light without a device: the refraction table, the damping, the surface sizes, the waves
// and the strip that covers the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "lights/water_ring_light.h"
#include "platform/sys/crt_rand.h"

namespace {

TEST(WaterRing, RefractionTable) {
  const WaterRefractionTable& table = GetWaterRefractionTable();
  const float st = 1.0f / 1.333f;  // straight down: sin 90 degrees over the index
  // The refracted sine is about 0.75, which makes k1, cosine over sine, about 0.88.
  EXPECT_NEAR(table[0].k1, std::sqrt(1.0f - st * st) / st, 1e-5f);
  EXPECT_NEAR(table[0].k2, -st, 1e-6f);
  EXPECT_EQ(table[0].colour, 0xFD000000u);
  EXPECT_EQ(table[255].colour, 0u);
  // Alpha falls with the cube of 255 - index: 127 cubed is 2048383, and shifting by 16 leaves 31
  // in the top byte. The same rule gives 253 at entry 0 and zero at entry 255.
  EXPECT_EQ(table[128].colour, uint32_t((127u * 127u * 127u) >> 16) << 24);
}

TEST(WaterRing, DampingByRawValue) {
  // The raw values 49 and 50 stand on both sides of the bend: below it a unit adds 0.0018, while
  // the 50 units above it add 0.009 together.
  for (const auto& [raw, damping] :
       {std::pair{0u, 0.9f}, {25u, 0.945f}, {49u, 0.9882f}, {50u, 0.99f}, {100u, 0.999f}})
    EXPECT_NEAR(WaterDamping(raw), damping, 1e-6f) << raw;
}

TEST(WaterRing, SurfaceSizes) {
  struct Row {
    unsigned resolution, stretch;
    float scale;
    int columns, rows;
  };
  // Resolution 100 doubles both sides to 256, and stretch 100 then halves the columns and doubles
  // the rows, keeping 65536 vertices. A resolution of 1 is too small a change to leave 128 x 128.
  for (const Row& r : {Row{0, 0, 1.0f, 128, 128},
                       {100, 0, 1.0f, 256, 256},
                       {100, 100, 1.0f, 128, 512},
                       {0, 0, 0.75f, 128, 96},
                       {0, 0, 0.001f, 128, 4},
                       {4000000000u, 4000000000u, 1.0f, 4, 16384},
                       {1, 0, 1.0f, 128, 128}}) {
    const WaterGridSize size = WaterSurfaceSize(r.resolution, r.stretch, r.scale);
    EXPECT_EQ(size.columns, r.columns) << r.resolution << " " << r.stretch << " " << r.scale;
    EXPECT_EQ(size.rows, r.rows) << r.resolution << " " << r.stretch << " " << r.scale;
    // WriteIndices fills 16-bit indices, so a larger grid would have vertices the strip cannot
    // name.
    EXPECT_LE(size.columns * size.rows, 65536);
  }
}

TEST(WaterRing, ADropSpreadsAndTheMeanLevelStaysAtZero) {
  platform::SRand(5);
  WaterSurface surface;
  surface.Resize({32, 32}, 1.0f);
  surface.AddRandomDrop();
  float total = 0;
  for (const auto& cell : surface.cells) total += cell.height;
  // The drop only takes height away, so right after it the sum is -dropDepth and not zero.
  EXPECT_NEAR(total, -surface.dropDepth, 1e-5f);
  for (int step = 0; step < 10; ++step) surface.StepCells();
  float sum = 0;
  int moving = 0;
  for (const auto& cell : surface.cells) {
    sum += cell.height;
    moving += std::fabs(cell.height) > 1e-6f ? 1 : 0;
  }
  // Ten steps later the heights must cancel out again, within rounding, or the water level would
  // drift as drops add up.
  EXPECT_NEAR(sum, 0.0f, 1e-4f);
  EXPECT_GT(moving, 9);
}

TEST(WaterRing, AFlatSurfaceShowsThePictureUndisplacedAtItsCentre) {
  WaterSurface surface;
  surface.Resize({5, 5}, 1.0f);
  std::vector<WaterVertex> vertices(25);
  // Vertices are stored row by row, so 12 is the centre, 10 and 14 are the ends of its row, and 24
  // is the last corner. The point passed in is directly above the centre.
  surface.WriteVertices(vertices.data(), D3DXVECTOR3(0, 120, 0));
  const WaterVertex& centre = vertices[12];
  EXPECT_FLOAT_EQ(centre.x, 0.0f);
  EXPECT_FLOAT_EQ(centre.z, 0.0f);
  EXPECT_FLOAT_EQ(centre.ny, 1.0f);
  EXPECT_NEAR(centre.u, 0.5f, 1e-5f);
  EXPECT_NEAR(centre.v, 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(vertices[0].x, -15.0f);
  EXPECT_FLOAT_EQ(vertices[24].z, 15.0f);
  EXPECT_LT(vertices[10].u, centre.u);  // left of the centre shows the picture's left
  EXPECT_GT(vertices[14].u, centre.u);
  for (const WaterVertex& v : vertices) EXPECT_TRUE(std::isfinite(v.u) && std::isfinite(v.v));
}

// The surface's strip must tile the grid exactly: every triangle inside one cell (no sliver to a far
// vertex), every cell's four quarter points covered, and the triangles' area adding up to the grid's.
TEST(WaterRing, TheStripCoversEveryCellOfTheGridOnce) {
  for (const auto& [gridColumns, rows] :
       {std::pair{4, 4}, {6, 4}, {4, 6}, {8, 6}, {12, 30}, {128, 96}, {128, 128}, {4, 16384}}) {
    // A plain variable: a lambda below captures it (clang 14 does not capture structured bindings).
    const int columns = gridColumns;
    WaterSurface surface;
    surface.Resize({columns, rows}, 1.0f);
    const int n = surface.VertexCount();
    std::vector<uint16_t> indices(static_cast<size_t>(surface.IndexCount()));
    ASSERT_GE(indices.size(), 3u);
    surface.WriteIndices(indices.data());
    struct Point {
      double r, c;
    };
    const auto point = [&](uint16_t i) { return Point{double(i / columns), double(i % columns)}; };
    const auto cross = [](Point a, Point b, Point p) {
      return (b.c - a.c) * (p.r - a.r) - (b.r - a.r) * (p.c - a.c);
    };
    std::vector<std::vector<std::array<Point, 3>>> inCell(static_cast<size_t>((rows - 1) * (columns - 1)));
    double area = 0;
    int stray = 0;
    // Each index after the second closes a triangle with the two before it, so n indices give n -
    // 2 triangles, flat ones included.
    for (size_t i = 2; i < indices.size(); ++i) {
      ASSERT_LT(indices[i], n);
      const std::array<Point, 3> t = {point(indices[i - 2]), point(indices[i - 1]), point(indices[i])};
      const double twice = std::abs(cross(t[0], t[1], t[2]));
      // Flat triangles cover nothing, and their corners may be far apart, so they must be skipped
      // before the one-cell check.
      if (twice == 0) continue;
      area += twice / 2;
      // The braced list makes minmax return copies; the row and column ranges also give the cell's
      // top left corner.
      const auto [r0, r1] = std::minmax({t[0].r, t[1].r, t[2].r});
      const auto [c0, c1] = std::minmax({t[0].c, t[1].c, t[2].c});
      if (r1 - r0 > 1 || c1 - c0 > 1) {
        ++stray;
        continue;
      }
      inCell[static_cast<size_t>(r0 * (columns - 1) + c0)].push_back(t);
    }
    EXPECT_EQ(stray, 0) << columns << "x" << rows;
    // Every triangle counted in a cell has area 0.5, so the total allows two per cell on average,
    // and the hole check below shows that none is left short.
    EXPECT_DOUBLE_EQ(area, double(columns - 1) * (rows - 1)) << columns << "x" << rows;
    int holes = 0;
    for (int r = 0; r + 1 < rows; ++r) {
      for (int c = 0; c + 1 < columns; ++c) {
        // Two of the four points lie on the cell's diagonal, and the other two are in opposite
        // halves, so each half is tested by a point of its own.
        for (const Point& q : {Point{r + 0.25, c + 0.25}, Point{r + 0.25, c + 0.75}, Point{r + 0.75, c + 0.25},
                               Point{r + 0.75, c + 0.75}}) {
          const auto& triangles = inCell[static_cast<size_t>(r * (columns - 1) + c)];
          const bool covered = std::any_of(triangles.begin(), triangles.end(), [&](const std::array<Point, 3>& t) {
            const double a = cross(t[0], t[1], q), b = cross(t[1], t[2], q), d = cross(t[2], t[0], q);
            // A point is inside when it is on the same side of all three edges. Either sign will
            // do, since winding alternates along a strip, and zero takes in points on an edge.
            return (a >= 0 && b >= 0 && d >= 0) || (a <= 0 && b <= 0 && d <= 0);
          });
          if (!covered) ++holes;
        }
      }
    }
    EXPECT_EQ(holes, 0) << columns << "x" << rows;
  }
}

}  // namespace
