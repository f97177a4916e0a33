/*
 * Checks how curve shapes turn a (u, v) pair into a point, and how a band lays its start, end and
 * width over the line it holds. Nodes go into the shape's inner path and a rebuild prepares it;
 * shapes that measure through an offset maker also need Compute before they give lengths or
 * points. Some tests load the output vector with odd values first, so that a refused call can be
 * seen to leave it alone. Creating shapes by class name needs the geometry classes registered
 * beforehand.
 */
#include "geometry/curve_shapes.h"

#include <gtest/gtest.h>

#include "geometry/register_classes.h"
#include "geometry_test_util.h"

namespace {

template <class Shape>
void AddShapeNodes(Shape& shape, std::initializer_list<D3DXVECTOR3> points) {
  // Goes straight to the inner path, so the nodes get that path's default handles; the single
  // rebuild comes after the last node so that it covers the whole set.
  for (const D3DXVECTOR3& p : points) shape.curve.AppendPoint(DX_SmartPnt(p), nullptr);
  shape.curve.Rebuild();
}

TEST(CurveShapes, LineSegmentAnswersOnceItsMakerComputed) {
  QVK_VGeom2D_LineSegment segment;
  // The z of 5 and 9 is dropped: both nodes end up at z 0.
  ASSERT_TRUE(segment.BuildFromTwoPoints({0, 0, 5}, {100, 0, 9}));
  ASSERT_NE(segment.GetNode(1), nullptr);
  EXPECT_EQ(segment.GetNode(0)->value, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(segment.GetNode(1)->value, D3DXVECTOR3(100, 0, 0));
  EXPECT_EQ(segment.GetNode(2), nullptr);
  EXPECT_EQ(segment.GetLength(), 0.0f);
  D3DXVECTOR3 p(7, 7, 7);
  float uv[2] = {0.25f, 0.9f};
  EXPECT_FALSE(segment.PointAt(uv, &p, nullptr));
  EXPECT_EQ(p, D3DXVECTOR3(7, 7, 7));

  segment.SmartCurve().GetOffsetMaker()->Compute(0.0f);
  for (float v : {0.0f, 0.5f, 1.0f}) {
    // Filled anew on each pass because PointAt takes a writable array, and the band's version does
    // store its mapped u there. Width 0 makes v irrelevant: u 0.25 of 100 is x 25 for the three
    // values.
    float at[2] = {0.25f, v};
    ASSERT_TRUE(segment.PointAt(at, &p, nullptr));
    EXPECT_VEC3_NEAR(p, D3DXVECTOR3(25, 0, 0), 1e-4f);
  }
  segment.AppendNode(segment.GetNode(0));  // a segment keeps its two nodes
  EXPECT_EQ(segment.GetNode(2), nullptr);
}

// A B-spline made by name (the track's and the group's path) measures nothing until its maker has
// computed; with width 0 it then places the end of the path at u = 1.
TEST(CurveShapes, BSplineByNameIsMeasuredAfterComputeZero) {
  RegisterGeometryClasses();
  std::unique_ptr<QVK_VGeom2D_Curve> path = CreateObjectByName<QVK_VGeom2D_Curve>("QVK_VGeom2D_BSpline");
  ASSERT_NE(path, nullptr);
  ASSERT_TRUE(path->BuildFromTwoPoints({0, 0, 0}, {100, 40, 0}));
  EXPECT_EQ(path->GetLength(), 0.0f);
  ASSERT_NE(path->SmartCurve().GetOffsetMaker(), nullptr);
  path->SmartCurve().GetOffsetMaker()->Compute(0.0f);
  // The straight distance is sqrt(100 * 100 + 40 * 40), about 107.7, and no curve between these
  // ends can be shorter, so the bound of 100 holds whatever the handles do.
  EXPECT_GT(path->GetLength(), 100.0f);
  D3DXVECTOR3 end, start;
  float atEnd[2] = {1.0f, 0.0f};
  float atStart[2] = {0.0f, 0.0f};
  ASSERT_TRUE(path->PointAt(atEnd, &end, nullptr));
  ASSERT_TRUE(path->PointAt(atStart, &start, nullptr));
  EXPECT_VEC3_NEAR(end, D3DXVECTOR3(100, 40, 0), 1e-3f);
  EXPECT_VEC3_NEAR(start, D3DXVECTOR3(0, 0, 0), 1e-3f);
}

TEST(CurveShapes, BuildFromTwoPointsByKind) {
  QVK_VGeom2D_Loop loop;
  ASSERT_TRUE(loop.BuildFromTwoPoints({0, 0, 0}, {10, 20, 0}));
  // The two points are opposite corners; the nodes run from (0, 20) round to (0, 0), and the
  // perimeter is 2 * (10 + 20) = 60.
  const D3DXVECTOR3 corners[] = {{0, 20, 0}, {10, 20, 0}, {10, 0, 0}, {0, 0, 0}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(loop.GetNode(i)->value, corners[i]);
  EXPECT_TRUE(loop.IsClosed());
  EXPECT_EQ(loop.GetLength(), 60.0f);  // the loop's table is ready after the rebuild

  QVK_VGeom2D_BSpline spline;
  ASSERT_TRUE(spline.BuildFromTwoPoints({0, 0, 0}, {10, 0, 0}));
  // Handles are offsets from their node, 0.3 of the chord here: 3 forward from x 0, and 3 back
  // from x 10.
  EXPECT_VEC3_NEAR(spline.GetNode(0)->outHandle.value, D3DXVECTOR3(3, 0, 0), 1e-6f);
  EXPECT_VEC3_NEAR(spline.GetNode(1)->inHandle.value, D3DXVECTOR3(-3, 0, 0), 1e-6f);
  EXPECT_FALSE(spline.IsClosed());

  QVK_VGeom2D_CubicSpline cubic;
  EXPECT_FALSE(cubic.BuildFromTwoPoints({0, 0, 0}, {10, 0, 0}));
}

TEST(CurveShapes, OnlyTheCubicSplineHasSamplesToAsk) {
  QVK_VGeom2D_CubicSpline cubic;
  AddShapeNodes(cubic, {{0, 0, 0}, {10, 10, 0}});
  QVK_VGeom2D_Polyline line;
  AddShapeNodes(line, {{0, 0, 0}, {10, 10, 0}});
  const float u = 0.5f;
  D3DXVECTOR3 t;
  ASSERT_TRUE(cubic.TangentAt({0, 0, 0}, &u, &t));
  // The chord (10, 10) has length 14.142, giving 0.7071 on each axis. The normal below is this
  // tangent turned right, (t.y, -t.x).
  EXPECT_VEC3_NEAR(t, D3DXVECTOR3(0.70710677f, 0.70710677f, 0), 1e-6f);
  EXPECT_FALSE(line.TangentAt({0, 0, 0}, &u, &t));
  D3DXVECTOR3 n;
  EXPECT_VEC3_NEAR(*cubic.NormalAt(&n, {0, 5, 0}), D3DXVECTOR3(0.70710677f, -0.70710677f, 0), 1e-6f);
  EXPECT_EQ(*line.NormalAt(&n, {0, 5, 0}), D3DXVECTOR3(1, 0, 0));  // nothing to ask: a fixed answer
  D3DXVECTOR3 c;
  EXPECT_VEC3_NEAR(*cubic.GetCentre(&c), D3DXVECTOR3(5, 5, 0), 1e-4f);
}

TEST(CurveShapes, PolylineBounds) {
  QVK_VGeom2D_Polyline line;
  D3DXVECTOR3 lo(1, 1, 1), hi(2, 2, 2);
  EXPECT_FALSE(line.GetBounds(&lo, &hi));  // no node: nothing to read
  EXPECT_EQ(lo, D3DXVECTOR3(1, 1, 1));
  AddShapeNodes(line, {{5, 1, 3}, {-2, 7, 8}, {3, -4, 9}});
  ASSERT_TRUE(line.GetBounds(&lo, &hi));
  // x and y are the extremes over the nodes, but z is the first node's 3 in both corners although
  // the others have 8 and 9.
  EXPECT_EQ(lo, D3DXVECTOR3(-2, -4, 3));
  EXPECT_EQ(hi, D3DXVECTOR3(5, 7, 3));
  QVK_VGeom2D_Loop loop;
  EXPECT_FALSE(loop.GetBounds(&lo, &hi));
}

TEST(CurveShapes, CreateCurveByClassNameConvertsTheNodes) {
  RegisterGeometryClasses();
  QVK_VGeom2D_Polyline line;
  AddShapeNodes(line, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  DS_SafePtr<QVK_VGeom2D_Curve> made = line.CreateCurveByClassName("QVK_VGeom2D_BSpline");
  auto* spline = dynamic_cast<QVK_VGeom2D_BSpline*>(made.Get());
  ASSERT_NE(spline, nullptr);
  ASSERT_NE(spline->GetNode(2), nullptr);
  EXPECT_EQ(spline->GetNode(2)->value, D3DXVECTOR3(10, 10, 0));
  EXPECT_EQ(spline->GetNode(1)->inHandle.value, line.GetNode(1)->inHandle.value);  // corner handles kept
  EXPECT_NE(spline->GetNode(1), line.GetNode(1));                                  // copies, not shared nodes
  EXPECT_FALSE(line.CreateCurveByClassName("QVK_VGeom2D_Rect"));
  EXPECT_FALSE(line.CreateCurveByClassName("QVK_VGeom2D_Nothing"));
}

TEST(CurveShapes, VisitorDispatch) {
  struct Recorder : QVK_GeomVisitor {
    bool VisitPolyline(QVK_VGeom2D_Polyline&, void* a, void*) override {
      seen += 'p';
      // True only when the first argument arrived, so the results below also show that Accept
      // passes it through and hands the visitor's answer back.
      return a != nullptr;
    }
    bool VisitBSpline(QVK_VGeom2D_BSpline&, void*, void*) override {
      seen += 'b';
      return true;
    }
    std::string seen;
  } recorder;
  QVK_VGeom2D_Polyline line;
  QVK_VGeom2D_LineSegment segment;
  QVK_VGeom2D_BSpline spline;
  QVK_VGeom2D_Loop loop;
  int token = 0;
  EXPECT_TRUE(line.Accept(recorder, &token, nullptr));
  EXPECT_TRUE(segment.Accept(recorder, &token, nullptr));
  EXPECT_TRUE(spline.Accept(recorder, nullptr, nullptr));
  // Nothing in the recorder takes a loop, so the answer is false and no letter is added. The
  // segment counts as a polyline, hence two p's.
  EXPECT_FALSE(loop.Accept(recorder, nullptr, nullptr));
  EXPECT_EQ(recorder.seen, "ppb");
}

// ---------------------------------------------------------------------------------------------
// Band

TEST(Band, StartAndEndMapTheLine) {
  QVK_VGeom2D_Stripe band;
  auto* line = static_cast<QVK_VGeom2D_Polyline*>(band.line.value.Get());
  AddShapeNodes(*line, {{0, 0, 0}, {100, 0, 0}});
  band.PassHalfWidth();
  band.start.SetValue(20);
  band.end.SetValue(60);
  float uv[2] = {0.5f, 0.5f};
  D3DXVECTOR3 p, d;
  // u runs between start and end: 20 + 0.5 * (60 - 20) = 40, which is 0.4 of the line's 100 and is
  // written back to uv[0]. PointAtUV further down skips this mapping, so its 0.5 is x 50.
  ASSERT_TRUE(band.PointAt(uv, &p, &d));
  EXPECT_FLOAT_EQ(uv[0], 0.4f);
  EXPECT_VEC3_NEAR(p, D3DXVECTOR3(40, 0, 0), 1e-4f);
  EXPECT_EQ(band.GetSizeU(0), 100.0f);
  EXPECT_EQ(band.GetSizeV(0), 0.0f);  // width 0: no offset anywhere
  ASSERT_TRUE(band.PointAtUV(0.5f, 1.0f, &p, nullptr));
  EXPECT_VEC3_NEAR(p, D3DXVECTOR3(50, 0, 0), 1e-4f);
}

TEST(Band, WidthSpreadsPointsAcrossTheLine) {
  QVK_VGeom2D_Stripe band;
  auto* line = static_cast<QVK_VGeom2D_Polyline*>(band.line.value.Get());
  AddShapeNodes(*line, {{0, 0, 0}, {100, 0, 0}});
  band.width.value.SetValue(20);
  // Comes after the width change so that the new half width, 10, reaches the line. Then y = 10 -
  // 20 * v, for example 10 - 15 = -5 at v 0.75.
  band.PassHalfWidth();
  EXPECT_EQ(band.GetSizeV(0.3f), 20.0f);
  struct Case {
    float v;
    D3DXVECTOR3 position;
  } cases[] = {{0.0f, {50, 10, 0}}, {0.5f, {50, 0, 0}}, {1.0f, {50, -10, 0}}, {0.75f, {50, -5, 0}}};
  for (const Case& c : cases) {
    D3DXVECTOR3 p, d;
    ASSERT_TRUE(band.PointAtUV(0.5f, c.v, &p, &d)) << c.v;
    EXPECT_VEC3_NEAR(p, c.position, 1e-3f) << c.v;
    EXPECT_NEAR(D3DXVec3Length(&d), 1.0f, 1e-5f);
  }
}

TEST(Band, NormalsAndLinesWithoutAnswers) {
  QVK_VGeom2D_Stripe band;
  D3DXVECTOR3 p(3, 3, 3), n;
  float uv[2] = {0.5f, 0.5f};
  EXPECT_FALSE(band.PointAt(uv, &p, nullptr));  // a line without nodes has no point to give
  EXPECT_EQ(p, D3DXVECTOR3(3, 3, 3));
  EXPECT_EQ(*band.NormalAt(&n, {1, 1, 0}), D3DXVECTOR3(1, 0, 0));

  auto cubic = new QVK_VGeom2D_CubicSpline();
  AddShapeNodes(*cubic, {{0, 0, 0}, {10, 0, 0}});
  band.line.SetObject(cubic);
  // The tangent is (1, 0, 0), so its right normal is (0, -1, 0). -0.0f equals 0.0f in the
  // comparison, so the signs of the zeros do not matter here or below.
  EXPECT_EQ(*band.NormalAt(&n, {5, 3, 0}), D3DXVECTOR3(0, -1, -0.0f));  // width 0: the line's right normal
  band.width.value.SetValue(4);
  EXPECT_EQ(*band.NormalAt(&n, {5, 3, 0}), D3DXVECTOR3(-0.0f, 1, 0));  // the side of the point
  EXPECT_EQ(*band.NormalAt(&n, {5, -3, 0}), D3DXVECTOR3(0, -1, 0));
}

}  // namespace
