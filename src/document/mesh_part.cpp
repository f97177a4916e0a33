#include "document/mesh_part.h"

#include <utility>

#include "document/doc_res_manager.h"
#include "render/context_slots.h"

void DS_MeshPart::SetBuffers(DS_MeshBuffers buffers) {
  indexedPrimCount = static_cast<int>(buffers.faceCount);
  ib = buffers.indexBuffer;
  vertexCount = static_cast<int>(buffers.vertexCount);
  vb = buffers.vertexBuffer;
  boundingRadius = buffers.radius;
  boundingCenter = buffers.center;
  primType = D3DPT_TRIANGLELIST;
  primCount = static_cast<int>(buffers.faceCount);
}

void DS_MeshPart::Load(const DS_FileLink3& meshLink, const DS_FileLink3& imageLink) {
  if (DS_DocResManager* document = CurrentDocument()) {
    const LinkTextures textures = document->GetLinkTextures(imageLink);
    texture = platform::ComPtr<IDirect3DBaseTexture9>(textures.CurrentTexture());
  }
  LoadMesh(meshLink);
}

void DS_MeshPart::LoadMesh(const DS_FileLink3& meshLink) {
  DS_DocResManager* document = CurrentDocument();
  if (document == nullptr) return;
  DS_MeshBuffers& entry = document->MeshEntry(meshLink.Key());
  if (entry.vertexCount == 0) {
    const std::span<const uint8_t> bytes = document->GetFileBytes(meshLink);
    if (!bytes.empty()) LoadXMeshFromMemory(bytes, entry, kStride);
  }
  SetBuffers(entry);
}

void DS_MeshPart::Bind() {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  device->SetTexture(0, texture.Get());
  device->SetIndices(ib.Get());
  device->SetFVF(kFvf);
  device->SetStreamSource(0, vb.Get(), 0, kStride);
}
