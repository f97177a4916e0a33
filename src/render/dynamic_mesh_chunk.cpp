/*
 * Sizes, fills and draws a batch of indexed triangles. Reserve prepares buffers for an owner that
 * writes its own vertices and indices, and keeps the present ones where they suffice; BuildQuads
 * makes both afresh and writes the quad indices itself. Reserve reports no failure: the counts it
 * records are only a request, and DrawEffect checks them against the real buffer sizes before each
 * draw. The index width follows from the vertex count, so code that fills the index buffer must
 * ask which width it has.
 */
#include "render/dynamic_mesh_chunk.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "platform/device/vertex_formats.h"
#include "platform/effect/effect.h"
#include "render/buffer_lock.h"
#include "render/empty_draws.h"
#include "render/render_context.h"

namespace {

constexpr uint64_t kMaxBufferBytes = std::numeric_limits<UINT>::max();

uint32_t IndexBytes(bool wide) {
  return wide ? 4u : 2u;
}

// Primitives of `type` that `indices` indices make.
uint64_t PrimitivesOf(int type, uint64_t indices) {
  // Ten indices make 5 lines, 3 listed triangles (one index left over) or 8 strip triangles. The
  // guards keep the unsigned subtractions from wrapping when there are too few indices.
  switch (type) {
    case D3DPT_POINTLIST: return indices;
    case D3DPT_LINELIST: return indices / 2;
    case D3DPT_LINESTRIP: return indices > 0 ? indices - 1 : 0;
    case D3DPT_TRIANGLELIST: return indices / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return indices > 1 ? indices - 2 : 0;
    default: return 0;
  }
}

}  // namespace

// The old buffer is released first, so on failure ib is null and PrimitivesHeld reports 0.
HRESULT DynamicMeshChunk::CreateIndices(int64_t count, bool wide) {
  ib.Reset();
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return D3DERR_INVALIDCALL;
  if (count <= 0 || static_cast<uint64_t>(count) * IndexBytes(wide) > kMaxBufferBytes) return D3DERR_INVALIDCALL;
  return device->CreateIndexBuffer(static_cast<UINT>(count) * IndexBytes(wide), D3DUSAGE_WRITEONLY,
                                   wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
}

bool DynamicMeshChunk::WideIndices() const {
  D3DINDEXBUFFER_DESC desc;
  return ib && SUCCEEDED(ib->GetDesc(&desc)) && desc.Format == D3DFMT_INDEX32;
}

void DynamicMeshChunk::Reserve(int v, int t, UINT stride, DWORD fvf) {
  v = std::max(v, 0);
  t = std::max(t, 0);
  // Exactly 65536 vertices still take 16-bit indices, the highest being 65535; one more vertex
  // switches to 32 bits.
  const bool wide = v > kMax16BitVertices;
  primType = D3DPT_TRIANGLELIST;
  startIndex = 0;
  // Sizes are computed in 64 bits so that they cannot wrap into a small value that passes. For
  // example, 200,000,000 vertices of 24 bytes come to 4.8 billion, above the 32-bit limit.
  if (uint64_t{static_cast<uint32_t>(v)} * stride > kMaxBufferBytes ||
      uint64_t{static_cast<uint32_t>(t)} * 3 * IndexBytes(wide) > kMaxBufferBytes) {
    // Counts no buffer can hold: nothing to draw, and the next request makes its buffers afresh.
    triangleCapacity = vertexCount = primCount = 0;
    return;
  }
  // triangleCapacity is the last request, not the buffer's real size. After 100 and then 40
  // triangles the buffer still holds 100, but a request for 60 exceeds 40 and makes a new buffer.
  // New buffers hold no usable indices until the owner writes them.
  const int previousTriangles = triangleCapacity;
  triangleCapacity = t;
  // Indices of the other width are never reused: a 16-bit writer must never meet a 32-bit buffer.
  if (previousTriangles < t || !ib || WideIndices() != wide) CreateIndices(int64_t{t} * 3, wide);
  // A buffer of the other vertex size is never reused.
  D3DVERTEXBUFFER_DESC desc;
  const bool sameFormat = vb && SUCCEEDED(vb->GetDesc(&desc)) && desc.FVF == fvf;
  // vertexCount still holds the previous request here. It is set again below because a kept buffer
  // does not pass through CreateVertices.
  if (vertexCount < v || !sameFormat) {
    CreateVertices(v, stride, fvf);
  }
  vertexCount = v;
  primCount = t;
}

void DynamicMeshChunk::Reserve32(int v, int t) {
  Reserve(v, t, sizeof(ParticleVertex32), ParticleVertex32::kFvf);
}
void DynamicMeshChunk::Reserve24(int v, int t) {
  Reserve(v, t, sizeof(ParticleVertex24), ParticleVertex24::kFvf);
}

HRESULT DynamicMeshChunk::BuildQuads32(int n) {
  return BuildQuads(n, 32);
}

HRESULT DynamicMeshChunk::BuildQuads24(int n) {
  return BuildQuads(n, 24);
}

HRESULT DynamicMeshChunk::BuildQuads(int n, UINT stride) {
  // The upper bound keeps 4n vertices within int and within one buffer's byte size. Zero passes
  // this test, but both creations then refuse it: the chunk ends with no buffers and no
  // primitives, and the call returns D3DERR_INVALIDCALL.
  if (n < 0 || n > kMaxQuads) return D3DERR_INVALIDCALL;
  const int64_t vertices = int64_t{4} * n;
  // 16384 quads use 65536 vertices and stay at 16 bits; 16385 quads need 32.
  const bool wide = vertices > kMax16BitVertices;
  HRESULT hr = stride == 32 ? Create32(static_cast<int>(vertices)) : Create(static_cast<int>(vertices));
  primType = D3DPT_TRIANGLELIST;
  startIndex = 0;
  primCount = 2 * n;
  triangleCapacity = 2 * n;
  const HRESULT indices = CreateIndices(int64_t{6} * n, wide);
  // The first failure wins: a vertex buffer error is returned even when the indices succeed, and
  // in that case the indices are still written.
  if (SUCCEEDED(hr)) hr = indices;
  if (n < 1 || FAILED(indices)) return hr;
  IndexLock locked(ib.Get(), indexLock);
  if (!locked) {
    // Indices that could not be written must not be drawn.
    ib.Reset();
    return E_FAIL;
  }
  auto fill = [n](auto* out) {
    using Index = std::remove_pointer_t<decltype(out)>;
    for (int i = 0; i < n; ++i) {
      const auto base = static_cast<Index>(4 * i);
      // Quad 1 gets 4, 5, 6, 6, 5, 7: two triangles sharing the edge 5-6. The second starts from 6
      // so that both wind the same way, for vertices laid out in strip order.
      const Index quad[6] = {base,
                             static_cast<Index>(base + 1),
                             static_cast<Index>(base + 2),
                             static_cast<Index>(base + 2),
                             static_cast<Index>(base + 1),
                             static_cast<Index>(base + 3)};
      for (Index index : quad) *out++ = index;
    }
  };
  if (locked.Wide()) {
    fill(locked.Indices32());
  } else {
    fill(locked.Indices());
  }
  return hr;
}

// Counts from the buffer's own description instead of the recorded counts. A 1200-byte buffer of
// 16-bit indices holds 600, so from index 300 a triangle list has 100 triangles left.
UINT DynamicMeshChunk::PrimitivesHeld(int firstIndex) const {
  D3DINDEXBUFFER_DESC desc;
  if (!ib || firstIndex < 0 || FAILED(ib->GetDesc(&desc))) return 0;
  const uint64_t indices = desc.Size / IndexBytes(desc.Format == D3DFMT_INDEX32);
  const auto first = static_cast<uint64_t>(firstIndex);
  const uint64_t held = indices > first ? PrimitivesOf(primType, indices - first) : 0;
  return static_cast<UINT>(std::min<uint64_t>(held, std::numeric_limits<UINT>::max()));
}

UINT DynamicMeshChunk::DrawablePrimitives() const {
  // Negative counts are dropped before the cast, which would otherwise turn them into huge
  // unsigned numbers.
  if (primCount <= 0) return 0;
  return std::min(PrimitivesHeld(startIndex), static_cast<UINT>(primCount));
}

UINT DynamicMeshChunk::DrawableVertices(UINT stride) const {
  D3DVERTEXBUFFER_DESC desc;
  if (!vb || vertexCount <= 0 || stride == 0 || FAILED(vb->GetDesc(&desc))) return 0;
  // The division gives whole vertices only, and the caller's stride must be the one the buffer was
  // written with for the count to mean anything.
  return std::min<UINT>(desc.Size / stride, static_cast<UINT>(vertexCount));
}

void DynamicMeshChunk::DrawEffect(platform::Effect* effect, const char* technique, Repeat repeat, Repeat second,
                                  UINT stride, DWORD fvf) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || effect == nullptr) return;
  const UINT primitives = DrawablePrimitives();
  const UINT vertices = DrawableVertices(stride);
  // An empty batch draws nothing; while the device records a frame gone through ahead, its passes note the states
  // the batch will draw with once it fills.
  const bool empty = primitives == 0 || vertices == 0;
  if (SkipsEmptyDraw(empty, device)) return;
  // Without a current render context the device and effect keep the transforms they already have,
  // and the batch is still drawn.
  if (DS_RenderContext* context = CurrentRenderContext()) {
    device->SetTransform(D3DTS_VIEW, &context->viewToScreen);
    device->SetTransform(D3DTS_PROJECTION, &context->projection);
    context->SetWorldTransform(world);
  }
  if (technique != nullptr) effect->SetTechnique(technique);
  const RepeatedAddressing addressing(device, repeat, second);
  UINT passes = 0;
  // End is owed only after a successful Begin, so this return needs no cleanup beyond the
  // addressing object going out of scope.
  if (FAILED(effect->Begin(&passes, 0))) return;
  for (UINT pass = 0; pass < passes; ++pass) {
    effect->BeginPass(pass);
    // Set again in each pass, after BeginPass, because beginning a pass applies the effect's own
    // states, which may include sampler addressing.
    addressing.Set();
    device->SetIndices(ib.Get());
    device->SetFVF(fvf);
    device->SetStreamSource(0, vb.Get(), 0, stride);
    DrawOrNoteEmpty(*device, empty, [&] {
      // Both counts were clamped to the buffers above, so the recorded primCount and vertexCount
      // are not used here directly. Indices are taken relative to vertex 0.
      device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(primType), 0, 0, vertices,
                                   static_cast<UINT>(startIndex), primitives);
    });
    effect->EndPass();
  }
  effect->End();
}

void DynamicMeshChunk::DrawEffect32(platform::Effect* effect, const char* technique, Repeat repeat,
                                    Repeat second) {
  DrawEffect(effect, technique, repeat, second, sizeof(ParticleVertex32), ParticleVertex32::kFvf);
}

// This vertex format carries one set of texture coordinates, and the second sampler is given no
// repeat.
void DynamicMeshChunk::DrawEffect24(platform::Effect* effect, const char* technique, Repeat repeat) {
  DrawEffect(effect, technique, repeat, Repeat::kNone, sizeof(ParticleVertex24), ParticleVertex24::kFvf);
}
