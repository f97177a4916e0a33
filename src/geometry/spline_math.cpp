/*
 * Turns a few control points into smooth curves. A cubic is solved once for the second derivative
 * at every knot; evaluation then finds the piece holding x and computes a polynomial around that
 * piece's right end. The 2D curve runs two such solves over the same point indices, so points are
 * added first, then computed, then sampled. The Bezier tessellator shares none of this state.
 */
#include "geometry/spline_math.h"

#include <algorithm>

void CubicSpline1D::BuildLinear(const double* x, const double* y, unsigned n) {
  nodes_.assign(n, Node{});
  for (unsigned i = 0; i < n; ++i) {
    nodes_[i].a = y[i];
    nodes_[i].x = x[i];
    if (i > 0) {
      const double h = x[i] - x[i - 1];
      // With c and d left at 0, evaluation gives a + b × dx, a straight line ending at knot i. A
      // repeated or falling x gets slope 0 instead of a division by zero.
      nodes_[i].b = h > 0.0 ? (y[i] - y[i - 1]) / h : 0.0;
    }
  }
}

void CubicSpline1D::Build(const double* x, const double* y, unsigned n) {
  nodes_.clear();
  if (n == 0) return;
  bool increasing = true;
  for (unsigned i = 1; i < n; ++i) increasing = increasing && x[i] > x[i - 1];
  // The sweep needs three increasing knots: with two it divides 0 by 0, with fewer it has nothing.
  if (n < 3 || !increasing) {
    BuildLinear(x, y, n);
    return;
  }

  nodes_.assign(n, Node{});
  for (unsigned i = 0; i < n; ++i) {
    nodes_[i].a = y[i];
    nodes_[i].x = x[i];
  }
  nodes_[0].c = 0.0;

  std::vector<double> alpha(n - 1, 0.0), beta(n - 1, 0.0);
  // These outlive the loop holding the row of the last interior knot, n - 2, which the end
  // condition reuses.
  double A = 0.0, C = 0.0, F = 0.0;
  for (unsigned i = 1; i + 1 < n; ++i) {
    const double hi = x[i] - x[i - 1];
    const double hi1 = x[i + 1] - x[i];
    A = hi;
    C = 2.0 * (hi + hi1);
    const double B = hi1;
    F = 6.0 * ((y[i + 1] - y[i]) / hi1 - (y[i] - y[i - 1]) / hi);
    // For increasing knots alpha stays between -1 and 0, so z is at least 2 × (hi + hi1) - hi and
    // cannot reach zero.
    const double z = A * alpha[i - 1] + C;
    alpha[i] = -B / z;
    beta[i] = (F - A * beta[i - 1]) / z;
  }
  // The end condition of the original: the last row of the sweep solved once more.
  nodes_[n - 1].c = (F - A * beta[n - 2]) / (C + A * alpha[n - 2]);
  // Each c needs its right neighbour, hence the walk down. For x = 0, 1, 2 and y = 0, 1, 0,
  // alpha[1] is -0.25 and beta[1] is -3, so c[2] and c[1] both come to -2.4.
  for (unsigned i = n - 2; i >= 1; --i) nodes_[i].c = alpha[i] * nodes_[i + 1].c + beta[i];
  for (unsigned i = n - 1; i >= 1; --i) {
    const double h = x[i] - x[i - 1];
    nodes_[i].d = (nodes_[i].c - nodes_[i - 1].c) / h;
    nodes_[i].b = h * (2.0 * nodes_[i].c + nodes_[i - 1].c) / 6.0 + (y[i] - y[i - 1]) / h;
  }
}

double CubicSpline1D::Evaluate(double x) const {
  const size_t n = nodes_.size();
  if (n == 0) return 0.0;
  if (n == 1) return nodes_[0].a;
  size_t k;
  if (x <= nodes_[0].x) {
    k = 1;
  } else if (x >= nodes_[n - 1].x) {
    k = n - 1;
  } else {
    size_t lo = 0, hi = n - 1;
    while (lo + 1 < hi) {
      // The search keeps nodes_[lo].x < x <= nodes_[hi].x, so hi ends as the right knot of the
      // piece.
      const size_t mid = lo + (hi - lo) / 2;
      if (x <= nodes_[mid].x) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    k = hi;
  }
  const Node& s = nodes_[k];
  const double dx = x - s.x;
  return s.a + (s.b + (s.c / 2.0 + s.d * dx / 6.0) * dx) * dx;
}

void ParametricSpline2D::AddPoint(float x, float y) {
  params_.push_back(static_cast<double>(params_.size()));
  xs_.push_back(x);
  ys_.push_back(y);
}

void ParametricSpline2D::Compute() {
  // Points added later do not reach the splines until this runs again, although PointAt and
  // Tessellate already stretch their parameter range to them.
  const auto n = static_cast<unsigned>(params_.size());
  xSpline_.Build(params_.data(), xs_.data(), n);
  ySpline_.Build(params_.data(), ys_.data(), n);
}

D3DXVECTOR3 ParametricSpline2D::PointAt(float u) const {
  if (params_.empty()) return {0.0f, 0.0f, 0.0f};
  const auto first = static_cast<float>(params_.front());
  const auto last = static_cast<float>(params_.back());
  const double t = (last - first) * u + first;
  return {static_cast<float>(xSpline_.Evaluate(t)), static_cast<float>(ySpline_.Evaluate(t)), 0.0f};
}

void ParametricSpline2D::Tessellate(std::vector<D3DXVECTOR3>& out) const {
  if (params_.empty()) return;
  const double first = params_.front();
  const double last = params_.back();
  const double step = (last - first) / 100.0;
  if (!(step > 0.0)) {
    // A single point: the accumulated parameter would never pass the end.
    out.emplace_back(static_cast<float>(xSpline_.Evaluate(first)), static_cast<float>(ySpline_.Evaluate(first)),
                     0.0f);
    return;
  }
  for (double t = first; t <= last; t += step) {
    out.emplace_back(static_cast<float>(xSpline_.Evaluate(t)), static_cast<float>(ySpline_.Evaluate(t)), 0.0f);
  }
}

void TessellateBezier(std::vector<D3DXVECTOR3>& points, std::vector<D3DXVECTOR3>& derivatives,
                      const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3,
                      int steps) {
  const int skip = (!points.empty() && points.back() == p0) ? 1 : 0;
  // Covers a negative step count, and zero steps when the start point is already in the list.
  if (steps < skip) return;
  // A span of zero steps is its start point alone (1 / 0 would make the parameter NaN).
  const float dt = steps > 0 ? 1.0f / static_cast<float>(steps) : 0.0f;
  const D3DXVECTOR3 d01 = p1 - p0, d12 = p2 - p1, d23 = p3 - p2;
  points.reserve(points.size() + static_cast<size_t>(steps - skip + 1));
  derivatives.reserve(derivatives.size() + static_cast<size_t>(steps - skip + 1));
  for (int i = skip; i <= steps; ++i) {
    const float t = static_cast<float>(i) * dt;
    const float s = 1.0f - t;
    points.push_back(p0 * (s * s * s) + p1 * (3.0f * t * s * s) + p2 * (3.0f * t * t * s) + p3 * (t * t * t));
    derivatives.push_back(d01 * (3.0f * s * s) + d12 * (6.0f * s * t) + d23 * (3.0f * t * t));
  }
}
