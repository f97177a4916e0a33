#pragma once
// Smart curves: the curve engines inside the 2D curve shapes. Each holds its control points in an
// observable vector parameter and answers the QVK_Curve operations.
//
//   QVK_SmartCurve<T>           nodes in a QVK_SmartVectorPtr<T> (selected index starts at -1)
//   QVK_SmartPolyline           corner nodes, one sample per node            (base)
//   QVK_SmartCubicSpline        corner nodes, parametric cubic spline         QVK_VGeom2D_CubicSpline
//   QVK_SmartPolyLoop           stripe over a QVK_LoopZerroLine               QVK_VGeom2D_Loop
//   QVK_SmartOffsetPolyline     stripe over a QVK_OnionOffseter               QVK_VGeom2D_Polyline, _LineSegment
//   QVK_SmartBSpline            B-spline nodes                                (base)
//   QVK_SmartOffsetBSpline      B-spline samples into a QVK_OnionOffseter     QVK_VGeom2D_BSpline
//
// A stripe owns an offset maker and answers length and point-at-distance through it instead of its
// own samples (which stay empty); the maker is shared by clones.
#include <memory>

#include "core/handle_params.h"
#include "geometry/curve.h"
#include "geometry/offset_maker.h"

template <class T>
class QVK_SmartCurve : public QVK_Curve {
 public:
  using Node = T;

  QVK_SmartCurve() = default;
  // Copies samples, samples per span and the node handles (shared with the source) and the selected
  // index; the undo snapshot follows the copied vector.
  QVK_SmartCurve(const QVK_SmartCurve& other) : QVK_Curve(other) {
    nodes.Assign(other.nodes.value);
    nodes.selected.value = other.nodes.selected.value;
  }

  int GetPointCount() const override { return static_cast<int>(nodes.value.size()); }
  void RemovePoint(int index, MediaControl* sender) override {
    if (index < 0 || index >= GetPointCount()) return;
    nodes.value.erase(nodes.value.begin() + index);
    nodes.NotifyListeners(sender);
    NotifyListeners(sender);
  }
  // The node at `index`; std::out_of_range beyond the nodes.
  T* GetPoint(int index) const override { return nodes.value.at(static_cast<size_t>(index)).Get(); }
  T* AppendPoint(const DX_SmartPnt& p, MediaControl* sender) override {
    DS_SafePtr<T> node(new T(p.value));
    SetHandlesOnAppend(*node);
    return Add(std::move(node), GetPointCount(), sender, true);
  }
  T* InsertPoint(int index, const DX_SmartPnt& p, MediaControl* sender) override {
    if (index < 0 || index > GetPointCount()) throw std::out_of_range("invalid vector subscript");
    return Add(DS_SafePtr<T>(new T(p.value)), index, sender, true);
  }
  // Appends an existing node: the vector's selected index becomes the old count and the vector
  // tells its listeners (the curve does not). No handles are set.
  T* AppendNode(DS_SafePtr<T> node, MediaControl* sender) {
    return Add(std::move(node), GetPointCount(), sender, false);
  }

  QVK_SmartVectorPtr<T> nodes;

 protected:
  // Handle defaults of curves whose append sets handles; nothing in the template base.
  virtual void SetHandlesOnAppend(T& added) {}
  // The handle defaults of an append after the current last node, if any.
  void SetAppendHandlesAfterLast(T& added) {
    if (!nodes.value.empty()) geometry::SetAppendHandles(*nodes.value.back(), added);
  }
  std::vector<D3DXVECTOR3> NodePositions() const {
    std::vector<D3DXVECTOR3> positions;
    positions.reserve(nodes.value.size());
    for (const DS_SafePtr<T>& node : nodes.value) positions.push_back(node->value);
    return positions;
  }

 private:
  T* Add(DS_SafePtr<T> node, int index, MediaControl* sender, bool notifyCurve) {
    nodes.value.insert(nodes.value.begin() + index, std::move(node));
    nodes.selected.SetValue(index, nullptr);
    nodes.NotifyListeners(sender);
    if (notifyCurve) NotifyListeners(sender);
    return nodes.value[static_cast<size_t>(index)].Get();
  }
};

class QVK_SmartPolyline : public QVK_SmartCurve<QVK_CornerBSplinePnt> {
 public:
  // One sample per node; tangents are the corner bisectors.
  PathSamples Sample(int perSpan) override { return geometry::SamplePolyline(NodePositions()); }

 protected:
  void SetHandlesOnAppend(QVK_CornerBSplinePnt& added) override { SetAppendHandlesAfterLast(added); }
};

class QVK_SmartCubicSpline : public QVK_SmartPolyline {
 public:
  // count × perSpan + 1 samples of the parametric spline through the nodes' (x, y), without tangents.
  PathSamples Sample(int perSpan) override { return geometry::SampleCubicSpline(NodePositions(), perSpan); }
};

// B-spline nodes; appending sets no handles and sampling gives nothing (only its stripe samples).
class QVK_SmartBSpline : public QVK_SmartCurve<DX_BSplinePnt> {};

// A smart curve that owns an offset maker.
template <class B>
class QVK_Stripe : public B {
 public:
  const QVK_CurveOffsetMaker* GetOffsetMaker() const override { return offsetMaker.Get(); }
  QVK_CurveOffsetMaker* GetOffsetMaker() override { return offsetMaker.Get(); }

  DS_SafePtr<QVK_CurveOffsetMaker> offsetMaker;

 protected:
  // Length and point at a distance come from the maker (0 and false without one).
  float MakerLength() const { return offsetMaker ? offsetMaker->GetLength() : 0.0f; }
  bool MakerPointAt(float d, float offset, D3DXVECTOR3* position, D3DXVECTOR3* direction) const {
    if (!offsetMaker) return false;
    const std::unique_ptr<QVK_StripeTracer> tracer = offsetMaker->CreateTracer();
    return tracer && tracer->PointAt(d, offset, position, direction);
  }
  // Hands the points to the maker: pointAt(i) for i below count.
  void MakerBuild(unsigned count, const PointAtIndex& pointAt) {
    if (offsetMaker) offsetMaker->Build(count, pointAt);
  }
  // fn(previous, next) along the maker's centre line.
  void ForEachTracerSegment(const QVK_Curve::SegmentPointsFn& fn) const {
    if (!offsetMaker) return;
    const std::unique_ptr<QVK_StripeTracer> tracer = offsetMaker->CreateTracer();
    if (!tracer) return;
    unsigned state = 0;
    D3DXVECTOR3 previous, next;
    if (!tracer->NextCentre(state, &previous)) return;
    while (tracer->NextCentre(state, &next)) {
      fn(previous, next);
      previous = next;
    }
  }
};

class QVK_SmartPolyLoop : public QVK_Stripe<QVK_SmartPolyline> {
 public:
  QVK_SmartPolyLoop();
  float GetLength() const override { return MakerLength(); }
  bool PointAtDistance(float d, float offset, D3DXVECTOR3* position, D3DXVECTOR3* direction) const override {
    return MakerPointAt(d, offset, position, direction);
  }
  bool TangentAtDistance(float d, D3DXVECTOR3* tangent) const override { return false; }
  // Builds the maker from the nodes; the curve's own samples stay as they are.
  PathSamples Sample(int perSpan) override;
  // Every edge of the loop, the closing one included.
  void ForEachSegmentPoints(const SegmentPointsFn& fn) const override { ForEachTracerSegment(fn); }
};

class QVK_SmartOffsetPolyline : public QVK_Stripe<QVK_SmartPolyline> {
 public:
  QVK_SmartOffsetPolyline();
  float GetLength() const override { return MakerLength(); }
  bool PointAtDistance(float d, float offset, D3DXVECTOR3* position, D3DXVECTOR3* direction) const override {
    return MakerPointAt(d, offset, position, direction);
  }
  void Rebuild() override { Sample(0); }
  PathSamples Sample(int perSpan) override;
  // The node-to-node segments.
  void ForEachSegmentPoints(const SegmentPointsFn& fn) const override;
};

class QVK_SmartOffsetBSpline : public QVK_Stripe<QVK_SmartBSpline> {
 public:
  QVK_SmartOffsetBSpline();
  float GetLength() const override { return MakerLength(); }
  bool PointAtDistance(float d, float offset, D3DXVECTOR3* position, D3DXVECTOR3* direction) const override {
    return MakerPointAt(d, offset, position, direction);
  }
  void Rebuild() override { Sample(100); }
  // Builds the maker from the B-spline samples at perSpan; the curve's own samples stay as they are.
  PathSamples Sample(int perSpan) override;
  void ForEachSegmentPoints(const SegmentPointsFn& fn) const override { ForEachTracerSegment(fn); }

 protected:
  void SetHandlesOnAppend(DX_BSplinePnt& added) override { SetAppendHandlesAfterLast(added); }
};
