/*
 * Checks the shapes that a point, direction or normal can be taken from: name lookup and cloning,
 * the mapping from u and v to positions, ray exits, normals, bounds, random sampling and change
 * callbacks. Most cases build a shape with its defaults, adjust a few parameters and compare the
 * results with values worked out by hand. Sampling runs against a scripted random source, so both
 * the values and the number of draws can be checked. Output variables are often preset to odd
 * values such as 7 or -1, which shows whether a query wrote to them.
 */
#include "geometry/area_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/class_registry.h"
#include "geometry/curve_shapes.h"
#include "geometry/register_classes.h"
#include "geometry_test_util.h"
#include "platform/sys/crt_rand.h"

namespace {

using geometry_test::ScriptedRand;

// The spiral reports a name spelled differently from the one it is registered under, so its
// GetClassName result cannot be used to create another one. The eleven shapes in the loop report
// the name they were created by.
TEST(Shapes, ClassNamesAndDefaultsByName) {
  RegisterGeometryClasses();
  EXPECT_STREQ(QVK_VGeom2D_Spiral().GetClassName(), "QVK_VGeom2D_Speral");
  EXPECT_EQ(CreateObjectByName<QVK_VGeom2D>("QVK_VGeom2D_Speral"), nullptr);
  auto spiral = CreateObjectByName<QVK_VGeom2D>("QVK_VGeom2D_Spiral");
  ASSERT_NE(spiral, nullptr);
  EXPECT_STREQ(spiral->GetClassName(), "QVK_VGeom2D_Speral");
  for (const char* name : {"QVK_VGeom2D_Rect", "QVK_VGeom2D_Sector", "QVK_VGeom2D_Sphere", "QVK_VGeom2D_Freeform",
                           "QVK_VGeom2D_Polyline", "QVK_VGeom2D_LineSegment", "QVK_VGeom2D_CubicSpline",
                           "QVK_VGeom2D_Loop", "QVK_VGeom2D_BSpline", "QVK_VGeom2D_Stripe", "QVK_VGeom2D_Text"}) {
    auto shape = CreateObjectByName<QVK_VGeom2D>(name);
    ASSERT_NE(shape, nullptr) << name;
    EXPECT_STREQ(shape->GetClassName(), name);
    // A clone must keep its concrete class even though it is made through the base pointer.
    EXPECT_STREQ(shape->Clone()->GetClassName(), name);
  }
  EXPECT_EQ(CreateObjectByName<QVK_VGeom2D_Curve>("QVK_VGeom2D_Rect"), nullptr);  // checked cast
}

// A position is the centre plus (u - 0.5, v - 0.5) times the size: u = 0.5, v = 0.25 gives x = 0
// and y = -0.25 * 400 = -100.
TEST(Shapes, RectangleTable) {
  const QVK_VGeom2D_Rect rect;  // 600 × 400 at the origin
  struct Case {
    float u, v;
    D3DXVECTOR3 position;
  } points[] = {{0, 0, {-300, -200, 0}}, {1, 1, {300, 200, 0}}, {0.5f, 0.25f, {0, -100, 0}}};
  for (const Case& c : points) {
    D3DXVECTOR3 p, q;
    float uv[2] = {c.u, c.v};
    ASSERT_TRUE(rect.PointAt(uv, &p, nullptr));
    EXPECT_EQ(p, c.position);
    ASSERT_TRUE(rect.PointAtUV(c.u, c.v, &q, nullptr));
    EXPECT_EQ(q, p);
  }
  // The edges belong to the rectangle: x = 300 is inside and 300.5 is not.
  EXPECT_TRUE(rect.Contains({300, 0, 0}));
  EXPECT_FALSE(rect.Contains({300.5f, 0, 0}));
  EXPECT_TRUE(rect.Contains({-300, -200, 0}));

  D3DXVECTOR3 exit;
  // The direction need not have unit length. From the centre along (1, 1) the side x = 300 is 300
  // steps away and y = 200 only 200, so the nearer one ends the ray.
  ASSERT_TRUE(rect.RayExit({0, 0, 0}, {1, 1, 0}, &exit));
  EXPECT_EQ(exit, D3DXVECTOR3(200, 200, 0));  // the side y = 200 is met first
  ASSERT_TRUE(rect.RayExit({0, 0, 0}, {-1, 0, 0}, &exit));
  EXPECT_EQ(exit, D3DXVECTOR3(-300, 0, 0));
  ASSERT_TRUE(rect.RayExit({0, 0, 0}, {3, 2, 0}, &exit));
  EXPECT_EQ(exit, D3DXVECTOR3(300, 200, 0));  // a corner: the horizontal side wins, same point
  // Starting outside and heading away there is no exit, so the return value has to be checked
  // before the point is used.
  EXPECT_FALSE(rect.RayExit({400, 0, 0}, {1, 0, 0}, &exit));

  D3DXVECTOR3 n;
  // The normal is that of the nearest side: (290, 0) lies 10 from x = 300 but 200 from either
  // horizontal side.
  EXPECT_EQ(*rect.NormalAt(&n, {290, 0, 0}), D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(*rect.NormalAt(&n, {0, -190, 0}), D3DXVECTOR3(0, -1, 0));
  EXPECT_EQ(*rect.NormalAt(&n, {290, 190, 0}), D3DXVECTOR3(0, 1, 0));  // equidistant: the y normal

  // The bounds cover x and y only. The 7 left in z shows that a caller must set z itself.
  D3DXVECTOR3 lo(7, 7, 7), hi(7, 7, 7);
  ASSERT_TRUE(rect.GetBounds(&lo, &hi));
  EXPECT_EQ(lo, D3DXVECTOR3(-300, -200, 7));
  EXPECT_EQ(hi, D3DXVECTOR3(300, 200, 7));
  EXPECT_EQ(rect.GetSizeU(0.3f), 600.0f);
  EXPECT_EQ(rect.GetSizeV(0.3f), 400.0f);
  D3DXVECTOR3 t, f;
  ASSERT_TRUE(rect.FrameAt({0, 0, 0}, nullptr, &t, &f));
  EXPECT_EQ(t, D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(f, D3DXVECTOR3(0, 1, 0));
}

// The number and order of draws are part of the behaviour: one draw more or fewer shifts the
// values that every later user of the same sequence gets.
TEST(Shapes, RandomDrawsInTheirOrder) {
  ScriptedRand rand(77);
  D3DXVECTOR3 p;
  float uv[2] = {-1, -1};

  const QVK_VGeom2D_Rect rect;
  ASSERT_TRUE(rect.RandomPoint(&p, uv));
  EXPECT_EQ(rand.Consumed(), 2);
  EXPECT_EQ(uv[0], rand.Drawn(0));
  EXPECT_EQ(uv[1], rand.Drawn(1));
  EXPECT_EQ(p, D3DXVECTOR3(600 * (uv[0] - 0.5f), 400 * (uv[1] - 0.5f), 0));

  rand.Restart();
  QVK_VGeom2D_Sector sector;
  ASSERT_TRUE(sector.RandomPointUniform(&p));
  EXPECT_EQ(rand.Consumed(), 2);
  rand.Restart();
  sector.radius.value = 0;
  ASSERT_TRUE(sector.RandomPointUniform(&p));
  EXPECT_EQ(rand.Consumed(), 1);  // no radius to draw
  EXPECT_EQ(p, D3DXVECTOR3(0, 0, 0));

  rand.Restart();
  QVK_VGeom2D_Spiral spiral;
  ASSERT_TRUE(spiral.RandomPoint(&p, uv));
  EXPECT_EQ(rand.Consumed(), 2);
  // The square root moves samples towards larger u: a draw of 0.25 gives u = 0.5.
  EXPECT_EQ(uv[0], std::sqrt(rand.Drawn(0)));

  rand.Restart();
  // The spiral has just written to uv, so it is reset here to show that the sphere leaves it
  // alone.
  uv[0] = uv[1] = -1;
  QVK_VGeom2D_Sphere sphere;
  ASSERT_TRUE(sphere.RandomPoint(&p, uv));
  EXPECT_EQ(rand.Consumed(), 3);
  EXPECT_EQ(uv[0], -1.0f);  // not written
  // The distance from the centre is linear in the first draw, 0.5 giving 100 of the radius 200, so
  // points are denser near the centre.
  EXPECT_NEAR(D3DXVec3Length(&p), 200 * rand.Drawn(0), 1e-3f);

  rand.Restart();
  D3DXVECTOR3 d;
  rect.RandomDirection(&d);
  EXPECT_EQ(rand.Consumed(), 1);
  EXPECT_NEAR(D3DXVec3Length(&d), 1.0f, 1e-6f);
  EXPECT_EQ(d.z, 0.0f);
}

TEST(Shapes, RandomDirectionAtTheEndsOfTheRange) {
  const QVK_VGeom2D_Rect rect;
  D3DXVECTOR3 d;
  const ScriptedRand zero = ScriptedRand::StartingWith(0);
  rect.RandomDirection(&d);
  EXPECT_EQ(d, D3DXVECTOR3(1, 0, 0));
  const ScriptedRand top = ScriptedRand::StartingWith(32767);
  rect.RandomDirection(&d);
  // The largest draw, 32767, maps to exactly 1 and so to a full turn, almost the same direction as
  // a draw of 0. The exact comparison fixes both the float angle and the minus sign on the sine.
  EXPECT_EQ(d, D3DXVECTOR3(std::cos(6.2831855f), -std::sin(6.2831855f), 0));
}

TEST(Shapes, SectorTable) {
  QVK_VGeom2D_Sector sector;  // a full disc of radius 400
  D3DXVECTOR3 p;
  float uv[2] = {0, 0};
  ASSERT_TRUE(sector.PointAt(uv, &p, nullptr));
  // u runs inwards, from the outer rim at 0 to the inner radius at 1. With an inner radius of 0, u
  // = 1 is the centre whatever v is, as the loop below checks.
  EXPECT_VEC3_NEAR(p, D3DXVECTOR3(-400, 0, 0), 1e-3f);
  for (float v : {0.0f, 0.3f, 1.0f}) {
    float inner[2] = {1, v};
    ASSERT_TRUE(sector.PointAt(inner, &p, nullptr));
    EXPECT_EQ(p, D3DXVECTOR3(0, 0, 0));
  }
  D3DXVECTOR3 n;
  EXPECT_VEC3_NEAR(*sector.NormalAt(&n, {10, 0, 0}), D3DXVECTOR3(1, 0, 0), 1e-6f);  // no inner rim: outwards
  EXPECT_EQ(*sector.NormalAt(&n, {0, 0, 0}), D3DXVECTOR3(0, 0, 0));                 // the centre has no normal

  sector.innerRadius.value = 100;  // a ring: the inner half points inwards
  // The ring runs from 100 to 400, so its middle is at 250: 200 falls in the inner half and 300 in
  // the outer.
  EXPECT_VEC3_NEAR(*sector.NormalAt(&n, {200, 0, 0}), D3DXVECTOR3(-1, 0, 0), 1e-6f);
  EXPECT_VEC3_NEAR(*sector.NormalAt(&n, {300, 0, 0}), D3DXVECTOR3(1, 0, 0), 1e-6f);
  EXPECT_EQ(sector.GetSizeU(0), 300.0f);
  // The size along v is the arc length at the given u, here the inner rim's circumference at u =
  // 1.
  EXPECT_NEAR(sector.GetSizeV(1.0f), 100 * 6.2831855f, 1e-2f);

  // A reversed ring has a negative extent rather than one near 2^32.
  sector.innerRadius.value = 500;
  EXPECT_EQ(sector.GetSizeU(0), -100.0f);
  EXPECT_NEAR(sector.GetSizeV(0), 400 * 6.2831855f, 1e-2f);  // the outer rim, not a wrapped difference

  D3DXVECTOR3 t, f;
  ASSERT_TRUE(sector.FrameAt({0, 10, 0}, nullptr, &t, &f));
  // The first vector points to the centre, the way u grows, and the second is at right angles to
  // it.
  EXPECT_VEC3_NEAR(t, D3DXVECTOR3(0, -1, 0), 1e-6f);
  EXPECT_VEC3_NEAR(f, D3DXVECTOR3(-1, 0, 0), 1e-6f);
}

TEST(Shapes, SpiralArmsAndDegenerateParameters) {
  QVK_VGeom2D_Spiral spiral;  // 3 arms, arm width 45°, twist raw 100
  D3DXVECTOR3 p;
  float uv[2] = {1.0f, 0.5f};
  ASSERT_TRUE(spiral.PointAt(uv, &p, nullptr));
  const float alpha = 45 * 0.017453292f;
  const float tau = 100 * 6.2831855e-6f;
  // With 3 arms v = 0.5 gives 1.5: arm 1, half way across its width. That is 120 + 22.5 degrees,
  // less about 67.9 for the twist at radius 300, so about 74.6 degrees.
  const float theta = 2 * 3.1415927f * 1 / 3 + alpha * 0.5f + -1.0f * 300 * 2 * 3.1415927f * tau;
  EXPECT_VEC3_NEAR(p, D3DXVECTOR3(300 * std::cos(theta), -300 * std::sin(theta), 0), 1e-3f);

  D3DXVECTOR3 t;
  ASSERT_TRUE(spiral.TangentAt({100, 50, 0}, nullptr, &t));
  EXPECT_NEAR(D3DXVec3Length(&t), 1.0f, 1e-5f);

  // No arms, no twist, the centre itself: every answer stays finite.
  spiral.arms.value = 0;
  // Zero arms would otherwise divide the full turn by 0.
  spiral.twist.SetValue(0);
  ASSERT_TRUE(spiral.PointAt(uv, &p, nullptr));
  EXPECT_VEC3_FINITE(p);
  ASSERT_TRUE(spiral.TangentAt({0, 50, 0}, nullptr, &t));
  EXPECT_VEC3_NEAR(t, D3DXVECTOR3(0, 1, 0), 1e-6f);  // straight arms: along the radius
  ASSERT_TRUE(spiral.TangentAt({0, 0, 0}, nullptr, &t));
  EXPECT_VEC3_FINITE(t);
}

TEST(Shapes, SphereAndUnsupportedQueries) {
  const QVK_VGeom2D_Sphere sphere;
  D3DXVECTOR3 t(5, 5, 5), n(6, 6, 6);
  EXPECT_FALSE(sphere.FrameAt({1, 0, 0}, nullptr, &t, &n));
  EXPECT_EQ(t, D3DXVECTOR3(5, 5, 5));
  EXPECT_EQ(n, D3DXVECTOR3(6, 6, 6));
  EXPECT_EQ(*sphere.NormalAt(&n, {0, 3, 0}), D3DXVECTOR3(0, 1, 0));
  float uv[2] = {0.5f, 0.5f};
  D3DXVECTOR3 p(1, 2, 3);
  // The sphere returns true here without setting the position, so success alone does not mean that
  // the point was written.
  EXPECT_TRUE(sphere.PointAt(uv, &p, nullptr));
  EXPECT_EQ(p, D3DXVECTOR3(1, 2, 3));  // writes nothing
  EXPECT_EQ(sphere.GetSizeU(0), 0.0f);
}

TEST(Shapes, FreeformCells) {
  QVK_VGeom2D_Freeform shape;
  D3DXVECTOR3 p(4, 4, 4);
  float uv[2] = {-1, -1};
  ScriptedRand rand(5);
  EXPECT_FALSE(shape.RandomPoint(&p, uv));
  EXPECT_EQ(rand.Consumed(), 0);
  EXPECT_EQ(p, D3DXVECTOR3(4, 4, 4));

  // The first four numbers are the cell's low and high corners; the last is a running total, not
  // the cell's own weight. Totals of 1 and 3 mean weights of 1 and 2, so the second cell is picked
  // twice as often.
  shape.cells = {{0, 0, 10, 10, 1, 1.0f}, {100, 100, 110, 120, 1, 3.0f}};
  shape.totalWeight = 3.0f;
  const ScriptedRand last = ScriptedRand::StartingWith(32767);  // weight 3.0: the second cell
  ASSERT_TRUE(shape.RandomPoint(&p, uv));
  // The first draw picks the cell, the second gives y and the third x.
  EXPECT_EQ(last.Consumed(), 3);
  EXPECT_EQ(p, D3DXVECTOR3(100 + 10 * last.Drawn(2), 100 + 20 * last.Drawn(1), 0));  // y drawn before x
  EXPECT_EQ(uv[0], -1.0f);
  const ScriptedRand first = ScriptedRand::StartingWith(0);
  ASSERT_TRUE(shape.RandomPoint(&p, uv));
  EXPECT_EQ(p, D3DXVECTOR3(10 * first.Drawn(2), 10 * first.Drawn(1), 0));

  // A total weight beyond the last cumulative weight picks the last cell, never the origin.
  shape.totalWeight = 9.0f;
  const ScriptedRand beyond = ScriptedRand::StartingWith(32767);
  ASSERT_TRUE(shape.RandomPoint(&p, uv));
  EXPECT_EQ(p, D3DXVECTOR3(100 + 10 * beyond.Drawn(2), 100 + 20 * beyond.Drawn(1), 0));

  EXPECT_FALSE(shape.HasParametricPoints());
  EXPECT_FALSE(shape.PointAt(uv, &p, nullptr));
  // The centre stays at the origin and is not derived from the cells, which reach from 0 to 110 by
  // 120.
  EXPECT_EQ(*shape.GetCentre(&p), D3DXVECTOR3(0, 0, 0));
}

// A text outline without cells has no point to offer: it says so and leaves the position alone
// instead of moving whatever the caller passed by its offset.
TEST(Shapes, TextWithoutCellsGivesNoPoint) {
  QVK_VGeom2D_Text text;
  text.offset.value = D3DXVECTOR3(5, 6, 7);
  D3DXVECTOR3 p(1, 2, 3);
  float uv[2] = {0, 0};
  ScriptedRand rand(9);
  EXPECT_FALSE(text.RandomPoint(&p, uv));
  EXPECT_EQ(p, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(rand.Consumed(), 0);
}

TEST(Shapes, WatchChangesRestartsOnWatchedParameters) {
  struct Case {
    std::unique_ptr<QVK_VGeom2D> shape;
    std::function<void(QVK_VGeom2D&)> change;
    // The number of callbacks expected from one run of change, counted over all the parameters it
    // sets.
    int calls;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<QVK_VGeom2D_Rect>(),
                   [](QVK_VGeom2D& s) {
                     auto& r = static_cast<QVK_VGeom2D_Rect&>(s);
                     r.width.SetValue(10);
                     r.height.SetValue(10);
                     r.centre.SetValue({1, 1, 1});
                   },
                   3});
  cases.push_back({std::make_unique<QVK_VGeom2D_Sector>(),
                   [](QVK_VGeom2D& s) {
                     auto& r = static_cast<QVK_VGeom2D_Sector&>(s);
                     r.radius.SetValue(10);
                     r.direction.SetValue(90);  // angles are not watched
                     r.span.SetValue(90);
                   },
                   1});
  cases.push_back({std::make_unique<QVK_VGeom2D_Spiral>(),
                   [](QVK_VGeom2D& s) {
                     auto& r = static_cast<QVK_VGeom2D_Spiral&>(s);
                     r.size.SetValue(10);
                     r.arms.SetValue(5);
                   },
                   1});
  cases.push_back({std::make_unique<QVK_VGeom2D_Sphere>(),
                   [](QVK_VGeom2D& s) { static_cast<QVK_VGeom2D_Sphere&>(s).radius.SetValue(10); }, 0});
  for (Case& c : cases) {
    // The callback holds a reference to this counter, so the counter is declared before the set
    // and outlives it.
    int calls = 0;
    MediaCallbackSet set;
    c.shape->WatchChanges(set, [&calls] { ++calls; });
    c.change(*c.shape);
    EXPECT_EQ(calls, c.calls) << c.shape->GetClassName();
    // Clearing the set ends the subscriptions, so repeating the changes must leave the count where
    // it was.
    set.Clear();
    c.change(*c.shape);
    EXPECT_EQ(calls, c.calls) << c.shape->GetClassName();
  }
}

}  // namespace
