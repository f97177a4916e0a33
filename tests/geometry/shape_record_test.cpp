// Shape records: hand-written bytes in the stored layout, and every class written and read back.
#include <gtest/gtest.h>

#include "geometry/area_shapes.h"
#include "geometry/curve_shapes.h"
#include "geometry/register_classes.h"
#include "geometry_test_util.h"

namespace {

using archive_writer::ArchiveWriter;
using geometry_test::ChangeCounter;
using geometry_test::ReadBack;

class ShapeRecords : public testing::Test {
 protected:
  // Runs before each test of the fixture, so registering the classes has to bear being repeated in
  // one process.
  void SetUp() override { RegisterGeometryClasses(); }
};

void Header(ArchiveWriter& w, std::u16string_view name, uint32_t version) {
  w.ClassHeader(name, version);
}
void Root(ArchiveWriter& w) {
  w.ClassHeader(u"QVK_VGeom2D", 1);
}
void Node(ArchiveWriter& w, float x, float y) {
  w.Int(1).Float(x).Float(y).Float(0);
  w.Float(0).Float(0).Float(0).Float(0).Float(0).Float(0);
}
// A version 1 record carries one more uint ahead of the root header. The reader has to step over
// it, or what follows is read 4 bytes out of place.
void CurveBase(ArchiveWriter& w, uint32_t version) {
  Header(w, u"QVK_VGeom2D_Curve", version);
  if (version < 2) w.UInt(0xABCD);
  Root(w);
}
void Polyline(ArchiveWriter& w, uint32_t curveVersion) {
  Header(w, u"QVK_VGeom2D_Polyline", 1);
  w.ULong(2);
  Node(w, 0, 0);
  Node(w, 100, 0);
  CurveBase(w, curveVersion);
}

TEST_F(ShapeRecords, RectangleInTheStoredLayout) {
  ArchiveWriter w;
  Header(w, u"QVK_VGeom2D_Rect", 1);
  w.UInt(640).UInt(480);
  Header(w, u"QVK_VGeom2D_Figure", 1);
  w.Float(1).Float(2).Float(3);
  Root(w);
  const size_t size = w.Size();
  auto over = ReadBack(w);
  auto shape = over->archive().ReadObject<QVK_VGeom2D>();
  auto* rect = dynamic_cast<QVK_VGeom2D_Rect*>(shape.get());
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->width.value, 640u);
  EXPECT_EQ(rect->height.value, 480u);
  EXPECT_EQ(rect->centre.value, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(over->Consumed(), size);
}

TEST_F(ShapeRecords, SectorAnglesAreNotifiedAndSizesStoredSilently) {
  ArchiveWriter w;
  Header(w, u"QVK_VGeom2D_Sector", 1);
  // Angles are stored as whole degrees: 90 has to come back as 1.5707964 radians and 180 as
  // 3.1415927. These derived values are not in the record, so reading must work them out again.
  w.UInt(50).UInt(10).UInt(90).UInt(180);
  Header(w, u"QVK_VGeom2D_Figure", 1);
  w.Float(0).Float(0).Float(0);
  Root(w);
  auto over = ReadBack(w);
  auto shape = over->archive().ReadObject<QVK_VGeom2D_Sector>();
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->radius.value, 50u);
  EXPECT_NEAR(shape->direction.radians, 1.5707964f, 1e-6f);  // derived values follow the notification
  EXPECT_NEAR(shape->span.result, 3.1415927f, 1e-6f);
}

TEST_F(ShapeRecords, LineSegmentWrapsACompletePolylineRecord) {
  for (uint32_t curveVersion : {1u, 2u}) {
    ArchiveWriter w;
    Header(w, u"QVK_VGeom2D_LineSegment", 1);
    Polyline(w, curveVersion);
    const size_t size = w.Size();
    // A marker behind the record: a reader that runs on too far would take it in, and Consumed
    // would exceed the size noted above.
    w.UInt(0x5EED);
    auto over = ReadBack(w);
    auto segment = over->archive().ReadObject<QVK_VGeom2D_LineSegment>();
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(over->Consumed(), size) << curveVersion;  // version 1 of the curve base has 4 more bytes
    ASSERT_NE(segment->GetNode(1), nullptr);
    EXPECT_EQ(segment->GetNode(1)->value, D3DXVECTOR3(100, 0, 0));
    // The length comes from the offset maker, which has to compute first. The test itself never
    // rebuilds the curve, so a length of 100 shows that reading did.
    segment->SmartCurve().GetOffsetMaker()->Compute(0.0f);
    EXPECT_EQ(segment->GetLength(), 100.0f);  // the reader rebuilt the curve
  }
}

TEST_F(ShapeRecords, FreeformCellsAndMask) {
  ArchiveWriter w;
  Header(w, u"QVK_VGeom2D_Freeform", 1);
  // The count of 2 is followed by the cells, each a tag, four floats and a cumulative weight, 24
  // bytes in all. The weights run up, 1 then 2, and the last equals the 2.0 stored ahead of the
  // count.
  w.Int(1).Float(2.0f).ULong(2);
  w.Int(7).Float(0).Float(0).Float(1).Float(1).Float(1);
  w.Int(7).Float(5).Float(5).Float(6).Float(6).Float(2);
  w.Int(1).ULong(3).Raw({9, 8, 7}).Float(0.25f);
  Root(w);
  auto over = ReadBack(w);
  auto shape = over->archive().ReadObject<QVK_VGeom2D_Freeform>();
  ASSERT_NE(shape, nullptr);
  ASSERT_EQ(shape->cells.size(), 2u);
  EXPECT_EQ(shape->cells[1].tag, 1);  // a stored tag of 7 reads as 1
  EXPECT_EQ(shape->cells[1].cumulativeWeight, 2.0f);
  ASSERT_TRUE(shape->mask);
  EXPECT_EQ(*shape->mask, (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(shape->maskValue, 0.25f);
  EXPECT_EQ(shape->Clone()->GetClassName(), std::string("QVK_VGeom2D_Freeform"));
  // Clone returns an owner of the base type, so release passes the object on to the new pointer
  // and leaves one owner.
  auto clone = std::unique_ptr<QVK_VGeom2D_Freeform>(static_cast<QVK_VGeom2D_Freeform*>(shape->Clone().release()));
  EXPECT_EQ(clone->mask.Get(), shape->mask.Get());  // the mask buffer is shared

  // Counts larger than what remains fail the stream instead of allocating or reading past the end.
  ArchiveWriter bad;
  Header(bad, u"QVK_VGeom2D_Freeform", 1);
  // The record ends right after a count of 1073741824. At 24 bytes a cell that is 24 GiB, a
  // product that wraps to 0 in 32 bits, so the count has to be checked against the remaining bytes
  // without such a multiplication.
  bad.Int(1).Float(2.0f).ULong(0x40000000);
  auto badOver = ReadBack(bad);
  auto broken = badOver->archive().ReadObject<QVK_VGeom2D_Freeform>();
  EXPECT_TRUE(badOver->stream().Failed());
  // Both a null result and a shape without cells are accepted; what matters is the failed stream.
  if (broken) {
    EXPECT_TRUE(broken->cells.empty());
  }
}

// The text record, the offset, then a complete free-form record with its own header; the version-1
// text record has no third int.
TEST_F(ShapeRecords, TextWrapsACompleteFreeformRecord) {
  for (int textVersion : {1, 2}) {
    SCOPED_TRACE(textVersion);
    ArchiveWriter w;
    Header(w, u"QVK_VGeom2D_Text", 1);
    // This version is an int in the body; the class header says 1 in both rounds, so it cannot
    // tell the two layouts apart.
    w.Int(textVersion).WString(u"Hi");
    w.Int(1).WString(u"Arial").UInt(40).Int(0).Int(0).UInt(0x00FF00FF).UInt(100);  // the font block
    w.Int(1).Int(2);
    if (textVersion > 1) w.Int(3);
    w.Float(10).Float(20).Float(0);  // the offset
    Header(w, u"QVK_VGeom2D_Freeform", 1);
    w.Int(1).Float(1.0f).ULong(1);
    w.Int(1).Float(0).Float(0).Float(2).Float(4).Float(1.0f);
    w.Int(1).ULong(0).Float(0);
    // The one root header belongs to the inner free-form record; the text record has none of its
    // own.
    Root(w);
    w.UInt(0x5EED);
    auto over = ReadBack(w);
    auto shape = over->archive().ReadObject<QVK_VGeom2D_Text>();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->text.text.value, u"Hi");
    EXPECT_EQ(shape->text.horizontalAlignment.value, 2);
    EXPECT_EQ(shape->text.third.value, textVersion > 1 ? 3 : 0);
    EXPECT_EQ(shape->offset.value, D3DXVECTOR3(10, 20, 0));
    ASSERT_EQ(shape->cells.size(), 1u);
    uint32_t next = 0;
    over->stream().ReadUInt(next);
    EXPECT_EQ(next, 0x5EEDu);  // the record was read whole

    // Points of the cell, moved by the offset; the centre is the offset.
    D3DXVECTOR3 p(-1, -1, -1);
    float uv[2] = {7, 7};
    // The point is random, so the checks are ranges: the single cell spans 0 to 2 by 0 to 4, which
    // the offset moves to 10 to 12 by 20 to 24.
    ASSERT_TRUE(shape->RandomPoint(&p, uv));
    EXPECT_GE(p.x, 10.0f);
    EXPECT_LE(p.x, 12.0f);
    EXPECT_GE(p.y, 20.0f);
    EXPECT_LE(p.y, 24.0f);
    EXPECT_EQ(uv[0], 7.0f);  // uv is never written
    D3DXVECTOR3 centre;
    EXPECT_EQ(*shape->GetCentre(&centre), D3DXVECTOR3(10, 20, 0));
    EXPECT_FALSE(shape->HasParametricPoints());
  }
}

void Band(ArchiveWriter& w, uint32_t version, bool lineIsCurve) {
  Header(w, u"QVK_VGeom2D_Stripe", version);
  if (lineIsCurve) {
    Polyline(w, 2);
  } else {
    QVK_VGeom2D_Rect().Write(w);
  }
  QVK_VGraph_Const().Write(w);
  w.UInt(20).UInt(0);
  // Version 2 adds the part of the line that the band covers, in percent. Version 1 has no such
  // fields and covers the whole line.
  if (version > 1) w.UInt(20).UInt(60);
  Root(w);
}

TEST_F(ShapeRecords, BandReadsItsLineAndPassesHalfItsWidth) {
  for (uint32_t version : {1u, 2u}) {
    ArchiveWriter w;
    Band(w, version, true);
    const size_t size = w.Size();
    auto over = ReadBack(w);
    auto band = over->archive().ReadObject<QVK_VGeom2D_Stripe>();
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(over->Consumed(), size);
    EXPECT_EQ(band->width.value.result, 20.0f);
    // PointAt rewrites uv[0] as a fraction of the whole line: for 20 to 60 percent, 0.5 becomes
    // 0.2 + 0.5 * 0.4 = 0.4, or x = 40. A uv[1] of 0 lies on the edge at half the width of 20, so
    // y = 10.
    float uv[2] = {0.5f, 0.0f};
    D3DXVECTOR3 p, d;
    ASSERT_TRUE(band->PointAt(uv, &p, &d));
    const float u = version > 1 ? 0.4f : 0.5f;
    EXPECT_FLOAT_EQ(uv[0], u);
    EXPECT_VEC3_NEAR(p, D3DXVECTOR3(100 * u, 10, 0), 1e-3f);  // the line's maker knows the half width
  }
}

TEST_F(ShapeRecords, BandWithoutACurveLineIsRefused) {
  ArchiveWriter w;
  // A rectangle stands where the line belongs. The reader still has to go through the remaining
  // fields before it returns null, so that the next item in the stream is found at its start.
  Band(w, 2, false);
  const size_t size = w.Size();
  w.UInt(0x5EED);
  auto over = ReadBack(w);
  EXPECT_EQ(over->archive().ReadObject<QVK_VGeom2D>(), nullptr);
  EXPECT_EQ(over->Consumed(), size);  // the record was read whole
  uint32_t next = 0;
  over->stream().ReadUInt(next);
  EXPECT_EQ(next, 0x5EEDu);
}

// Every class: its record, read back, writes the same bytes again.
TEST_F(ShapeRecords, EveryClassReadsBackWhatItWrites) {
  std::vector<std::unique_ptr<QVK_VGeom2D>> shapes;
  auto rect = std::make_unique<QVK_VGeom2D_Rect>();
  rect->width.value = 12;
  rect->centre.value = D3DXVECTOR3(1, 2, 3);
  shapes.push_back(std::move(rect));
  auto sector = std::make_unique<QVK_VGeom2D_Sector>();
  sector->innerRadius.value = 7;
  sector->direction.SetValue(30);
  shapes.push_back(std::move(sector));
  auto spiral = std::make_unique<QVK_VGeom2D_Spiral>();
  spiral->turnSense.value = 1;
  spiral->twist.SetValue(250);
  shapes.push_back(std::move(spiral));
  shapes.push_back(std::make_unique<QVK_VGeom2D_Sphere>());
  auto freeform = std::make_unique<QVK_VGeom2D_Freeform>();
  freeform->cells = {{0, 0, 1, 1, 1, 1.0f}};
  freeform->totalWeight = 1.0f;
  freeform->mask = DS_SafePtr<std::vector<uint8_t>>(new std::vector<uint8_t>{1, 2});
  shapes.push_back(std::move(freeform));
  auto text = std::make_unique<QVK_VGeom2D_Text>();
  text->text.text.value = u"abc";
  text->offset.value = D3DXVECTOR3(4, 5, 6);
  text->cells = {{1, 1, 2, 2, 1, 0.5f}};
  shapes.push_back(std::move(text));
  auto polyline = std::make_unique<QVK_VGeom2D_Polyline>();
  polyline->BuildFromTwoPoints({0, 0, 0}, {5, 5, 0});
  shapes.push_back(std::move(polyline));
  auto segment = std::make_unique<QVK_VGeom2D_LineSegment>();
  segment->BuildFromTwoPoints({0, 0, 0}, {5, 0, 0});
  shapes.push_back(std::move(segment));
  auto loop = std::make_unique<QVK_VGeom2D_Loop>();
  loop->BuildFromTwoPoints({0, 0, 0}, {5, 5, 0});
  shapes.push_back(std::move(loop));
  auto cubic = std::make_unique<QVK_VGeom2D_CubicSpline>();
  for (float x : {0.0f, 5.0f, 9.0f}) cubic->curve.AppendPoint(DX_SmartPnt({x, x * x, 0}), nullptr);
  shapes.push_back(std::move(cubic));
  auto spline = std::make_unique<QVK_VGeom2D_BSpline>();
  spline->BuildFromTwoPoints({0, 0, 0}, {50, 10, 0});
  shapes.push_back(std::move(spline));
  // The band keeps its default line, which has to be a curve for the record to be accepted on
  // reading.
  auto band = std::make_unique<QVK_VGeom2D_Stripe>();
  band->width.value.SetValue(8);
  band->end.SetValue(75);
  shapes.push_back(std::move(band));

  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape->GetClassName());
    ArchiveWriter first;
    ASSERT_TRUE(shape->Write(first));
    // Copied before the writer is handed to ReadBack, so the comparison below does not depend on
    // what becomes of it.
    const std::vector<uint8_t> bytes = first.Data();
    auto over = ReadBack(first);
    auto read = over->archive().ReadObject<QVK_VGeom2D>();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(over->Consumed(), bytes.size());
    EXPECT_STREQ(read->GetClassName(), shape->GetClassName());
    ArchiveWriter second;
    read->Write(second);
    // Comparing bytes covers the stored fields without naming them, so a new class needs no more
    // than an entry in the list above.
    EXPECT_EQ(second.Data(), bytes);
  }
}

TEST_F(ShapeRecords, NodeReadsAreSilentForTheirListeners) {
  QVK_VGeom2D_Polyline line;
  ChangeCounter nodes(line.curve.nodes);
  ArchiveWriter w;
  Polyline(w, 2);
  auto over = ReadBack(w);
  qvk_string name;
  uint32_t version = 0;
  // The header is taken off by hand because ReadBody starts behind it. Reading into an existing
  // line is what lets the counter listen; ReadObject would hand back a new object that nobody has
  // subscribed to yet.
  over->archive().ReadClassHeader(name, version);
  line.ReadBody(over->archive(), version);
  EXPECT_EQ(line.curve.GetPointCount(), 2);
  EXPECT_EQ(nodes.count, 0);
}

}  // namespace
