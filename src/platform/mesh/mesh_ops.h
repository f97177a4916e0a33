#pragma once
// Mesh computations of D3DX on vertex data in memory: bounding spheres and vertex normals.
#include <cstdint>

#include "platform/device/d3d9_types.h"
#include "platform/math/d3dx_math.h"
#include "platform/mesh/x_file.h"

// The sphere around `count` positions, `stride` bytes apart: centre at their average, radius the
// largest distance from it. D3DERR_INVALIDCALL for null pointers or a stride below a position.
HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* firstPosition, DWORD count, DWORD stride, D3DXVECTOR3* center,
                                  float* radius);

namespace platform {

// Vertex normals as D3DX computes them: each vertex gets the normalised sum of the normals of the
// faces that use it, each face's normal weighted by its area (faces wind clockwise, left-handed).
// Vertices that no face uses get a zero normal. Indices are 16- or 32-bit, three per face; faces
// with an index past the vertices are skipped.
void ComputeNormals(void* vertices, uint32_t vertexCount, uint32_t stride, uint32_t normalOffset,
                    const void* indices, bool indices32, uint32_t faceCount);

// The same over a mesh read from a .X file.
void ComputeNormals(XMeshData& mesh);

}  // namespace platform
