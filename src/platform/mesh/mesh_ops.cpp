/*
 * Works on positions that sit at a fixed stride inside raw vertex memory. The bounding sphere
 * takes two passes, one for the average and one for the distance. The normals are summed per
 * vertex over the faces in a separate array and then written into the vertices, and the XMeshData
 * overload feeds that same routine.
 */
#include "platform/mesh/mesh_ops.h"

#include <cstring>
#include <vector>

HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* firstPosition, DWORD count, DWORD stride, D3DXVECTOR3* center,
                                  float* radius) {
  if (firstPosition == nullptr || center == nullptr || radius == nullptr || stride < sizeof(float) * 3) {
    return D3DERR_INVALIDCALL;
  }
  const auto* base = reinterpret_cast<const uint8_t*>(firstPosition);
  auto at = [&](DWORD i) {
    D3DXVECTOR3 p;
    // Copied bytewise because an odd stride may leave the floats unaligned; size_t keeps the
    // offset from wrapping at 32 bits.
    std::memcpy(&p.x, base + size_t{i} * stride, sizeof(float) * 3);
    return p;
  };
  D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
  for (DWORD i = 0; i < count; ++i) sum += at(i);
  // No positions give a zero centre and radius. Positions at x = 0, 0 and 6 give centre 2 and
  // radius 4, so the sphere need not be the smallest.
  const D3DXVECTOR3 c = count > 0 ? sum / static_cast<float>(count) : sum;
  float largest = 0.0f;
  for (DWORD i = 0; i < count; ++i) {
    const D3DXVECTOR3 d = at(i) - c;
    largest = std::max(largest, D3DXVec3LengthSq(&d));
  }
  *center = c;
  *radius = std::sqrt(largest);
  return D3D_OK;
}

namespace platform {

void ComputeNormals(void* vertices, uint32_t vertexCount, uint32_t stride, uint32_t normalOffset,
                    const void* indices, bool indices32, uint32_t faceCount) {
  auto* base = static_cast<uint8_t*>(vertices);
  auto position = [&](uint32_t i) {
    D3DXVECTOR3 p;
    std::memcpy(&p.x, base + size_t{i} * stride, sizeof(float) * 3);
    return p;
  };
  auto index = [&](size_t i) -> uint32_t {
    if (indices32) return static_cast<const uint32_t*>(indices)[i];
    return static_cast<const uint16_t*>(indices)[i];
  };
  std::vector<D3DXVECTOR3> sums(vertexCount, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  for (uint32_t f = 0; f < faceCount; ++f) {
    // Widened before multiplying, since three times a large face count can pass 32 bits.
    const uint32_t a = index(size_t{f} * 3), b = index(size_t{f} * 3 + 1), c = index(size_t{f} * 3 + 2);
    if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
    const D3DXVECTOR3 pa = position(a);
    const D3DXVECTOR3 ab = position(b) - pa, ac = position(c) - pa;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &ab, &ac);  // length is twice the area: the weight
    sums[a] += n;
    sums[b] += n;
    sums[c] += n;
  }
  for (uint32_t i = 0; i < vertexCount; ++i) {
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &sums[i]);
    std::memcpy(base + size_t{i} * stride + normalOffset, &n.x, sizeof(float) * 3);
  }
}

void ComputeNormals(XMeshData& mesh) {
  // The raw overload reads the position from the start of each vertex, so this layout must hold.
  static_assert(offsetof(XVertex, position) == 0);
  ComputeNormals(mesh.vertices.data(), static_cast<uint32_t>(mesh.vertices.size()), sizeof(XVertex),
                 offsetof(XVertex, normal), mesh.indices.data(), true, mesh.FaceCount());
  mesh.hasNormals = true;
}

}  // namespace platform
