/*
 * Builds one textured band for each particle out of a list of straight segments. Every frame
 * BuildGeometry lays the segments end to end as cross-section records, kept in `records` with
 * their summed length in `totalLength`, and then runs the picture node's building, which calls
 * back into BuildOwnRecord. That method writes the band once per particle into a shared vertex and
 * index buffer, cut by ClipRecords in the modes other than 0. The records must therefore be
 * complete before the picture node's building starts. A node without segments advances, counts and
 * builds nothing.
 */
#include "particles/nodes/line_node.h"

#include <algorithm>
#include <cstdio>

#include "core/archive.h"
#include "core/param_read.h"
#include "render/buffer_lock.h"
#include "render/dynamic_mesh_chunk.h"

namespace {

// The record between a and b at x (a.x != b.x): every field linear between them, x exactly x.
LineSegmentRecord Interpolated(const LineSegmentRecord& a, const LineSegmentRecord& b, float x) {
  // Example: a at x 0 with width 10, b at x 100 with width 30 and x 25 give t 0.25 and width 15.
  const float t = (x - a.position.x) / (b.position.x - a.position.x);
  auto mix = [t](float p, float q) { return p + (q - p) * t; };
  auto mix3 = [t](const D3DXVECTOR3& p, const D3DXVECTOR3& q) { return p + (q - p) * t; };
  LineSegmentRecord r = a;
  r.position = mix3(a.position, b.position);
  // Set outright, since the mixed value can miss x by a rounding error and the cut would then not
  // lie exactly on the limit.
  r.position.x = x;
  r.normalIn = mix3(a.normalIn, b.normalIn);
  r.normalOut = mix3(a.normalOut, b.normalOut);
  r.opposite = mix3(a.opposite, b.opposite);
  r.distance = mix(a.distance, b.distance);
  r.v = mix(a.v, b.v);
  r.width = mix(a.width, b.width);
  for (int k = 0; k < 4; ++k) r.colour[k] = mix(a.colour[k], b.colour[k]);
  return r;
}

// The band's vertices and triangles for `records` records per particle.
uint64_t BandVertices(size_t records) {
  // Two records give 5 vertices and 4 triangles, five records give 14 and 16. The result has 64
  // bits because the caller multiplies it by the particle count.
  return records >= 2 ? 3 * records - 1 : 0;
}
uint64_t BandTriangles(size_t records) {
  return records >= 2 ? 4 * (records - 1) : 0;
}

// Room for v vertices and t triangles: the buffers are kept while they hold both, and otherwise made
// with half as much room again, so that a growing particle count does not remake them every frame.
void ReserveBands(DynamicMeshChunk& chunk, uint64_t v, uint64_t t) {
  // A negative capacity counts as 0; cast straight to unsigned it would look like enormous room
  // and the buffers would be kept.
  const bool fits = chunk.vb && chunk.ib && v <= static_cast<uint64_t>(std::max(chunk.vertexCount, 0)) &&
                    t <= static_cast<uint64_t>(std::max(chunk.triangleCapacity, 0));
  if (fits) return;
  const uint64_t most = static_cast<uint64_t>(INT32_MAX);
  // A need of 1000 vertices asks for 1500. Reserve32 takes ints, so the request is capped at the
  // largest int before the cast.
  chunk.Reserve32(static_cast<int>(std::min(v + v / 2, most)), static_cast<int>(std::min(t + t / 2, most)));
}

}  // namespace

// ---- segment --------------------------------------------------------------------------------------------

QVK_StraightWidehtLine::QVK_StraightWidehtLine() : MediaParamT<unsigned int>(100) {
  alpha.value.Configure(-0.01f, 1.0f, 0);
  width.value.Configure(1.0f, 0.0f, 25);
}

void QVK_StraightWidehtLine::AppendSegmentRecords(LineSegmentRecords& out, float& total) const {
  StraightPieceShape piece;
  piece.length = value;
  piece.widthGraph = &width.graph.Graph();
  piece.widthFactor = width.value.result;
  piece.alphaGraph = &alpha.graph.Graph();
  piece.alphaFactor = alpha.value.result;
  piece.minWidthJitter = width.jitter.result;
  piece.minAlphaJitter = alpha.jitter.result;
  AppendStraightPieceRecords(piece, out, total);
}

// ---- segment list ---------------------------------------------------------------------------------------

void QVK_PtclSysNode_Line::LineSegments::AddItem() {
  DS_SafePtr<QVK_StraightWidehtLine> segment(new QVK_StraightWidehtLine());
  // With current 1 among three items the new segment lands at index 2 and current stays 1. The
  // negative case is tested first, so the cast to size_t never sees a negative value.
  const bool noneCurrent = current < 0;
  if (noneCurrent || static_cast<size_t>(current) >= items.size()) {
    items.push_back(segment);
  } else {
    items.insert(items.begin() + current + 1, segment);
  }
  // An append to a list without a current item selects index 0, even when the new segment stands
  // further back.
  if (noneCurrent && !items.empty()) {
    current = 0;
    NotifyListeners(nullptr);
  }
}

void QVK_PtclSysNode_Line::LineSegments::RemoveItem(int index) {
  if (index < 0 || index >= ItemCount()) return;
  items.erase(items.begin() + index);
}

qvk_string QVK_PtclSysNode_Line::LineSegments::ItemName(int index) const {
  char text[32];
  std::snprintf(text, sizeof text, "Segment %02d", index + 1);
  return qvk_string(text, text + std::char_traits<char>::length(text));
}

// ---- node -----------------------------------------------------------------------------------------------

QVK_PtclSysNode_Line::QVK_PtclSysNode_Line() {
  anchor.Configure(-0.01f, 0.0f, 0);
  textureScale.Configure(0.01f, 1.0f, 100);
  segments.items.push_back(DS_SafePtr<QVK_StraightWidehtLine>(new QVK_StraightWidehtLine()));
  segments.undo.OnParamChanged(nullptr);
}

int QVK_PtclSysNode_Line::Advance(float dt, const ParticleVector* parents) {
  // Agrees with TakesRecords: a count returned here would stand for records that BuildGeometry and
  // Draw do not take.
  if (segments.items.empty()) return 0;
  return QVK_PtclSysNode_Picture::Advance(dt, parents);
}

void QVK_PtclSysNode_Line::ClipRecords(float s, LineSegmentRecords& out) const {
  out.clear();
  const float length = totalLength;
  float lo = 0.0f, hi = length, shift = 0.0f;
  if (mode.value == 0) {
    out = records;
    return;
  }
  if (mode.value == 1) {
    // With length 200, s 0.5 keeps 0..100 and s 1.5 keeps 100..300, of which the band fills
    // 100..200. A negative s puts hi below 0, so a band starting at 0 yields no records.
    lo = std::max(0.0f, (s - 1.0f) * length);
    hi = s * length;
  } else if (mode.value == 2) {
    // With length 200 and s 0.5 the band moves by -100: its second half shows at 0..100. At s 1 it
    // stands unshifted and whole.
    shift = (s - 1.0f) * length;
  }
  // The walk relies on x never falling from one record to the next; the first record past hi ends
  // it.
  for (size_t i = 0; i < records.size(); ++i) {
    LineSegmentRecord record = records[i];
    record.position.x += shift;
    const float x = record.position.x;
    if (x > hi) {
      // The last kept record lies at or before hi and this one beyond it, so their x values differ
      // and the interpolation cannot divide by zero.
      if (!out.empty()) out.push_back(Interpolated(out.back(), record, hi));
      break;
    }
    if (x >= lo) {
      // An empty `out` means the previous record lay before lo. The band gets a new start exactly
      // at lo between the two; without it the cut would jump from record to record as s changes.
      if (out.empty() && i > 0) {
        LineSegmentRecord previous = records[i - 1];
        previous.position.x += shift;
        out.push_back(Interpolated(previous, record, lo));
      }
      out.push_back(record);
    }
  }
}

void QVK_PtclSysNode_Line::BuildGeometry(QVK_PtclSys_Obj& object, int& index) {
  if (!TakesRecords()) return;
  // The segments append to both, so they start from zero each frame; otherwise the band would grow
  // without end.
  records.clear();
  totalLength = 0.0f;
  for (const DS_SafePtr<QVK_StraightWidehtLine>& segment : segments.items) {
    if (segment) segment->AppendSegmentRecords(records, totalLength);
  }
  QVK_PtclSysNode_Picture::BuildGeometry(object, index);
}

void QVK_PtclSysNode_Line::BuildOwnRecord(QVK_PtclSys_Obj&, DynamicMeshChunk& chunk) {
  const ParticleVector* particles = Particles();
  const size_t n = particles != nullptr ? particles->size() : 0;
  // A clipped band never has more records than the whole one: what it cuts off makes room for the
  // records it interpolates at its ends.
  ReserveBands(chunk, BandVertices(records.size()) * n, BandTriangles(records.size()) * n);
  // Until every band is written the record draws nothing: a failed lock leaves nothing stale to draw.
  chunk.primCount = 0;
  if (n == 0 || records.size() < 2) return;
  IndexLock indices(chunk.ib.Get(), chunk.indexLock);
  if (!indices) return;
  VertexLock vertices32(chunk);
  if (!vertices32) return;

  const LoadedImage* first = texture.images.empty() ? nullptr : &texture.images.front();
  // Texture repeats per unit of length: scale 2.0 and an image 256 pixels high give 1/128, one
  // repeat every 128 units. Without an image height it is 0, which avoids the division.
  const float uvScale = first != nullptr && first->imageHeight > 0
                            ? textureScale.result / static_cast<float>(first->imageHeight)
                            : 0.0f;
  const float red = static_cast<float>(colour.value & 0xFF) / 255.0f;
  const float green = static_cast<float>((colour.value >> 8) & 0xFF) / 255.0f;
  const float blue = static_cast<float>((colour.value >> 16) & 0xFF) / 255.0f;
  const float opacity = static_cast<float>(colour.opacity.result) / 255.0f;
  D3DXMATRIX shift;
  // Raw anchor 50 gives -0.5, so a band of length 200 starts at -100. The shift is multiplied in
  // before the scaling, so the anchored point stays on the particle however far mode 0 stretches
  // the band.
  D3DXMatrixTranslation(&shift, totalLength * anchor.result, 0.0f, 0.0f);

  auto* vertexBase = vertices32.As<BandVertex>(0);
  const int vertexRoom = vertices32.Count(chunk.vertexCount);
  // One cursor serves all particles and runs on from band to band; its end pointers mark the room
  // that was locked. Which of the two is used depends on the index format of the buffer.
  BandStripCursor narrow;
  WideBandStripCursor wide;
  if (indices.Wide()) {
    wide = {vertexBase, vertexBase + vertexRoom, indices.Indices32(), indices.Indices32() + indices.Count()};
  } else {
    narrow = {vertexBase, vertexBase + vertexRoom, indices.Indices(), indices.Indices() + indices.Count()};
  }
  ParticleWorlds worlds;
  for (const ParticleHandle& handle : *particles) {
    if (!handle) continue;
    const QVK_Particle& particle = *handle;
    const float s = particle.scaleVector.x;
    D3DXMATRIX scaling;
    // Outside mode 0 scale x has already been spent on cutting or sliding the band, so it must not
    // stretch it as well.
    D3DXMatrixScaling(&scaling, mode.value == 0 ? s : 1.0f, particle.scaleVector.y, 1.0f);
    const D3DXMATRIX m = shift * scaling * worlds.World(particle);
    const LineSegmentRecords* band = &records;
    if (mode.value != 0) {
      ClipRecords(s, clipped_);
      band = &clipped_;
    }
    const float tint[4] = {red * particle.colour.x, green * particle.colour.y, blue * particle.colour.z,
                           opacity * std::min(1.0f, worlds.ChainOpacity(particle))};
    if (indices.Wide()) {
      WriteLineStripGeometry(band->data(), band->size(), wide, m, tint, uvScale);
    } else {
      WriteLineStripGeometry(band->data(), band->size(), narrow, m, tint, uvScale);
    }
  }
  // Taken from the indices written, not from the room reserved, so skipped handles and shortened
  // bands leave no unwritten triangles to draw.
  chunk.primCount = static_cast<int>((indices.Wide() ? wide.indexCount : narrow.indexCount) / 3);
}

void QVK_PtclSysNode_Line::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, anchor);
  segments.ClearItems();
  uint32_t count = 0;
  archive.stream->ReadULong(count);
  // A failed stream ends the loop whatever count was read, and the check before push_back drops a
  // segment that was read in part.
  for (uint32_t i = 0; i < count && !archive.stream->Failed(); ++i) {
    DS_SafePtr<QVK_StraightWidehtLine> segment(new QVK_StraightWidehtLine());
    archive.stream->ReadInt(segment->settingB);
    archive.stream->ReadInt(segment->settingA);
    archive.stream->ReadUInt(segment->value);
    ReadCustomGraph(archive, segment->alpha);
    ReadCustomGraph(archive, segment->width);
    if (archive.stream->Failed()) break;
    segments.items.push_back(segment);
  }
  if (version >= 2) {
    archive.stream->ReadInt(mode.value);
    ReadAndNotify(archive, textureScale);
  }
  segments.PerformAction(0, nullptr);
  ReadTexDynamicRecord(archive);
}
