/*
 * Builds the vertex and index buffers of particle mesh layers and manages the lists that hold
 * them. BuildQuadIndices sizes a layer through CreateBuffers, then locks the index buffer and
 * fills it with two triangles per quad; the vertices are left for others to write.
 */
#include "particles/classic/mesh_layers.h"

#include <cstdint>
#include <limits>

#include "render/device_values.h"

HRESULT MeshChunk::CreateBuffers(int vertexCount, int indexCount) {
  // The slot keeps the vertex count it was asked for, whether or not the device made the buffer.
  HRESULT hr = Create(vertexCount);
  // The old index state is cleared before anything below can fail, so an early return leaves a
  // capacity of 0.
  primType = D3DPT_TRIANGLELIST;
  startIndex = 0;
  ib.Reset();
  indexLock = nullptr;
  triangleCapacity = 0;
  primCount = 0;
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return D3DERR_INVALIDCALL;
  // Vertices past what 16 bits address need 32-bit indices.
  const bool wide = vertexCount > 4 * kMaxQuads16;
  // Counted in 64 bits so that a large index count cannot wrap before the limit test; a negative
  // count becomes 0 and is refused.
  const uint64_t bytes = uint64_t(indexCount > 0 ? indexCount : 0) * (wide ? 4u : 2u);
  if (indexCount <= 0 || bytes > std::numeric_limits<UINT>::max()) return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
  const HRESULT indices =
      device->CreateIndexBuffer(static_cast<UINT>(bytes), D3DUSAGE_WRITEONLY,
                                wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
  if (FAILED(indices)) {
    ib.Reset();
    return indices;
  }
  if (FAILED(hr)) {
    // Indices without vertices draw nothing: the layer keeps no capacity.
    ib.Reset();
    return hr;
  }
  triangleCapacity = indexCount / 3;
  primCount = triangleCapacity;
  return D3D_OK;
}

namespace {

template <class Index>
void WriteQuadIndices(void* data, int n) {
  Index* out = static_cast<Index*>(data);
  for (int i = 0; i < n; ++i) {
    // With 16-bit indices the last allowed quad, 16383, has base 65532 and highest index 65535, so
    // the cast loses nothing.
    const Index base = static_cast<Index>(4 * static_cast<int64_t>(i));
    *out++ = base;
    *out++ = static_cast<Index>(base + 1);
    *out++ = static_cast<Index>(base + 2);
    *out++ = static_cast<Index>(base + 2);
    *out++ = static_cast<Index>(base + 1);
    *out++ = static_cast<Index>(base + 3);
  }
}

}  // namespace

// Ten quads ask for 40 vertices and 60 indices. Zero quads still pass through CreateBuffers, which
// drops the old index buffer and returns a failure code.
HRESULT MeshChunk::BuildQuadIndices(int n) {
  // Keeps 6 * n within an int; a count refused here leaves the existing buffers untouched.
  if (n < 0 || n > std::numeric_limits<int>::max() / 6) return D3DERR_INVALIDCALL;
  const HRESULT hr = CreateBuffers(4 * n, 6 * n);
  if (n < 1 || FAILED(hr) || !ib) return hr;
  D3DINDEXBUFFER_DESC desc;
  if (FAILED(ib->GetDesc(&desc))) return E_FAIL;
  // The index width is taken from the buffer itself, so the pattern is written in the format the
  // device will read.
  const uint32_t indexBytes = desc.Format == D3DFMT_INDEX32 ? 4u : 2u;
  if (desc.Size / indexBytes < static_cast<uint32_t>(6 * n)) return E_FAIL;
  void* data = nullptr;
  if (FAILED(ib->Lock(0, 0, &data, 0)) || data == nullptr) return hr;  // a failed lock writes nothing
  indexLock = data;
  if (indexBytes == 4) {
    WriteQuadIndices<uint32_t>(data, n);
  } else {
    WriteQuadIndices<uint16_t>(data, n);
  }
  ib->Unlock();
  indexLock = nullptr;
  return hr;
}

// Growing may move the layers, so references and pointers to them do not survive this call.
void ResizeMeshChunkVector(std::vector<MeshChunk>& layers, size_t n) {
  layers.resize(n);
}

void ResizeUIntVector(std::vector<unsigned int>& values, size_t n, unsigned int value) {
  values.resize(n, value);
}

void FreeMeshChunkVector(std::vector<MeshChunk>& layers) {
  // Swapping with an empty temporary releases the storage too, which clear() would keep as
  // capacity.
  std::vector<MeshChunk>().swap(layers);
}

void FreeMeshChunkVector2(std::vector<MeshChunk>& layers) {
  FreeMeshChunkVector(layers);
}
