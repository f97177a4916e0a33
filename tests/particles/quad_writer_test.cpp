// The quads of picture particles and letters on the CPU: corners through the particle's world matrix,
// the atlas cell and texture rectangle, flips, the background-projected second coordinates, and the
// colour packings of pictures, halos and trails.
#include <gtest/gtest.h>

#include <cstring>

#include "particle_test_util.h"
#include "particles/kernel/node_options.h"
#include "particles/kernel/quad_writer.h"
#include "particles/nodes/stripe_line_node.h"

namespace {

using particle_test::MakeParticle;

// Checks on the CPU how a particle becomes four vertices and how its colour becomes one packed
// value. The picture and letter tests fill a layout and a particle, pass in a world matrix and
// compare the written quad with corners listed by hand. Before any rotation, corners 0 and 1 share
// the left x and corners 2 and 3 the right one, and the even corners have the larger y. The last
// test runs one ParticleWorlds over several particles in turn and holds it to the matrix each
// particle computes for itself.
struct Corner {
  float x, y, u, v;
};

// Positions get a wider tolerance than texture coordinates: they run to tens of units, and a
// corner turned through float sine and cosine does not land exactly on its round value.
void ExpectCorners(const ParticleVertex32 (&quad)[4], const Corner (&expected)[4], const char* what) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(testing::Message() << what << ", corner " << i);
    EXPECT_NEAR(quad[i].x, expected[i].x, 1e-4f);
    EXPECT_NEAR(quad[i].y, expected[i].y, 1e-4f);
    EXPECT_NEAR(quad[i].u0, expected[i].u, 1e-6f);
    EXPECT_NEAR(quad[i].v0, expected[i].v, 1e-6f);
  }
}

D3DXMATRIX Translation(float x, float y) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, 0.0f);
  return m;
}

TEST(PictureQuadTest, CornersCellsAndFlips) {
  PictureQuadLayout layout;
  layout.size = 20.0f;
  layout.du = 0.25f;  // four columns over a picture that fills its texture
  layout.dv = 0.5f;   // two rows
  D3DXMATRIX turned;
  D3DXMatrixRotationZ(&turned, -3.1415927f / 2.0f);

  struct Case {
    const char* what;
    D3DXMATRIX world;
    D3DXVECTOR3 scale;
    // Whole cells counted from 0. Column 2 of cells 0.25 wide starts at u = 2 × 0.25 = 0.5, and
    // row 1 of cells 0.5 high starts at v = 0.5.
    float column, row;
    // Start and end of u, then start and end of v, as fractions of the cell. In column 1, {0, 0.5,
    // 0.5, 1} gives u from (1 + 0) × 0.25 = 0.25 to (1 + 0.5) × 0.25 = 0.375, and v from 0.25 to
    // 0.5.
    float rect[4];
    bool flipH, flipV;
    Corner corners[4];
  };
  // Half the size, 10, is scaled before the world matrix applies, so a scale of 2 by 0.5 gives ±20
  // and ±5. Flips swap texture coordinates only and leave the positions alone. The turn takes (x,
  // y) to (y, −x): corner 0 goes from (−10, 10) to (10, 10) and keeps its texture coordinates.
  const Case cases[] = {
      {"whole first cell at (100, 50)",
       Translation(100.0f, 50.0f),
       {1.0f, 1.0f, 1.0f},
       0.0f,
       0.0f,
       {0.0f, 1.0f, 0.0f, 1.0f},
       false,
       false,
       {{90, 60, 0, 0.5f}, {90, 40, 0, 0}, {110, 60, 0.25f, 0.5f}, {110, 40, 0.25f, 0}}},
      {"cell (2, 1), scaled 2 by 0.5",
       Translation(0.0f, 0.0f),
       {2.0f, 0.5f, 1.0f},
       2.0f,
       1.0f,
       {0.0f, 1.0f, 0.0f, 1.0f},
       false,
       false,
       {{-20, 5, 0.5f, 1.0f}, {-20, -5, 0.5f, 0.5f}, {20, 5, 0.75f, 1.0f}, {20, -5, 0.75f, 0.5f}}},
      {"left half of the cell's texture rectangle",
       Translation(0.0f, 0.0f),
       {1.0f, 1.0f, 1.0f},
       1.0f,
       0.0f,
       {0.0f, 0.5f, 0.5f, 1.0f},
       false,
       false,
       {{-10, 10, 0.25f, 0.5f}, {-10, -10, 0.25f, 0.25f}, {10, 10, 0.375f, 0.5f}, {10, -10, 0.375f, 0.25f}}},
      {"both flips: corner 0 takes (uB, vA)",
       Translation(0.0f, 0.0f),
       {1.0f, 1.0f, 1.0f},
       0.0f,
       0.0f,
       {0.0f, 1.0f, 0.0f, 1.0f},
       true,
       true,
       {{-10, 10, 0.25f, 0}, {-10, -10, 0.25f, 0.5f}, {10, 10, 0, 0}, {10, -10, 0, 0.5f}}},
      {"turned by -90 degrees",
       turned,
       {1.0f, 1.0f, 1.0f},
       0.0f,
       0.0f,
       {0.0f, 1.0f, 0.0f, 1.0f},
       false,
       false,
       {{10, 10, 0, 0.5f}, {-10, 10, 0, 0}, {10, -10, 0.25f, 0.5f}, {-10, -10, 0.25f, 0}}},
  };
  for (const Case& c : cases) {
    ParticleHandle particle = MakeParticle();
    particle->scaleVector = c.scale;
    particle->atlasIndex[0] = c.column;
    particle->atlasIndex[2] = c.row;
    std::copy(c.rect, c.rect + 4, particle->textureRect);
    // One layout serves all cases, so both flips must be set every time; otherwise the double flip
    // would carry over into the turned case.
    layout.flipHorizontal = c.flipH;
    layout.flipVertical = c.flipV;
    ParticleVertex32 quad[4];
    // The result tells whether the background projection was used. Here it was not, and the second
    // coordinates must then repeat the first.
    EXPECT_FALSE(WritePictureQuad(layout, *particle, c.world, 1.0f, quad));
    ExpectCorners(quad, c.corners, c.what);
    for (const ParticleVertex32& vertex : quad) {
      EXPECT_EQ(vertex.u1, vertex.u0) << c.what;
      EXPECT_EQ(vertex.v1, vertex.v0) << c.what;
    }
  }
}

TEST(PictureQuadTest, BackgroundProjectionPutsTheUnscaledQuadOnTheCanvas) {
  PictureQuadLayout layout;
  layout.size = 20.0f;
  layout.canvasWidth = 200.0f;
  layout.canvasHeight = 100.0f;
  ParticleHandle particle = MakeParticle();
  particle->SetFlag(QVK_Particle::kBackgroundProjection);
  particle->scaleVector = D3DXVECTOR3(3.0f, 3.0f, 1.0f);  // scales the quad, not its projection
  particle->background = Translation(100.0f, 50.0f);
  ParticleVertex32 quad[4];
  EXPECT_TRUE(WritePictureQuad(layout, *particle, Translation(0.0f, 0.0f), 1.0f, quad));
  // Half size 10 without the scale of 3, moved by the background matrix to (100, 50). Over the
  // canvas, corner 0 becomes 90 / 200 = 0.45 and 60 / 100 = 0.6.
  const float expected[4][2] = {{90, 60}, {90, 40}, {110, 60}, {110, 40}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(quad[i].u1, expected[i][0] / 200.0f) << i;
    EXPECT_FLOAT_EQ(quad[i].v1, expected[i][1] / 100.0f) << i;
  }
  EXPECT_FLOAT_EQ(quad[0].x, -30.0f);  // the drawn quad keeps its scale

  // A canvas without size projects onto its origin instead of dividing by zero.
  layout.canvasWidth = layout.canvasHeight = 0.0f;
  WritePictureQuad(layout, *particle, Translation(0.0f, 0.0f), 1.0f, quad);
  // Corner 2 held 0.55 and 0.6 after the first call, so these zeros must come from the second.
  EXPECT_EQ(quad[2].u1, 0.0f);
  EXPECT_EQ(quad[2].v1, 0.0f);
}

TEST(PictureQuadTest, ColoursAreClampedBeforeThePacking) {
  const struct {
    // Red is the low byte here but bits 16 to 23 of the D3DCOLOR, so packing swaps red and blue:
    // 0x000080FF has red FF, green 80 and blue 00.
    uint32_t colorref;
    unsigned char opacityByte;
    D3DXVECTOR3 factors;
    float opacity;
    D3DCOLOR expected;
  } cases[] = {
      {0x00FFFFFF, 255, {1.0f, 1.0f, 1.0f}, 1.0f, 0xFFFFFFFF},
      {0x000080FF, 255, {0.5f, 1.0f, 1.0f}, 0.5f, 0x7F7F8000},  // red 255 x 0.5, alpha 0.5 x 255
      {0x00FFFFFF, 128, {1.0f, 1.0f, 1.0f}, 1.5f, 0x80FFFFFF},  // opacity is capped at 1
      {0x00808080, 255, {2.5f, 1.0f, 0.0f}, 1.0f, 0xFFFF8000},  // an overbright factor saturates
      {0x00FFFFFF, 255, {-1.0f, 1.0f, 1.0f}, -0.5f, 0x0000FFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackPictureColour(c.colorref, c.opacityByte, c.factors, c.opacity), c.expected)
        << std::hex << c.colorref << " x " << c.factors.x;
  }
  // Halos and trails round, and hold every channel to 0..255.
  EXPECT_EQ(PackRoundedColour(1.0f, 0.5f, 0.0f, 0.5f), 0x80FF8000u);
  // The arguments run red, green, blue, alpha. 0.999 × 255 = 254.7 rounds to FF, where truncation
  // would give FE.
  EXPECT_EQ(PackRoundedColour(3.0f, -1.0f, 0.999f, 1.0f), 0xFFFF00FFu);
  // Stripe lines truncate the node's and the vertex's product; a vertex alpha above 1 (graphs and
  // factors allow it) saturates instead of spilling into red.
  const float node[4] = {1.0f, 0.5f, 1.0f, 0.8f};
  const float plain[4] = {1.0f, 1.0f, 0.5f, 1.0f};
  // Alpha 0.8 × 1.5 = 1.2 would be 306 and is held at FF, blue ends at 00 instead of going
  // negative, and green 0.5 × 255 = 127.5 truncates to 7F.
  const float overbright[4] = {1.5f, 1.0f, -0.2f, 1.5f};
  EXPECT_EQ(PackStripeLineColour(node, plain), 0xCCFF7F7Fu);
  EXPECT_EQ(PackStripeLineColour(node, overbright), 0xFFFF7F00u);
}

TEST(PictureQuadTest, ALetterShowsThePartOfItsGlyphBetweenItsClipEnds) {
  PictureQuadLayout layout;
  ParticleHandle letter = MakeParticle();
  letter->scaleVector = D3DXVECTOR3(40.0f, 20.0f, 1.0f);
  const float glyph[4] = {0.2f, 0.6f, 0.1f, 0.3f};
  std::copy(glyph, glyph + 4, letter->textureRect);
  letter->clipRect[0] = 0.0f;
  letter->clipRect[1] = 0.5f;
  ParticleVertex32 quad[4];
  WriteLetterQuad(layout, *letter, Translation(5.0f, 7.0f), 1.0f, quad);
  // A letter starts at its position instead of being centred on it. Clip ends 0 and 0.5 of the
  // width 40 give x from 5 to 25, and the same share of the glyph gives u from 0.2 to 0.2 + 0.5 ×
  // 0.4 = 0.4; the height stays whole.
  const Corner expected[4] = {{5, 27, 0.2f, 0.3f}, {5, 7, 0.2f, 0.1f}, {25, 27, 0.4f, 0.3f}, {25, 7, 0.4f, 0.1f}};
  ExpectCorners(quad, expected, "left half");
}

TEST(ParticleWorldsTest, MatchesEachParticlesOwnWorldMatrix) {
  ParticleHandle root = MakeParticle({10.0f, 20.0f, 0.0f});
  root->size = 2.0f;
  root->opacity = 0.5f;
  ParticleHandle other = MakeParticle({-5.0f, 0.0f, 0.0f});
  ParticleVector particles;
  for (int i = 0; i < 4; ++i) {
    ParticleHandle p = MakeParticle({static_cast<float>(i), 1.0f, 0.0f});
    // The parents come in the order root, root, other, root, and the particle added after the loop
    // has none. A value held over from the previous parent would therefore show as a wrong matrix
    // or opacity.
    p->parent = i == 2 ? other : root;
    p->opacity = 0.8f;
    D3DXMatrixRotationZ(&p->rotation, 0.3f * static_cast<float>(i));
    p->size = 0.5f + static_cast<float>(i);
    p->translationOffset = D3DXVECTOR3(0.25f, -1.5f, 2.0f);
    if (i == 3) D3DXMatrixScaling(&p->effect, 1.0f, 3.0f, 1.0f);
    particles.push_back(p);
  }
  particles.push_back(MakeParticle({3.0f, 4.0f, 5.0f}));
  ParticleWorlds worlds;
  for (const ParticleHandle& p : particles) {
    const D3DXMATRIX expected = p->ComputeWorldMatrix();
    const D3DXMATRIX actual = worlds.World(*p);
    for (int r = 0; r < 4; ++r) {
      // Compared exactly, so World must reach the same floats as ComputeWorldMatrix, not merely
      // close ones.
      for (int c = 0; c < 4; ++c) EXPECT_EQ(actual.m[r][c], expected.m[r][c]) << r << ", " << c;
    }
    const float chain = p->parent ? p->opacity * p->parent->GetWorldParam2() : p->opacity;
    EXPECT_FLOAT_EQ(worlds.ChainOpacity(*p), chain);
  }
}

}  // namespace
