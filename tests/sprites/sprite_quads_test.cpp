// The sprite quad builders and the colour of a particle sprite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sprites/generators/particles_obj.h"

namespace {

// Positions are computed and get a tolerance; texture coordinates are compared exactly.
void ExpectCorner(const ParticleVertex24& v, float x, float y, float u, float tv) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_EQ(v.u, u);
  EXPECT_EQ(v.v, tv);
}

TEST(SpriteQuads, AxisAlignedAndOrientedCornersInDrawOrder) {
  // Width 4 and height 2 around (10, 20) give x from 8 to 12 and y from 19 to 21. The corners run
  // left before right, and within each side the larger y first, which carries texture v = 1.
  const SpriteQuad q = MakeSpriteQuad(4, 2, 10, 20, 5);
  ExpectCorner(q[0], 8, 21, 0, 1);
  ExpectCorner(q[1], 8, 19, 0, 0);
  ExpectCorner(q[2], 12, 21, 1, 1);
  ExpectCorner(q[3], 12, 19, 1, 0);
  for (const auto& v : q) {
    EXPECT_EQ(v.z, 5.0f);
    EXPECT_EQ(v.color, 0xFFFFFFFFu);
  }
  // A quarter turn: the width runs along y.
  const SpriteQuad o =
      MakeOrientedSpriteQuad(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 4, 0), D3DXVECTOR3(-2, 0, 0), 1);
  // The first corner is the centre minus half the width vector plus half the height vector: (0,
  // -2) + (-1, 0) = (-1, -2).
  ExpectCorner(o[0], -1, -2, 0, 1);
  ExpectCorner(o[1], 1, -2, 0, 0);
  ExpectCorner(o[2], -1, 2, 1, 1);
  ExpectCorner(o[3], 1, 2, 1, 0);
}

TEST(SpriteQuads, SegmentQuadTapersAndKeepsTextureCoordinates) {
  ParticleVertex24 quad[4] = {};
  // Each corner gets its own u and v beforehand, so any write to them by the builder would show in
  // the checks below.
  for (int i = 0; i < 4; ++i) quad[i].u = quad[i].v = static_cast<float>(i);
  // The widths 4 and 2 are full widths: the quad reaches 2 to each side at the start and 1 at the
  // end.
  MakeSegmentQuad(10, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), 4, 2, quad);
  ExpectCorner(quad[0], 0, 2, 0, 0);
  ExpectCorner(quad[1], 0, -2, 1, 1);
  ExpectCorner(quad[2], 10, 1, 2, 2);
  ExpectCorner(quad[3], 10, -1, 3, 3);
  EXPECT_EQ(quad[3].color, 0xFFFFFFFFu);
  // A zero length gives a line with no width, never non-finite positions.
  MakeSegmentQuad(0, D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(0, 0, 0), 4, 2, quad);
  for (const auto& v : quad) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

TEST(SpriteQuads, ParticleColourPacking) {
  struct Case {
    uint32_t colourref;
    unsigned int transparency;
    float channel, factor;
    D3DCOLOR expected;
  };
  // NaN compares false with every number, so a plain range check can let it through; the table
  // expects it to give alpha 0, while infinity gives full alpha.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {0x00FF8000, 0, 1.0f, 1.0f, 0xFF0080FFu},  // COLORREF 0x00BBGGRR becomes ARGB
      {0x00FFFFFF, 0, 1.0f, 0.5f, 0x80FFFFFFu},  // 127.5 + 0.5 truncated
      {0x00FFFFFF, 0, -1.0f, 1.0f, 0x00FFFFFFu},
      {0x00FFFFFF, 0, 3.0f, 1.0f, 0xFFFFFFFFu},
      {0x00FFFFFF, 50, 1.0f, 1.0f, 0x7FFFFFFFu},  // opacity byte 127 (2.55 x 50 off 255, truncated)
      {0x00000000, 0, nan, 1.0f, 0x00000000u},
      {0x00000000, 0, 1.0f, std::numeric_limits<float>::infinity(), 0xFF000000u},
  };
  for (const Case& c : cases) {
    SmartCOLORREF colour(c.colourref);
    // The value set is a transparency in percent although the member is called opacity: 0 leaves
    // the sprite opaque and 50 gives alpha 127.
    colour.opacity.SetValue(c.transparency);
    EXPECT_EQ(SpriteColour(colour, c.channel, c.factor), c.expected)
        << std::hex << c.colourref << " " << c.channel;
  }
}

}  // namespace
