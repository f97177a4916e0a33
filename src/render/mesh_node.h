#pragma once
// DS_MeshNode: the drawable grid of the 2D scene objects. A transform node with a managed vertex
// buffer of position-and-texture-coordinate vertices (20 bytes, XYZ | TEX1) and, once built as a
// grid, a managed 16-bit index buffer of two triangles per cell. Its first fields are those of
// DrawRecord, so the drawing services take either. Copies share the buffers (each holder keeps its
// own reference).
#include "render/draw_record.h"

class DS_MeshNode : public DrawRecord {
 public:
  DS_MeshNode() = default;

  // Releases the vertex buffer, records n as the vertex count and creates a buffer of n vertices.
  // Returns the device's result; on failure the node holds no vertex buffer.
  HRESULT CreateVertexBuffer(int n);
  // A grid of `columns` x `rows` cells: a vertex buffer of (columns + 1) x (rows + 1) vertices
  // (not written here), a triangle list with no non-indexed primitives, and the grid's index buffer
  // with 2 x columns x rows triangles (none, and no index buffer, for a grid of more vertices than
  // 16-bit indices reach).
  void BuildGrid(int columns, int rows);
  // Writes every grid vertex by bilinear interpolation between the corners: c0 at row 0 column 0,
  // c1 at row 0 and the last column, c2 at the last row and column 0, c3 at the last row and column;
  // vertex (i, j) at index j + i x (columns + 1). A grid of 0 rows or columns takes its single row
  // or column at c0's side; a negative count or a buffer too small for the grid writes nothing.
  void SetGridCorners(const QuadCorners::Corner& c0, const QuadCorners::Corner& c1, const QuadCorners::Corner& c2,
                      const QuadCorners::Corner& c3);

  IndexBufferRef ib;
  int indexedPrimCount = 0;
  void* indexLock = nullptr;
  int columns = 0;
  int rows = 0;
};
