#pragma once
// The small vertex-buffer records that quads and grids of quads are drawn from. Every buffer here
// is created write-only in the managed pool, so none needs work when the device is lost.
//
// Writers lock the whole buffer, write what fits in it and unlock; a record without a buffer, or
// whose lock fails, is left as it is (nothing here throws).
#include <cstdint>

#include "core/transform_node.h"
#include "platform/device/d3d9_types.h"
#include "platform/math/d3dx_math.h"
#include "render/device_values.h"
#include "render/quad_corners.h"

// A vertex buffer with its lock pointer (set only while locked) and vertex count. The create
// operations release the old buffer first; on failure the slot stays empty.
struct VertexBufferSlot {
  VertexBufferRef vb;
  void* lock = nullptr;
  int vertexCount = 0;

  HRESULT CreateScreenColorQuad();      // 4 vertices, 20 bytes each, XYZRHW | DIFFUSE
  HRESULT CreateRhwQuadVertexBuffer();  // 4 vertices, 28 bytes each, XYZRHW | DIFFUSE | TEX1
  HRESULT CreateWorldColorQuad();       // 4 vertices, 16 bytes each, XYZ | DIFFUSE
  HRESULT Create(int n);                // n vertices, 24 bytes each, XYZ | DIFFUSE | TEX1
  HRESULT Create32(int n);              // n vertices, 32 bytes each, XYZ | DIFFUSE | TEX2

  // Releases the old buffer and creates one of n vertices of `stride` bytes in the given format.
  HRESULT CreateVertices(int n, UINT stride, DWORD fvf);
};

// A drawable record: a transform node, its vertex buffer, primitive type and primitive count. Quad
// records hold 4 vertices drawn as a triangle strip of 2 triangles.
class DrawRecord : public TransformNode, public VertexBufferSlot {
 public:
  int primType = D3DPT_TRIANGLESTRIP;
  int primCount = 0;

  // A pre-transformed coloured quad: positions from the corners (z 0, rhw = corner z), one colour.
  HRESULT InitScreenColorQuad(const QuadCorners& corners, D3DCOLOR color);
  // A coloured quad in scene units over `rect` (WriteWorldRect), one colour.
  HRESULT InitWorldColorQuad(const RectF& rect, D3DCOLOR color);

  // Corner opacities: vertex 0 from a1, vertex 1 from a3, vertex 2 from a2, vertex 3 from a4 (for a
  // quad written from QuadCorners: a1, a2 the bottom corners and a3, a4 the top ones, each pair from
  // left to right). The byte is the low 8 bits of trunc(a x 255); red, green and blue are kept.
  void SetScreenCornerAlphas(float a1, float a2, float a3, float a4);
  void SetWorldCornerAlphas(float a1, float a2, float a3, float a4);
  // True when the record's four vertices all have colours of alpha 0 (false without a buffer or colours).
  bool IsTransparent();

  // Positions (x, y + h, 0), (x, y, 0), (x + w, y + h, 0), (x + w, y, 0); colours kept.
  void WriteWorldRect(float x, float y, float w, float h);
  // Four positions in vertex order; colours kept.
  void WriteWorldVertices(const D3DXVECTOR3 positions[4]);
  // Replaces the low 24 bits of the four colours, keeping alpha.
  void SetColorRGB(uint32_t rgb);

 protected:
  // Makes this record a 4-vertex strip of 2 triangles over the slot's buffer.
  void SetQuadPrimitives();
};

// A pre-transformed textured quad holding one reference on its texture.
class TexturedDrawRecord : public DrawRecord {
 public:
  TextureRef texture;

  // Holds `texture` (the previous one released), re-creates the buffer (CreateBuffer) and writes the
  // corners' positions and texture coordinates with opaque white colours.
  HRESULT SetTexture(IDirect3DTexture9* newTexture, const QuadCorners& corners);
  // A 4-vertex textured screen quad buffer (CreateRhwQuadVertexBuffer), strip of 2.
  HRESULT CreateBuffer();
  // Rewrites positions (z 0, rhw = corner z) and texture coordinates; colours kept.
  void WriteVertices(const QuadCorners& corners);
  // Releases the texture, makes one of the program's own image resource 0, then as SetTexture.
  HRESULT LoadResourceTexture(const QuadCorners& corners);
};
