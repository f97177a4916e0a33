#pragma once
// Draw records of the particle-tree nodes: buffers of 24-byte vertices (XYZ | DIFFUSE | TEX1) that grow
// and are never made smaller, so that a tree whose particle count goes up and down from frame to frame
// keeps its buffers. Indices are 16 bits wide while the vertices fit them and 32 bits wide beyond, so no
// index ever wraps however many particles a node draws.
#include <cstdint>

#include "render/device_values.h"
#include "render/dynamic_mesh_chunk.h"

// Makes `chunk` hold at least `vertices` vertices and `triangles` triangles (a triangle list from index
// 0), growing each buffer when it is too small or of the wrong kind, with room to spare; records those
// counts. False (nothing to draw) when a buffer cannot be made.
bool EnsureChunkCapacity24(DynamicMeshChunk& chunk, int64_t vertices, int64_t triangles);

// The quad pattern 4i, 4i+1, 4i+2, 4i+2, 4i+1, 4i+3 in a record's index buffer, as one node keeps it: the
// buffer it last wrote the pattern into (a reference, so that it is never mistaken for another) and how
// many quads it holds.
class QuadPattern {
 public:
  // Makes `chunk` hold n quads with the pattern, writing the indices only when the buffer is new to it;
  // false when nothing can be drawn.
  bool Prepare(DynamicMeshChunk& chunk, int64_t n);

 private:
  IndexBufferRef written_;
  int64_t quads_ = 0;
};
