// Lines along a path: quad counts and vertices of the ribbon, the head sprite's place, the growing and
// sliding spans and profiles, and the records with the old appearance order.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "archive_writer/records_classic.h"
#include "classic_test_util.h"
#include "particles/classic/path_lines.h"
#include "render/vertex_formats.h"

namespace {

// A straight path from (0, 0) to (100, 0), sampled.
template <class Line>
void StraightPath(Line& line) {
  line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(0.0f, 0.0f, 0.0f)), nullptr);
  line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(100.0f, 0.0f, 0.0f)), nullptr);
  line.RebuildSamples();
}

TEST(PathLines, RibbonQuadCountsFollowTheSamples) {
  QVK_StaticLineCtrl line;
  EXPECT_EQ(line.RibbonQuadCount(0.0f, 50.0f), 0);  // no samples
  StraightPath(line);
  ASSERT_EQ(line.samples.size(), 101u);
  ASSERT_NEAR(line.Length(), 100.0f, 1e-3f);
  struct Case {
    float from, visible;
    int quads;
  } const cases[] = {
      {10.0f, 0.0f, 0},                          // nothing visible
      {0.0f, 0.5f * line.samples[0].length, 1},  // ends inside its first segment
      {0.0f, 500.0f, 101},  // every segment, then the part beyond the end collapses on the last sample
  };
  for (const Case& c : cases) EXPECT_EQ(line.RibbonQuadCount(c.from, c.visible), c.quads) << c.from;
}

TEST(PathLines, RibbonRunsFromTailToHeadAnchoredAtTheHead) {
  QVK_StaticLineCtrl line;
  StraightPath(line);
  line.width.width.SetValue(10);
  const int n = line.RibbonQuadCount(20.0f, 30.0f);
  std::vector<ParticleVertex24> vertices(4 * static_cast<size_t>(n));
  const LineRibbonPoint head = line.WriteRibbon(20.0f, 30.0f, n, vertices.data());
  EXPECT_NEAR(head.position.x, 50.0f, 1e-2f);
  // the first quad starts at the tail, v = visible / repeat length (the width without an image)
  EXPECT_NEAR(vertices[1].x, 20.0f, 1e-3f);
  EXPECT_NEAR(vertices[1].v, 3.0f, 1e-4f);
  EXPECT_NEAR(vertices[1].y - vertices[3].y, 10.0f, 1e-3f);
  // the last ends at the head with v 0
  const ParticleVertex24& last = vertices[vertices.size() - 4];
  EXPECT_NEAR(last.x, 50.0f, 1e-2f);
  EXPECT_EQ(last.v, 0.0f);
  // the head sprite sits 10 across (towards +y for a line running to +x) and 5 ahead
  line.head.emplace_back(new QVK_RoutineParticle(D3DXVECTOR3(0.0f, 0.0f, 0.0f)));
  line.headAcross.value = 10.0f;
  line.headAlong.value = 5.0f;
  line.PlaceHead(head);
  EXPECT_NEAR(line.head.front()->position.x, 55.0f, 1e-2f);
  EXPECT_NEAR(line.head.front()->position.y, 10.0f, 1e-3f);
}

TEST(PathLines, GrowingLineSpanAndProfiles) {
  QVK_GrovingLine line;
  line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(0.0f, 0.0f, 0.0f)), nullptr);
  line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(200.0f, 0.0f, 0.0f)), nullptr);
  line.RebuildSamples();
  float from, to;
  line.VisibleSpan(100.0f, QVK_Timing::kFadingIn, &from, &to);
  EXPECT_NEAR(from, 0.0f, 1e-3f);
  EXPECT_NEAR(to, 100.0f, 1e-3f);
  line.retract.value = 1;
  line.VisibleSpan(100.0f, QVK_Timing::kFadingOut, &from, &to);
  EXPECT_NEAR(from, 100.0f, 1e-2f);
  EXPECT_NEAR(to, 200.0f, 1e-2f);
  // width: head envelope at x / L times tail envelope at (h - x) / L
  line.width.width.SetValue(10);
  line.width.envelope.growUntil.SetValue(50);  // thin at the head, full from L/2 behind it
  line.tailWidthEnvelope.growUntil.SetValue(50);
  line.headDistance = 200.0f;
  EXPECT_NEAR(line.GetWidthAt(0.0f), 0.0f, 1e-4f);
  EXPECT_NEAR(line.GetWidthAt(50.0f), 5.0f, 1e-3f);
  EXPECT_NEAR(line.GetWidthAt(100.0f), 10.0f, 1e-3f);
  EXPECT_NEAR(line.GetWidthAt(150.0f), 5.0f, 1e-3f);
  // a path of no length leaves the profile whole
  QVK_GrovingLine empty;
  empty.width.width.SetValue(10);
  empty.width.envelope.growUntil.SetValue(50);
  EXPECT_EQ(empty.GetWidthAt(0.0f), 10.0f);
}

TEST(PathLines, SlidingLineSpanAndProfile) {
  QVK_SlidingLine line;
  line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(0.0f, 0.0f, 0.0f)), nullptr);
  line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(200.0f, 0.0f, 0.0f)), nullptr);
  line.RebuildSamples();
  line.segmentLength.value = 50;
  struct Case {
    float phase, tail, head;
  } const cases[] = {{0.1f, 0.0f, 25.0f}, {0.9f, 175.0f, 225.0f}, {0.0f, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    float tail, head;
    line.Span(c.phase, &tail, &head);
    EXPECT_NEAR(tail, c.tail, 1e-2f) << c.phase;
    EXPECT_NEAR(head, c.head, 1e-2f) << c.phase;
  }
  line.width.width.SetValue(8);
  line.width.envelope.shrinkFrom.SetValue(50);  // t = 1 - x / S: thin towards the head
  EXPECT_NEAR(line.GetWidthAt(0.0f), 0.0f, 1e-4f);
  EXPECT_NEAR(line.GetWidthAt(12.5f), 4.0f, 1e-4f);
  EXPECT_NEAR(line.GetWidthAt(50.0f), 8.0f, 1e-4f);
  line.segmentLength.value = 0;  // no segment: the whole profile
  EXPECT_EQ(line.GetWidthAt(0.0f), 8.0f);
}

// "QVK_GrovingLine" of `version`, the static and line records written from their tables.
std::vector<uint8_t> GrowingRecord(uint32_t version, uint32_t lineVersion) {
  return classic_test::Written([&](archive_writer::ArchiveWriter& w) {
    w.ClassHeader(u"QVK_GrovingLine", version);
    w.UInt(10).UInt(90).UInt(20).UInt(30);  // tail width envelope
    w.UInt(0).UInt(100).UInt(0).UInt(0);    // tail opacity envelope
    if (version >= 2) w.Int(1);             // retract
    w.ClassHeader(u"QVK_StaticLineCtrl", 1);
    w.UInt(12);                           // width
    w.UInt(5).UInt(95).UInt(0).UInt(0);   // width envelope
    w.UInt(0).UInt(80).UInt(0).UInt(50);  // opacity envelope
    w.ClassHeader(u"QVK_LineCtrl", lineVersion);
    w.ULong(0);  // no path points
    w.Int(1);    // show particles
    w.Int(11).WString(u"Line shape");
    archive_writer::AppearanceRecord look;
    look.particleSize = 7;
    archive_writer::WriteAppearance(w, look, 11);
    w.Float(3.0f).Float(-4.0f);
    if (lineVersion == 1) w.Int(99);
    archive_writer::ControllerRecord base;
    base.appearance.particleSize = 40;
    archive_writer::WriteControllerBase(w, base);
  });
}

TEST(PathLines, GrowingLineRecordsByVersion) {
  struct Case {
    uint32_t version, lineVersion;
    int retract;
    unsigned int lineSize, particleSize;  // version 1 of the line record swaps the looks
  } const cases[] = {{2, 2, 1, 7, 40}, {1, 2, 0, 7, 40}, {2, 1, 1, 40, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "versions " << c.version << "/" << c.lineVersion);
    auto line = classic_test::ReadItem<QVK_GrovingLine>(GrowingRecord(c.version, c.lineVersion));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->tailWidthEnvelope.growUntil.value, 10u);
    EXPECT_EQ(line->tailWidthEnvelope.endScale.value, 30u);
    EXPECT_EQ(line->retract.value, c.retract);
    EXPECT_EQ(line->width.width.value, 12u);
    EXPECT_EQ(line->width.envelope.shrinkFrom.value, 95u);
    EXPECT_EQ(line->opacityEnvelope.endScale.value, 50u);
    EXPECT_EQ(line->showParticles.value, 1);
    EXPECT_EQ(line->headAcross.value, 3.0f);
    EXPECT_EQ(line->headAlong.value, -4.0f);
    EXPECT_EQ(line->lineAppearance.particleSize.value, c.lineSize);
    EXPECT_EQ(line->appearance.particleSize.value, c.particleSize);
    EXPECT_EQ(line->GetKind(), 9);
  }
}

TEST(PathLines, SlidingLineRecord) {
  auto line = classic_test::ReadItem<QVK_SlidingLine>(classic_test::Written([](archive_writer::ArchiveWriter& w) {
    w.ClassHeader(u"QVK_SlidingLine", 1);
    w.UInt(50).Int(1);
    w.ClassHeader(u"QVK_StaticLineCtrl", 1);
    w.UInt(6);
    for (int i = 0; i < 2; ++i) w.UInt(0).UInt(100).UInt(0).UInt(0);
    w.ClassHeader(u"QVK_LineCtrl", 2);
    w.ULong(0).Int(0).Int(11).WString(u"");
    archive_writer::WriteAppearance(w, archive_writer::AppearanceRecord{}, 11);
    w.Float(0.0f).Float(0.0f);
    archive_writer::WriteControllerBase(w, archive_writer::ControllerRecord{});
  }));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->segmentLength.value, 50u);
  EXPECT_EQ(line->mode.value, 1);
  EXPECT_EQ(line->width.width.value, 6u);
}

}  // namespace
