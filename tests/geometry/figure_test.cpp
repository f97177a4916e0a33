/*
 * Checks the shapes that random points are drawn from, the gradients, and the records of both.
 * ScriptedRand fixes the shared random sequence, so the tests can predict results from the drawn
 * numbers and also check how many were used; one more or fewer would shift the numbers that later
 * callers get. The random calls add their point to the vector passed in, so its starting value
 * matters. The record tests write an object, read it back by the class name in the record and
 * compare bytes or computed values.
 */
#include "geometry/figure.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/register_classes.h"
#include "geometry_test_util.h"

namespace {

using archive_writer::ArchiveWriter;
using geometry_test::ChangeCounter;
using geometry_test::ReadBack;
using geometry_test::ScriptedRand;

TEST(Figures, DefaultFigureIsAPointThatStillDraws) {
  QVK_CustomFigure param;
  auto* rect = dynamic_cast<QVK_VFigure_Rect*>(param.value.Get());
  ASSERT_NE(rect, nullptr);
  ScriptedRand rand(3);
  D3DXVECTOR3 p(0, 0, 0);
  param.value->RandomPoint(&p);
  EXPECT_EQ(p, D3DXVECTOR3(0, 0, 0));
  // Two numbers are used even though the zero size leaves nothing to choose, so the sequence
  // advances just as it does for a larger rectangle.
  EXPECT_EQ(rand.Consumed(), 2);

  // At the scene origin the direction comes from a third draw.
  rand.Restart();
  D3DXVECTOR3 d;
  param.value->RandomPointAndDirection(&p, &d, false);
  EXPECT_EQ(rand.Consumed(), 3);
  const float phi = rand.Drawn(2) * 360.0f * 3.1415927f / 180.0f;
  EXPECT_VEC3_NEAR(d, D3DXVECTOR3(std::cos(phi), -std::sin(phi), 0), 1e-5f);
  rand.Restart();
  param.value->RandomPointAndDirection(&p, &d, true);
  EXPECT_EQ(rand.Consumed(), 4);  // one more to spin about y
}

TEST(Figures, RectanglePointsAndDirections) {
  QVK_VFigure_Rect rect;
  rect.width.value = 100;
  rect.height.value = 50;
  rect.centre.value = D3DXVECTOR3(10, 20, 30);
  ScriptedRand rand(11);
  D3DXVECTOR3 p(1, 1, 1), d;
  rect.RandomPointAndDirection(&p, &d, false);
  EXPECT_EQ(rand.Consumed(), 2);
  // Each draw picks a place across one side, centred on the figure: x from 10 - 50 to 10 + 50, y
  // from 20 - 25 to 20 + 25. The direction is taken from this point, before the starting (1, 1, 1)
  // is added.
  const D3DXVECTOR3 expected(10 + rand.Drawn(0) * 100 - 50, 20 + rand.Drawn(1) * 50 - 25, 30);
  EXPECT_VEC3_NEAR(p, D3DXVECTOR3(1, 1, 1) + expected, 1e-4f);
  EXPECT_VEC3_NEAR(d, expected / D3DXVec3Length(&expected), 1e-5f);  // away from the scene origin
}

TEST(Figures, GridPoints) {
  QVK_VFigure_Rect rect;
  rect.width.value = 100;
  rect.height.value = 50;
  D3DXVECTOR3 out;
  // Two rows of four cells, 25 by 25 each. Cell 5 is row 1, column 1: x = -50 + 1.5 * 25 = -12.5
  // and y = -25 + 1.5 * 25 = 12.5.
  EXPECT_EQ(*rect.GridPoint(&out, 5, 2, 4), D3DXVECTOR3(-12.5f, 12.5f, 0));
  EXPECT_EQ(*rect.GridPoint(&out, 0, 2, 4), D3DXVECTOR3(-37.5f, -12.5f, 0));
  EXPECT_EQ(*rect.GridPoint(&out, 3, 0, 0), D3DXVECTOR3(0, 0, 0));  // no grid: the centre

  QVK_VFigure_Sector sector;
  sector.outerRadius.value = 100;
  sector.sector.spread.value = 90;
  // Rings are counted from the outside: two of width 50, whose middles are at radius 75 and 25.
  EXPECT_NEAR(D3DXVec3Length(sector.GridPoint(&out, 0, 2, 1)), 75.0f, 1e-4f);
  EXPECT_NEAR(D3DXVec3Length(sector.GridPoint(&out, 1, 2, 1)), 25.0f, 1e-4f);
  // A reversed ring keeps a radius in scale instead of one near 2^32.
  sector.innerRadius.value = 150;
  EXPECT_LT(D3DXVec3Length(sector.GridPoint(&out, 0, 2, 1)), 200.0f);
  EXPECT_EQ(*sector.GridPoint(&out, 0, 2, 0), D3DXVECTOR3(0, 0, 0));
}

TEST(Figures, SectorDrawsAndDirections) {
  QVK_VFigure_Sector sector;
  sector.sector.value = 90;
  sector.sector.spread.value = 20;
  ScriptedRand rand(21);
  D3DXVECTOR3 p(0, 0, 0), d;
  sector.RandomPointAndDirection(&p, &d, false);  // outer radius 0: every point at the centre
  // With no radius to choose, just the angle is drawn; the ring further down uses two numbers.
  EXPECT_EQ(rand.Consumed(), 1);
  EXPECT_EQ(p, D3DXVECTOR3(0, 0, 0));
  EXPECT_NEAR(D3DXVec3Length(&d), 1.0f, 1e-5f);
  // In degrees this is 270 plus or minus 10, as half of a value between -20 and 20 is taken off. A
  // draw of 0.5 gives 270, pointing along -y.
  const float theta = ((360.0f - 90.0f) - (rand.Drawn(0) * 40.0f - 20.0f) * 0.5f) * 0.017453292f;
  EXPECT_VEC3_NEAR(d, D3DXVECTOR3(std::cos(theta), std::sin(theta), 0), 1e-5f);
  rand.Restart();
  sector.RandomPointAndDirection(&p, &d, true);
  EXPECT_EQ(rand.Consumed(), 2);

  sector.outerRadius.value = 100;
  sector.innerRadius.value = 50;
  rand.Restart();
  p = D3DXVECTOR3(0, 0, 0);
  sector.RandomPoint(&p);
  EXPECT_EQ(rand.Consumed(), 2);
  const float q = D3DXVec3Length(&p);
  EXPECT_GE(q, 50.0f - 1e-3f);
  EXPECT_LE(q, 100.0f + 1e-3f);
}

TEST(Figures, BSplineBandFromARecord) {
  RegisterGeometryClasses();
  ArchiveWriter w;
  w.ClassHeader(u"QVK_VFigure_BSpline", 1).ULong(2);
  for (float x : {0.0f, 100.0f})
    w.Int(1).Float(x).Float(0).Float(0).Float(0).Float(0).Float(0).Float(0).Float(0).Float(0);
  // The base part follows with the centre (5, 6, 0). No half-width is written in this version 1
  // record, so the figure reads back with 0.
  w.ClassHeader(u"QVK_VFigure", 1).Float(5).Float(6).Float(0);
  auto over = ReadBack(w);
  auto figure = over->archive().ReadObject<QVK_VFigure_BSpline>();
  ASSERT_NE(figure, nullptr);
  EXPECT_EQ(figure->halfWidth.value, 0u);
  EXPECT_EQ(figure->path.samples.size(), 21u);
  ScriptedRand rand(8);
  D3DXVECTOR3 p(0, 0, 0), d;
  figure->RandomPointAndDirection(&p, &d, true);  // the spin is ignored
  EXPECT_EQ(rand.Consumed(), 2);
  EXPECT_NEAR(p.y, 6.0f, 1e-4f);  // on the path: half-width 0
  // The zero handles make the path a straight line from x 0 to 100, so the first draw is the
  // fraction of the way along it.
  EXPECT_NEAR(p.x, 5.0f + 100.0f * rand.Drawn(0), 0.05f);
  D3DXVECTOR3 out;
  EXPECT_EQ(*figure->GridPoint(&out, 4, 2, 2), D3DXVECTOR3(5, 6, 0));
}

TEST(Figures, ParameterInstallsAndWatches) {
  QVK_CustomFigure param;
  ChangeCounter changes(param);
  const DS_SafePtr<QVK_VFigure> same = param.value;
  param.SetValue(same);
  EXPECT_EQ(changes.count, 0);  // the figure it already holds: nobody is told
  CreateVFigureSector(param, 45, 30, 200);
  // One notice for the whole sector, although angle, spread and radius are set.
  EXPECT_EQ(changes.count, 1);
  auto* sector = dynamic_cast<QVK_VFigure_Sector*>(param.value.Get());
  ASSERT_NE(sector, nullptr);
  EXPECT_EQ(sector->outerRadius.value, 200u);
  EXPECT_EQ(sector->innerRadius.value, 0u);
  EXPECT_EQ(sector->sector.spread.value, 30u);
  EXPECT_EQ(sector->sector.value, 45u);
  EXPECT_NEAR(sector->sector.direction.x, std::cos(0.7853982f), 1e-6f);  // derived values follow
}

TEST(Gradients, ValuesAlongAndAround) {
  // By default the value falls from 1 at (0, 0) to 0 at (100, 100) and is held beyond those ends.
  // Behind the start the linear one stays at 1, while the circular one goes by distance: 10 /
  // 141.42 = 0.0707, so 0.9293.
  const QVK_VGradient_Linear linear;
  struct Case {
    D3DXVECTOR3 p;
    float linear, circular;
  } cases[] = {
      {{0, 0, 0}, 1.0f, 1.0f},          {{100, 100, 0}, 0.0f, 0.0f}, {{50, 50, 0}, 0.5f, 0.5f},
      {{-10, 0, 0}, 1.0f, 0.92928934f}, {{200, 200, 0}, 0.0f, 0.0f},
  };
  QVK_VGradient_Circular circular;
  for (const Case& c : cases) {
    EXPECT_NEAR(linear.ValueAt(c.p), c.linear, 1e-6f);
    EXPECT_NEAR(circular.ValueAt(c.p), c.circular, 1e-6f);
  }
  // Start and end at one point: the start value, never NaN.
  QVK_VGradient_Linear flat;
  flat.end.value = flat.start.value;
  QVK_VGradient_Circular dot;
  dot.end.value = dot.start.value;
  EXPECT_EQ(flat.ValueAt({5, 5, 0}), 1.0f);
  EXPECT_EQ(dot.ValueAt({5, 5, 0}), 1.0f);

  QVK_CustomGradient param;
  ASSERT_NE(dynamic_cast<QVK_VGradient_Linear*>(param.value.Get()), nullptr);
  QVK_CustomGradient copy(param);
  // Copying the parameter shares the gradient object; it does not clone it.
  EXPECT_EQ(copy.value.Get(), param.value.Get());
}

TEST(FigureRecords, EveryClassReadsBackWhatItWrites) {
  RegisterGeometryClasses();
  QVK_VFigure_Rect rect;
  rect.width.value = 3;
  rect.centre.value = D3DXVECTOR3(1, 2, 3);
  QVK_VFigure_Sector sector;
  sector.sector.value = 120;
  sector.outerRadius.value = 9;
  QVK_VFigure_BSpline spline;
  spline.path.AppendPoint(DX_SmartPnt({0, 0, 0}), nullptr);
  spline.path.AppendPoint(DX_SmartPnt({10, 0, 0}), nullptr);
  for (const QVK_VFigure* figure : {static_cast<QVK_VFigure*>(&rect), static_cast<QVK_VFigure*>(&sector),
                                    static_cast<QVK_VFigure*>(&spline)}) {
    SCOPED_TRACE(figure->GetClassName());
    ArchiveWriter first;
    ASSERT_TRUE(figure->Write(first));
    // Saved first, because ReadBack takes the data out of the writer.
    const std::vector<uint8_t> bytes = first.Data();
    auto over = ReadBack(first);
    // Asked for through the base type; the class header in the record decides which figure is
    // built.
    auto read = over->archive().ReadObject<QVK_VFigure>();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(over->Consumed(), bytes.size());
    ArchiveWriter second;
    read->Write(second);
    EXPECT_EQ(second.Data(), bytes);
  }
  auto readSector = [&] {
    ArchiveWriter w;
    sector.Write(w);
    auto over = ReadBack(w);
    return over->archive().ReadObject<QVK_VFigure_Sector>();
  }();
  ASSERT_NE(readSector, nullptr);
  EXPECT_NEAR(readSector->sector.direction.x, std::cos(120 * 0.017453292f), 1e-5f);  // Update ran

  QVK_VGradient_Circular circular;
  circular.startValue.SetValue(40);
  circular.end.value = D3DXVECTOR3(10, 0, 0);
  ArchiveWriter w;
  circular.Write(w);
  const size_t size = w.Size();
  auto over = ReadBack(w);
  auto read = over->archive().ReadObject<QVK_VGradient>();
  ASSERT_NE(dynamic_cast<QVK_VGradient_Circular*>(read.get()), nullptr);
  EXPECT_EQ(over->Consumed(), size);
  // A start value of 40 counts as 0.4; 5 of 10 is halfway to the end value 0, so 0.4 * 0.5 = 0.2.
  EXPECT_NEAR(read->ValueAt({5, 0, 0}), 0.2f, 1e-6f);
}

}  // namespace
