// What a pixel becomes: texture stages, blending, sampler addressing and filtering, texture formats, alpha test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/device/device_fixture.h"

namespace platform::testing {
namespace {

class PixelPipelineTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    device().SetRenderState(D3DRS_LIGHTING, FALSE);
  }
  void Stage(DWORD stage, DWORD colorOp, DWORD colorArg1, DWORD colorArg2, DWORD alphaOp, DWORD alphaArg1,
             DWORD alphaArg2) {
    device().SetTextureStageState(stage, D3DTSS_COLOROP, colorOp);
    device().SetTextureStageState(stage, D3DTSS_COLORARG1, colorArg1);
    device().SetTextureStageState(stage, D3DTSS_COLORARG2, colorArg2);
    device().SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
    device().SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
    device().SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
  }
  // Draws a 4x4 quad at the origin and returns its centre pixel.
  D3DCOLOR DrawAndSample(D3DCOLOR diffuse) {
    ClearTo(0x00000000);
    DrawScreenQuad(0, 0, 4, 4, diffuse);
    return Read().at(1, 1);
  }
};

TEST_F(PixelPipelineTest, TextureStageOperations) {
  const ComPtr<Texture> texture = MakeTexture(1, 1, {0x80408020});
  device().SetTexture(0, texture);
  device().SetRenderState(D3DRS_TEXTUREFACTOR, 0x40102030);
  struct Case {
    const char* name;
    DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    D3DCOLOR diffuse, expected;
  };
  const Case cases[] = {
      {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
       0xFF808080, 0x80204010},
      {"select texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
       D3DTA_DIFFUSE, 0xFF000000, 0x80408020},
      {"select diffuse", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
       D3DTA_DIFFUSE, 0x33445566, 0x33445566},
      {"add saturates", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE,
       0x90C01010, 0xFFFF9030},
      {"subtract clamps", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SUBTRACT, D3DTA_TEXTURE,
       D3DTA_DIFFUSE, 0x10204030, 0x70204000},
      {"texture factor", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TFACTOR,
       D3DTA_DIFFUSE, 0xFFFFFFFF, 0x40102030},
      {"complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
       D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0, 0x7FBF7FDF},
      {"alpha replicate", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE,
       D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x11000000, 0x11808080},
      {"blend by diffuse alpha", D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG2,
       D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x80000000, 0x80285028},
      {"modulate 2x", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
       D3DTA_DIFFUSE, 0xFF808080, 0x80408120},
  };
  for (const Case& c : cases) {
    Stage(0, c.colorOp, c.colorArg1, c.colorArg2, c.alphaOp, c.alphaArg1, c.alphaArg2);
    EXPECT_TRUE(ColorNear(DrawAndSample(c.diffuse), c.expected, 2)) << c.name;
  }
}

TEST_F(PixelPipelineTest, SecondStageCombinesWithFirst) {
  // Stage 0 takes the diffuse colour, stage 1 modulates it with its own texture (texture coordinate set 0).
  const ComPtr<Texture> texture = MakeTexture(1, 1, {0xFF808080});
  device().SetTexture(1, texture);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  Stage(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT);
  device().SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  EXPECT_TRUE(ColorNear(DrawAndSample(0xFF20C0FF), 0xFF106080, 2));
  // Disabling stage 1 ends the cascade after stage 0.
  device().SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  EXPECT_TRUE(ColorNear(DrawAndSample(0xFF20C0FF), 0xFF20C0FF, 1));
}

TEST_F(PixelPipelineTest, MissingTextureReadsWhiteInFixedFunction) {
  // The default stage 0 (texture x diffuse) with no texture set draws the diffuse colour.
  EXPECT_TRUE(ColorNear(DrawAndSample(0xFF336699), 0xFF336699, 1));
}

// States that a draw's stages do not read link no program of their own: a show whose objects leave different
// unread states behind (a second argument of SELECTARG1, a texture still bound, SPECULARENABLE on for vertices
// without a specular colour) draws with the programs it has, however many times its slides come round.
TEST_F(PixelPipelineTest, StatesTheStagesDoNotReadLinkNoProgramOfTheirOwn) {
  const ComPtr<Texture> texture = MakeTexture(1, 1, {0xFF20A040});
  Stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  ASSERT_TRUE(ColorNear(DrawAndSample(0xFF336699), 0xFF336699, 1));
  const int64_t programs = Device::LiveGlObjects().programs;
  struct Leftover {
    const char* name;
    void (*apply)(Device& device, Texture* texture);
  };
  const Leftover leftovers[] = {
      {"second colour argument",
       [](Device& d, Texture*) { d.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE); }},
      {"second alpha argument",
       [](Device& d, Texture*) { d.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR); }},
      {"texture bound", [](Device& d, Texture* t) { d.SetTexture(0, t); }},
      {"specular enabled", [](Device& d, Texture*) { d.SetRenderState(D3DRS_SPECULARENABLE, TRUE); }},
  };
  for (const Leftover& leftover : leftovers) {
    leftover.apply(device(), texture.Get());
    EXPECT_TRUE(ColorNear(DrawAndSample(0xFF336699), 0xFF336699, 1)) << leftover.name;
    EXPECT_EQ(Device::LiveGlObjects().programs, programs) << leftover.name;
  }
  // What a stage does read still picks its own program.
  device().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  EXPECT_TRUE(ColorNear(DrawAndSample(0xFF336699), 0xFF20A040, 1));
  EXPECT_EQ(Device::LiveGlObjects().programs, programs + 1);
}

TEST_F(PixelPipelineTest, Blending) {
  struct Case {
    const char* name;
    DWORD src, dest, op;
    D3DCOLOR expected;
  };
  // Destination 0xFF204080 (cleared), source 0x80FF8000 (alpha 0x80 = 0.502).
  const Case cases[] = {
      {"over", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0xBF906040},
      {"replace", D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x80FF8000},
      {"premultiplied", D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0xFFFFA040},
      {"additive", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFF9F8080},
      {"reverse subtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0x7F000080},
      {"max", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX, 0xFFFF8080},
      {"both source alpha", D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xBF906040},
  };
  Stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  device().SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  for (const Case& c : cases) {
    device().SetRenderState(D3DRS_SRCBLEND, c.src);
    device().SetRenderState(D3DRS_DESTBLEND, c.dest);
    device().SetRenderState(D3DRS_BLENDOP, c.op);
    ClearTo(0xFF204080);
    DrawScreenQuad(0, 0, 4, 4, 0x80FF8000);
    EXPECT_TRUE(ColorNear(Read().at(1, 1), c.expected, 2)) << c.name;
  }
  // Blending off writes the source as it is.
  device().SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  ClearTo(0xFF204080);
  DrawScreenQuad(0, 0, 4, 4, 0x80FF8000);
  EXPECT_TRUE(ColorNear(Read().at(1, 1), 0x80FF8000, 0));
}

TEST_F(PixelPipelineTest, AlphaTestDiscardsByReference) {
  Stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  device().SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device().SetRenderState(D3DRS_ALPHAREF, 0x80);
  struct Case {
    DWORD func;
    D3DCOLOR diffuse;
    bool drawn;
  };
  for (const Case& c : {Case{D3DCMP_GREATEREQUAL, 0x80FFFFFF, true}, Case{D3DCMP_GREATER, 0x80FFFFFF, false},
                        Case{D3DCMP_LESS, 0x7FFFFFFF, true}, Case{D3DCMP_NEVER, 0xFFFFFFFF, false}}) {
    device().SetRenderState(D3DRS_ALPHAFUNC, c.func);
    const bool drawn = (DrawAndSample(c.diffuse) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_EQ(drawn, c.drawn) << "func " << c.func << " alpha " << Hex(c.diffuse);
  }
}

TEST_F(PixelPipelineTest, SamplerAddressing) {
  // A 2x1 texture (red, green) over a quad 8 pixels wide whose u runs -1..3: four texel widths per 8 pixels,
  // so each pixel pair samples one texel position.
  const ComPtr<Texture> texture = MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00});
  device().SetTexture(0, texture);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  device().SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF0000FF);
  constexpr D3DCOLOR R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF;
  struct Case {
    const char* name;
    DWORD mode;
    D3DCOLOR expected[8];
  };
  const Case cases[] = {
      {"wrap", D3DTADDRESS_WRAP, {R, G, R, G, R, G, R, G}},
      {"mirror", D3DTADDRESS_MIRROR, {G, R, R, G, G, R, R, G}},
      {"clamp", D3DTADDRESS_CLAMP, {R, R, R, G, G, G, G, G}},
      {"border", D3DTADDRESS_BORDER, {B, B, R, G, B, B, B, B}},
  };
  for (const Case& c : cases) {
    device().SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
    ClearTo(0);
    DrawScreenQuad(0, 0, 8, 1, 0xFFFFFFFF, -1.f, 0.f, 3.f, 1.f);
    const Image image = Read();
    for (uint32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(image.at(x, 0), c.expected[x]) << c.name << " pixel " << x;
    }
  }
}

TEST_F(PixelPipelineTest, PointAndLinearFiltering) {
  // Two texels magnified over 4 pixels: point sampling repeats texels, linear sampling interpolates between
  // texel centres (pixel 1 sits 3/8 of a texel before the middle).
  const ComPtr<Texture> texture = MakeTexture(2, 1, {0xFF000000, 0xFFFFFFFF});
  device().SetTexture(0, texture);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  device().SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  ClearTo(0);
  DrawScreenQuad(0, 0, 4, 1, 0xFFFFFFFF);
  Image image = Read();
  EXPECT_EQ(image.at(1, 0), 0xFF000000u);
  EXPECT_EQ(image.at(2, 0), 0xFFFFFFFFu);
  device().SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  DrawScreenQuad(0, 0, 4, 1, 0xFFFFFFFF);
  image = Read();
  EXPECT_TRUE(ColorNear(image.at(0, 0), 0xFF000000, 1));
  EXPECT_TRUE(ColorNear(image.at(1, 0), 0xFF404040, 2));
  EXPECT_TRUE(ColorNear(image.at(2, 0), 0xFFBFBFBF, 2));
  EXPECT_TRUE(ColorNear(image.at(3, 0), 0xFFFFFFFF, 1));
}

TEST_F(PixelPipelineTest, MipLevelsFollowMipFilterAndMaxLevel) {
  // Levels 4x4 red, 2x2 green, 1x1 blue, each filled through its own lock.
  ComPtr<Texture> texture;
  ASSERT_EQ(device().CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  ASSERT_EQ(texture->GetLevelCount(), 3u);
  const D3DCOLOR colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (UINT level = 0; level < 3; ++level) {
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(level, &desc);
    EXPECT_EQ(desc.Width, 4u >> level);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < desc.Height; ++y) {
      for (UINT x = 0; x < desc.Width; ++x) {
        static_cast<D3DCOLOR*>(locked.pBits)[y * locked.Pitch / 4 + x] = colours[level];
      }
    }
    texture->UnlockRect(level);
  }
  device().SetTexture(0, texture);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  const auto drawOnePixel = [&] {
    ClearTo(0);
    DrawScreenQuad(0, 0, 1, 1, 0xFFFFFFFF);  // the whole texture on one pixel: level 2
    return Read().at(0, 0);
  };
  EXPECT_EQ(drawOnePixel(), 0xFFFF0000u);  // MIPFILTER NONE (the default) uses the top level
  device().SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  EXPECT_EQ(drawOnePixel(), 0xFF0000FFu);
  // MAXMIPLEVEL is the largest level used: a texture drawn at its own size now reads level 1.
  device().SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 1);
  ClearTo(0);
  DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF);
  EXPECT_EQ(Read().at(1, 1), 0xFF00FF00u);
}

TEST_F(PixelPipelineTest, TextureFormatsSampleAsDirect3DDoes) {
  struct Case {
    const char* name;
    D3DFORMAT format;
    std::vector<uint8_t> texel;  // one 1x1 texel (or one 4x4 block) in Direct3D's memory layout
    D3DCOLOR expected;
  };
  const Case cases[] = {
      {"A8R8G8B8 bytes B, G, R, A", D3DFMT_A8R8G8B8, {0x30, 0x20, 0x10, 0x80}, 0x80102030},
      {"X8R8G8B8 reads alpha 1", D3DFMT_X8R8G8B8, {0x30, 0x20, 0x10, 0x00}, 0xFF102030},
      {"A8 reads black with alpha", D3DFMT_A8, {0x60}, 0x60000000},
      {"L8 replicates luminance", D3DFMT_L8, {0x60}, 0xFF606060},
      {"A8L8", D3DFMT_A8L8, {0x60, 0x90}, 0x90606060},
      {"R5G6B5", D3DFMT_R5G6B5, {0x00, 0xF8}, 0xFFFF0000},
      {"A1R5G5B5", D3DFMT_A1R5G5B5, {0x1F, 0x00}, 0x000000FF},
      {"A4R4G4B4", D3DFMT_A4R4G4B4, {0x0F, 0x80}, 0x880000FF},
      // A DXT1 block: colour 0 = white, colour 1 = black, every index 0.
      {"DXT1", D3DFMT_DXT1, {0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0}, 0xFFFFFFFF},
      // The same with colour 0 <= colour 1 and index 3: transparent black.
      {"DXT1 transparent", D3DFMT_DXT1, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x00000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool block = c.format == D3DFMT_DXT1;
    ComPtr<Texture> texture;
    ASSERT_EQ(
        device().CreateTexture(block ? 4 : 1, block ? 4 : 1, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    std::memcpy(locked.pBits, c.texel.data(), c.texel.size());
    texture->UnlockRect(0);
    device().SetTexture(0, texture);
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    EXPECT_TRUE(ColorNear(DrawAndSample(0xFFFFFFFF), c.expected, 1));
  }
}

TEST_F(PixelPipelineTest, AManagedLevelLockedAgainHoldsWhatWasWrittenAndAnUnwrittenOneZeros) {
  // A managed texture's levels live in GL: each lock must still see the level as it stands, a lock of part
  // of a level must leave the rest as it was, and a level never written reads (and samples) as zeros.
  struct Case {
    D3DFORMAT format;
    uint32_t rowBytes, rows;  // of the 8 x 8 top level: bytes per row of texels (or 4x4 blocks), rows
  };
  const Case cases[] = {{D3DFMT_A8R8G8B8, 32, 8}, {D3DFMT_X8R8G8B8, 32, 8}, {D3DFMT_L8, 8, 8},
                        {D3DFMT_A8L8, 16, 8},     {D3DFMT_R5G6B5, 16, 8},   {D3DFMT_A4R4G4B4, 16, 8},
                        {D3DFMT_V8U8, 16, 8},     {D3DFMT_R16F, 16, 8},     {D3DFMT_DXT1, 16, 2}};
  const auto lockBytes = [](Texture& texture, UINT level, const RECT* rect, DWORD flags, uint32_t rowBytes,
                            uint32_t rows) {
    std::vector<uint8_t> bytes(size_t{rowBytes} * rows);
    D3DLOCKED_RECT locked;
    if (texture.LockRect(level, &locked, rect, flags) != D3D_OK) return std::vector<uint8_t>();
    for (uint32_t row = 0; row < rows; ++row) {
      std::memcpy(&bytes[size_t{row} * rowBytes], static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch,
                  rowBytes);
    }
    texture.UnlockRect(level);
    return bytes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ComPtr<Texture> texture;
    ASSERT_EQ(device().CreateTexture(8, 8, 2, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    const std::vector<uint8_t> zeros(size_t{c.rowBytes} * c.rows, 0);
    EXPECT_EQ(lockBytes(*texture, 0, nullptr, D3DLOCK_READONLY, c.rowBytes, c.rows), zeros);
    // Every byte a different value (the V8U8 and half-float values included -128 and odd exponents).
    std::vector<uint8_t> written(zeros.size());
    for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<uint8_t>(i * 37 + 11);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (uint32_t row = 0; row < c.rows; ++row) {
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch, &written[size_t{row} * c.rowBytes],
                  c.rowBytes);
    }
    texture->UnlockRect(0);
    device().SetTexture(0, texture);  // used in between: the level now lives in GL alone
    DrawAndSample(0xFFFFFFFF);
    device().SetTexture(0, nullptr);
    // The lower half rewritten through a lock of its own, which first sees what is there.
    const RECT lower{0, 4, 8, 8};
    ASSERT_EQ(texture->LockRect(0, &locked, &lower, 0), D3D_OK);
    const uint32_t half = c.rows / 2;
    for (uint32_t row = 0; row < half; ++row) {
      auto* bytes = static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch;
      EXPECT_EQ(std::memcmp(bytes, &written[size_t{half + row} * c.rowBytes], c.rowBytes), 0) << "row " << row;
      for (uint32_t i = 0; i < c.rowBytes; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
    }
    texture->UnlockRect(0);
    for (size_t i = size_t{half} * c.rowBytes; i < written.size(); ++i)
      written[i] = static_cast<uint8_t>(~written[i]);
    EXPECT_EQ(lockBytes(*texture, 0, nullptr, D3DLOCK_READONLY, c.rowBytes, c.rows), written);
    // Level 1 was never written: zeros through a lock.
    const uint32_t rowBytes1 = c.rowBytes / 2, rows1 = std::max(c.rows / 2, 1u);
    EXPECT_EQ(lockBytes(*texture, 1, nullptr, D3DLOCK_READONLY, rowBytes1, rows1),
              std::vector<uint8_t>(size_t{rowBytes1} * rows1, 0));
  }
  // A texture never written samples as zeros.
  ComPtr<Texture> blank;
  ASSERT_EQ(device().CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &blank, nullptr), D3D_OK);
  device().SetTexture(0, blank);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  ClearTo(0xFFFFFFFF);
  DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF);
  EXPECT_EQ(Read().at(1, 1), 0x00000000u);
}

TEST_F(PixelPipelineTest, SignedFormatsKeepTheirSign) {
  // V8U8 texels hold signed -1..1 values; read through a pixel program that maps them to 0..1.
  ComPtr<Texture> texture;
  ASSERT_EQ(device().CreateTexture(1, 1, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  const int8_t uv[2] = {127, -127};
  std::memcpy(locked.pBits, uv, 2);
  texture->UnlockRect(0);
  std::string errors;
  auto program = device().CreateShaderProgram("", R"(#version 450 core
layout(location = 2) in vec4 tex0;
layout(location = 0) out vec4 color;
uniform sampler2D bump;
void main() { color = texture(bump, tex0.xy) * 0.5 + 0.5; }
)",
                                              &errors);
  ASSERT_TRUE(program) << errors;
  device().SetShaderProgram(program.get());
  device().SetTexture(0, texture);
  EXPECT_TRUE(ColorNear(DrawAndSample(0xFFFFFFFF), 0xFFFF00FF, 1));  // (u, v, 1, 1) -> (1, 0, 1, 1)
  device().SetShaderProgram(nullptr);
}

}  // namespace
}  // namespace platform::testing
