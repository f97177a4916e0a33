/*
 * Simulates the falling glyphs on an array of packed cell words, without touching a device. For
 * each frame the caller restarts the cursor, steps the columns, which write glyphs or blanks and
 * may begin new drops, and then asks the cursor for quads. The cursor ages cells as it passes
 * them, so fades and glitches advance only through that walk. Chance comes from one Rand sequence:
 * adding, removing or reordering a draw changes the later outcomes for a given seed.
 */
#include "lights/matrix_code_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/sys/crt_rand.h"

using platform::Rand;

MatrixGrid::MatrixGrid(const MatrixCodeSettings& settings, int sceneWidth, int sceneHeight)
    : width(std::max(sceneWidth, 0)),
      height(std::max(sceneHeight, 0)),
      cellSize(std::max(settings.cellSize, 1)),
      density(settings.density),
      glitchCount(settings.glitchCount),
      flicker(settings.flicker),
      glyphCount(std::max(settings.glyphCount, 1)) {
  const auto cellsOf = [this](int64_t size) { return (int64_t{width} / size + 1) * (int64_t{height} / size + 1); };
  if (cellsOf(cellSize) > kMaxCells) {
    // About the square root of the area per cell, then up to the first size that fits.
    const double even = std::sqrt(static_cast<double>(width) * static_cast<double>(height) / kMaxCells);
    // A 3840 x 2160 scene in 1-pixel cells starts at 11, from the root of 126.56. That makes 350 *
    // 197 = 68,950 cells, too many; 12 makes 321 * 181 = 58,101, which fits.
    int64_t size = std::max<int64_t>(cellSize, static_cast<int64_t>(even));
    while (cellsOf(size) > kMaxCells) ++size;
    cellSize = static_cast<int>(size);
  }
  columns = width / cellSize + 1;
  rows = height / cellSize + 1;
  cells.assign(static_cast<size_t>(columns) * rows, 0u);
  columnStates.assign(static_cast<size_t>(columns), Column{});
  // Mode 0 places streams alone, mode 1 heads alone, and other values both.
  placeStreams = settings.startMode != 1;
  placeHeads = settings.startMode != 0;
}

int MatrixGrid::DropChance(int d) {
  struct Row {
    int below;
    int chance;
  };
  static constexpr Row kRows[] = {{10, 85}, {15, 60}, {20, 45}, {25, 25}, {30, 20}, {35, 15},
                                  {45, 10}, {50, 8},  {55, 7},  {65, 5},  {80, 3},  {90, 2}};
  // The first row whose bound lies above d wins: density 20 passes 10, 15 and 20 and stops at 25,
  // a chance of 1 in 25.
  for (const Row& row : kRows) {
    if (d < row.below) return row.chance;
  }
  return 1;
}

void MatrixGrid::WriteCell(int glyph, int column, int headRow) {
  if (headRow >= rows || column < 0 || column >= columns) return;
  int target = headRow;
  if (headRow < 0) {
    // Runs from the bottom up so that each cell copies the one above before that is overwritten.
    // The glitching bit is not copied: it belongs to the position.
    for (int r = rows - 1; r >= 1; --r) {
      uint32_t& cell = Cell(r, column);
      const uint32_t above = Cell(r - 1, column);
      if (trail && Glyph(cell) != 0 && Glyph(above) == 0) {
        // The end of a stream keeps its glyph for one more pass; the cursor hands it out as fading
        // and then empties the cell.
        SetFade(cell, -1);
      } else {
        SetGlyph(cell, Glyph(above));
        SetFade(cell, Fade(above));
      }
      cell |= kDirty;
    }
    target = 0;
  }
  uint32_t& cell = Cell(target, column);
  SetGlyph(cell, glyph);
  cell |= kDirty;
  // A head glyph starts with one or two bright passes, a stream glyph plain.
  if (glyph != 0) SetFade(cell, headRow < 0 ? 0 : 1 + Rand() % 2);
}

void MatrixGrid::ShuffleGlitches() {
  for (uint32_t& cell : cells) cell &= ~kGlitching;
  // A count of 0 would mark about four billion cells; more marks than cells change nothing further.
  const int64_t marks = std::min<int64_t>(int64_t{glitchCount} - 1, static_cast<int64_t>(cells.size()));
  for (int64_t i = 0; i < marks; ++i) {
    const int c = Rand() % columns;
    const int r = Rand() % rows;
    Cell(r, c) |= kGlitching;
  }
}

void MatrixGrid::Spawn() {
  // With fewer than two columns the flicker count has no range to draw from.
  if (flicker && columns >= 2) {
    // With 241 columns and a divisor of 10 the draw is 0 to 1199, so k runs from -1 to 118; -1 and
    // 0 flicker nothing.
    const int k = (Rand() % ((columns / 2) * flickerDivisor)) / flickerDivisor - 1;
    for (int i = 0; i < k; ++i) {
      const int c = Rand() % columns;
      const int r = Rand() % rows;
      uint32_t& cell = Cell(r, c);
      if (Glyph(cell) != 0 && Fade(cell) == 0) {
        SetFade(cell, Rand() % 20);
        cell |= kDirty;
      }
    }
  }
  const int chance = DropChance(density);
  for (Column& column : columnStates) {
    if (column.length > 0 && !busyRespawn) continue;
    if (Rand() % chance != 0) continue;
    column.length = Rand() % rows + 3;
    column.delay = Rand() % 5 + Rand() % 5;
    // Three drops in four carry no glyphs: they write only blanks, which clears columns and leaves
    // gaps.
    if (Rand() % 4 != 0) column.length = 0;
    bool head = placeHeads;
    if (placeHeads && placeStreams) head = (Rand() & 1) != 0;
    // With fewer than two rows there is no head row to draw: the drop becomes a stream.
    column.headRow = head && rows >= 2 ? Rand() % (rows / 2) : -1;
  }
  if (Rand() % 500 == 0) ShuffleGlitches();
}

void MatrixGridCursor::Restart() {
  column = 0;
  row = 0;
  previousVisible = visible;
  visible = 0;
}

void MatrixGridCursor::Next(MatrixQuad& quad) {
  MatrixGrid& g = *grid;
  const float cell = static_cast<float>(g.cellSize);
  const float glyphs = static_cast<float>(g.glyphCount);
  while (row < g.rows) {
    uint32_t& word = g.Cell(row, column);
    bool found = false;
    const int glyph = MatrixGrid::Glyph(word);
    if (glyph != 0) {
      ++visible;
      quad.x = static_cast<float>(column) * cell + cell / 2;
      quad.y = static_cast<float>(row) * cell + cell / 2;
      quad.u0 = 0;
      quad.u1 = 1;
      // Glyph numbers start at 1, as 0 means empty: glyph 3 of 4 spans v from 0.5 to 0.75.
      quad.v0 = static_cast<float>(glyph - 1) / glyphs;
      quad.v1 = static_cast<float>(glyph) / glyphs;
      quad.colourMask = 0xFFFFFFFF;
      const int fade = MatrixGrid::Fade(word);
      quad.glyphClass = (fade > 0 || (word & MatrixGrid::kGlitching)) ? 2 : fade == 0 ? 1 : 0;
      found = true;
    }
    // The quad above shows the cell as it was before this ageing. The dirty bit is set again only
    // while a fade or glitch is at work, so settled cells are passed unchanged.
    if (word & MatrixGrid::kDirty) {
      word &= ~MatrixGrid::kDirty;
      const int fade = MatrixGrid::Fade(word);
      if (fade > 0) {
        MatrixGrid::SetFade(word, fade - 1);
        word |= MatrixGrid::kDirty;
      } else if (fade < 0) {
        MatrixGrid::SetFade(word, fade + 1);
        if (fade + 1 == 0) MatrixGrid::SetGlyph(word, 0);
        word |= MatrixGrid::kDirty;
      }
      if (MatrixGrid::Glyph(word) != 0 && (word & MatrixGrid::kGlitching)) {
        MatrixGrid::SetGlyph(word, Rand() % g.glyphCount);
        word |= MatrixGrid::kDirty;
      }
    }
    if (++column >= g.columns) {
      column = 0;
      ++row;
    }
    if (found) return;
  }
  // No glyph is left: zero alpha hides the quad, which still has the position of the last one
  // found.
  quad.colourMask &= 0x00FFFFFF;
}

void StepMatrixColumns(MatrixGrid& grid, int previousVisible, int quadCount) {
  for (MatrixGrid::Column& state : grid.columnStates) {
    const int c = static_cast<int>(&state - grid.columnStates.data());
    if (state.delay > 0) {
      --state.delay;
    } else {
      if (state.length <= 0) {
        grid.WriteCell(0, c, state.headRow);
      } else {
        // Once every quad showed a glyph in the previous frame, blanks are written instead.
        const int glyph = previousVisible < quadCount ? Rand() % grid.glyphCount + 1 : 0;
        grid.WriteCell(glyph, c, state.headRow);
        --state.length;
      }
      if (state.headRow >= 0) ++state.headRow;
    }
    // This is drawn for waiting columns too, so it can shorten or lengthen a wait already running.
    if (Rand() % 10 == 0) state.delay = Rand() % 5 + Rand() % 5;
  }
  grid.Spawn();
}

uint32_t MatrixGlyphColour(const MatrixQuad& quad, float opacity, bool luminanceMode, float luminance,
                           uint32_t glyphColorref, uint32_t highlightColorref) {
  float a = quad.glyphClass == 0 ? opacity * 0.5f : opacity;
  if (luminanceMode && quad.glyphClass != 2) a = luminance * opacity;
  const uint32_t ref = quad.glyphClass == 2 ? highlightColorref : glyphColorref;
  const uint32_t alpha = static_cast<uint32_t>(std::clamp(a, 0.0f, 1.0f) * 255.0f) & 0xFF;
  // A COLORREF has red in its low byte and a D3DCOLOR has blue there, so the two swap: 0x0000FF80
  // at opacity 0.5 becomes 0x7F80FF00.
  const uint32_t colour = (alpha << 24) | ((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF);
  return colour & quad.colourMask;
}
