/*
 * Answers point, normal and tangent queries on 2D curve shapes by turning a fraction of the line
 * into a distance and passing it to the wrapped smart curve. The band goes through the same
 * queries and adds a sideways offset worked out from its width. Shapes get their nodes first, from
 * two points or from an archive, and are then rebuilt, while copying nodes into a new shape leaves
 * the rebuild to the caller. The band's line may be missing, so its methods test for it before
 * use.
 */
#include "geometry/curve_shapes.h"

#include <cmath>

#include "core/archive.h"
#include "core/class_registry.h"
#include "core/param_read.h"
#include "geometry/offset_maker.h"

// ---------------------------------------------------------------------------------------------
// Curve shapes

bool QVK_VGeom2D_Curve::PointAt(float uv[2], D3DXVECTOR3* position, D3DXVECTOR3* direction) const {
  // On a curve of length 200, uv[0] = 0.25 asks for the point at distance 50, with no sideways
  // offset.
  return SmartCurve().PointAtDistance(GetLength() * uv[0], 0.0f, position, direction);
}

D3DXVECTOR3* QVK_VGeom2D_Curve::GetCentre(D3DXVECTOR3* out) const {
  D3DXVECTOR3 direction;
  SmartCurve().PointAtDistance(GetLength() * 0.5f, 0.0f, out, &direction);
  return out;
}

// Turns the tangent by a quarter turn: (0, 1) gives (1, 0) and (1, 0) gives (0, -1). The result is
// as long as the tangent, since nothing is normalised here.
D3DXVECTOR3* QVK_VGeom2D_Curve::NormalAt(D3DXVECTOR3* out, const D3DXVECTOR3& p) const {
  D3DXVECTOR3 t;
  *out = SmartCurve().ClosestPoint(p, nullptr, &t) ? D3DXVECTOR3(t.y, -t.x, -0.0f) : D3DXVECTOR3(1.0f, 0.0f, 0.0f);
  return out;
}

bool QVK_VGeom2D_Curve::TangentAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* out) const {
  return u != nullptr && SmartCurve().TangentAtDistance(GetLength() * *u, out);
}

DS_SafePtr<QVK_VGeom2D_Curve> QVK_VGeom2D_Curve::CreateCurveByClassName(const char* name) const {
  return DS_SafePtr<QVK_VGeom2D_Curve>(CreateObjectByName<QVK_VGeom2D_Curve>(name));
}

// The qualified call makes the object without dispatching back into this override. A null result
// or a curve without nodes fails the cast and is returned as it is. Nodes go through the target's
// own AppendNode, so a corner curve turns them into corner nodes and a line segment ignores them.
// The caller has to rebuild the new curve.
DS_SafePtr<QVK_VGeom2D_Curve> QVK_VGeom2D_NodeDefined::CreateCurveByClassName(const char* name) const {
  DS_SafePtr<QVK_VGeom2D_Curve> made = QVK_VGeom2D_Curve::CreateCurveByClassName(name);
  if (auto* target = dynamic_cast<QVK_VGeom2D_NodeDefined*>(made.Get())) {
    for (int i = 0; const DX_BSplinePnt* node = GetNode(i); ++i) target->AppendNode(node);
  }
  return made;
}

void QVK_VGeom2D_Curve::ReadCurveBase(DS_IOF_Archive& archive) {
  // The additional integer of older records sits between the two headers. Left unread, it would be
  // taken for the start of the root record's header.
  if (SkipRecordHeader(archive) < 2) {
    uint32_t unused = 0;
    archive.stream->ReadUInt(unused);
  }
  SkipRecordHeader(archive);
}

void QVK_VGeom2D_Curve::WriteCurveBase(DS_IOF_Archive& archive) {
  // Version 2 tells ReadCurveBase that no integer follows, so the number and the layout have to
  // change together.
  WriteRecordHeader(archive, u"QVK_VGeom2D_Curve", 2);
  WriteRecordHeader(archive, u"QVK_VGeom2D", 1);
}

template <class Curve>
void QVK_VGeom2D_CornerCurve<Curve>::ReadNodes(DS_IOF_Archive& archive) {
  ReadBSplinePointRecords(archive, curve.nodes.value);
  // Rebuild works from the node list, so it has to follow the read that fills it.
  curve.Rebuild();
  ReadCurveBase(archive);
}

template <class Curve>
void QVK_VGeom2D_CornerCurve<Curve>::WriteNodes(DS_IOF_Archive& archive, const char16_t* className) const {
  WriteRecordHeader(archive, className, 1);
  WriteBSplinePointRecords(archive, curve.nodes.value);
  WriteCurveBase(archive);
}

// The bodies of ReadNodes and WriteNodes are in this source file, so each smart curve type used
// with the template needs an instantiation here to link from elsewhere.
template class QVK_VGeom2D_CornerCurve<QVK_SmartOffsetPolyline>;
template class QVK_VGeom2D_CornerCurve<QVK_SmartCubicSpline>;
template class QVK_VGeom2D_CornerCurve<QVK_SmartPolyLoop>;

bool QVK_VGeom2D_Polyline::BuildFromTwoPoints(D3DXVECTOR3 from, D3DXVECTOR3 to) {
  // AddCorner reaches the curve directly. The line segment inherits this method and overrides
  // AppendNode to do nothing, so building through AppendNode would leave it empty.
  AddCorner(from.x, from.y);
  AddCorner(to.x, to.y);
  curve.Rebuild();
  return true;
}

// Both corners start at the first node, so a single node gives a box of zero size. Nodes (1, 5)
// and (4, 2) give min (1, 2) and max (4, 5). Without nodes the outputs stay untouched.
bool QVK_VGeom2D_Polyline::GetBounds(D3DXVECTOR3* min, D3DXVECTOR3* max) const {
  const auto& nodes = curve.nodes.value;
  if (nodes.empty()) return false;
  *min = *max = nodes[0]->value;
  for (size_t k = 1; k < nodes.size(); ++k) {
    const D3DXVECTOR3& p = nodes[k]->value;
    max->x = std::max(max->x, p.x);
    min->x = std::min(min->x, p.x);
    max->y = std::max(max->y, p.y);
    min->y = std::min(min->y, p.y);
  }
  return true;
}

bool QVK_VGeom2D_Polyline::Write(DS_IOF_Archive& archive) const {
  WriteNodes(archive, u"QVK_VGeom2D_Polyline");
  return true;
}

void QVK_VGeom2D_Polyline::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadNodes(archive);
}

bool QVK_VGeom2D_LineSegment::Write(DS_IOF_Archive& archive) const {
  // The base call writes a full polyline record with its own header inside this one, which is why
  // ReadBody skips a header before the nodes.
  WriteRecordHeader(archive, u"QVK_VGeom2D_LineSegment", 1);
  return QVK_VGeom2D_Polyline::Write(archive);
}

void QVK_VGeom2D_LineSegment::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  SkipRecordHeader(archive);  // the polyline record's own header
  ReadNodes(archive);
}

bool QVK_VGeom2D_CubicSpline::Write(DS_IOF_Archive& archive) const {
  WriteNodes(archive, u"QVK_VGeom2D_CubicSpline");
  return true;
}

void QVK_VGeom2D_CubicSpline::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadNodes(archive);
}

bool QVK_VGeom2D_Loop::BuildFromTwoPoints(D3DXVECTOR3 from, D3DXVECTOR3 to) {
  // From (0, 0) to (4, 2) the nodes are (0, 2), (4, 2), (4, 0) and (0, 0). The first is not
  // repeated at the end.
  AddCorner(from.x, to.y);
  AddCorner(to.x, to.y);
  AddCorner(to.x, from.y);
  AddCorner(from.x, from.y);
  curve.Rebuild();
  return true;
}

bool QVK_VGeom2D_Loop::Write(DS_IOF_Archive& archive) const {
  WriteNodes(archive, u"QVK_VGeom2D_Loop");
  return true;
}

void QVK_VGeom2D_Loop::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadNodes(archive);
}

void QVK_VGeom2D_BSpline::AppendNode(const DX_BSplinePnt* node) {
  if (node == nullptr) return;
  // A new node keeps the two shapes from sharing one. The constructor takes just the position, so
  // the handles are copied separately.
  DS_SafePtr<DX_BSplinePnt> copy(new DX_BSplinePnt(node->value));
  copy->outHandle.Assign(node->outHandle.value);
  copy->inHandle.Assign(node->inHandle.value);
  curve.AppendNode(std::move(copy), nullptr);
}

bool QVK_VGeom2D_BSpline::BuildFromTwoPoints(D3DXVECTOR3 from, D3DXVECTOR3 to) {
  const D3DXVECTOR3 chord = to - from;
  DS_SafePtr<DX_BSplinePnt> first(new DX_BSplinePnt(D3DXVECTOR3(from.x, from.y, 0.0f)));
  // Handles are vectors, not positions: from (0, 0) to (10, 0) they are (3, 0) and (-3, 0), both
  // pointing inwards along the chord.
  first->outHandle.Assign(chord * 0.3f);
  DS_SafePtr<DX_BSplinePnt> second(new DX_BSplinePnt(D3DXVECTOR3(to.x, to.y, 0.0f)));
  second->inHandle.Assign(chord * -0.3f);
  curve.AppendNode(std::move(first), nullptr);
  curve.AppendNode(std::move(second), nullptr);
  curve.Rebuild();
  return true;
}

bool QVK_VGeom2D_BSpline::Write(DS_IOF_Archive& archive) const {
  WriteRecordHeader(archive, u"QVK_VGeom2D_BSpline", 1);
  WriteBSplinePointRecords(archive, curve.nodes.value);
  WriteCurveBase(archive);
  return true;
}

void QVK_VGeom2D_BSpline::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadBSplinePointRecords(archive, curve.nodes.value);
  curve.Rebuild();
  ReadCurveBase(archive);
}

// ---------------------------------------------------------------------------------------------
// Band

QVK_VGeom2D_Stripe::QVK_VGeom2D_Stripe() {
  line.Assign(DS_SafePtr<QVK_VGeom2D_Curve>(new QVK_VGeom2D_Polyline()));
  // Raw values are hundredths: 0 becomes 0 and 100 becomes 1, the whole line.
  start.Configure(0.01f, 0.0f, 0);
  end.Configure(0.01f, 0.0f, 100);
  // Even width 0 must be handed over, because the polyline's offset maker gives no answers before
  // Compute has run.
  PassHalfWidth();
}

// The offset maker belongs to the shared line, so PassHalfWidth on one copy also affects the
// other.
QVK_VGeom2D_Stripe::QVK_VGeom2D_Stripe(const QVK_VGeom2D_Stripe&) = default;

void QVK_VGeom2D_Stripe::PassHalfWidth() {
  if (!HasLine()) return;
  // Uses the raw width without jitter or profile, so 30 passes 15. A curve that returns no maker
  // is left alone.
  if (QVK_CurveOffsetMaker* maker = line.value->SmartCurve().GetOffsetMaker())
    maker->Compute(geometry::UFloat(width.value.value) * 0.5f);
}

// v = 0.5 lies on the line. With width 20 and a graph and jitter factor of 1, v = 0 gives -10 and
// v = 1 gives 10.
float QVK_VGeom2D_Stripe::Offset(float u, float v) const {
  unsigned int hint = QVK_VGraph::kFirstHint;
  return width.graph.Graph().ValueAt(u, &hint) * ((width.jitter.result + 0.0f) * width.value.result) * (v - 0.5f);
}

bool QVK_VGeom2D_Stripe::PointOnLine(float u, float v, D3DXVECTOR3* position, D3DXVECTOR3* direction) const {
  if (!HasLine()) return false;
  const float offset = Offset(u, v);
  const QVK_VGeom2D_Curve& curve = *line.value;
  // A line without an answer leaves the outputs as they were and says so.
  if (!curve.PointAtDistance(curve.GetLength() * u, offset, position, direction)) return false;
  // The direction is optional. A unit direction (1, 0) turns into (0, 1), and a positive offset
  // flips it to (0, -1); an offset of 0 keeps it unflipped.
  if (direction != nullptr) {
    D3DXVECTOR3 d;
    D3DXVec3Normalize(&d, direction);
    *direction = D3DXVECTOR3(-d.y, d.x, 0.0f);
    if (offset > 0.0f) *direction = *direction * -1.0f;
  }
  return true;
}

bool QVK_VGeom2D_Stripe::PointAt(float uv[2], D3DXVECTOR3* position, D3DXVECTOR3* direction) const {
  // With start 0.2 and end 0.6, 0.5 becomes 0.4. Since the array is changed, a second call with it
  // would map 0.4 on to 0.36, so refill uv[0] each time.
  uv[0] = start.result + (end.result - start.result) * uv[0];
  return PointOnLine(uv[0], uv[1], position, direction);
}

bool QVK_VGeom2D_Stripe::PointAtUV(float u, float v, D3DXVECTOR3* position, D3DXVECTOR3* direction) const {
  return PointOnLine(u, v, position, direction);
}

D3DXVECTOR3* QVK_VGeom2D_Stripe::GetCentre(D3DXVECTOR3* out) const {
  return HasLine() ? line.value->GetCentre(out) : out;
}

D3DXVECTOR3* QVK_VGeom2D_Stripe::NormalAt(D3DXVECTOR3* out, const D3DXVECTOR3& p) const {
  D3DXVECTOR3 n, t;
  if (!HasLine() || !line.value->SmartCurve().ClosestPoint(p, &n, &t)) {
    *out = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    return out;
  }
  // Without width there are no sides to tell apart, so the curve's own right-hand normal is used.
  if (width.value.value == 0) {
    *out = D3DXVECTOR3(t.y, -t.x, -0.0f);
    return out;
  }
  // The sum is the dot product of the offset from the closest point with the left normal (-t.y,
  // t.x). For tangent (1, 0), a point 5 above gives k = 1 and normal (0, 1), and one 5 below gives
  // k = -1 and (0, -1). copysign makes k 1 or -1 even for a point on the line, so the normal never
  // collapses to zero.
  const float k = std::copysign(1.0f, (p.y - n.y) * t.x + (p.x - n.x) * -t.y + (p.z - n.z) * 0.0f);
  *out = D3DXVECTOR3(-t.y * k, t.x * k, 0.0f * k);
  return out;
}

bool QVK_VGeom2D_Stripe::TangentAt(const D3DXVECTOR3& p, const float* u, D3DXVECTOR3* out) const {
  return HasLine() && line.value->TangentAt(p, u, out);
}

bool QVK_VGeom2D_Stripe::IsClosed() const {
  return HasLine() && line.value->IsClosed();
}

bool QVK_VGeom2D_Stripe::QueryReserved() const {
  return HasLine() && line.value->QueryReserved();
}

float QVK_VGeom2D_Stripe::GetSizeU(float u) const {
  // Counts the full line, including what start and end cut off; u plays no part.
  return HasLine() ? line.value->GetLength() : 0.0f;
}

float QVK_VGeom2D_Stripe::GetSizeV(float u) const {
  // The same product as in Offset without the v term, so each edge lies half this far from the
  // line.
  return width.graph.Graph().ValueAt(u) * (width.jitter.result + 0.0f) * width.value.result;
}

bool QVK_VGeom2D_Stripe::Write(DS_IOF_Archive& archive) const {
  WriteRecordHeader(archive, u"QVK_VGeom2D_Stripe", 2);
  if (HasLine()) line.value->Write(archive);
  WriteCustomGraph(archive, width);
  archive.stream->WriteUInt(start.value);
  archive.stream->WriteUInt(end.value);
  return QVK_VGeom2D::Write(archive);
}

void QVK_VGeom2D_Stripe::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  line.SetObject(archive.ReadObject<QVK_VGeom2D_Curve>());
  ReadCustomGraph(archive, width);
  // Needs both the line and the raw width, so it runs after the two have been read.
  PassHalfWidth();
  // Version 1 records hold no start and end, so the values already set stay in force.
  if (version > 1) {
    ReadAndNotify(archive, start);
    ReadAndNotify(archive, end);
  }
  SkipRecordHeader(archive);
}
