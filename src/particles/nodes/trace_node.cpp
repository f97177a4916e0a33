/*
 * Turns the trails kept by a trace-line physics into drawable bands and ties the life of those
 * trails to the node's switch. Particles enter the physics through AttachTransforms or, when the
 * switch goes on, from the parent emitter's list. Advance lets the trails follow them, and
 * BuildOwnRecord then writes them into the chunk, as skeleton meshes or as simple bands. Both ways
 * of drawing take half a point's size as the reach of the band there and its colour from
 * PointColour.
 */
#include "particles/nodes/trace_node.h"

#include <algorithm>

#include "core/archive.h"
#include "core/class_registry.h"
#include "core/param_read.h"
#include "geometry/stripe_mesh.h"
#include "particles/kernel/transforms.h"
#include "render/buffer_lock.h"
#include "render/chunk_stripe_buffers.h"
#include "render/dynamic_mesh_chunk.h"

QVK_PtclSysNode_Trace::QVK_PtclSysNode_Trace() : QVK_PtclSys_Option(u"Trace") {
  traceLine = DS_SafePtr<QVK_PtclSysPhys_TraceLine>(
      CreateObjectByName<QVK_PtclSysPhys_TraceLine>(u"QVK_PtclSysPhys_TraceLine"));
  texture.Assign(DS_SafePtr<QVK_TextureSRC>(
      new QVK_ResIDTex(DS_NamedFileLinkData({DS_ImageFileLink(u"common_res.dll", kTraceImageId)}))));
  callbacks.Connect(static_cast<QVK_PtclSysNode_Picture*>(this), &QVK_PtclSysNode_Picture::LoadPictureTexture,
                    texture);
  callbacks.Connect(this, &QVK_PtclSysNode_Trace::OnEnabledChanged, enabled);
}

QVK_PtclSysNode_Trace::~QVK_PtclSysNode_Trace() {
  // The connections go while the node is still whole, so that no callback can reach members
  // already destroyed.
  callbacks.Clear();
}

void QVK_PtclSysNode_Trace::Reset() {
  QVK_PtclSysNode_Picture::Reset();
  if (traceLine) traceLine->Clear();
}

void QVK_PtclSysNode_Trace::OnEnabledChanged() {
  const auto* emitter = dynamic_cast<const QVK_PtclSysNode_Emitter*>(parent);
  if (IsEnabled() && emitter != nullptr) {
    if (traceLine && emitter->physics) {
      for (const ParticleHandle& particle : emitter->physics->particles) traceLine->StartTrace(particle);
    }
    return;
  }
  // Reached when the switch is off, and also when it is on but the parent is no emitter.
  Reset();
}

void QVK_PtclSysNode_Trace::AttachTransforms(const ParticleHandle& particle) {
  if (!particle) return;
  if (InheritsParentAge()) AppendTransform(*particle, new PtclTr_InheritAge());
  if (IsEnabled() && traceLine) traceLine->StartTrace(particle);
}

int QVK_PtclSysNode_Trace::Advance(float dt, const ParticleVector* parents) {
  // Runs even while the switch is off, so the picture part and the children keep advancing; only
  // the trails stand still and the count becomes 0.
  const int children = AdvancePicture(dt, parents);
  if (!IsEnabled()) return 0;
  if (traceLine) {
    none_.clear();
    traceLine->Advance(none_, parents, dt);
    // Cleared again so that the list holds no particle handles between frames.
    none_.clear();
  }
  return CountRecords(children);
}

D3DCOLOR QVK_PtclSysNode_Trace::PointColour(const QVK_Particle& point) const {
  const float opacity = point.parent ? point.opacity * point.parent->GetWorldParam2() : point.opacity;
  // Red is the lowest byte: a value of 0x00FF8000 gives red 0, green 128/255 and blue 1.
  const uint32_t c = traceColour.value;
  return PackRoundedColour(static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                           static_cast<float>((c >> 16) & 0xFF) / 255.0f, std::min(1.0f, opacity));
}

void QVK_PtclSysNode_Trace::BuildOwnRecord(QVK_PtclSys_Obj&, DynamicMeshChunk& chunk) {
  if (mode.value == 1) {
    BuildMeshes(chunk);
  } else {
    BuildSimpleBands(chunk);
  }
}

void QVK_PtclSysNode_Trace::BuildMeshes(DynamicMeshChunk& chunk) {
  // A chunk without buffers gets a minimal pair first, so that the loan below starts from a chunk
  // that has both.
  if (!chunk.vb || !chunk.ib) chunk.Reserve32(1, 1);
  uint32_t triangles = 0, vertices = 0;
  ChunkStripeBuffers loan(chunk);
  if (traceLine) {
    for (const StripePair& trail : traceLine->stripes) {
      if (!trail.points || trail.points->particles.empty()) continue;
      const ParticleVector& points = trail.points->particles;
      // Gathered as a side effect while Build asks for the positions, so Compute has to come after
      // Build.
      float largestHalf = 0.0f;
      // The last point (the one that follows the particle) is left out.
      offsetter_.Build(static_cast<unsigned>(points.size() - 1), [&points, &largestHalf](unsigned i) {
        const QVK_Particle& point = *points[i];
        largestHalf = std::max(largestHalf, point.size * 0.5f);
        return point.GetWorldPosition();
      });
      offsetter_.Compute(largestHalf);
      struct Style {
        const ParticleVector* points;
        const QVK_PtclSysNode_Trace* node;
      } style{&points, this};
      QVK_PointStripeMeshBuilder builder(offsetter_, loan.vertices, loan.indices);
      builder.Build(triangles, vertices, [&style](unsigned i, float& width, uint32_t& colour) {
        const QVK_Particle& point = *(*style.points)[i];
        width = point.size * 0.5f;
        colour = style.node->PointColour(point);
      });
    }
  }
  loan.Finish(vertices, triangles);
}

void QVK_PtclSysNode_Trace::BuildSimpleBands(DynamicMeshChunk& chunk) {
  // Four vertices for each point and five triangles for each gap between points: a trail of 3
  // points takes 12 vertices and 10 triangles. The sums are 64-bit so that they can be held to the
  // int range before reserving.
  uint64_t vertexTotal = 0, triangleTotal = 0;
  if (traceLine) {
    for (const StripePair& trail : traceLine->stripes) {
      const size_t n = trail.points ? trail.points->particles.size() : 0;
      if (n < 2) continue;
      vertexTotal += 4 * n;
      triangleTotal += 5 * (n - 1);
    }
  }
  const uint64_t most = static_cast<uint64_t>(INT32_MAX);
  chunk.Reserve32(static_cast<int>(std::min(vertexTotal, most)), static_cast<int>(std::min(triangleTotal, most)));
  // Until every trail is written the record draws nothing: a failed lock leaves nothing stale to draw.
  chunk.primCount = 0;
  // Also covers a null physics, which leaves the total at 0; the loop below uses traceLine
  // unchecked.
  if (vertexTotal == 0) return;
  IndexLock indices(chunk.ib.Get(), chunk.indexLock);
  if (!indices) return;
  VertexLock lock(chunk);
  if (!lock) return;
  const uint64_t vertexRoom = static_cast<uint64_t>(lock.Count(chunk.vertexCount));
  const uint64_t indexRoom = indices.Count();
  // 16-bit indices reach only vertices 0 to 65535, however large the vertex buffer is.
  const uint64_t addressable = indices.Wide() ? uint64_t{UINT32_MAX} + 1 : uint64_t{65536};
  uint32_t base = 0, written = 0;
  for (const StripePair& trail : traceLine->stripes) {
    const size_t n = trail.points ? trail.points->particles.size() : 0;
    if (n < 2) continue;
    // A trail is written whole or not at all. The first one that does not fit ends the loop, and
    // the trails before it are still drawn.
    if (base + 4 * uint64_t{n} > std::min(vertexRoom, addressable) || written + 15 * uint64_t{n - 1} > indexRoom)
      break;
    points_.clear();
    for (const ParticleHandle& point : trail.points->particles) points_.push_back(point->GetWorldPosition());
    const LineSegmentRecords records = BuildTraceSegments(points_);
    for (size_t k = 0; k < n; ++k) {
      const QVK_Particle& point = *trail.points->particles[k];
      const LineSegmentRecord& r = records[k];
      const float m = point.size * 0.5f;
      const D3DCOLOR colour = PointColour(point);
      const D3DXVECTOR3 at[4] = {r.position + r.opposite * m, r.position, r.position + r.normalIn * m,
                                 r.position + r.normalOut * m};
      // Across the band u is 0 at the opposite edge, 0.5 on the trail itself and 1 at both outer
      // corners.
      static constexpr float kU[4] = {0.0f, 0.5f, 1.0f, 1.0f};
      for (int j = 0; j < 4; ++j) {
        *lock.As<BandVertex>(static_cast<int>(base + 4 * k + j)) =
            BandVertex{at[j].x, at[j].y, at[j].z, colour, kU[j], 0.0f, kU[j], 0.0f};
      }
    }
    for (size_t k = 0; k + 1 < n; ++k) {
      const uint32_t b = base + 4 * static_cast<uint32_t>(k);
      // With equal flags b + 4 and b + 6 play their usual roles; otherwise they trade places in the
      // first four triangles.
      const bool same = records[k].flag == records[k + 1].flag;
      const uint32_t p = same ? b + 4 : b + 6;
      const uint32_t q = same ? b + 6 : b + 4;
      // The first four triangles span the gap from point k to point k + 1; the fifth fills the
      // wedge between the two outer corners at point k + 1. With b = 0 and equal flags they are 0
      // 4 5, 0 1 5, 1 5 6, 1 3 6 and 6 5 7.
      const uint32_t triangles[15] = {b, p,     b + 5, b, b + 1, b + 5, b + 1, b + 5,
                                      q, b + 1, b + 3, q, b + 6, b + 5, b + 7};
      for (uint32_t index : triangles) indices.Set(written++, index);
    }
    base += 4 * static_cast<uint32_t>(n);
  }
  chunk.primCount = static_cast<int>(written / 3);
}

void QVK_PtclSysNode_Trace::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // Replaces the physics made by the constructor. It is read before the switch, whose notification
  // may start traces or reset them on it.
  traceLine = DS_SafePtr<QVK_PtclSysPhys_TraceLine>(archive.ReadObject<QVK_PtclSysPhys_TraceLine>());
  archive.stream->ReadULong(traceColour.value);
  ReadVersionInt(archive);  // the option tag
  ReadAndNotify(archive, enabled);
  archive.stream->ReadWString(QVK_PtclSys_Option::name);
  ReadPictureRecord(archive);
}
