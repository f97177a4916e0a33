/*
 * Creates the vertex buffers of quad records and rewrites parts of them in place. The creation
 * methods all end in CreateVertices, which sizes the buffer for one vertex format; the Init and
 * SetTexture methods then fill it from corners or a rectangle. Later writers take their own
 * VertexLock and touch only positions, colours or alpha, using the layout to find the colour
 * bytes, so a buffer must have been created before they have an effect. No writer may be called
 * while another lock on the record is open.
 */
#include "render/draw_record.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "render/buffer_lock.h"
#include "render/d3d_helpers.h"
#include "render/vertex_formats.h"

namespace {

// The low 8 bits of trunc(a x 255); NaN gives 0 and values far out of range saturate before the
// bits are taken, so no conversion overflows.
uint8_t AlphaByte(float a) {
  // Examples: 1.0 gives 255 and 0.5 gives 127. Values outside 0 to 1 wrap instead of clamping:
  // 1.01 scales to 257 and gives 1, and -0.5 becomes -127 and gives 129.
  const float scaled = a * 255.0f;
  if (!(scaled == scaled)) return 0;
  // The bound is the largest float below 2^31, so the cast to int32_t is always in range. A
  // saturated value of either sign ends in the byte 128.
  const float limited = std::fmax(-2147483520.0f, std::fmin(scaled, 2147483520.0f));
  return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(limited)) & 0xFFu);
}

// A D3DCOLOR is 0xAARRGGBB stored little-endian, so alpha is the fourth byte of the colour.
void WriteColorAlpha(uint8_t* vertex, const VertexLayout& layout, uint8_t alpha) {
  vertex[layout.colorOffset + 3] = alpha;
}

}  // namespace

// The old buffer is released and the count recorded before any check, so after a failure
// vertexCount still holds n while vb is null. Test vb, not the count, to learn whether a buffer
// exists.
HRESULT VertexBufferSlot::CreateVertices(int n, UINT stride, DWORD fvf) {
  lock = nullptr;
  vb.Reset();
  vertexCount = n;
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return D3DERR_INVALIDCALL;
  // The sign test comes first because a negative n would turn into a huge unsigned value. The
  // product is taken in 64 bits, so the 32-bit multiplication below cannot wrap.
  if (n <= 0 || static_cast<uint64_t>(n) * stride > std::numeric_limits<UINT>::max()) return D3DERR_INVALIDCALL;
  return device->CreateVertexBuffer(static_cast<UINT>(n) * stride, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &vb,
                                    nullptr);
}

HRESULT VertexBufferSlot::CreateScreenColorQuad() {
  return CreateVertices(4, sizeof(ScreenColorVertex), ScreenColorVertex::kFvf);
}
HRESULT VertexBufferSlot::CreateRhwQuadVertexBuffer() {
  return CreateVertices(4, sizeof(ScreenTexturedVertex), ScreenTexturedVertex::kFvf);
}
HRESULT VertexBufferSlot::CreateWorldColorQuad() {
  return CreateVertices(4, sizeof(WorldColorVertex), WorldColorVertex::kFvf);
}
HRESULT VertexBufferSlot::Create(int n) {
  return CreateVertices(n, sizeof(ParticleVertex24), ParticleVertex24::kFvf);
}
HRESULT VertexBufferSlot::Create32(int n) {
  return CreateVertices(n, sizeof(ParticleVertex32), ParticleVertex32::kFvf);
}

// A strip of n vertices makes n - 2 triangles, hence 4 and 2. Callers set this before looking at
// the creation result, so a failed record still describes a quad.
void DrawRecord::SetQuadPrimitives() {
  vertexCount = 4;
  primType = D3DPT_TRIANGLESTRIP;
  primCount = 2;
}

HRESULT DrawRecord::InitScreenColorQuad(const QuadCorners& corners, D3DCOLOR color) {
  const HRESULT hr = CreateScreenColorQuad();
  SetQuadPrimitives();
  if (FAILED(hr)) return hr;
  VertexLock locked(*this);
  for (int i = 0; i < locked.Count(4); ++i) {
    auto* v = locked.As<ScreenColorVertex>(i);
    *v = {corners.c[i].x, corners.c[i].y, 0.0f, corners.c[i].z, color};
  }
  return locked ? S_OK : E_FAIL;
}

HRESULT DrawRecord::InitWorldColorQuad(const RectF& rect, D3DCOLOR color) {
  const HRESULT hr = CreateWorldColorQuad();
  SetQuadPrimitives();
  if (FAILED(hr)) return hr;
  {
    // This scope closes the lock before WriteWorldRect opens its own on the same record.
    VertexLock locked(*this);
    if (!locked) return E_FAIL;
    for (int i = 0; i < locked.Count(4); ++i) locked.As<WorldColorVertex>(i)->color = color;
  }
  WriteWorldRect(rect.x, rect.y, rect.w, rect.h);
  return S_OK;
}

void DrawRecord::SetScreenCornerAlphas(float a1, float a2, float a3, float a4) {
  VertexLock locked(*this);
  if (!locked.HasColor()) return;
  // The middle two arguments swap places because the strip runs bottom to top on the left, then on
  // the right. Alphas (1, 1, 0, 0) give bytes 255, 0, 255, 0: opaque along the bottom, fading out
  // towards the top.
  const uint8_t bytes[4] = {AlphaByte(a1), AlphaByte(a3), AlphaByte(a2), AlphaByte(a4)};
  for (int i = 0; i < locked.Count(4); ++i) WriteColorAlpha(locked.Vertex(i), locked.Layout(), bytes[i]);
}

bool DrawRecord::IsTransparent() {
  VertexLock locked(*this);
  // Answers false whenever four coloured vertices cannot be read, so true is returned only after
  // all four alpha bytes were found to be 0.
  if (!locked.HasColor() || locked.Count(4) != 4) return false;
  for (int i = 0; i < 4; ++i) {
    if (locked.Vertex(i)[locked.Layout().colorOffset + 3] != 0) return false;
  }
  return true;
}

// One writer serves both formats because the colour offset comes from the layout: 16 bytes after a
// pre-transformed position, 12 after a plain one.
void DrawRecord::SetWorldCornerAlphas(float a1, float a2, float a3, float a4) {
  SetScreenCornerAlphas(a1, a2, a3, a4);
}

void DrawRecord::WriteWorldRect(float x, float y, float w, float h) {
  // For x 10, y 20, w 30, h 40 the order is (10, 60), (10, 20), (40, 60), (40, 20).
  const D3DXVECTOR3 positions[4] = {{x, y + h, 0.0f}, {x, y, 0.0f}, {x + w, y + h, 0.0f}, {x + w, y, 0.0f}};
  WriteWorldVertices(positions);
}

void DrawRecord::WriteWorldVertices(const D3DXVECTOR3 positions[4]) {
  VertexLock locked(*this);
  // Position comes first in these vertex formats, so copying 12 bytes leaves the colour and
  // whatever follows it intact.
  for (int i = 0; i < locked.Count(4); ++i) std::memcpy(locked.Vertex(i), &positions[i].x, 3 * sizeof(float));
}

void DrawRecord::SetColorRGB(uint32_t rgb) {
  VertexLock locked(*this);
  if (!locked.HasColor()) return;
  for (int i = 0; i < locked.Count(4); ++i) {
    uint8_t* colorBytes = locked.Vertex(i) + locked.Layout().colorOffset;
    D3DCOLOR color;
    std::memcpy(&color, colorBytes, sizeof color);
    // Colour 0x80112233 with rgb 0xFF445566 becomes 0x80445566: the top byte of rgb is ignored.
    color = (color & 0xFF000000u) | (rgb & 0x00FFFFFFu);
    std::memcpy(colorBytes, &color, sizeof color);
  }
}

HRESULT TexturedDrawRecord::CreateBuffer() {
  const HRESULT hr = CreateRhwQuadVertexBuffer();
  SetQuadPrimitives();
  return hr;
}

HRESULT TexturedDrawRecord::SetTexture(IDirect3DTexture9* newTexture, const QuadCorners& corners) {
  // The texture is replaced before the buffer is made, so the record holds the new one even when
  // the call returns a failure.
  texture = TextureRef(newTexture);
  const HRESULT hr = CreateBuffer();
  if (FAILED(hr)) return hr;
  VertexLock locked(*this);
  if (!locked) return E_FAIL;
  for (int i = 0; i < locked.Count(4); ++i) {
    const QuadCorners::Corner& c = corners.c[i];
    *locked.As<ScreenTexturedVertex>(i) = {c.x, c.y, 0.0f, c.z, 0xFFFFFFFFu, c.u, c.v};
  }
  return S_OK;
}

void TexturedDrawRecord::WriteVertices(const QuadCorners& corners) {
  VertexLock locked(*this);
  // A record can also hold a smaller vertex, such as the 20-byte one of InitScreenColorQuad.
  // Writing 28-byte vertices there would put values in the wrong places, so another stride is left
  // alone.
  if (locked.Layout().stride != sizeof(ScreenTexturedVertex)) return;
  for (int i = 0; i < locked.Count(4); ++i) {
    const QuadCorners::Corner& c = corners.c[i];
    auto* v = locked.As<ScreenTexturedVertex>(i);
    v->x = c.x;
    v->y = c.y;
    v->z = 0.0f;
    v->rhw = c.z;
    v->u = c.u;
    v->v = c.v;
  }
}

HRESULT TexturedDrawRecord::LoadResourceTexture(const QuadCorners& corners) {
  texture.Reset();
  TextureRef loaded;
  // The load result is not passed on. If loading fails, SetTexture still builds a white quad with
  // a null texture, so the returned value speaks only for the buffer and its vertices.
  LoadTextureFromResource(0, &loaded, false);
  return SetTexture(loaded.Get(), corners);
}
