/*
 * Draws a line for each curve that the node's line physics holds. AttachTransforms starts curves
 * for every new particle of the node, and Advance steps them and has RebuildLines turn them into
 * positioned, coloured vertices with widths. BuildOwnRecord later turns those vertices into one
 * stripe mesh. The two halves share `lines` and `lineCount`, of which only the first lineCount
 * entries are current. Without a line physics the node has no lines.
 */
#include "particles/nodes/stripe_line_node.h"

#include <algorithm>

#include "core/archive.h"
#include "core/param_read.h"
#include "geometry/shape.h"
#include "geometry/stripe_mesh.h"
#include "platform/sys/crt_rand.h"
#include "render/chunk_stripe_buffers.h"
#include "render/dynamic_mesh_chunk.h"

namespace {

// The point of the segment a b at x; a itself when the segment runs across x.
D3DXVECTOR3 Between(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float x) {
  // With a.x = 0.2, b.x = 0.6 and x = 0.3, t is 0.25. Setting p.x afterwards removes rounding, so
  // a cut at the lower limit gets a fraction of exactly 0.
  const float t = b.x != a.x ? (x - a.x) / (b.x - a.x) : 0.0f;
  D3DXVECTOR3 p = a + (b - a) * t;
  p.x = x;
  return p;
}

// A channel product held to 0..255 and truncated.
uint32_t ProductByte(float value) {
  // Written as a negated test so that NaN also gives 0; converting NaN to an integer is undefined.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<uint32_t>(value);
}

}  // namespace

// Red goes to bits 16 to 23 and blue to the lowest byte. A node colour of (1, 0.5, 0, 1) with a
// white, opaque vertex gives 0xFFFF7F00, since 127.5 truncates to 127.
D3DCOLOR PackStripeLineColour(const float node[4], const float vertex[4]) {
  const uint32_t a = ProductByte(node[3] * vertex[3] * 255.0f);
  const uint32_t r = ProductByte(node[0] * vertex[0] * 255.0f);
  const uint32_t g = ProductByte(node[1] * vertex[1] * 255.0f);
  const uint32_t b = ProductByte(node[2] * vertex[2] * 255.0f);
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Where a line lies: a matrix, and (when mapping is not 0) the shape it wraps onto with the parameter
// that stays fixed along it.
struct QVK_PtclSysNode_StripeLine::Frame {
  D3DXMATRIX matrix;
  const QVK_VGeom2D* shape = nullptr;
  int mapping = 0;
  float u = 0.0f, v = 0.0f;

  // When wrapped, p.x runs along the shape as one parameter while the other stays fixed, and p.y
  // becomes a sideways offset scaled by the shape's size. Mapping 1 turns the tangent a quarter
  // turn in the xy plane, so (1, 0, 0) becomes (0, 1, 0); mapping 2 offsets along the tangent it
  // gets. The matrix comes last in every mode.
  D3DXVECTOR3 Map(const D3DXVECTOR3& p) const {
    D3DXVECTOR3 q = p;
    if (mapping == 1) {
      D3DXVECTOR3 t(0.0f, 0.0f, 0.0f);
      shape->PointAtUV(p.x, v, &q, &t);
      const float at[2] = {p.x, v};
      shape->TangentAt(q, at, &t);
      q += D3DXVECTOR3(-t.y, t.x, 0.0f) * (p.y * shape->GetSizeU(v));
    } else if (mapping == 2) {
      D3DXVECTOR3 t(0.0f, 0.0f, 0.0f);
      shape->PointAtUV(u, p.x, &q, &t);
      const float at[2] = {u, p.x};
      shape->TangentAt(q, at, &t);
      q += t * (p.y * shape->GetSizeV(u));
    }
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &q, &matrix);
    return out;
  }
};

void QVK_PtclSysNode_StripeLine::AttachTransforms(const ParticleHandle& particle) {
  // The base goes first, so the particle already has its steps when curves are spawned from it.
  QVK_PtclSysNode_Picture::AttachTransforms(particle);
  QVK_PtclSysPhys_Curves* physicsOfLines = GetLinePhysics();
  if (physicsOfLines == nullptr || !particle) return;
  // The list holds this one particle only, so no curves are started again for older ones. The
  // physics keeps the curves in `stripes`; made_ is just the output the call requires.
  spawned_.assign(1, particle);
  made_.clear();
  physicsOfLines->Spawn(made_, &spawned_);
  made_.clear();
  spawned_.clear();
}

void QVK_PtclSysNode_StripeLine::Reset() {
  QVK_PtclSysNode_Picture::Reset();
  if (QVK_PtclSysPhys_Curves* physicsOfLines = GetLinePhysics()) physicsOfLines->Clear();
}

// The lines are rebuilt before the base advances, so whatever the base changes in the node's
// particles shows in the lines from the next rebuild on.
int QVK_PtclSysNode_StripeLine::Advance(float dt, const ParticleVector* parents) {
  if (QVK_PtclSysPhys_Curves* physicsOfLines = GetLinePhysics()) {
    made_.clear();
    physicsOfLines->Advance(made_, parents, dt);
    made_.clear();
  }
  RebuildLines();
  return QVK_PtclSysNode_Picture::Advance(dt, parents);
}

void QVK_PtclSysNode_StripeLine::RebuildLines() {
  // Only the count is reset. The entries stay, so their vertex storage and offsetters are reused.
  lineCount = 0;
  const QVK_PtclSysPhys_Curves* physicsOfLines = GetLinePhysics();
  if (physicsOfLines == nullptr) return;
  const QVK_VGeom2D* shape = parent != nullptr ? parent->GetShape() : nullptr;
  const int mapping = shape != nullptr && shape->HasParametricPoints() ? mapMode.value : 0;
  const JitterGraphPrm& sizeGroup = physicsOfLines->LineSize();
  for (const StripePair& line : physicsOfLines->stripes) {
    const QVK_Particle* anchor = line.particle.Get();
    if (anchor == nullptr || !line.points) continue;
    // The node's own particle the line belongs to.
    const QVK_Particle* owner = anchor->parent.Get();
    const D3DXVECTOR3 scale = owner != nullptr ? owner->scaleVector : D3DXVECTOR3(1.0f, 1.0f, 1.0f);

    Frame frame;
    frame.matrix = anchor->ComputeWorldMatrix();
    // The parents form a chain: the curve's anchor, the node's particle that owns it, the particle
    // placed on the shape, then the one the shape moves with. Any link may be null.
    const QVK_Particle* placed = owner != nullptr ? owner->parent.Get() : nullptr;
    const QVK_Particle* space = placed != nullptr ? placed->parent.Get() : nullptr;
    // Wrapping needs the particle placed on the shape and the particle the shape moves with.
    if (mapping != 0 && placed != nullptr && space != nullptr) {
      frame.shape = shape;
      frame.mapping = mapping;
      // Map takes its points from the shape itself, so only the matrix of the particle that
      // carries the shape is applied.
      frame.matrix = space->ComputeWorldMatrix();
      frame.u = placed->shapeCoords.x;
      frame.v = placed->shapeCoords.y;
    } else {
      const float k = sizeGroup.At(platform::RandUnit(), 0.0f);
      D3DXMATRIX scaling;
      D3DXMatrixScaling(&scaling, k, k, k);
      // With row vectors the left factor acts first, so the size scales the line in its own space
      // before it is placed.
      frame.matrix = scaling * frame.matrix;
      // In clip mode 0 scale.x stretches the line; in mode 1 BuildLine uses it to choose the
      // visible range instead.
      if (clipMode.value == 0) {
        D3DXMatrixScaling(&scaling, scale.x, 1.0f, 1.0f);
        frame.matrix = scaling * frame.matrix;
      }
    }

    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (owner != nullptr) {
      colour[0] = owner->colour.x;
      colour[1] = owner->colour.y;
      colour[2] = owner->colour.z;
      colour[3] =
          std::min(1.0f, owner->parent ? owner->opacity * owner->parent->GetWorldParam2() : owner->opacity);
    }
    // The vector grows before the reference is taken, since growth may move the entries.
    if (lines.size() <= lineCount) lines.emplace_back();
    LineEntry& entry = lines[lineCount++];
    BuildLine(line, frame, scale, colour, entry);
  }
}

void QVK_PtclSysNode_StripeLine::BuildLine(const StripePair& line, const Frame& frame, const D3DXVECTOR3& scale,
                                           const float colour[4], LineEntry& entry) {
  const QVK_PtclSysPhys_Curves& physicsOfLines = *GetLinePhysics();
  const float h = mapMode.value != 0 ? physicsOfLines.LineSize().At(platform::RandUnit(), 0.0f) / 100.0f : 1.0f;
  float lo = 0.0f, hi = 1.0f;
  // The visible part ends at scale.x and is at most h long: scale.x = 0.6 with h = 0.25 shows 0.35
  // to 0.6.
  if (clipMode.value == 1) {
    lo = std::max(0.0f, scale.x - h);
    hi = std::min(1.0f, scale.x);
  }
  // An empty range has no fractions to spread over it.
  const float inverse = hi > lo ? 1.0f / (hi - lo) : 0.0f;

  entry.vertices.clear();
  float widest = 0.0f;
  const JitterGraphPrm& alphaGroup = physicsOfLines.LineAlpha();
  const JitterGraphPrm& widthGroup = physicsOfLines.LineWidth();
  auto add = [&](const D3DXVECTOR3& p) {
    // 0 at the start of the visible range and 1 at its end, so the alpha and width graphs spread
    // over what is shown, not over the whole line.
    const float fraction = (p.x - lo) * inverse;
    const float r1 = platform::RandUnit();
    const float r2 = platform::RandUnit();
    LineVertex vertex;
    vertex.position = frame.Map(p);
    vertex.colour[0] = colour[0];
    vertex.colour[1] = colour[1];
    vertex.colour[2] = colour[2];
    vertex.colour[3] = colour[3] * alphaGroup.At(r1, fraction);
    vertex.width = widthGroup.At(r2, fraction) * scale.y;
    widest = std::max(widest, vertex.width);
    entry.vertices.push_back(vertex);
  };

  const ParticleVector& points = line.points->particles;
  D3DXVECTOR3 previous(0.0f, 0.0f, 0.0f);
  // Relies on x rising along the points. For a range of 0.35 to 0.6 and points at 0, 0.2, 0.4, 0.5
  // and 0.8, the result is 0.35, 0.4, 0.5, 0.6: both ends are cut in and the walk stops at the
  // upper one.
  for (size_t j = 0; j < points.size();) {
    if (!points[j]) {
      ++j;
      continue;
    }
    const D3DXVECTOR3 p = points[j]->GetWorldPosition();
    if (p.x < lo) {
      previous = p;
      ++j;
      continue;
    }
    if (entry.vertices.empty() && j > 0) {
      // The line enters the range between the previous point and this one; this point comes next.
      previous = Between(previous, p, lo);
      add(previous);
      continue;
    }
    if (!entry.vertices.empty() && p.x > hi) {
      add(Between(previous, p, hi));
      break;
    }
    add(p);
    previous = p;
    ++j;
  }

  if (!entry.offsetter) entry.offsetter = DS_SafePtr<QVK_StraightSkeletonOffset>(new QVK_StraightSkeletonOffset());
  const std::vector<LineVertex>& vertices = entry.vertices;
  entry.offsetter->Build(static_cast<unsigned>(vertices.size()),
                         [&vertices](unsigned i) { return vertices[i].position; });
  // Gets the largest full width, while BuildOwnRecord passes half widths to the mesh builder.
  entry.offsetter->Compute(widest);
}

void QVK_PtclSysNode_StripeLine::BuildOwnRecord(QVK_PtclSys_Obj&, DynamicMeshChunk& chunk) {
  // Makes sure both buffers exist before the loan below borrows them.
  if (!chunk.vb || !chunk.ib) chunk.Reserve32(1, 1);
  uint32_t triangles = 0, vertices = 0;
  // Red is the low byte here, the reverse of the packed vertex colour: 0x0080FF means red 255,
  // green 128, blue 0.
  const float red = static_cast<float>(colour.value & 0xFF) / 255.0f;
  const float green = static_cast<float>((colour.value >> 8) & 0xFF) / 255.0f;
  const float blue = static_cast<float>((colour.value >> 16) & 0xFF) / 255.0f;
  const float opacity = static_cast<float>(colour.opacity.result) / 255.0f;
  ChunkStripeBuffers loan(chunk);
  for (size_t i = 0; i < lineCount; ++i) {
    const LineEntry& entry = lines[i];
    if (entry.vertices.empty() || !entry.offsetter) continue;
    struct Style {
      const std::vector<LineVertex>* vertices;
      const float* node;  // red, green, blue, opacity of the node's colour, each 0..1
    };
    const float node[4] = {red, green, blue, opacity};
    const Style style{&entry.vertices, node};
    QVK_PointStripeMeshBuilder builder(*entry.offsetter, loan.vertices, loan.indices);
    // k indexes the same list that gave the offsetter its positions, so entry.vertices must not
    // change between the rebuild and this call.
    builder.Build(triangles, vertices, [&style](unsigned k, float& width, uint32_t& packed) {
      const LineVertex& vertex = (*style.vertices)[k];
      width = vertex.width * 0.5f;
      packed = PackStripeLineColour(style.node, vertex.colour);
    });
  }
  // Takes vertices before triangles, the opposite of Build's order.
  loan.Finish(vertices, triangles);
}

// Older records lack these modes and leave the members as they were. The base record comes after
// them in every version.
void QVK_PtclSysNode_StripeLine::ReadStripeLineBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version >= 2) ReadAndNotify(archive, clipMode);
  if (version >= 3) ReadAndNotify(archive, mapMode);
  ReadTexDynamicRecord(archive);
}

void QVK_PtclSysNode_StripeLine::ReadLineNodeBody(DS_IOF_Archive& archive) {
  qvk_string physicsName;
  uint32_t physicsVersion = 0;
  archive.ReadClassHeader(physicsName, physicsVersion);
  QVK_PtclSysPhys_Curves* physicsOfLines = GetLinePhysics();
  if (physicsOfLines == nullptr) {
    // Without the physics its fields cannot be read past, and nothing after them can be found.
    archive.stream->SetFailed();
    return;
  }
  physicsOfLines->ReadFields(archive, physicsVersion);
  qvk_string name;
  uint32_t version = 0;
  archive.ReadClassHeader(name, version);
  ReadStripeLineBody(archive, version);
}
