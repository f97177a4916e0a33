/*
 * Turns control points into polylines and moves a walker along one of them. The base Rebuild fills
 * the polygon that WalkPingPong follows, while SplinePath fills its samples instead. Appending a
 * point only notifies listeners, so Rebuild has to run before the polyline shows the change.
 */
#include "geometry/curve.h"

#include <cmath>

#include "geometry/spline_math.h"

void QVK_PathCtrlPoints::Rebuild() {
  polygon.clear();
  const int count = GetPointCount();
  if (smooth.value != 0 && count > 2) {
    ParametricSpline2D spline;
    for (int i = 0; i < count; ++i) spline.AddPoint(GetPoint(i)->value.x, GetPoint(i)->value.y);
    spline.Compute();
    spline.Tessellate(polygon);
    return;
  }
  polygon.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) polygon.push_back(GetPoint(i)->value);
}

void QVK_PathCtrlPoints::ForEachSegmentPoints(const SegmentPointsFn& fn) const {
  // Written as i + 1 < size because size - 1 would wrap around for an empty polygon.
  for (size_t i = 0; i + 1 < polygon.size(); ++i) fn(polygon[i], polygon[i + 1]);
}

void QVK_PathCtrlPoints::ResetWalk() {
  walkDistance = 0.0f;
  walkVertex = 0;
  walkForward = true;
  walkPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  walkDirection = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

D3DXVECTOR3* QVK_PathCtrlPoints::WalkPingPong(D3DXVECTOR3* out) {
  const int count = static_cast<int>(polygon.size());
  if (count < 2) {
    *out = count == 1 ? polygon[0] : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return out;
  }
  // A walker outside the polygon, or at an end heading out of it (the polygon shrank), starts again.
  const int ahead = walkForward ? walkVertex + 1 : walkVertex - 1;
  // With 3 points left, a walker at vertex 2 going forwards has ahead = 3 and resets, losing the
  // step just added. A NaN distance would never satisfy the exit test of the loop below.
  if (walkVertex < 0 || walkVertex >= count || ahead < 0 || ahead >= count || !std::isfinite(walkDistance)) {
    ResetWalk();
  }

  float total = 0.0f;
  for (int i = 1; i < count; ++i) {
    const D3DXVECTOR3 e = polygon[i] - polygon[i - 1];
    total += D3DXVec3Length(&e);
  }
  // Without any length no edge could exceed the distance, and the loop would not end.
  if (!(total > 0.0f)) {
    *out = polygon[0];
    return out;
  }
  // Out and back is one period of the walk: a long step is cut to less than one period first, so
  // the walk ends after at most two passes over the polygon.
  const float period = 2.0f * total;
  // A whole period returns to the same vertex and heading, so dropping it changes nothing: with
  // total 100, a distance of 450 becomes 50.
  if (walkDistance >= period) walkDistance = std::fmod(walkDistance, period);

  for (;;) {
    const int next = walkForward ? walkVertex + 1 : walkVertex - 1;
    const D3DXVECTOR3 edge = polygon[next] - polygon[walkVertex];
    const float length = D3DXVec3Length(&edge);
    walkDirection = length > 0.0f ? edge / length : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    if (length > walkDistance) {
      walkPosition = polygon[walkVertex] + walkDirection * walkDistance;
      *out = walkPosition;
      return out;
    }
    walkVertex = next;
    if (next == 0 || next == count - 1) walkForward = !walkForward;
    // The distance is kept relative to walkVertex: over edges of 30 and 50, a distance of 40
    // leaves 10 from vertex 1.
    walkDistance -= length;
  }
}

namespace geometry {

void SetAppendHandles(DX_BSplinePnt& last, DX_BSplinePnt& added) {
  // A chord of (100, 0, 0) gives the in-handle (-33, 0, 0) and the previous out-handle (33, 0, 0).
  const D3DXVECTOR3 chord = added.value - last.value;
  added.inHandle.Assign(chord * -0.33f);
  last.outHandle.SetValue(-added.inHandle.value, nullptr);
}

}  // namespace geometry

DX_BSplinePnt* SplinePath::AppendPoint(const DX_SmartPnt& p, MediaControl* sender) {
  DS_SafePtr<DX_BSplinePnt> added(new DX_BSplinePnt(p));
  // Must precede push_back, while back() is still the previous last point.
  if (!points.empty()) geometry::SetAppendHandles(*points.back(), *added);
  points.push_back(added);
  NotifyListeners(sender);
  return added.Get();
}

PathSamples SplinePath::BuildSamples(int perSpan, bool reversed) {
  return geometry::SampleBezier(geometry::BezierNodesOf(points), perSpan, reversed, &totalLength);
}
