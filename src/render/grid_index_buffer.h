#pragma once
// The index list of a regular grid of vertices drawn as a triangle list: two triangles per cell,
// 16-bit indices, in one managed write-only buffer (it survives a device reset).
#include <cstdint>

#include "render/device_values.h"

struct GridIndexBuffer {
  IndexBufferRef buffer;
  int triangleCount = 0;
  uint16_t* lockedIndices = nullptr;  // set only while the buffer is filled
};

// The largest vertex count that 16-bit indices address.
inline constexpr int64_t kMaxGridVertices = 65536;

// Fills `out` for a grid of `verticesPerRow` x `vertexRows` vertices: cells row by row, within a row
// column by column, each cell a = row x P + column and b = a + P giving the indices a, a + 1, b, b,
// a + 1, b + 1. triangleCount is 2 x (P - 1) x (R - 1) (0 without cells). The buffer stays empty when
// there are no cells, when the device refuses it or its lock, and when the grid has more vertices than
// 16-bit indices reach (they would wrap onto other vertices). Returns `out`.
GridIndexBuffer* CreateGridIndexBuffer(GridIndexBuffer* out, int verticesPerRow, int vertexRows);
