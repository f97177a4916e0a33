/*
 * Turns lines into textured triangle bands by two separate routes. In the first, a builder
 * produces cross-section records (position, side vectors, width, colour) and the strip writer
 * expands them into vertices and indices through a caller's cursor, checking the room before it
 * writes anything. In the second, the mesh builder takes a skeleton offset and writes straight
 * into locked Direct3D buffers, replacing them with larger or wider ones as it goes. That route
 * shares its buffer holders with the caller and keeps one stop flag, which after the first failure
 * blocks further writes until the next build.
 */
#include "geometry/stripe_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "geometry/graph.h"
#include "geometry/shape.h"
#include "geometry/skeleton_offset.h"
#include "platform/sys/crt_rand.h"

namespace {

// One channel value (0..1) as a byte: × 255 truncated, held to 0..255 (NaN gives 0).
uint32_t ChannelByte(float value) {
  const float scaled = value * 255.0f;
  // Written as a negated test so that NaN is caught here too; converting NaN or an out-of-range
  // float to an integer is undefined. An input of 0.5 scales to 127.5 and gives 127.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint32_t>(scaled);
}

D3DXVECTOR3 TransformCoord(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &m);
  return out;
}

// The right-hand normal of the segment from `from` to `to`, of length e (3D); false when e is 0.
bool SegmentNormal(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float e, D3DXVECTOR3& normal) {
  if (e == 0.0f) return false;
  // A segment along +x gives (0, -1). Because e is the 3D length, a segment that also moves in z
  // gets a shorter normal: (3, 0, 4) has e = 5 and gives (0, -0.6).
  normal = D3DXVECTOR3(-(from.y - to.y) / e, (from.x - to.x) / e, 0.0f);
  return true;
}

// Positions, normals and lengths along a line through `positions` (already placed in the records):
// each record's incoming normal, the previous one's outgoing normal, and the length of each segment
// handed to `segment(k, e)`. A zero-length segment repeats the previous normal.
template <class SegmentFn>
void SetNormals(LineSegmentRecords& r, SegmentFn&& segment) {
  for (size_t k = 1; k < r.size(); ++k) {
    const D3DXVECTOR3 d = r[k].position - r[k - 1].position;
    const float e = D3DXVec3Length(&d);
    // On failure SegmentNormal leaves its output alone, so the previous direction is copied. A
    // zero-length first segment copies record 0's normalIn, which is still the zero vector.
    if (!SegmentNormal(r[k - 1].position, r[k].position, e, r[k].normalIn)) r[k].normalIn = r[k - 1].normalIn;
    r[k - 1].normalOut = r[k].normalIn;
    // Called in rising k, so a callback can add e to the value it stored in record k - 1 and build
    // a running length.
    segment(k, e);
  }
}

// The first record faces out of its segment and the last into its own; both get plain sides.
void CloseEnds(LineSegmentRecords& r) {
  LineSegmentRecord& first = r.front();
  // The strip writer places the right side with normalIn, which SetNormals never fills for the
  // first record.
  first.normalIn = first.normalOut;
  first.opposite = -first.normalIn;
  LineSegmentRecord& last = r.back();
  last.normalOut = last.normalIn;
  last.opposite = -last.normalOut;
}

}  // namespace

bool IntersectLines2D(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3, const D3DXVECTOR3& p4,
                      D3DXVECTOR3* out) {
  const double x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, x3 = p3.x, y3 = p3.y, x4 = p4.x, y4 = p4.y;
  // The determinant is the cross product of the two directions. For (0,0)-(2,0) and (1,-1)-(1,1)
  // it is 4, u is 0 and v is 2, which gives the crossing (1, 0).
  const double det = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
  // The negated comparison also rejects a NaN determinant.
  if (!(std::fabs(det) >= 1e-7)) return false;
  const double u = x1 * y2 - y1 * x2;
  const double v = x3 * y4 - y3 * x4;
  *out = D3DXVECTOR3(static_cast<float>((u * (x3 - x4) - v * (x1 - x2)) / det),
                     static_cast<float>((u * (y3 - y4) - v * (y1 - y2)) / det), 0.0f);
  return true;
}

D3DCOLOR PackBandColour(float r, float g, float b, float a) {
  // Red 1, green 0.5, blue 0 and alpha 1 pack to 0xFFFF7F00.
  return (ChannelByte(a) << 24) | (ChannelByte(r) << 16) | (ChannelByte(g) << 8) | ChannelByte(b);
}

void AppendStraightPieceRecords(const StraightPieceShape& piece, LineSegmentRecords& out, float& running) {
  const float length = geometry::UFloat(piece.length);
  static const QVK_VGraph_Const kFlat;
  const QVK_VGraph& widthGraph = piece.widthGraph != nullptr ? *piece.widthGraph : kFlat;
  const QVK_VGraph& alphaGraph = piece.alphaGraph != nullptr ? *piece.alphaGraph : kFlat;
  // Scales by a random factor between the minimum and 1: a minimum of 0.8 with a draw of 0.5 gives
  // 0.9. A minimum of 1 always gives 1 but still consumes a draw, so the random sequence does not
  // depend on the setting.
  auto jitter = [](float minimum) { return minimum + (1.0f - minimum) * platform::RandUnit(); };

  LineSegmentRecord start;
  start.position = D3DXVECTOR3(running, 0.0f, 0.0f);
  start.normalIn = start.normalOut = D3DXVECTOR3(0.0f, -1.0f, 0.0f);
  start.opposite = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
  start.distance = 0.0f;
  start.flag = 1;
  start.v = running;
  LineSegmentRecord end = start;
  end.position.x = running + length;
  end.distance = 1.0f;
  end.v = running + length;
  // A record at graph position x, linear between the two ends.
  auto at = [&](float x) {
    // Copying the start keeps its normals and flag. With running = 100 and length = 50, x = 0.4
    // lands at position and v 120, while distance stays 0.4.
    LineSegmentRecord r = start;
    r.position = start.position + (end.position - start.position) * x;
    r.distance = x;
    r.v = r.position.x;
    return r;
  };

  // The two start evaluations leave their hints where the control-point walks begin.
  unsigned int widthIndex = QVK_VGraph::kFirstHint;
  unsigned int alphaIndex = QVK_VGraph::kFirstHint;
  LineSegmentRecord first = start;
  first.width = widthGraph.ValueAt(0.0f, &widthIndex) * piece.widthFactor;
  first.colour[3] = alphaGraph.ValueAt(0.0f, &alphaIndex) * piece.alphaFactor;
  out.push_back(first);

  // Together with the loop below this merges two lists of control points by x. alphaIndex lives
  // outside the lambda, so each call resumes where the last one ended. With width points at 0.3
  // and 0.6 and an alpha point at 0.5, the records come out at 0.3, 0.5 and 0.6.
  auto emitAlphaPointsBelow = [&](float limit) {
    float xA = 0.0f, yA = 0.0f;
    while (alphaGraph.GetGraphPoint(alphaIndex, &xA, &yA) && xA < limit) {
      LineSegmentRecord r = at(xA);
      r.colour[3] = yA * piece.alphaFactor;
      // The graph that owns the control point supplies its value unjittered; only the value
      // sampled from the other graph is jittered. No index is passed, so the walk along the width
      // points is not moved.
      r.width = widthGraph.ValueAt(xA) * piece.widthFactor * jitter(piece.minWidthJitter);
      out.push_back(r);
      ++alphaIndex;
    }
  };
  float xW = 0.0f, yW = 0.0f;
  while (widthGraph.GetGraphPoint(widthIndex, &xW, &yW) && xW < end.distance) {
    emitAlphaPointsBelow(xW);
    LineSegmentRecord r = at(xW);
    r.width = yW * piece.widthFactor;
    r.colour[3] = alphaGraph.ValueAt(xW) * piece.alphaFactor * jitter(piece.minAlphaJitter);
    out.push_back(r);
    ++widthIndex;
  }
  // Alpha points to the right of the last inner width point are still waiting here.
  emitAlphaPointsBelow(end.distance);

  end.width = widthGraph.ValueAt(1.0f) * piece.widthFactor * jitter(piece.minWidthJitter);
  end.colour[3] = alphaGraph.ValueAt(1.0f) * piece.alphaFactor * jitter(piece.minAlphaJitter);
  out.push_back(end);
  // The next piece starts where this one ended, so position and v continue without a gap.
  running += length;
}

bool BuildFractalLineSegments(const std::vector<D3DXVECTOR3>& points, std::vector<LineSegmentRecords>& strips,
                              const D3DXMATRIX& world) {
  const size_t n = points.size();
  if (n < 2) return false;
  LineSegmentRecords r(n);
  for (size_t k = 0; k < n; ++k) {
    // Transformed before SetNormals runs, so lengths, normals and mitres are all measured in the
    // space of `world`'s result.
    r[k].position = TransformCoord(points[k], world);
    r[k].flag = 1;
  }
  SetNormals(r, [&r](size_t k, float e) { r[k].v = r[k - 1].v + e; });
  // Lengths normalised by the whole length; a line of no length stays at 0.
  const float total = r[n - 1].v;
  // Segments of length 3 and 1 give v = 0, 3, 4 and distance = 0, 0.75, 1.
  for (LineSegmentRecord& record : r) record.distance = total != 0.0f ? record.v / total : 0.0f;

  for (size_t k = 1; k + 1 < n; ++k) {
    LineSegmentRecord& m = r[k];
    // This plain side remains when the line runs straight on, where both edges coincide, and when
    // the edges are too close to parallel to intersect.
    m.opposite = -m.normalIn;
    if (m.normalIn == m.normalOut) continue;
    // The mitre: where the left edges of the two segments meet.
    D3DXVECTOR3 x;
    if (IntersectLines2D(r[k - 1].position + r[k - 1].normalOut, m.position + m.normalIn, m.position + m.normalOut,
                         r[k + 1].position + r[k + 1].normalIn, &x)) {
      // The crossing lies on the side the normals point to, so subtracting it mirrors the offset
      // to the other side. For (0,0), (1,0), (1,1) the edges meet at (2, -1) and the offset is
      // (-1, 1), longer than a unit normal so that the width holds around the corner.
      m.opposite = m.position - x;
    }
  }
  CloseEnds(r);
  strips.push_back(std::move(r));
  return true;
}

LineSegmentRecords BuildTraceSegments(const std::vector<D3DXVECTOR3>& points) {
  const size_t n = points.size();
  if (n < 2) return {};
  LineSegmentRecords r(n);
  for (size_t k = 0; k < n; ++k) {
    r[k].position = points[k];
    r[k].flag = 1;
  }
  SetNormals(r, [&r](size_t k, float e) { r[k].distance = r[k - 1].distance + e; });
  // Joins are not mitred here: each cross-section stands square to the segment arriving at it.
  for (size_t k = 1; k + 1 < n; ++k) r[k].opposite = -r[k].normalIn;
  CloseEnds(r);
  return r;
}

namespace {

// Record 0 yields a left and a right vertex; every later record yields a middle, a left and a
// right one. Left vertices therefore sit at 3k from the band's base, right ones at 3k + 1, and the
// middle of segment k at 3k + 2.
template <class Index>
bool WriteStrip(const LineSegmentRecord* records, size_t count, BandStripCursorOf<Index>& cursor,
                const D3DXMATRIX& matrix, const float tint[4], float uvScale) {
  // Vertices the cursor's indices address.
  constexpr uint64_t kAddressable = uint64_t{std::numeric_limits<Index>::max()} + 1;
  // Returning before the size arithmetic keeps 3 × count - 1 from wrapping at zero, and lets an
  // empty band succeed even with an unset cursor.
  if (count < 2) return true;
  const size_t vertices = 3 * count - 1;
  const size_t indices = 12 * (count - 1);
  // All limits are tested before the first write, so a refused band leaves the cursor and the
  // buffers as they were. The sign test comes before the cast, which would turn a negative room
  // into a huge one. With 16-bit indices the total may reach 65,536 vertices, the last being
  // number 65,535.
  if (cursor.vertex == nullptr || cursor.index == nullptr || cursor.vertexEnd - cursor.vertex < 0 ||
      static_cast<size_t>(cursor.vertexEnd - cursor.vertex) < vertices ||
      static_cast<size_t>(cursor.indexEnd - cursor.index) < indices ||
      uint64_t{cursor.vertexCount} + vertices > kAddressable) {
    return false;
  }

  auto put = [&](const D3DXVECTOR3& position, const float colour[4], float u, float v) {
    BandVertex& out = *cursor.vertex++;
    // The side offsets are already included in the position, so a scaling matrix scales the band's
    // width as well.
    const D3DXVECTOR3 p = TransformCoord(position, matrix);
    out.x = p.x;
    out.y = p.y;
    out.z = p.z;
    out.color = PackBandColour(colour[0] * tint[0], colour[1] * tint[1], colour[2] * tint[2], colour[3] * tint[3]);
    out.u0 = out.u1 = u;
    out.v0 = out.v1 = v;
  };
  for (size_t k = 0; k < count; ++k) {
    const LineSegmentRecord& r = records[k];
    if (k > 0) {
      const LineSegmentRecord& p = records[k - 1];
      float mid[4];
      for (int c = 0; c < 4; ++c) mid[c] = (p.colour[c] + r.colour[c]) * 0.5f;
      put((p.position + r.position) * 0.5f, mid, 0.5f, (p.v + r.v) * 0.5f * uvScale);
    }
    // The side vectors are offsets per unit of half width: width 4 with a mitre of (-1, 1) moves
    // the left vertex by (-2, 2).
    const float half = r.width / 2.0f;
    put(r.position + r.opposite * half, r.colour, 0.0f, r.v * uvScale);
    put(r.position + r.normalIn * half, r.colour, 1.0f, r.v * uvScale);
  }
  for (size_t i = 0; i + 1 < count; ++i) {
    // cursor.vertexCount is still the band's base here, because it is advanced only after this
    // loop. The four triangles fan around the middle vertex h + 2, one for each side of the
    // segment, and share one winding.
    const auto h = static_cast<Index>(cursor.vertexCount + 3 * i);
    const Index triangles[12] = {h,
                                 static_cast<Index>(h + 3),
                                 static_cast<Index>(h + 2),
                                 h,
                                 static_cast<Index>(h + 2),
                                 static_cast<Index>(h + 1),
                                 static_cast<Index>(h + 1),
                                 static_cast<Index>(h + 2),
                                 static_cast<Index>(h + 4),
                                 static_cast<Index>(h + 2),
                                 static_cast<Index>(h + 3),
                                 static_cast<Index>(h + 4)};
    for (Index index : triangles) *cursor.index++ = index;
  }
  cursor.indexCount += static_cast<uint32_t>(indices);
  cursor.vertexCount += static_cast<uint32_t>(vertices);
  return true;
}

}  // namespace

// The two overloads differ only in the index type they pass to the shared template.
bool WriteLineStripGeometry(const LineSegmentRecord* records, size_t count, BandStripCursor& cursor,
                            const D3DXMATRIX& matrix, const float tint[4], float uvScale) {
  return WriteStrip(records, count, cursor, matrix, tint, uvScale);
}

bool WriteLineStripGeometry(const LineSegmentRecord* records, size_t count, WideBandStripCursor& cursor,
                            const D3DXMATRIX& matrix, const float tint[4], float uvScale) {
  return WriteStrip(records, count, cursor, matrix, tint, uvScale);
}

// ---------------------------------------------------------------------------------------------
// Skeleton band mesh

namespace {

// The device that makes a grown buffer: the held buffer's own, else the holder's.
template <class Holder>
IDirect3DDevice9* DeviceOf(const Holder& holder) {
  IDirect3DDevice9* device = nullptr;
  if (holder.buffer && SUCCEEDED(holder.buffer->GetDevice(&device)) && device != nullptr) return device;
  return holder.device;
}

}  // namespace

// `count` is the number of vertices already written. The new buffer is created and locked before
// the old one is touched, so a failure leaves the old one locked and its contents intact. On
// success the new lock stays open for further writes.
bool QVK_PointStripeMeshBuilder::GrowVertices(uint32_t count) {
  IDirect3DDevice9* device = DeviceOf(vertices_);
  if (device == nullptr) return false;
  const uint32_t capacity = count + kGrowth;
  platform::ComPtr<IDirect3DVertexBuffer9> grown;
  if (FAILED(device->CreateVertexBuffer(capacity * sizeof(BandVertex), 0, kBandVertexFvf, D3DPOOL_MANAGED, &grown,
                                        nullptr)) ||
      !grown) {
    return false;
  }
  void* data = nullptr;
  if (FAILED(grown->Lock(0, 0, &data, 0)) || data == nullptr) return false;
  if (vertices_.locked != nullptr) {
    // The copy is limited to the old capacity because the caller's count may start beyond what the
    // old buffer holds.
    std::memcpy(data, vertices_.locked, std::min(count, vertices_.capacity) * sizeof(BandVertex));
    vertices_.buffer->Unlock();
  }
  vertices_.buffer = std::move(grown);
  vertices_.capacity = capacity;
  vertices_.locked = static_cast<BandVertex*>(data);
  return true;
}

namespace {

// A managed index buffer of `triangles` triangles in the given width, locked whole; null when it cannot
// be made or locked.
platform::ComPtr<IDirect3DIndexBuffer9> LockedIndexBuffer(IDirect3DDevice9* device, uint32_t triangles, bool wide,
                                                          void** data) {
  platform::ComPtr<IDirect3DIndexBuffer9> buffer;
  // 1024 triangles take 6,144 bytes with 16-bit indices and 12,288 with 32-bit ones.
  const UINT bytes = triangles * 3 * (wide ? 4u : 2u);
  if (FAILED(device->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                       D3DPOOL_MANAGED, &buffer, nullptr)) ||
      !buffer) {
    return {};
  }
  *data = nullptr;
  if (FAILED(buffer->Lock(0, 0, data, 0)) || *data == nullptr) return {};
  return buffer;
}

}  // namespace

bool QVK_PointStripeMeshBuilder::GrowIndices(uint32_t count) {
  IDirect3DDevice9* device = DeviceOf(indices_);
  if (device == nullptr) return false;
  // Capacity counts triangles here, not indices, and the replacement keeps the current index
  // width.
  const uint32_t capacity = count + kGrowth;
  void* data = nullptr;
  platform::ComPtr<IDirect3DIndexBuffer9> grown = LockedIndexBuffer(device, capacity, indices_.wide, &data);
  if (!grown) return false;
  if (indices_.locked != nullptr) {
    std::memcpy(data, indices_.locked, size_t{std::min(count, indices_.capacity)} * 3 * (indices_.wide ? 4 : 2));
    indices_.buffer->Unlock();
  }
  indices_.buffer = std::move(grown);
  indices_.capacity = capacity;
  indices_.locked = data;
  return true;
}

bool QVK_PointStripeMeshBuilder::WidenIndices(uint32_t count) {
  if (!indices_.buffer) {  // nothing written yet: the first buffer is made wide
    indices_.wide = true;
    return true;
  }
  IDirect3DDevice9* device = DeviceOf(indices_);
  // The old indices are read through the open lock, so without one they could not be carried over.
  if (device == nullptr || indices_.locked == nullptr) return false;
  void* data = nullptr;
  platform::ComPtr<IDirect3DIndexBuffer9> wide =
      LockedIndexBuffer(device, std::max(indices_.capacity, count + kGrowth), true, &data);
  if (!wide) return false;
  const auto* narrow = static_cast<const uint16_t*>(indices_.locked);
  auto* out = static_cast<uint32_t*>(data);
  const size_t written = size_t{std::min(count, indices_.capacity)} * 3;
  // Each index is converted singly, because the element size changes and a block copy would not
  // fit.
  for (size_t i = 0; i < written; ++i) out[i] = narrow[i];
  indices_.buffer->Unlock();
  indices_.capacity = std::max(indices_.capacity, count + kGrowth);
  indices_.buffer = std::move(wide);
  indices_.locked = data;
  // The flag changes only once the wide buffer is in place, so after a failure it still matches
  // the buffer held.
  indices_.wide = true;
  return true;
}

bool QVK_PointStripeMeshBuilder::WriteVertex(uint32_t& vertexCount, const D3DXVECTOR3& p, uint32_t colour,
                                             float u) {
  // The assignment inside the return sets the flag and yields false. From then on each write fails
  // at this test, which lets Build ignore the return values.
  if (stopped_ || vertexCount >= kMaxVertices) return !(stopped_ = true);
  if (vertexCount >= vertices_.capacity || vertices_.locked == nullptr) {
    if (!GrowVertices(vertexCount)) return !(stopped_ = true);
  }
  BandVertex& v = vertices_.locked[vertexCount];
  v.x = p.x;
  v.y = p.y;
  v.z = p.z;
  v.color = colour;
  v.u0 = v.u1 = u;
  v.v0 = v.v1 = 0.0f;
  ++vertexCount;
  return true;
}

bool QVK_PointStripeMeshBuilder::WriteTriangle(uint32_t& triangleCount, uint32_t a, uint32_t b, uint32_t c) {
  if (stopped_ || triangleCount >= kMaxTriangles) return !(stopped_ = true);
  // Widening comes before the capacity test because it may enlarge the buffer too. Index 65,535
  // still fits; 65,536 triggers the change. If no buffer exists yet, only the flag is set and
  // GrowIndices below makes a wide one.
  if (!indices_.wide && std::max({a, b, c}) > 0xFFFFu && !WidenIndices(triangleCount)) return !(stopped_ = true);
  if (triangleCount >= indices_.capacity || indices_.locked == nullptr) {
    if (!GrowIndices(triangleCount)) return !(stopped_ = true);
  }
  const size_t at = size_t{triangleCount} * 3;
  if (indices_.wide) {
    uint32_t* t = static_cast<uint32_t*>(indices_.locked) + at;
    t[0] = a;
    t[1] = b;
    t[2] = c;
  } else {
    uint16_t* t = static_cast<uint16_t*>(indices_.locked) + at;
    // The casts lose nothing: a larger index would have switched the buffer to 32 bits above.
    t[0] = static_cast<uint16_t>(a);
    t[1] = static_cast<uint16_t>(b);
    t[2] = static_cast<uint16_t>(c);
  }
  ++triangleCount;
  return true;
}

void QVK_PointStripeMeshBuilder::Build(uint32_t& triangleCount, uint32_t& vertexCount, const VertexStyle& style) {
  const std::vector<D3DXVECTOR2>& points = maker_.Points();
  const auto n = static_cast<unsigned>(points.size());
  if (n < 2) return;
  stopped_ = false;
  // A holder without a buffer keeps a null pointer, and the first write to it then creates one.
  auto lockWhole = [this](auto& holder, auto*& out) {
    out = nullptr;
    if (!holder.buffer) return;
    void* data = nullptr;
    if (FAILED(holder.buffer->Lock(0, 0, &data, 0)) || data == nullptr) {
      stopped_ = true;  // a buffer that refuses its lock is left alone this time
      return;
    }
    out = static_cast<std::remove_reference_t<decltype(out)>>(data);
  };
  lockWhole(vertices_, vertices_.locked);
  lockWhole(indices_, indices_.locked);

  // The centre vertices are written first and without gaps, so the centre of point j is always
  // base + j.
  const uint32_t base = vertexCount;
  float width = 0.0f;
  uint32_t colour = 0;
  for (unsigned j = 0; j < n; ++j) {
    style(j, width, colour);
    WriteVertex(vertexCount, D3DXVECTOR3(points[j].x, points[j].y, 0.0f), colour, 0.5f);
  }
  // Kept from band to band: a frame of many bands (a trail per particle) allocates nothing here once the
  // list has grown.
  thread_local std::vector<D3DXVECTOR3> offsets;
  for (int side = 0; side < 2; ++side) {
    for (unsigned j = 0; j < n && !stopped_; ++j) {
      // The style is asked again on each side, so the callback should give the same answer
      // whenever it is asked about a vertex.
      style(j, width, colour);
      maker_.GetOffsetPoints(side, j, width, offsets);
      const float u = static_cast<float>(side);
      for (size_t i = 0; i < offsets.size(); ++i) {
        WriteVertex(vertexCount, offsets[i], colour, u);
        // Joins the centre to the last two offset points. For the first offset of a later point,
        // the earlier one belongs to the previous point, which closes the gap between fans. The
        // very first offset of a side has no predecessor on that side and is skipped.
        if (i > 0 || j > 0) WriteTriangle(triangleCount, base + j, vertexCount - 2u, vertexCount - 1u);
      }
      // Fills the wedge between two centres and the last offset of this point. With base 0 and two
      // points of one offset each, side 0 writes vertices 2 and 3 and the triangles (0, 1, 2) and
      // (1, 2, 3).
      if (j + 1 < n) WriteTriangle(triangleCount, base + j, base + j + 1, vertexCount - 1u);
    }
  }

  // Reached after a stopped build as well, so no lock stays open. The pointers are cleared because
  // they are invalid once the buffers are unlocked.
  if (vertices_.locked != nullptr) vertices_.buffer->Unlock();
  if (indices_.locked != nullptr) indices_.buffer->Unlock();
  vertices_.locked = nullptr;
  indices_.locked = nullptr;
}
