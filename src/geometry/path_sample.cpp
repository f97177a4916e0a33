/*
 * Builds sampled curves from control points and answers distance and nearest-point queries on
 * them. The builders store each segment's length and running end distance in the sample that
 * starts it, so the last sample describes no segment, and the queries depend on that layout. A
 * query by absolute distance first finds a segment by binary search, then lets the cursor walk the
 * rest and interpolate between the two samples around it. The cursor's segment and travelled
 * fields carry the position from one call to the next, so successive steps continue where the
 * previous one stopped.
 */
#include "geometry/path_sample.h"

#include "geometry/spline_math.h"

namespace {

// Fraction of a segment for a distance inside it; a zero-length segment is its start point.
float SegmentFraction(float d, float length) {
  return length != 0.0f ? d / length : 0.0f;
}

D3DXVECTOR3 Lerp(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float t) {
  D3DXVECTOR3 out;
  D3DXVec3Lerp(&out, &a, &b, t);
  return out;
}

// A sample moved by `offset` along its right-hand normal, flattened to z = 0.
D3DXVECTOR3 OffsetPoint(const PathSample& s, float offset) {
  // A sample with a zero tangent is not moved sideways, whatever the offset; cubic spline samples
  // are of this kind.
  return {s.position.x + offset * s.tangent.y, s.position.y - offset * s.tangent.x, 0.0f};
}

// Moves the cursor by `step`. Inside the path it leaves the cursor on the reached segment and returns
// true with the distance into it; past the end it clamps the cursor to the end of the last segment
// and returns false. Needs at least 2 samples.
bool Walk(PathCursor& c, float step, float& into) {
  const PathSamples& s = *c.samples;
  const int last = static_cast<int>(s.size()) - 1;
  if (c.segment < 0) c.segment = 0;
  float d = c.travelled + step;
  // A distance exactly on a joint stays on the earlier segment, because the test is <=. With
  // segment lengths 3 and 4, travelled 2 and a step of 3, d = 5 exceeds 3, so the cursor goes on
  // to segment 1 with d = 2.
  while (c.segment < last) {
    const float length = s[c.segment].length;
    if (d <= length) {
      c.travelled = d;
      into = d;
      return true;
    }
    ++c.segment;
    d -= length;
  }
  // The loop ends with segment == last, which starts no segment; stepping back keeps segment + 1 a
  // valid index for the callers.
  c.segment = last - 1;
  c.travelled = s[c.segment].length;
  into = c.travelled;
  return false;
}

}  // namespace

bool PathCursor::Advance(float step, D3DXVECTOR3* position, D3DXVECTOR3* direction) {
  if (samples == nullptr || samples->size() < 2) return false;
  float into = 0.0f;
  const bool inside = Walk(*this, step, into);
  const PathSample& a = (*samples)[segment];
  const PathSample& b = (*samples)[segment + 1];
  // Past the end the fraction is set to 1 directly: a zero-length last segment would otherwise
  // give 0 and so the tangent of its first sample.
  const float t = inside ? SegmentFraction(into, a.length) : 1.0f;
  if (position != nullptr) *position = Lerp(a.position, b.position, t);
  if (direction != nullptr) *direction = Lerp(a.tangent, b.tangent, t);
  return inside;
}

bool PathCursor::AdvanceWithOffset(float step, float offset, D3DXVECTOR3* position, D3DXVECTOR3* direction) {
  if (samples == nullptr || samples->size() < 2) return false;
  float into = 0.0f;
  const bool inside = Walk(*this, step, into);
  const PathSample& sa = (*samples)[segment];
  const D3DXVECTOR3 a = OffsetPoint(sa, offset);
  const D3DXVECTOR3 b = OffsetPoint((*samples)[segment + 1], offset);
  const D3DXVECTOR3 ab = b - a;
  // The fraction comes from the centre line's length, not from the offset segment's, so steps are
  // measured along the centre line at any offset. Neighbouring segments share the offset point of
  // their joint sample, which keeps the offset path connected.
  if (position != nullptr) *position = a + ab * SegmentFraction(into, sa.length);
  if (direction != nullptr) *direction = ab;
  return inside;
}

bool PathCursor::SeekWithOffset(float d, float offset, D3DXVECTOR3* position, D3DXVECTOR3* direction) {
  *position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  // Both outputs get their fallback values before any test, so they are defined even when the call
  // is refused.
  if (direction != nullptr) *direction = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
  if (!(d >= 0.0f) || samples == nullptr) return false;  // also refuses NaN
  const PathSamples& s = *samples;
  if (s.size() == 1) {
    *position = s[0].position;
    if (direction != nullptr) *direction = s[0].tangent;
    return true;
  }
  if (s.size() < 2) return false;
  if (d > geometry::SamplesLength(s)) {
    segment = static_cast<int>(s.size()) - 2;
    travelled = s[segment].length;
    AdvanceWithOffset(0.0f, offset, position, direction);
    // The step of 0 above starts at the segment's full length and counts as inside, so its result
    // cannot be used to report the overrun.
    return false;
  }
  const geometry::SegmentSearch found = geometry::SearchSegment(s, d);
  segment = static_cast<int>(found.lower);
  travelled = 0.0f;
  const PathSample& start = s[found.lower];
  // The step is measured from the start of the found segment. With lengths 3 and 4, d = 5 finds
  // segment 1, which starts at 7 - 4 = 3, and walks 2 into it.
  return AdvanceWithOffset(d - (start.endDistance - start.length), offset, position, direction);
}

namespace geometry {

float SamplesLength(const PathSamples& s) {
  return s.size() >= 2 ? s[s.size() - 2].endDistance : 0.0f;
}

SegmentSearch SearchSegment(const PathSamples& s, float d) {
  SegmentSearch r;
  r.upper = s.size() - 1;
  // mid stays strictly between the bounds, so the last sample, whose endDistance is 0, is never
  // probed. When the bounds close in on one segment without a direct hit, inside stays false even
  // if that segment contains d; lower is still the segment to use.
  while (r.upper - r.lower > 1) {
    const size_t mid = r.lower + (r.upper - r.lower) / 2;
    if (d > s[mid].endDistance) {
      r.lower = mid;
    } else if (d < s[mid].endDistance - s[mid].length) {
      r.upper = mid;
    } else {
      r.lower = mid;
      r.upper = mid + 1;
      r.inside = true;
      break;
    }
  }
  return r;
}

bool SamplesClosestPoint(const PathSamples& s, const D3DXVECTOR3& p, D3DXVECTOR3* nearest,
                         D3DXVECTOR3* direction) {
  if (s.size() < 2) return false;
  size_t best = 0;
  D3DXVECTOR3 bestPoint;
  float bestDistance = 0.0f;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    const D3DXVECTOR3& a = s[i].position;
    D3DXVECTOR3 candidate = a;
    if (s[i].length != 0.0f) {
      const D3DXVECTOR3 ab = s[i + 1].position - a;
      const D3DXVECTOR3 ap = p - a;
      // Projection of p onto the segment as a fraction of it: for a = (0, 0), b = (4, 0) and p =
      // (1, 3) it is 4 / 16 = 0.25, which gives (1, 0).
      const float t = D3DXVec3Dot(&ap, &ab) / (s[i].length * s[i].length);
      if (t < 0.0f) {
        candidate = a;
      } else if (t > 1.0f) {
        candidate = s[i + 1].position;
      } else {
        candidate = a + ab * t;
      }
    }
    const D3DXVECTOR3 diff = p - candidate;
    const float distance = D3DXVec3LengthSq(&diff);
    if (i == 0 || distance < bestDistance) {
      best = i;
      bestPoint = candidate;
      bestDistance = distance;
    }
  }
  if (nearest != nullptr) *nearest = bestPoint;
  if (direction != nullptr) {
    const float length = s[best].length;
    *direction =
        length != 0.0f ? (s[best + 1].position - s[best].position) / length : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  }
  return true;
}

bool SamplesTangentAtDistance(const PathSamples& s, float d, D3DXVECTOR3* tangent) {
  if (!(d >= 0.0f) || s.size() < 2) return false;
  const SegmentSearch found = SearchSegment(s, d);
  if (found.upper >= s.size()) return false;
  // Uses the positions rather than the stored tangents, so it also works for samples that have
  // none. A zero-length segment gives a zero vector.
  const D3DXVECTOR3 v = s[found.upper].position - s[found.lower].position;
  D3DXVec3Normalize(tangent, &v);
  return true;
}

bool SamplesPointAtDistance(const PathSamples& s, float d, float offset, D3DXVECTOR3* position,
                            D3DXVECTOR3* direction) {
  PathCursor cursor(&s);
  return cursor.SeekWithOffset(d, offset, position, direction);
}

PathSamples SamplePolyline(const std::vector<D3DXVECTOR3>& points) {
  PathSamples out(points.size());
  float total = 0.0f;
  for (size_t k = 0; k < points.size(); ++k) {
    out[k].position = points[k];
    if (k == 0) continue;
    const D3DXVECTOR3 e = points[k] - points[k - 1];
    const float length = D3DXVec3Length(&e);
    total += length;
    out[k - 1].length = length;
    out[k - 1].endDistance = total;
    D3DXVec3Normalize(&out[k - 1].tangent, &e);  // a zero-length segment gives a zero direction
  }
  // Until here each tangent holds the direction of the outgoing segment, and the last one is zero.
  // Going backwards keeps out[k - 1] a plain segment direction when it is read; forwards it would
  // already be a bisector. Directions (1, 0) and (0, 1) give about (0.71, 0.71), while a full
  // reversal sums to zero and leaves a zero tangent.
  for (size_t k = out.size(); k-- > 1;) {
    const D3DXVECTOR3 sum = out[k - 1].tangent + out[k].tangent;
    D3DXVec3Normalize(&out[k].tangent, &sum);
  }
  return out;
}

PathSamples SampleCubicSpline(const std::vector<D3DXVECTOR3>& points, int perSpan) {
  if (points.size() <= 2) return SamplePolyline(points);
  ParametricSpline2D spline;
  for (const D3DXVECTOR3& p : points) spline.AddPoint(p.x, p.y);
  spline.Compute();
  // The spline is sampled evenly in its parameter, not in arc length: 4 points with perSpan 8 give
  // m = 32 steps and 33 samples. A perSpan of 0 or less counts as 1.
  const int m = static_cast<int>(points.size()) * (perSpan > 0 ? perSpan : 1);
  PathSamples out(static_cast<size_t>(m) + 1);
  float total = 0.0f;
  for (int i = 0; i <= m; ++i) {
    out[i].position = spline.PointAt(static_cast<float>(i) / static_cast<float>(m));
    if (i == 0) continue;
    const D3DXVECTOR3 e = out[i].position - out[i - 1].position;
    const float length = D3DXVec3Length(&e);
    total += length;
    out[i - 1].length = length;
    out[i - 1].endDistance = total;
  }
  return out;
}

PathSamples SampleBezier(const std::vector<BezierNode>& nodes, int perSpan, bool reversed, float* totalLength) {
  PathSamples out;
  float total = 0.0f;
  if (nodes.size() == 1) {
    PathSample one;
    one.position = nodes[0].position;
    one.tangent = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    out.push_back(one);
  } else if (nodes.size() > 1) {
    std::vector<D3DXVECTOR3> points, derivatives;
    const size_t n = nodes.size();
    for (size_t i = 1; i < n; ++i) {
      if (!reversed) {
        const BezierNode& a = nodes[i - 1];
        const BezierNode& b = nodes[i];
        TessellateBezier(points, derivatives, a.position, a.position + a.outHandle, b.position + b.inHandle,
                         b.position, perSpan);
      } else {
        // Walks the nodes from the back: with n = 3 the spans are 2 to 1, then 1 to 0. Leaving b
        // along its inHandle and reaching a along its outHandle traces the same curve the other
        // way.
        const BezierNode& b = nodes[n - i];
        const BezierNode& a = nodes[n - i - 1];
        TessellateBezier(points, derivatives, b.position, b.position + b.inHandle, a.position + a.outHandle,
                         a.position, perSpan);
      }
    }
    out.resize(points.size());
    for (size_t k = 0; k < points.size(); ++k) {
      out[k].position = points[k];
      D3DXVec3Normalize(&out[k].tangent, &derivatives[k]);
      if (k == 0) continue;
      const D3DXVECTOR3 e = points[k] - points[k - 1];
      // Lengths are straight distances between samples, so the total is that of the sampled
      // polyline and depends on perSpan.
      out[k - 1].length = D3DXVec3Length(&e);
      total += out[k - 1].length;
      out[k - 1].endDistance = total;
    }
  }
  if (totalLength != nullptr) *totalLength = total;
  return out;
}

}  // namespace geometry
