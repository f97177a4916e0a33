#pragma once
// The matrix code light's glyph grid without a device: the cells and their columns, the cursor that hands
// out one glyph quad after another, a frame's step and a glyph's colour. The light feeds them into its
// vertex buffers; tests drive them directly with the seeded random sequence.
#include <cstddef>
#include <cstdint>
#include <vector>

// The values a glyph grid is built from.
struct MatrixCodeSettings {
  int cellSize = 16;
  int density = 20;
  int glitchCount = 10;
  int flicker = 0;
  int startMode = 0;
  int glyphCount = 1;  // G: glyphs in the strip
};

// Cells of glyphs in which columns of glyphs fall (streams) or are written downwards from a head row.
// A cell word holds the glyph index (bits 0-7, 0 empty), a signed fade counter (bits 8-15), a dirty
// bit (16) and a glitching bit (17).
class MatrixGrid {
 public:
  static constexpr uint32_t kGlyphMask = 0xFF;
  static constexpr uint32_t kDirty = 1u << 16;
  static constexpr uint32_t kGlitching = 1u << 17;

  struct Column {
    int length = 0;   // glyphs still to write; 0 or less: idle
    int delay = 0;    // steps to wait before the next write
    int headRow = 0;  // row the next glyph goes to; -1: a stream pushed in at the top
  };

  // The most cells a grid has. Each cell is a glyph quad rebuilt and drawn every frame: a 3840 x 2160 picture in
  // the default 16-pixel cells has 32,400, while cells of a pixel would make 8.3 million (a gigabyte of quads).
  // A cell size that would make more is raised until the grid fits, so the glyphs still cover the picture.
  static constexpr int64_t kMaxCells = 65536;

  // columns = width / cell + 1, rows = height / cell + 1; every cell and column state zero. A cell size
  // below 1 counts as 1 and sizes below 0 as 0; a cell size that gives more than kMaxCells cells is raised to
  // the smallest that gives no more.
  MatrixGrid(const MatrixCodeSettings& settings, int sceneWidth, int sceneHeight);

  // The denominator of the per-column, per-step chance that an idle column starts a drop.
  static int DropChance(int density);

  static int Glyph(uint32_t cell) { return static_cast<int>(cell & kGlyphMask); }
  static int Fade(uint32_t cell) { return static_cast<int8_t>((cell >> 8) & 0xFF); }
  static void SetGlyph(uint32_t& cell, int glyph) { cell = (cell & ~kGlyphMask) | (uint32_t(glyph) & kGlyphMask); }
  static void SetFade(uint32_t& cell, int fade) { cell = (cell & ~0xFF00u) | ((uint32_t(fade) & 0xFF) << 8); }

  uint32_t& Cell(int row, int column) { return cells[static_cast<size_t>(row) * columns + column]; }

  // Writes glyph `glyph` into column `column`: at the top (pushing the column down one row, a trail
  // fading out where a glyph had nothing above it) when `headRow` < 0, else at that row; nothing when
  // the row is past the grid.
  void WriteCell(int glyph, int column, int headRow);
  // Clears every glitching bit and marks (glitch count - 1) random cells (repeats allowed), at most one
  // per cell of the grid.
  void ShuffleGlitches();
  // Flicker, new drops in idle columns, and now and then a new set of glitching cells.
  void Spawn();

  int width = 0;
  int height = 0;
  int cellSize = 1;
  int columns = 1;
  int rows = 1;
  std::vector<uint32_t> cells;
  std::vector<Column> columnStates;
  int density = 1;
  int glitchCount = 0;
  int flicker = 0;
  int glyphCount = 1;
  int trail = 1;
  int busyRespawn = 0;
  int flickerDivisor = 10;
  bool placeStreams = true;
  bool placeHeads = false;
};

// What the cursor hands out for one glyph quad.
struct MatrixQuad {
  float x = 0, y = 0;  // centre in scene pixels
  float u0 = 0, u1 = 1, v0 = 0, v1 = 0;
  uint32_t colourMask = 0xFFFFFFFF;
  int glyphClass = 0;  // 2 bright (fading in, flickering or glitching), 1 plain, 0 fading out
};

// Walks the grid row by row, handing out the next cell that holds a glyph and ageing the dirty cells it
// passes.
class MatrixGridCursor {
 public:
  explicit MatrixGridCursor(MatrixGrid* g) : grid(g) {}
  // Back to cell (0, 0); the visible count of this frame becomes the previous one.
  void Restart();
  void Next(MatrixQuad& quad);

  MatrixGrid* grid;
  int column = 0;
  int row = 0;
  int previousVisible = 0;
  int visible = 0;
};

// One frame of the simulation before the quads are filled: every column writes or waits, then Spawn.
void StepMatrixColumns(MatrixGrid& grid, int previousVisible, int quadCount);

// The D3DCOLOR of a glyph quad (see the matrix code light).
uint32_t MatrixGlyphColour(const MatrixQuad& quad, float opacity, bool luminanceMode, float luminance,
                           uint32_t glyphColorref, uint32_t highlightColorref);
