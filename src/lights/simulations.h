#pragma once
// The device-free parts of the light kinds: the matrix code's glyph grid and its cursor, the water
// ring's refraction table and wave surface, the glass ball's built maps and shape values, the lake's
// layout and bump rotation, and the flame band's position. The lights feed these into their buffers
// and textures; tests drive them directly with the seeded random sequence.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/device/d3d9_types.h"
#include "platform/math/d3dx_math.h"

// ---- Matrix code ----------------------------------------------------------------------------------------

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

// ---- Water ring -----------------------------------------------------------------------------------------

struct WaterRefractionEntry {
  float k1 = 0;
  float k2 = 0;
  uint32_t colour = 0;
};
using WaterRefractionTable = std::array<WaterRefractionEntry, 256>;

// The process-wide table, built on first use.
const WaterRefractionTable& GetWaterRefractionTable();
WaterRefractionTable BuildWaterRefractionTable();

// The velocity factor of a damping raw value.
float WaterDamping(unsigned raw);

// Columns and rows of the surface grid for a resolution and stretch percentage and the picture scale:
// even, at least 4 each and at most 65536 vertices together.
struct WaterGridSize {
  int columns = 4;
  int rows = 4;
};
WaterGridSize WaterSurfaceSize(unsigned resolution, unsigned stretch, float pictureScale);

// A vertex of the lit surface grid (XYZ | NORMAL | DIFFUSE | TEX1, 36 bytes).
struct WaterVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t diffuse;
  float u, v;
};
static_assert(sizeof(WaterVertex) == 36);
inline constexpr DWORD kWaterVertexFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class WaterSurface {
 public:
  struct Cell {
    float height = 0;
    float velocity = 0;
  };
  // Resizes to `size`, all cells at rest; W = 30 / pictureScale, D = 30.
  void Resize(WaterGridSize size, float pictureScale);
  // A dent at a random inner cell.
  void AddRandomDrop();
  // Four sub-steps of the wave equation, the mean level kept at zero.
  void StepCells();
  // The grid's vertices as seen from `eye`, refracted into the bowl under the water.
  void WriteVertices(WaterVertex* out, const D3DXVECTOR3& eye) const;
  // One triangle strip spiralling inwards ring by ring that covers every cell of the grid:
  // IndexCount() indices, IndexCount() - 2 triangles.
  int IndexCount() const;
  void WriteIndices(uint16_t* out) const;
  // The strip's triangles as a list, each with its vertices in the order the strip gives them (odd ones
  // swap their first two), those with two equal corners left out, ordered for the reuse of transformed
  // vertices: column blocks of kListBlock cells, row by row within each.
  static constexpr int kListBlock = 8;
  std::vector<uint16_t> TriangleListIndices() const;

  Cell& At(int row, int column) { return cells[static_cast<size_t>(row) * columns + column]; }
  const Cell& At(int row, int column) const { return cells[static_cast<size_t>(row) * columns + column]; }
  int VertexCount() const { return columns * rows; }

  float width = 30;
  float depth = 30;
  int columns = 4;
  int rows = 4;
  std::vector<Cell> cells = std::vector<Cell>(16);
  float speedFactor = 1.0f;
  float dropDepth = 0.5f;
  float damping = 0.99f;
  float refractionDepth = 0.2f;
  const WaterRefractionTable* table = nullptr;
};

// ---- Glass ball -----------------------------------------------------------------------------------------

// 256 x 256 (du, dv) pairs of the lens, row by row.
std::vector<std::array<int16_t, 2>> BuildGlassRefractionMap();
// The disc mask texel: 255 outside the ball's disc of radius 508 on a 1024 x 1024 map.
inline uint8_t GlassDiscMaskTexel(int row, int column) {
  const int dr = row - 512, dc = column - 512;
  return dr * dr + dc * dc > 258064 ? 255 : 0;
}
// The colour of gradient row i (0..255) from two COLORREFs, as an A8R8G8B8 word with alpha 0.
uint32_t GlassGradientRow(uint32_t topColorref, uint32_t bottomColorref, int row);

struct GlassBallShape {
  float cameraDistance = -600.0f;
  float refractionDepth = 1.0f;
  float swingAmplitude = 0.0f;
};
GlassBallShape GlassBallShapeFor(unsigned sizePercent, unsigned bulge, float ratioY, float viewScaleX);
// The triangle wave of the swing at a phase.
float GlassSwing(float phase);

// ---- Lake -----------------------------------------------------------------------------------------------

// Position (x, y, z) and the two texture coordinate pairs of a lake quad vertex.
struct LakeVertex {
  float x, y, z;
  float u0, v0;  // bump
  float u1, v1;  // reflection
};
static_assert(sizeof(LakeVertex) == 28);
// The six vertices of the lake for a picture of w x h and the water line `a` (fraction of the height
// covered), with the bump tiling s.
std::array<LakeVertex, 6> LayoutLakeVertices(float w, float h, float a, float tiling);
// The bump environment matrix (00, 01, 10, 11) at light time t.
std::array<float, 4> LakeBumpMatrix(float time);

// ---- Flame ----------------------------------------------------------------------------------------------

// The flame band's top and bottom for a picture height and flame offset.
struct FlameBand {
  float top;
  float bottom;
};
FlameBand FlameBandFor(float pictureHeight, unsigned flameOffset);
