#pragma once
// Band (stripe) meshes: textured bands that the line, trace and stripe-line nodes draw through their
// particles.
//
//   LineSegmentRecord            one cross-section of a band: a point of the line with its side
//                                vectors, width, colour and texture coordinate
//   AppendStraightPieceRecords   a straight piece along +x shaped by a width and an alpha graph
//   BuildFractalLineSegments     a line through points with mitred joins on its left side
//   BuildTraceSegments           a trail through points
//   WriteLineStripGeometry       three vertices per record, four triangles per segment
//   QVK_PointStripeMeshBuilder   a fan mesh around a straight-skeleton offset, in buffers that grow
//
// Every band vertex is the 32-byte XYZ | DIFFUSE | TEX2 vertex with both texture pairs equal. The strip
// writer's indices are 16 bits wide except where it is given a 32-bit cursor, and it never writes an
// index beyond what its width holds (it stops instead); the skeleton band builder widens its indices to
// 32 bits once a band passes what 16 bits address.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/device/com.h"
#include "platform/device/device.h"
#include "platform/device/vertex_formats.h"
#include "platform/math/d3dx_math.h"

class QVK_VGraph;
class QVK_StraightSkeletonOffset;

struct LineSegmentRecord {
  D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
  // Unit right-hand normals (d.y, -d.x, 0) of the segments arriving at and leaving this point.
  D3DXVECTOR3 normalIn{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 normalOut{0.0f, 0.0f, 0.0f};
  // Offset of the left side: -normalIn, or the mitre vector of a fractal line.
  D3DXVECTOR3 opposite{0.0f, 0.0f, 0.0f};
  float distance = 0.0f;                       // along the line: cumulative, or normalised to 0..1
  uint8_t flag = 0;                            // 1 in every record a builder makes
  float v = 0.0f;                              // texture coordinate along the line before scaling
  float width = 1.0f;                          // full width of the band here
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // r, g, b, a, nominally 0..1
};
using LineSegmentRecords = std::vector<LineSegmentRecord>;

// The band vertex: position, ARGB colour, (u, v) twice.
using BandVertex = ParticleVertex32;
inline constexpr DWORD kBandVertexFvf = BandVertex::kFvf;

// Intersection of the line through p1 and p2 with the line through p3 and p4 in the XY plane, in
// double precision; false (out untouched) when they are parallel within a determinant of 1e-7.
bool IntersectLines2D(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3, const D3DXVECTOR3& p4,
                      D3DXVECTOR3* out);

// Colour channels (each nominally 0..1) as a D3DCOLOR: value × 255 truncated and held to 0..255, so
// that an overbright channel saturates instead of spilling into its neighbours.
D3DCOLOR PackBandColour(float r, float g, float b, float a);

// What a straight line item gives its piece: its length, the width and alpha graphs with their
// factors, and the smallest jitter factors of width and alpha.
struct StraightPieceShape {
  unsigned int length = 0;
  const QVK_VGraph* widthGraph = nullptr;
  float widthFactor = 1.0f;
  const QVK_VGraph* alphaGraph = nullptr;
  float alphaFactor = 1.0f;
  float minWidthJitter = 1.0f;
  float minAlphaJitter = 1.0f;
};

// Appends the records of one straight piece from x = running to running + length along +x: its start,
// a record at every inner control point of either graph (in increasing x), and its end; then advances
// running by the length. Inner points and the end draw one jitter factor m + (1 − m) × rand() / 32767
// per jittered value (width before alpha at the end).
void AppendStraightPieceRecords(const StraightPieceShape& piece, LineSegmentRecords& out, float& running);

// The records of a line through `points` (world positions of the particles, transformed by `world`),
// with mitred joins; appended to `strips` as one list. False with fewer than 2 points.
bool BuildFractalLineSegments(const std::vector<D3DXVECTOR3>& points, std::vector<LineSegmentRecords>& strips,
                              const D3DXMATRIX& world);

// The records of a trail through `points` (world positions of the particles); distance is the length
// along the trail, v stays 0. Empty with fewer than 2 points.
LineSegmentRecords BuildTraceSegments(const std::vector<D3DXVECTOR3>& points);

// Where the strip writer writes: running pointers into locked buffers with the room left behind them,
// and the counts of indices and vertices written so far (the vertex count is the next band's base).
// Indices are 16 bits wide in BandStripCursor and 32 bits wide in WideBandStripCursor (for buffers
// whose vertices 16 bits cannot address).
template <class Index>
struct BandStripCursorOf {
  BandVertex* vertex = nullptr;
  BandVertex* vertexEnd = nullptr;
  Index* index = nullptr;
  Index* indexEnd = nullptr;
  uint32_t indexCount = 0;
  uint32_t vertexCount = 0;
};
using BandStripCursor = BandStripCursorOf<uint16_t>;
using WideBandStripCursor = BandStripCursorOf<uint32_t>;

// Writes the band of one record list: per record a left (u = 0) and a right (u = 1) vertex, between
// consecutive records a middle vertex (u = 0.5), four triangles per segment; positions transformed by
// `matrix`, colours multiplied by `tint` (r, g, b, a), v scaled by uvScale. Nothing for fewer than 2
// records. A band that does not fit the room left, or whose indices would pass what the cursor's
// indices hold (65,535 for 16 bits), is not written at all and the call returns false.
bool WriteLineStripGeometry(const LineSegmentRecord* records, size_t count, BandStripCursor& cursor,
                            const D3DXMATRIX& matrix, const float tint[4], float uvScale);
bool WriteLineStripGeometry(const LineSegmentRecord* records, size_t count, WideBandStripCursor& cursor,
                            const D3DXMATRIX& matrix, const float tint[4], float uvScale);

// A buffer that a mesh builder fills and grows: the buffer, its capacity (vertices, or triangles for
// indices) and its data pointer while it is locked. `device` creates a grown buffer when the holder has
// none yet; otherwise the buffer's own device does.
struct StripeVertexBufferHolder {
  platform::ComPtr<IDirect3DVertexBuffer9> buffer;
  uint32_t capacity = 0;
  BandVertex* locked = nullptr;
  IDirect3DDevice9* device = nullptr;
};
// `wide`: the buffer holds 32-bit indices (16-bit ones otherwise); a buffer the builder makes takes
// this width.
struct StripeIndexBufferHolder {
  platform::ComPtr<IDirect3DIndexBuffer9> buffer;
  uint32_t capacity = 0;
  void* locked = nullptr;
  IDirect3DDevice9* device = nullptr;
  bool wide = false;
};

class QVK_StripeMeshBuilder {
 public:
  // Asked for the width and the colour of the band at a vertex of the line.
  using VertexStyle = std::function<void(unsigned vertex, float& width, uint32_t& colour)>;

  virtual ~QVK_StripeMeshBuilder() = default;
  // Appends the band's vertices and triangles after the counts given, and advances them.
  virtual void Build(uint32_t& triangleCount, uint32_t& vertexCount, const VertexStyle& style) = 0;
};

// The band around a straight-skeleton offset whose Compute has run: a centre vertex per point (u 0.5),
// then per side the offset points of every vertex's fan (u 0 on the right, 1 on the left), joined to
// the centre line by triangle fans. Full buffers are replaced by ones 1024 entries larger that keep
// what was written. Indices are 16 bits wide until a triangle names a vertex beyond what 16 bits
// address; the index buffer is then replaced by a 32-bit one holding the same triangles, and the band
// goes on. When a larger buffer cannot be made, or a buffer would pass 4 GB, the build stops there:
// everything written so far stays consistent and drawable.
class QVK_PointStripeMeshBuilder : public QVK_StripeMeshBuilder {
 public:
  static constexpr uint32_t kGrowth = 1024;
  // The most vertices and triangles one build writes: what a buffer of 32-bit size holds, less a growth.
  static constexpr uint32_t kMaxVertices = 0xFFFFFFFFu / sizeof(BandVertex) - kGrowth;
  static constexpr uint32_t kMaxTriangles = 0xFFFFFFFFu / (3 * sizeof(uint32_t)) - kGrowth;

  QVK_PointStripeMeshBuilder(const QVK_StraightSkeletonOffset& maker, StripeVertexBufferHolder& vertices,
                             StripeIndexBufferHolder& indices)
      : maker_(maker), vertices_(vertices), indices_(indices) {}

  void Build(uint32_t& triangleCount, uint32_t& vertexCount, const VertexStyle& style) override;

 private:
  bool WriteVertex(uint32_t& vertexCount, const D3DXVECTOR3& p, uint32_t colour, float u);
  bool WriteTriangle(uint32_t& triangleCount, uint32_t a, uint32_t b, uint32_t c);
  bool GrowVertices(uint32_t count);
  bool GrowIndices(uint32_t count);
  // Replaces 16-bit indices by a 32-bit buffer holding the `count` triangles written.
  bool WidenIndices(uint32_t count);

  const QVK_StraightSkeletonOffset& maker_;
  StripeVertexBufferHolder& vertices_;
  StripeIndexBufferHolder& indices_;
  bool stopped_ = false;
};
