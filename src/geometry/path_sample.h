#pragma once
// Sampled curves: the sample record `PathSample`, the running position `PathCursor`, the queries
// every curve answers on its samples (length, closest point, tangent at a distance, segment walks),
// and the three ways curves turn control points into samples (polyline, cubic spline, Bezier spans).
#include <cstddef>
#include <vector>

#include "platform/math/d3dx_math.h"

// One sample of a curve. For n samples the curve length is the end distance of sample n - 2, and
// segment i covers the distances (endDistance - length) .. endDistance of sample i.
struct PathSample {
  D3DXVECTOR3 position;
  D3DXVECTOR3 tangent;       // unit tangent; (0, 0, 0) for curve kinds that compute none
  float length = 0.0f;       // of the segment to the next sample; 0 in the last sample
  float endDistance = 0.0f;  // arc length at the end of this sample's segment; 0 in the last sample
};

using PathSamples = std::vector<PathSample>;

// A running position on a sample vector. It does not own the samples: they must outlive it and must
// not be rebuilt while it is in use.
class PathCursor {
 public:
  PathCursor() = default;
  explicit PathCursor(const PathSamples* s) : samples(s) {}

  // Moves on by `step`, interpolating position and tangent (not re-normalised) inside the segment it
  // reaches. Past the end it stays on the end point and returns false; with fewer than 2 samples it
  // returns false and writes nothing.
  bool Advance(float step, D3DXVECTOR3* position, D3DXVECTOR3* direction);
  // As Advance, with the point moved by `offset` along each sample's right-hand normal
  // (tangent.y, -tangent.x) in the XY plane; z = 0. The direction (may be null) is the offset
  // segment's vector, not normalised.
  bool AdvanceWithOffset(float step, float offset, D3DXVECTOR3* position, D3DXVECTOR3* direction);
  // Places the cursor at the absolute distance d and writes the offset point there. Beyond the end
  // it writes the end point and returns false; before the start it writes (0, 0, 0), (1, 0, 0).
  bool SeekWithOffset(float d, float offset, D3DXVECTOR3* position, D3DXVECTOR3* direction);

  const PathSamples* samples = nullptr;
  int segment = 0;         // index of the current segment
  float travelled = 0.0f;  // distance already travelled inside it
};

namespace geometry {

// The curve length: end distance of sample n - 2, or 0 with fewer than 2 samples.
float SamplesLength(const PathSamples& s);

// Nearest point of the sampled polyline to p. A zero-length segment counts as its start point and
// gives a zero direction; ties keep the earliest segment. False with fewer than 2 samples.
bool SamplesClosestPoint(const PathSamples& s, const D3DXVECTOR3& p, D3DXVECTOR3* nearest, D3DXVECTOR3* direction);

// Unit direction of the segment that contains distance d (the last segment beyond the end). False for
// d < 0 or fewer than 2 samples.
bool SamplesTangentAtDistance(const PathSamples& s, float d, D3DXVECTOR3* tangent);

// A fresh cursor's SeekWithOffset.
bool SamplesPointAtDistance(const PathSamples& s, float d, float offset, D3DXVECTOR3* position,
                            D3DXVECTOR3* direction);

// fn(from, to) for each segment, from the first.
template <class Fn>
void ForEachSamplesSegmentPoints(const PathSamples& s, Fn&& fn) {
  for (size_t i = 1; i < s.size(); ++i) fn(s[i - 1].position, s[i].position);
}

// fn(fromDistance, toDistance) for each segment, from the first.
template <class Fn>
void ForEachSamplesSegmentSpan(const PathSamples& s, Fn&& fn) {
  float from = 0.0f;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    const float to = s[i].endDistance;
    fn(from, to);
    from = to;
  }
}

// Index of the segment where a walk to distance d starts: a binary search over the end distances
// that stops early when d lies inside the probed segment. Needs at least 2 samples.
struct SegmentSearch {
  size_t lower = 0, upper = 0;
  bool inside = false;  // the search stopped on the segment that contains d
};
SegmentSearch SearchSegment(const PathSamples& s, float d);

// One sample per point: tangents are the corner bisectors (the first keeps its outgoing direction,
// the last gets the last segment's). A zero-length segment contributes a zero direction.
PathSamples SamplePolyline(const std::vector<D3DXVECTOR3>& points);

// Through the (x, y) of the points as a parametric cubic spline: count × perSpan + 1 samples with zero
// tangents and z = 0. Two points or fewer sample as a polyline.
PathSamples SampleCubicSpline(const std::vector<D3DXVECTOR3>& points, int perSpan);

// A node of a Bezier path: its position and two handles relative to it.
struct BezierNode {
  D3DXVECTOR3 position, outHandle, inHandle;
};

// Cubic Bezier spans between consecutive nodes (P0 = A, P1 = A + A.out, P2 = B + B.in, P3 = B), each at
// perSpan steps, sharing their joint samples; tangents are the normalised derivatives. `reversed`
// runs from the last node to the first with the handles swapped. One node gives one sample with
// tangent (1, 0, 0). The total length is stored in *totalLength when it is not null.
PathSamples SampleBezier(const std::vector<BezierNode>& nodes, int perSpan, bool reversed, float* totalLength);

}  // namespace geometry
