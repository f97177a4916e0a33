// The matrix code light's glyph grid without a device: sizes, drops, streams and heads, the cursor, the
// colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "lights/matrix_code_grid.h"
#include "platform/sys/crt_rand.h"

namespace {

// The chance is a step function that falls as the density rises. Several rows sit on both sides of
// a step, such as 9 with 85 and 10 with 60, so a moved boundary shows up; 150 checks that the last
// step has no upper end.
TEST(MatrixCodeGrid, DropChanceByDensity) {
  const std::pair<int, int> rows[] = {{0, 85},  {9, 85},  {10, 60}, {14, 60}, {15, 45}, {20, 25}, {25, 20},
                                      {30, 15}, {35, 10}, {44, 10}, {45, 8},  {50, 7},  {55, 5},  {64, 5},
                                      {65, 3},  {79, 3},  {80, 2},  {89, 2},  {90, 1},  {150, 1}};
  for (const auto& [density, chance] : rows) EXPECT_EQ(MatrixGrid::DropChance(density), chance) << density;
}

// Each side is the scene size divided by the cell size, rounded down, plus one, so a partly
// covered cell at the edge still exists: 800 / 16 + 1 = 51 and 600 / 16 + 1 = 37 + 1 = 38.
TEST(MatrixCodeGrid, SizeFromTheSceneAndCellSize) {
  MatrixCodeSettings settings;
  settings.cellSize = 16;
  const MatrixGrid grid(settings, 800, 600);
  EXPECT_EQ(grid.columns, 51);
  EXPECT_EQ(grid.rows, 38);
  settings.cellSize = 0;  // behaves as 1
  const MatrixGrid fine(settings, 10, 5);
  EXPECT_EQ(fine.columns, 11);
  EXPECT_EQ(fine.rows, 6);
}

// A row of -1 makes WriteCell a stream write: the glyph enters at row 0 and the older ones move
// down one row, so after 5 and then 6 the column reads 6, 5 from the top.
TEST(MatrixCodeGrid, StreamsPushDownAndLeaveAFadingTrail) {
  MatrixCodeSettings settings;
  settings.cellSize = 10;
  MatrixGrid grid(settings, 0, 30);  // one column, four rows
  ASSERT_EQ(grid.rows, 4);
  grid.WriteCell(5, 0, -1);
  grid.WriteCell(6, 0, -1);
  EXPECT_EQ(MatrixGrid::Glyph(grid.Cell(0, 0)), 6);
  EXPECT_EQ(MatrixGrid::Glyph(grid.Cell(1, 0)), 5);
  EXPECT_EQ(MatrixGrid::Fade(grid.Cell(0, 0)), 0);
  // Empty glyphs enter at the top: once a glyph has nothing above it, it keeps its place and fades out.
  grid.WriteCell(0, 0, -1);
  // Before this write the column reads 0, 6, 5. The 5 and the 6 move down, but row 1 has only an
  // empty cell above it, so it keeps its 6 and takes fade -1. The result is 0, 6 (fading), 6, 5.
  grid.WriteCell(0, 0, -1);
  EXPECT_EQ(MatrixGrid::Glyph(grid.Cell(0, 0)), 0);
  EXPECT_EQ(MatrixGrid::Glyph(grid.Cell(1, 0)), 6);
  EXPECT_EQ(MatrixGrid::Fade(grid.Cell(1, 0)), -1);
  EXPECT_EQ(MatrixGrid::Glyph(grid.Cell(2, 0)), 6);
  EXPECT_EQ(MatrixGrid::Fade(grid.Cell(2, 0)), 0);
  EXPECT_EQ(MatrixGrid::Glyph(grid.Cell(3, 0)), 5);
  for (int r = 0; r < 4; ++r) EXPECT_TRUE(grid.Cell(r, 0) & MatrixGrid::kDirty);
}

// A row of 0 or more makes WriteCell write that one cell. The grid is 3 × 3 here, so row 2 is the
// last one and a write to row 3 must leave the cells as they were. The bright start is drawn at
// random, hence two accepted fades.
TEST(MatrixCodeGrid, HeadsWriteInPlaceWithABrightStartAndNothingPastTheGrid) {
  platform::SRand(3);
  MatrixCodeSettings settings;
  settings.cellSize = 10;
  MatrixGrid grid(settings, 20, 20);
  grid.WriteCell(4, 1, 2);
  EXPECT_EQ(MatrixGrid::Glyph(grid.Cell(2, 1)), 4);
  const int fade = MatrixGrid::Fade(grid.Cell(2, 1));
  EXPECT_TRUE(fade == 1 || fade == 2);
  const std::vector<uint32_t> before = grid.cells;
  grid.WriteCell(4, 1, 3);
  EXPECT_EQ(grid.cells, before);
}

// Positions are cell centres: column 2 of row 0 gives x = 25, y = 5. With 4 glyphs in the image,
// glyph n starts at v = (n - 1) / 4. Fade -1 gives class 0, fade 0 class 1 and fade 2 class 2.
TEST(MatrixCodeGrid, CursorHandsOutGlyphCellsInRowOrderWithTheirClass) {
  MatrixCodeSettings settings;
  settings.cellSize = 10;
  settings.glyphCount = 4;
  MatrixGrid grid(settings, 20, 10);  // 3 x 2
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
  // Once the glyph cells run out, Next still fills the quad, but with a mask that clears alpha,
  // and the visible count stays at 3. A caller can therefore ask for a fixed number of quads.
  MatrixQuad rest;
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
  // Counts of 0 and 1 mark nothing; 2 and 1000000 both end with the single cell marked, so the
  // shuffle has to finish even when asked for far more glitches than there are cells.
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

// The grid is 21 × 16, so 336 quads are drawn per frame. Each frame restarts the cursor, steps the
// columns with the cursor's previous count, then pulls one quad per cell. No restart follows the
// last frame, so `visible` still holds that frame's count.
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
    StepMatrixColumns(grid, cursor.previousVisible, quads);
    MatrixQuad quad;
    for (int i = 0; i < quads; ++i) cursor.Next(quad);
  }
  EXPECT_GT(cursor.visible, quads / 10);
  EXPECT_LE(cursor.visible, quads);
}

// Class 0 has half alpha, 0.5 × 255 truncated to 0x7F. Class 1 is opaque, or takes the luminance
// as alpha when that mode is on. Class 2 stays opaque in the highlight colour. Red and blue trade
// places on the way from COLORREF: 0x000000FF comes out as 0xFFFF0000.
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
    quad.glyphClass = row.glyphClass;
    EXPECT_EQ(MatrixGlyphColour(quad, 1.0f, row.luminance, 0.5f, 0x0000FF00, 0x000000FF), row.colour)
        << row.glyphClass << " " << row.luminance;
  }
  // The mask of a quad without a glyph must bring alpha to 0 whatever its class.
  quad.colourMask = 0x00FFFFFF;
  EXPECT_EQ(MatrixGlyphColour(quad, 1.0f, false, 0.0f, 0x0000FF00, 0x000000FF) >> 24, 0u);
}

}  // namespace
