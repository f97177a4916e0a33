/*
 * Builds the index list in one pass: it clears the output, checks the grid's size, creates the
 * buffer and fills it under a lock. Each early exit leaves the buffer empty, and after a device
 * failure triangleCount still holds the grid's count, so the buffer is what tells whether there
 * are indices.
 */
#include "render/grid_index_buffer.h"

#include "render/buffer_lock.h"

GridIndexBuffer* CreateGridIndexBuffer(GridIndexBuffer* out, int verticesPerRow, int vertexRows) {
  out->buffer.Reset();
  out->triangleCount = 0;
  out->lockedIndices = nullptr;
  if (verticesPerRow < 2 || vertexRows < 2) return out;
  const int64_t cells = (int64_t{verticesPerRow} - 1) * (int64_t{vertexRows} - 1);
  const int64_t indexCount = 6 * cells;
  if (int64_t{verticesPerRow} * vertexRows > kMaxGridVertices) return out;
  out->triangleCount = static_cast<int>(indexCount / 3);
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr ||
      FAILED(device->CreateIndexBuffer(static_cast<UINT>(indexCount * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                       D3DPOOL_MANAGED, &out->buffer, nullptr))) {
    out->buffer.Reset();
    return out;
  }
  void* lockField = nullptr;
  bool filled = false;
  {
    IndexLock locked(out->buffer.Get(), lockField);
    // The loop below writes without a bounds check, so a lock covering too few indices counts as a
    // failure.
    if (locked && locked.Count() >= indexCount) {
      filled = true;
      out->lockedIndices = locked.Indices();
      uint16_t* next = out->lockedIndices;
      const int p = verticesPerRow;
      for (int j = 0; j + 1 < vertexRows; ++j) {
        for (int k = 0; k + 1 < p; ++k) {
          // With 3 vertices per row, row 0 and column 1 give a = 1 and b = 4, hence 1, 2, 4, 4, 2,
          // 5.
          const auto a = static_cast<uint16_t>(j * p + k);
          const auto b = static_cast<uint16_t>((j + 1) * p + k);
          const uint16_t cell[6] = {a, static_cast<uint16_t>(a + 1), b,
                                    b, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(b + 1)};
          for (uint16_t index : cell) *next++ = index;
        }
      }
    }
  }
  out->lockedIndices = nullptr;
  if (!filled) out->buffer.Reset();
  return out;
}
