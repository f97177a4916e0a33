// The mesh object on the device: loading from .X, the cloning, normals and optimisation that the
// resource cache applies, and drawing by subset, checked by reading pixels back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/device/device_fixture.h"
#include "platform/mesh/d3dx_mesh.h"

namespace {

using platform::ComPtr;
using platform::testing::ColorNear;
using platform::testing::DeviceTest;

// A quad (material 1) and a triangle (material 0) with texture coordinates; vertex 5 is unused.
const std::string kMesh = R"(xof 0303txt 0032
Mesh {
 6;
 0;0;0;, 0;1;0;, 1;1;0;, 1;0;0;, 2;0;0;, 9;9;9;;
 2;
 4;0,1,2,3;,
 3;3,2,4;;
 MeshMaterialList {
  2; 2; 1, 0;;
  Material { 1;0;0;1;; 16; 1;1;1;; 0;0;0;; }
  Material { 0;0;1;1;; 4; 0;0;0;; 0;0;0;; TextureFilename { "stone.png"; } }
 }
 MeshTextureCoords { 6; 0;1;, 0;0;, 1;0;, 1;1;, 2;1;, 0;0;; }
}
)";

class DeviceMesh : public DeviceTest {};

TEST_F(DeviceMesh, LoadsFromXWithMaterialsAndAdjacency) {
  ComPtr<ID3DXMesh> mesh;
  ComPtr<ID3DXBuffer> adjacency, materials, effects;
  DWORD materialCount = 0;
  ASSERT_EQ(D3DXLoadMeshFromXInMemory(kMesh.data(), static_cast<DWORD>(kMesh.size()), D3DXMESH_SYSTEMMEM,
                                      &device(), &adjacency, &materials, &effects, &materialCount, &mesh),
            D3D_OK);
  // The vertex format follows what the file holds. There are no normals in it, so a vertex is a
  // position (12 bytes) and one pair of texture coordinates (8), 20 in all.
  EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_TEX1);
  EXPECT_EQ(mesh->GetNumBytesPerVertex(), 20u);
  // The quad is fanned into two triangles, so the file's two faces load as three. Loading keeps
  // vertex 5 although no face uses it.
  EXPECT_EQ(mesh->GetNumFaces(), 3u);
  EXPECT_EQ(mesh->GetNumVertices(), 6u);

  ASSERT_EQ(materialCount, 2u);
  const auto* records = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
  EXPECT_EQ(records[0].MatD3D.Diffuse.r, 1.0f);
  EXPECT_EQ(records[0].MatD3D.Power, 16.0f);
  // A material without a TextureFilename gives a null pointer, not an empty string, so code that
  // reads the records has to test for null.
  EXPECT_EQ(records[0].pTextureFilename, nullptr);
  ASSERT_NE(records[1].pTextureFilename, nullptr);
  EXPECT_STREQ(records[1].pTextureFilename, "stone.png");

  // Faces (0,1,2), (0,2,3), (3,2,4): the first two share edge 2-0, the last two edge 2-3.
  const auto* adjacent = static_cast<const DWORD*>(adjacency->GetBufferPointer());
  // Entry face * 3 + edge names the face across the edge from corner `edge` to the next corner.
  // Edge 2 of face 0 runs from vertex 2 back to vertex 0, which face 1 also has, hence 1.
  EXPECT_EQ(adjacent[0 * 3 + 2], 1u);
  EXPECT_EQ(adjacent[1 * 3 + 0], 0u);
  EXPECT_EQ(adjacent[1 * 3 + 1], 2u);
  EXPECT_EQ(adjacent[2 * 3 + 0], 1u);
  // Edge 0-1 belongs to face 0 alone, and an edge without a neighbour holds all ones.
  EXPECT_EQ(adjacent[0 * 3 + 0], 0xFFFFFFFFu);

  const char junk[] = "xof 0303txt 0032 Mesh { 3; 0;0;0;;";
  ID3DXMesh* none = nullptr;
  EXPECT_EQ(D3DXLoadMeshFromXInMemory(junk, sizeof junk, D3DXMESH_SYSTEMMEM, &device(), nullptr, nullptr, nullptr,
                                      nullptr, &none),
            D3DXERR_INVALIDDATA);
  EXPECT_EQ(none, nullptr);
}

TEST_F(DeviceMesh, CloneNormalsAndOptimiseAsTheResourceCacheDoes) {
  ComPtr<ID3DXMesh> loaded, mesh;
  ASSERT_EQ(D3DXLoadMeshFromXInMemory(kMesh.data(), static_cast<DWORD>(kMesh.size()), D3DXMESH_SYSTEMMEM,
                                      &device(), nullptr, nullptr, nullptr, nullptr, &loaded),
            D3D_OK);
  constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
  // The loaded mesh has no room for normals. Cloning to a format that has them makes the room (12
  // + 12 + 8 = 32 bytes), which D3DXComputeNormals then fills, so the clone must come first.
  ASSERT_EQ(loaded->CloneMeshFVF(D3DXMESH_SYSTEMMEM, kFvf, &device(), &mesh), D3D_OK);
  EXPECT_EQ(mesh->GetNumBytesPerVertex(), 32u);
  ASSERT_EQ(D3DXComputeNormals(mesh, nullptr), D3D_OK);
  // One entry per face. Entry i gives the old number of the face now at i: {2, 0, 1} means that
  // old face 2 has moved to the front.
  std::vector<DWORD> faceRemap(3);
  ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, nullptr,
                                  nullptr, faceRemap.data(), nullptr),
            D3D_OK);
  EXPECT_EQ(faceRemap, (std::vector<DWORD>{2, 0, 1}));  // the triangle (material 0) first
  EXPECT_EQ(mesh->GetNumVertices(), 5u);                // the unused vertex is gone

  DWORD count = 0;
  // With a null table the call reports only the number of ranges. The check that it is 2 guards
  // the fixed array that the second call fills.
  ASSERT_EQ(mesh->GetAttributeTable(nullptr, &count), D3D_OK);
  ASSERT_EQ(count, 2u);
  D3DXATTRIBUTERANGE table[2];
  mesh->GetAttributeTable(table, &count);
  EXPECT_EQ(table[0].AttribId, 0u);
  EXPECT_EQ(table[0].FaceStart, 0u);
  EXPECT_EQ(table[0].FaceCount, 1u);
  EXPECT_EQ(table[0].VertexStart, 0u);
  EXPECT_EQ(table[0].VertexCount, 3u);
  EXPECT_EQ(table[1].AttribId, 1u);
  EXPECT_EQ(table[1].FaceStart, 1u);
  EXPECT_EQ(table[1].FaceCount, 2u);

  // Vertices renumbered by first use: the triangle's (3, 2, 4) become 0, 1, 2. Normals face -z,
  // texture coordinates came through the clone.
  struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
  };
  void* data = nullptr;
  ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
  const auto* vertices = static_cast<const Vertex*>(data);
  EXPECT_EQ(vertices[0].x, 1.0f);
  EXPECT_EQ(vertices[0].y, 0.0f);
  EXPECT_EQ(vertices[2].x, 2.0f);
  EXPECT_EQ(vertices[2].u, 2.0f);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(vertices[i].nz, -1.0f) << i;
  mesh->UnlockVertexBuffer();

  D3DXVECTOR3 center;
  float radius = 0;
  ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
  // The position comes first in each 32-byte vertex, so the start of the buffer serves as the
  // first point and the stride leads to the next.
  D3DXComputeBoundingSphere(static_cast<const D3DXVECTOR3*>(data), mesh->GetNumVertices(), 32, &center, &radius);
  mesh->UnlockVertexBuffer();
  EXPECT_FLOAT_EQ(center.x, 0.8f);  // (0 + 0 + 1 + 1 + 2) / 5
  EXPECT_FLOAT_EQ(center.y, 0.4f);
}

TEST_F(DeviceMesh, DrawSubsetDrawsOnlyItsFaces) {
  // Two screen-space quads, left one attribute 0 (red), right one attribute 1 (green).
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR color;
  };
  constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
  ComPtr<ID3DXMesh> mesh;
  ASSERT_EQ(D3DXCreateMeshFVF(4, 8, D3DXMESH_MANAGED, kFvf, &device(), &mesh), D3D_OK);
  void* data = nullptr;
  ASSERT_EQ(mesh->LockVertexBuffer(0, &data), D3D_OK);
  auto* v = static_cast<Vertex*>(data);
  const float half = kWidth / 2.0f;
  for (int q = 0; q < 2; ++q) {
    // The half-pixel shift puts the edges between pixel centres, which Direct3D 9 has at whole
    // coordinates, so each quad covers whole pixels. The split must fall between x = 10 and x =
    // 50, the pixels read below.
    const float x0 = q * half - 0.5f, x1 = (q + 1) * half - 0.5f, y1 = kHeight - 0.5f;
    const D3DCOLOR c = q == 0 ? 0xFFFF0000 : 0xFF00FF00;
    v[q * 4 + 0] = {x0, -0.5f, 0, 1, c};
    v[q * 4 + 1] = {x1, -0.5f, 0, 1, c};
    v[q * 4 + 2] = {x0, y1, 0, 1, c};
    v[q * 4 + 3] = {x1, y1, 0, 1, c};
  }
  mesh->UnlockVertexBuffer();
  ASSERT_EQ(mesh->LockIndexBuffer(0, &data), D3D_OK);
  // 16-bit, as the mesh was made without D3DXMESH_32BIT. Each quad's second triangle reuses
  // corners 2 and 1 of its first.
  const uint16_t indices[] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
  std::memcpy(data, indices, sizeof indices);
  mesh->UnlockIndexBuffer();
  DWORD* attributes = nullptr;
  mesh->LockAttributeBuffer(0, &attributes);
  // One attribute per face, not per quad: faces 0 and 1 are the two halves of the left quad.
  attributes[0] = attributes[1] = 0;
  attributes[2] = attributes[3] = 1;
  mesh->UnlockAttributeBuffer();
  DWORD ranges = 0;
  mesh->GetAttributeTable(nullptr, &ranges);
  EXPECT_EQ(ranges, 2u);  // unlocking the attributes rebuilt the table

  device().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // The first pass draws through the table the unlock built, the second after a sort; both must
  // give the same picture.
  for (bool optimised : {false, true}) {
    if (optimised) {
      ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    ClearTo(0xFF000000);
    ASSERT_EQ(mesh->DrawSubset(1), D3D_OK);
    auto image = Read();
    EXPECT_TRUE(ColorNear(image.at(10, 20), 0xFF000000)) << optimised;
    EXPECT_TRUE(ColorNear(image.at(50, 20), 0xFF00FF00)) << optimised;
    ASSERT_EQ(mesh->DrawSubset(0), D3D_OK);
    image = Read();
    EXPECT_TRUE(ColorNear(image.at(10, 20), 0xFFFF0000)) << optimised;
    EXPECT_EQ(mesh->DrawSubset(7), D3D_OK);  // no such subset: nothing drawn
  }

  // 16-bit indices reach only 65,536 vertices, so 70,000 are refused until D3DXMESH_32BIT is set.
  // The pointer is a raw one and needs its own Release.
  ID3DXMesh* tooBig = nullptr;
  EXPECT_EQ(D3DXCreateMeshFVF(1, 70000, D3DXMESH_MANAGED, kFvf, &device(), &tooBig), D3DERR_INVALIDCALL);
  ASSERT_EQ(D3DXCreateMeshFVF(1, 70000, D3DXMESH_MANAGED | D3DXMESH_32BIT, kFvf, &device(), &tooBig), D3D_OK);
  tooBig->Release();
}

}  // namespace
