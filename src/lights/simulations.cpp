/*
 * Turns light settings, random draws and time into the cells, vertices, indices, colours and
 * lookup tables that the lights draw with. A matrix code frame steps the columns and spawns drops,
 * then restarts the cursor and walks it over the grid; that walk also ages the cells, so reading a
 * frame changes the next one. The water surface keeps heights and velocities between frames, and
 * its vertices are derived from the heights through the refraction table. Glass, lake and flame
 * values depend on their arguments alone. The random choices share one sequence, so adding,
 * dropping or reordering a draw changes the results after it.
 */
#include "lights/simulations.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/sys/crt_rand.h"

using platform::Rand;

// ---- Matrix code ----------------------------------------------------------------------------------------

MatrixGrid::MatrixGrid(const MatrixCodeSettings& settings, int sceneWidth, int sceneHeight)
    : width(std::max(sceneWidth, 0)),
      height(std::max(sceneHeight, 0)),
      cellSize(std::max(settings.cellSize, 1)),
      density(settings.density),
      glitchCount(settings.glitchCount),
      flicker(settings.flicker),
      glyphCount(std::max(settings.glyphCount, 1)) {
  // The + 1 covers the partly filled cell at the right and bottom edge, and 64-bit products keep
  // tiny cells on a huge scene from overflowing.
  const auto cellsOf = [this](int64_t size) { return (int64_t{width} / size + 1) * (int64_t{height} / size + 1); };
  if (cellsOf(cellSize) > kMaxCells) {
    // About the square root of the area per cell, then up to the first size that fits.
    const double even = std::sqrt(static_cast<double>(width) * static_cast<double>(height) / kMaxCells);
    // No size up to this root can fit, because the + 1 makes each count exceed width / size, so
    // the search can't skip a fitting one. For 3840 x 2160 and cell size 1 the root is 11; 11
    // gives 350 * 197 = 68950 cells, and 12 gives 321 * 181 = 58101, which fits.
    int64_t size = std::max<int64_t>(cellSize, static_cast<int64_t>(even));
    while (cellsOf(size) > kMaxCells) ++size;
    cellSize = static_cast<int>(size);
  }
  columns = width / cellSize + 1;
  rows = height / cellSize + 1;
  cells.assign(static_cast<size_t>(columns) * rows, 0u);
  columnStates.assign(static_cast<size_t>(columns), Column{});
  // Start mode 0 allows streams only, 1 heads only, and other values both, in which case Spawn
  // tosses for each drop.
  placeStreams = settings.startMode != 1;
  placeHeads = settings.startMode != 0;
}

// Takes the first row whose bound lies above d, so the bounds must stay ascending. A density of 19
// gives 1 in 45, while 20 is not below 20 and gives 1 in 25; from 90 up the result is 1, which
// passes on each roll.
int MatrixGrid::DropChance(int d) {
  struct Row {
    int below;
    int chance;
  };
  static constexpr Row kRows[] = {{10, 85}, {15, 60}, {20, 45}, {25, 25}, {30, 20}, {35, 15},
                                  {45, 10}, {50, 8},  {55, 7},  {65, 5},  {80, 3},  {90, 2}};
  for (const Row& row : kRows) {
    if (d < row.below) return row.chance;
  }
  return 1;
}

void MatrixGrid::WriteCell(int glyph, int column, int headRow) {
  // A head row keeps counting after it leaves the grid, so writes below the last row have to be
  // ignored here.
  if (headRow >= rows || column < 0 || column >= columns) return;
  int target = headRow;
  if (headRow < 0) {
    // Goes from the bottom up so that each cell copies a neighbour that hasn't moved yet; from the
    // top down, row 0 would be smeared over the whole column.
    for (int r = rows - 1; r >= 1; --r) {
      uint32_t& cell = Cell(r, column);
      const uint32_t above = Cell(r - 1, column);
      // The last glyph of a run stays in place with fade -1 while its copy moves down. The cursor
      // shows it once as fading out, then counts the fade to 0 and empties the cell.
      if (trail && Glyph(cell) != 0 && Glyph(above) == 0) {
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
  // A stream's glyph enters plain, while one written at a head row shows in the highlight colour
  // for one or two frames.
  if (glyph != 0) SetFade(cell, headRow < 0 ? 0 : 1 + Rand() % 2);
}

void MatrixGrid::ShuffleGlitches() {
  for (uint32_t& cell : cells) cell &= ~kGlitching;
  // A count of 0 would mark about four billion cells; more marks than cells change nothing further.
  const int64_t marks = std::min<int64_t>(int64_t{glitchCount} - 1, static_cast<int64_t>(cells.size()));
  // A glitch count of 50 draws 49 times and one of 1 not at all; repeated hits leave fewer cells
  // marked.
  for (int64_t i = 0; i < marks; ++i) {
    const int c = Rand() % columns;
    const int r = Rand() % rows;
    Cell(r, c) |= kGlitching;
  }
}

void MatrixGrid::Spawn() {
  // With fewer than two columns the flicker count has no range to draw from.
  if (flicker && columns >= 2) {
    // With 80 columns and a divisor of 10 the draw is 0 to 399, so k runs from -1 to 38; the two
    // lowest outcomes flicker nothing.
    const int k = (Rand() % ((columns / 2) * flickerDivisor)) / flickerDivisor - 1;
    for (int i = 0; i < k; ++i) {
      const int c = Rand() % columns;
      const int r = Rand() % rows;
      uint32_t& cell = Cell(r, c);
      // Only settled glyphs may flicker: overwriting a negative fade would turn a glyph that is
      // about to vanish back into a bright one.
      if (Glyph(cell) != 0 && Fade(cell) == 0) {
        SetFade(cell, Rand() % 20);
        cell |= kDirty;
      }
    }
  }
  const int chance = DropChance(density);
  for (Column& column : columnStates) {
    // A column still writing is left alone unless busyRespawn is set; length 0 counts as idle even
    // while its blanks are still moving down.
    if (column.length > 0 && !busyRespawn) continue;
    if (Rand() % chance != 0) continue;
    column.length = Rand() % rows + 3;
    column.delay = Rand() % 5 + Rand() % 5;
    // Three drops in four become blank: with length 0 the column writes empty cells, which clears
    // old glyphs from the top or from the head row downwards.
    if (Rand() % 4 != 0) column.length = 0;
    bool head = placeHeads;
    // The coin is tossed only when both kinds are allowed, so the start mode also changes how many
    // random numbers are used.
    if (placeHeads && placeStreams) head = (Rand() & 1) != 0;
    // With fewer than two rows there is no head row to draw: the drop becomes a stream.
    column.headRow = head && rows >= 2 ? Rand() % (rows / 2) : -1;
  }
  if (Rand() % 500 == 0) ShuffleGlitches();
}

// Call once per frame, before the walk. A second call without a walk between them would make
// previousVisible 0, and StepMatrixColumns would then take the quads to be free.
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
  // One call runs on over empty cells until it meets a glyph, ageing dirty cells on the way. The
  // quad is filled before its cell is aged, so it shows the state from before this pass.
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
      // Index 0 means empty, so the strip starts at index 1: glyph 3 of 10 covers v from 0.2 to
      // 0.3.
      quad.v0 = static_cast<float>(glyph - 1) / glyphs;
      quad.v1 = static_cast<float>(glyph) / glyphs;
      quad.colourMask = 0xFFFFFFFF;
      const int fade = MatrixGrid::Fade(word);
      quad.glyphClass = (fade > 0 || (word & MatrixGrid::kGlitching)) ? 2 : fade == 0 ? 1 : 0;
      found = true;
    }
    if (word & MatrixGrid::kDirty) {
      // The bit is cleared first and set again only while something is left to change, so settled
      // cells drop out of the ageing work.
      word &= ~MatrixGrid::kDirty;
      const int fade = MatrixGrid::Fade(word);
      if (fade > 0) {
        MatrixGrid::SetFade(word, fade - 1);
        word |= MatrixGrid::kDirty;
      } else if (fade < 0) {
        MatrixGrid::SetFade(word, fade + 1);
        // A fade that climbs back to 0 has finished fading out, and this is where the cell really
        // becomes empty.
        if (fade + 1 == 0) MatrixGrid::SetGlyph(word, 0);
        word |= MatrixGrid::kDirty;
      }
      // A glitching cell marks itself dirty again, so once something has touched it, it goes on
      // changing at each pass while it holds a glyph.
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
  // The grid is used up: without the mask's alpha bits MatrixGlyphColour returns a fully
  // transparent colour, and the quad's other fields keep their old values.
  quad.colourMask &= 0x00FFFFFF;
}

void StepMatrixColumns(MatrixGrid& grid, int previousVisible, int quadCount) {
  for (MatrixGrid::Column& state : grid.columnStates) {
    const int c = static_cast<int>(&state - grid.columnStates.data());
    if (state.delay > 0) {
      --state.delay;
    } else {
      // Idle columns write too: glyph 0 pushes a stream's remaining glyphs down, or erases below a
      // head row.
      if (state.length <= 0) {
        grid.WriteCell(0, c, state.headRow);
      } else {
        // When the last frame filled all the quads, blanks are written instead of new glyphs until
        // some quads come free.
        const int glyph = previousVisible < quadCount ? Rand() % grid.glyphCount + 1 : 0;
        grid.WriteCell(glyph, c, state.headRow);
        --state.length;
      }
      if (state.headRow >= 0) ++state.headRow;
    }
    // One step in ten sets a new pause of 0 to 8 steps, even in mid-drop, so columns fall
    // unevenly; it may also cut a running pause short.
    if (Rand() % 10 == 0) state.delay = Rand() % 5 + Rand() % 5;
  }
  // Spawning last means a new drop writes its first glyph in the next step at the earliest.
  grid.Spawn();
}

uint32_t MatrixGlyphColour(const MatrixQuad& quad, float opacity, bool luminanceMode, float luminance,
                           uint32_t glyphColorref, uint32_t highlightColorref) {
  float a = quad.glyphClass == 0 ? opacity * 0.5f : opacity;
  // Luminance replaces the halved alpha too, so in this mode a glyph fading out is no fainter than
  // a plain one; highlighted glyphs keep the full opacity.
  if (luminanceMode && quad.glyphClass != 2) a = luminance * opacity;
  const uint32_t ref = quad.glyphClass == 2 ? highlightColorref : glyphColorref;
  const uint32_t alpha = static_cast<uint32_t>(std::clamp(a, 0.0f, 1.0f) * 255.0f) & 0xFF;
  // COLORREF has red in the low byte and D3DCOLOR has it in bits 16 to 23, so the outer channels
  // swap: 0x0000FF becomes 0xFF0000.
  const uint32_t colour = (alpha << 24) | ((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF);
  return colour & quad.colourMask;
}

// ---- Water ring -----------------------------------------------------------------------------------------

WaterRefractionTable BuildWaterRefractionTable() {
  WaterRefractionTable table{};
  for (int a = 0; a < 256; ++a) {
    // The index stands for the cosine between view and normal. Dividing by 256 keeps it below 1,
    // so si and st stay above 0 and the divisions below are defined.
    const float x = static_cast<float>(a) / 256.0f;
    const float si = std::sin(std::acos(x));
    // Snell's law with water's index of refraction, 1.333, gives the sine of the angle under the
    // surface.
    const float st = si / 1.333f;
    const float ct = std::cos(std::asin(st));
    table[a].k1 = ct * (si / st) - x;
    table[a].k2 = -(st / si);
    const uint32_t inverse = static_cast<uint32_t>(255 - a);
    // The cube makes alpha fall steeply: 253 when seen edge-on (a = 0), 31 at a = 128 and 0 from
    // straight above.
    table[a].colour = ((inverse * inverse * inverse) >> 16 & 0xFF) << 24;
  }
  return table;
}

const WaterRefractionTable& GetWaterRefractionTable() {
  static const WaterRefractionTable table = BuildWaterRefractionTable();
  return table;
}

float WaterDamping(unsigned p) {
  if (p < 50) return static_cast<float>(p) * 0.09f * 0.02f + 0.9f;
  return static_cast<float>(p - 50) * 0.009f * 0.02f + 0.99f;
}

WaterGridSize WaterSurfaceSize(unsigned resolution, unsigned stretch, float s) {
  const double base = std::trunc((1.0 + 0.01 * resolution) * 128.0);
  // Sizes outside what 16-bit indices and a drop's inner cell allow are brought back into range.
  const double b = std::clamp(base, 4.0, 65536.0);
  double rowsWanted = std::trunc(static_cast<double>(s) * b * (1.0 + 0.01 * stretch));
  // The negated test also catches NaN, which a plain "less than 4" would let through.
  if (!(rowsWanted >= 4.0)) rowsWanted = 4.0;
  rowsWanted = std::min(rowsWanted, 16384.0);
  WaterGridSize size;
  size.columns = static_cast<int>(b) & ~1;
  size.rows = static_cast<int>(rowsWanted) & ~1;
  // Rows win over columns: 384 x 384 would be 147456 vertices, so the columns drop to 65536 / 384
  // = 170. The cap of 16384 rows always leaves room for 4.
  if (int64_t{size.columns} * size.rows > 65536) size.columns = (65536 / size.rows) & ~1;
  size.columns = std::max(size.columns, 4);
  return size;
}

void WaterSurface::Resize(WaterGridSize size, float pictureScale) {
  width = 30.0f / (pictureScale > 0 ? pictureScale : 1.0f);
  depth = 30.0f;
  columns = size.columns;
  rows = size.rows;
  cells.assign(static_cast<size_t>(columns) * rows, Cell{});
}

void WaterSurface::AddRandomDrop() {
  // Keeps off the border so that all eight neighbours exist; it needs at least 3 rows and columns,
  // or the modulo has no range.
  const int c = Rand() % (columns - 2) + 1;
  const int r = Rand() % (rows - 2) + 1;
  // The nine weights, 0.25 + 4 * 0.125 + 4 * 0.0625, add up to 1, so a drop lowers the surface by
  // dropDepth in total.
  At(r, c).height -= 0.25f * dropDepth;
  for (const auto& [dr, dc] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
    At(r + dr, c + dc).height -= 0.125f * dropDepth;
  for (const auto& [dr, dc] : {std::pair{-1, -1}, {-1, 1}, {1, -1}, {1, 1}})
    At(r + dr, c + dc).height -= 0.0625f * dropDepth;
}

void WaterSurface::StepCells() {
  const float n = static_cast<float>(VertexCount());
  for (int pass = 0; pass < 4; ++pass) {
    float mean = 0;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        Cell& cell = At(r, c);
        if (r == 0 || r == rows - 1 || c == 0 || c == columns - 1) {
          cell.height = 0;
          cell.velocity = 0;
          mean += 0.0f;
          continue;
        }
        const float diagonal =
            At(r - 1, c - 1).height + At(r - 1, c + 1).height + At(r + 1, c - 1).height + At(r + 1, c + 1).height;
        const float edge = At(r - 1, c).height + At(r + 1, c).height + At(r, c - 1).height + At(r, c + 1).height;
        // The weights add up to 1 (4 / 12 + 4 / 6), so a level surface gets no push.
        const float average = diagonal / 12.0f + edge / 6.0f;
        cell.velocity = damping * cell.velocity + (average - cell.height) * 0.25f;
        mean += cell.height + cell.velocity;
      }
    }
    mean /= n;
    // Heights move only after all velocities are known, so no cell reacts to a neighbour's new
    // height. The border is shifted as well, and the next pass sets it back to 0.
    for (Cell& cell : cells) cell.height = cell.height + cell.velocity * speedFactor - mean;
  }
}

void WaterSurface::WriteVertices(WaterVertex* out, const D3DXVECTOR3& eye) const {
  const WaterRefractionTable& t = table ? *table : GetWaterRefractionTable();
  const float scale = 1.0f - 0.05f * refractionDepth;
  for (int r = 0; r < rows; ++r) {
    // Neighbours wrap round to the opposite edge, which keeps the border vertices' reads inside
    // the grid.
    const int up = (r + rows - 1) % rows, down = (r + 1) % rows;
    for (int c = 0; c < columns; ++c) {
      const int left = (c + columns - 1) % columns, right = (c + 1) % columns;
      const float x = -width / 2 + static_cast<float>(c) * width / static_cast<float>(columns - 1);
      const float z = -15.0f + static_cast<float>(r) * 30.0f / static_cast<float>(rows - 1);
      const float h = At(r, c).height;
      const float hL = At(r, left).height, hR = At(r, right).height;
      const float hU = At(up, c).height, hD = At(down, c).height;
      const float hUL = At(up, left).height, hUR = At(up, right).height;
      const float hDL = At(down, left).height, hDR = At(down, right).height;
      D3DXVECTOR3 normal((hL - hR) + (hUL - hDR) - (hUR - hDL), 1.0f, (hU - hD) + (hUL - hDR) + (hUR - hDL));
      D3DXVec3Normalize(&normal, &normal);
      const D3DXVECTOR3 p(x, h, z);
      D3DXVECTOR3 view = eye - p;
      D3DXVec3Normalize(&view, &view);
      // Turns the cosine into a table index; a surface facing away from the eye gives a negative
      // value and is held at 0.
      const int a = std::clamp(static_cast<int>(std::lround(255.0f * D3DXVec3Dot(&view, &normal))), 0, 255);
      const WaterRefractionEntry& entry = t[static_cast<size_t>(a)];
      const D3DXVECTOR3 refracted = (normal * entry.k1 + view) * entry.k2;
      const D3DXVECTOR3 fromCentre = p - D3DXVECTOR3(0.0f, 20.0f, 0.0f);
      const float b = 2.0f * D3DXVec3Dot(&refracted, &fromCentre);
      // Solves where the refracted ray meets a sphere of radius 35 (1225 = 35 * 35) centred at (0,
      // 20, 0); the larger root, used below, is the far side.
      const float disc = b * b - 4.0f * (D3DXVec3Dot(&fromCentre, &fromCentre) - 1225.0f);
      // A ray that misses the bowl keeps its point on the surface.
      const float along = disc >= 0 && std::isfinite(disc) ? refractionDepth * (std::sqrt(disc) - b) / 2.0f : 0.0f;
      WaterVertex& v = out[static_cast<size_t>(r) * columns + c];
      v = WaterVertex{x,
                      h,
                      z,
                      normal.x,
                      normal.y,
                      normal.z,
                      entry.colour,
                      scale * (x + along * refracted.x) / width + 0.5f,
                      scale * (z + along * refracted.z) / 30.0f + 0.5f};
    }
  }
}

namespace {

// The strip spirals inwards ring by ring. Each ring pairs its outer vertices, clockwise from its top-left
// corner, with the nearest vertex of the ring inside it, and closes on its first corner so that the
// corner cell's second triangle is drawn too. The innermost ring, a band two rows or two columns wide,
// has no ring inside it: its strip runs along the band, pairing each vertex with the one across it.
template <typename Emit>
void WalkWaterStrip(int rows, int columns, Emit&& emit) {
  const auto at = [columns](int r, int c) { return r * columns + c; };
  for (int ring = 0;; ++ring) {
    const int top = ring, bottom = rows - 1 - ring, left = ring, right = columns - 1 - ring;
    // Ends the walk when a ring has shrunk to a single row or column, as happens with odd sizes.
    if (bottom <= top || right <= left) return;
    if (bottom == top + 1) {
      for (int c = left; c <= right; ++c) emit(at(top, c), at(bottom, c));
      return;
    }
    if (right == left + 1) {
      for (int r = top; r <= bottom; ++r) emit(at(r, left), at(r, right));
      return;
    }
    const auto pair = [&](int r, int c) {
      // Clamping gives the nearest inner vertex, so a corner and the vertex beside it share one;
      // the triangle with the repeated index has no area.
      emit(at(r, c), at(std::clamp(r, top + 1, bottom - 1), std::clamp(c, left + 1, right - 1)));
    };
    for (int c = left; c <= right; ++c) pair(top, c);
    for (int r = top + 1; r <= bottom; ++r) pair(r, right);
    for (int c = right - 1; c >= left; --c) pair(bottom, c);
    // Runs back to the top-left corner: a 4 x 4 grid emits 13 pairs here and 2 for its inner band,
    // 30 indices in all.
    for (int r = bottom - 1; r >= top; --r) pair(r, left);
  }
}

}  // namespace

int WaterSurface::IndexCount() const {
  int count = 0;
  // Counts with the same walk that WriteIndices uses, so a buffer of this size fits its output
  // exactly.
  WalkWaterStrip(rows, columns, [&](int, int) { count += 2; });
  return count;
}

void WaterSurface::WriteIndices(uint16_t* out) const {
  size_t k = 0;
  WalkWaterStrip(rows, columns, [&](int outer, int inner) {
    out[k++] = static_cast<uint16_t>(outer);
    out[k++] = static_cast<uint16_t>(inner);
  });
}

std::vector<uint16_t> WaterSurface::TriangleListIndices() const {
  std::vector<uint16_t> strip(static_cast<size_t>(IndexCount()));
  WriteIndices(strip.data());
  struct Triangle {
    uint32_t key;
    uint16_t v[3];
  };
  std::vector<Triangle> triangles;
  triangles.reserve(strip.size());
  const int cols = std::max(columns, 1);
  for (size_t j = 0; j + 2 < strip.size(); ++j) {
    const bool odd = (j & 1) != 0;
    // A strip's winding flips at each step, so odd triangles swap their first two corners to face
    // the same way in a list.
    const uint16_t a = strip[odd ? j + 1 : j], b = strip[odd ? j : j + 1], c = strip[j + 2];
    if (a == b || b == c || a == c) continue;
    const int low = std::min({a, b, c});
    const int row = low / cols, column = low % cols;
    // Sorts by block first, then by row: with 64 rows, column 10 and row 5 give 1 * 64 + 5 = 69.
    // The stable sort keeps strip order for equal keys.
    triangles.push_back({static_cast<uint32_t>((column / kListBlock) * rows + row), {a, b, c}});
  }
  std::stable_sort(triangles.begin(), triangles.end(),
                   [](const Triangle& x, const Triangle& y) { return x.key < y.key; });
  std::vector<uint16_t> out;
  out.reserve(triangles.size() * 3);
  for (const Triangle& t : triangles) out.insert(out.end(), t.v, t.v + 3);
  return out;
}

// ---- Glass ball -----------------------------------------------------------------------------------------

std::vector<std::array<int16_t, 2>> BuildGlassRefractionMap() {
  const auto z = [](int r, int c) {
    const int d2 = (r - 128) * (r - 128) + (c - 128) * (c - 128);
    return d2 > 16384 ? 0.0f : std::sqrt(static_cast<float>(16384 - d2));
  };
  std::vector<std::array<int16_t, 2>> map(256 * 256);
  for (int r = 0; r < 256; ++r) {
    for (int c = 0; c < 256; ++c) {
      const bool last = c == 255;
      const int right = last ? c : c + 1;
      // Only the last column uses its own height and so gets slope 0. Row 256 is no overrun,
      // because z computes heights instead of reading them from the map.
      const int below = last ? r : r + 1;
      const float here = z(r, c);
      map[static_cast<size_t>(r) * 256 + c] = {
          static_cast<int16_t>(std::trunc(std::atan(here - z(r, right)) * 16297.466f)),
          static_cast<int16_t>(std::trunc(std::atan(here - z(below, c)) * 16297.466f))};
    }
  }
  return map;
}

uint32_t GlassGradientRow(uint32_t top, uint32_t bottom, int row) {
  const auto channel = [&](int shift) {
    const float a = static_cast<float>((top >> shift) & 0xFF), b = static_cast<float>((bottom >> shift) & 0xFF);
    // Row 0 gives the top colour and row 255 the bottom one; fractions are cut, so 0 to 100 at row
    // 128 gives 50.
    return static_cast<uint32_t>(std::trunc(a + (b - a) * static_cast<float>(row) / 255.0f)) & 0xFF;
  };
  // COLORREF 0x00BBGGRR into 0x00RRGGBB.
  return (channel(0) << 16) | (channel(8) << 8) | channel(16);
}

GlassBallShape GlassBallShapeFor(unsigned s, unsigned b, float ry, float kx) {
  GlassBallShape shape;
  const float size = static_cast<float>(s), bulge = static_cast<float>(b);
  // Size 100 with both ratios 1 gives -600, and size 0 gives -2400; the 0.25 keeps the divisor
  // above zero, but ry and kx must not be 0.
  shape.cameraDistance = -600.0f / (0.0075f * size + 0.25f) / (ry * kx);
  shape.refractionDepth = (ry * size * kx / 100.0f * 1.105f + 0.385f) * 1.05f * (0.005f * bulge + 1.0f);
  shape.swingAmplitude = 0.125f + 0.00125f * bulge;
  return shape;
}

float GlassSwing(float phase) {
  // One swing takes a phase of 2: 0 gives 1, 0.5 gives 0, 1 gives -1. Using floor keeps the wave
  // unbroken for negative phases.
  const float s = 0.5f * phase;
  return std::fabs((s - std::floor(s)) * 2.0f - 1.0f) * 2.0f - 1.0f;
}

// ---- Lake -----------------------------------------------------------------------------------------------

std::array<LakeVertex, 6> LayoutLakeVertices(float w, float h, float a, float s) {
  // With a = 0.25 and h = 400 the water starts at y = 300. The reflection's v runs from 0.75 there
  // to 0.5 at the bottom, so it reads the picture upwards, as a mirror does.
  const float line = (1.0f - a) * h;
  const LakeVertex topLeft{0, line, 0, 0.01f, 0.01f, 0, 1.0f - a};
  const LakeVertex bottomLeft{0, h, 0, 0.01f, s, 0, 1.0f - 2.0f * a};
  const LakeVertex bottomRight{w, h, 0, s, s, 1, 1.0f - 2.0f * a};
  const LakeVertex topRight{w, line, 0, s, 0.01f, 1, 1.0f - a};
  return {topLeft, bottomLeft, bottomRight, topLeft, bottomRight, topRight};
}

std::array<float, 4> LakeBumpMatrix(float time) {
  // A rotation scaled by 0.04: the bump offset keeps its strength while its direction turns, once
  // in about 1.4 units of time.
  const float angle = 4.5f * time;
  const float c = 0.04f * std::cos(angle), s = 0.04f * std::sin(angle);
  return {c, -s, s, c};
}

// ---- Flame ----------------------------------------------------------------------------------------------

FlameBand FlameBandFor(float h, unsigned offset) {
  // Each unit of offset lowers the band by half a percent of h, and its height stays 0.65 h: h =
  // 1000 and offset 20 give 450 to 1100.
  const float bottom = (1.0f + 0.005f * static_cast<float>(offset)) * h;
  return {bottom - 0.65f * h, bottom};
}
