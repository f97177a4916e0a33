#pragma once
// Meshes from DirectX .X files held in memory, text or binary (uncompressed), read as D3DX's mesh
// loader reads them: every Mesh of the file, placed by the transforms of the frames that hold it,
// joined into one mesh whose faces carry the index of their material as attribute id (materials
// numbered across the meshes in file order); polygons split into fans of triangles; one vertex per
// stored position, in file order, plus one more wherever a position is used with another normal.
// Malformed data fails; nothing is read past the end of the bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/device/d3d9_types.h"
#include "platform/math/d3dx_math.h"

namespace platform {

// A .X material as D3DX hands it out (D3DXMATERIAL): face colour as diffuse, power, specular and
// emissive colours, and the texture file it names (empty when none).
struct XMaterial {
  D3DMATERIAL9 material;
  std::string textureFilename;
};

struct XVertex {
  D3DXVECTOR3 position;
  D3DXVECTOR3 normal;
  float u = 0.0f;
  float v = 0.0f;
};

struct XMeshData {
  std::vector<XVertex> vertices;
  std::vector<uint32_t> indices;     // three per face
  std::vector<uint32_t> attributes;  // one per face
  std::vector<XMaterial> materials;
  bool hasNormals = false;
  bool hasTextureCoords = false;

  uint32_t FaceCount() const { return static_cast<uint32_t>(attributes.size()); }
};

// Nothing, with `error` filled when given, for data that is not a readable .X mesh file (and for a
// file without any face).
std::optional<XMeshData> ReadXFile(std::span<const uint8_t> bytes, std::string* error = nullptr);

}  // namespace platform
