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
  Load(meshLink, imageLink, meshLink, imageLink);
}

void DS_MeshPart::Load(const DS_FileLink3& meshLink, const DS_FileLink3& imageLink, const DS_FileLink3& ownMesh,
                       const DS_FileLink3& ownImage) {
  if (DS_DocResManager* document = CurrentDocument()) {
    const LinkTextures textures = document->GetLinkTextures(imageLink, ownImage);
    texture = platform::ComPtr<IDirect3DBaseTexture9>(textures.CurrentTexture());
  }
  LoadMesh(meshLink, ownMesh);
}

void DS_MeshPart::LoadMesh(const DS_FileLink3& meshLink) {
  LoadMesh(meshLink, meshLink);
}

void DS_MeshPart::LoadMesh(const DS_FileLink3& meshLink, const DS_FileLink3& ownMesh) {
  DS_DocResManager* document = CurrentDocument();
  if (document == nullptr) return;
  // A link that gives no mesh takes the class's own, from the own link's entry: the entry of a link we do not
  // have is never filled, so two classes naming the same missing id each get their own mesh.
  const bool linked =
      document->MeshEntry(meshLink.Key()).vertexCount != 0 || !document->GetFileBytes(meshLink).empty();
  const DS_FileLink3& source = linked ? meshLink : ownMesh;
  DS_MeshBuffers& entry = document->MeshEntry(source.Key());
  if (entry.vertexCount == 0) {
    const std::span<const uint8_t> bytes = document->GetFileBytes(source);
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
