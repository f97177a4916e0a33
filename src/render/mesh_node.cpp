/*
 * Builds a node's grid in two steps that share one vertex numbering. BuildGrid stores the cell
 * counts and sizes both buffers; SetGridCorners reads the counts back and writes the vertices, so
 * it has to follow each BuildGrid. Both rely on rows of columns + 1 vertices, the step by which
 * the indices join one row to the next.
 */
#include "render/mesh_node.h"

#include <cstdint>
#include <limits>

#include "platform/device/vertex_formats.h"
#include "render/buffer_lock.h"
#include "render/grid_index_buffer.h"

HRESULT DS_MeshNode::CreateVertexBuffer(int n) {
  return CreateVertices(n, sizeof(GridVertex), GridVertex::kFvf);
}

void DS_MeshNode::BuildGrid(int columns, int rows) {
  this->columns = columns;
  this->rows = rows;
  const int64_t vertices = (int64_t{columns} + 1) * (int64_t{rows} + 1);
  // Counts that are negative or too large ask for 0 vertices.
  CreateVertexBuffer(
      columns >= 0 && rows >= 0 && vertices <= std::numeric_limits<int>::max() ? static_cast<int>(vertices) : 0);
  primType = D3DPT_TRIANGLELIST;
  primCount = 0;
  // Counts too large for an index buffer build no indices (and never overflow here).
  const bool addressable = columns >= 0 && rows >= 0 && vertices <= kMaxGridVertices;
  GridIndexBuffer grid;
  if (addressable) CreateGridIndexBuffer(&grid, columns + 1, rows + 1);
  // Assigned even when empty, so that a grid without indices does not keep the previous grid's
  // buffer.
  ib = grid.buffer;
  indexedPrimCount = addressable ? 2 * columns * rows : 0;
}

namespace {

QuadCorners::Corner Lerp(const QuadCorners::Corner& a, const QuadCorners::Corner& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.u + (b.u - a.u) * t,
          a.v + (b.v - a.v) * t};
}

// i / count, or 0 for a grid without cells along that axis.
float Fraction(int i, int count) {
  return count > 0 ? static_cast<float>(i) / static_cast<float>(count) : 0.0f;
}

}  // namespace

void DS_MeshNode::SetGridCorners(const QuadCorners::Corner& c0, const QuadCorners::Corner& c1,
                                 const QuadCorners::Corner& c2, const QuadCorners::Corner& c3) {
  if (rows < 0 || columns < 0) return;
  const int64_t needed = (int64_t{columns} + 1) * (int64_t{rows} + 1);
  if (needed > std::numeric_limits<int>::max()) return;
  VertexLock locked(*this);
  if (locked.Layout().stride != sizeof(GridVertex) || locked.Count(static_cast<int>(needed)) < needed) return;
  for (int i = 0; i <= rows; ++i) {
    const float ti = Fraction(i, rows);
    // The row's two ends are found first, then each vertex between them. In a grid of 4 columns
    // and 2 rows, row 1 and column 2 give 0.5 both ways, the mean of the four corners, at index 2
    // + 1 x 5 = 7.
    const QuadCorners::Corner left = Lerp(c0, c2, ti);
    const QuadCorners::Corner right = Lerp(c1, c3, ti);
    for (int j = 0; j <= columns; ++j) {
      const QuadCorners::Corner p = Lerp(left, right, Fraction(j, columns));
      *locked.As<GridVertex>(j + i * (columns + 1)) = {p.x, p.y, p.z, p.u, p.v};
    }
  }
}
