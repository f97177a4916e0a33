#include "render/dynamic_mesh_chunk.h"

#include <limits>

#include "platform/device/vertex_formats.h"
#include "platform/effect/effect.h"
#include "render/buffer_lock.h"
#include "render/render_context.h"

HRESULT DynamicMeshChunk::CreateIndices(int count) {
  ib.Reset();
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return D3DERR_INVALIDCALL;
  if (count <= 0 || static_cast<uint64_t>(count) * 2 > std::numeric_limits<UINT>::max()) return D3DERR_INVALIDCALL;
  return device->CreateIndexBuffer(static_cast<UINT>(count) * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                   D3DPOOL_MANAGED, &ib, nullptr);
}

void DynamicMeshChunk::Reserve(int v, int t, UINT stride, DWORD fvf) {
  const int previousTriangles = triangleCapacity;
  triangleCapacity = t;
  if (previousTriangles < t || !ib) CreateIndices(t * 3);
  // A buffer of the other vertex size is never reused.
  D3DVERTEXBUFFER_DESC desc;
  const bool sameFormat = vb && SUCCEEDED(vb->GetDesc(&desc)) && desc.FVF == fvf;
  if (vertexCount < v || !sameFormat) {
    CreateVertices(v, stride, fvf);
  }
  vertexCount = v;
  primType = D3DPT_TRIANGLELIST;
  startIndex = 0;
  primCount = t;
}

void DynamicMeshChunk::Reserve32(int v, int t) {
  Reserve(v, t, sizeof(ParticleVertex32), ParticleVertex32::kFvf);
}
void DynamicMeshChunk::Reserve24(int v, int t) {
  Reserve(v, t, sizeof(ParticleVertex24), ParticleVertex24::kFvf);
}

HRESULT DynamicMeshChunk::BuildQuads32(int n) {
  if (n < 0 || n > kMaxQuads) return D3DERR_INVALIDCALL;
  HRESULT hr = Create32(4 * n);
  primType = D3DPT_TRIANGLELIST;
  startIndex = 0;
  primCount = 2 * n;
  triangleCapacity = 2 * n;
  const HRESULT indices = CreateIndices(6 * n);
  if (SUCCEEDED(hr)) hr = indices;
  if (n < 1 || FAILED(indices)) return hr;
  IndexLock locked(ib.Get(), indexLock);
  if (!locked || locked.Count() < static_cast<uint32_t>(6 * n)) return E_FAIL;
  uint16_t* out = locked.Indices();
  for (int i = 0; i < n; ++i) {
    const auto base = static_cast<uint16_t>(4 * i);
    const uint16_t quad[6] = {base,
                              static_cast<uint16_t>(base + 1),
                              static_cast<uint16_t>(base + 2),
                              static_cast<uint16_t>(base + 2),
                              static_cast<uint16_t>(base + 1),
                              static_cast<uint16_t>(base + 3)};
    for (uint16_t index : quad) *out++ = index;
  }
  return hr;
}

void DynamicMeshChunk::DrawEffect(platform::Effect* effect, const char* technique, bool wrap, UINT stride,
                                  DWORD fvf) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || effect == nullptr || !vb || !ib || primCount <= 0) return;
  if (DS_RenderContext* context = CurrentRenderContext()) {
    device->SetTransform(D3DTS_VIEW, &context->viewToScreen);
    device->SetTransform(D3DTS_PROJECTION, &context->projection);
    context->SetWorldTransform(world);
  }
  if (technique != nullptr) effect->SetTechnique(technique);
  UINT passes = 0;
  if (FAILED(effect->Begin(&passes, 0))) return;
  for (UINT pass = 0; pass < passes; ++pass) {
    effect->BeginPass(pass);
    if (wrap) {
      for (DWORD sampler : {0u, 1u}) {
        device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
      }
    }
    device->SetIndices(ib.Get());
    device->SetFVF(fvf);
    device->SetStreamSource(0, vb.Get(), 0, stride);
    device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(primType), 0, 0, static_cast<UINT>(vertexCount),
                                 static_cast<UINT>(startIndex), static_cast<UINT>(primCount));
    effect->EndPass();
  }
  effect->End();
}

void DynamicMeshChunk::DrawEffect32(platform::Effect* effect, const char* technique, bool wrap) {
  DrawEffect(effect, technique, wrap, sizeof(ParticleVertex32), ParticleVertex32::kFvf);
}

void DynamicMeshChunk::DrawEffect24(platform::Effect* effect, const char* technique) {
  DrawEffect(effect, technique, false, sizeof(ParticleVertex24), ParticleVertex24::kFvf);
}
