#include "geometry/onion_offset.h"

#include <algorithm>
#include <cmath>

#include "geometry/plane.h"
#include "geometry/skeleton_offset.h"

using geometry::Coincide;
using geometry::Cross;
using geometry::Dot;
using geometry::Normalized;
using geometry::RightNormal;

namespace {

constexpr float kOnionTurnEpsilon = 1e-6f;
constexpr float kMinSegment = 1.0f;

// Appends the segment from -> to unless it is shorter than 1.0, or (except as the first or the last
// segment) runs straight on from the previous one: the next segment then starts at `from`.
bool AddSegment(QVK_OnionOffseter::Ring& ring, const D3DXVECTOR2& from, const D3DXVECTOR2& to, bool isLast) {
  const D3DXVECTOR2 edge = to - from;
  const float length = geometry::Length(edge);
  if (!(length >= kMinSegment) || !std::isfinite(length)) return false;
  QVK_OnionOffseter::Segment segment;
  segment.start = from;
  segment.direction = edge / length;
  segment.length = length;
  if (!ring.segments.empty()) {
    segment.turn = Cross(ring.segments.back().direction, segment.direction);
    if (!isLast && segment.turn > -kOnionTurnEpsilon && segment.turn < kOnionTurnEpsilon) return false;
  }
  segment.endDistance = ring.Length() + length;
  ring.segments.push_back(segment);
  return true;
}

// Segments through the points in order; the last point closes the last segment even when it runs
// straight on.
void AddSegments(QVK_OnionOffseter::Ring& ring, const std::vector<D3DXVECTOR2>& points) {
  if (points.empty()) return;
  ring.segments.reserve(ring.segments.size() + points.size() - 1);  // one allocation per ring
  D3DXVECTOR2 kept = points[0];
  for (size_t c = 1; c < points.size(); ++c) {
    if (AddSegment(ring, kept, points[c], c + 1 == points.size())) kept = points[c];
  }
}

struct Ray {
  D3DXVECTOR2 origin, direction;
  float speed = 1.0f;
};

void BuildRays(const QVK_OnionOffseter::Ring& ring, std::vector<Ray>& rays) {
  rays.clear();
  const std::vector<QVK_OnionOffseter::Segment>& segs = ring.segments;
  rays.push_back(Ray{segs[0].start, RightNormal(segs[0].direction), 1.0f});
  std::vector<D3DXVECTOR2> fan;
  for (size_t j = 1; j < segs.size(); ++j) {
    const D3DXVECTOR2& p = segs[j - 1].direction;
    const D3DXVECTOR2& d = segs[j].direction;
    const D3DXVECTOR2& origin = segs[j].start;
    const float turn = segs[j].turn;
    if (turn > 0.0f && Dot(d, p) < 0.99f) {
      fan.clear();
      geometry::AppendFanDirections(RightNormal(p), RightNormal(d), fan);
      for (const D3DXVECTOR2& f : fan) rays.push_back(Ray{origin, f, 1.0f});
      continue;
    }
    const D3DXVECTOR2 bend = d - p;
    Ray ray{origin, {}, 1.0f};
    if (geometry::Length(bend) < 1e-3f) {
      // The segments run (almost) straight on: the bisector of the normals is the normal itself,
      // which d - p is too short to give reliably (exactly straight it would give no direction).
      ray.direction = RightNormal(d);
    } else if (turn < 0.0f) {
      ray.direction = Normalized(bend);
      ray.speed = geometry::MitreSpeed(Cross(d, ray.direction));
    } else {
      ray.direction = -Normalized(bend);
    }
    rays.push_back(ray);
  }
  const QVK_OnionOffseter::Segment& last = segs.back();
  rays.push_back(Ray{last.start + last.direction * last.length, RightNormal(last.direction), 1.0f});
}

// The next ring: `ring` advanced to the first collapse of two neighbouring rays, or by its whole
// remaining width when none collapses before (or when collapses are not wanted). False, changing
// nothing, when the ring has no width left or the advanced ring keeps no segment.
bool Shrink(const QVK_OnionOffseter::Ring& ring, QVK_OnionOffseter::Ring& next, bool collapses,
            std::vector<Ray>& rays, std::vector<D3DXVECTOR2>& points) {
  const float remaining = ring.remainingWidth;
  if (!(remaining > 0.0f) || ring.segments.empty()) return false;
  BuildRays(ring, rays);

  float step = remaining;
  size_t skipped = rays.size();
  if (collapses) {
    for (size_t i = 0; i + 1 < rays.size(); ++i) {
      const Ray& r = rays[i];
      const Ray& s = rays[i + 1];
      if (Coincide(r.origin, s.origin)) continue;
      // The rays' reach is unbounded, so their boxes always overlap: a forward intersection decides.
      float tr = 0.0f, ts = 0.0f;
      if (!geometry::IntersectRays(r.origin, r.direction, s.origin, s.direction, &tr, &ts)) continue;
      const float t = tr / r.speed;
      if (t < step) {
        step = t;
        skipped = i + 1;
      }
    }
  }

  points.clear();
  for (size_t j = 0; j < rays.size(); ++j) {
    if (j == skipped) continue;
    points.push_back(rays[j].origin + rays[j].direction * (rays[j].speed * step));
  }
  next.segments.clear();
  next.remainingWidth = remaining - step;
  AddSegments(next, points);
  return !next.segments.empty();
}

// The point of a ring at arc length x, and the ring's left-hand normal there.
void RingPoint(const QVK_OnionOffseter::Ring& ring, float x, D3DXVECTOR2& position, D3DXVECTOR2& normal) {
  const auto& segs = ring.segments;
  auto it = std::lower_bound(segs.begin(), segs.end(), x,
                             [](const QVK_OnionOffseter::Segment& s, float v) { return s.endDistance < v; });
  if (it == segs.end()) --it;
  position = it->start + it->direction * (x - (it->endDistance - it->length));
  normal = geometry::LeftNormal(it->direction);
}

bool RingVertex(const std::vector<QVK_OnionOffseter::Ring>& rings, bool outer, unsigned& state, D3DXVECTOR3* out) {
  if (rings.empty()) return false;
  const auto& segs = (outer ? rings.back() : rings.front()).segments;
  if (state > segs.size() || segs.empty()) return false;
  D3DXVECTOR2 p;
  if (state < segs.size()) {
    p = segs[state].start;
  } else {
    p = segs.back().start + segs.back().direction * segs.back().length;
  }
  *out = D3DXVECTOR3(p.x, p.y, 0.0f);
  ++state;
  return true;
}

}  // namespace

void QVK_OnionOffseter::ComputeSide(int side, float width) {
  std::vector<D3DXVECTOR2> points = points_;
  if (side == kLeft) std::reverse(points.begin(), points.end());
  Ring ring;
  ring.remainingWidth = width;
  AddSegments(ring, points);
  if (ring.segments.empty()) return;

  std::vector<Ray> rays;
  std::vector<D3DXVECTOR2> scratch;
  std::vector<Ring>& rings = rings_[side];
  size_t stored = 0;
  Ring next;
  for (;;) {
    stored += ring.segments.size();
    rings.push_back(std::move(ring));
    // Past the budget the last ring goes straight to the full width.
    const bool collapses = stored < kSegmentBudget;
    if (!Shrink(rings.back(), next, collapses, rays, scratch)) break;
    ring = std::move(next);
    next = Ring{};
  }
}

void QVK_OnionOffseter::Compute(float width) {
  rings_[kRight].clear();
  rings_[kLeft].clear();
  if (points_.size() < 2) return;
  ComputeSide(kRight, width);
  ComputeSide(kLeft, width);
}

float QVK_OnionOffseter::GetLength() const {
  return rings_[kRight].empty() ? 0.0f : rings_[kRight].front().Length();
}

bool QVK_OnionOffseter::PointAt(float d, float a, D3DXVECTOR3* position, D3DXVECTOR3* direction) const {
  if (rings_[kRight].empty() || rings_[kRight].front().segments.empty()) return false;
  const float centreLength = rings_[kRight].front().Length();
  const std::vector<Ring>* rings = &rings_[kRight];
  float sign = 1.0f;
  if (a < 0.0f) {
    rings = &rings_[kLeft];
    sign = -1.0f;
    a = -a;
    d = centreLength - d;
  }
  if (rings->empty()) return false;
  const float r = rings->front().remainingWidth - a;
  if (!(r >= 0.0f)) return false;

  // Rings are in decreasing remaining width; the first at or below r lies just outside the offset.
  auto found =
      std::partition_point(rings->begin(), rings->end(), [r](const Ring& g) { return g.remainingWidth > r; });
  if (found == rings->end()) --found;  // the layering stopped early: the outermost ring answers
  const size_t k = static_cast<size_t>(found - rings->begin());

  D3DXVECTOR2 p, n;
  RingPoint(*found, d * (found->Length() / centreLength), p, n);
  if (k == 0) {
    *position = D3DXVECTOR3(p.x, p.y, 0.0f);
    if (direction != nullptr) *direction = D3DXVECTOR3(n.x, n.y, 0.0f);
    return true;
  }
  const Ring& prev = (*rings)[k - 1];
  D3DXVECTOR2 pp, pn;
  RingPoint(prev, d * (prev.Length() / centreLength), pp, pn);
  // Equal widths (a step of zero) give no interval to blend across: the outer ring answers.
  const float span = prev.remainingWidth - found->remainingWidth;
  const float f = span > 0.0f ? std::min(1.0f, (prev.remainingWidth - r) / span) : 1.0f;
  const D3DXVECTOR2 q = pp + (p - pp) * f;
  const D3DXVECTOR2 m = (pn + (n - pn) * f) * sign;
  *position = D3DXVECTOR3(q.x, q.y, 0.0f);
  if (direction != nullptr) *direction = D3DXVECTOR3(m.x, m.y, 0.0f);
  return true;
}

std::unique_ptr<QVK_StripeTracer> QVK_OnionOffseter::CreateTracer() const {
  return std::make_unique<QVK_OnionTracer>(*this);
}

bool QVK_OnionTracer::NextCentre(unsigned& state, D3DXVECTOR3* out) {
  return RingVertex(maker_.Rings(QVK_OnionOffseter::kRight), false, state, out);
}

bool QVK_OnionTracer::NextRightEdge(unsigned& state, D3DXVECTOR3* out) {
  return RingVertex(maker_.Rings(QVK_OnionOffseter::kRight), true, state, out);
}

bool QVK_OnionTracer::NextLeftEdge(unsigned& state, D3DXVECTOR3* out) {
  return RingVertex(maker_.Rings(QVK_OnionOffseter::kLeft), true, state, out);
}
