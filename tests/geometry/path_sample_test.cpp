/*
 * Turns Bezier nodes, polylines and cubic spline nodes into PathSamples lists and then queries
 * those lists by distance or by nearness. A sample holds a position, a tangent, the length of the
 * segment that starts there and the distance at which that segment ends. The queries and
 * PathCursor work along those segments, so many cases sit at the ends of a path or on segments of
 * length zero. Expected values are worked out by hand from short paths.
 */
#include "geometry/path_sample.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry_test_util.h"

namespace {

using geometry::BezierNode;

// A straight path of three samples along x: segments of 10 and 30.
PathSamples StraightSamples() {
  // The z of 5 shows which calls flatten: on this path Advance keeps it, while AdvanceWithOffset
  // and SamplesPointAtDistance give z = 0.
  return geometry::SamplePolyline({{0, 0, 5}, {10, 0, 5}, {40, 0, 5}});
}

TEST(SampleBezier, CountsAndJoints) {
  const std::vector<BezierNode> one{{{3, 4, 0}, {1, 1, 0}, {1, 1, 0}}};
  float total = -1.0f;
  PathSamples s = geometry::SampleBezier(one, 20, false, &total);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].tangent, D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(total, 0.0f);

  std::vector<BezierNode> nodes;
  for (int n = 2; n <= 5; ++n) {
    nodes.assign(static_cast<size_t>(n), BezierNode{});
    for (int i = 0; i < n; ++i) nodes[i] = {{10.0f * i, (i % 2) * 5.0f, 0}, {3, 0, 0}, {-3, 0, 0}};
    s = geometry::SampleBezier(nodes, 20, false, &total);
    // Neighbouring spans share the sample at their joint, so the first span gives 21 samples and
    // each later one 20 more: 5 nodes make 81.
    EXPECT_EQ(s.size(), static_cast<size_t>(20 * (n - 1) + 1)) << n;
    EXPECT_FLOAT_EQ(total, geometry::SamplesLength(s));
    // The last sample starts no segment, so both fields are zero and the path's length cannot be
    // read from it.
    EXPECT_EQ(s.back().length, 0.0f);
    EXPECT_EQ(s.back().endDistance, 0.0f);
    for (const PathSample& p : s) EXPECT_NEAR(D3DXVec3Length(&p.tangent), 1.0f, 1e-5f);
  }
  // Zero handles make the derivative vanish at the nodes: the tangent there is zero, never NaN.
  s = geometry::SampleBezier({{{0, 0, 0}, {}, {}}, {{10, 0, 0}, {}, {}}}, 4, false, nullptr);
  EXPECT_EQ(s.front().tangent, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(s[2].tangent, D3DXVECTOR3(1, 0, 0));
  EXPECT_TRUE(geometry::SampleBezier({}, 20, false, &total).empty());
}

TEST(SampleBezier, ReversedRunsBackWithSwappedHandles) {
  // Just the two handles that face each other are set, and they lift the middle of the curve to y
  // = 0.75 * 5 = 3.75. Reversing the nodes without swapping handles would use the two zero ones
  // and give a flat line, which the y check below would catch.
  const std::vector<BezierNode> nodes{{{0, 0, 0}, {5, 5, 0}, {0, 0, 0}}, {{20, 0, 0}, {0, 0, 0}, {-5, 5, 0}}};
  const PathSamples forward = geometry::SampleBezier(nodes, 10, false, nullptr);
  const PathSamples backward = geometry::SampleBezier(nodes, 10, true, nullptr);
  ASSERT_EQ(forward.size(), backward.size());
  for (size_t i = 0; i < forward.size(); ++i) {
    const PathSample& f = forward[i];
    const PathSample& b = backward[backward.size() - 1 - i];
    EXPECT_NEAR(f.position.x, b.position.x, 1e-4f);
    EXPECT_NEAR(f.position.y, b.position.y, 1e-4f);
    EXPECT_NEAR(f.tangent.x, -b.tangent.x, 1e-4f);
  }
  EXPECT_NEAR(geometry::SamplesLength(forward), geometry::SamplesLength(backward), 1e-3f);
}

TEST(PathCursor, SeekAtTheEnds) {
  const PathSamples s = StraightSamples();
  // Distances 0 and 40 still count as on the path. Beyond either end the result is false, yet the
  // position is written and clamped: 40.5 gives (40, 0, 0).
  struct Case {
    float d;
    bool result;
    D3DXVECTOR3 position;
  } cases[] = {
      {0.0f, true, {0, 0, 0}},   {5.0f, true, {5, 0, 0}},    {25.0f, true, {25, 0, 0}},
      {40.0f, true, {40, 0, 0}}, {40.5f, false, {40, 0, 0}}, {-0.5f, false, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    D3DXVECTOR3 p(9, 9, 9), d(9, 9, 9);
    EXPECT_EQ(geometry::SamplesPointAtDistance(s, c.d, 0.0f, &p, &d), c.result) << c.d;
    EXPECT_VEC3_NEAR(p, c.position, 1e-5f) << c.d;
  }
  D3DXVECTOR3 p, d;
  geometry::SamplesPointAtDistance(s, -1.0f, 0.0f, &p, &d);
  EXPECT_EQ(d, D3DXVECTOR3(1, 0, 0));

  // One sample answers every distance with itself.
  const PathSamples one = geometry::SampleBezier({{{7, 8, 9}, {}, {}}}, 20, false, nullptr);
  // The offset of 3 has no effect and z stays 9, because a lone sample has no segment to take a
  // normal from.
  EXPECT_TRUE(geometry::SamplesPointAtDistance(one, 0.0f, 3.0f, &p, &d));
  EXPECT_EQ(p, D3DXVECTOR3(7, 8, 9));
  EXPECT_EQ(d, D3DXVECTOR3(1, 0, 0));
  // None: the origin, (1, 0, 0) and false.
  const PathSamples none;
  EXPECT_FALSE(geometry::SamplesPointAtDistance(none, 0.0f, 0.0f, &p, &d));
  EXPECT_EQ(p, D3DXVECTOR3(0, 0, 0));
}

TEST(PathCursor, OffsetMovesAlongTheRightNormalAndFlattens) {
  const PathSamples s = StraightSamples();
  D3DXVECTOR3 plain, offset, direction;
  PathCursor a(&s), b(&s);
  ASSERT_TRUE(a.Advance(12.0f, &plain, &direction));
  ASSERT_TRUE(b.AdvanceWithOffset(12.0f, 0.0f, &offset, nullptr));
  EXPECT_EQ(plain, D3DXVECTOR3(12, 0, 5));
  EXPECT_EQ(offset, D3DXVECTOR3(12, 0, 0));
  PathCursor c(&s);
  // Distance 12 lies 2 into the second segment, which runs from x = 10 to 40; hence the direction
  // of length 30.
  ASSERT_TRUE(c.AdvanceWithOffset(12.0f, 3.0f, &offset, &direction));
  EXPECT_VEC3_NEAR(offset, D3DXVECTOR3(12, -3, 0), 1e-5f);    // right of +x is -y
  EXPECT_VEC3_NEAR(direction, D3DXVECTOR3(30, 0, 0), 1e-5f);  // the offset segment, not normalised
}

TEST(PathCursor, AdvanceStopsAtTheEndAndStaysThere) {
  const PathSamples s = StraightSamples();
  PathCursor cursor(&s);
  D3DXVECTOR3 p, d;
  float travelled = 0.0f;
  int steps = 0;
  while (cursor.Advance(7.0f, &p, &d)) {
    travelled += 7.0f;
    EXPECT_NEAR(p.x, travelled, 1e-4f);
    ++steps;
  }
  EXPECT_EQ(steps, 5);
  for (int i = 0; i < 3; ++i) {
    // Five steps of 7 reach 35 and the sixth would need 42 of the 40 available. That failed step
    // leaves the cursor at the end; had it stayed at 35, a step of 1 would succeed and give x =
    // 36.
    EXPECT_FALSE(cursor.Advance(1.0f, &p, &d));
    EXPECT_EQ(p, D3DXVECTOR3(40, 0, 5));
    EXPECT_EQ(d, D3DXVECTOR3(1, 0, 0));
  }
  PathCursor empty;
  EXPECT_FALSE(empty.Advance(1.0f, &p, &d));
}

TEST(PathCursor, ZeroLengthSegmentsNeitherStallNorDivide) {
  // The segment lengths are 0, 0, 10 and 0. The first Advance starts on an empty segment, where
  // distance over length would be 0 / 0, and the next has to get past two of them to reach x = 5.
  const PathSamples s = geometry::SamplePolyline({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {10, 0, 0}});
  PathCursor cursor(&s);
  D3DXVECTOR3 p, d;
  EXPECT_TRUE(cursor.Advance(0.0f, &p, &d));
  EXPECT_VEC3_FINITE(p);
  EXPECT_VEC3_FINITE(d);
  EXPECT_TRUE(cursor.Advance(5.0f, &p, &d));
  EXPECT_NEAR(p.x, 5.0f, 1e-5f);
  EXPECT_FALSE(cursor.Advance(50.0f, &p, &d));
  EXPECT_EQ(p, D3DXVECTOR3(10, 0, 0));

  // All points coincide: length 0, every query answers without NaN.
  const PathSamples dot = geometry::SamplePolyline({{1, 2, 0}, {1, 2, 0}});
  EXPECT_EQ(geometry::SamplesLength(dot), 0.0f);
  EXPECT_TRUE(geometry::SamplesPointAtDistance(dot, 0.0f, 2.0f, &p, &d));
  EXPECT_VEC3_FINITE(p);
  D3DXVECTOR3 nearest, direction;
  EXPECT_TRUE(geometry::SamplesClosestPoint(dot, {5, 5, 0}, &nearest, &direction));
  EXPECT_EQ(nearest, D3DXVECTOR3(1, 2, 0));
  EXPECT_EQ(direction, D3DXVECTOR3(0, 0, 0));
}

TEST(SamplesQueries, ClosestPointAndTangent) {
  // A zero-length segment counts as its start point; the first of equally near segments wins.
  const PathSamples s = geometry::SamplePolyline({{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  D3DXVECTOR3 nearest, direction;
  ASSERT_TRUE(geometry::SamplesClosestPoint(s, {4, 3, 0}, &nearest, &direction));
  EXPECT_EQ(nearest, D3DXVECTOR3(4, 0, 0));
  EXPECT_EQ(direction, D3DXVECTOR3(1, 0, 0));
  ASSERT_TRUE(geometry::SamplesClosestPoint(s, {12, -2, 0}, &nearest, &direction));
  EXPECT_EQ(nearest, D3DXVECTOR3(10, 0, 0));
  EXPECT_EQ(direction, D3DXVECTOR3(1, 0, 0));  // the corner is reached by three segments: the first wins
  ASSERT_TRUE(geometry::SamplesClosestPoint(s, {13, 5, 0}, &nearest, &direction));
  EXPECT_EQ(nearest, D3DXVECTOR3(10, 5, 0));
  EXPECT_EQ(direction, D3DXVECTOR3(0, 1, 0));

  D3DXVECTOR3 t;
  // The first edge covers distances 0 to 10 and the last 10 to 20, so 15 is halfway up the last.
  // Unlike SamplesPointAtDistance, this query still returns true past the end.
  EXPECT_TRUE(geometry::SamplesTangentAtDistance(s, 3.0f, &t));
  EXPECT_EQ(t, D3DXVECTOR3(1, 0, 0));
  EXPECT_TRUE(geometry::SamplesTangentAtDistance(s, 15.0f, &t));
  EXPECT_EQ(t, D3DXVECTOR3(0, 1, 0));
  EXPECT_TRUE(geometry::SamplesTangentAtDistance(s, 500.0f, &t));  // beyond: the last segment
  EXPECT_EQ(t, D3DXVECTOR3(0, 1, 0));
  EXPECT_FALSE(geometry::SamplesTangentAtDistance(s, -1.0f, &t));
  EXPECT_FALSE(geometry::SamplesClosestPoint(PathSamples(1), {0, 0, 0}, &nearest, &direction));
}

TEST(SamplePolyline, TangentsAreCornerBisectors) {
  const PathSamples straight = geometry::SamplePolyline({{0, 0, 0}, {1, 1, 0}, {3, 3, 0}});
  for (const PathSample& p : straight)
    EXPECT_VEC3_NEAR(p.tangent, D3DXVECTOR3(0.70710677f, 0.70710677f, 0), 1e-6f);

  const PathSamples corner = geometry::SamplePolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  EXPECT_EQ(corner[0].tangent, D3DXVECTOR3(1, 0, 0));
  // The unit directions (1, 0) and (0, 1) add up to (1, 1), which normalises to 0.7071 in x and y;
  // the end samples take the direction of their one segment.
  EXPECT_VEC3_NEAR(corner[1].tangent, D3DXVECTOR3(0.70710677f, 0.70710677f, 0), 1e-6f);
  EXPECT_EQ(corner[2].tangent, D3DXVECTOR3(0, 1, 0));
  EXPECT_EQ(corner[0].length, 10.0f);
  EXPECT_EQ(corner[0].endDistance, 10.0f);
  EXPECT_EQ(corner[1].endDistance, 20.0f);
}

TEST(SampleCubicSpline, CountsAndZeroTangents) {
  const PathSamples s = geometry::SampleCubicSpline({{0, 0, 4}, {10, 10, 4}, {20, 0, 4}}, 20);
  // The count follows the nodes, not the spans between them: 3 * 20 + 1 = 61, where two spans of
  // 20 steps would give 41.
  ASSERT_EQ(s.size(), 61u);
  for (const PathSample& p : s) {
    EXPECT_EQ(p.tangent, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(p.position.z, 0.0f);
  }
  EXPECT_VEC3_NEAR(s.back().position, D3DXVECTOR3(20, 0, 0), 1e-4f);
  // Two nodes sample as a polyline, with tangents.
  const PathSamples two = geometry::SampleCubicSpline({{0, 0, 0}, {0, 5, 0}}, 20);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].tangent, D3DXVECTOR3(0, 1, 0));
}

TEST(SamplesQueries, SegmentWalks) {
  const PathSamples s = StraightSamples();
  std::vector<std::pair<float, float>> spans;
  geometry::ForEachSamplesSegmentSpan(s, [&](float a, float b) { spans.emplace_back(a, b); });
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0], std::make_pair(0.0f, 10.0f));
  EXPECT_EQ(spans[1], std::make_pair(10.0f, 40.0f));
  int segments = 0;
  geometry::ForEachSamplesSegmentPoints(s, [&](const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    EXPECT_LT(a.x, b.x);
    ++segments;
  });
  EXPECT_EQ(segments, 2);
}

}  // namespace
