/*
 * Sizes a dynamic mesh chunk's vertex and index buffers for the current frame and fills the index
 * buffer with a fixed two-triangles-per-quad pattern. Buffers are kept while they still fit and
 * replaced with spare room when they don't. QuadPattern::Prepare sizes the chunk first, then
 * writes indices only if the buffer changed or its pattern is too short. Vertices are left to the
 * caller.
 */
#include "particles/trees/quad_chunk.h"

#include <algorithm>
#include <limits>

#include "render/buffer_lock.h"
#include "render/vertex_formats.h"

namespace {

constexpr int64_t kMaxBufferBytes = std::numeric_limits<UINT>::max();

// A capacity of at least `needed`, a quarter more than asked so that a count that creeps up does not
// make a new buffer every frame.
int64_t Spare(int64_t needed) {
  // 100 gives 125; below 4 the integer division adds nothing.
  return needed + needed / 4;
}

bool WideIndices(IDirect3DIndexBuffer9* buffer) {
  D3DINDEXBUFFER_DESC desc;
  return buffer != nullptr && SUCCEEDED(buffer->GetDesc(&desc)) && desc.Format == D3DFMT_INDEX32;
}

// Indices the buffer holds.
int64_t IndicesHeld(IDirect3DIndexBuffer9* buffer) {
  D3DINDEXBUFFER_DESC desc;
  if (buffer == nullptr || FAILED(buffer->GetDesc(&desc))) return 0;
  return desc.Size / (desc.Format == D3DFMT_INDEX32 ? 4 : 2);
}

}  // namespace

// The counts are zeroed first and set only at the end, so every false return leaves a chunk with
// nothing to draw.
bool EnsureChunkCapacity24(DynamicMeshChunk& chunk, int64_t vertices, int64_t triangles) {
  chunk.primType = D3DPT_TRIANGLELIST;
  chunk.startIndex = 0;
  chunk.vertexCount = 0;
  chunk.primCount = 0;
  vertices = std::max<int64_t>(vertices, 0);
  triangles = std::max<int64_t>(triangles, 0);
  if (vertices == 0 || triangles == 0) return false;
  const int64_t stride = sizeof(ParticleVertex24);
  // 12 bytes is a triangle's three indices at 32 bits, the wider case; passing this keeps the
  // later byte sizes within UINT.
  if (vertices * stride > kMaxBufferBytes || triangles * 12 > kMaxBufferBytes) return false;
  IDirect3DDevice9* device = CurrentDevice();

  D3DVERTEXBUFFER_DESC vertexDesc;
  const bool vertexFits = chunk.vb && SUCCEEDED(chunk.vb->GetDesc(&vertexDesc)) &&
                          vertexDesc.FVF == ParticleVertex24::kFvf && vertexDesc.Size / stride >= vertices;
  if (!vertexFits) {
    // The spare room is cut back to what a UINT byte size can express, which still covers the
    // request checked above.
    const int64_t capacity = std::min(Spare(vertices), kMaxBufferBytes / stride);
    if (FAILED(
            chunk.CreateVertices(static_cast<int>(capacity), static_cast<UINT>(stride), ParticleVertex24::kFvf)))
      return false;
  }

  // Vertices past what 16 bits address need 32-bit indices; a buffer of the other width is never used.
  const bool wide = vertices > DynamicMeshChunk::kMax16BitVertices;
  const bool indicesFit =
      chunk.ib && WideIndices(chunk.ib.Get()) == wide && IndicesHeld(chunk.ib.Get()) >= 3 * triangles;
  if (!indicesFit) {
    chunk.ib.Reset();
    if (device == nullptr) return false;
    const int64_t bytes = wide ? 4 : 2;
    const int64_t capacity = std::min(Spare(3 * triangles), kMaxBufferBytes / bytes);
    if (FAILED(device->CreateIndexBuffer(static_cast<UINT>(capacity * bytes), D3DUSAGE_WRITEONLY,
                                         wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_MANAGED, &chunk.ib,
                                         nullptr))) {
      chunk.ib.Reset();
      return false;
    }
    chunk.triangleCapacity = static_cast<int>(capacity / 3);
  }
  chunk.vertexCount = static_cast<int>(vertices);
  chunk.primCount = static_cast<int>(triangles);
  return true;
}

bool QuadPattern::Prepare(DynamicMeshChunk& chunk, int64_t n) {
  if (n <= 0 || n > DynamicMeshChunk::kMaxQuads) {
    EnsureChunkCapacity24(chunk, 0, 0);
    return false;
  }
  if (!EnsureChunkCapacity24(chunk, 4 * n, 2 * n)) return false;
  // The indices depend only on quad number, so a shrinking or slightly growing count needs no
  // lock.
  if (chunk.ib.Get() == written_.Get() && quads_ >= n) return true;
  IndexLock locked(chunk.ib.Get(), chunk.indexLock);
  if (!locked) return false;
  // Past 65,536 vertices a 16-bit buffer addresses nothing: its pattern stops there.
  const int64_t addressable =
      locked.Wide() ? DynamicMeshChunk::kMaxQuads : DynamicMeshChunk::kMax16BitVertices / 4;
  // The spare room is filled too: 100 quads get 750 indices, so 125 quads are written and growth
  // up to there reuses them.
  const int64_t quads = std::min<int64_t>(locked.Count() / 6, addressable);
  for (int64_t i = 0; i < quads; ++i) {
    const auto base = static_cast<uint32_t>(4 * i);
    // Quad 1 gives 4, 5, 6 and 6, 5, 7: both triangles share the diagonal 5-6 and wind the same
    // way.
    const uint32_t quad[6] = {base, base + 1, base + 2, base + 2, base + 1, base + 3};
    for (int k = 0; k < 6; ++k) locked.Set(static_cast<uint32_t>(6 * i + k), quad[k]);
  }
  written_ = chunk.ib;
  quads_ = quads;
  return true;
}
