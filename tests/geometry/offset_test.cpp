/*
 * Checks three pieces of code that work from a polyline: an arc-length table over a closed loop, a
 * straight-skeleton offsetter and an onion offsetter. The points go in through one shared helper.
 * Both offsetters then need Compute with a width before they can be queried, while the loop table
 * answers straight after Build. Results are compared with positions worked out by hand on lines,
 * corners, a zigzag and a U shape. A last test runs both offsetters on seeded random polylines
 * with awkward steps and asks just for finite answers and walks that end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/onion_offset.h"
#include "geometry/skeleton_offset.h"
#include "geometry_test_util.h"
#include "platform/sys/crt_rand.h"

namespace {

constexpr float kSqrt2 = 1.41421356f;

// The callback holds a reference to `points`, which in most calls is a temporary that dies with
// the statement. A maker therefore has to read its points before Build returns and must not keep
// the callback.
template <class Maker>
void BuildFrom(Maker& maker, const std::vector<D3DXVECTOR3>& points) {
  maker.Build(static_cast<unsigned>(points.size()), [&](unsigned i) { return points[i]; });
}

// Starts from a fresh vector, so the result holds the points of this one vertex and side. A fan
// gives several points, a mitre gives one.
std::vector<D3DXVECTOR3> OffsetPoints(const QVK_StraightSkeletonOffset& s, int side, unsigned vertex, float w) {
  std::vector<D3DXVECTOR3> out;
  s.GetOffsetPoints(side, vertex, w, out);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Loop arc-length table

TEST(LoopZerroLine, PointsWrapModuloTheLength) {
  QVK_LoopZerroLine loop;
  // The closing side from (0, 10) back to (0, 0) counts as well, hence a length of 40 from four
  // points. The height of 7 is dropped: the positions expected below have z = 0.
  BuildFrom(loop, {{0, 0, 7}, {10, 0, 7}, {10, 10, 7}, {0, 10, 7}});
  EXPECT_EQ(loop.GetLength(), 40.0f);
  // The distance wraps both ways: 45 becomes 5, 125 becomes 125 - 3 × 40 = 5, and -5 becomes 35,
  // which is 5 along the last side, at (0, 5). The direction is the normal to the right of travel,
  // so the first side, running along +x, gives (0, -1).
  struct Case {
    float d;
    D3DXVECTOR3 position, direction;
  } cases[] = {
      {0, {0, 0, 0}, {0, -1, 0}},  {5, {5, 0, 0}, {0, -1, 0}},  {15, {10, 5, 0}, {1, 0, 0}},
      {45, {5, 0, 0}, {0, -1, 0}}, {-5, {0, 5, 0}, {-1, 0, 0}}, {125, {5, 0, 0}, {0, -1, 0}},
  };
  auto tracer = loop.CreateTracer();
  for (const Case& c : cases) {
    D3DXVECTOR3 p, d;
    ASSERT_TRUE(tracer->PointAt(c.d, 3.0f, &p, &d)) << c.d;  // the offset is ignored
    EXPECT_VEC3_NEAR(p, c.position, 1e-5f) << c.d;
    EXPECT_VEC3_NEAR(d, c.direction, 1e-6f) << c.d;
  }
}

TEST(LoopZerroLine, TracerAndDegenerateLoops) {
  QVK_LoopZerroLine loop;
  BuildFrom(loop, {{1, 2, 0}, {3, 4, 0}, {5, 0, 0}});
  auto tracer = loop.CreateTracer();
  // The walk's position is kept in `state`: 0 starts it, and each call moves it on.
  unsigned state = 0;
  D3DXVECTOR3 p(0, 0, 9);
  std::vector<D3DXVECTOR3> seen;
  while (tracer->NextCentre(state, &p)) seen.push_back(p);
  // Three corners, then the first one again to close the loop.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen.front(), D3DXVECTOR3(1, 2, 9));  // z is left as it was
  EXPECT_EQ(seen.back(), seen.front());

  QVK_LoopZerroLine empty;
  BuildFrom(empty, {});
  D3DXVECTOR3 d;
  EXPECT_FALSE(empty.PointAt(3.0f, &p, &d));
  // Back to the start, so that the refusal below comes from the empty loop and not from the walk
  // that ended above.
  state = 0;
  EXPECT_FALSE(empty.CreateTracer()->NextCentre(state, &p));

  // A single point has zero length, so there is nothing to wrap a distance by. Distance 12 must
  // still succeed and give the point itself.
  QVK_LoopZerroLine dot;
  BuildFrom(dot, {{4, 4, 0}});
  ASSERT_TRUE(dot.PointAt(12.0f, &p, &d));
  EXPECT_EQ(p, D3DXVECTOR3(4, 4, 0));
  state = 0;
  // Each turn makes a new tracer, so progress can come from `state` alone. The point is handed out
  // twice, as the start and as the close.
  int count = 0;
  while (dot.CreateTracer()->NextCentre(state, &p)) ++count;
  EXPECT_EQ(count, 2);
}

// ---------------------------------------------------------------------------------------------
// Straight-skeleton offsetting

TEST(StraightSkeletonOffset, StraightLineAtDistanceOnBothSides) {
  QVK_StraightSkeletonOffset s;
  BuildFrom(s, {{0, 0, 3}, {100, 0, 3}});
  s.Compute(10.0f);
  const auto r0 = OffsetPoints(s, QVK_StraightSkeletonOffset::kRight, 0, 10.0f);
  const auto r1 = OffsetPoints(s, QVK_StraightSkeletonOffset::kRight, 1, 10.0f);
  const auto l0 = OffsetPoints(s, QVK_StraightSkeletonOffset::kLeft, 0, 10.0f);
  const auto l1 = OffsetPoints(s, QVK_StraightSkeletonOffset::kLeft, 1, 10.0f);
  ASSERT_EQ(r0.size(), 1u);
  ASSERT_EQ(l1.size(), 1u);
  // For travel along +x the right side is -y. The input height of 3 does not carry over into the
  // offset points.
  EXPECT_EQ(r0[0], D3DXVECTOR3(0, -10, 0));
  EXPECT_EQ(r1[0], D3DXVECTOR3(100, -10, 0));
  EXPECT_EQ(l0[0], D3DXVECTOR3(0, 10, 0));
  EXPECT_EQ(l1[0], D3DXVECTOR3(100, 10, 0));
}

TEST(StraightSkeletonOffset, RightAngleCornerHasAFanAndAMitre) {
  QVK_StraightSkeletonOffset s;
  BuildFrom(s, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});  // turns left at (10, 0)
  s.Compute(5.0f);
  // A left turn has its outside on the right, where the offset opens up: one ray for each edge
  // normal and one between them.
  const auto& fan = s.Fan(QVK_StraightSkeletonOffset::kRight, 1);
  ASSERT_EQ(fan.size(), 3u);
  const auto& mitre = s.Fan(QVK_StraightSkeletonOffset::kLeft, 1);
  ASSERT_EQ(mitre.size(), 1u);
  // Fan entries are indices into the Rays of the same side, so the two must be asked for with the
  // same side.
  const QVK_SkeletonEdge& inner = s.Rays(QVK_StraightSkeletonOffset::kLeft)[mitre[0]];
  EXPECT_TRUE(inner.bisector);
  // Speed is the distance travelled along the ray per unit of offset. At offset 5 this mitre has
  // moved 5√2, from (10, 0) to (5, 5).
  EXPECT_NEAR(inner.speed, kSqrt2, 1e-5f);

  const auto outer = OffsetPoints(s, QVK_StraightSkeletonOffset::kRight, 1, 5.0f);
  ASSERT_EQ(outer.size(), 3u);
  EXPECT_VEC3_NEAR(outer[0], D3DXVECTOR3(10, -5, 0), 1e-5f);
  // The middle ray keeps distance 5 from the corner instead of running out to a sharp tip: 5/√2 is
  // about 3.54, giving (13.54, -3.54).
  EXPECT_VEC3_NEAR(outer[1], D3DXVECTOR3(10 + 5 / kSqrt2, -5 / kSqrt2, 0), 1e-4f);
  EXPECT_VEC3_NEAR(outer[2], D3DXVECTOR3(15, 0, 0), 1e-5f);
  // The inner point keeps distance 5 from both edges.
  EXPECT_VEC3_NEAR(OffsetPoints(s, QVK_StraightSkeletonOffset::kLeft, 1, 5.0f)[0], D3DXVECTOR3(5, 5, 0), 1e-4f);
}

TEST(StraightSkeletonOffset, ZigZagRaysMergePastTheirEvent) {
  const std::vector<D3DXVECTOR3> zigzag{{0, 0, 0}, {10, 10, 0}, {20, 0, 0}, {30, 10, 0}, {40, 0, 0}};
  QVK_StraightSkeletonOffset s;
  BuildFrom(s, zigzag);
  s.Compute(20.0f);
  constexpr int kRight = QVK_StraightSkeletonOffset::kRight;
  // Below the first peak the end normal and the peak's mitre meet at (10, -10), offset 10√2.
  const QVK_SkeletonEdge& peak = s.Rays(kRight)[s.Fan(kRight, 1)[0]];
  // endTime is measured as an offset, not as a length along the ray. The mitre covers 20 units,
  // from (10, 10) to (10, -10), at speed √2, so it ends at 20/√2 = 10√2. The child is the ray that
  // carries on from there.
  EXPECT_NEAR(peak.endTime, 10 * kSqrt2, 1e-4f);
  ASSERT_GE(peak.child, 0);

  // Before the event each vertex has its own point; after it both follow the merged ray.
  EXPECT_VEC3_NEAR(OffsetPoints(s, kRight, 0, 10.0f)[0], D3DXVECTOR3(10 / kSqrt2, -10 / kSqrt2, 0), 1e-4f);
  EXPECT_VEC3_NEAR(OffsetPoints(s, kRight, 1, 10.0f)[0], D3DXVECTOR3(10, 10 - 10 * kSqrt2, 0), 1e-4f);
  // Past the event the point drops one unit per unit of offset: 18 - 14.14 = 3.86 further, to
  // about (10, -13.86).
  const D3DXVECTOR3 merged(10, -10 - (18 - 10 * kSqrt2), 0);
  EXPECT_VEC3_NEAR(OffsetPoints(s, kRight, 0, 18.0f)[0], merged, 1e-3f);
  EXPECT_VEC3_NEAR(OffsetPoints(s, kRight, 1, 18.0f)[0], merged, 1e-3f);

  // Below the requested offset nothing merges.
  QVK_StraightSkeletonOffset shallow;
  BuildFrom(shallow, zigzag);
  shallow.Compute(10.0f);
  // A child of -1 marks a ray that met no other within the computed width. The meeting found
  // above, at about 14.14, lies beyond 10.
  for (const QVK_SkeletonEdge& ray : shallow.Rays(kRight)) EXPECT_EQ(ray.child, -1);
}

TEST(StraightSkeletonOffset, FewerThanTwoPointsGiveNothing) {
  QVK_StraightSkeletonOffset s;
  BuildFrom(s, {{1, 1, 0}});
  s.Compute(5.0f);
  // One point has no edge and so no normal to offset along. Asking for vertex 0 is still allowed
  // and yields an empty list.
  EXPECT_EQ(s.VertexCount(), 0u);
  EXPECT_TRUE(OffsetPoints(s, 0, 0, 5.0f).empty());
}

// ---------------------------------------------------------------------------------------------
// Onion offsetting

std::vector<D3DXVECTOR2> RingVertices(const QVK_OnionOffseter::Ring& ring) {
  // Takes the start of each segment and then the end of the last, so n segments give n + 1
  // vertices. Joints are taken from the following segment's start.
  std::vector<D3DXVECTOR2> v;
  for (const auto& s : ring.segments) v.push_back(s.start);
  if (!ring.segments.empty())
    v.push_back(ring.segments.back().start + ring.segments.back().direction * ring.segments.back().length);
  return v;
}

TEST(OnionOffseter, SegmentRuleSimplifiesTheCentreLine) {
  // In the second row the two later collinear segments become one, from 10 to 30, while the first
  // stays separate. In the short rows the far point of the 0.5 step goes: 0, 0.5, 10 turns into 0,
  // 10.
  struct Case {
    std::vector<D3DXVECTOR3> points;
    std::vector<D3DXVECTOR2> vertices;
  } cases[] = {
      {{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, {{0, 0}, {10, 0}, {20, 0}}},                    // both kept
      {{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}, {{0, 0}, {10, 0}, {30, 0}}},        // middle merged
      {{{0, 0, 0}, {0.5f, 0, 0}, {10, 0, 0}}, {{0, 0}, {10, 0}}},                           // short dropped
      {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {10, 10.5f, 0}}, {{0, 0}, {10, 0}, {10, 10}}},  // short end dropped
  };
  for (const Case& c : cases) {
    QVK_OnionOffseter onion;
    BuildFrom(onion, c.points);
    // Width 0 leaves a single ring, the simplified centre line itself, so the segment rule is seen
    // without any offsetting.
    onion.Compute(0.0f);
    ASSERT_EQ(onion.Rings(QVK_OnionOffseter::kRight).size(), 1u);
    const auto v = RingVertices(onion.Rings(QVK_OnionOffseter::kRight)[0]);
    ASSERT_EQ(v.size(), c.vertices.size()) << c.points.size();
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], c.vertices[i]) << i;
  }
}

TEST(OnionOffseter, StraightLineRingsAndPointAt) {
  QVK_OnionOffseter onion;
  BuildFrom(onion, {{0, 0, 0}, {100, 0, 0}});
  D3DXVECTOR3 p(7, 7, 7), d;
  EXPECT_FALSE(onion.PointAt(10.0f, 0.0f, &p, &d));  // no rings before Compute
  // A refused query leaves the caller's point as it was.
  EXPECT_EQ(p, D3DXVECTOR3(7, 7, 7));
  EXPECT_EQ(onion.GetLength(), 0.0f);

  onion.Compute(10.0f);
  EXPECT_EQ(onion.GetLength(), 100.0f);
  for (int side : {QVK_OnionOffseter::kRight, QVK_OnionOffseter::kLeft}) {
    const auto& rings = onion.Rings(side);
    ASSERT_EQ(rings.size(), 2u);
    // remainingWidth counts down from the requested width: all 10 are left at the centre ring and
    // none at the outermost.
    EXPECT_EQ(rings[0].remainingWidth, 10.0f);
    EXPECT_EQ(rings[1].remainingWidth, 0.0f);
    EXPECT_EQ(rings[1].segments[0].start.y, side == QVK_OnionOffseter::kRight ? -10.0f : 10.0f);
  }
  // Positive offsets lie to the right, negative ones to the left. An offset between two rings is
  // interpolated: -2.5 is a quarter of the way from the centre ring to the one at 10, so y = 2.5.
  // The direction is the left normal on both sides, the reverse of what the loop table returns.
  struct Case {
    float d, a;
    D3DXVECTOR3 position, direction;
  } cases[] = {
      {25, 0, {25, 0, 0}, {0, 1, 0}},     // centre ring: its normal, whatever the side
      {25, 10, {25, -10, 0}, {0, 1, 0}},  // outermost right ring
      {25, 5, {25, -5, 0}, {0, 1, 0}},    // halfway between the rings
      {25, -10, {25, 10, 0}, {0, 1, 0}},  // left side, measured from the end, normal times -1
      {25, -2.5f, {25, 2.5f, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(onion.PointAt(c.d, c.a, &p, &d)) << c.a;
    EXPECT_VEC3_NEAR(p, c.position, 1e-4f) << c.a;
    EXPECT_VEC3_NEAR(d, c.direction, 1e-5f) << c.a;
  }
  // Offsets beyond the outermost ring are refused, not clamped to it.
  EXPECT_FALSE(onion.PointAt(25.0f, 10.5f, &p, &d));
  EXPECT_FALSE(onion.PointAt(25.0f, -10.5f, &p, &d));

  // The tracer hands out the centre and both outer edges vertex by vertex.
  auto tracer = onion.CreateTracer();
  unsigned state = 0;
  std::vector<D3DXVECTOR3> right;
  while (tracer->NextRightEdge(state, &p)) right.push_back(p);
  ASSERT_EQ(right.size(), 2u);
  EXPECT_EQ(right[0], D3DXVECTOR3(0, -10, 0));
  EXPECT_EQ(right[1], D3DXVECTOR3(100, -10, 0));
}

TEST(OnionOffseter, OuterRingsKeepTheWholeLengthOfStraightRuns) {
  // Three collinear points, and a straight run sampled densely (as a straight Bezier span is): the
  // outer rings must span the line from end to end, at the full offset.
  std::vector<D3DXVECTOR3> dense;
  // 101 points make 100 unit steps, so losing even one step at an end would show as a length of
  // 99.
  for (int i = 0; i <= 100; ++i) dense.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
  for (const auto& points : {std::vector<D3DXVECTOR3>{{0, 0, 0}, {50, 0, 0}, {100, 0, 0}}, dense}) {
    QVK_OnionOffseter onion;
    BuildFrom(onion, points);
    onion.Compute(10.0f);
    for (int side : {QVK_OnionOffseter::kRight, QVK_OnionOffseter::kLeft}) {
      const auto& outer = onion.Rings(side).back();
      EXPECT_EQ(outer.remainingWidth, 0.0f);
      EXPECT_NEAR(outer.Length(), 100.0f, 1e-3f);
      for (const D3DXVECTOR2& v : RingVertices(outer)) EXPECT_NEAR(std::fabs(v.y), 10.0f, 1e-4f);
    }
    D3DXVECTOR3 p, d;
    // Distance 75 is past the joint at 50 in the three-point line, so the lookup has to carry on
    // into a later segment.
    ASSERT_TRUE(onion.PointAt(75.0f, 10.0f, &p, &d));
    EXPECT_VEC3_NEAR(p, D3DXVECTOR3(75, -10, 0), 1e-3f);
  }
}

TEST(OnionOffseter, ConcaveCornerCollapsesIntoInnerRings) {
  // A U shape narrower than twice the width: its inner side collapses, so more rings appear, each
  // narrower, and every PointAt answer stays within the band.
  QVK_OnionOffseter onion;
  BuildFrom(onion, {{0, 40, 0}, {0, 0, 0}, {12, 0, 0}, {12, 40, 0}});
  onion.Compute(10.0f);
  const auto& left = onion.Rings(QVK_OnionOffseter::kLeft);  // inside of the U when walked backwards
  const auto& right = onion.Rings(QVK_OnionOffseter::kRight);
  ASSERT_GE(right.size(), 2u);
  ASSERT_GE(left.size(), 2u);
  // The arms are 12 apart, so their inner offsets meet at 6, before the width of 10 is used up.
  // The side with more rings is taken as the inside.
  const auto& inner = right.size() > left.size() ? right : left;
  EXPECT_GT(inner.size(), 2u);
  for (size_t k = 1; k < inner.size(); ++k) EXPECT_LE(inner[k].remainingWidth, inner[k - 1].remainingWidth);
  // Steps of 2.5 are exact in float, so the loop does reach 10 and both edges of the band are
  // queried.
  for (float a = -10.0f; a <= 10.0f; a += 2.5f) {
    for (float d = 0.0f; d <= onion.GetLength(); d += 7.0f) {
      D3DXVECTOR3 p, n;
      ASSERT_TRUE(onion.PointAt(d, a, &p, &n));
      EXPECT_VEC3_FINITE(p);
      // The arms stand at x = 0 and x = 12, so a band of half-width 10 spans -10 to 22; half a
      // unit is allowed on top.
      EXPECT_GE(p.x, -10.5f);
      EXPECT_LE(p.x, 22.5f);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Both offsetters on random polylines: no crash, no NaN, and every query answers.

std::vector<D3DXVECTOR3> RandomPolyline() {
  const int n = 2 + platform::Rand() % 60;
  std::vector<D3DXVECTOR3> pts;
  D3DXVECTOR3 p(0, 0, 0);
  // About one polyline in four uses huge steps. With coordinates in the hundreds of thousands,
  // neighbouring floats are around 0.03 apart, so small steps and differences lose most of their
  // precision.
  const float scale = (platform::Rand() % 4 == 0) ? 1e6f : 50.0f;
  for (int i = 0; i < n; ++i) {
    switch (platform::Rand() % 8) {
      case 0:  // duplicate point
        break;
      case 1:  // tiny step
        p.x += platform::RandUnit() * 0.5f;
        break;
      case 2:  // straight on
        // Until the step is made, `p` equals the last point, so this repeats the previous step
        // exactly. With fewer than two points there is no step to repeat and a duplicate is added
        // instead.
        if (pts.size() >= 2) p += pts.back() - pts[pts.size() - 2];
        break;
      case 3:  // back where it came from
        // Returning to the point before last makes a full reversal, where the two edges have
        // opposite directions and the corner has no ordinary bisector.
        if (pts.size() >= 2) p = pts[pts.size() - 2];
        break;
      default: p += D3DXVECTOR3((platform::RandUnit() - 0.5f) * scale, (platform::RandUnit() - 0.5f) * scale, 0);
    }
    pts.push_back(p);
  }
  // Every turn of the loop adds a point, so `pts` has exactly n entries and the index is in range.
  // One NaN coordinate must not spread into the answers.
  if (platform::Rand() % 10 == 0) pts[platform::Rand() % n].x = std::numeric_limits<float>::quiet_NaN();
  return pts;
}

TEST(OffsetRobustness, RandomPolylinesGiveFiniteAnswers) {
  // The random generator's state is shared, so it is saved here and put back at the end. The fixed
  // seed lets a run number from a failure message lead back to the same polyline.
  const uint32_t saved = platform::RandState();
  platform::SRand(2024);
  std::vector<D3DXVECTOR3> out;
  for (int run = 0; run < 400; ++run) {
    const std::vector<D3DXVECTOR3> pts = RandomPolyline();
    // About one run in five has no width at all, where the three widths queried below are all 0.
    const float width = (platform::Rand() % 5 == 0) ? 0.0f : platform::RandUnit() * 80.0f;
    SCOPED_TRACE(testing::Message() << "run " << run << ", " << pts.size() << " points, width " << width);

    QVK_StraightSkeletonOffset skeleton;
    BuildFrom(skeleton, pts);
    skeleton.Compute(width);
    for (int side = 0; side < 2; ++side) {
      for (unsigned v = 0; v < skeleton.VertexCount(); ++v) {
        for (float w : {0.0f, width * 0.5f, width}) {
          skeleton.GetOffsetPoints(side, v, w, out);
          ASSERT_FALSE(out.empty());
          for (const D3DXVECTOR3& q : out) ASSERT_TRUE(geometry_test::Finite(q));
        }
      }
    }

    QVK_OnionOffseter onion;
    BuildFrom(onion, pts);
    onion.Compute(width);
    const float length = onion.GetLength();
    ASSERT_TRUE(std::isfinite(length));
    // The factors -0.1 and 1.2 ask before the start and past the end. PointAt may refuse; an
    // answer it does give must be finite.
    for (float u : {-0.1f, 0.0f, 0.3f, 0.5f, 1.0f, 1.2f}) {
      for (float a : {-1.0f, -0.5f, 0.0f, 0.25f, 1.0f}) {
        D3DXVECTOR3 p, d;
        if (onion.PointAt(length * u, width * a, &p, &d)) {
          ASSERT_TRUE(geometry_test::Finite(p));
          ASSERT_TRUE(geometry_test::Finite(d));
        }
      }
    }
    auto tracer = onion.CreateTracer();
    unsigned state = 0;
    D3DXVECTOR3 p;
    size_t count = 0;
    while (tracer->NextLeftEdge(state, &p)) {
      ASSERT_TRUE(geometry_test::Finite(p));
      // Over a million vertices from at most 61 points would mean a walk that never ends, so the
      // test fails there instead of hanging.
      ASSERT_LT(++count, size_t{1} << 20);
    }
  }
  platform::SetRandState(saved);
}

}  // namespace
