/*
 * Connects the smart curves to their offset makers: each constructor picks the maker, and Sample
 * feeds it node positions or B-spline samples, while the returned samples are the curve's own, not
 * the points handed over.
 */
#include "geometry/smart_curve.h"

#include "geometry/onion_offset.h"

namespace {

template <class Nodes>
PointAtIndex NodePositionAt(const Nodes& nodes) {
  // Captures the vector by reference, so the function must not outlive it.
  return [&nodes](unsigned i) { return nodes[i]->value; };
}

}  // namespace

QVK_SmartPolyLoop::QVK_SmartPolyLoop() {
  offsetMaker = DS_SafePtr<QVK_CurveOffsetMaker>(new QVK_LoopZerroLine());
}

PathSamples QVK_SmartPolyLoop::Sample(int perSpan) {
  MakerBuild(static_cast<unsigned>(nodes.value.size()), NodePositionAt(nodes.value));
  return samples;
}

QVK_SmartOffsetPolyline::QVK_SmartOffsetPolyline() {
  offsetMaker = DS_SafePtr<QVK_CurveOffsetMaker>(new QVK_OnionOffseter());
}

PathSamples QVK_SmartOffsetPolyline::Sample(int perSpan) {
  MakerBuild(static_cast<unsigned>(nodes.value.size()), NodePositionAt(nodes.value));
  return samples;
}

// Three nodes give the pairs (0, 1) and (1, 2); fewer than two give no call.
void QVK_SmartOffsetPolyline::ForEachSegmentPoints(const SegmentPointsFn& fn) const {
  for (size_t i = 1; i < nodes.value.size(); ++i) fn(nodes.value[i - 1]->value, nodes.value[i]->value);
}

QVK_SmartOffsetBSpline::QVK_SmartOffsetBSpline() {
  offsetMaker = DS_SafePtr<QVK_CurveOffsetMaker>(new QVK_OnionOffseter());
}

PathSamples QVK_SmartOffsetBSpline::Sample(int perSpan) {
  const PathSamples bspline =
      geometry::SampleBezier(geometry::BezierNodesOf(nodes.value), perSpan, false, nullptr);
  // The lambda reads a local, so the maker must fetch its points before Build returns.
  MakerBuild(static_cast<unsigned>(bspline.size()), [&bspline](unsigned i) { return bspline[i].position; });
  return samples;
}
