#pragma once
// The buffers of a quad batch lent to a band mesh builder as the holders it fills and grows. The
// builder may replace either buffer by a larger one that keeps what was written (its indices widened to
// 32 bits once a band passes what 16 bits address). Finish hands them back to the batch with the counts
// the builder wrote, whatever the width of the indices: the batch then draws exactly that mesh, and
// the next loan lends the same buffers again.
//
// Only buffers a builder can use are lent: 32-byte band vertices and 16- or 32-bit indices. A buffer of
// another kind is left out, the builder makes its own, and that one replaces it when the loan ends.
#include "geometry/stripe_mesh.h"
#include "render/dynamic_mesh_chunk.h"

class ChunkStripeBuffers {
 public:
  explicit ChunkStripeBuffers(DynamicMeshChunk& chunk);
  // Hands the buffers back (as Finish does, without recording counts) unless Finish has.
  ~ChunkStripeBuffers();

  // Hands the buffers back and records a triangle list of `triangles` triangles over `vertices`
  // vertices from index 0 (nothing to draw without both buffers).
  void Finish(uint32_t vertices, uint32_t triangles);
  ChunkStripeBuffers(const ChunkStripeBuffers&) = delete;
  ChunkStripeBuffers& operator=(const ChunkStripeBuffers&) = delete;

  StripeVertexBufferHolder vertices;
  StripeIndexBufferHolder indices;

 private:
  // The buffers back to the batch, which records their whole capacities.
  void GiveBack();

  DynamicMeshChunk& chunk_;
};
