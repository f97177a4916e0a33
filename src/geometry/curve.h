#pragma once
// Curves and paths: a sequence of control points plus a sampled polyline rebuilt from them, on which
// positions and directions are looked up by arc length.
//
//   QVK_Curve           the abstract base: samples and the distance queries shared by every curve
//   QVK_PathCtrlPoints  control-point paths: optional smoothing of the control polygon, ping-pong walker
//   SmartPath<T>        a path over shared control points of type T with a vector undo control
//   SplinePath          the B-spline path (cubic Bezier spans between control points, with tangents)
//   CameraPath          the path of camera targets
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/media_param.h"
#include "core/undo.h"
#include "geometry/control_points.h"
#include "geometry/path_sample.h"

class QVK_CurveOffsetMaker;

class QVK_Curve : public MediaParam {
 public:
  using SegmentPointsFn = std::function<void(const D3DXVECTOR3& from, const D3DXVECTOR3& to)>;
  using SegmentSpanFn = std::function<void(float from, float to)>;

  QVK_Curve() = default;
  // Copies the samples; the copy has no listeners.
  QVK_Curve(const QVK_Curve& other) = default;

  virtual int GetPointCount() const = 0;
  virtual void RemovePoint(int index, MediaControl* sender) = 0;
  virtual DX_SmartPnt* GetPoint(int index) const = 0;
  // Appends a new point made from `p` and returns it.
  virtual DX_SmartPnt* AppendPoint(const DX_SmartPnt& p, MediaControl* sender) = 0;
  virtual DX_SmartPnt* InsertPoint(int index, const DX_SmartPnt& p, MediaControl* sender) = 0;

  // The queries on the samples (false or 0 with fewer than 2 samples).
  virtual bool ClosestPoint(const D3DXVECTOR3& p, D3DXVECTOR3* nearest, D3DXVECTOR3* direction) const {
    return geometry::SamplesClosestPoint(samples, p, nearest, direction);
  }
  virtual float GetLength() const { return geometry::SamplesLength(samples); }
  virtual bool PointAtDistance(float d, float offset, D3DXVECTOR3* position, D3DXVECTOR3* direction) const {
    return geometry::SamplesPointAtDistance(samples, d, offset, position, direction);
  }
  virtual bool TangentAtDistance(float d, D3DXVECTOR3* tangent) const {
    return geometry::SamplesTangentAtDistance(samples, d, tangent);
  }
  // Must be called by the owner after points change; nothing rebuilds samples automatically.
  virtual void Rebuild() { samples = Sample(samplesPerSpan); }
  virtual PathSamples Sample(int perSpan) { return {}; }
  virtual void ForEachSegmentPoints(const SegmentPointsFn& fn) const {
    geometry::ForEachSamplesSegmentPoints(samples, fn);
  }
  virtual void ForEachSegmentSpan(const SegmentSpanFn& fn) const {
    geometry::ForEachSamplesSegmentSpan(samples, fn);
  }
  // The offset maker of stripes; null for other curves.
  virtual const QVK_CurveOffsetMaker* GetOffsetMaker() const { return nullptr; }
  virtual QVK_CurveOffsetMaker* GetOffsetMaker() { return nullptr; }

  PathSamples samples;
  int samplesPerSpan = 20;
};

class QVK_PathCtrlPoints : public QVK_Curve {
 public:
  QVK_PathCtrlPoints() = default;
  // Copies samples, samples per span, the smoothing value (into a parameter of its own), the walker
  // and the polygon; the copy has no listeners.
  QVK_PathCtrlPoints(const QVK_PathCtrlPoints& other) = default;

  // The control polygon: the points' positions, or, with smoothing on and more than 2 points, the
  // parametric spline through their (x, y) tessellated at 100 steps (z = 0). Samples stay as they are.
  void Rebuild() override;
  void ForEachSegmentPoints(const SegmentPointsFn& fn) const override;

  // Walks back and forth along the polygon: the caller adds its step to `walkDistance` first. A
  // polygon of one point gives that point and none the origin; a polygon of zero length gives its
  // first point; a walker left outside a polygon that shrank starts again.
  D3DXVECTOR3* WalkPingPong(D3DXVECTOR3* out);
  // Puts the walker back at the start: distance 0, first segment, forwards, no position or direction.
  void ResetWalk();

  MediaParamT<int> smooth{0};
  std::vector<D3DXVECTOR3> polygon;
  float walkDistance = 0.0f;
  int walkVertex = 0;
  bool walkForward = true;
  D3DXVECTOR3 walkPosition;
  D3DXVECTOR3 walkDirection;
};

template <class T>
class SmartPath : public QVK_PathCtrlPoints {
 public:
  using Point = T;

  SmartPath() { undo.Attach(this); }
  // Copies the path part and shares the source's points; the undo control is a fresh one.
  SmartPath(const SmartPath& other) : QVK_PathCtrlPoints(other), points(other.points) { undo.Attach(this); }
  SmartPath& operator=(const SmartPath&) = delete;
  // The undo control leaves first, then the points are released.
  ~SmartPath() override { undo.Detach(); }

  int GetPointCount() const override { return static_cast<int>(points.size()); }
  void RemovePoint(int index, MediaControl* sender) override {
    if (index < 0 || index >= GetPointCount()) return;
    points.erase(points.begin() + index);
    NotifyListeners(sender);
  }
  // The point at `index`, null outside the path.
  T* GetPoint(int index) const override {
    return index >= 0 && index < GetPointCount() ? points[static_cast<size_t>(index)].Get() : nullptr;
  }
  T* AppendPoint(const DX_SmartPnt& p, MediaControl* sender) override {
    points.emplace_back(new T(p));
    NotifyListeners(sender);
    return points.back().Get();
  }
  // Paths only append: this returns the last point (null when empty) and inserts nothing.
  T* InsertPoint(int index, const DX_SmartPnt& p, MediaControl* sender) override {
    return points.empty() ? nullptr : points.back().Get();
  }

  std::vector<DS_SafePtr<T>> points;
  UndoVectorCtrl<DS_SafePtr<T>, SmartPath<T>> undo;
};

class SplinePath : public SmartPath<DX_BSplinePnt> {
 public:
  SplinePath() = default;
  SplinePath(const SplinePath& other) = default;

  // Appends a point with the handle defaults: the new point's in-handle becomes −0.33 × the chord
  // from the previous last point, whose out-handle becomes +0.33 × the chord (notifying its
  // listeners when it changed).
  DX_BSplinePnt* AppendPoint(const DX_SmartPnt& p, MediaControl* sender) override;
  void Rebuild() override { samples = BuildSamples(samplesPerSpan, false); }
  // The base iteration over the samples (not the polygon).
  void ForEachSegmentPoints(const SegmentPointsFn& fn) const override { QVK_Curve::ForEachSegmentPoints(fn); }

  // The Bezier spans between consecutive points, forward or from the last point to the first, at
  // perSpan steps; sets totalLength.
  PathSamples BuildSamples(int perSpan, bool reversed);

  float totalLength = 0.0f;
};

class CameraPath : public SmartPath<DX_CamPathPnt> {};

namespace geometry {

// The Bezier nodes (position and handles) of B-spline points, in order.
template <class PointHandle>
std::vector<BezierNode> BezierNodesOf(const std::vector<PointHandle>& points) {
  std::vector<BezierNode> nodes;
  nodes.reserve(points.size());
  for (const auto& p : points) nodes.push_back({p->value, p->outHandle.value, p->inHandle.value});
  return nodes;
}

// The handle defaults of an append: `added` gets the in-handle −0.33 × (added − last) and `last`'s
// out-handle becomes its negation, notifying the out-handle's listeners when it changed.
void SetAppendHandles(DX_BSplinePnt& last, DX_BSplinePnt& added);

}  // namespace geometry
