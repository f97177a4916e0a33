// Band records and the line-strip writer, on plain memory.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/graph.h"
#include "geometry/stripe_mesh.h"
#include "geometry_test_util.h"

namespace {

using geometry_test::ScriptedRand;

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

bool FiniteRecord(const LineSegmentRecord& r) {
  return geometry_test::Finite(r.position) && geometry_test::Finite(r.normalIn) &&
         geometry_test::Finite(r.normalOut) && geometry_test::Finite(r.opposite) && std::isfinite(r.distance) &&
         std::isfinite(r.v);
}

TEST(BandRecords, TraceOfTwoPointsAndItsStrip) {
  const LineSegmentRecords r = BuildTraceSegments({{0, 0, 0}, {10, 0, 0}});
  ASSERT_EQ(r.size(), 2u);
  for (const LineSegmentRecord& record : r) {
    EXPECT_EQ(record.normalIn, D3DXVECTOR3(0, -1, 0));
    EXPECT_EQ(record.normalOut, D3DXVECTOR3(0, -1, 0));
    EXPECT_EQ(record.opposite, D3DXVECTOR3(0, 1, 0));
    EXPECT_EQ(record.flag, 1);
    EXPECT_EQ(record.v, 0.0f);
  }
  EXPECT_EQ(r[1].distance, 10.0f);
  EXPECT_TRUE(BuildTraceSegments({{1, 2, 3}}).empty());

  // 5 vertices and 4 triangles: left, right, middle, left, right.
  BandVertex vertices[8] = {};
  uint16_t indices[16] = {};
  BandStripCursor cursor{vertices, vertices + 8, indices, indices + 16, 0, 7};
  const float tint[4] = {1, 1, 1, 0.5f};
  ASSERT_TRUE(WriteLineStripGeometry(r.data(), r.size(), cursor, Identity(), tint, 2.0f));
  EXPECT_EQ(cursor.vertex - vertices, 5);
  EXPECT_EQ(cursor.index - indices, 12);
  EXPECT_EQ(cursor.indexCount, 12u);
  EXPECT_EQ(cursor.vertexCount, 12u);  // 7 before, 5 written
  const uint16_t expected[12] = {7, 10, 9, 7, 9, 8, 8, 9, 11, 9, 10, 11};
  EXPECT_TRUE(std::equal(expected, expected + 12, indices));
  EXPECT_EQ(vertices[0].y, 0.5f);   // left side: opposite × width / 2
  EXPECT_EQ(vertices[1].y, -0.5f);  // right side: normal in × width / 2
  EXPECT_EQ(vertices[2].x, 5.0f);   // the middle vertex
  EXPECT_EQ(vertices[2].u0, 0.5f);
  EXPECT_EQ(vertices[4].u0, 1.0f);
  EXPECT_EQ(vertices[4].u1, vertices[4].u0);
  EXPECT_EQ(vertices[0].color, 0x7FFFFFFFu);  // alpha 0.5 × 255 truncated
}

TEST(BandRecords, FractalLineMitresItsLeftSide) {
  std::vector<LineSegmentRecords> strips;
  ASSERT_TRUE(BuildFractalLineSegments({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, strips, Identity()));
  ASSERT_EQ(strips.size(), 1u);
  const LineSegmentRecords& r = strips[0];
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].normalIn, D3DXVECTOR3(0, -1, 0));
  EXPECT_EQ(r[1].normalOut, D3DXVECTOR3(1, 0, 0));
  EXPECT_VEC3_NEAR(r[1].opposite, D3DXVECTOR3(-1, 1, 0), 1e-5f);
  EXPECT_EQ(r[0].normalIn, r[0].normalOut);
  EXPECT_EQ(r[2].opposite, -r[2].normalOut);
  EXPECT_EQ(r[1].v, 10.0f);
  EXPECT_EQ(r[2].distance, 1.0f);
  EXPECT_EQ(r[1].distance, 0.5f);

  // The world matrix places the points; fewer than 2 points give nothing.
  D3DXMATRIX shift;
  D3DXMatrixTranslation(&shift, 5, 0, 0);
  ASSERT_TRUE(BuildFractalLineSegments({{0, 0, 0}, {10, 0, 0}}, strips, shift));
  EXPECT_EQ(strips.back()[0].position, D3DXVECTOR3(5, 0, 0));
  EXPECT_FALSE(BuildFractalLineSegments({{0, 0, 0}}, strips, Identity()));
  EXPECT_EQ(strips.size(), 2u);
}

// Zero-length segments repeat the previous normal, and a line of no length at all keeps its
// distances at 0: no record holds a NaN.
TEST(BandRecords, ZeroLengthSegmentsGiveFiniteRecords) {
  const std::vector<std::vector<D3DXVECTOR3>> lines = {
      {{0, 0, 0}, {0, 0, 0}, {10, 0, 0}},
      {{3, 3, 0}, {3, 3, 0}, {3, 3, 0}},
      {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 0, 0}, {20, 5, 0}},
      {{0, 0, 0}, {0, 0, 5}},  // apart in z only
  };
  for (const auto& points : lines) {
    std::vector<LineSegmentRecords> strips;
    ASSERT_TRUE(BuildFractalLineSegments(points, strips, Identity()));
    for (const LineSegmentRecord& r : strips[0]) EXPECT_TRUE(FiniteRecord(r));
    for (const LineSegmentRecord& r : BuildTraceSegments(points)) EXPECT_TRUE(FiniteRecord(r));
  }
  std::vector<LineSegmentRecords> strips;
  BuildFractalLineSegments(lines[0], strips, Identity());
  EXPECT_EQ(strips[0][1].normalIn, D3DXVECTOR3(0, 0, 0));  // copied from before the first segment
  EXPECT_EQ(strips[0][2].normalIn, D3DXVECTOR3(0, -1, 0));
}

TEST(BandRecords, StraightPieceFollowsBothGraphs) {
  float running = 100.0f;
  LineSegmentRecords out;
  // Graphs with only their end points: the start and the end record.
  QVK_VGraph_Line flatWidth, flatAlpha;
  flatWidth.points = {{0, 2}, {1, 4}};
  flatAlpha.points = {{0, 1}, {1, 1}};
  StraightPieceShape piece{50, &flatWidth, 10.0f, &flatAlpha, 0.5f, 1.0f, 1.0f};
  AppendStraightPieceRecords(piece, out, running);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(running, 150.0f);
  EXPECT_EQ(out[0].position, D3DXVECTOR3(100, 0, 0));
  EXPECT_EQ(out[0].width, 20.0f);
  EXPECT_EQ(out[0].colour[3], 0.5f);
  EXPECT_EQ(out[0].normalIn, D3DXVECTOR3(0, -1, 0));
  EXPECT_EQ(out[0].opposite, D3DXVECTOR3(0, 1, 0));
  EXPECT_EQ(out[1].position, D3DXVECTOR3(150, 0, 0));
  EXPECT_EQ(out[1].distance, 1.0f);
  EXPECT_EQ(out[1].v, 150.0f);
  EXPECT_EQ(out[1].width, 40.0f);  // a minimum jitter of 1 keeps the value

  // Inner points of both graphs, merged in increasing x; each jittered value draws once.
  QVK_VGraph_Line width, alpha;
  width.points = {{0, 1}, {0.5f, 3}, {1, 1}};
  alpha.points = {{0, 1}, {0.25f, 0}, {0.75f, 0}, {1, 1}};
  out.clear();
  running = 0.0f;
  StraightPieceShape shaped{200, &width, 1.0f, &alpha, 1.0f, 0.5f, 0.0f};
  const ScriptedRand rand(11);
  AppendStraightPieceRecords(shaped, out, running);
  ASSERT_EQ(out.size(), 5u);
  const float xs[5] = {0, 0.25f, 0.5f, 0.75f, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(out[i].distance, xs[i]);
    EXPECT_EQ(out[i].position.x, 200 * xs[i]);
    EXPECT_EQ(out[i].v, out[i].position.x);
    EXPECT_EQ(out[i].flag, 1);
  }
  EXPECT_EQ(rand.Consumed(), 5);  // the alpha points, the width point and both values of the end
  EXPECT_EQ(out[1].colour[3], 0.0f);
  EXPECT_EQ(out[1].width, 2.0f * (0.5f + 0.5f * rand.Drawn(0)));
  EXPECT_EQ(out[2].width, 3.0f);
  EXPECT_EQ(out[2].colour[3], 0.0f);                  // the alpha graph is 0 at x = 0.5
  EXPECT_EQ(out[4].colour[3], 1.0f * rand.Drawn(4));  // minimum 0: the draw itself
}

TEST(BandRecords, ColourChannelsSaturate) {
  const struct {
    float value;
    uint32_t byte;
  } cases[] = {{0, 0},
               {0.5f, 127},
               {1, 255},
               {1.5f, 255},
               {1000, 255},
               {-0.2f, 0},
               {std::numeric_limits<float>::quiet_NaN(), 0},
               {std::numeric_limits<float>::infinity(), 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(PackBandColour(c.value, 0, 0, 0), c.byte << 16);
    EXPECT_EQ(PackBandColour(0, 0, 0, c.value), c.byte << 24);
    EXPECT_EQ(PackBandColour(1, 1, 1, c.value) & 0x00FFFFFFu, 0x00FFFFFFu);  // never spills
  }
}

// A band that does not fit, or whose indices would pass 16 bits, is not written at all.
TEST(BandRecords, StripWriterStopsAtItsRoomAndAtSixteenBits) {
  const LineSegmentRecords r = BuildTraceSegments({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});  // 8 vertices, 24 indices
  const float tint[4] = {1, 1, 1, 1};
  BandVertex vertices[8] = {};
  uint16_t indices[24] = {};
  const struct {
    size_t vertexRoom, indexRoom;
    uint32_t base;
    bool written;
  } cases[] = {
      {8, 24, 0, true}, {7, 24, 0, false}, {8, 23, 0, false}, {8, 24, 65528, true}, {8, 24, 65529, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    BandStripCursor cursor{vertices, vertices + c.vertexRoom, indices, indices + c.indexRoom, 0, c.base};
    EXPECT_EQ(WriteLineStripGeometry(r.data(), r.size(), cursor, Identity(), tint, 1.0f), c.written);
    EXPECT_EQ(cursor.vertexCount, c.written ? c.base + 8 : c.base);
    EXPECT_EQ(cursor.vertex - vertices, c.written ? 8 : 0);
    if (c.written) {
      for (uint16_t index : indices) EXPECT_GE(uint32_t{index}, c.base);
    }
  }
  BandStripCursor cursor{vertices, vertices + 8, indices, indices + 24, 0, 0};
  EXPECT_TRUE(WriteLineStripGeometry(r.data(), 1, cursor, Identity(), tint, 1.0f));  // nothing to write
  EXPECT_EQ(cursor.vertexCount, 0u);
}

// With 32-bit indices the same band is written past 65,535 vertices, laid out exactly as a 16-bit band
// at base 0, its indices moved by the base and none wrapped.
TEST(BandRecords, WideStripWriterPassesSixteenBits) {
  const LineSegmentRecords r = BuildTraceSegments({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});  // 8 vertices, 24 indices
  const float tint[4] = {1, 1, 1, 1};
  BandVertex narrowVertices[8] = {}, wideVertices[8] = {};
  uint16_t narrow[24] = {};
  uint32_t wide[24] = {};
  BandStripCursor narrowCursor{narrowVertices, narrowVertices + 8, narrow, narrow + 24, 0, 0};
  ASSERT_TRUE(WriteLineStripGeometry(r.data(), r.size(), narrowCursor, Identity(), tint, 1.0f));
  constexpr uint32_t kBase = 65529;
  WideBandStripCursor cursor{wideVertices, wideVertices + 8, wide, wide + 24, 0, kBase};
  ASSERT_TRUE(WriteLineStripGeometry(r.data(), r.size(), cursor, Identity(), tint, 1.0f));
  EXPECT_EQ(cursor.vertexCount, kBase + 8);
  EXPECT_EQ(cursor.indexCount, 24u);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(wide[i], narrow[i] + kBase) << i;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(wideVertices[i].x, narrowVertices[i].x) << i;
    EXPECT_EQ(wideVertices[i].color, narrowVertices[i].color) << i;
  }
  // A 32-bit cursor still refuses a band that does not fit its room.
  WideBandStripCursor cramped{wideVertices, wideVertices + 7, wide, wide + 24, 0, 0};
  EXPECT_FALSE(WriteLineStripGeometry(r.data(), r.size(), cramped, Identity(), tint, 1.0f));
  EXPECT_EQ(cramped.vertexCount, 0u);
}

TEST(BandRecords, IntersectLines2D) {
  D3DXVECTOR3 out(7, 7, 7);
  EXPECT_TRUE(IntersectLines2D({0, 0, 5}, {10, 0, 5}, {3, -1, 0}, {3, 1, 0}, &out));
  EXPECT_EQ(out, D3DXVECTOR3(3, 0, 0));
  out = D3DXVECTOR3(7, 7, 7);
  EXPECT_FALSE(IntersectLines2D({0, 0, 0}, {10, 0, 0}, {0, 1, 0}, {10, 1, 0}, &out));  // parallel
  EXPECT_FALSE(IntersectLines2D({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {10, 1, 0}, &out));   // no line
  EXPECT_EQ(out, D3DXVECTOR3(7, 7, 7));
}

}  // namespace
