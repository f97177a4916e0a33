/*
 * Checks how picture files held in memory become texture levels, and how such levels are filtered,
 * encoded and converted. Files come from the fixtures, which write them from known pixels, so
 * expected texels can be stated exactly or within a small tolerance. Most tests pass file bytes
 * through LoadImageFromMemory, then decode a level of the result back to ARGB with Texel and
 * compare it directly or through Near; others call the sizing, resampling and encoding functions
 * themselves. The tests share only constant pictures and parameters, so they can run in any order.
 */
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/image/d3dx_image.h"
#include "platform/image/image_fixtures.h"

namespace {

using fixtures::Picture;
using platform::Image;
using platform::ImageLoadParams;
using platform::LoadImageFromMemory;

// Exact-size, unfiltered, single-level A8R8G8B8 contents: the picture's own pixels.
constexpr ImageLoadParams kAsStored{D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, D3DFMT_A8R8G8B8,
                                    D3DX_FILTER_NONE,     D3DX_FILTER_NONE,     0};

// Decodes the whole level again on each call, which suits the small pictures here. A level index
// past the end throws from at(); a level that cannot be decoded records a failure and returns a
// marker colour, so the caller's own comparison still runs.
D3DCOLOR Texel(const Image& image, uint32_t x, uint32_t y, uint32_t level = 0) {
  auto pixels = platform::DecodeLevel(image.format, image.levels.at(level));
  EXPECT_TRUE(pixels.has_value());
  return pixels ? pixels->At(x, y) : 0xDEADBEEF;
}

// Compares alpha, red, green and blue separately, so a carry from one channel cannot hide or
// magnify a difference in another. The casts to int come before the subtraction because unsigned
// values would wrap: 0x3E against 0x40 must give -2, which passes at tolerance 2.
bool Near(D3DCOLOR a, D3DCOLOR b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  }
  return true;
}

// Alpha varies from 0 to 0xFF. The third pixel is blue with zero alpha, so a loader that cleared
// or premultiplied colour by alpha would be caught.
const Picture kTranslucent{3, 2, {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFF102030, 0xFFFFFFFF, 0xC0804020}};
// The same colours with full alpha, for formats that store none and read back as opaque.
const Picture kOpaque{3, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF102030, 0xFFFFFFFF, 0xFF804020}};
// Red, green and blue are equal in each pixel, so a one-channel file, written from red alone,
// loses nothing.
const Picture kGrey{2, 2, {0xFF000000, 0xFF404040, 0xFF808080, 0xFFFFFFFF}};

// For each file three things are checked: what the header query reports, the pixels loaded as
// A8R8G8B8, and the texture format picked when the caller names none. The last two formats in a
// case can differ: a 24-bit BMP is reported as R8G8B8 but becomes an X8R8G8B8 texture.
TEST(ImageFiles, EveryFormatDecodesToItsPixels) {
  // One colour over a full 8x8 JPEG block leaves only rounding and colour conversion to lose
  // precision, hence the tolerance of 4 where the lossless files have 0.
  Picture flat{8, 8, std::vector<D3DCOLOR>(64, 0xFF3060C0)};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    // A reference, so the picture it names must outlive the table; the file-level constants and
    // the local above do.
    const Picture& picture;
    D3DXIMAGE_FILEFORMAT fileFormat;
    D3DFORMAT infoFormat;
    D3DFORMAT defaultTextureFormat;
    int tolerance;
  } cases[] = {
      {"png rgba", fixtures::Png(kTranslucent, 4), kTranslucent, D3DXIFF_PNG, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 0},
      {"png rgb", fixtures::Png(kOpaque, 3), kOpaque, D3DXIFF_PNG, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 0},
      {"png grey", fixtures::Png(kGrey, 1), kGrey, D3DXIFF_PNG, D3DFMT_L8, D3DFMT_L8, 0},
      {"bmp 24", fixtures::Bmp24(kOpaque), kOpaque, D3DXIFF_BMP, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 0},
      {"tga 32", fixtures::Tga32(kTranslucent), kTranslucent, D3DXIFF_TGA, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 0},
      {"jpeg", fixtures::Jpeg(flat), flat, D3DXIFF_JPG, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 4},
      {"dds argb", fixtures::Dds(D3DFMT_A8R8G8B8, 3, 2, {fixtures::Pixels32(kTranslucent.pixels)}), kTranslucent,
       D3DXIFF_DDS, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3DXIMAGE_INFO info;
    // Must be an ASSERT: info starts uninitialised, and the checks below would read it after a
    // failed call.
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(c.file.data(), static_cast<UINT>(c.file.size()), &info), D3D_OK);
    EXPECT_EQ(info.Width, c.picture.width);
    EXPECT_EQ(info.Height, c.picture.height);
    EXPECT_EQ(info.Depth, 1u);
    EXPECT_EQ(info.MipLevels, 1u);
    EXPECT_EQ(info.ImageFileFormat, c.fileFormat);
    EXPECT_EQ(info.Format, c.infoFormat);

    auto image = LoadImageFromMemory(c.file, kAsStored);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->levels.size(), 1u);
    for (uint32_t y = 0; y < c.picture.height; ++y) {
      for (uint32_t x = 0; x < c.picture.width; ++x) {
        EXPECT_TRUE(Near(Texel(*image, x, y), c.picture.At(x, y), c.tolerance))
            << x << "," << y << ": " << std::hex << Texel(*image, x, y) << " vs " << c.picture.At(x, y);
      }
    }
    // Leaves the format and filters at their defaults, so the loader chooses the format from the
    // file.
    auto defaults = LoadImageFromMemory(c.file, {D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1});
    ASSERT_TRUE(defaults.has_value());
    EXPECT_EQ(defaults->format, c.defaultTextureFormat);
  }
}

// The inputs are a GIF header, no bytes at all, a DDS and a PNG that stop within or just after
// their opening bytes, and bytes of no known format, followed by the damaged files added below.
TEST(ImageFiles, FilesD3DXDoesNotReadFailCleanly) {
  std::vector<std::vector<uint8_t>> files = {
      {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0},
      {},
      {'D', 'D', 'S', ' ', 124},
      {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
      std::vector<uint8_t>(64, 0x55),
  };
  // A PNG declaring a huge size is refused from its header, before any pixel memory is taken.
  auto huge = fixtures::Png(kOpaque, 3);
  // The width sits at byte 16 of a PNG: 8 bytes of signature, 4 of chunk length and 4 of chunk
  // type come before it. The bytes 0, 1, 0, 0 read as 0x00010000.
  huge[16] = 0;
  huge[17] = 1;
  huge[18] = 0;
  huge[19] = 0;  // width 65536 (IHDR, big-endian)
  files.push_back(huge);
  // A DDS whose levels are not all there, and one of a pixel format D3DX has no texture for.
  files.push_back(fixtures::Dds(D3DFMT_A8R8G8B8, 4, 4, {std::vector<uint8_t>(40)}));
  // Eight bytes are a complete 4x4 block of this format, so the refusal has to come from the
  // format and not from missing data. The file before it has 40 of the 64 bytes that 4x4 pixels of
  // 32 bits need.
  files.push_back(
      fixtures::Dds(static_cast<D3DFORMAT>(MAKEFOURCC('A', 'T', 'I', '1')), 4, 4, {std::vector<uint8_t>(8)}));
  // A refusal must also explain itself: the error text has to be filled in, for the empty file
  // too.
  for (size_t i = 0; i < files.size(); ++i) {
    D3DXIMAGE_INFO info;
    std::string error;
    EXPECT_FALSE(LoadImageFromMemory(files[i], kAsStored, &info, &error).has_value()) << i;
    EXPECT_FALSE(error.empty()) << i;
  }
  // The query that reads only the header reports the same GIF as invalid data through its return
  // code.
  D3DXIMAGE_INFO info;
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(files[0].data(), static_cast<UINT>(files[0].size()), &info),
            D3DXERR_INVALIDDATA);
}

TEST(ImageFiles, EveryTruncationFailsOrDecodesWithoutReadingPastTheEnd) {
  // The DDS holds 8x4, 4x2 and 2x1 levels: two 16-byte blocks, then one block for each smaller
  // level, since a level under 4x4 still takes a whole block. Cuts therefore fall in the header
  // and inside each of the levels.
  const std::vector<std::vector<uint8_t>> files = {
      fixtures::Png(kTranslucent, 4), fixtures::Bmp24(kOpaque), fixtures::Tga32(kTranslucent),
      fixtures::Dds(
          D3DFMT_DXT5, 8, 4,
          {std::vector<uint8_t>(32, 0x5A), std::vector<uint8_t>(16, 0xA5), std::vector<uint8_t>(16, 0x3C)})};
  for (const auto& file : files) {
    // Covers lengths from zero to one byte short of the file. The result is ignored because either
    // outcome is allowed; the test is about which bytes get read.
    for (size_t length = 0; length < file.size(); ++length) {
      const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(length));
      (void)LoadImageFromMemory(cut, {});  // heap copies: any overread is reported by the sanitizer
    }
  }
}

TEST(TextureSize, DefaultRoundsUpToPowersOfTwoAndNoneFilterPads) {
  const auto png = fixtures::Png(kTranslucent, 4);
  // Zero and D3DX_DEFAULT round the file's side up to a power of two, and 64 stays as it is
  // because it already is one. The NONPOW2 and FROM_FILE values keep the file's side, and an
  // explicit size such as 100 wins over it.
  EXPECT_EQ(platform::TextureSide(D3DX_DEFAULT, 3), 4u);
  EXPECT_EQ(platform::TextureSide(0, 5), 8u);
  EXPECT_EQ(platform::TextureSide(D3DX_DEFAULT, 64), 64u);
  EXPECT_EQ(platform::TextureSide(D3DX_DEFAULT_NONPOW2, 3), 3u);
  EXPECT_EQ(platform::TextureSide(D3DX_FROM_FILE, 3), 3u);
  EXPECT_EQ(platform::TextureSide(100, 3), 100u);

  D3DXIMAGE_INFO info;
  // The 3x2 picture gets a 4x2 texture, as 2 is already a power of two. With no filter its pixels
  // stay unscaled in the top left corner, leaving column 3 uncovered.
  auto padded = LoadImageFromMemory(png, {D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN, D3DX_FILTER_NONE}, &info);
  ASSERT_TRUE(padded.has_value());
  EXPECT_EQ(info.Width, 3u);  // the file's size
  EXPECT_EQ(padded->levels[0].width, 4u);
  EXPECT_EQ(padded->levels[0].height, 2u);
  EXPECT_EQ(Texel(*padded, 0, 0), kTranslucent.At(0, 0));
  EXPECT_EQ(Texel(*padded, 2, 1), kTranslucent.At(2, 1));
  EXPECT_EQ(Texel(*padded, 3, 0), 0u);  // outside the picture: transparent black
  EXPECT_EQ(Texel(*padded, 3, 1), 0u);

  auto stretched = LoadImageFromMemory(png, {D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN, D3DX_FILTER_TRIANGLE});
  ASSERT_TRUE(stretched.has_value());
  EXPECT_EQ(stretched->levels[0].width, 4u);
  // The picture's bottom right pixel has alpha 0xC0, so a stretched picture stays well above 0xA0
  // here, where padding would leave 0.
  EXPECT_GT(Texel(*stretched, 3, 1) >> 24, 0xA0u);  // the picture covers the whole texture

  auto exact = LoadImageFromMemory(png, {D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1});
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->levels[0].width, 3u);
}

// Encoding that takes the working pixels over gives the bytes a copying encode gives, for the formats it takes
// them over in (X8R8G8B8's padding bytes as ones) and for those it leaves to the copying one.
TEST(LevelEncoding, TakingThePixelsOverGivesTheSameLevel) {
  for (const D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_DXT1}) {
    platform::ArgbImage pixels(3, 2);
    // Six pixels fill rows of three: i = 4 lands at x = 1, y = 1.
    for (uint32_t i = 0; i < 6; ++i) pixels.Set(i % 3, i / 3, kTranslucent.pixels[i]);
    // The copying encode has to run first, because the call after it moves the pixels away.
    const auto copied = platform::EncodeLevel(format, pixels);
    const auto taken = platform::EncodeLevel(format, std::move(pixels));
    ASSERT_TRUE(copied.has_value() && taken.has_value()) << format;
    EXPECT_EQ(taken->width, copied->width) << format;
    EXPECT_EQ(taken->height, copied->height) << format;
    EXPECT_EQ(taken->pitch, copied->pitch) << format;
    EXPECT_TRUE(taken->bytes == std::vector<uint8_t>(copied->bytes.begin(), copied->bytes.end())) << format;
  }
}

TEST(TextureFilter, EdgesWrapUnlessMirrored) {
  // Black then white, doubled in width: the first texel blends with its left neighbour, which is
  // the white texel when wrapping and the black texel itself when mirroring.
  const Picture ramp{2, 1, {0xFF000000, 0xFFFFFFFF}};
  // Going from 2 texels to 4, the centre of output texel 0 falls at 0.25 in the source, a quarter
  // of a texel left of the black texel's centre at 0.5. It takes 3/4 black and 1/4 of its left
  // neighbour: 255 / 4 is about 0x40 if that is white, and 0 if it is black.
  const auto png = fixtures::Png(ramp, 4);
  auto wrapped = LoadImageFromMemory(png, {4, 1, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_TRIANGLE});
  auto mirrored = LoadImageFromMemory(png, {4, 1, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR});
  ASSERT_TRUE(wrapped && mirrored);
  EXPECT_TRUE(Near(Texel(*wrapped, 0, 0), 0xFF404040, 2)) << std::hex << Texel(*wrapped, 0, 0);
  EXPECT_EQ(Texel(*mirrored, 0, 0), 0xFF000000u);
  EXPECT_EQ(Texel(*mirrored, 3, 0), 0xFFFFFFFFu);
  // This texel's centre falls at 0.75, a quarter of the way from black to white, so it blends
  // inside the picture whatever the edge rule.
  EXPECT_TRUE(Near(Texel(*mirrored, 1, 0), 0xFF404040, 2)) << std::hex << Texel(*mirrored, 1, 0);

  // Point sampling picks one source texel without blending: outputs 0 and 1 come from the first, 2
  // and 3 from the second.
  auto point = LoadImageFromMemory(png, {4, 1, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_POINT});
  ASSERT_TRUE(point.has_value());
  EXPECT_EQ(Texel(*point, 1, 0), 0xFF000000u);
  EXPECT_EQ(Texel(*point, 2, 0), 0xFFFFFFFFu);
}

TEST(TextureFilter, AwkwardShrinkRatiosKeepAPlainColour) {
  // Shrinking by these ratios once made the resizer's weight check abort the program: the raw weights of
  // some output texel summed a little past its bound. A plain colour must come out plain at every texel.
  struct Case {
    // The last case shrinks the width while it grows the height, so both directions are exercised
    // in one call.
    uint32_t fromWidth, fromHeight, toWidth, toHeight;
  } cases[] = {{7, 1, 5, 1}, {13, 14, 9, 10}, {17, 18, 11, 13}, {333, 777, 256, 1024}};
  for (const DWORD filter :
       {DWORD{D3DX_FILTER_TRIANGLE}, DWORD{D3DX_FILTER_BOX}, DWORD{D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR}}) {
    for (const Case& c : cases) {
      // The four channels of this colour differ, so a mix-up between channels shows as well as a
      // wrong weight sum.
      platform::ArgbImage plain(c.fromWidth, c.fromHeight);
      for (uint32_t y = 0; y < c.fromHeight; ++y) {
        for (uint32_t x = 0; x < c.fromWidth; ++x) plain.Set(x, y, 0xC0336699);
      }
      const auto out = platform::Resample(plain, c.toWidth, c.toHeight, filter);
      ASSERT_EQ(out.width, c.toWidth);
      ASSERT_EQ(out.height, c.toHeight);
      for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
          // An ASSERT ends the test at the first wrong texel; the largest case has 256 * 1024 =
          // 262144 of them for each filter and would flood the log otherwise.
          ASSERT_TRUE(Near(out.At(x, y), 0xC0336699, 1))
              << filter << " " << c.fromWidth << "x" << c.fromHeight << " at " << x << "," << y << std::hex << " "
              << out.At(x, y);
        }
      }
    }
  }
}

// A picture stretched or shrunk to its texture's size while it is converted from the decoder's layout (in bands
// of rows side by side) has the texels of the picture decoded at its own size and resampled: pictures larger and
// smaller than their texture and of its size, with each filter, of every channel layout, tall enough to be split
// into bands. A JPEG is decoded to its planes, scaled down by its decoder where the texture is much smaller, and
// its planes resized before they are converted: a photograph's texels stay within a few steps of the others'.
TEST(TextureFilter, PicturesSizedWhileConvertedMatchResamplingTheDecodedPicture) {
  const auto photo = fixtures::Smooth(300, 200);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    ImageLoadParams params;
    uint32_t width, height;  // of the texture
    // Lossless files allow 0 at their own size and 1 when resampled, for rounding. JPEGs allow 3
    // to 6, since their planes are resized before the colour conversion and the reference does it
    // the other way round.
    int tolerance;           // on any channel of any texel
  } cases[] = {
      {"jpeg to default size", fixtures::Jpeg(photo, 90), {D3DX_DEFAULT, D3DX_DEFAULT, 1}, 512, 256, 6},
      {"jpeg full chroma, its own size",
       fixtures::Jpeg(photo),
       {D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1},
       300,
       200,
       3},
      {"jpeg shrunk by the decoder", fixtures::Jpeg(photo, 90), {64, 40, 1, D3DFMT_UNKNOWN}, 64, 40, 6},
      {"jpeg tall", fixtures::Jpeg(fixtures::Smooth(90, 700), 90), {D3DX_DEFAULT, D3DX_DEFAULT, 1}, 128, 1024, 6},
      {"png rgba, box, tall",
       fixtures::Png(fixtures::Detailed(90, 700), 4),
       {D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN, D3DX_FILTER_BOX},
       128,
       1024,
       1},
      {"png grey, wider and shorter",
       fixtures::Png(fixtures::Detailed(100, 300), 1),
       {160, 130, 1, D3DFMT_UNKNOWN, D3DX_FILTER_TRIANGLE},
       160,
       130,
       1},
      {"png rgb, its own size",
       fixtures::Png(fixtures::Detailed(256, 128), 3),
       {D3DX_DEFAULT, D3DX_DEFAULT, 1},
       256,
       128,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int w = 0, h = 0, channels = 0;
    // Asking for 4 channels makes stb expand each layout to RGBA, repeating grey into the three
    // colours and filling missing alpha with 255, so one loop serves all the cases.
    stbi_uc* rgba = stbi_load_from_memory(c.file.data(), static_cast<int>(c.file.size()), &w, &h, &channels, 4);
    ASSERT_NE(rgba, nullptr);
    platform::ArgbImage decoded(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    for (int i = 0; i < w * h; ++i) {
      const stbi_uc* p = rgba + 4 * i;
      // stb gives bytes in the order R, G, B, A; they are repacked into a D3DCOLOR with alpha on
      // top.
      decoded.Set(static_cast<uint32_t>(i % w), static_cast<uint32_t>(i / w),
                  (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]);
    }
    // Freed before the ASSERTs below, which can leave the test early.
    stbi_image_free(rgba);
    const auto image = LoadImageFromMemory(c.file, c.params);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->levels.size(), 1u);
    ASSERT_EQ(image->levels[0].width, c.width);
    ASSERT_EQ(image->levels[0].height, c.height);
    // The reference goes through the same texture format as the loaded image, so whatever that
    // format drops, such as colour in a grey one, is lost on both sides and only the resampling is
    // compared.
    const auto expected =
        platform::EncodeLevel(image->format, platform::Resample(decoded, c.width, c.height, c.params.filter));
    ASSERT_TRUE(expected.has_value());
    const auto want = platform::DecodeLevel(image->format, *expected);
    const auto got = platform::DecodeLevel(image->format, image->levels[0]);
    ASSERT_TRUE(want && got);
    // Keeps the largest channel difference over the whole texture, so a failing case reports once
    // how far off it is.
    int worst = 0;
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        for (int shift = 0; shift < 32; shift += 8) {
          worst = std::max(worst, std::abs(static_cast<int>((got->At(x, y) >> shift) & 0xFF) -
                                           static_cast<int>((want->At(x, y) >> shift) & 0xFF)));
        }
      }
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST(TextureFilter, ColorKeyBecomesTransparentBlack) {
  const Picture keyed{2, 1, {0xFFFF00FF, 0xFF00FF00}};
  ImageLoadParams params = kAsStored;
  // The key is a full ARGB value, alpha included, and equals the first pixel exactly.
  params.colorKey = 0xFFFF00FF;
  auto image = LoadImageFromMemory(fixtures::Png(keyed, 4), params);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(Texel(*image, 0, 0), 0u);
  EXPECT_EQ(Texel(*image, 1, 0), 0xFF00FF00u);
}

TEST(MipChain, BoxFilteredLevelsOrEmptyOnesWithoutAMipFilter) {
  Picture quadrants{4, 4, {}};
  for (uint32_t y = 0; y < 4; ++y) {
    // Black in the top left and bottom right quarters, white in the other two. Each 2x2 group is
    // plain, so level 1 keeps pure black and white, and only the 1x1 level mixes them: the mean of
    // 0 and 255 is 127.5, or 0x80 within 1.
    for (uint32_t x = 0; x < 4; ++x) quadrants.pixels.push_back((x < 2) == (y < 2) ? 0xFF000000 : 0xFFFFFFFF);
  }
  const auto png = fixtures::Png(quadrants, 4);
  auto chain = LoadImageFromMemory(
      png, {D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, D3DX_FILTER_NONE, D3DX_DEFAULT});
  ASSERT_TRUE(chain.has_value());
  // A default level count asks for the full chain: 4x4, 2x2, 1x1.
  ASSERT_EQ(chain->levels.size(), 3u);
  EXPECT_EQ(chain->levels[1].width, 2u);
  EXPECT_EQ(Texel(*chain, 0, 0, 1), 0xFF000000u);
  EXPECT_EQ(Texel(*chain, 1, 0, 1), 0xFFFFFFFFu);
  EXPECT_TRUE(Near(Texel(*chain, 0, 0, 2), 0xFF808080, 1)) << std::hex << Texel(*chain, 0, 0, 2);

  auto bare = LoadImageFromMemory(
      png, {D3DX_DEFAULT, D3DX_DEFAULT, 2, D3DFMT_UNKNOWN, D3DX_FILTER_NONE, D3DX_FILTER_NONE});
  ASSERT_TRUE(bare.has_value());
  ASSERT_EQ(bare->levels.size(), 2u);
  // This texel would be white had the level been filtered from the one above. Without a mip filter
  // the level exists but holds zeros.
  EXPECT_EQ(Texel(*bare, 1, 0, 1), 0u);
}

TEST(DdsFiles, StoredMipLevelsAreKeptAsTheyAre) {
  // Levels of 4x2, 2x1 and 1x1 take 8, 2 and 1 pixels. Each has its own colour, so a level rebuilt
  // from the top one would show 0xFF112233 instead of what was stored.
  const std::vector<std::vector<uint8_t>> levels = {fixtures::Pixels32(std::vector<D3DCOLOR>(8, 0xFF112233)),
                                                    fixtures::Pixels32({0x80445566, 0x80445566}),
                                                    fixtures::Pixels32({0x10778899})};
  const auto dds = fixtures::Dds(D3DFMT_A8R8G8B8, 4, 2, levels);
  D3DXIMAGE_INFO info;
  // Both ways of leaving the level count open give all three stored levels, byte for byte.
  for (UINT mipLevels : {D3DX_FROM_FILE, D3DX_DEFAULT}) {
    auto image = LoadImageFromMemory(dds, {D3DX_DEFAULT, D3DX_DEFAULT, mipLevels}, &info);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(info.MipLevels, 3u);
    EXPECT_EQ(image->format, D3DFMT_A8R8G8B8);
    ASSERT_EQ(image->levels.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(image->levels[i].bytes, levels[i]) << i;
  }
  // Fewer levels than stored, and a converted format, still start from the stored level.
  auto one = LoadImageFromMemory(dds, {D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_X8R8G8B8});
  ASSERT_TRUE(one.has_value());
  ASSERT_EQ(one->levels.size(), 1u);
  EXPECT_EQ(Texel(*one, 3, 1), 0xFF112233u);
}

// A 4x4 block with red and blue end points and one row per palette index.
std::vector<uint8_t> ColorBlock(uint16_t c0, uint16_t c1) {
  // The end points are stored low byte first. Each byte after them is one row of four 2-bit
  // palette indices: 0x55 is 01 four times, so row 1 uses entry 1 throughout, and row y always
  // shows palette entry y.
  return {static_cast<uint8_t>(c0),
          static_cast<uint8_t>(c0 >> 8),
          static_cast<uint8_t>(c1),
          static_cast<uint8_t>(c1 >> 8),
          0x00,
          0x55,
          0xAA,
          0xFF};
}

TEST(DdsFiles, DxtBlocksDecode) {
  // DXT1, four-colour mode (c0 > c1): red, blue, then 2/3 and 1/3 of the way.
  auto dxt1 = LoadImageFromMemory(fixtures::Dds(D3DFMT_DXT1, 4, 4, {ColorBlock(0xF800, 0x001F)}), {});
  ASSERT_TRUE(dxt1.has_value());
  EXPECT_EQ(dxt1->format, D3DFMT_DXT1);
  EXPECT_EQ(Texel(*dxt1, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Texel(*dxt1, 3, 1), 0xFF0000FFu);
  // Entry 2 is two thirds red and one third blue: 255 * 2 / 3 = 170 = 0xAA and 255 / 3 = 85 =
  // 0x55. Entry 3 swaps the two shares.
  EXPECT_EQ(Texel(*dxt1, 2, 2), 0xFFAA0055u);
  EXPECT_EQ(Texel(*dxt1, 1, 3), 0xFF5500AAu);

  // DXT1, three-colour mode (c0 <= c1): the midpoint, then transparent black.
  auto punch = LoadImageFromMemory(fixtures::Dds(D3DFMT_DXT1, 4, 4, {ColorBlock(0x001F, 0xF800)}), {});
  ASSERT_TRUE(punch.has_value());
  // Swapping the end points is what selects this mode. Half of 255 is 127.5, and the expected 0x80
  // fixes the rounding as upwards.
  EXPECT_EQ(Texel(*punch, 0, 2), 0xFF800080u);
  EXPECT_EQ(Texel(*punch, 0, 3), 0u);

  // DXT3: explicit 4-bit alphas; DXT5: interpolated alphas (255, 0, then 6/7 255 ...).
  std::vector<uint8_t> dxt3 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  const auto color = ColorBlock(0xF800, 0x001F);
  // The 8 alpha bytes come before the 8 colour bytes in a block, for DXT5 as well.
  dxt3.insert(dxt3.end(), color.begin(), color.end());
  auto three = LoadImageFromMemory(fixtures::Dds(D3DFMT_DXT3, 4, 4, {dxt3}), {});
  ASSERT_TRUE(three.has_value());
  // Each alpha is 4 bits, low half of the byte first, and is widened by repeating it: 0x10 gives 0
  // and then 1, read as 0x11, and the top half of the final 0xFE gives 0xFF for the last texel.
  EXPECT_EQ(Texel(*three, 0, 0) >> 24, 0x00u);
  EXPECT_EQ(Texel(*three, 1, 0) >> 24, 0x11u);
  EXPECT_EQ(Texel(*three, 3, 3) >> 24, 0xFFu);

  std::vector<uint8_t> dxt5 = {255, 0, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88};  // indices 0,1,2,0,1,2,...
  dxt5.insert(dxt5.end(), color.begin(), color.end());
  auto five = LoadImageFromMemory(fixtures::Dds(D3DFMT_DXT5, 4, 4, {dxt5}), {});
  ASSERT_TRUE(five.has_value());
  // The first end point is larger than the second, which selects the mode with six alphas between
  // them. Index 2 is 218.57 before rounding, so 219 also tells rounding from truncation.
  EXPECT_EQ(Texel(*five, 0, 0) >> 24, 255u);
  EXPECT_EQ(Texel(*five, 1, 0) >> 24, 0u);
  EXPECT_EQ(Texel(*five, 2, 0) >> 24, 219u);  // (6 * 255 + 0) / 7
}

TEST(DxtEncoding, ForcedDxt1KeepsColoursAndCutsTransparency) {
  Picture half{4, 4, {}};
  // The two left columns are opaque red, the two right ones white with alpha 0x20. DXT1 can only
  // keep a texel opaque or make it transparent black, so the faint white reads back as 0.
  for (uint32_t i = 0; i < 16; ++i) half.pixels.push_back(i % 4 < 2 ? 0xFFFF0000 : 0x20FFFFFF);
  ImageLoadParams params = kAsStored;
  params.format = D3DFMT_DXT1;
  auto image = LoadImageFromMemory(fixtures::Png(half, 4), params);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->format, D3DFMT_DXT1);
  // One 4x4 block of DXT1 takes 8 bytes.
  EXPECT_EQ(image->levels[0].bytes.size(), 8u);
  EXPECT_EQ(Texel(*image, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Texel(*image, 3, 3), 0u);

  Picture gradient{8, 4, {}};
  // Grey rises by 0x20 a column, from 0 to 0xE0, and the rows are alike, so checking row 1 is
  // enough. Each of the two blocks has four evenly spaced greys, which suit a palette of two end
  // points and two steps between; the tolerance of 12 covers the end points' 5 and 6 bits.
  for (uint32_t i = 0; i < 32; ++i) gradient.pixels.push_back(0xFF000000u | ((i % 8) * 0x202020u));
  for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
    params.format = format;
    auto encoded = LoadImageFromMemory(fixtures::Png(gradient, 4), params);
    ASSERT_TRUE(encoded.has_value());
    for (uint32_t x = 0; x < 8; ++x) {
      EXPECT_TRUE(Near(Texel(*encoded, x, 1), gradient.At(x, 1), 12)) << format << " " << x;
    }
  }
}

TEST(SurfaceCopy, ConvertsFormatsAndSizes) {
  const std::vector<uint8_t> pixels = fixtures::Pixels32({0xFF336699, 0x80FFFFFF});
  // Width 2, height 1 and a pitch of 8 bytes, two pixels of 4 bytes each.
  const platform::ImageLevel source{2, 1, 8, {pixels.begin(), pixels.end()}};
  struct Case {
    D3DFORMAT format;
    D3DCOLOR first;
    D3DCOLOR second;
    int tolerance;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 0xFF336699, 0x80FFFFFF, 0}, {D3DFMT_X8R8G8B8, 0xFF336699, 0xFFFFFFFF, 0},
      {D3DFMT_L8, 0xFF5F5F5F, 0xFFFFFFFF, 0},  // 0.2125 R + 0.7154 G + 0.0721 B
      {D3DFMT_A8, 0xFF000000, 0x80000000, 0},       {D3DFMT_R5G6B5, 0xFF336699, 0xFFFFFFFF, 4},
      {D3DFMT_A4R4G4B4, 0xFF336699, 0x88FFFFFF, 0}, {D3DFMT_A8L8, 0xFF5F5F5F, 0x80FFFFFF, 0},
  };
  for (const Case& c : cases) {
    // Same size and no filter, so only the format conversion can change the pixels.
    auto level = platform::ConvertLevel(D3DFMT_A8R8G8B8, source, c.format, 2, 1, D3DX_FILTER_NONE, 0);
    ASSERT_TRUE(level.has_value()) << c.format;
    EXPECT_EQ(level->pitch, platform::RowPitch(c.format, 2));
    auto back = platform::DecodeLevel(c.format, *level);
    ASSERT_TRUE(back.has_value());
    // For L8, 0x336699 gives 51 * 0.2125 + 102 * 0.7154 + 153 * 0.0721 = 94.8, rounded to 95 =
    // 0x5F, which reads back in all three colours. A8 keeps no colour and reads back black.
    EXPECT_TRUE(Near(back->At(0, 0), c.first, c.tolerance)) << c.format << std::hex << " " << back->At(0, 0);
    // In A4R4G4B4 an alpha of 0x80 becomes 128 / 17 = 7.5, stored as 8 and widened to 0x88. The
    // first pixel survives exactly because each of its channels is a repeated half-byte.
    EXPECT_TRUE(Near(back->At(1, 0), c.second, c.tolerance)) << c.format << std::hex << " " << back->At(1, 0);
  }
  auto scaled = platform::ConvertLevel(D3DFMT_A8R8G8B8, source, D3DFMT_A8R8G8B8, 4, 2, D3DX_FILTER_POINT, 0);
  ASSERT_TRUE(scaled.has_value());
  EXPECT_EQ(scaled->width, 4u);
  // Doubled both ways, column 3 comes from source column 1 and row 1 from the only row.
  EXPECT_EQ(platform::DecodeLevel(D3DFMT_A8R8G8B8, *scaled)->At(3, 1), 0x80FFFFFFu);
  // The level claims a row of 8 bytes but holds 3, and must be refused.
  EXPECT_FALSE(platform::ConvertLevel(D3DFMT_A8R8G8B8, {2, 1, 8, {1, 2, 3}}, D3DFMT_L8, 2, 1, 1, 0).has_value());
}

}  // namespace
