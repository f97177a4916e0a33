/*
 * Builds curves node by node and checks what each kind then answers about length, points, tangents
 * and segments. Plain polylines and cubic splines answer from the samples that Rebuild fills, and
 * the loop from a table of its own. Offset curves also need their maker's Compute after Rebuild
 * before they answer. The node tests follow handles, selection and change notifications, and the
 * last test what a copy shares with its source.
 */
#include "geometry/smart_curve.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "geometry/onion_offset.h"
#include "geometry_test_util.h"

namespace {

using geometry_test::ChangeCounter;

template <class Curve>
void AddNodes(Curve& curve, std::initializer_list<D3DXVECTOR3> points) {
  for (const D3DXVECTOR3& p : points) curve.AppendPoint(DX_SmartPnt(p), nullptr);
}

TEST(SmartCurve, NodeOperationsSetHandlesAndSelection) {
  QVK_SmartPolyline line;
  ChangeCounter curveChanges(line), nodeChanges(line.nodes), selection(line.nodes.selected);
  EXPECT_EQ(line.nodes.selected.value, -1);
  QVK_CornerBSplinePnt* first = line.AppendPoint(DX_SmartPnt({0, 0, 0}), nullptr);
  EXPECT_EQ(first->outHandle.value, D3DXVECTOR3(0, 0, 0));
  QVK_CornerBSplinePnt* second = line.AppendPoint(DX_SmartPnt({10, 20, 0}), nullptr);
  // Appending sets the two facing handles to 0.33 of the step between the nodes: (10, 20) gives
  // (3.3, 6.6) and its opposite.
  EXPECT_VEC3_NEAR(first->outHandle.value, D3DXVECTOR3(3.3f, 6.6f, 0), 1e-5f);
  EXPECT_VEC3_NEAR(second->inHandle.value, D3DXVECTOR3(-3.3f, -6.6f, 0), 1e-5f);
  EXPECT_EQ(line.nodes.selected.value, 1);
  EXPECT_EQ(curveChanges.count, 2);
  EXPECT_EQ(nodeChanges.count, 2);
  EXPECT_EQ(selection.count, 2);

  // Inserting sets no handles and selects the inserted node; appending after that selects the end.
  QVK_CornerBSplinePnt* inserted = line.InsertPoint(0, DX_SmartPnt({-5, 0, 0}), nullptr);
  EXPECT_EQ(line.nodes.selected.value, 0);
  EXPECT_EQ(inserted->outHandle.value, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(line.GetPoint(0), inserted);
  line.AppendPoint(DX_SmartPnt({1, 1, 0}), nullptr);
  EXPECT_EQ(line.nodes.selected.value, 3);
  // There are four nodes by now, so 3 is the last valid index.
  EXPECT_THROW(line.GetPoint(4), std::out_of_range);
  EXPECT_THROW(line.InsertPoint(9, DX_SmartPnt(), nullptr), std::out_of_range);

  line.RemovePoint(0, nullptr);
  EXPECT_EQ(line.GetPointCount(), 3);
  // The pointer from the first append is still good after an insertion and a removal: nodes keep
  // their address while their index changes.
  EXPECT_EQ(line.GetPoint(0), first);

  // The plain B-spline base appends without handles; its stripe sets them.
  QVK_SmartBSpline plain;
  AddNodes(plain, {{0, 0, 0}, {10, 0, 0}});
  EXPECT_EQ(plain.GetPoint(0)->outHandle.value, D3DXVECTOR3(0, 0, 0));
  QVK_SmartOffsetBSpline stripe;
  AddNodes(stripe, {{0, 0, 0}, {10, 0, 0}});
  EXPECT_VEC3_NEAR(stripe.GetPoint(0)->outHandle.value, D3DXVECTOR3(3.3f, 0, 0), 1e-5f);
}

TEST(SmartCurve, SamplingByKind) {
  QVK_SmartPolyline corner;
  AddNodes(corner, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  corner.Rebuild();
  ASSERT_EQ(corner.samples.size(), 3u);
  EXPECT_VEC3_NEAR(corner.samples[1].tangent, D3DXVECTOR3(0.70710677f, 0.70710677f, 0), 1e-6f);

  QVK_SmartCubicSpline cubic;
  AddNodes(cubic, {{0, 0, 3}, {10, 10, 3}, {20, 0, 3}});
  cubic.Rebuild();
  // Three nodes at 20 steps each plus the closing sample: 3 * 20 + 1.
  EXPECT_EQ(cubic.samples.size(), 61u);
  D3DXVECTOR3 t;
  EXPECT_TRUE(cubic.TangentAtDistance(1.0f, &t));

  QVK_SmartCubicSpline twoNodes;
  AddNodes(twoNodes, {{0, 0, 0}, {0, 8, 0}});
  twoNodes.Rebuild();
  ASSERT_TRUE(twoNodes.TangentAtDistance(2.0f, &t));
  EXPECT_EQ(t, D3DXVECTOR3(0, 1, 0));
}

TEST(SmartCurve, LoopAnswersThroughItsArcLengthTable) {
  QVK_SmartPolyLoop loop;
  AddNodes(loop, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  loop.Rebuild();
  EXPECT_TRUE(loop.samples.empty());
  EXPECT_EQ(loop.GetLength(), 40.0f);
  D3DXVECTOR3 p, d;
  // Distances wrap round the perimeter: 45 is one lap of 40 plus 5, which lands halfway along the
  // first edge.
  ASSERT_TRUE(loop.PointAtDistance(45.0f, 0.0f, &p, &d));
  EXPECT_VEC3_NEAR(p, D3DXVECTOR3(5, 0, 0), 1e-5f);
  // These two queries need samples, which a loop does not have, so they return false even for a
  // distance on the path.
  EXPECT_FALSE(loop.TangentAtDistance(5.0f, &d));
  EXPECT_FALSE(loop.ClosestPoint({1, 1, 0}, &p, &d));
  std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> edges;
  loop.ForEachSegmentPoints([&](const D3DXVECTOR3& a, const D3DXVECTOR3& b) { edges.emplace_back(a, b); });
  ASSERT_EQ(edges.size(), 4u);
  EXPECT_EQ(edges.back().second, D3DXVECTOR3(0, 0, 0));  // the closing edge
  ASSERT_NE(loop.GetOffsetMaker(), nullptr);
}

TEST(SmartCurve, OffsetCurvesAnswerAfterTheirMakerComputes) {
  QVK_SmartOffsetPolyline line;
  AddNodes(line, {{0, 0, 0}, {30, 0, 0}, {30, 40, 0}});
  line.Rebuild();
  D3DXVECTOR3 p(9, 9, 9), d;
  EXPECT_EQ(line.GetLength(), 0.0f);
  EXPECT_FALSE(line.PointAtDistance(10.0f, 0.0f, &p, &d));
  // A curve that is not computed yet leaves the outputs alone, unlike SamplesPointAtDistance,
  // which writes a position even when it returns false.
  EXPECT_EQ(p, D3DXVECTOR3(9, 9, 9));
  line.GetOffsetMaker()->Compute(0.0f);
  EXPECT_EQ(line.GetLength(), 70.0f);
  // Distance 50 uses up the first edge of 30 and goes 20 up the second, so the point is (30, 20,
  // 0).
  ASSERT_TRUE(line.PointAtDistance(50.0f, 0.0f, &p, &d));
  EXPECT_VEC3_NEAR(p, D3DXVECTOR3(30, 20, 0), 1e-4f);
  EXPECT_VEC3_NEAR(d, D3DXVECTOR3(-1, 0, 0), 1e-6f);  // a normal of the line, not its tangent
  int segments = 0;
  line.ForEachSegmentPoints([&](const D3DXVECTOR3&, const D3DXVECTOR3&) { ++segments; });
  EXPECT_EQ(segments, 2);

  QVK_SmartOffsetBSpline spline;
  AddNodes(spline, {{0, 0, 0}, {100, 0, 0}});
  spline.Rebuild();
  spline.GetOffsetMaker()->Compute(0.0f);
  EXPECT_NEAR(spline.GetLength(), 100.0f, 1e-3f);
  EXPECT_TRUE(spline.samples.empty());
  ASSERT_TRUE(spline.PointAtDistance(25.0f, 0.0f, &p, &d));
  EXPECT_VEC3_NEAR(p, D3DXVECTOR3(25, 0, 0), 1e-3f);
  std::vector<D3DXVECTOR3> vertices;
  spline.ForEachSegmentPoints([&](const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    // Each segment starts where the previous one ended, so the start point is kept just once.
    if (vertices.empty()) vertices.push_back(a);
    vertices.push_back(b);
  });
  ASSERT_GE(vertices.size(), 2u);
  EXPECT_VEC3_NEAR(vertices.back(), D3DXVECTOR3(100, 0, 0), 1e-3f);  // reaches the end of the line
}

TEST(SmartCurve, CopiesShareNodesAndMaker) {
  QVK_SmartOffsetPolyline line;
  AddNodes(line, {{0, 0, 0}, {30, 0, 0}});
  line.nodes.selected.value = 1;
  QVK_SmartOffsetPolyline copy(line);
  // Equal pointers, not equal values: moving a node through the copy moves it in the source too.
  EXPECT_EQ(copy.GetPoint(1), line.GetPoint(1));
  EXPECT_EQ(copy.nodes.selected.value, 1);
  EXPECT_EQ(copy.GetOffsetMaker(), line.GetOffsetMaker());
}

}  // namespace
