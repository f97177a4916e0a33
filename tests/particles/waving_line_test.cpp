// The waving line: a straight ribbon without amplitude, the cut at the straight length when the wave
// lengthens the arc, a line without length, and its record.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "archive_writer/records_classic.h"
#include "classic_test_util.h"
#include "particles/classic/waving_line.h"
#include "render/vertex_formats.h"

namespace {

QVK_WavingLine LineFromTo(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  QVK_WavingLine line;
  line.start.value = a;
  line.end.value = b;
  line.width.width.SetValue(4);
  line.ComputeGeometry();
  return line;
}

// The points lie 100 apart along x and the width is 4, so the outer vertices of each quad must sit
// at y 20 + 2 = 22 and 20 - 2 = 18. With no wave the arc equals the straight length, so nothing is
// cut and all kSegments quads are written.
TEST(WavingLine, WithoutAmplitudeAStraightRibbonEndingAtB) {
  QVK_WavingLine line = LineFromTo(D3DXVECTOR3(10.0f, 20.0f, 0.0f), D3DXVECTOR3(110.0f, 20.0f, 0.0f));
  line.amplitude.value = 0;
  // WriteWave fills four vertices per quad and at most kSegments quads, so this size covers the
  // longest result.
  std::vector<ParticleVertex24> vertices(4 * QVK_WavingLine::kSegments);
  D3DXVECTOR3 endPoint, tangent;
  const int quads = line.WriteWave(1.0f, vertices.data(), &endPoint, &tangent);
  EXPECT_EQ(quads, QVK_WavingLine::kSegments);
  EXPECT_NEAR(endPoint.x, 110.0f, 1e-3f);
  EXPECT_NEAR(endPoint.y, 20.0f, 1e-4f);
  for (int q = 0; q < quads; ++q) {
    EXPECT_NEAR(vertices[4 * q].y, 22.0f, 1e-4f) << q;  // left edges w/2 to +y
    EXPECT_NEAR(vertices[4 * q + 2].y, 18.0f, 1e-4f) << q;
  }
}

TEST(WavingLine, WaveCutAtTheStraightLength) {
  QVK_WavingLine line = LineFromTo(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(100.0f, 0.0f, 0.0f));
  line.amplitude.value = 30;
  std::vector<ParticleVertex24> vertices(4 * QVK_WavingLine::kSegments);
  D3DXVECTOR3 endPoint, tangent;
  const float t = 3.1415927f / 2.0f;  // the first mode at its largest
  const int quads = line.WriteWave(t, vertices.data(), &endPoint, &tangent);
  // The bent line reaches the straight length of 100 before its last segment, so fewer quads are
  // needed.
  EXPECT_LT(quads, QVK_WavingLine::kSegments);
  // arc length along the written points: the straight length
  float arc = 0.0f;
  D3DXVECTOR3 previous = line.PointAt(0, t);
  // PointAt(i) is where quad i starts, so this loop sums the quads - 1 uncut pieces. The last
  // piece is cut short and ends at endPoint, not at PointAt(quads), hence the separate term after
  // the loop.
  for (int i = 1; i < quads; ++i) {
    const D3DXVECTOR3 p = line.PointAt(i, t);
    arc += std::hypot(p.x - previous.x, p.y - previous.y);
    previous = p;
  }
  arc += std::hypot(endPoint.x - previous.x, endPoint.y - previous.y);
  EXPECT_NEAR(arc, 100.0f, 1e-2f);
  // at T = 0 only the second mode shapes the line: none without its weight
  EXPECT_NEAR(line.PointAt(100, 0.0f).y, 0.0f, 1e-5f);
  line.secondMode.SetValue(1);
  // Amplitude 30 times weight 1, on the negative y side.
  EXPECT_NEAR(line.PointAt(100, 0.0f).y, -30.0f, 1e-3f);
}

// Equal ends give no direction to build a ribbon along. WriteWave must then return 0 quads and
// still set endPoint to the shared point, which a caller may read without checking the count.
TEST(WavingLine, CoincidingPointsDrawNothing) {
  QVK_WavingLine line = LineFromTo(D3DXVECTOR3(5.0f, 5.0f, 0.0f), D3DXVECTOR3(5.0f, 5.0f, 0.0f));
  line.amplitude.value = 10;
  std::vector<ParticleVertex24> vertices(4 * QVK_WavingLine::kSegments);
  D3DXVECTOR3 endPoint, tangent;
  EXPECT_EQ(line.WriteWave(0.7f, vertices.data(), &endPoint, &tangent), 0);
  EXPECT_EQ(endPoint, D3DXVECTOR3(5.0f, 5.0f, 0.0f));
}

// The fields carry no names in the stream, so the write order here has to match the read order
// exactly. One value too many or too few shifts everything after it, which the checks on late
// fields such as the end point would show.
TEST(WavingLine, Record) {
  auto line = classic_test::ReadItem<QVK_WavingLine>(classic_test::Written([](archive_writer::ArchiveWriter& w) {
    w.ClassHeader(u"QVK_WavingLine", 1);
    w.UInt(9);                            // width
    w.UInt(10).UInt(90).UInt(0).UInt(0);  // width envelope
    w.Int(11).WString(u"Line shape");
    archive_writer::AppearanceRecord look;
    look.particleSize = 7;
    archive_writer::WriteAppearance(w, look, 11);
    w.UInt(25).UInt(2).Int(1).Float(3.0f).Float(4.0f);  // amplitude, second mode, show, head offsets
    w.ClassHeader(u"DS_StraightLine", 1);
    // Start point (1, 2, 0), then end point (101, 2, 0).
    w.Float(1.0f).Float(2.0f).Float(0.0f).Float(101.0f).Float(2.0f).Float(0.0f);
    archive_writer::WriteControllerBase(w, archive_writer::ControllerRecord{});
  }));
  // A fatal check, because the lines below dereference the pointer.
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->width.width.value, 9u);
  EXPECT_EQ(line->width.envelope.shrinkFrom.value, 90u);
  EXPECT_EQ(line->lineAppearance.particleSize.value, 7u);
  EXPECT_EQ(line->amplitude.value, 25u);
  EXPECT_EQ(line->secondMode.result, 2.0f);
  EXPECT_EQ(line->showParticles.value, 1);
  // The second of the two head offsets written, 4 and not 3.
  EXPECT_EQ(line->headAlong.value, 4.0f);
  EXPECT_EQ(line->end.value, D3DXVECTOR3(101.0f, 2.0f, 0.0f));
  EXPECT_EQ(line->GetKind(), 8);
}

}  // namespace
