// Textures made on the device from picture files, and surface copies, checked by reading pixels back.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/device_fixture.h"
#include "platform/device/work_count.h"
#include "platform/image/d3dx_image.h"
#include "platform/image/d3dx_texture.h"
#include "platform/image/image_fixtures.h"
#include "platform/image/jpeg_planes.h"

namespace {

using platform::ComPtr;
using platform::testing::ColorNear;
using platform::testing::DeviceTest;

// A digest of each level's texels (FNV-1a over its rows), read back by locking.
std::vector<uint64_t> LevelDigests(IDirect3DTexture9* texture) {
  std::vector<uint64_t> digests;
  for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->GetLevelDesc(level, &desc)) ||
        FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
      return {};
    uint64_t digest = 14695981039346656037ull;
    const uint32_t rowBytes = platform::RowPitch(desc.Format, desc.Width);
    for (uint32_t y = 0; y < platform::PitchRows(desc.Format, desc.Height); ++y) {
      const auto* row = static_cast<const uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch;
      for (uint32_t i = 0; i < rowBytes; ++i) digest = (digest ^ row[i]) * 1099511628211ull;
    }
    texture->UnlockRect(level);
    digests.push_back(digest);
  }
  return digests;
}

class TextureLoading : public DeviceTest {
 protected:
  ComPtr<IDirect3DTexture9> Load(const std::vector<uint8_t>& file, UINT size, DWORD filter,
                                 D3DFORMAT format = D3DFMT_UNKNOWN, D3DXIMAGE_INFO* info = nullptr) {
    ComPtr<IDirect3DTexture9> texture;
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(&device(), file.data(), static_cast<UINT>(file.size()), size,
                                                  size, 1, 0, format, D3DPOOL_MANAGED, filter, D3DX_FILTER_NONE, 0,
                                                  info, nullptr, &texture),
              D3D_OK);
    return texture;
  }

  // Draws the texture over the whole back buffer, unfiltered, and reads the result.
  platform::testing::Image DrawWhole(IDirect3DTexture9* texture) {
    ClearTo(0xFF000000);
    device().SetTexture(0, texture);
    device().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device().SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device().SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    DrawScreenQuad(0, 0, static_cast<float>(kWidth), static_cast<float>(kHeight), 0xFFFFFFFF);
    return Read();
  }
};

TEST_F(TextureLoading, PaddedPictureSitsTopLeftOfItsPowerOfTwoTexture) {
  const fixtures::Picture picture{3, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF}};
  D3DXIMAGE_INFO info;
  auto texture = Load(fixtures::Png(picture, 3), D3DX_DEFAULT, D3DX_FILTER_NONE, D3DFMT_UNKNOWN, &info);
  ASSERT_TRUE(texture);
  EXPECT_EQ(info.Width, 3u);
  EXPECT_EQ(info.Height, 2u);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 4u);
  EXPECT_EQ(desc.Height, 2u);
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);

  // 64 x 48 pixels over 4 x 2 texels: each texel covers 16 x 24 pixels.
  const auto image = DrawWhole(texture.Get());
  for (uint32_t ty = 0; ty < 2; ++ty) {
    for (uint32_t tx = 0; tx < 3; ++tx) {
      EXPECT_TRUE(ColorNear(image.at(tx * 16 + 8, ty * 24 + 12), picture.At(tx, ty))) << tx << "," << ty;
    }
  }
  EXPECT_TRUE(ColorNear(image.at(3 * 16 + 8, 12), 0xFF000000));  // the padding: transparent black
}

TEST_F(TextureLoading, DxtTexturesKeepTheirBlocks) {
  // One DXT1 block per 4 x 4 texels: red top rows, blue bottom rows.
  const std::vector<uint8_t> block = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x55, 0x55};
  const auto dds = fixtures::Dds(D3DFMT_DXT1, 4, 4, {block});
  auto texture = Load(dds, D3DX_DEFAULT, D3DX_FILTER_NONE);
  ASSERT_TRUE(texture);
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_DXT1);
  const auto image = DrawWhole(texture.Get());
  EXPECT_TRUE(ColorNear(image.at(10, 5), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(image.at(50, 40), 0xFF0000FF));
}

// Every level of a texture made from a picture holds the bytes the CPU side made of it, whichever pool keeps the
// texture (the managed pool on the GPU alone, system memory on the CPU) and with one level or a chain; the
// picture is drawn from it as loaded.
TEST_F(TextureLoading, LevelsHoldThePictureAsLoaded) {
  const auto wide = fixtures::Jpeg(fixtures::Detailed(300, 200));
  const auto tall = fixtures::Jpeg(fixtures::Detailed(100, 600), 90);  // filled a block of rows at a time
  struct Case {
    D3DPOOL pool;
    UINT levels;
    const std::vector<uint8_t>& file;
  } cases[] = {{D3DPOOL_MANAGED, 1, wide},
               {D3DPOOL_MANAGED, D3DX_DEFAULT, wide},
               {D3DPOOL_SYSTEMMEM, 1, wide},
               {D3DPOOL_MANAGED, 1, tall}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pool " << c.pool << ", levels " << c.levels << ", " << c.file.size());
    const std::vector<uint8_t>& file = c.file;
    const auto image = platform::LoadImageFromMemory(
        file, {D3DX_DEFAULT, D3DX_DEFAULT, c.levels, D3DFMT_UNKNOWN, D3DX_DEFAULT, D3DX_DEFAULT});
    ASSERT_TRUE(image.has_value());
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(&device(), file.data(), static_cast<UINT>(file.size()),
                                                  D3DX_DEFAULT, D3DX_DEFAULT, c.levels, 0, D3DFMT_UNKNOWN, c.pool,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              D3D_OK);
    ASSERT_EQ(texture->GetLevelCount(), image->levels.size());
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
      const platform::ImageLevel& expected = image->levels[level];
      D3DLOCKED_RECT locked{};
      ASSERT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
      size_t differing = 0;
      for (uint32_t y = 0; y < expected.height; ++y) {
        differing += std::memcmp(static_cast<const uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch,
                                 &expected.bytes[size_t{y} * expected.pitch], expected.pitch) != 0;
      }
      texture->UnlockRect(level);
      EXPECT_EQ(differing, 0u) << "rows of level " << level;
    }
    if (c.pool == D3DPOOL_MANAGED) {  // drawn point-sampled over the back buffer: each pixel a texel of its place
      const auto pixels = platform::DecodeLevel(image->format, image->levels[0]);
      ASSERT_TRUE(pixels.has_value());
      const auto drawn = DrawWhole(texture.Get());
      for (uint32_t y = 0; y < kHeight; y += 7) {
        for (uint32_t x = 0; x < kWidth; x += 9) {
          // The texel under the pixel's centre; where the centre falls on a texel's edge, either side of it.
          const uint32_t tx = (2 * x + 1) * pixels->width / (2 * kWidth);
          const uint32_t ty = (2 * y + 1) * pixels->height / (2 * kHeight);
          bool found = false;
          for (uint32_t dy = 0; dy < 2 && !found; ++dy) {
            for (uint32_t dx = 0; dx < 2 && !found; ++dx) {
              found = ColorNear(drawn.at(x, y), pixels->At(std::max(tx, dx) - dx, std::max(ty, dy) - dy));
            }
          }
          EXPECT_TRUE(found) << x << "," << y << " " << platform::testing::Hex(drawn.at(x, y));
        }
      }
    }
  }
}

// The device reports the texture side its creation options give (a software rasteriser's 4096, or GL's own
// maximum as a card), and pictures load fitted within it: both sides halved together while either is too long,
// asked-for sizes as well as default ones; the texture holds the picture as the loader makes it at that size (a
// tall JPEG filled a block of rows at a time, a PNG whole). Pictures that fit are unaffected.
TEST_F(TextureLoading, PicturesFitTheTextureSideTheDeviceReports) {
  D3DCAPS9 glCaps;
  platform::Device::QueryCaps(&glCaps);
  ASSERT_GE(glCaps.MaxTextureWidth, 8192u);
  const auto tallJpeg = fixtures::Jpeg(fixtures::Smooth(40, 5000), 90);
  const auto widePng = fixtures::Png(fixtures::Detailed(5000, 40), 4);
  const auto smallJpeg = fixtures::Jpeg(fixtures::Smooth(300, 200), 90);
  using Limit = platform::TextureSizeLimit;
  struct Case {
    Limit limit;
    const std::vector<uint8_t>& file;
    UINT width, height;     // asked for
    uint32_t wantW, wantH;  // the texture made
  } cases[] = {
      {Limit::kSoftware, tallJpeg, D3DX_DEFAULT, D3DX_DEFAULT, 32, 4096},  // from 64 x 8192
      {Limit::kSoftware, tallJpeg, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 20, 2500},
      {Limit::kSoftware, tallJpeg, 80, 9000, 20, 2250},
      {Limit::kSoftware, widePng, D3DX_DEFAULT, D3DX_DEFAULT, 4096, 32},
      {Limit::kSoftware, smallJpeg, D3DX_DEFAULT, D3DX_DEFAULT, 512, 256},
      {Limit::kNone, tallJpeg, D3DX_DEFAULT, D3DX_DEFAULT, 64, 8192},
      {Limit::kNone, widePng, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 5000, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << static_cast<int>(c.limit) << ", " << c.file.size() << " bytes, "
                                    << c.wantW << " x " << c.wantH);
    device_.reset();
    D3DPRESENT_PARAMETERS present;
    present.BackBufferWidth = kWidth;
    present.BackBufferHeight = kHeight;
    platform::DeviceOptions options;
    options.textures = c.limit;
    std::string error;
    device_ = platform::Device::Create(*context_, present, &error, options);
    ASSERT_TRUE(device_) << error;
    D3DCAPS9 caps;
    ASSERT_EQ(device().GetDeviceCaps(&caps), D3D_OK);
    const uint32_t side = c.limit == Limit::kSoftware ? 4096u : glCaps.MaxTextureWidth;
    EXPECT_EQ(caps.MaxTextureWidth, side);
    EXPECT_EQ(caps.MaxTextureHeight, side);

    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(&device(), c.file.data(), static_cast<UINT>(c.file.size()),
                                                  c.width, c.height, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              D3D_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, c.wantW);
    EXPECT_EQ(desc.Height, c.wantH);
    platform::ImageLoadParams params{c.width, c.height, 1, D3DFMT_UNKNOWN, D3DX_DEFAULT, D3DX_DEFAULT};
    params.maxWidth = params.maxHeight = side;
    const auto image = platform::LoadImageFromMemory(c.file, params);
    ASSERT_TRUE(image.has_value());
    const platform::ImageLevel& expected = image->levels[0];
    ASSERT_EQ(expected.width, desc.Width);
    ASSERT_EQ(expected.height, desc.Height);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    int worst = 0;
    for (uint32_t y = 0; y < expected.height; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch;
      for (uint32_t i = 0; i < expected.pitch; ++i)
        worst = std::max(worst, std::abs(row[i] - expected.bytes[size_t{y} * expected.pitch + i]));
    }
    texture->UnlockRect(0);
    EXPECT_EQ(worst, 0);

    // An empty texture asked larger than the device's side is fitted the same way, not refused.
    ComPtr<IDirect3DTexture9> empty;
    ASSERT_EQ(D3DXCreateTexture(&device(), 5000, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &empty), D3D_OK);
    ASSERT_EQ(empty->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, c.limit == Limit::kSoftware ? 2500u : 5000u);
    EXPECT_EQ(desc.Height, c.limit == Limit::kSoftware ? 8u : 16u);
  }
}

// A texture made ahead (the picture decoded on a worker thread, the texture finished on the GL thread) is the one
// D3DXCreateTextureFromFileInMemoryEx makes of the same file and arguments: the same answer, description and
// texels, for every way a picture goes (a JPEG's planes enlarged, shrunk with either filter or kept, filled in
// several blocks of rows; a mip chain; a PNG; a damaged or truncated JPEG, which the decoder refuses; bytes that
// are no picture). A JPEG that goes through its planes is decoded once. Every JPEG of one level is described
// before it decodes (its file's description and texture size, and a stand-in sampled as its texture will be:
// one level of the same format and pool, a power of two on a side where the texture has one, and small); where
// the planes serve, those are the finished texture's.
TEST_F(TextureLoading, TextureMadeAheadIsTheOneMadeAtOnce) {
  const auto photo = fixtures::Jpeg(fixtures::Detailed(600, 300), 90);
  std::vector<uint8_t> damaged = photo;
  for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i) damaged[i] = static_cast<uint8_t>(i * 37);
  const std::vector<uint8_t> truncated(photo.begin(),
                                       photo.begin() + static_cast<std::ptrdiff_t>(photo.size() / 2));
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    UINT size, mipLevels;
    DWORD filter;
    bool planes;     // decoded through the JPEG's planes, once
    bool described;  // described (and a stand-in made) before it decodes
  } cases[] = {
      {"jpeg enlarged", photo, D3DX_DEFAULT, 1, D3DX_DEFAULT, true, true},
      {"jpeg shrunk", photo, 256, 1, D3DX_FILTER_TRIANGLE, true, true},
      {"jpeg shrunk, box", photo, 128, 1, D3DX_FILTER_BOX, true, true},
      {"jpeg kept", photo, D3DX_DEFAULT_NONPOW2, 1, D3DX_DEFAULT, true, true},
      {"jpeg in blocks", fixtures::Jpeg(fixtures::Smooth(40, 700), 90), D3DX_DEFAULT, 1, D3DX_DEFAULT, true, true},
      {"jpeg mip chain", photo, 256, D3DX_DEFAULT, D3DX_DEFAULT, false, false},
      {"png", fixtures::Png(fixtures::Detailed(300, 200), 4), D3DX_DEFAULT, 1, D3DX_DEFAULT, false, false},
      {"jpeg damaged", damaged, D3DX_DEFAULT, 1, D3DX_DEFAULT, false, true},
      {"jpeg truncated", truncated, D3DX_DEFAULT, 1, D3DX_DEFAULT, false, true},
      {"no picture", std::vector<uint8_t>(300, 0x5A), D3DX_DEFAULT, 1, D3DX_DEFAULT, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IDirect3DTexture9> now, ahead;
    D3DXIMAGE_INFO nowInfo, aheadInfo;
    const HRESULT nowResult = D3DXCreateTextureFromFileInMemoryEx(
        &device(), c.file.data(), static_cast<UINT>(c.file.size()), c.size, c.size, c.mipLevels, 0, D3DFMT_UNKNOWN,
        D3DPOOL_MANAGED, c.filter, D3DX_FILTER_BOX, 0, &nowInfo, nullptr, &now);
    const uint64_t decodes = platform::JpegPlanes::DecodeCount();
    platform::TextureFromFileAhead started(&device(), c.file, c.size, c.size, c.mipLevels, 0, D3DFMT_UNKNOWN,
                                           D3DPOOL_MANAGED, c.filter, D3DX_FILTER_BOX, 0);
    const D3DXIMAGE_INFO* described = started.FileInfo();
    const D3DXIMAGE_INFO describedInfo = described != nullptr ? *described : D3DXIMAGE_INFO{};
    UINT plannedWidth = 0, plannedHeight = 0;
    EXPECT_EQ(started.TextureSize(&plannedWidth, &plannedHeight), c.described);
    const ComPtr<IDirect3DTexture9> standIn = started.MakeStandIn();
    EXPECT_EQ(described != nullptr, c.described);
    EXPECT_EQ(standIn.Get() != nullptr, c.described);
    started.WaitForWorker();
    ASSERT_EQ(started.Finish(&aheadInfo, &ahead), nowResult);
    EXPECT_EQ(started.FileInfo(), nullptr);  // finished
    if (c.planes) {
      ASSERT_TRUE(standIn && now);
      D3DSURFACE_DESC nowDesc, standInDesc;
      ASSERT_EQ(now->GetLevelDesc(0, &nowDesc), D3D_OK);
      ASSERT_EQ(standIn->GetLevelDesc(0, &standInDesc), D3D_OK);
      EXPECT_EQ(describedInfo.Width, nowInfo.Width);
      EXPECT_EQ(describedInfo.Height, nowInfo.Height);
      EXPECT_EQ(describedInfo.Format, nowInfo.Format);
      EXPECT_EQ(plannedWidth, nowDesc.Width);
      EXPECT_EQ(plannedHeight, nowDesc.Height);
      EXPECT_EQ(standIn->GetLevelCount(), 1u);
      EXPECT_EQ(standInDesc.Format, nowDesc.Format);
      EXPECT_EQ(standInDesc.Pool, nowDesc.Pool);
      EXPECT_EQ(standInDesc.Usage, nowDesc.Usage);
      const auto powerOfTwo = [](UINT side) { return (side & (side - 1)) == 0; };
      for (const auto& [small, full] :
           {std::pair{standInDesc.Width, nowDesc.Width}, std::pair{standInDesc.Height, nowDesc.Height}}) {
        EXPECT_LE(small, 16u);
        EXPECT_EQ(powerOfTwo(small), powerOfTwo(full)) << small << " for " << full;
      }
    }
    if (c.planes) {
      EXPECT_EQ(platform::JpegPlanes::DecodeCount() - decodes, 1u);
    }
    ComPtr<IDirect3DTexture9> again;
    EXPECT_EQ(started.Finish(nullptr, &again), D3DERR_INVALIDCALL);  // once only
    if (FAILED(nowResult)) continue;
    ASSERT_TRUE(now && ahead);
    EXPECT_EQ(aheadInfo.Width, nowInfo.Width);
    EXPECT_EQ(aheadInfo.Height, nowInfo.Height);
    EXPECT_EQ(aheadInfo.Format, nowInfo.Format);
    EXPECT_EQ(aheadInfo.ImageFileFormat, nowInfo.ImageFileFormat);
    ASSERT_EQ(ahead->GetLevelCount(), now->GetLevelCount());
    for (DWORD level = 0; level < now->GetLevelCount(); ++level) {
      D3DSURFACE_DESC nowDesc, aheadDesc;
      ASSERT_EQ(now->GetLevelDesc(level, &nowDesc), D3D_OK);
      ASSERT_EQ(ahead->GetLevelDesc(level, &aheadDesc), D3D_OK);
      ASSERT_EQ(aheadDesc.Width, nowDesc.Width);
      ASSERT_EQ(aheadDesc.Height, nowDesc.Height);
      EXPECT_EQ(aheadDesc.Format, nowDesc.Format);
      EXPECT_EQ(aheadDesc.Pool, nowDesc.Pool);
      D3DLOCKED_RECT nowBits{}, aheadBits{};
      ASSERT_EQ(now->LockRect(level, &nowBits, nullptr, D3DLOCK_READONLY), D3D_OK);
      ASSERT_EQ(ahead->LockRect(level, &aheadBits, nullptr, D3DLOCK_READONLY), D3D_OK);
      size_t differing = 0;
      for (uint32_t y = 0; y < nowDesc.Height; ++y) {
        differing += std::memcmp(static_cast<const uint8_t*>(nowBits.pBits) + size_t{y} * nowBits.Pitch,
                                 static_cast<const uint8_t*>(aheadBits.pBits) + size_t{y} * aheadBits.Pitch,
                                 size_t{nowDesc.Width} * 4) != 0;
      }
      now->UnlockRect(level);
      ahead->UnlockRect(level);
      EXPECT_EQ(differing, 0u) << "level " << level;
    }
  }
  // Dropped unfinished, it waits for its worker before the bytes go (the sanitizer would see a late read): a JPEG
  // through its planes, and a PNG loaded whole.
  for (const std::vector<uint8_t>& file : {photo, fixtures::Png(fixtures::Detailed(300, 200), 4)}) {
    auto bytes = std::make_unique<std::vector<uint8_t>>(file);
    {
      platform::TextureFromFileAhead dropped(&device(), *bytes, 256, 256, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                             D3DX_DEFAULT, D3DX_FILTER_NONE, 0);
    }
    bytes.reset();
  }
}

// A texture made a part at a time (MakePart) is the texture made at once, texel for texel, and no part writes more
// than a band of texels into the texture, the zeros a level starts with counted: the storage and each band of rows
// are parts of their own (a JPEG's rows converted from its planes, any other picture's levels as loaded).
TEST_F(TextureLoading, TextureMadeInPartsIsTheOneMadeAtOnce) {
  using platform::TextureFromFileAhead;
  const struct Case {
    const char* name;
    std::vector<uint8_t> file;
    UINT mipLevels;
    DWORD filter;
    size_t parts;  // the storage and the bands
  } cases[] = {
      // 2048 x 1024 texels: four bands of 256 rows.
      {"jpeg", fixtures::Jpeg(fixtures::Detailed(1500, 900), 90), 1, D3DX_DEFAULT, 1 + 4},
      // 1024 x 512 texels and the ten levels below: a band each.
      {"png, mip chain", fixtures::Png(fixtures::Detailed(700, 400), 4), D3DX_DEFAULT, D3DX_DEFAULT, 1 + 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IDirect3DTexture9> now, parted;
    ASSERT_EQ(
        D3DXCreateTextureFromFileInMemoryEx(&device(), c.file.data(), static_cast<UINT>(c.file.size()),
                                            D3DX_DEFAULT, D3DX_DEFAULT, c.mipLevels, 0, D3DFMT_UNKNOWN,
                                            D3DPOOL_MANAGED, c.filter, D3DX_FILTER_BOX, 0, nullptr, nullptr, &now),
        D3D_OK);
    TextureFromFileAhead ahead(&device(), c.file, D3DX_DEFAULT, D3DX_DEFAULT, c.mipLevels, 0, D3DFMT_UNKNOWN,
                               D3DPOOL_MANAGED, c.filter, D3DX_FILTER_BOX, 0);
    size_t parts = 0;
    for (bool done = false; !done;) {
      ASSERT_TRUE(ahead.WaitForNextPart(std::chrono::minutes(2)));
      const uint64_t before = platform::DeviceWork().textureBytes;
      done = ahead.MakePart();
      EXPECT_LE(platform::DeviceWork().textureBytes - before, TextureFromFileAhead::kPartTexels * 4) << parts;
      ++parts;
    }
    EXPECT_EQ(parts, c.parts);
    const uint64_t before = platform::DeviceWork().textureBytes;
    ASSERT_EQ(ahead.Finish(nullptr, &parted), D3D_OK);
    EXPECT_EQ(platform::DeviceWork().textureBytes, before);  // nothing left for Finish
    ASSERT_TRUE(parted);
    const std::vector<uint64_t> digests = LevelDigests(now.Get());
    EXPECT_FALSE(digests.empty());
    EXPECT_EQ(LevelDigests(parted.Get()), digests);
  }
}

// On a software rasteriser, where new storage made on the GL thread stalls it while its pages are faulted in and
// cleared, a large picture made a part at a time takes the storage that the device's storage worker made for it
// ahead: that storage is spare before the part that makes the texture, and is taken by it (none is left spare).
TEST_F(TextureLoading, APictureMadeInPartsTakesTheStorageMadeAheadForIt) {
  using platform::TextureFromFileAhead;
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  ASSERT_NE(renderer, nullptr);
  if (!platform::Device::IsSoftwareRasteriser(renderer))
    GTEST_SKIP() << "storage is made ahead only on a software rasteriser: " << renderer;
  const fixtures::Picture picture = fixtures::Detailed(1500, 900);  // a texture of 2048 x 1024 texels: 8 MB
  const struct Case {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {{"jpeg", fixtures::Jpeg(picture, 90)}, {"png", fixtures::Png(picture, 4)}};
  std::vector<ComPtr<IDirect3DTexture9>> made;  // kept, so that no storage goes spare between the cases
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(device().MemoryInUse().sparePictures, 0);
    TextureFromFileAhead ahead(&device(), c.file, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                               D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_FILTER_BOX, 0);
    bool spareBeforeAPart = false;
    for (bool done = false; !done;) {
      ASSERT_TRUE(ahead.WaitForNextPart(std::chrono::minutes(2)));
      spareBeforeAPart = spareBeforeAPart || device().MemoryInUse().sparePictures == 1;
      done = ahead.MakePart();
    }
    EXPECT_TRUE(spareBeforeAPart) << "no storage was made ahead";
    EXPECT_EQ(device().MemoryInUse().sparePictures, 0) << "the storage made ahead was not taken";
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(ahead.Finish(nullptr, &texture), D3D_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 2048u);
    EXPECT_EQ(desc.Height, 1024u);
    made.push_back(std::move(texture));
  }
}

// Rows written into a managed texture from the top down keep the rows below them as a new texture has them
// (zeros), though its storage is one a picture let go, which held that picture's texels.
TEST_F(TextureLoading, RowsWrittenFromTheTopLeaveZerosBelowOnSpareStorage) {
  constexpr UINT kSide = 1024;  // large enough for its storage to be kept spare
  const std::vector<uint32_t> rows(size_t{kSide} * 8, 0xFF336699u);
  {
    ComPtr<IDirect3DTexture9> before;
    ASSERT_EQ(D3DXCreateTexture(&device(), kSide, kSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &before), D3D_OK);
    const std::vector<uint32_t> full(size_t{kSide} * kSide, 0xFFFFFFFFu);
    ASSERT_EQ(before->WriteLevel(0, full.data(), kSide * 4), D3D_OK);
  }
  ComPtr<IDirect3DTexture9> texture;
  ASSERT_EQ(D3DXCreateTexture(&device(), kSide, kSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  ASSERT_EQ(texture->WriteRows(0, 0, 8, rows.data(), kSide * 4), D3D_OK);
  ASSERT_EQ(texture->WriteRows(0, 8, 8, rows.data(), kSide * 4), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (uint32_t y : {0u, 15u, 16u, kSide - 1}) {
    uint32_t texel = 0;
    std::memcpy(&texel, static_cast<const uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch + 4, 4);
    EXPECT_EQ(texel, y < 16 ? 0xFF336699u : 0u) << "row " << y;
  }
  texture->UnlockRect(0);
}

// Rows written into a managed texture reach it; the rows not written keep the zeros it was made with.
TEST_F(TextureLoading, WrittenRowsLeaveTheOthersAsTheyWere) {
  ComPtr<IDirect3DTexture9> texture;
  ASSERT_EQ(D3DXCreateTexture(&device(), 4, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  const std::vector<uint32_t> rows(4 * 3, 0xFF336699u);
  ASSERT_EQ(texture->WriteRows(0, 2, 3, rows.data(), 16), D3D_OK);
  EXPECT_EQ(texture->WriteRows(0, 6, 3, rows.data(), 16), D3DERR_INVALIDCALL);  // past the last row
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (uint32_t y = 0; y < 8; ++y) {
    uint32_t texel = 0;
    std::memcpy(&texel, static_cast<const uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch + 4, 4);
    EXPECT_EQ(texel, y >= 2 && y < 5 ? 0xFF336699u : 0u) << "row " << y;
  }
  texture->UnlockRect(0);
}

TEST_F(TextureLoading, UnreadableFilesGiveNoTexture) {
  const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  IDirect3DTexture9* texture = nullptr;
  EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(&device(), gif.data(), static_cast<UINT>(gif.size()), D3DX_DEFAULT,
                                                D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &texture),
            D3DXERR_INVALIDDATA);
  EXPECT_EQ(texture, nullptr);
  EXPECT_EQ(D3DXCreateTextureFromFileExW(&device(), u"/nonexistent/picture.png", D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                         D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0,
                                         nullptr, nullptr, &texture),
            D3DERR_NOTFOUND);
}

TEST_F(TextureLoading, EmptyTexturesTakeD3DXDefaults) {
  ComPtr<IDirect3DTexture9> texture;
  ASSERT_EQ(
      D3DXCreateTexture(&device(), 0, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &texture),
      D3D_OK);
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 256u);
  EXPECT_EQ(desc.Height, 256u);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(texture->GetLevelCount(), 9u);
}

TEST_F(TextureLoading, SurfaceCopiesReachRenderTargetsAndComeBack) {
  // A managed 2 x 2 texture stretched into a 4 x 4 render target, unfiltered.
  auto source = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  ComPtr<IDirect3DTexture9> target;
  ASSERT_EQ(
      device().CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
      D3D_OK);
  ComPtr<IDirect3DSurface9> from, to;
  source->GetSurfaceLevel(0, &from);
  target->GetSurfaceLevel(0, &to);
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_POINT, 0),
            D3D_OK);
  const auto image = Read(to);
  EXPECT_TRUE(ColorNear(image.at(0, 0), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(image.at(3, 1), 0xFF00FF00));
  EXPECT_TRUE(ColorNear(image.at(1, 3), 0xFF0000FF));
  EXPECT_TRUE(ColorNear(image.at(3, 3), 0xFFFFFFFF));

  // And back from the render target into a managed texture of another format, read by locking.
  ComPtr<IDirect3DTexture9> copy;
  ASSERT_EQ(device().CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &copy, nullptr), D3D_OK);
  ComPtr<IDirect3DSurface9> back;
  copy->GetSurfaceLevel(0, &back);
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(back, nullptr, nullptr, to, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0),
            D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(copy->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const auto* row = static_cast<const D3DCOLOR*>(locked.pBits);
  EXPECT_TRUE(ColorNear(row[0], 0xFFFF0000));
  copy->UnlockRect(0);

  const RECT outside{0, 0, 5, 5};
  EXPECT_EQ(D3DXLoadSurfaceFromSurface(to, nullptr, &outside, from, nullptr, nullptr, D3DX_FILTER_POINT, 0),
            D3DERR_INVALIDCALL);
}

TEST_F(TextureLoading, ColourCopiesIntoSignedFormatsMapRedAndGreenOntoMinusOneToOne) {
  // Red and green 0, 128 and 255 become -1, about 0 and +1 of the signed format; blue and alpha are dropped.
  auto source = MakeTexture(3, 1, {0xFF000000, 0xFF808000, 0xFFFFFF00});
  ComPtr<IDirect3DSurface9> from;
  source->GetSurfaceLevel(0, &from);
  struct Row {
    D3DFORMAT format;
    int max;
  };
  for (const Row row : {Row{D3DFMT_V8U8, 127}, Row{D3DFMT_V16U16, 32767}}) {
    SCOPED_TRACE(row.format);
    ComPtr<IDirect3DTexture9> copy;
    ASSERT_EQ(device().CreateTexture(3, 1, 1, 0, row.format, D3DPOOL_MANAGED, &copy, nullptr), D3D_OK);
    ComPtr<IDirect3DSurface9> to;
    copy->GetSurfaceLevel(0, &to);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_NONE, 0),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(copy->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    int values[6];
    for (int i = 0; i < 6; ++i) {
      values[i] = row.format == D3DFMT_V8U8 ? static_cast<const int8_t*>(locked.pBits)[i]
                                            : static_cast<const int16_t*>(locked.pBits)[i];
    }
    copy->UnlockRect(0);
    const int expected[6] = {-row.max, -row.max, 0, 0, row.max, row.max};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(values[i], expected[i], row.max / 100 + 1) << i;
  }
}

TEST_F(TextureLoading, NormalMapsTiltAgainstTheSlopeOfTheChosenChannel) {
  // Red rises left to right by 64 per texel (wrapping at the edges); green is noise that must be ignored.
  std::vector<D3DCOLOR> heights;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x)
      heights.push_back(0xFF000000u | (uint32_t(x * 64) << 16) | (uint32_t(y * 77) << 8));
  }
  auto source = MakeTexture(4, 4, heights);
  ComPtr<IDirect3DTexture9> normals;
  ASSERT_EQ(D3DXCreateTexture(&device(), 4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &normals), D3D_OK);
  ASSERT_EQ(D3DXComputeNormalMap(normals, source, nullptr, 0, D3DX_CHANNEL_RED, 4.0f), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(normals->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const auto texel = [&](int x, int y) {
    return static_cast<const D3DCOLOR*>(locked.pBits)[y * (locked.Pitch / 4) + x];
  };
  // Inside the ramp: slope 4 x 64 / 255 per texel, so the normal leans to -x; y is flat.
  const float slope = 4.0f * 64.0f / 255.0f;
  const float length = std::sqrt(slope * slope + 1.0f);
  const D3DCOLOR inner = texel(1, 2);
  EXPECT_NEAR(int((inner >> 16) & 0xFF), std::lround((1.0f - slope / length) * 127.5f), 1);
  EXPECT_NEAR(int((inner >> 8) & 0xFF), 128, 1);
  EXPECT_NEAR(int(inner & 0xFF), std::lround((1.0f + 1.0f / length) * 127.5f), 1);
  EXPECT_EQ(inner >> 24, 0xFFu);
  // At the left edge the wrapped neighbour is the ramp's top: the slope turns the other way.
  EXPECT_GT(int((texel(0, 1) >> 16) & 0xFF), 128);
  normals->UnlockRect(0);
}

}  // namespace
