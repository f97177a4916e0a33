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
  Load(meshLink, imageLink, meshLink, imageLink, {});
}

void DS_MeshPart::Load(const DS_FileLink3& meshLink, const DS_FileLink3& imageLink, const DS_FileLink3& ownMesh,
                       const DS_FileLink3& ownImage, std::u16string_view className) {
  if (DS_DocResManager* document = CurrentDocument()) {
    const LinkTextures textures = document->GetLinkTextures(imageLink, ownImage, className);
    texture = platform::ComPtr<IDirect3DBaseTexture9>(textures.CurrentTexture());
  }
  LoadMesh(meshLink, ownMesh, className);
}

void DS_MeshPart::LoadMesh(const DS_FileLink3& meshLink) {
  LoadMesh(meshLink, meshLink, {});
}

namespace {

// The mesh entry of `link`, filled from the bytes the document holds for it when it is empty: null when those
// are missing or no mesh; `stored` says whether there were bytes.
DS_MeshBuffers* FilledMeshEntry(DS_DocResManager& document, const DS_FileLink3& link, bool& stored) {
  DS_MeshBuffers& entry = document.MeshEntry(link.Key());
  stored = entry.vertexCount != 0;
  if (entry.vertexCount == 0) {
    const std::optional<SharedBytes> bytes = document.LoadFileBytes(link);
    stored = bytes.has_value();
    if (stored) LoadXMeshFromMemory(bytes->Span(), entry, DS_MeshPart::kStride);
  }
  return entry.vertexCount != 0 ? &entry : nullptr;
}

}  // namespace

void DS_MeshPart::LoadMesh(const DS_FileLink3& meshLink, const DS_FileLink3& ownMesh,
                           std::u16string_view className) {
  DS_DocResManager* document = CurrentDocument();
  if (document == nullptr) return;
  // A link that gives no mesh takes the class's own, from the own link's entry: the entry of a link we do not
  // have is never filled, so two classes naming the same missing id each get their own mesh.
  bool stored = false;
  DS_MeshBuffers* entry = FilledMeshEntry(*document, meshLink, stored);
  bool said = false;
  if (entry == nullptr && !(meshLink == ownMesh)) {
    bool ownStored = false;
    entry = FilledMeshEntry(*document, ownMesh, ownStored);
    said = entry != nullptr && !className.empty();
    if (said)
      document->ReportFallback(className, "mesh", meshLink, document->NoKindReason(meshLink, "mesh", stored));
  }
  // Nothing stands in, or no class to name: bytes the project file no longer holds are said all the same.
  if (!said && document->BytesLost(meshLink) && document->MeshEntry(meshLink.Key()).vertexCount == 0) {
    const std::string what = className.empty() ? "Mesh " : platform::Utf8FromUtf16(className) + ": mesh ";
    document->ReportLostBytes(what + DS_DocResManager::LinkText(meshLink),
                              entry != nullptr ? "drawn with the class's own" : "drawn without it");
  }
  SetBuffers(entry != nullptr ? *entry : document->MeshEntry(meshLink.Key()));
}

void DS_MeshPart::Bind() {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  device->SetTexture(0, texture.Get());
  device->SetIndices(ib.Get());
  device->SetFVF(kFvf);
  device->SetStreamSource(0, vb.Get(), 0, kStride);
}
