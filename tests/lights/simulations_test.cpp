// The lights' device-free logic: the matrix code grid and cursor, the water ring's table, sizes and
// surface, the glass ball's maps and shape, the lake's layout and the flame band.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "lights/simulations.h"
#include "platform/sys/crt_rand.h"

namespace {

// ---- Matrix code ----------------------------------------------------------------------------------------

TEST(MatrixCodeGrid, DropChanceByDensity) {
  // The pairs stand on both sides of the band edges: 9 gives 85 but 10 gives 60, and 89 gives 2
  // but 90 gives 1. A higher density gives a smaller number, and even 150 still gives 1, not zero.
  const std::pair<int, int> rows[] = {{0, 85},  {9, 85},  {10, 60}, {14, 60}, {15, 45}, {20, 25}, {25, 20},
                                      {30, 15}, {35, 10}, {44, 10}, {45, 8},  {50, 7},  {55, 5},  {64, 5},
                                      {65, 3},  {79, 3},  {80, 2},  {89, 2},  {90, 1},  {150, 1}};
  for (const auto& [density, chance] : rows) EXPECT_EQ(MatrixGrid::DropChance(density), chance) << density;
}

TEST(MatrixCodeGrid, SizeFromTheSceneAndCellSize) {
  MatrixCodeSettings settings;
  settings.cellSize = 16;
  // Each side is the number of whole cells that fit, plus one, so a partly covered edge still has
  // cells: 800 / 16 + 1 = 51 columns, and 600 / 16 rounds down to 37, which makes 38 rows.
  const MatrixGrid grid(settings, 800, 600);
  EXPECT_EQ(grid.columns, 51);
  EXPECT_EQ(grid.rows, 38);
  settings.cellSize = 0;  // behaves as 1
  const MatrixGrid fine(settings, 10, 5);
  EXPECT_EQ(fine.columns, 11);
  EXPECT_EQ(fine.rows, 6);
}

TEST(MatrixCodeGrid, StreamsPushDownAndLeaveAFadingTrail) {
  MatrixCodeSettings settings;
  settings.cellSize = 10;
  MatrixGrid grid(settings, 0, 30);  // one column, four rows
  ASSERT_EQ(grid.rows, 4);
  // WriteCell takes glyph, column, row, while Cell takes row, column. A row of -1 pushes the
  // column down by one and puts the glyph in at the top, so writing 5 and then 6 leaves 6 above 5.
  grid.WriteCell(5, 0, -1);
  grid.WriteCell(6, 0, -1);
  EXPECT_EQ(MatrixGrid::Glyph(grid.Cell(0, 0)), 6);
  EXPECT_EQ(MatrixGrid::Glyph(grid.Cell(1, 0)), 5);
  EXPECT_EQ(MatrixGrid::Fade(grid.Cell(0, 0)), 0);
  // Empty glyphs enter at the top: once a glyph has nothing above it, it keeps its place and fades out.
  grid.WriteCell(0, 0, -1);
  // The first empty write left the column as 0, 6, 5. Now the 6 in row 1 has an empty cell above
  // it, so it stays there with its fade lowered to -1, while a copy with fade 0 moves on to row 2
  // and the 5 moves to row 3.
  grid.WriteCell(0, 0, -1);
  EXPECT_EQ(MatrixGrid::Glyph(grid.Cell(0, 0)), 0);
  EXPECT_EQ(MatrixGrid::Glyph(grid.Cell(1, 0)), 6);
  EXPECT_EQ(MatrixGrid::Fade(grid.Cell(1, 0)), -1);
  EXPECT_EQ(MatrixGrid::Glyph(grid.Cell(2, 0)), 6);
  EXPECT_EQ(MatrixGrid::Fade(grid.Cell(2, 0)), 0);
  EXPECT_EQ(MatrixGrid::Glyph(grid.Cell(3, 0)), 5);
  // A push changes the whole column, so the flag is expected on all four rows, the empty top one
  // and the fading one included.
  for (int r = 0; r < 4; ++r) EXPECT_TRUE(grid.Cell(r, 0) & MatrixGrid::kDirty);
}

TEST(MatrixCodeGrid, HeadsWriteInPlaceWithABrightStartAndNothingPastTheGrid) {
  platform::SRand(3);
  MatrixCodeSettings settings;
  settings.cellSize = 10;
  MatrixGrid grid(settings, 20, 20);
  // A row of zero or more writes in place and pushes nothing. With 20 / 10 + 1 = 3 rows, row 2 is
  // the last one.
  grid.WriteCell(4, 1, 2);
  EXPECT_EQ(MatrixGrid::Glyph(grid.Cell(2, 1)), 4);
  // The starting fade may be 1 or 2, both above the 0 that a pushed glyph starts with, and the
  // check takes either.
  const int fade = MatrixGrid::Fade(grid.Cell(2, 1));
  EXPECT_TRUE(fade == 1 || fade == 2);
  const std::vector<uint32_t> before = grid.cells;
  // Row 3 is one past the end, so the write must be dropped. Comparing all the cells also catches
  // a write that lands in some other cell.
  grid.WriteCell(4, 1, 3);
  EXPECT_EQ(grid.cells, before);
}

TEST(MatrixCodeGrid, CursorHandsOutGlyphCellsInRowOrderWithTheirClass) {
  MatrixCodeSettings settings;
  settings.cellSize = 10;
  settings.glyphCount = 4;
  MatrixGrid grid(settings, 20, 10);  // 3 x 2
  // This cell is in the last column of the top row, yet it must come out before the cells of row
  // 1, which tells row order from column order. The fades -1, 0 and 2 used here lead to classes 0,
  // 1 and 2.
  uint32_t& faded = grid.Cell(0, 2);
  MatrixGrid::SetGlyph(faded, 1);
  MatrixGrid::SetFade(faded, -1);
  faded |= MatrixGrid::kDirty;
  MatrixGrid::SetGlyph(grid.Cell(1, 0), 2);
  MatrixGrid::SetGlyph(grid.Cell(1, 1), 3);
  MatrixGrid::SetFade(grid.Cell(1, 1), 2);
  MatrixGridCursor cursor(&grid);
  cursor.Restart();
  struct Expected {
    float x, y, v0;
    int glyphClass;
  };
  // Positions are cell centres: column 2 of 10-wide cells gives x = 25. Glyph numbers start at 1
  // and each takes 1 / glyphCount of the texture's height, so glyph 3 of 4 runs from (3 - 1) / 4 =
  // 0.5 to 0.75.
  for (const Expected& e : {Expected{25, 5, 0.0f, 0}, {5, 15, 0.25f, 1}, {15, 15, 0.5f, 2}}) {
    MatrixQuad quad;
    cursor.Next(quad);
    EXPECT_EQ(quad.x, e.x);
    EXPECT_EQ(quad.y, e.y);
    EXPECT_FLOAT_EQ(quad.v0, e.v0);
    EXPECT_FLOAT_EQ(quad.v1, e.v0 + 0.25f);
    EXPECT_EQ(quad.glyphClass, e.glyphClass);
    EXPECT_EQ(quad.colourMask, 0xFFFFFFFFu);
  }
  MatrixQuad rest;
  // Once the glyph cells are used up, Next still fills the quad, with a mask whose alpha byte is
  // zero, and visible stays at 3. A caller can therefore ask for a fixed number of quads.
  cursor.Next(rest);
  EXPECT_EQ(rest.colourMask, 0x00FFFFFFu);
  EXPECT_EQ(cursor.visible, 3);
  // The faded trail cell was aged as it was handed out: its glyph is gone.
  EXPECT_EQ(MatrixGrid::Glyph(grid.Cell(0, 2)), 0);
}

TEST(MatrixCodeGrid, DegenerateGridsAndCountsNeitherHangNorDivideByZero) {
  platform::SRand(1);
  MatrixCodeSettings settings;
  settings.cellSize = 100;
  settings.flicker = 1;
  settings.startMode = 1;  // heads only
  settings.density = 100;
  // The cell is larger than the scene, so the grid is 50 / 100 + 1 = 1 cell each way. Counts of 0
  // and 1 mark nothing; from 2 up the single cell is marked, and a million must end there too
  // instead of waiting for cells that do not exist.
  for (const int glitches : {0, 1, 2, 1000000}) {
    settings.glitchCount = glitches;
    MatrixGrid grid(settings, 50, 50);  // one column, one row
    grid.ShuffleGlitches();
    const auto marked =
        std::count_if(grid.cells.begin(), grid.cells.end(), [](uint32_t c) { return c & MatrixGrid::kGlitching; });
    EXPECT_EQ(marked, glitches >= 2 ? 1 : 0) << glitches;
    for (int step = 0; step < 50; ++step) StepMatrixColumns(grid, 0, 1);
    EXPECT_EQ(grid.columnStates[0].headRow, -1);  // one row: drops become streams
  }
}

TEST(MatrixCodeGrid, TheSimulationFillsTheScreenOverFrames) {
  platform::SRand(7);
  MatrixCodeSettings settings;
  settings.cellSize = 16;
  settings.density = 100;
  settings.startMode = 2;
  settings.glyphCount = 10;
  MatrixGrid grid(settings, 320, 240);
  MatrixGridCursor cursor(&grid);
  const int quads = grid.columns * grid.rows;
  for (int frame = 0; frame < 60; ++frame) {
    cursor.Restart();
    // The columns are stepped after Restart and before the cells are handed out. Next also ages
    // fading cells, so the loop below is part of the simulation and not just a way of reading it.
    StepMatrixColumns(grid, cursor.previousVisible, quads);
    MatrixQuad quad;
    for (int i = 0; i < quads; ++i) cursor.Next(quad);
  }
  // The grid has 21 x 16 = 336 cells, so the last frame must show more than 33 glyphs and cannot
  // show more than 336.
  EXPECT_GT(cursor.visible, quads / 10);
  EXPECT_LE(cursor.visible, quads);
}

TEST(MatrixCodeGrid, GlyphColoursByClassAndBackgroundMode) {
  MatrixQuad quad;
  struct Row {
    int glyphClass;
    bool luminance;
    uint32_t colour;
  };
  // Opacity 1, luminance 0.5, glyph colour green, highlight colour red (COLORREFs).
  for (const Row& row : {Row{0, false, 0x7F00FF00},
                         {1, false, 0xFF00FF00},
                         {2, false, 0xFFFF0000},
                         {0, true, 0x7F00FF00},
                         {1, true, 0x7F00FF00},
                         {2, true, 0xFFFF0000}}) {
    // Without luminance, class 0 gets half the opacity (127, or 0x7F) and classes 1 and 2 get all
    // of it. With luminance 0.5 only class 1 changes, to 0x7F. A COLORREF keeps red in its low
    // byte, so 0x000000FF comes out as 0xFFFF0000.
    quad.glyphClass = row.glyphClass;
    EXPECT_EQ(MatrixGlyphColour(quad, 1.0f, row.luminance, 0.5f, 0x0000FF00, 0x000000FF), row.colour)
        << row.glyphClass << " " << row.luminance;
  }
  quad.colourMask = 0x00FFFFFF;
  // The quad still has class 2 from the last row, which is opaque without the mask, so the zero
  // alpha comes from colourMask.
  EXPECT_EQ(MatrixGlyphColour(quad, 1.0f, false, 0.0f, 0x0000FF00, 0x000000FF) >> 24, 0u);
}

// ---- Water ring -----------------------------------------------------------------------------------------

TEST(WaterRing, RefractionTable) {
  const WaterRefractionTable& table = GetWaterRefractionTable();
  const float st = 1.0f / 1.333f;  // straight down: sin 90 degrees over the index
  // With st about 0.75, k1 is the cotangent of the refracted angle, about 0.88, and k2 is its
  // negated sine.
  EXPECT_NEAR(table[0].k1, std::sqrt(1.0f - st * st) / st, 1e-5f);
  EXPECT_NEAR(table[0].k2, -st, 1e-6f);
  EXPECT_EQ(table[0].colour, 0xFD000000u);
  EXPECT_EQ(table[255].colour, 0u);
  // The alpha is (255 - index) cubed, shifted right by 16: 255 cubed gives 253 (0xFD) for entry 0,
  // and 127 cubed gives 31 for entry 128. The colour bytes stay zero.
  EXPECT_EQ(table[128].colour, uint32_t((127u * 127u * 127u) >> 16) << 24);
}

TEST(WaterRing, DampingByRawValue) {
  // Up to 50 the damping climbs by 0.0018 per unit, as in 0.9 + 49 * 0.0018 = 0.9882. From 50 to
  // 100 it gains only another 0.009, staying below 1 so that waves die out.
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
  // Scale multiplies the rows, 128 * 0.75 = 96, and they never drop below 4 here, even where 128 *
  // 0.001 is less than one. Huge raw values must end at a bounded size instead of overflowing.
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
    // The strip's indices are 16 bits wide, so 65536 vertices, numbered 0 to 65535, is the most
    // they can address.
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
  // One drop lowers the surface by dropDepth in total, so the sum starts off zero; the steps below
  // have to bring it back.
  EXPECT_NEAR(total, -surface.dropDepth, 1e-5f);
  for (int step = 0; step < 10; ++step) surface.StepCells();
  float sum = 0;
  int moving = 0;
  for (const auto& cell : surface.cells) {
    sum += cell.height;
    moving += std::fabs(cell.height) > 1e-6f ? 1 : 0;
  }
  EXPECT_NEAR(sum, 0.0f, 1e-4f);
  EXPECT_GT(moving, 9);
}

TEST(WaterRing, AFlatSurfaceShowsThePictureUndisplacedAtItsCentre) {
  WaterSurface surface;
  surface.Resize({5, 5}, 1.0f);
  std::vector<WaterVertex> vertices(25);
  // The point (0, 120, 0) is straight above the middle of the 5 x 5 grid, which is vertex 2 * 5 +
  // 2 = 12. Nothing is shifted sideways there, so the texture coordinates are exactly the
  // picture's middle.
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
  // The sizes cover square, wide and tall grids, and 4 x 16384 uses the full 16-bit index range.
  for (const auto& [columns, rows] :
       {std::pair{4, 4}, {6, 4}, {4, 6}, {8, 6}, {12, 30}, {128, 96}, {128, 128}, {4, 16384}}) {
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
    // This is twice the signed area of a, b, p; its sign tells on which side of the line a-b the
    // point p lies.
    const auto cross = [](Point a, Point b, Point p) { return (b.c - a.c) * (p.r - a.r) - (b.r - a.r) * (p.c - a.c); };
    std::vector<std::vector<std::array<Point, 3>>> inCell(static_cast<size_t>((rows - 1) * (columns - 1)));
    double area = 0;
    int stray = 0;
    // In a strip each index from the third on forms a triangle with the two before it.
    for (size_t i = 2; i < indices.size(); ++i) {
      ASSERT_LT(indices[i], n);
      const std::array<Point, 3> t = {point(indices[i - 2]), point(indices[i - 1]), point(indices[i])};
      const double twice = std::abs(cross(t[0], t[1], t[2]));
      // Triangles without area, such as those made by a repeated index, draw nothing and are left
      // out.
      if (twice == 0) continue;
      area += twice / 2;
      const auto [r0, r1] = std::minmax({t[0].r, t[1].r, t[2].r});
      const auto [c0, c1] = std::minmax({t[0].c, t[1].c, t[2].c});
      if (r1 - r0 > 1 || c1 - c0 > 1) {
        ++stray;
        continue;
      }
      inCell[static_cast<size_t>(r0 * (columns - 1) + c0)].push_back(t);
    }
    EXPECT_EQ(stray, 0) << columns << "x" << rows;
    // A triangle inside one cell with its corners on grid points has area 0.5, so a 4 x 4 grid
    // needs 18 of them to reach 9. An overlap would raise the sum even where no hole shows.
    EXPECT_DOUBLE_EQ(area, double(columns - 1) * (rows - 1)) << columns << "x" << rows;
    int holes = 0;
    for (int r = 0; r + 1 < rows; ++r) {
      for (int c = 0; c + 1 < columns; ++c) {
        // Whichever diagonal splits a cell, two of these points lie on it and the other two fall
        // one in each half, so a single missing triangle leaves a hole.
        for (const Point& q : {Point{r + 0.25, c + 0.25}, Point{r + 0.25, c + 0.75}, Point{r + 0.75, c + 0.25},
                               Point{r + 0.75, c + 0.75}}) {
          const auto& triangles = inCell[static_cast<size_t>(r * (columns - 1) + c)];
          const bool covered = std::any_of(triangles.begin(), triangles.end(), [&](const std::array<Point, 3>& t) {
            const double a = cross(t[0], t[1], q), b = cross(t[1], t[2], q), d = cross(t[2], t[0], q);
            // Both signs count, as the winding of strip triangles alternates, and zero counts
            // because points on the diagonal belong to the cell.
            return (a >= 0 && b >= 0 && d >= 0) || (a <= 0 && b <= 0 && d <= 0);
          });
          if (!covered) ++holes;
        }
      }
    }
    EXPECT_EQ(holes, 0) << columns << "x" << rows;
  }
}

// ---- Glass ball -----------------------------------------------------------------------------------------

TEST(GlassBall, RefractionMapBendsTowardsTheRimAndIsFlatOutside) {
  const auto map = BuildGlassRefractionMap();
  const auto at = [&](int r, int c) { return map[static_cast<size_t>(r) * 256 + c]; };
  // The corner is about 181 texels from the middle, outside the ball's radius of about 128, so it
  // holds no offset. Inside, element 0 is the horizontal offset and element 1 the vertical one,
  // each negative left of or above the middle.
  EXPECT_EQ(at(0, 0)[0], 0);
  EXPECT_EQ(at(0, 0)[1], 0);
  EXPECT_LT(at(128, 60)[0], 0);
  EXPECT_GT(at(128, 200)[0], 0);
  EXPECT_LT(at(60, 128)[1], 0);
  EXPECT_GT(at(200, 128)[1], 0);
  EXPECT_LT(std::abs(at(128, 128)[0]), 100);
  EXPECT_GT(at(128, 250)[0], 10000);  // steep at the rim
}

TEST(GlassBall, DiscMaskAndGradient) {
  // The middle is at 512: 508 texels away is still inside and gives 0, while 509 is outside and
  // gives 255.
  EXPECT_EQ(GlassDiscMaskTexel(512, 512), 0);
  EXPECT_EQ(GlassDiscMaskTexel(512, 1020), 0);
  EXPECT_EQ(GlassDiscMaskTexel(512, 1021), 255);
  EXPECT_EQ(GlassDiscMaskTexel(0, 0), 255);
  // Row 0 is the first colour with its red and blue bytes swapped, and row 255 the second. From
  // black to white, row 128 gives 128, or 0x80, in each channel.
  EXPECT_EQ(GlassGradientRow(0x000000FF, 0x00FF0000, 0), 0x00FF0000u);
  EXPECT_EQ(GlassGradientRow(0x000000FF, 0x00FF0000, 255), 0x000000FFu);
  EXPECT_EQ(GlassGradientRow(0x00000000, 0x00FFFFFF, 128), 0x00808080u);
}

TEST(GlassBall, ShapeAndSwing) {
  const GlassBallShape plain = GlassBallShapeFor(100, 0, 1.0f, 1.0f);
  EXPECT_FLOAT_EQ(plain.cameraDistance, -600.0f);
  EXPECT_NEAR(plain.refractionDepth, (1.105f + 0.385f) * 1.05f, 1e-5f);
  EXPECT_FLOAT_EQ(plain.swingAmplitude, 0.125f);
  EXPECT_FLOAT_EQ(GlassBallShapeFor(100, 100, 1.0f, 1.0f).swingAmplitude, 0.25f);
  // These values fit cos(pi * phase), so a full swing takes a phase of 2.
  for (const auto& [phase, swing] : {std::pair{0.0f, 1.0f}, {0.5f, 0.0f}, {1.0f, -1.0f}, {2.0f, 1.0f}})
    EXPECT_NEAR(GlassSwing(phase), swing, 1e-6f) << phase;
}

// ---- Lake and flame -------------------------------------------------------------------------------------

TEST(Lake, LayoutMirrorsTheBandAboveTheWaterLine) {
  struct Row {
    float a, line, bottomV;
  };
  // The water line is at height * (1 - a) and the bottom edge shows v = 1 - 2a. For a = 0.375 the
  // line is at 375, and the water mirrors the picture from v = 0.625 up to 0.25, a band as high as
  // the water itself.
  for (const Row& r : {Row{0.5f, 300, 0.0f}, {0.375f, 375, 0.25f}, {0.0f, 600, 1.0f}}) {
    const auto v = LayoutLakeVertices(800, 600, r.a, 1.0f);
    EXPECT_FLOAT_EQ(v[0].y, r.line);
    EXPECT_FLOAT_EQ(v[1].y, 600);
    EXPECT_FLOAT_EQ(v[5].x, 800);
    EXPECT_FLOAT_EQ(v[0].v1, 1.0f - r.a);
    EXPECT_FLOAT_EQ(v[1].v1, r.bottomV);
    EXPECT_FLOAT_EQ(v[2].u1, 1.0f);
  }
}

TEST(Lake, BumpMatrixRotates) {
  const auto start = LakeBumpMatrix(0.0f);
  EXPECT_FLOAT_EQ(start[0], 0.04f);
  EXPECT_FLOAT_EQ(start[1], 0.0f);
  // A quarter turn is reached at pi / 9, so the angle grows by 4.5 radians per unit of time, and
  // 0.04 stays the length of each row.
  const auto quarter = LakeBumpMatrix(3.1415927f / 9.0f);
  EXPECT_NEAR(quarter[0], 0.0f, 1e-6f);
  EXPECT_NEAR(quarter[1], -0.04f, 1e-6f);
  EXPECT_NEAR(quarter[2], 0.04f, 1e-6f);
}

TEST(Flame, BandFromTheOffset) {
  // An offset of 100 moves both edges down by 300, half the height; the band stays 390 high and
  // its bottom may pass the scene's edge.
  EXPECT_FLOAT_EQ(FlameBandFor(600, 0).top, 210);
  EXPECT_FLOAT_EQ(FlameBandFor(600, 0).bottom, 600);
  EXPECT_FLOAT_EQ(FlameBandFor(600, 100).top, 510);
  EXPECT_FLOAT_EQ(FlameBandFor(600, 100).bottom, 900);
}

}  // namespace
