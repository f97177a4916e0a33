#pragma once
// MeshChunk: one mesh layer of a classic particle render object, a list of textured, coloured quads in a
// vertex buffer (24-byte XYZ | DIFFUSE | TEX1 vertices, four per quad) with an index buffer of six
// indices per quad: 4i, 4i+1, 4i+2, 4i+2, 4i+1, 4i+3. Quad vertices are written in the order
// centre - a/2 + b/2, centre - a/2 - b/2, centre + a/2 + b/2, centre + a/2 - b/2 (a the width vector,
// b the height vector).
//
// Buffers live in the managed pool and only grow. Indices are 16-bit while every vertex of the layer
// can be addressed by them (up to 16,384 quads); larger layers get 32-bit indices, so a layer of any
// size draws its own quads.
#include <cstdint>
#include <vector>

#include "render/dynamic_mesh_chunk.h"

class MeshChunk : public DynamicMeshChunk {
 public:
  // Most quads a layer addresses with 16-bit indices.
  static constexpr int kMaxQuads16 = 16384;

  // Re-creates the vertex buffer (v vertices) and the index buffer (i indices); a triangle list from
  // index 0 whose primitive capacity is i / 3. A buffer the device refuses leaves its slot empty and
  // the capacity 0, so the layer draws nothing.
  HRESULT CreateBuffers(int vertexCount, int indexCount);
  // Buffers for n quads with the quad index pattern written.
  HRESULT BuildQuadIndices(int n);
  // Triangles the index buffer holds (2 per quad).
  int PrimitiveCapacity() const { return triangleCapacity; }
};

// Sets the number of layers: new ones are empty (identity transform, no buffers), removed ones release
// their buffers.
void ResizeMeshChunkVector(std::vector<MeshChunk>& layers, size_t n);
// Sets the length of a per-layer list; new entries are `value`.
void ResizeUIntVector(std::vector<unsigned int>& values, size_t n, unsigned int value);
// Destroys every layer (releasing its buffers) and frees the list's storage.
void FreeMeshChunkVector(std::vector<MeshChunk>& layers);
void FreeMeshChunkVector2(std::vector<MeshChunk>& layers);
