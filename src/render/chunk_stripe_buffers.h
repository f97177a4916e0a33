#pragma once
// The buffers of a quad batch lent to a band mesh builder as the holders it fills and grows. The
// builder may replace either buffer by a larger one that keeps what was written; when the loan ends the
// batch takes the buffers back and records their whole capacities, so that the batch's Reserve32 with
// the counts the builder wrote keeps the buffers (and the mesh in them) instead of making new ones.
//
// Only buffers a builder can use are lent: 32-byte band vertices and 16-bit indices. A buffer of another
// kind is left out, the builder makes its own, and that one replaces it when the loan ends.
#include "geometry/stripe_mesh.h"
#include "render/dynamic_mesh_chunk.h"

class ChunkStripeBuffers {
 public:
  explicit ChunkStripeBuffers(DynamicMeshChunk& chunk);
  ~ChunkStripeBuffers();
  ChunkStripeBuffers(const ChunkStripeBuffers&) = delete;
  ChunkStripeBuffers& operator=(const ChunkStripeBuffers&) = delete;

  StripeVertexBufferHolder vertices;
  StripeIndexBufferHolder indices;

 private:
  DynamicMeshChunk& chunk_;
};
