/*
 * Moves a chunk's vertex and index buffers through two holders that a mesh builder works on. The
 * constructor fills the holders, Finish returns their buffers and sets the draw range, and the
 * destructor returns them if Finish was not called.
 */
#include "render/chunk_stripe_buffers.h"

#include <algorithm>
#include <limits>

ChunkStripeBuffers::ChunkStripeBuffers(DynamicMeshChunk& chunk) : chunk_(chunk) {
  vertices.device = indices.device = CurrentDevice();
  D3DVERTEXBUFFER_DESC vertexDesc;
  if (chunk.vb && SUCCEEDED(chunk.vb->GetDesc(&vertexDesc)) && vertexDesc.FVF == kBandVertexFvf) {
    vertices.buffer = chunk.vb;
    vertices.capacity = vertexDesc.Size / sizeof(BandVertex);
  }
  D3DINDEXBUFFER_DESC indexDesc;
  if (chunk.ib && SUCCEEDED(chunk.ib->GetDesc(&indexDesc)) &&
      (indexDesc.Format == D3DFMT_INDEX16 || indexDesc.Format == D3DFMT_INDEX32)) {
    indices.wide = indexDesc.Format == D3DFMT_INDEX32;
    indices.buffer = chunk.ib;
    // Capacity counts whole triangles of three indices: 600 bytes hold 100 with 16-bit indices, 50
    // with 32-bit ones.
    indices.capacity = indexDesc.Size / (3 * (indices.wide ? sizeof(uint32_t) : sizeof(uint16_t)));
  }
}

ChunkStripeBuffers::~ChunkStripeBuffers() {
  GiveBack();
}

void ChunkStripeBuffers::Finish(uint32_t vertexCount, uint32_t triangleCount) {
  // Must come first: it writes the capacity into vertexCount, which the real count then replaces,
  // and the test for both buffers needs them back in the chunk.
  GiveBack();
  constexpr uint32_t kMaxCount = std::numeric_limits<int>::max();
  chunk_.primType = D3DPT_TRIANGLELIST;
  chunk_.startIndex = 0;
  const bool drawable = chunk_.vb && chunk_.ib;
  chunk_.vertexCount = drawable ? static_cast<int>(std::min(vertexCount, kMaxCount)) : 0;
  chunk_.primCount = drawable ? static_cast<int>(std::min(triangleCount, kMaxCount)) : 0;
}

void ChunkStripeBuffers::GiveBack() {
  constexpr uint32_t kMaxCount = std::numeric_limits<int>::max();
  // An empty holder leaves the chunk's own buffer and counts as they are.
  if (vertices.buffer) {
    chunk_.lock = nullptr;
    chunk_.vb = std::move(vertices.buffer);
    chunk_.vertexCount = static_cast<int>(std::min(vertices.capacity, kMaxCount));
  }
  if (indices.buffer) {
    chunk_.indexLock = nullptr;
    chunk_.ib = std::move(indices.buffer);
    chunk_.triangleCapacity = static_cast<int>(std::min(indices.capacity, kMaxCount));
  }
}
