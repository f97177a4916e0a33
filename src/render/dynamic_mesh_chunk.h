#pragma once
// DynamicMeshChunk: a growable batch of quads drawn as an indexed triangle list through an effect,
// filled and drawn by particle nodes and controllers. Buffers grow only: a request smaller than the
// previous one keeps the larger buffers but records the smaller counts.
#include "core/transform_node.h"
#include "render/device_values.h"
#include "render/draw_record.h"

namespace platform {
class Effect;
}

class DynamicMeshChunk : public TransformNode, public VertexBufferSlot {
 public:
  // Most quads one chunk holds: their vertices must be addressable by 16-bit indices.
  static constexpr int kMaxQuads = 16384;

  // Records t triangles (re-creating the index buffer, t x 3 indices, when the previous record was
  // smaller) and v vertices of 32 bytes (re-creating the vertex buffer when the previous record was
  // smaller); a triangle list of t triangles from index 0.
  void Reserve32(int v, int t);
  // The same with 24-byte vertices (XYZ | DIFFUSE | TEX1).
  void Reserve24(int v, int t);
  // Buffers for n quads of 32-byte vertices with the indices 4i, 4i+1, 4i+2, 4i+2, 4i+1, 4i+3 of
  // quad i. More than kMaxQuads (or fewer than 0) quads are refused and change nothing.
  HRESULT BuildQuads32(int n);

  // View and projection from the current render context, the world from this chunk's node, then every
  // pass of `technique` (kept when null); with `wrap`, texture addressing wraps on samplers 0 and 1.
  void DrawEffect32(platform::Effect* effect, const char* technique, bool wrap);
  void DrawEffect24(platform::Effect* effect, const char* technique);

  int primType = D3DPT_TRIANGLELIST;
  int startIndex = 0;
  IndexBufferRef ib;
  int triangleCapacity = 0;  // the triangle count the index buffer was last sized for
  void* indexLock = nullptr;
  int primCount = 0;

 private:
  void Reserve(int v, int t, UINT stride, DWORD fvf);
  void DrawEffect(platform::Effect* effect, const char* technique, bool wrap, UINT stride, DWORD fvf);
  HRESULT CreateIndices(int count);
};
