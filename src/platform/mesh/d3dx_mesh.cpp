/*
 * Keeps indexed triangle meshes whose vertices and indices live in device buffers, while each
 * face's attribute id and the table of subsets stay in vectors in memory. LayoutOf turns a vertex
 * format into byte offsets, on which creating, cloning, loading and computing normals rely.
 * Loading parses the .X data, creates the mesh, fills vertices and indices under locks and writes
 * the attributes last, because unlocking them builds the subset table that DrawSubset walks.
 * Optimising computes new face and vertex orders first, then rewrites the indices in place and,
 * when vertices are renumbered, swaps in a new vertex buffer; a buffer pointer obtained earlier
 * then refers to the old one.
 */
#include "platform/mesh/d3dx_mesh.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

#include "platform/module/file_bytes.h"

namespace {

using platform::ComPtr;

// Where each component of a flexible vertex format sits in a vertex (-1: absent).
struct FvfLayout {
  uint32_t stride = 0;
  // Includes any blend weights. Zero marks a format without a usable position, which
  // D3DXCreateMeshFVF refuses.
  int positionSize = 0;
  int normal = -1, pointSize = -1, diffuse = -1, specular = -1;
  int texCount = 0;
  // Unlike the offsets above, absent sets are not marked -1: only entries below texCount mean
  // anything.
  int tex[8] = {};
  int texSize[8] = {};
};

// Adds the components up in the fixed order in which Direct3D 9 stores them in a vertex. XYZ with
// a normal and one plain texture set gives normal 12, tex[0] 24 and stride 32.
FvfLayout LayoutOf(DWORD fvf) {
  FvfLayout l;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: l.positionSize = 12; break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW: l.positionSize = 16; break;
    // Each further step adds one 4-byte value after x, y, z, so XYZB1 takes 16 bytes and XYZB5
    // takes 32.
    case D3DFVF_XYZB1: l.positionSize = 16; break;
    case D3DFVF_XYZB2: l.positionSize = 20; break;
    case D3DFVF_XYZB3: l.positionSize = 24; break;
    case D3DFVF_XYZB4: l.positionSize = 28; break;
    case D3DFVF_XYZB5: l.positionSize = 32; break;
    default: break;
  }
  int at = l.positionSize;
  // Returns the offset before advancing, so the order of the calls below is the memory layout;
  // swapping two of them would misplace both components.
  auto take = [&at](int size) {
    const int here = at;
    at += size;
    return here;
  };
  if (fvf & D3DFVF_NORMAL) l.normal = take(12);
  if (fvf & D3DFVF_PSIZE) l.pointSize = take(4);
  if (fvf & D3DFVF_DIFFUSE) l.diffuse = take(4);
  if (fvf & D3DFVF_SPECULAR) l.specular = take(4);
  // The count field is four bits wide and can say up to 15, while the arrays hold 8 entries.
  l.texCount = std::min<int>(8, static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT));
  for (int i = 0; i < l.texCount; ++i) {
    static constexpr int kFloats[4] = {2, 3, 4, 1};  // D3DFVF_TEXCOORDSIZEn codes
    // Each set has two bits of size code, starting at bit 16. Code 0 means two floats, so a format
    // that sets no size bits gets 8 bytes per set; code 1 in bits 18-19 makes set 1 take 12.
    l.texSize[i] = 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
    l.tex[i] = take(l.texSize[i]);
  }
  l.stride = static_cast<uint32_t>(at);
  return l;
}

// System memory wins when both flags are given, and the default pool is used when neither is.
D3DPOOL PoolFor(DWORD options, DWORD systemFlag, DWORD managedFlag) {
  if (options & systemFlag) return D3DPOOL_SYSTEMMEM;
  if (options & managedFlag) return D3DPOOL_MANAGED;
  return D3DPOOL_DEFAULT;
}

DWORD UsageFor(DWORD options, DWORD writeOnlyFlag, DWORD dynamicFlag) {
  DWORD usage = 0;
  if (options & writeOnlyFlag) usage |= D3DUSAGE_WRITEONLY;
  if (options & dynamicFlag) usage |= D3DUSAGE_DYNAMIC;
  return usage;
}

// Sizes the buffer from the format's stride. `out` is assigned only on success, so a failed call
// leaves the caller's pointer as it was.
HRESULT CreateVertices(platform::Device* device, DWORD options, DWORD fvf, DWORD count,
                       ComPtr<platform::VertexBuffer>& out) {
  platform::VertexBuffer* buffer = nullptr;
  const HRESULT hr = device->CreateVertexBuffer(
      count * LayoutOf(fvf).stride, UsageFor(options, D3DXMESH_VB_WRITEONLY, D3DXMESH_VB_DYNAMIC), fvf,
      PoolFor(options, D3DXMESH_VB_SYSTEMMEM, D3DXMESH_VB_MANAGED), &buffer, nullptr);
  if (SUCCEEDED(hr)) out = ComPtr<platform::VertexBuffer>::Adopt(buffer);
  return hr;
}

// Copies what two vertex formats share from one vertex to another (the target starts zeroed).
void CopyVertex(const uint8_t* from, const FvfLayout& a, uint8_t* to, const FvfLayout& b) {
  // The smaller size decides: XYZ into XYZRHW copies 12 bytes and leaves the fourth float zero,
  // while XYZB2 into XYZ drops the two weights.
  std::memcpy(to, from, static_cast<size_t>(std::min(a.positionSize, b.positionSize)));
  auto copy = [&](int fa, int fb, int size) {
    if (fa >= 0 && fb >= 0) std::memcpy(to + fb, from + fa, static_cast<size_t>(size));
  };
  copy(a.normal, b.normal, 12);
  copy(a.pointSize, b.pointSize, 4);
  copy(a.diffuse, b.diffuse, 4);
  copy(a.specular, b.specular, 4);
  // Sets are matched by index. Where their sizes differ only the leading floats are copied, so
  // three floats into two lose the last.
  for (int i = 0; i < std::min(a.texCount, b.texCount); ++i)
    copy(a.tex[i], b.tex[i], std::min(a.texSize[i], b.texSize[i]));
}

// Locks a buffer for the length of a scope.
template <class Buffer>
class ScopedLock {
 public:
  // Offset and size 0 lock the whole buffer. A null buffer or a failed lock shows only as a null
  // Data(), so users of this class test that before touching the memory.
  ScopedLock(Buffer* buffer, DWORD flags) : buffer_(buffer) {
    if (buffer_ == nullptr || FAILED(buffer_->Lock(0, 0, &data_, flags))) data_ = nullptr;
  }
  ~ScopedLock() {
    // Only a lock that succeeded is undone.
    if (data_ != nullptr) buffer_->Unlock();
  }
  uint8_t* Data() const { return static_cast<uint8_t*>(data_); }

 private:
  Buffer* buffer_;
  void* data_ = nullptr;
};

}  // namespace

UINT D3DXGetFVFVertexSize(DWORD fvf) {
  return LayoutOf(fvf).stride;
}

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer) {
  if (buffer == nullptr) return D3DERR_INVALIDCALL;
  *buffer = new ID3DXBuffer(size);
  return D3D_OK;
}

// Every face starts with attribute 0 and the table starts empty, so until one is built or set
// DrawSubset goes by the faces' ids. The device is kept as a plain pointer and must outlive the
// mesh.
ID3DXMesh::ID3DXMesh(platform::Device* device, DWORD options, DWORD fvf, ComPtr<platform::VertexBuffer> vertices,
                     ComPtr<platform::IndexBuffer> indices, DWORD vertexCount, DWORD faceCount)
    : device_(device),
      options_(options),
      fvf_(fvf),
      stride_(LayoutOf(fvf).stride),
      vertices_(std::move(vertices)),
      indices_(std::move(indices)),
      vertexCount_(vertexCount),
      faceCount_(faceCount),
      attributes_(faceCount, 0) {}

HRESULT ID3DXMesh::GetDevice(IDirect3DDevice9** device) {
  if (device == nullptr) return D3DERR_INVALIDCALL;
  *device = device_;
  return D3D_OK;
}

HRESULT ID3DXMesh::GetVertexBuffer(IDirect3DVertexBuffer9** buffer) {
  if (buffer == nullptr) return D3DERR_INVALIDCALL;
  // The caller receives a reference of its own and has to release it.
  vertices_->AddRef();
  *buffer = vertices_.Get();
  return D3D_OK;
}

HRESULT ID3DXMesh::GetIndexBuffer(IDirect3DIndexBuffer9** buffer) {
  if (buffer == nullptr) return D3DERR_INVALIDCALL;
  indices_->AddRef();
  *buffer = indices_.Get();
  return D3D_OK;
}

HRESULT ID3DXMesh::LockVertexBuffer(DWORD flags, void** data) {
  return vertices_->Lock(0, 0, data, flags);
}
HRESULT ID3DXMesh::UnlockVertexBuffer() {
  return vertices_->Unlock();
}
HRESULT ID3DXMesh::LockIndexBuffer(DWORD flags, void** data) {
  return indices_->Lock(0, 0, data, flags);
}
HRESULT ID3DXMesh::UnlockIndexBuffer() {
  return indices_->Unlock();
}

// Hands out the live array, one entry per face, not a copy. Writes count at once for the ids, but
// the subset table follows only when UnlockAttributeBuffer is called. OptimizeInplace replaces the
// array, so the pointer must not be kept across it.
HRESULT ID3DXMesh::LockAttributeBuffer(DWORD /*flags*/, DWORD** data) {
  if (data == nullptr) return D3DERR_INVALIDCALL;
  *data = attributes_.data();
  return D3D_OK;
}

HRESULT ID3DXMesh::UnlockAttributeBuffer() {
  std::vector<uint32_t> indices;
  // Unreadable indices are not an error here: the empty list makes the rebuild give each range all
  // the vertices.
  if (!ReadIndices(indices)) indices.clear();
  RebuildAttributeTable(indices);
  return D3D_OK;
}

// Starts a new range wherever the id changes. Ids 0,0,1,0 give three ranges, faces 0-1, face 2 and
// face 3, so an id can own several ranges until the faces are sorted.
void ID3DXMesh::RebuildAttributeTable(const std::vector<uint32_t>& indices) {
  attributeTable_.clear();
  // Guards the index reads below, which need three entries for each face.
  const bool known = indices.size() == size_t{faceCount_} * 3;
  for (DWORD f = 0; f < faceCount_;) {
    DWORD end = f;
    uint32_t low = UINT32_MAX, high = 0;
    while (end < faceCount_ && attributes_[end] == attributes_[f]) {
      for (int k = 0; known && k < 3; ++k) {
        low = std::min(low, indices[size_t{end} * 3 + k]);
        high = std::max(high, indices[size_t{end} * 3 + k]);
      }
      ++end;
    }
    // An index past the last vertex also falls back to the full range. Otherwise the range spans
    // lowest to highest: indices from 4 to 9 give start 4 and count 6.
    if (!known || high >= vertexCount_) low = 0, high = vertexCount_ - 1;
    attributeTable_.push_back({attributes_[f], f, end - f, low, high - low + 1});
    f = end;
  }
}

HRESULT ID3DXMesh::GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) const {
  if (size == nullptr) return D3DERR_INVALIDCALL;
  // The caller's array must have room for the whole table; a first call with a null table tells
  // the count.
  if (table != nullptr) std::copy(attributeTable_.begin(), attributeTable_.end(), table);
  *size = static_cast<DWORD>(attributeTable_.size());
  return D3D_OK;
}

HRESULT ID3DXMesh::SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD size) {
  if (table == nullptr && size != 0) return D3DERR_INVALIDCALL;
  for (DWORD i = 0; i < size; ++i) {
    const D3DXATTRIBUTERANGE& r = table[i];
    // Summing in 64 bits keeps a huge start from wrapping past the test: in 32 bits, 0xFFFFFFFF +
    // 2 would come out as 1. All ranges are checked before any is stored, so a refused table
    // leaves the old one in place.
    if (uint64_t{r.FaceStart} + r.FaceCount > faceCount_ ||
        uint64_t{r.VertexStart} + r.VertexCount > vertexCount_) {
      return D3DERR_INVALIDCALL;
    }
  }
  attributeTable_.assign(table, table + size);
  return D3D_OK;
}

HRESULT ID3DXMesh::DrawSubset(DWORD attribId) {
  HRESULT hr = device_->SetFVF(fvf_);
  if (SUCCEEDED(hr)) hr = device_->SetStreamSource(0, vertices_.Get(), 0, stride_);
  if (SUCCEEDED(hr)) hr = device_->SetIndices(indices_.Get());
  if (FAILED(hr)) return hr;
  auto draw = [&](DWORD faceStart, DWORD faceCount, DWORD vertexStart, DWORD vertexCount) {
    // An empty range counts as drawn, without a call to the device.
    if (faceCount == 0) return D3D_OK;
    return device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertexStart, vertexCount, faceStart * 3,
                                         faceCount);
  };
  // Once there is a table it alone decides; the faces' own ids are not consulted. An id without a
  // range draws nothing and still succeeds.
  if (!attributeTable_.empty()) {
    for (const D3DXATTRIBUTERANGE& r : attributeTable_) {
      if (r.AttribId == attribId && FAILED(hr = draw(r.FaceStart, r.FaceCount, r.VertexStart, r.VertexCount))) {
        return hr;
      }
    }
    return D3D_OK;
  }
  // Joins neighbouring faces with the wanted id into one draw call. Their vertex range is not
  // known here, so all vertices are declared.
  for (DWORD face = 0; face < faceCount_;) {
    if (attributes_[face] != attribId) {
      ++face;
      continue;
    }
    DWORD end = face;
    while (end < faceCount_ && attributes_[end] == attribId) ++end;
    if (FAILED(hr = draw(face, end - face, 0, vertexCount_))) return hr;
    face = end;
  }
  return D3D_OK;
}

// Lets callers work on one index width whatever the buffer holds. `out` is left untouched when the
// lock fails.
bool ID3DXMesh::ReadIndices(std::vector<uint32_t>& out) {
  ScopedLock<platform::IndexBuffer> lock(indices_.Get(), D3DLOCK_READONLY);
  if (lock.Data() == nullptr) return false;
  out.resize(size_t{faceCount_} * 3);
  for (size_t i = 0; i < out.size(); ++i) {
    if (Uses32BitIndices()) {
      std::memcpy(&out[i], lock.Data() + i * 4, 4);
    } else {
      uint16_t v = 0;
      std::memcpy(&v, lock.Data() + i * 2, 2);
      out[i] = v;
    }
  }
  return true;
}

HRESULT ID3DXMesh::CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone) {
  if (clone == nullptr || device == nullptr) return D3DERR_INVALIDCALL;
  ID3DXMesh* copy = nullptr;
  HRESULT hr = D3DXCreateMeshFVF(faceCount_, vertexCount_, options, fvf, device, &copy);
  if (FAILED(hr)) return hr;
  // From here on an early return releases the half-filled copy; `clone` is written only at the
  // end.
  ComPtr<ID3DXMesh> holder = ComPtr<ID3DXMesh>::Adopt(copy);
  std::vector<uint32_t> indices;
  if (!ReadIndices(indices)) return D3DERR_INVALIDCALL;
  {
    ScopedLock<platform::VertexBuffer> from(vertices_.Get(), D3DLOCK_READONLY);
    ScopedLock<platform::VertexBuffer> to(copy->vertices_.Get(), 0);
    if (from.Data() == nullptr || to.Data() == nullptr) return D3DERR_INVALIDCALL;
    const FvfLayout a = LayoutOf(fvf_), b = LayoutOf(fvf);
    // CopyVertex writes only the components both formats have, so the rest must be zeroed first.
    std::memset(to.Data(), 0, size_t{vertexCount_} * b.stride);
    for (DWORD v = 0; v < vertexCount_; ++v)
      CopyVertex(from.Data() + size_t{v} * a.stride, a, to.Data() + size_t{v} * b.stride, b);
  }
  {
    ScopedLock<platform::IndexBuffer> to(copy->indices_.Get(), 0);
    if (to.Data() == nullptr) return D3DERR_INVALIDCALL;
    for (size_t i = 0; i < indices.size(); ++i) {
      // The copy's width follows its own options and may differ from the source's. A 16-bit copy
      // of more than 65535 vertices was already refused on creation.
      if (copy->Uses32BitIndices()) {
        std::memcpy(to.Data() + i * 4, &indices[i], 4);
      } else {
        const auto v = static_cast<uint16_t>(indices[i]);
        std::memcpy(to.Data() + i * 2, &v, 2);
      }
    }
  }
  copy->attributes_ = attributes_;
  // Faces and vertices keep their order in a clone, so the ranges still hold.
  copy->attributeTable_ = attributeTable_;
  *clone = holder.Detach();
  return D3D_OK;
}

HRESULT ID3DXMesh::OptimizeInplace(DWORD flags, const DWORD* /*adjacencyIn*/, DWORD* adjacencyOut,
                                   DWORD* faceRemap, ID3DXBuffer** vertexRemap) {
  std::vector<uint32_t> indices;
  if (!ReadIndices(indices)) return D3DERR_INVALIDCALL;

  // Maps new face to old face. Ids 1,0,1,0 sort to the order 1,3,0,2; the stable sort is what
  // keeps 1 before 3 and 0 before 2.
  std::vector<DWORD> faceOrder(faceCount_);
  std::iota(faceOrder.begin(), faceOrder.end(), 0);
  const bool sort = (flags & D3DXMESHOPT_ATTRSORT) != 0;
  if (sort) {
    std::stable_sort(faceOrder.begin(), faceOrder.end(),
                     [&](DWORD a, DWORD b) { return attributes_[a] < attributes_[b]; });
  }

  // Vertex order: first use by the reordered faces; unused vertices dropped when compacting.
  std::vector<DWORD> vertexOrder;
  // The inverse of vertexOrder: old vertex to new, where vertexOrder maps new to old.
  std::vector<uint32_t> newOfOld(vertexCount_);
  const bool renumber =
      (flags & (D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT)) != 0 && !(flags & D3DXMESHOPT_IGNOREVERTS);
  if (renumber) {
    // UINT32_MAX marks a vertex no face has used yet. If the first face uses 5,2,7, they become
    // 0,1,2 and vertexOrder begins 5,2,7.
    std::fill(newOfOld.begin(), newOfOld.end(), UINT32_MAX);
    for (DWORD face : faceOrder) {
      for (int k = 0; k < 3; ++k) {
        const uint32_t v = indices[size_t{face} * 3 + k];
        // Indices outside the vertices get no number here; the rewrite below turns them into 0.
        if (v < vertexCount_ && newOfOld[v] == UINT32_MAX) {
          newOfOld[v] = static_cast<uint32_t>(vertexOrder.size());
          vertexOrder.push_back(v);
        }
      }
    }
    // Without compacting, unused vertices go to the end in their old order, so the vertex count
    // stays the same.
    if (!(flags & D3DXMESHOPT_COMPACT)) {
      for (DWORD v = 0; v < vertexCount_; ++v) {
        if (newOfOld[v] == UINT32_MAX) {
          newOfOld[v] = static_cast<uint32_t>(vertexOrder.size());
          vertexOrder.push_back(v);
        }
      }
    }
  } else {
    vertexOrder.resize(vertexCount_);
    std::iota(vertexOrder.begin(), vertexOrder.end(), 0);
    std::iota(newOfOld.begin(), newOfOld.end(), 0);
  }
  // Reached when compacting finds no face with a valid index. Nothing in the mesh has changed yet.
  if (vertexOrder.empty()) return D3DXERR_INVALIDMESH;

  ComPtr<platform::VertexBuffer> reordered;
  if (renumber) {
    // The vertices are gathered in a separate buffer, since copying in place would overwrite ones
    // still to be read. The mesh keeps its old buffer until the indices are rewritten.
    HRESULT hr = CreateVertices(device_, options_, fvf_, static_cast<DWORD>(vertexOrder.size()), reordered);
    if (FAILED(hr)) return hr;
    // Both locks end with this block, before vertices_ lets go of the old buffer.
    ScopedLock<platform::VertexBuffer> from(vertices_.Get(), D3DLOCK_READONLY);
    ScopedLock<platform::VertexBuffer> to(reordered.Get(), 0);
    if (from.Data() == nullptr || to.Data() == nullptr) return D3DERR_INVALIDCALL;
    for (size_t v = 0; v < vertexOrder.size(); ++v) {
      std::memcpy(to.Data() + v * stride_, from.Data() + size_t{vertexOrder[v]} * stride_, stride_);
    }
  }

  // Built aside because attributes_ is still read in the old face order.
  std::vector<DWORD> attributes(faceCount_);
  {
    ScopedLock<platform::IndexBuffer> to(indices_.Get(), 0);
    if (to.Data() == nullptr) return D3DERR_INVALIDCALL;
    std::vector<uint32_t> remapped(indices.size());
    for (DWORD f = 0; f < faceCount_; ++f) {
      attributes[f] = attributes_[faceOrder[f]];
      for (int k = 0; k < 3; ++k) {
        const uint32_t old = indices[size_t{faceOrder[f]} * 3 + k];
        remapped[size_t{f} * 3 + k] = old < vertexCount_ ? newOfOld[old] : 0;
      }
    }
    for (size_t i = 0; i < remapped.size(); ++i) {
      if (Uses32BitIndices()) {
        std::memcpy(to.Data() + i * 4, &remapped[i], 4);
      } else {
        const auto v16 = static_cast<uint16_t>(remapped[i]);
        std::memcpy(to.Data() + i * 2, &v16, 2);
      }
    }
    // Kept so that the table can be rebuilt without locking the buffer again.
    indices = std::move(remapped);
  }
  attributes_ = std::move(attributes);
  if (renumber) {
    vertices_ = std::move(reordered);
    vertexCount_ = static_cast<DWORD>(vertexOrder.size());
  }

  // Must follow the updates above, as it reads attributes_ and vertexCount_. After a sort each id
  // has exactly one range.
  RebuildAttributeTable(indices);
  // `faceRemap` needs room for one entry per face.
  if (faceRemap != nullptr) std::copy(faceOrder.begin(), faceOrder.end(), faceRemap);
  // The new buffer holds one entry per vertex left after optimising, which can be fewer than
  // before.
  if (vertexRemap != nullptr) {
    *vertexRemap = new ID3DXBuffer(vertexOrder.size() * sizeof(DWORD));
    std::memcpy((*vertexRemap)->GetBufferPointer(), vertexOrder.data(), vertexOrder.size() * sizeof(DWORD));
  }
  // Worked out from the rewritten buffers, so the entries are new face numbers.
  if (adjacencyOut != nullptr) return GenerateAdjacency(0.0f, adjacencyOut);
  return D3D_OK;
}

// Merges vertices at the same position, lists the faces on each edge between merged vertices, then
// picks a neighbour from each list. Merging matters because vertices that differ only in normal or
// texture coordinates have different indices along a seam.
HRESULT ID3DXMesh::GenerateAdjacency(float epsilon, DWORD* adjacency) {
  if (adjacency == nullptr) return D3DERR_INVALIDCALL;
  std::vector<uint32_t> indices;
  if (!ReadIndices(indices)) return D3DERR_INVALIDCALL;
  std::vector<D3DXVECTOR3> positions(vertexCount_);
  {
    ScopedLock<platform::VertexBuffer> from(vertices_.Get(), D3DLOCK_READONLY);
    if (from.Data() == nullptr) return D3DERR_INVALIDCALL;
    // The position is at the start of the vertex in every accepted format; only x, y and z are
    // compared.
    for (DWORD v = 0; v < vertexCount_; ++v) std::memcpy(&positions[v].x, from.Data() + size_t{v} * stride_, 12);
  }
  // Each vertex stands for the first vertex (in x order) at the same position.
  std::vector<uint32_t> byX(vertexCount_), representative(vertexCount_);
  std::iota(byX.begin(), byX.end(), 0);
  std::iota(representative.begin(), representative.end(), 0);
  // With x ascending, the search below can stop at the first vertex more than epsilon away instead
  // of comparing every pair.
  std::sort(byX.begin(), byX.end(), [&](uint32_t a, uint32_t b) { return positions[a].x < positions[b].x; });
  for (size_t i = 0; i < byX.size(); ++i) {
    // A vertex that already has a representative does not gather a group of its own.
    if (representative[byX[i]] != byX[i]) continue;
    for (size_t j = i + 1; j < byX.size() && positions[byX[j]].x - positions[byX[i]].x <= epsilon; ++j) {
      const D3DXVECTOR3 d = positions[byX[j]] - positions[byX[i]];
      if (std::fabs(d.y) <= epsilon && std::fabs(d.z) <= epsilon) representative[byX[j]] = byX[i];
    }
  }
  std::map<std::pair<uint32_t, uint32_t>, std::vector<DWORD>> facesOfEdge;
  // The smaller vertex goes first, so both directions along an edge give the same key. Faces
  // (0,1,2) and (2,1,3) share key (1,2), which sets adjacency[1] to 1 and adjacency[3] to 0. The
  // remainder closes the triangle from corner 2 to corner 0.
  auto edge = [&](DWORD face, int k) {
    auto a = indices[size_t{face} * 3 + k], b = indices[size_t{face} * 3 + (k + 1) % 3];
    // An index outside the vertices keeps its own number, as it has no representative to look up.
    a = a < vertexCount_ ? representative[a] : a;
    b = b < vertexCount_ ? representative[b] : b;
    return std::make_pair(std::min(a, b), std::max(a, b));
  };
  for (DWORD f = 0; f < faceCount_; ++f) {
    for (int k = 0; k < 3; ++k) facesOfEdge[edge(f, k)].push_back(f);
  }
  for (DWORD f = 0; f < faceCount_; ++f) {
    for (int k = 0; k < 3; ++k) {
      DWORD neighbour = 0xFFFFFFFFu;
      // Faces were added in ascending order, so where more than two share an edge the lowest other
      // one is taken: of faces 0, 1 and 2, face 0 gets 1 and both others get 0. The test also
      // passes over a face listed twice on one edge.
      for (DWORD other : facesOfEdge[edge(f, k)]) {
        if (other != f) {
          neighbour = other;
          break;
        }
      }
      adjacency[size_t{f} * 3 + k] = neighbour;
    }
  }
  return D3D_OK;
}

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh) {
  if (device == nullptr || mesh == nullptr || numFaces == 0 || numVertices == 0) return D3DERR_INVALIDCALL;
  if (LayoutOf(fvf).positionSize == 0) return D3DERR_INVALIDCALL;
  const bool wide = (options & D3DXMESH_32BIT) != 0;
  // At most 65535 vertices with 16-bit indices, so the highest valid index is 65534.
  if (!wide && numVertices > 0xFFFF) return D3DERR_INVALIDCALL;
  ComPtr<platform::VertexBuffer> vertices;
  HRESULT hr = CreateVertices(device, options, fvf, numVertices, vertices);
  if (FAILED(hr)) return hr;
  platform::IndexBuffer* indexBuffer = nullptr;
  // If this fails, the vertex buffer is released by its ComPtr and `mesh` stays unwritten.
  hr = device->CreateIndexBuffer(
      numFaces * 3 * (wide ? 4 : 2), UsageFor(options, D3DXMESH_IB_WRITEONLY, D3DXMESH_IB_DYNAMIC),
      wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, PoolFor(options, D3DXMESH_IB_SYSTEMMEM, D3DXMESH_IB_MANAGED),
      &indexBuffer, nullptr);
  if (FAILED(hr)) return hr;
  *mesh = new ID3DXMesh(device, options, fvf, std::move(vertices),
                        ComPtr<platform::IndexBuffer>::Adopt(indexBuffer), numVertices, numFaces);
  return D3D_OK;
}

HRESULT D3DXLoadMeshFromXInMemory(const void* memory, DWORD size, DWORD options, IDirect3DDevice9* device,
                                  ID3DXBuffer** adjacency, ID3DXBuffer** materials, ID3DXBuffer** effectInstances,
                                  DWORD* numMaterials, ID3DXMesh** mesh) {
  if (memory == nullptr || device == nullptr || mesh == nullptr) return D3DERR_INVALIDCALL;
  auto data = platform::ReadXFile(std::span<const uint8_t>(static_cast<const uint8_t*>(memory), size));
  if (!data) return D3DXERR_INVALIDDATA;
  // Tested here as well as on creation, so that too large a file is reported as an invalid mesh
  // rather than an invalid call.
  if (!(options & D3DXMESH_32BIT) && data->vertices.size() > 0xFFFF) return D3DXERR_INVALIDMESH;

  // The format grows with the data: 12 bytes for positions alone, 24 with normals, 32 with a
  // texture set too.
  DWORD fvf = D3DFVF_XYZ;
  if (data->hasNormals) fvf |= D3DFVF_NORMAL;
  if (data->hasTextureCoords) fvf |= D3DFVF_TEX1;
  ID3DXMesh* created = nullptr;
  HRESULT hr = D3DXCreateMeshFVF(data->FaceCount(), static_cast<DWORD>(data->vertices.size()), options, fvf,
                                 device, &created);
  if (FAILED(hr)) return hr;
  // Releases the mesh if a lock below fails; the caller's pointer is set only at the very end.
  ComPtr<ID3DXMesh> holder = ComPtr<ID3DXMesh>::Adopt(created);
  const FvfLayout layout = LayoutOf(fvf);
  {
    void* bytes = nullptr;
    if (FAILED(hr = created->LockVertexBuffer(0, &bytes))) return hr;
    auto* out = static_cast<uint8_t*>(bytes);
    for (const platform::XVertex& v : data->vertices) {
      std::memcpy(out, &v.position.x, 12);
      if (layout.normal >= 0) std::memcpy(out + layout.normal, &v.normal.x, 12);
      if (layout.texCount > 0) {
        std::memcpy(out + layout.tex[0], &v.u, 4);
        std::memcpy(out + layout.tex[0] + 4, &v.v, 4);
      }
      out += layout.stride;
    }
    created->UnlockVertexBuffer();
  }
  {
    void* bytes = nullptr;
    if (FAILED(hr = created->LockIndexBuffer(0, &bytes))) return hr;
    for (size_t i = 0; i < data->indices.size(); ++i) {
      if (options & D3DXMESH_32BIT) {
        static_cast<uint32_t*>(bytes)[i] = data->indices[i];
      } else {
        static_cast<uint16_t*>(bytes)[i] = static_cast<uint16_t>(data->indices[i]);
      }
    }
    created->UnlockIndexBuffer();
  }
  DWORD* attributes = nullptr;
  created->LockAttributeBuffer(0, &attributes);
  std::copy(data->attributes.begin(), data->attributes.end(), attributes);
  // Builds the subset table by reading the index buffer, so it has to come after the indices are
  // written and unlocked.
  created->UnlockAttributeBuffer();

  const auto materialCount = static_cast<DWORD>(data->materials.size());
  if (adjacency != nullptr) {
    *adjacency = new ID3DXBuffer(size_t{data->FaceCount()} * 3 * sizeof(DWORD));
    // Epsilon 0 joins only vertices whose positions are exactly equal.
    created->GenerateAdjacency(0.0f, static_cast<DWORD*>((*adjacency)->GetBufferPointer()));
  }
  if (materials != nullptr) {
    // The records, then the texture names they point at, in one buffer.
    size_t bytes = materialCount * sizeof(D3DXMATERIAL);
    // A name takes its length plus a terminator and an empty one takes nothing: two materials, one
    // named "a.png", need two records and 6 bytes.
    for (const auto& m : data->materials) bytes += m.textureFilename.empty() ? 0 : m.textureFilename.size() + 1;
    *materials = new ID3DXBuffer(std::max<size_t>(bytes, 1));
    auto* base = static_cast<uint8_t*>((*materials)->GetBufferPointer());
    auto* records = reinterpret_cast<D3DXMATERIAL*>(base);
    // The names are packed right behind the last record. The records point into this same buffer,
    // so they are valid only while it lives.
    char* names = reinterpret_cast<char*>(base + materialCount * sizeof(D3DXMATERIAL));
    for (DWORD i = 0; i < materialCount; ++i) {
      const platform::XMaterial& m = data->materials[i];
      records[i].MatD3D = m.material;
      records[i].pTextureFilename = nullptr;
      if (!m.textureFilename.empty()) {
        std::memcpy(names, m.textureFilename.c_str(), m.textureFilename.size() + 1);
        records[i].pTextureFilename = names;
        names += m.textureFilename.size() + 1;
      }
    }
  }
  // One zeroed record per material, naming no effect. The minimum of one byte gives the buffer a
  // real address even without materials.
  if (effectInstances != nullptr) {
    *effectInstances = new ID3DXBuffer(std::max<size_t>(materialCount * sizeof(D3DXEFFECTINSTANCE), 1));
  }
  if (numMaterials != nullptr) *numMaterials = materialCount;
  *mesh = holder.Detach();
  return D3D_OK;
}

HRESULT D3DXLoadMeshFromXW(const qvk_string& path, DWORD options, IDirect3DDevice9* device,
                           ID3DXBuffer** adjacency, ID3DXBuffer** materials, ID3DXBuffer** effectInstances,
                           DWORD* numMaterials, ID3DXMesh** mesh) {
  const auto bytes = platform::ReadRegularFile(platform::PathFromWide(path), platform::kMaxMediaFileBytes);
  // A missing, unreadable or empty file gives the same error as data that does not parse.
  if (!bytes || bytes->empty()) return D3DXERR_INVALIDDATA;
  return D3DXLoadMeshFromXInMemory(bytes->data(), static_cast<DWORD>(bytes->size()), options, device, adjacency,
                                   materials, effectInstances, numMaterials, mesh);
}

HRESULT D3DXComputeNormals(ID3DXMesh* mesh, const DWORD* /*adjacency*/) {
  if (mesh == nullptr) return D3DERR_INVALIDCALL;
  const FvfLayout layout = LayoutOf(mesh->GetFVF());
  // Needs a place to store the normals, and positions of exactly three floats; formats with a
  // fourth value or blend weights are refused.
  if (layout.normal < 0 || layout.positionSize != 12) return D3DERR_INVALIDCALL;
  void* vertices = nullptr;
  void* indices = nullptr;
  HRESULT hr = mesh->LockVertexBuffer(0, &vertices);
  if (FAILED(hr)) return hr;
  // The vertex lock is already held here, so it has to be undone before leaving.
  if (FAILED(hr = mesh->LockIndexBuffer(D3DLOCK_READONLY, &indices))) {
    mesh->UnlockVertexBuffer();
    return hr;
  }
  platform::ComputeNormals(vertices, mesh->GetNumVertices(), layout.stride, static_cast<uint32_t>(layout.normal),
                           indices, (mesh->GetOptions() & D3DXMESH_32BIT) != 0, mesh->GetNumFaces());
  mesh->UnlockIndexBuffer();
  mesh->UnlockVertexBuffer();
  return D3D_OK;
}
