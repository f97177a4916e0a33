#pragma once
// Mesh pieces: one loaded mesh ready for drawing (DS_MeshPart: 32-byte vertices of position, normal
// and one texture coordinate, FVF 0x112, 16-bit indices, a texture and a bounding sphere), and a piece
// together with the transform nodes it is drawn at (DS_MeshPartSet), which the slide renderer's
// DrawMeshPart draws. Meshes come from the current document's mesh table, keyed by the mesh link's
// (path, id), so each one is loaded once per document and shared by every piece naming it.
#include <list>

#include "document/file_link.h"
#include "document/resource_cache.h"
#include "render/device_values.h"
#include "render/draw_record.h"

class DS_MeshPart : public DrawRecord {
 public:
  static constexpr DWORD kFvf = 0x112;  // XYZ | NORMAL | TEX1
  static constexpr UINT kStride = 32;

  DS_MeshPart() = default;

  // Takes the buffers (a reference each), counts and bounding sphere of `buffers`; a triangle list of
  // its faces.
  void SetBuffers(DS_MeshBuffers buffers);
  // The texture becomes the current texture of the image link's texture set in the current document,
  // then LoadMesh.
  void Load(const DS_FileLink3& meshLink, const DS_FileLink3& imageLink);
  // As Load, each link falling back to the class's own (`ownMesh`, `ownImage`, its defaults) when it gives
  // no mesh or picture (a module or an id we do not have, bytes that are none), with the document's line
  // for the class `className` (DS_DocResManager::ReportFallback).
  void Load(const DS_FileLink3& meshLink, const DS_FileLink3& imageLink, const DS_FileLink3& ownMesh,
            const DS_FileLink3& ownImage, std::u16string_view className);
  // The mesh of the link from the current document's mesh table: an empty entry is filled from the
  // bytes the document stores under the link (for a module link, the module's resource with the
  // link's id) by LoadXMeshFromMemory; a link whose bytes are missing or are no mesh takes the entry of
  // `ownMesh`, the class's own, with the document's line for `className`. A mesh that cannot be had
  // leaves the piece without buffers.
  void LoadMesh(const DS_FileLink3& meshLink);
  void LoadMesh(const DS_FileLink3& meshLink, const DS_FileLink3& ownMesh, std::u16string_view className);
  // Texture (stage 0), indices, vertex format and stream 0 of the piece on the device.
  void Bind();

  IndexBufferRef ib;
  int indexedPrimCount = 0;
  void* indexLock = nullptr;
  platform::ComPtr<IDirect3DBaseTexture9> texture;
  uint8_t alpha = 0;  // drawn blended and from both sides
};

class DS_MeshPartSet {
 public:
  DS_MeshPart part;
  std::list<TransformNode*> nodes;  // where the piece is drawn; not owned
};
