// The ribbon builders of the lines as plain functions: edges by mitre, along the segment and flat,
// the colour bytes, degenerate segments and the width profile.
#include <gtest/gtest.h>

#include <cmath>

#include "particles/classic/line_ribbon.h"
#include "render/vertex_formats.h"

namespace {

// Only position and direction are filled in; the other fields keep the defaults of the point, and
// a test sets what it needs on top. The direction is stored as given, so callers pass unit
// vectors.
LineRibbonPoint PointAt(float x, float y, float dirX, float dirY) {
  LineRibbonPoint p;
  p.position = D3DXVECTOR3(x, y, 0.0f);
  p.direction = D3DXVECTOR3(dirX, dirY, 0.0f);
  return p;
}

// Measured in the x-y plane, which is enough because PointAt puts its points at z = 0.
float EdgeDistance(const LineRibbonPoint& p, const D3DXVECTOR3& edge) {
  return std::hypot(edge.x - p.position.x, edge.y - p.position.y);
}

using Builder = void (*)(ParticleVertex24*, const LineRibbonPoint&, float, LineRibbonPoint&);

// A mitred edge lies at half width / cos(turn), so 5 / 0.5 = 10 at 60 degrees. At 90 degrees the
// cosine is 0 and the cap of 4 * 5 = 20 takes over. The other two builders stay at 5 in spite of
// the turn.
TEST(LineRibbon, EdgeDistanceOfEachBuilder) {
  const float c60 = 0.5f, s60 = std::sqrt(3.0f) / 2.0f;
  struct Case {
    const char* what;
    Builder build;
    float dirX, dirY;  // direction of the new point; the segment runs along +x
    float expected;    // distance of either edge from the centre, for width 10
  } const cases[] = {
      {"mitre, straight", AppendRibbonQuadMitred, 1.0f, 0.0f, 5.0f},
      {"mitre, turned 60 degrees", AppendRibbonQuadMitred, c60, s60, 10.0f},
      // Square to the segment: the mitre would be endless; it stops at four half widths.
      {"mitre, perpendicular", AppendRibbonQuadMitred, 0.0f, 1.0f, 20.0f},
      {"along segment, turned 60 degrees", AppendRibbonQuadAlongSegment, c60, s60, 5.0f},
      {"flat, turned 60 degrees", AppendRibbonQuadFlat, c60, s60, 5.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineRibbonPoint previous = PointAt(0.0f, 0.0f, 1.0f, 0.0f);
    // The quad starts from the edges of the previous point, so they have to be set before the
    // builder runs.
    SetRibbonStartEdges(previous, 10.0f);
    LineRibbonPoint next = PointAt(20.0f, 0.0f, c.dirX, c.dirY);
    ParticleVertex24 quad[4];
    c.build(quad, previous, 10.0f, next);
    EXPECT_EQ(next.edged, 1.0f);
    EXPECT_NEAR(EdgeDistance(next, next.left), c.expected, 1e-3f);
    EXPECT_NEAR(EdgeDistance(next, next.right), c.expected, 1e-3f);
    EXPECT_TRUE(std::isfinite(next.left.x) && std::isfinite(next.left.y));
  }
}

// Vertices 0 and 1 lie on the +y side with u = 1, 2 and 3 on the -y side with u = 0, the new point
// first in each pair. Width 4 puts the edges at y = 2 and -2. Each vertex takes v and colour from
// its own point.
TEST(LineRibbon, QuadVerticesJoinPreviousAndNewPoints) {
  LineRibbonPoint previous = PointAt(0.0f, 0.0f, 1.0f, 0.0f);
  previous.v = 0.0f;
  // Half alpha is 127.5 of 255 and rounds up to 128, the 0x80 in the top byte below.
  previous.colour[3] = 0.5f;
  SetRibbonStartEdges(previous, 4.0f);
  LineRibbonPoint next = PointAt(10.0f, 0.0f, 1.0f, 0.0f);
  next.v = 2.5f;
  ParticleVertex24 quad[4];
  AppendRibbonQuadMitred(quad, previous, 4.0f, next);
  struct Expect {
    float x, y, u, v;
    uint32_t colour;
  } const expected[4] = {{10.0f, 2.0f, 1.0f, 2.5f, 0xFFFFFFFF},
                         {0.0f, 2.0f, 1.0f, 0.0f, 0x80FFFFFF},
                         {10.0f, -2.0f, 0.0f, 2.5f, 0xFFFFFFFF},
                         {0.0f, -2.0f, 0.0f, 0.0f, 0x80FFFFFF}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(quad[i].x, expected[i].x, 1e-5f);
    EXPECT_NEAR(quad[i].y, expected[i].y, 1e-5f);
    EXPECT_EQ(quad[i].u, expected[i].u);
    EXPECT_EQ(quad[i].v, expected[i].v);
    EXPECT_EQ(quad[i].color, expected[i].colour);
  }
}

// Two points at (3, 4) leave no segment to derive edges from. The new point then takes v = 7 and
// direction (0, 1) from the previous one in place of its own 9 and (1, 0).
TEST(LineRibbon, ZeroLengthSegmentRepeatsThePreviousPoint) {
  for (Builder build : {Builder(AppendRibbonQuadMitred), Builder(AppendRibbonQuadAlongSegment)}) {
    LineRibbonPoint previous = PointAt(3.0f, 4.0f, 0.0f, 1.0f);
    previous.v = 7.0f;
    SetRibbonStartEdges(previous, 2.0f);
    LineRibbonPoint next = PointAt(3.0f, 4.0f, 1.0f, 0.0f);
    next.v = 9.0f;
    ParticleVertex24 quad[4];
    build(quad, previous, 2.0f, next);
    EXPECT_EQ(next.v, 7.0f);
    EXPECT_EQ(next.direction.y, 1.0f);
    EXPECT_EQ(quad[0].x, quad[1].x);
    EXPECT_EQ(quad[2].y, quad[3].y);
  }
}

// NaN has to be caught before the conversion, since turning it into an integer is undefined in
// C++; it is expected to give 0.
TEST(LineRibbon, ColourChannelsClampAndRound) {
  struct Case {
    float c;
    uint8_t byte;
  } const cases[] = {{1.2f, 255}, {1.0f, 255}, {-0.1f, 0}, {0.0f, 0}, {0.5f, 128}, {NAN, 0}};
  for (const Case& c : cases) EXPECT_EQ(EncodeRibbonChannel(c.c), c.byte) << c.c;
  const float rgba[4] = {1.0f, 0.5f, 0.0f, 0.2f};
  // Alpha is the top byte, then red, green and blue: 0.2 * 255 = 51 = 0x33, then FF, 80 and 00.
  EXPECT_EQ(EncodeRibbonColour(rgba), 0x33FF8000u);
}

// The factor rises from s at t = 0 to 1 at t = a, holds until b, then falls to e at t = 1. With a
// = 0.25 and s = 0.5, t = 0.125 is halfway up: 0.75. With b = 0.75 and e = 0, t = 0.875 is halfway
// down: 0.5.
TEST(LineRibbon, EnvelopeShapesWidth) {
  struct Case {
    float a, b, s, e, t, factor;
  } const cases[] = {
      {0.0f, 1.0f, 0.0f, 0.0f, 0.3f, 1.0f},  // default: flat
      {0.25f, 0.75f, 0.5f, 0.0f, 0.125f, 0.75f},
      {0.25f, 0.75f, 0.5f, 0.0f, 0.875f, 0.5f},
      {0.0f, 1.0f, 0.0f, 0.4f, 1.0f, 1.0f},
      {0.0f, 1.0f, 0.0f, 0.4f, 1.5f, 0.4f},  // past a shrink that starts at the end: the end scale
  };
  for (const Case& c : cases) EXPECT_NEAR(EnvelopeFactor(c.a, c.b, c.s, c.e, c.t), c.factor, 1e-6f) << c.t;
  // Only the width is set, so the default flat envelope must leave 8 unchanged at both ends.
  LineWidthBlock block;
  block.width.SetValue(8);
  EXPECT_FLOAT_EQ(block.At(0.0f), 8.0f);
  EXPECT_FLOAT_EQ(block.At(1.0f), 8.0f);
}

}  // namespace
