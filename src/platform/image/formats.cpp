/*
 * Converts mip levels between Direct3D 9 texture formats and the BGRA working pixels of ArgbImage.
 * Uncompressed formats are driven by one table of channel masks, which also answers the size and
 * alpha queries and the lookup by masks; DXT formats go through block codecs that handle 4x4
 * pixels at a time. DecodeLevel checks the format, pitch and byte count before it reads, and
 * EncodeLevel produces packed rows. The overloads that take an rvalue hand the byte buffer over
 * when the layouts agree and otherwise fall back to the copying ones. Apart from constant tables
 * nothing is shared between calls.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/image/image.h"

namespace platform {
namespace {

// One source for the layout of every uncompressed format the CPU side converts.
// Signed formats hold (u, v) pairs: the working layout carries them in red and green, mapped from -1..1 onto
// 0..255 (u = 2c - 1 on the way in), with blue and alpha 255.
struct FormatLayout {
  D3DFORMAT format;
  // Masks apply to the pixel read as a little-endian integer, so the lowest mask bits sit in the
  // first byte. A zero mask means the format lacks that channel.
  PixelMasks masks;
  bool signedUV = false;
};

// Luminance formats keep their grey value under the red mask and set the last flag of the masks;
// decoding copies it to green and blue. A new uncompressed format needs an entry here and the
// array size raised to match.
constexpr std::array<FormatLayout, 15> kLayouts = {{
    {D3DFMT_A8R8G8B8, {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false}},
    {D3DFMT_X8R8G8B8, {32, 0xFF0000, 0xFF00, 0xFF, 0, false}},
    {D3DFMT_R8G8B8, {24, 0xFF0000, 0xFF00, 0xFF, 0, false}},
    {D3DFMT_A8B8G8R8, {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, false}},
    {D3DFMT_X8B8G8R8, {32, 0xFF, 0xFF00, 0xFF0000, 0, false}},
    {D3DFMT_R5G6B5, {16, 0xF800, 0x7E0, 0x1F, 0, false}},
    {D3DFMT_X1R5G5B5, {16, 0x7C00, 0x3E0, 0x1F, 0, false}},
    {D3DFMT_A1R5G5B5, {16, 0x7C00, 0x3E0, 0x1F, 0x8000, false}},
    {D3DFMT_A4R4G4B4, {16, 0xF00, 0xF0, 0xF, 0xF000, false}},
    {D3DFMT_X4R4G4B4, {16, 0xF00, 0xF0, 0xF, 0, false}},
    {D3DFMT_A8, {8, 0, 0, 0, 0xFF, false}},
    {D3DFMT_L8, {8, 0xFF, 0, 0, 0, true}},
    {D3DFMT_A8L8, {16, 0xFF, 0, 0, 0xFF00, true}},
    {D3DFMT_V8U8, {16, 0xFF, 0xFF00, 0, 0, false}, true},
    {D3DFMT_V16U16, {32, 0xFFFF, 0xFFFF0000, 0, 0, false}, true},
}};

// A signed channel of `mask` as 0..255, and a 0..255 value as a signed channel (rounded, -1 clamped).
uint32_t ExpandSigned(uint32_t pixel, uint32_t mask) {
  // The mask must be contiguous and at least two bits wide, or max below becomes zero and the
  // division fails; the signed entries of the table use 8 and 16 bits.
  const int shift = std::countr_zero(mask);
  const uint32_t width = static_cast<uint32_t>(std::popcount(mask));
  const int64_t max = (int64_t{1} << (width - 1)) - 1;
  int64_t value = (pixel & mask) >> shift;
  // Undoes two's complement: in 8 bits max is 127, so a raw 0x80 (128) becomes 128 - 256 = -128.
  if (value > max) value -= int64_t{1} << width;
  // The negative side has one step more than the positive: -128 / 127 falls below -1 and is
  // clamped, so -128 and -127 both give 0.
  const double unit = std::clamp(static_cast<double>(value) / static_cast<double>(max), -1.0, 1.0);
  // Zero lands on 127.5 and rounds up to 128; -1 gives 0 and 1 gives 255.
  return static_cast<uint32_t>(std::lround((unit + 1.0) * 127.5));
}

// Inverse of ExpandSigned. In 8 bits, 128 gives 0.0039 * 127 = 0.498, which rounds back to 0, and
// 0 gives -127, so -128 is never produced.
uint32_t NarrowSigned(uint32_t value8, uint32_t mask) {
  const int shift = std::countr_zero(mask);
  const uint32_t width = static_cast<uint32_t>(std::popcount(mask));
  const int64_t max = (int64_t{1} << (width - 1)) - 1;
  const double unit = static_cast<double>(value8) / 127.5 - 1.0;
  const int64_t value = std::lround(unit * static_cast<double>(max));
  // A negative value has all its high bits set once cast; the mask cuts them off so they can't
  // spill into the neighbouring channel. For -127 under 0xFF00 the result is 0x8100.
  return (static_cast<uint32_t>(value) << shift) & mask;
}

// Null for block-compressed and unlisted formats. The pointer refers to the constant table, so it
// stays valid and nobody frees it.
const FormatLayout* LayoutOf(D3DFORMAT format) {
  for (const FormatLayout& layout : kLayouts) {
    if (layout.format == format) return &layout;
  }
  return nullptr;
}

// Only meaningful for DXT formats, as everything except DXT1 answers 16: DXT3 and DXT5 put 8 bytes
// of alpha before the 8 bytes of colour.
uint32_t BlockBytes(D3DFORMAT format) {
  return format == D3DFMT_DXT1 ? 8 : 16;
}

// A channel of `mask` widened to 8 bits, and an 8-bit value narrowed into it (rounded).
uint32_t Expand(uint32_t pixel, uint32_t mask) {
  // An absent channel must leave here: a zero mask would give a shift of 32 and a division by zero
  // below.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint32_t max = mask >> shift;
  // Adding half of max rounds to nearest: a 5-bit 16 gives (4080 + 15) / 31 = 132, and the full
  // value gives 255.
  return (((pixel & mask) >> shift) * 255 + max / 2) / max;
}

uint32_t Narrow(uint32_t value8, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint32_t max = mask >> shift;
  // The value must not exceed 255, or the result runs past the mask. For 5 bits, 132 gives (4092 +
  // 127) / 255 = 16, the value Expand started from.
  return ((value8 * max + 127) / 255) << shift;
}

uint8_t Luminance(D3DCOLOR c) {
  const float r = static_cast<float>((c >> 16) & 0xFF);
  const float g = static_cast<float>((c >> 8) & 0xFF);
  const float b = static_cast<float>(c & 0xFF);
  // The weights sum to one, so a grey pixel keeps its value; alpha plays no part.
  const float l = 0.2125f * r + 0.7154f * g + 0.0721f * b;
  return static_cast<uint8_t>(std::min(255.0f, l + 0.5f));
}

// --- Block compression -----------------------------------------------------------------------

D3DCOLOR Color565(uint16_t c) {
  const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  // The top bits are repeated in the low ones so that the range reaches both ends: 31 becomes 248
  // | 7 = 255 and 16 becomes 128 | 4 = 132.
  return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

uint16_t To565(D3DCOLOR c) {
  const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  return static_cast<uint16_t>((((r * 31 + 127) / 255) << 11) | (((g * 63 + 127) / 255) << 5) |
                               ((b * 31 + 127) / 255));
}

// Weighted mean of each colour channel, rounded; alpha is not mixed but set to 255. Channels 255
// and 0 with weights 2 and 1 give (510 + 1) / 3 = 170.
D3DCOLOR Mix(D3DCOLOR a, D3DCOLOR b, uint32_t wa, uint32_t wb) {
  const uint32_t sum = wa + wb;
  D3DCOLOR out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= ((ca * wa + cb * wb + sum / 2) / sum) << shift;
  }
  return out;
}

void ColorPalette(uint16_t c0, uint16_t c1, bool threeColorAllowed, D3DCOLOR palette[4]) {
  palette[0] = Color565(c0);
  palette[1] = Color565(c1);
  // The numeric order of the endpoints is the mode switch, so swapping them changes the meaning of
  // the indices. Equal endpoints fall into the three-colour mode where that is allowed.
  if (c0 > c1 || !threeColorAllowed) {
    palette[2] = Mix(palette[0], palette[1], 2, 1);
    palette[3] = Mix(palette[0], palette[1], 1, 2);
  } else {
    palette[2] = Mix(palette[0], palette[1], 1, 1);
    palette[3] = 0;  // transparent black
  }
}

void DecodeColorBlock(const uint8_t* block, bool threeColorAllowed, D3DCOLOR out[16]) {
  const uint16_t c0 = static_cast<uint16_t>(block[0] | (block[1] << 8));
  const uint16_t c1 = static_cast<uint16_t>(block[2] | (block[3] << 8));
  D3DCOLOR palette[4];
  ColorPalette(c0, c1, threeColorAllowed, palette);
  // The last byte is widened to unsigned before its shift, because shifting it by 24 as an int
  // could reach the sign bit.
  const uint32_t indices = block[4] | (block[5] << 8) | (block[6] << 16) | (static_cast<uint32_t>(block[7]) << 24);
  // Two bits per pixel, row by row, with the first pixel in the lowest bits.
  for (int i = 0; i < 16; ++i) out[i] = palette[(indices >> (2 * i)) & 3];
}

// Squared difference over the three colour channels, alpha left out. The largest result is 3 * 255
// * 255 = 195075, well within 32 bits.
uint32_t Distance(D3DCOLOR a, D3DCOLOR b) {
  uint32_t d = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int diff = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    d += static_cast<uint32_t>(diff * diff);
  }
  return d;
}

// Endpoints are the darkest and brightest pixels of the block (by luminance) among those that
// count; each pixel takes the nearest palette entry. With `punchThrough`, pixels of alpha below 128
// become transparent entry 3 of the three-colour mode.
void EncodeColorBlock(const D3DCOLOR pixels[16], bool punchThrough, uint8_t* block) {
  bool anyTransparent = false;
  D3DCOLOR lo = 0, hi = 0;
  // Both starts lie outside 0..255, so the first pixel that counts sets both ends. If every pixel
  // is transparent, the endpoints stay black and all indices become 3.
  int loL = 256, hiL = -1;
  for (int i = 0; i < 16; ++i) {
    if (punchThrough && (pixels[i] >> 24) < 128) {
      anyTransparent = true;
      continue;
    }
    const int l = Luminance(pixels[i]);
    if (l < loL) loL = l, lo = pixels[i];
    if (l > hiL) hiL = l, hi = pixels[i];
  }
  uint16_t c0 = To565(hi), c1 = To565(lo);
  if (anyTransparent) {
    if (c0 > c1) std::swap(c0, c1);  // c0 <= c1 selects the three-colour mode
  } else if (c0 < c1) {
    // Brighter does not mean numerically larger: pure green (luminance 182) packs to 0x07E0, pure
    // red (54) to 0xF800. Without the swap a DXT1 block would be read in three-colour mode.
    std::swap(c0, c1);
  }
  D3DCOLOR palette[4];
  ColorPalette(c0, c1, anyTransparent, palette);
  const int choices = (anyTransparent || c0 == c1) ? 3 : 4;
  uint32_t indices = 0;
  for (int i = 0; i < 16; ++i) {
    // Entry 0 stays the choice for opaque pixels when both endpoints are equal. A DXT1 reader then
    // uses the three-colour mode, where index 3 would turn them transparent.
    uint32_t best = 0;
    if (anyTransparent && (pixels[i] >> 24) < 128) {
      best = 3;
    } else if (c0 != c1) {
      uint32_t bestDistance = UINT32_MAX;
      for (int k = 0; k < choices; ++k) {
        const uint32_t d = Distance(pixels[i], palette[k]);
        if (d < bestDistance) bestDistance = d, best = static_cast<uint32_t>(k);
      }
    }
    indices |= best << (2 * i);
  }
  block[0] = static_cast<uint8_t>(c0);
  block[1] = static_cast<uint8_t>(c0 >> 8);
  block[2] = static_cast<uint8_t>(c1);
  block[3] = static_cast<uint8_t>(c1 >> 8);
  for (int i = 0; i < 4; ++i) block[4 + i] = static_cast<uint8_t>(indices >> (8 * i));
}

// The order of the two ends selects the mode. With 255 and 0, six steps lie between them, the
// first (1530 + 3) / 7 = 219; otherwise there are four steps plus fixed 0 and 255.
void InterpolatedAlphas(uint8_t a0, uint8_t a1, uint8_t values[8]) {
  values[0] = a0;
  values[1] = a1;
  if (a0 > a1) {
    for (int i = 1; i <= 6; ++i) values[1 + i] = static_cast<uint8_t>(((7 - i) * a0 + i * a1 + 3) / 7);
  } else {
    for (int i = 1; i <= 4; ++i) values[1 + i] = static_cast<uint8_t>(((5 - i) * a0 + i * a1 + 2) / 5);
    values[6] = 0;
    values[7] = 255;
  }
}

}  // namespace

D3DCOLOR ArgbImage::At(uint32_t x, uint32_t y) const {
  // Coordinates are not checked, so callers keep them inside the picture. Widening y first keeps
  // the offset from wrapping at 32 bits.
  const uint8_t* p = &bgra[(size_t{y} * width + x) * 4];
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void ArgbImage::Set(uint32_t x, uint32_t y, D3DCOLOR color) {
  uint8_t* p = &bgra[(size_t{y} * width + x) * 4];
  p[0] = static_cast<uint8_t>(color);
  p[1] = static_cast<uint8_t>(color >> 8);
  p[2] = static_cast<uint8_t>(color >> 16);
  p[3] = static_cast<uint8_t>(color >> 24);
}

bool IsBlockCompressed(D3DFORMAT format) {
  return format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
}

bool IsSupportedFormat(D3DFORMAT format) {
  return IsBlockCompressed(format) || LayoutOf(format) != nullptr;
}

bool FormatHasAlpha(D3DFORMAT format) {
  // DXT1 counts as well, since its three-colour mode has a transparent entry.
  if (IsBlockCompressed(format)) return true;
  const FormatLayout* layout = LayoutOf(format);
  return layout != nullptr && layout->masks.alpha != 0;
}

uint32_t RowPitch(D3DFORMAT format, uint32_t width) {
  // A partial block takes a whole one: a DXT1 row 5 pixels wide has 2 blocks, 16 bytes.
  // Uncompressed rows are packed without alignment, and an unsupported format gives 0.
  if (IsBlockCompressed(format)) return std::max(1u, (width + 3) / 4) * BlockBytes(format);
  const FormatLayout* layout = LayoutOf(format);
  return layout == nullptr ? 0 : width * (layout->masks.bits / 8);
}

uint32_t PitchRows(D3DFORMAT format, uint32_t height) {
  return IsBlockCompressed(format) ? std::max(1u, (height + 3) / 4) : height;
}

uint64_t LevelBytes(D3DFORMAT format, uint32_t width, uint32_t height) {
  return uint64_t{RowPitch(format, width)} * PitchRows(format, height);
}

uint32_t FullChainLength(uint32_t width, uint32_t height) {
  uint32_t levels = 1;
  // The shorter side stays at 1 while the longer one goes on halving: 8 x 2, 4 x 1, 2 x 1, 1 x 1
  // makes 4 levels.
  while ((width > 1 || height > 1) && levels < 32) {
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
    ++levels;
  }
  return levels;
}

D3DFORMAT FormatFromMasks(const PixelMasks& masks) {
  for (const FormatLayout& layout : kLayouts) {
    const PixelMasks& m = layout.masks;
    // Signed layouts are passed over because PixelMasks has no field to tell them from unsigned
    // ones. Every field has to match exactly.
    if (!layout.signedUV && m.bits == masks.bits && m.red == masks.red && m.green == masks.green &&
        m.blue == masks.blue && m.alpha == masks.alpha && m.luminance == masks.luminance) {
      return layout.format;
    }
  }
  return D3DFMT_UNKNOWN;
}

void DecodeDxtBlock(D3DFORMAT format, const uint8_t* block, D3DCOLOR out[16]) {
  if (format == D3DFMT_DXT1) {
    DecodeColorBlock(block, true, out);
    return;
  }
  // The colour half of DXT3 and DXT5 uses four colours whatever the endpoint order. Its alpha of
  // 255 is replaced below.
  DecodeColorBlock(block + 8, false, out);
  if (format == D3DFMT_DXT3) {
    for (int i = 0; i < 16; ++i) {
      const uint32_t nibble = (block[i / 2] >> ((i & 1) * 4)) & 0xF;
      // Multiplying by 17 repeats the nibble in both halves of the byte, so 8 gives 136 and 15
      // gives 255.
      out[i] = (out[i] & 0xFFFFFFu) | ((nibble * 17) << 24);
    }
    return;
  }
  uint8_t values[8];
  InterpolatedAlphas(block[0], block[1], values);
  uint64_t bits = 0;
  // The 3-bit codes cross byte boundaries (the third pixel uses bits 6 to 8), so all 48 bits are
  // gathered into one integer first.
  for (int i = 0; i < 6; ++i) bits |= uint64_t{block[2 + i]} << (8 * i);
  for (int i = 0; i < 16; ++i) {
    out[i] = (out[i] & 0xFFFFFFu) | (static_cast<uint32_t>(values[(bits >> (3 * i)) & 7]) << 24);
  }
}

void EncodeDxtBlock(D3DFORMAT format, const D3DCOLOR pixels[16], uint8_t* block) {
  if (format == D3DFMT_DXT1) {
    EncodeColorBlock(pixels, true, block);
    return;
  }
  EncodeColorBlock(pixels, false, block + 8);
  if (format == D3DFMT_DXT3) {
    // The nibbles are merged in with OR, which needs the bytes cleared beforehand.
    std::memset(block, 0, 8);
    for (int i = 0; i < 16; ++i) {
      const uint32_t nibble = ((pixels[i] >> 24) * 15 + 127) / 255;
      block[i / 2] = static_cast<uint8_t>(block[i / 2] | (nibble << ((i & 1) * 4)));
    }
    return;
  }
  uint8_t lo = 255, hi = 0;
  for (int i = 0; i < 16; ++i) {
    const uint8_t a = static_cast<uint8_t>(pixels[i] >> 24);
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  uint8_t values[8];
  InterpolatedAlphas(hi, lo, values);  // hi > lo selects the eight-value mode
  uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) {
    const int a = static_cast<int>(pixels[i] >> 24);
    uint64_t best = 0;
    int bestDistance = 1 << 30;
    // With equal ends all 16 alphas are the same and entry 0 is exact. Otherwise the nearest wins:
    // between 255 and 0, an alpha of 200 takes 182 (18 away) over 219 (19 away).
    for (int k = 0; k < (hi > lo ? 8 : 1); ++k) {
      const int d = std::abs(a - values[k]);
      if (d < bestDistance) bestDistance = d, best = static_cast<uint64_t>(k);
    }
    bits |= best << (3 * i);
  }
  block[0] = hi;
  block[1] = lo;
  for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

std::optional<ArgbImage> DecodeLevel(D3DFORMAT format, const ImageLevel& level) {
  if (!IsSupportedFormat(format) || level.width == 0 || level.height == 0) return std::nullopt;
  // A pitch of 0 stands for packed rows; one shorter than a row is refused.
  const uint32_t pitch = level.pitch != 0 ? level.pitch : RowPitch(format, level.width);
  if (pitch < RowPitch(format, level.width)) return std::nullopt;
  // The last row need not be padded to the pitch: 10 x 4 pixels of A8R8G8B8 at pitch 64 need 64 *
  // 3 + 40 = 232 bytes. The zero height refused above would make the subtraction wrap.
  const uint64_t needed = uint64_t{pitch} * (PitchRows(format, level.height) - 1) + RowPitch(format, level.width);
  if (level.bytes.size() < needed) return std::nullopt;

  ArgbImage out(level.width, level.height, ArgbImage::ForOverwrite{});  // every pixel is decoded below
  if (IsBlockCompressed(format)) {
    const uint32_t blockBytes = BlockBytes(format);
    for (uint32_t by = 0; by < PitchRows(format, level.height); ++by) {
      for (uint32_t bx = 0; bx < (level.width + 3) / 4; ++bx) {
        D3DCOLOR texels[16];
        DecodeDxtBlock(format, &level.bytes[size_t{by} * pitch + size_t{bx} * blockBytes], texels);
        for (uint32_t i = 0; i < 16; ++i) {
          const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
          // Texels of a partial block that lie beyond the picture are dropped.
          if (x < level.width && y < level.height) out.Set(x, y, texels[i]);
        }
      }
    }
    return out;
  }
  if (format == D3DFMT_A8R8G8B8) {
    // The working layout's own: the rows as they are.
    const size_t rowBytes = size_t{level.width} * 4;
    for (uint32_t y = 0; y < level.height; ++y)
      std::memcpy(&out.bgra[y * rowBytes], &level.bytes[size_t{y} * pitch], rowBytes);
    return out;
  }
  // Never null here: the format is supported and not block-compressed, so it is in the table.
  const FormatLayout& layout = *LayoutOf(format);
  const PixelMasks& m = layout.masks;
  const uint32_t bytesPerPixel = m.bits / 8;
  for (uint32_t y = 0; y < level.height; ++y) {
    const uint8_t* row = &level.bytes[size_t{y} * pitch];
    for (uint32_t x = 0; x < level.width; ++x) {
      uint32_t p = 0;
      for (uint32_t i = 0; i < bytesPerPixel; ++i)
        p |= static_cast<uint32_t>(row[x * bytesPerPixel + i]) << (8 * i);
      if (layout.signedUV) {
        // The constant fills in alpha and blue, which these formats do not store.
        out.Set(x, y, 0xFF0000FFu | (ExpandSigned(p, m.red) << 16) | (ExpandSigned(p, m.green) << 8));
        continue;
      }
      const uint32_t a = m.alpha != 0 ? Expand(p, m.alpha) : 255;
      uint32_t r = Expand(p, m.red), g = Expand(p, m.green), b = Expand(p, m.blue);
      if (m.luminance) g = b = r;
      out.Set(x, y, (a << 24) | (r << 16) | (g << 8) | b);
    }
  }
  return out;
}

std::optional<ArgbImage> DecodeLevel(D3DFORMAT format, ImageLevel&& level) {
  // The buffer can change hands only if it is exactly the packed picture; padded rows or surplus
  // bytes go through the copying overload, which leaves the level untouched.
  if (format != D3DFMT_A8R8G8B8 || level.width == 0 || level.height == 0 ||
      (level.pitch != 0 && level.pitch != RowPitch(format, level.width)) ||
      level.bytes.size() != LevelBytes(format, level.width, level.height)) {
    return DecodeLevel(format, std::as_const(level));
  }
  ArgbImage pixels;
  pixels.width = level.width;
  pixels.height = level.height;
  pixels.bgra = std::move(level.bytes);
  // Clears the sizes too, so the caller's level does not describe bytes it no longer has.
  level = ImageLevel();
  return pixels;
}

std::optional<ImageLevel> EncodeLevel(D3DFORMAT format, ArgbImage&& pixels) {
  // The working layout is A8R8G8B8's own, packed rows included: the pixels are taken over as they are, with
  // X8R8G8B8's padding bytes written as ones.
  if ((format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) || pixels.width == 0 || pixels.height == 0 ||
      pixels.bgra.size() != size_t{pixels.width} * pixels.height * 4) {
    return EncodeLevel(format, std::as_const(pixels));
  }
  if (format == D3DFMT_X8R8G8B8) {
    // Every fourth byte is the alpha, which X8R8G8B8 treats as padding; the copying overload
    // writes the same ones.
    for (size_t i = 3; i < pixels.bgra.size(); i += 4) pixels.bgra[i] = 0xFF;
  }
  ImageLevel level;
  level.width = pixels.width;
  level.height = pixels.height;
  level.pitch = RowPitch(format, pixels.width);
  level.bytes = std::move(pixels.bgra);
  pixels = ArgbImage();
  return level;
}

std::optional<ImageLevel> EncodeLevel(D3DFORMAT format, const ArgbImage& pixels) {
  if (!IsSupportedFormat(format) || pixels.width == 0 || pixels.height == 0) return std::nullopt;
  ImageLevel level;
  level.width = pixels.width;
  level.height = pixels.height;
  level.pitch = RowPitch(format, pixels.width);
  level.bytes.resize(LevelBytes(format, pixels.width, pixels.height));  // every byte is written below

  if (IsBlockCompressed(format)) {
    const uint32_t blockBytes = BlockBytes(format);
    for (uint32_t by = 0; by < PitchRows(format, pixels.height); ++by) {
      for (uint32_t bx = 0; bx < (pixels.width + 3) / 4; ++bx) {
        D3DCOLOR texels[16];
        for (uint32_t i = 0; i < 16; ++i) {  // a partial block repeats the edge pixels
          const uint32_t x = std::min(bx * 4 + i % 4, pixels.width - 1);
          const uint32_t y = std::min(by * 4 + i / 4, pixels.height - 1);
          texels[i] = pixels.At(x, y);
        }
        EncodeDxtBlock(format, texels, &level.bytes[size_t{by} * level.pitch + size_t{bx} * blockBytes]);
      }
    }
    return level;
  }
  const FormatLayout& layout = *LayoutOf(format);
  const PixelMasks& m = layout.masks;
  const uint32_t bytesPerPixel = m.bits / 8;
  const uint64_t allBits = m.bits == 32 ? 0xFFFFFFFFull : ((1ull << m.bits) - 1);
  // For X1R5G5B5 this is 0xFFFF without 0x7FFF, so 0x8000.
  const uint32_t unused = static_cast<uint32_t>(allBits & ~uint64_t{m.red | m.green | m.blue | m.alpha});
  for (uint32_t y = 0; y < pixels.height; ++y) {
    uint8_t* row = &level.bytes[size_t{y} * level.pitch];
    for (uint32_t x = 0; x < pixels.width; ++x) {
      const D3DCOLOR c = pixels.At(x, y);
      uint32_t p = unused;  // padding bits of X formats are written as ones
      if (layout.signedUV) {
        p = NarrowSigned((c >> 16) & 0xFF, m.red) | NarrowSigned((c >> 8) & 0xFF, m.green);
      } else if (m.luminance) {
        p |= Narrow(Luminance(c), m.red);
      } else {
        p |= Narrow((c >> 16) & 0xFF, m.red) | Narrow((c >> 8) & 0xFF, m.green) | Narrow(c & 0xFF, m.blue);
      }
      // Adds nothing where the alpha mask is zero, so the padding ones and the signed channels
      // stay as they are.
      p |= Narrow(c >> 24, m.alpha);
      for (uint32_t i = 0; i < bytesPerPixel; ++i) row[x * bytesPerPixel + i] = static_cast<uint8_t>(p >> (8 * i));
    }
  }
  return level;
}

}  // namespace platform
