// Shooting lines: the prewarm time and its bound, the tail held a line length behind the head, the
// ribbon's quads and profile from tail to head, and the tears' wrapper record.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "archive_writer/records_classic.h"
#include "classic_test_util.h"
#include "geometry/geometry_test_util.h"
#include "particles/classic/shooting_line.h"
#include "render/vertex_formats.h"

namespace {

using geometry_test::ScriptedRand;

void StraightPath(QVK_ShootingLine& line, float length) {
  line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(0.0f, 0.0f, 0.0f)), nullptr);
  line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(length, 0.0f, 0.0f)), nullptr);
  line.RebuildSamples();
}

TEST(ShootingLine, PrewarmIsTheFlightTimeAndBounded) {
  ScriptedRand rand(2);
  QVK_ShootingLine line;
  StraightPath(line, 500.0f);
  line.shotSpeed.SetValue(100);
  EXPECT_NEAR(line.GetPrewarmTime(), 5.0f, 1e-3f);
  line.shotSpeed.SetValue(0);  // shots that never arrive: no pre-run at all
  EXPECT_EQ(line.GetPrewarmTime(), 0.0f);
  line.Reset();
  EXPECT_TRUE(line.particles.empty());
  line.shotSpeed.SetValue(1);  // 500 s: the pre-run stops at its longest
  line.Reset();
  EXPECT_FALSE(line.particles.empty());
  for (const ShotLinePair& pair : line.lines) EXPECT_LE(pair.head->age, 60.0f + 1e-3f);
}

TEST(ShootingLine, RibbonFromTailToHead) {
  ScriptedRand rand(8);
  QVK_ShootingLine line;
  StraightPath(line, 500.0f);
  line.lineLength.value = 100;
  line.width.width.SetValue(10);
  line.width.envelope.growUntil.SetValue(100);  // width t x 10: 0 at a full-length tail, 10 at the head
  QVK_RoutineParticle shot(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  ShotLinePair pair = line.MakeLinePair(0.0f, shot);
  pair.head->age = 60.0f;
  line.lines.push_back(pair);
  const int n = line.StepLines(0.0f);
  EXPECT_EQ(pair.tail->age, 0.0f);  // the tail waits at the start
  ASSERT_GT(n, 1);
  std::vector<ParticleVertex24> vertices(4 * static_cast<size_t>(n));
  ASSERT_EQ(line.WriteLineRibbon(pair, vertices.data(), n), n);
  // at the tail t = 0.4: 4 wide; at the head t = 1: 10 wide, at the head's place
  EXPECT_NEAR(vertices[1].y - vertices[3].y, 4.0f, 1e-3f);
  EXPECT_NEAR(vertices[1].x, 0.0f, 1e-3f);
  const ParticleVertex24* last = &vertices[vertices.size() - 4];
  EXPECT_NEAR(last[0].y - last[2].y, 10.0f, 1e-3f);
  EXPECT_NEAR(last[0].x, 60.0f, 1e-2f);
  // head and tail inside one segment: the flat end quad only
  line.lines.clear();
  line.lineLength.value = 1;
  pair.head->age = 2.6f;
  line.lines.push_back(pair);
  EXPECT_EQ(line.StepLines(0.0f), 1);
  EXPECT_EQ(line.WriteLineRibbon(pair, vertices.data(), 1), 1);
  // a tail past the path's end takes its line away
  pair.head->age = 700.0f;
  EXPECT_EQ(line.StepLines(0.0f), 0);
  EXPECT_TRUE(line.lines.empty());
}

// Ribbons of wiggling lines written one after another come out as each line alone gives them: nothing of
// one line's walk is left for the next.
TEST(ShootingLine, EachRibbonFollowsItsOwnWiggle) {
  ScriptedRand rand(4);
  QVK_ShootingLine line;
  StraightPath(line, 500.0f);
  line.lineLength.value = 100;
  line.sidewaysOffset.value = 20;
  line.wiggleFrequency.SetValue(1);
  line.width.width.SetValue(4);
  const float phases[] = {0.0f, 1.5f};
  for (const float phase : phases) {
    QVK_RoutineParticle shot(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    shot.sideValue = 1.0f;
    ShotLinePair pair = line.MakeLinePair(phase, shot);
    pair.head->age = 150.0f;
    line.lines.push_back(pair);
  }
  const int n = line.StepLines(0.0f) / 2;
  ASSERT_GT(n, 2);
  const auto ribbon = [&](const ShotLinePair& pair) {
    std::vector<ParticleVertex24> vertices(4 * static_cast<size_t>(n));
    EXPECT_EQ(line.WriteLineRibbon(pair, vertices.data(), n), n);
    std::vector<float> ys;
    for (const ParticleVertex24& v : vertices) ys.push_back(v.y);
    return ys;
  };
  const std::vector<float> first = ribbon(line.lines.front());
  const std::vector<float> second = ribbon(line.lines.back());
  EXPECT_NE(first, second);
  EXPECT_EQ(ribbon(line.lines.front()), first);
  EXPECT_EQ(ribbon(line.lines.back()), second);
  // a clone walks its ribbons by itself
  auto clone = line.Clone();
  auto& copy = static_cast<QVK_ShootingLine&>(*clone);
  std::vector<ParticleVertex24> vertices(4 * static_cast<size_t>(n));
  ASSERT_EQ(copy.WriteLineRibbon(copy.lines.back(), vertices.data(), n), n);
  EXPECT_EQ(vertices[4].y, second[4]);
}

void ShootingBody(archive_writer::ArchiveWriter& w, uint32_t version) {
  w.ClassHeader(u"QVK_ShootingLine", version);
  w.ULong(0).Int(11).WString(u"");
  archive_writer::AppearanceRecord look;
  look.particleSize = 7;
  archive_writer::WriteAppearance(w, look, 11);
  w.Float(0.25f).Float(2.0f).UInt(80).UInt(12).UInt(100);  // intervals, speed, sideways, line length
  w.UInt(6).UInt(0).UInt(100).UInt(0).UInt(0);             // width and its envelope
  w.UInt(3).Int(1).Float(0.0f).Float(0.0f);                // wiggle, show particles, kept values
  archive_writer::ControllerRecord base;
  base.appearance.particleSize = 40;
  archive_writer::WriteControllerBase(w, base);
}

TEST(ShootingLine, RecordsAndTears) {
  struct Case {
    bool tears;
    uint32_t version;
    unsigned int lineSize;
  } const cases[] = {{false, 2, 7}, {false, 1, 40}, {true, 2, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.tears ? "tears " : "shooting ") << c.version);
    const auto bytes = classic_test::Written([&](archive_writer::ArchiveWriter& w) {
      if (c.tears) w.ClassHeader(u"QVK_Tears", 1);
      ShootingBody(w, c.version);
    });
    std::unique_ptr<QVK_ShootingLine> line;
    if (c.tears) {
      line = classic_test::ReadItem<QVK_Tears>(bytes);
    } else {
      line = classic_test::ReadItem<QVK_ShootingLine>(bytes);
    }
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->counter.minInterval.value, 0.25f);
    EXPECT_EQ(line->shotSpeed.result, 80.0f);
    EXPECT_EQ(line->lineLength.value, 100u);
    EXPECT_EQ(line->width.width.value, 6u);
    EXPECT_EQ(line->wiggleFrequency.result, 3.0f);
    EXPECT_EQ(line->lineAppearance.particleSize.value, c.lineSize);
  }
}

}  // namespace
