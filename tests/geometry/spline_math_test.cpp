#include "geometry/spline_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(CubicSpline1D, CollinearKnotsGiveTheLineExactly) {
  const double x[] = {0.0, 1.0, 2.0};
  const double y[] = {0.0, 1.0, 2.0};
  CubicSpline1D s;
  s.Build(x, y, 3);
  for (double t : {-1.0, 0.0, 0.25, 1.0, 1.5, 2.0, 3.0}) EXPECT_EQ(s.Evaluate(t), t) << t;
}

TEST(CubicSpline1D, KeepsTheOriginalEndCondition) {
  // Knots (0,0), (1,1), (2,0). The end row solved once more gives c2 = (-12 + 3) / (4 - 0.25) = -2.4
  // and then c1 = -0.25 c2 - 3 = -2.4, so y(1.5) = 0.8 and y(0.5) = 0.65; the natural spline (c2 = 0)
  // is symmetric, with 0.6875 at both.
  const double x[] = {0.0, 1.0, 2.0};
  const double y[] = {0.0, 1.0, 0.0};
  CubicSpline1D s;
  s.Build(x, y, 3);
  EXPECT_NEAR(s.Evaluate(1.5), 0.8, 1e-12);
  EXPECT_NEAR(s.Evaluate(0.5), 0.65, 1e-12);
  EXPECT_NEAR(s.Evaluate(1.0), 1.0, 1e-12);
  EXPECT_NEAR(s.Evaluate(2.0), 0.0, 1e-12);
  // Below the first knot the first piece is extrapolated (node 1's polynomial), not held constant.
  EXPECT_NEAR(s.Evaluate(-1.0), -1.0, 1e-12);
}

TEST(CubicSpline1D, NeverYieldsNaN) {
  CubicSpline1D unbuilt;
  EXPECT_EQ(unbuilt.Evaluate(0.5), 0.0);

  const double x2[] = {0.0, 2.0};
  const double y2[] = {1.0, 5.0};
  CubicSpline1D two;
  two.Build(x2, y2, 2);
  EXPECT_DOUBLE_EQ(two.Evaluate(1.0), 3.0);
  EXPECT_DOUBLE_EQ(two.Evaluate(4.0), 9.0);

  const double x1[] = {3.0};
  const double y1[] = {7.0};
  CubicSpline1D one;
  one.Build(x1, y1, 1);
  EXPECT_EQ(one.Evaluate(-10.0), 7.0);

  // Repeated knots would divide by zero in the sweep.
  const double xr[] = {0.0, 1.0, 1.0, 2.0};
  const double yr[] = {0.0, 1.0, 3.0, 4.0};
  CubicSpline1D repeated;
  repeated.Build(xr, yr, 4);
  for (double t = -1.0; t <= 3.0; t += 0.25) EXPECT_TRUE(std::isfinite(repeated.Evaluate(t))) << t;
}

TEST(ParametricSpline2D, TessellationCountDependsOnRounding) {
  ParametricSpline2D three;
  three.AddPoint(0, 0);
  three.AddPoint(1, 1);
  three.AddPoint(2, 2);
  three.Compute();
  std::vector<D3DXVECTOR3> out;
  three.Tessellate(out);
  ASSERT_EQ(out.size(), 100u);
  for (const D3DXVECTOR3& p : out) {
    EXPECT_NEAR(p.x, p.y, 1e-6f);
    EXPECT_EQ(p.z, 0.0f);
  }

  ParametricSpline2D four;
  for (int i = 0; i < 4; ++i) four.AddPoint(static_cast<float>(i), static_cast<float>(i * i));
  four.Compute();
  out.clear();
  four.Tessellate(out);
  EXPECT_EQ(out.size(), 101u);

  ParametricSpline2D single;
  single.AddPoint(4, 5);
  single.Compute();
  out.clear();
  single.Tessellate(out);  // must not loop forever on a zero step
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], D3DXVECTOR3(4, 5, 0));
}

TEST(ParametricSpline2D, PointAtSpansTheWholeSpline) {
  ParametricSpline2D s;
  s.AddPoint(0, 0);
  s.AddPoint(10, 5);
  s.AddPoint(20, 0);
  s.Compute();
  EXPECT_EQ(s.PointAt(0.0f), D3DXVECTOR3(0, 0, 0));
  const D3DXVECTOR3 mid = s.PointAt(0.5f);
  EXPECT_NEAR(mid.x, 10.0f, 1e-5f);
  EXPECT_NEAR(mid.y, 5.0f, 1e-5f);
  const D3DXVECTOR3 end = s.PointAt(1.0f);
  EXPECT_NEAR(end.x, 20.0f, 1e-5f);
  EXPECT_NEAR(end.y, 0.0f, 1e-5f);
}

TEST(TessellateBezier, JoiningSpansShareTheirJoint) {
  std::vector<D3DXVECTOR3> points, derivatives;
  const D3DXVECTOR3 a(0, 0, 0), b(10, 0, 0), c(20, 10, 0);
  TessellateBezier(points, derivatives, a, a, b, b, 20);
  EXPECT_EQ(points.size(), 21u);
  TessellateBezier(points, derivatives, b, b, c, c, 20);  // starts where the last one ended
  EXPECT_EQ(points.size(), 41u);
  TessellateBezier(points, derivatives, a, a, b, b, 20);  // starts elsewhere
  EXPECT_EQ(points.size(), 62u);
  EXPECT_EQ(derivatives.size(), points.size());
  EXPECT_EQ(points[20], b);
  EXPECT_EQ(points[40], c);

  // Coincident control points give zero derivatives; a zero-step span is its start point.
  std::vector<D3DXVECTOR3> p2, d2;
  TessellateBezier(p2, d2, c, c, c, c, 4);
  for (const D3DXVECTOR3& d : d2) EXPECT_EQ(d, D3DXVECTOR3(0, 0, 0));
  std::vector<D3DXVECTOR3> p3, d3;
  TessellateBezier(p3, d3, a, b, b, c, 0);
  ASSERT_EQ(p3.size(), 1u);
  EXPECT_EQ(p3[0], a);
  TessellateBezier(p3, d3, a, b, b, c, 0);  // joins: adds nothing
  EXPECT_EQ(p3.size(), 1u);
}

}  // namespace
