/*
 * Flattens curve points to 2D and, for closed loops, builds a running table of edge lengths that
 * answers lookups by distance. Build fills the table; PointAt and the tracer only read it, and
 * before Build they find no points and return false.
 */
#include "geometry/offset_maker.h"

#include <algorithm>
#include <cmath>

#include "geometry/plane.h"
#include "geometry/stripe_mesh.h"

namespace {

std::vector<D3DXVECTOR2> TakePoints(unsigned count, const PointAtIndex& pointAt) {
  std::vector<D3DXVECTOR2> points(count);
  for (unsigned i = 0; i < count; ++i) {
    const D3DXVECTOR3 p = pointAt(i);
    points[i] = D3DXVECTOR2(geometry::SaneCoordinate(p.x), geometry::SaneCoordinate(p.y));
  }
  return points;
}

}  // namespace

std::unique_ptr<QVK_StripeMeshBuilder> QVK_CurveOffsetMaker::CreateMeshBuilder(StripeVertexBufferHolder&,
                                                                               StripeIndexBufferHolder&) const {
  return nullptr;
}

void QVK_PointCurveOffseter::Build(unsigned count, const PointAtIndex& pointAt) {
  points_ = TakePoints(count, pointAt);
}

// The points (0, 0), (3, 0), (3, 4) give lengths 3, 4, 5 and the running sums 0, 3, 7, 12; the
// modulo closes the last edge back to point 0.
void QVK_LoopZerroLine::Build(unsigned count, const PointAtIndex& pointAt) {
  points_ = TakePoints(count, pointAt);
  const size_t n = points_.size();
  directions_.assign(n, D3DXVECTOR2(0.0f, 0.0f));
  lengths_.assign(n, 0.0f);
  cumulative_.assign(n + 1, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    const D3DXVECTOR2 edge = points_[(i + 1) % n] - points_[i];
    lengths_[i] = geometry::Length(edge);
    // Coinciding neighbours get a zero direction instead of a division by zero.
    directions_[i] = lengths_[i] > 0.0f ? edge / lengths_[i] : D3DXVECTOR2(0.0f, 0.0f);
    cumulative_[i + 1] = cumulative_[i] + lengths_[i];
  }
}

bool QVK_LoopZerroLine::PointAt(float distance, D3DXVECTOR3* position, D3DXVECTOR3* direction) const {
  *position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  if (points_.empty() || !std::isfinite(distance)) return false;
  const float total = cumulative_.back();
  float t = 0.0f;
  // When all points coincide the perimeter is 0, so t stays 0 and the first point is the answer.
  if (total > 0.0f) {
    t = static_cast<float>(std::fmod(static_cast<double>(distance), static_cast<double>(total)));
    // A distance before the start wraps from the end, so every distance lands on the loop.
    if (t < 0.0f) t += total;
  }
  // Finds the first sum not below t; the edge ending there holds the point. In the 3-4-5 loop,
  // distance 20 wraps to 8, finds 12 at index 3, and so lies 1 along edge 2, at (2.4, 3.2). Only t
  // = 0 finds index 0, where no edge ends, hence the special case for k.
  const auto found = std::lower_bound(cumulative_.begin(), cumulative_.end(), t);
  if (found == cumulative_.end()) return false;
  const size_t index = static_cast<size_t>(found - cumulative_.begin());
  const size_t k = index == 0 ? 0 : std::min(index - 1, points_.size() - 1);
  const D3DXVECTOR2 p = points_[k] + directions_[k] * (t - cumulative_[k]);
  *position = D3DXVECTOR3(p.x, p.y, 0.0f);
  if (direction != nullptr) *direction = D3DXVECTOR3(directions_[k].y, -directions_[k].x, 0.0f);
  return true;
}

std::unique_ptr<QVK_StripeTracer> QVK_LoopZerroLine::CreateTracer() const {
  return std::make_unique<QVK_LoopTracer>(*this);
}

bool QVK_LoopTracer::NextCentre(unsigned& state, D3DXVECTOR3* out) {
  const size_t n = loop_.PointCount();
  // Testing n first also keeps the modulo below from dividing by zero; state == n is let through
  // to repeat point 0.
  if (n == 0 || state > n) return false;
  const D3DXVECTOR2& p = loop_.Point(state % n);
  out->x = p.x;
  out->y = p.y;
  ++state;
  return true;
}
