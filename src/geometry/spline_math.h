#pragma once
// Spline maths that turn control points into dense point lists: a cubic spline of one variable, a
// parametric 2D spline made of two of them (parameter = point index), and a cubic Bezier span
// tessellator. Spline arithmetic is double precision; inputs and outputs are floats.
#include <vector>

#include "platform/math/d3dx_math.h"

// A cubic spline y(x) through knots, built with a tridiagonal sweep. Node i >= 1 describes the piece
// between knots i - 1 and i, expanded around its right end; node 0 only carries its knot.
//
// The end condition is not the natural one: the last second-derivative coefficient comes from the
// last sweep row. Stored smoothed paths were made with it, so it stays.
class CubicSpline1D {
 public:
  // Replaces any previous nodes. Three or more strictly increasing knots give the cubic spline;
  // fewer knots, or knots that do not increase, give the polyline through them (constant with one
  // knot), so that evaluation never yields NaN.
  void Build(const double* x, const double* y, unsigned n);
  // The spline at x; outside the knots the first or last piece is extrapolated. 0 when unbuilt.
  double Evaluate(double x) const;
  bool IsBuilt() const { return !nodes_.empty(); }

 private:
  struct Node {
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0, x = 0.0;
  };
  void BuildLinear(const double* x, const double* y, unsigned n);

  std::vector<Node> nodes_;
};

// Two cubic splines x(t) and y(t) with the knot parameter t equal to the point's index.
class ParametricSpline2D {
 public:
  // Appends a point; its parameter is the number of points already stored.
  void AddPoint(float x, float y);
  // Builds both splines from the points added so far.
  void Compute();
  // The point at u in 0..1 across the whole spline; z = 0.
  D3DXVECTOR3 PointAt(float u) const;
  // Appends the spline at 100 steps of the parameter (100 or 101 points, depending on how the
  // accumulated step rounds); z = 0.
  void Tessellate(std::vector<D3DXVECTOR3>& out) const;
  size_t PointCount() const { return params_.size(); }

 private:
  CubicSpline1D xSpline_, ySpline_;
  std::vector<double> xs_, ys_, params_;
};

// Appends the cubic Bezier span P0..P3 at `steps` steps to `points`, and its derivatives to
// `derivatives`. A span whose start equals the last point already in the list exactly skips that
// duplicate, so it adds `steps` points instead of `steps` + 1.
void TessellateBezier(std::vector<D3DXVECTOR3>& points, std::vector<D3DXVECTOR3>& derivatives,
                      const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3,
                      int steps);
