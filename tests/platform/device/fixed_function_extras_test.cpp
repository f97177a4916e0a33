// Fixed-function features beyond plain texturing, checked by pixels: bump environment mapping from signed
// textures, texture coordinates generated from camera-space positions through a texture transform, A8 textures,
// one directional light with its specular highlight, mirrored addressing and user clip planes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/device/device_fixture.h"
#include "platform/math/d3dx_math.h"

namespace {

using platform::ComPtr;
using platform::Texture;
using platform::testing::DeviceTest;

constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

DWORD FloatBits(float f) {
  DWORD bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

class FixedFunctionExtras : public DeviceTest {
 protected:
  // Four columns: red, green, blue, white; point-sampled.
  ComPtr<Texture> Columns() { return MakeTexture(4, 1, {kRed, kGreen, kBlue, kWhite}); }

  void PointSampling(DWORD sampler) {
    device().SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device().SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  }

  // A 1 x 1 signed texture holding (du, dv) as fractions of the format's largest value.
  ComPtr<Texture> Offsets(D3DFORMAT format, float du, float dv) {
    ComPtr<Texture> texture;
    EXPECT_EQ(device().CreateTexture(1, 1, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    if (format == D3DFMT_V8U8) {
      const int8_t texel[2] = {static_cast<int8_t>(du * 127), static_cast<int8_t>(dv * 127)};
      std::memcpy(locked.pBits, texel, sizeof texel);
    } else {
      const int16_t texel[2] = {static_cast<int16_t>(du * 32767), static_cast<int16_t>(dv * 32767)};
      std::memcpy(locked.pBits, texel, sizeof texel);
    }
    texture->UnlockRect(0);
    return texture;
  }
};

TEST_F(FixedFunctionExtras, BumpStageMovesTheNextStagesCoordinates) {
  struct Row {
    D3DFORMAT format;
    DWORD op;
    float du, dv;
    float m00, m01, m10, m11;
    float luminanceScale;
    D3DCOLOR expected;  // at pixel (4, 24), u 0.07 on the columns texture
  };
  const Row rows[] = {
      {D3DFMT_V8U8, D3DTOP_BUMPENVMAP, 0.0f, 0.0f, 1, 0, 0, 1, 1, kRed},          // no offset
      {D3DFMT_V8U8, D3DTOP_BUMPENVMAP, 0.5f, 0.0f, 0.5f, 0, 0, 0.5f, 1, kGreen},  // u + 0.25
      {D3DFMT_V16U16, D3DTOP_BUMPENVMAP, 0.5f, 0.0f, 1, 0, 0, 1, 1, kBlue},       // u + 0.5
      {D3DFMT_V16U16, D3DTOP_BUMPENVMAP, 0.0f, 0.5f, 0, 0, 1, 0, 1, kBlue},       // dv moves u through m10
      {D3DFMT_V8U8, D3DTOP_BUMPENVMAP, 0.5f, 0.0f, 0, 0, 0, 0, 1, kRed},          // zero matrix
      {D3DFMT_V8U8, D3DTOP_BUMPENVMAPLUMINANCE, 0.5f, 0.0f, 0.5f, 0, 0, 0.5f, 0.5f, 0xFF008000},  // halved
  };
  const ComPtr<Texture> columns = Columns();
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.format << " " << row.op << " " << row.du << " " << row.dv);
    ClearTo(0xFF000000);
    const ComPtr<Texture> offsets = Offsets(row.format, row.du, row.dv);
    device().SetTexture(0, offsets.Get());
    device().SetTexture(1, columns.Get());
    PointSampling(0);
    PointSampling(1);
    device().SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device().SetTextureStageState(0, D3DTSS_COLOROP, row.op);
    device().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device().SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device().SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device().SetTextureStageState(0, D3DTSS_BUMPENVMAT00, FloatBits(row.m00));
    device().SetTextureStageState(0, D3DTSS_BUMPENVMAT01, FloatBits(row.m01));
    device().SetTextureStageState(0, D3DTSS_BUMPENVMAT10, FloatBits(row.m10));
    device().SetTextureStageState(0, D3DTSS_BUMPENVMAT11, FloatBits(row.m11));
    device().SetTextureStageState(0, D3DTSS_BUMPENVLSCALE, FloatBits(row.luminanceScale));
    device().SetTextureStageState(0, D3DTSS_BUMPENVLOFFSET, FloatBits(0.0f));
    device().SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device().SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device().SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    DrawScreenQuad(0, 0, kWidth, kHeight, kWhite);
    EXPECT_TRUE(platform::testing::ColorNear(Read().at(4, 24), row.expected, 2)) << std::hex << Read().at(4, 24);
  }
}

TEST_F(FixedFunctionExtras, CameraSpacePositionsThroughTheTextureTransformPickTheTexel) {
  const ComPtr<Texture> columns = Columns();
  ClearTo(0xFF000000);
  // The view moves the scene 16 units right: a quad from x -16 to 48 fills the 64-pixel target, and its camera
  // space runs from 0 to 64.
  D3DXMATRIX world, view, projection, texture;
  D3DXMatrixIdentity(&world);
  D3DXMatrixTranslation(&view, 16.0f, 0.0f, 0.0f);
  D3DXMatrixOrthoOffCenterLH(&projection, 0.0f, kWidth, kHeight, 0.0f, 0.0f, 1.0f);
  D3DXMatrixScaling(&texture, 1.0f / kWidth, 1.0f, 1.0f);
  device().SetTransform(D3DTS_WORLD, &world);
  device().SetTransform(D3DTS_VIEW, &view);
  device().SetTransform(D3DTS_PROJECTION, &projection);
  device().SetTransform(D3DTS_TEXTURE1, &texture);
  device().SetRenderState(D3DRS_LIGHTING, FALSE);
  device().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device().SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device().SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device().SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION | 1);
  device().SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  device().SetTexture(1, columns.Get());
  PointSampling(1);
  const platform::testing::WorldVertex quad[4] = {{-16, kHeight, 0.5f, kWhite, 0, 1},
                                                  {-16, 0, 0.5f, kWhite, 0, 0},
                                                  {48, kHeight, 0.5f, kWhite, 1, 1},
                                                  {48, 0, 0.5f, kWhite, 1, 0}};
  device().SetFVF(platform::testing::kWorldFvf);
  device().DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
  const auto image = Read();
  EXPECT_EQ(image.at(4, 10), kRed);
  EXPECT_EQ(image.at(20, 10), kGreen);
  EXPECT_EQ(image.at(40, 10), kBlue);
  EXPECT_EQ(image.at(60, 10), kWhite);

  // With the transform disabled the stage reads camera-space x itself: far past 1, clamped to the last column.
  device().SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device().SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  device().DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
  EXPECT_EQ(Read().at(20, 10), kWhite);
}

TEST_F(FixedFunctionExtras, A8TexturesReadAsBlackWithTheirAlpha) {
  ComPtr<Texture> texture;
  ASSERT_EQ(device().CreateTexture(1, 1, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  *static_cast<uint8_t*>(locked.pBits) = 0x80;
  texture->UnlockRect(0);
  ClearTo(kWhite);
  device().SetTexture(0, texture.Get());
  device().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device().SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device().SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device().SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device().SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device().SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  DrawScreenQuad(0, 0, kWidth, kHeight, kWhite);
  // Half of the black texel over white; the target's alpha is blended the same way.
  EXPECT_TRUE(platform::testing::ColorNear(Read().at(10, 10), 0xBF7F7F7F, 2)) << std::hex << Read().at(10, 10);
}

TEST_F(FixedFunctionExtras, OneDirectionalLightWithMaterialAndSpecular) {
  struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR color;
  };
  // A quad facing the camera (normal towards -z) at depth 10, red vertex colours as the diffuse material.
  const Vertex quad[4] = {{-1, -1, 10, 0, 0, -1, kRed},
                          {-1, 1, 10, 0, 0, -1, kRed},
                          {1, -1, 10, 0, 0, -1, kRed},
                          {1, 1, 10, 0, 0, -1, kRed}};
  struct Row {
    bool enabled;
    float dz;  // light direction (0, 0, dz)
    bool specular;
    D3DCOLOR expected;
  };
  const Row rows[] = {
      {false, 1, false, 0xFF000000},  // no light: emissive and ambient only
      {true, 1, false, kRed},         // straight onto the face
      {true, -1, false, 0xFF000000},  // from behind
      {true, 1, true, kWhite},        // the highlight added after the stages
      {true, -1, true, 0xFF000000},   // no highlight on an unlit face
  };
  D3DXMATRIX identity, projection;
  D3DXMatrixIdentity(&identity);
  D3DXMatrixOrthoLH(&projection, 2.0f, 2.0f, 0.0f, 100.0f);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.enabled << " " << row.dz << " " << row.specular);
    ClearTo(0xFF000000);
    device().SetTransform(D3DTS_WORLD, &identity);
    device().SetTransform(D3DTS_VIEW, &identity);
    device().SetTransform(D3DTS_PROJECTION, &projection);
    D3DMATERIAL9 material{};
    material.Diffuse = {0, 0, 0, 1};
    material.Specular = {1, 1, 1, 0};
    material.Power = 4;
    device().SetMaterial(&material);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Specular = {1, 1, 1, 0};
    light.Direction = {0, 0, row.dz};
    device().SetLight(0, &light);
    device().LightEnable(0, row.enabled ? TRUE : FALSE);
    device().SetRenderState(D3DRS_LIGHTING, TRUE);
    device().SetRenderState(D3DRS_SPECULARENABLE, row.specular ? TRUE : FALSE);
    device().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device().SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    device().DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    EXPECT_TRUE(platform::testing::ColorNear(Read().at(kWidth / 2, kHeight / 2), row.expected, 3))
        << std::hex << Read().at(kWidth / 2, kHeight / 2);
  }
  device().SetRenderState(D3DRS_LIGHTING, FALSE);
}

TEST_F(FixedFunctionExtras, MirrorAddressingReflectsEveryOtherRepeat) {
  const ComPtr<Texture> columns = Columns();
  ClearTo(0xFF000000);
  device().SetTexture(0, columns.Get());
  PointSampling(0);
  device().SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
  device().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  DrawScreenQuad(0, 0, kWidth, kHeight, kWhite, 0.0f, 0.0f, 2.0f, 1.0f);
  const auto image = Read();
  EXPECT_EQ(image.at(2, 5), kRed);
  EXPECT_EQ(image.at(30, 5), kWhite);
  EXPECT_EQ(image.at(34, 5), kWhite);  // the second repeat starts with the last column
  EXPECT_EQ(image.at(62, 5), kRed);
}

// Clip planes are given in world space: the world and the view each move the quad, and only a cut in world
// space falls where the test expects it. Pre-transformed vertices are not clipped.
TEST_F(FixedFunctionExtras, ClipPlanesCutInWorldSpaceWhereEnabled) {
  D3DXMATRIX world, view, projection;
  D3DXMatrixTranslation(&world, 8.0f, 0.0f, 0.0f);
  D3DXMatrixTranslation(&view, 16.0f, 0.0f, 0.0f);
  D3DXMatrixOrthoOffCenterLH(&projection, 0.0f, kWidth, kHeight, 0.0f, 0.0f, 1.0f);
  device().SetTransform(D3DTS_WORLD, &world);
  device().SetTransform(D3DTS_VIEW, &view);
  device().SetTransform(D3DTS_PROJECTION, &projection);
  UseDiffuseColour();
  const float keepRight[4] = {1.0f, 0.0f, 0.0f, -16.0f};  // world x >= 16: camera x >= 32
  const float keepTop[4] = {0.0f, -1.0f, 0.0f, 24.0f};    // world y <= 24: the upper rows
  device().SetClipPlane(0, keepRight);
  device().SetClipPlane(1, keepTop);
  float read[4] = {};
  EXPECT_EQ(device().GetClipPlane(1, read), D3D_OK);
  EXPECT_EQ(read[3], 24.0f);
  EXPECT_EQ(device().SetClipPlane(6, keepTop), D3DERR_INVALIDCALL);
  // The quad runs from object x -24 to 40: camera x 0 to 64, the whole target.
  const platform::testing::WorldVertex quad[4] = {{-24, kHeight, 0.5f, kWhite, 0, 1},
                                                  {-24, 0, 0.5f, kWhite, 0, 0},
                                                  {40, kHeight, 0.5f, kWhite, 1, 1},
                                                  {40, 0, 0.5f, kWhite, 1, 0}};
  struct Row {
    DWORD enabled;
    bool preTransformed;
    D3DCOLOR leftTop, rightTop, rightBottom;  // at (28, 20), (36, 20), (36, 28)
  };
  const Row rows[] = {{0, false, kWhite, kWhite, kWhite},
                      {D3DCLIPPLANE0, false, kBlue, kWhite, kWhite},
                      {D3DCLIPPLANE0 | D3DCLIPPLANE1, false, kBlue, kWhite, kBlue},
                      {D3DCLIPPLANE1, false, kWhite, kWhite, kBlue},
                      {D3DCLIPPLANE0 | D3DCLIPPLANE1, true, kWhite, kWhite, kWhite}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.enabled << " " << row.preTransformed);
    ClearTo(kBlue);
    device().SetRenderState(D3DRS_CLIPPLANEENABLE, row.enabled);
    if (row.preTransformed) {
      DrawScreenQuad(0, 0, kWidth, kHeight, kWhite);
    } else {
      device().SetFVF(platform::testing::kWorldFvf);
      device().DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    }
    const auto image = Read();
    EXPECT_EQ(image.at(28, 20), row.leftTop);
    EXPECT_EQ(image.at(36, 20), row.rightTop);
    EXPECT_EQ(image.at(36, 28), row.rightBottom);
  }
  device().SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

}  // namespace
