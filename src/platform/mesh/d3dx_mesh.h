#pragma once
// D3DX's mesh object on the device: vertex and index buffers of the device (16- or 32-bit
// indices), one attribute id per face, an attribute table of subsets, drawing by subset, cloning to
// another vertex format, in-place optimisation, and meshes loaded from .X data.
#include <cstdint>
#include <vector>

#include "platform/device/device.h"
#include "platform/image/d3dx_errors.h"
#include "platform/mesh/mesh_ops.h"
#include "platform/sys/strings.h"

constexpr DWORD D3DXMESH_32BIT = 0x001;
constexpr DWORD D3DXMESH_DONOTCLIP = 0x002;
constexpr DWORD D3DXMESH_POINTS = 0x004;
constexpr DWORD D3DXMESH_RTPATCHES = 0x008;
constexpr DWORD D3DXMESH_NPATCHES = 0x4000;
constexpr DWORD D3DXMESH_VB_SYSTEMMEM = 0x010;
constexpr DWORD D3DXMESH_VB_MANAGED = 0x020;
constexpr DWORD D3DXMESH_VB_WRITEONLY = 0x040;
constexpr DWORD D3DXMESH_VB_DYNAMIC = 0x080;
constexpr DWORD D3DXMESH_VB_SOFTWAREPROCESSING = 0x8000;
constexpr DWORD D3DXMESH_IB_SYSTEMMEM = 0x100;
constexpr DWORD D3DXMESH_IB_MANAGED = 0x200;
constexpr DWORD D3DXMESH_IB_WRITEONLY = 0x400;
constexpr DWORD D3DXMESH_IB_DYNAMIC = 0x800;
constexpr DWORD D3DXMESH_IB_SOFTWAREPROCESSING = 0x10000;
constexpr DWORD D3DXMESH_VB_SHARE = 0x1000;
constexpr DWORD D3DXMESH_USEHWONLY = 0x2000;
constexpr DWORD D3DXMESH_SYSTEMMEM = 0x110;
constexpr DWORD D3DXMESH_MANAGED = 0x220;
constexpr DWORD D3DXMESH_WRITEONLY = 0x440;
constexpr DWORD D3DXMESH_DYNAMIC = 0x880;
constexpr DWORD D3DXMESH_SOFTWAREPROCESSING = 0x18000;

constexpr DWORD D3DXMESHOPT_DEVICEINDEPENDENT = 0x00400000;
constexpr DWORD D3DXMESHOPT_COMPACT = 0x01000000;
constexpr DWORD D3DXMESHOPT_ATTRSORT = 0x02000000;
constexpr DWORD D3DXMESHOPT_VERTEXCACHE = 0x04000000;
constexpr DWORD D3DXMESHOPT_STRIPREORDER = 0x08000000;
constexpr DWORD D3DXMESHOPT_IGNOREVERTS = 0x10000000;
constexpr DWORD D3DXMESHOPT_DONOTSPLIT = 0x20000000;

struct D3DXATTRIBUTERANGE {
  DWORD AttribId = 0;
  DWORD FaceStart = 0;
  DWORD FaceCount = 0;
  DWORD VertexStart = 0;
  DWORD VertexCount = 0;
};

struct D3DXMATERIAL {
  D3DMATERIAL9 MatD3D;
  char* pTextureFilename = nullptr;
};

struct D3DXEFFECTINSTANCE {
  char* pEffectFilename = nullptr;
  DWORD NumDefaults = 0;
  void* pDefaults = nullptr;
};

// Bytes of one vertex of a flexible vertex format.
UINT D3DXGetFVFVertexSize(DWORD fvf);

// A block of memory handed out by D3DX calls (adjacency, materials).
class ID3DXBuffer : public platform::RefCounted {
 public:
  explicit ID3DXBuffer(size_t size) : bytes_(size, 0) {}
  void* GetBufferPointer() { return bytes_.data(); }
  DWORD GetBufferSize() const { return static_cast<DWORD>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};
HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer);

class ID3DXMesh : public platform::RefCounted {
 public:
  // Use D3DXCreateMeshFVF.
  ID3DXMesh(platform::Device* device, DWORD options, DWORD fvf, platform::ComPtr<platform::VertexBuffer> vertices,
            platform::ComPtr<platform::IndexBuffer> indices, DWORD vertexCount, DWORD faceCount);

  DWORD GetNumFaces() const { return faceCount_; }
  DWORD GetNumVertices() const { return vertexCount_; }
  DWORD GetFVF() const { return fvf_; }
  DWORD GetNumBytesPerVertex() const { return stride_; }
  DWORD GetOptions() const { return options_; }
  HRESULT GetDevice(IDirect3DDevice9** device);
  HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** buffer);
  HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** buffer);

  HRESULT LockVertexBuffer(DWORD flags, void** data);
  HRESULT UnlockVertexBuffer();
  HRESULT LockIndexBuffer(DWORD flags, void** data);
  HRESULT UnlockIndexBuffer();
  HRESULT LockAttributeBuffer(DWORD flags, DWORD** data);
  HRESULT UnlockAttributeBuffer();

  // The subsets: runs of faces with one attribute id, each with the range of vertices its faces
  // use. Rebuilt when the attribute buffer is unlocked and when the mesh is optimised; `table`
  // null asks only for the count.
  HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) const;
  HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD size);

  // Draws the faces of one attribute id with the device's current states, range by range of the
  // attribute table (by the faces' attribute ids while there is no table yet).
  HRESULT DrawSubset(DWORD attribId);

  // A copy with another vertex format and options: components both formats have are copied,
  // the others are zero.
  HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone);

  // D3DXMESHOPT_ATTRSORT sorts the faces by attribute id (keeping their order within one id), so
  // that each id is one range of the table; D3DXMESHOPT_COMPACT drops vertices no face uses; with either, the
  // vertices are renumbered in the order the faces first use them (unless IGNOREVERTS). Vertex-cache
  // and strip reordering leave the faces where they are. `faceRemap` (one per face) receives each
  // new face's old index, `vertexRemap` each new vertex's old index.
  HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                          ID3DXBuffer** vertexRemap);

  // Three entries per face: the face across each edge, or 0xFFFFFFFF. Faces are neighbours when an
  // edge joins the same two positions (equal within `epsilon` on every axis).
  HRESULT GenerateAdjacency(float epsilon, DWORD* adjacency);

 private:
  bool Uses32BitIndices() const { return (options_ & D3DXMESH_32BIT) != 0; }
  // Reads the whole index buffer as 32-bit values.
  bool ReadIndices(std::vector<uint32_t>& out);
  // The table of the runs of equal attribute ids, vertex ranges from `indices` (all vertices when
  // they are not known).
  void RebuildAttributeTable(const std::vector<uint32_t>& indices);

  platform::Device* device_;
  DWORD options_;
  DWORD fvf_;
  DWORD stride_;
  platform::ComPtr<platform::VertexBuffer> vertices_;
  platform::ComPtr<platform::IndexBuffer> indices_;
  DWORD vertexCount_;
  DWORD faceCount_;
  std::vector<DWORD> attributes_;
  std::vector<D3DXATTRIBUTERANGE> attributeTable_;
};

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh);

// The mesh of .X data in memory (see ReadXFile), in the vertex format its data calls for (position,
// normals when the file has them, one texture-coordinate set when it has them). The materials buffer
// holds `numMaterials` D3DXMATERIAL records whose texture names point into the same buffer.
HRESULT D3DXLoadMeshFromXInMemory(const void* memory, DWORD size, DWORD options, IDirect3DDevice9* device,
                                  ID3DXBuffer** adjacency, ID3DXBuffer** materials, ID3DXBuffer** effectInstances,
                                  DWORD* numMaterials, ID3DXMesh** mesh);
// The same from a file; only regular files are read.
HRESULT D3DXLoadMeshFromXW(const qvk_string& path, DWORD options, IDirect3DDevice9* device,
                           ID3DXBuffer** adjacency, ID3DXBuffer** materials, ID3DXBuffer** effectInstances,
                           DWORD* numMaterials, ID3DXMesh** mesh);

// Recomputes the normals of a mesh whose format has them (see platform::ComputeNormals). The
// adjacency is accepted and not needed.
HRESULT D3DXComputeNormals(ID3DXMesh* mesh, const DWORD* adjacency);
