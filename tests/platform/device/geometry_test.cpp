// Where draws land: pre-transformed and transformed quads cover exactly their pixels, culling follows
// Direct3D's winding, vertex colours are ARGB.
#include <gtest/gtest.h>

#include "platform/device/device_fixture.h"
#include "platform/math/d3dx_math.h"

namespace platform::testing {
namespace {

using GeometryTest = DeviceTest;

// Expects `image` to be `inside` on [x0, x1) x [y0, y1) and `outside` elsewhere.
void ExpectRect(const Image& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, D3DCOLOR inside,
                D3DCOLOR outside) {
  int wrong = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
      if ((image.at(x, y) & 0xFFFFFF) != ((in ? inside : outside) & 0xFFFFFF) && wrong++ < 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << Hex(image.at(x, y)) << ", expected "
                      << Hex(in ? inside : outside);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(GeometryTest, PreTransformedQuadCoversExactlyItsPixels) {
  struct Case {
    uint32_t x0, y0, x1, y1;
  };
  for (const Case& c : {Case{0, 0, 64, 48}, Case{3, 5, 4, 6}, Case{10, 7, 31, 40}, Case{63, 47, 64, 48}}) {
    SCOPED_TRACE(::testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
    ClearTo(0xFF000000);
    UseDiffuseColour();
    DrawScreenQuad(static_cast<float>(c.x0), static_cast<float>(c.y0), static_cast<float>(c.x1),
                   static_cast<float>(c.y1), 0xFF102030);
    ExpectRect(Read(), c.x0, c.y0, c.x1, c.y1, 0x102030, 0x000000);
  }
}

TEST_F(GeometryTest, IntegerCornersAddressPixelCentres) {
  // A quad from (2, 3) to (6, 7) has its corners on pixel centres: the top-left fill rule keeps pixels 2..5 and
  // 3..6, the same set a quad from (1.5, 2.5) to (5.5, 6.5) covers.
  ClearTo(0xFF000000);
  UseDiffuseColour();
  const ScreenVertex quad[4] = {{2.f, 3.f, 0.f, 1.f, 0xFFFFFFFF, 0, 0},
                                {6.f, 3.f, 0.f, 1.f, 0xFFFFFFFF, 0, 0},
                                {2.f, 7.f, 0.f, 1.f, 0xFFFFFFFF, 0, 0},
                                {6.f, 7.f, 0.f, 1.f, 0xFFFFFFFF, 0, 0}};
  device().SetFVF(kScreenFvf);
  ASSERT_EQ(device().DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
  ExpectRect(Read(), 2, 3, 6, 7, 0xFFFFFF, 0x000000);
}

TEST_F(GeometryTest, TransformedQuadFollowsRowVectorMatrices) {
  // An ortho projection over the back buffer (y down) and a world translation: row vectors, p' = p * W * V * P.
  ClearTo(0xFF000000);
  UseDiffuseColour();
  D3DXMATRIX projection, world, view;
  D3DXMatrixOrthoOffCenterLH(&projection, 0.f, kWidth, kHeight, 0.f, -5000.f, 5000.f);
  D3DXMatrixTranslation(&world, 10.f, 4.f, 0.f);
  D3DXMatrixIdentity(&view);
  device().SetTransform(D3DTS_PROJECTION, &projection);
  device().SetTransform(D3DTS_VIEW, &view);
  device().SetTransform(D3DTS_WORLD, &world);
  // Pixel edges at -0.5: x 0..8, y 0..5 before the translation.
  const WorldVertex quad[4] = {{-0.5f, -0.5f, 0.f, 0xFF00FF00, 0, 0},
                               {7.5f, -0.5f, 0.f, 0xFF00FF00, 0, 0},
                               {-0.5f, 4.5f, 0.f, 0xFF00FF00, 0, 0},
                               {7.5f, 4.5f, 0.f, 0xFF00FF00, 0, 0}};
  device().SetFVF(kWorldFvf);
  ASSERT_EQ(device().DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(WorldVertex)), D3D_OK);
  ExpectRect(Read(), 10, 4, 18, 9, 0x00FF00, 0x000000);
}

TEST_F(GeometryTest, CullingFollowsScreenWinding) {
  // A triangle clockwise on screen is Direct3D's front face: drawn with CULL_CCW (the default) and CULL_NONE,
  // removed with CULL_CW; the counter-clockwise one the other way round.
  UseDiffuseColour();
  const ScreenVertex clockwise[3] = {{0.f, 0.f, 0.f, 1.f, 0xFFFFFFFF, 0, 0},
                                     {40.f, 0.f, 0.f, 1.f, 0xFFFFFFFF, 0, 0},
                                     {0.f, 40.f, 0.f, 1.f, 0xFFFFFFFF, 0, 0}};
  const ScreenVertex counterClockwise[3] = {clockwise[0], clockwise[2], clockwise[1]};
  struct Case {
    DWORD cull;
    bool clockwiseDrawn, counterClockwiseDrawn;
  };
  for (const Case& c :
       {Case{D3DCULL_CCW, true, false}, Case{D3DCULL_CW, false, true}, Case{D3DCULL_NONE, true, true}}) {
    device().SetRenderState(D3DRS_CULLMODE, c.cull);
    for (bool cw : {true, false}) {
      ClearTo(0xFF000000);
      device().SetFVF(kScreenFvf);
      device().DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw ? clockwise : counterClockwise, sizeof(ScreenVertex));
      const bool drawn = (Read().at(5, 5) & 0xFFFFFF) == 0xFFFFFF;
      EXPECT_EQ(drawn, cw ? c.clockwiseDrawn : c.counterClockwiseDrawn) << "cull " << c.cull << " cw " << cw;
    }
  }
}

TEST_F(GeometryTest, DiffuseColourIsArgb) {
  ClearTo(0xFF000000);
  UseDiffuseColour();
  device().SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device().SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  DrawScreenQuad(0, 0, 8, 8, 0x80C04020);
  EXPECT_TRUE(ColorNear(Read().at(4, 4), 0x80C04020, 0));
}

}  // namespace
}  // namespace platform::testing
