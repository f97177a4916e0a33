#pragma once
// Pictures on the CPU side, in Direct3D 9 texture formats: a mip chain of levels, each a block of
// rows in the memory layout its format has on the device (so a texture is filled by copying).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/device/d3d9_types.h"
#include "platform/sys/unfilled_allocators.h"

namespace platform {

// The bytes of a picture's level or working pixels: resize leaves new bytes unwritten.
using ImageBytes = std::vector<uint8_t, OverwriteAllocator<uint8_t>>;

inline bool operator==(const ImageBytes& a, const std::vector<uint8_t>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

struct ImageLevel {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pitch = 0;  // bytes from one row (of blocks, for compressed formats) to the next
  ImageBytes bytes;
};

struct Image {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  std::vector<ImageLevel> levels;  // level 0 first, each half the size of the one before
};

// Pixels in the working layout: four bytes B, G, R, A per pixel (a little-endian D3DCOLOR), rows
// packed top to bottom.
struct ArgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  ImageBytes bgra;

  // Tells a constructor that the caller writes every pixel.
  struct ForOverwrite {};

  ArgbImage() = default;
  ArgbImage(uint32_t w, uint32_t h) : width(w), height(h), bgra(size_t{w} * h * 4, 0) {}
  ArgbImage(uint32_t w, uint32_t h, ForOverwrite) : width(w), height(h), bgra(size_t{w} * h * 4) {}
  D3DCOLOR At(uint32_t x, uint32_t y) const;
  void Set(uint32_t x, uint32_t y, D3DCOLOR color);
};

// Whether the CPU side can convert to and from `format`.
bool IsSupportedFormat(D3DFORMAT format);
bool IsBlockCompressed(D3DFORMAT format);
bool FormatHasAlpha(D3DFORMAT format);
// Bytes of one row of a level (one row of 4x4 blocks when compressed) and of a whole level.
uint32_t RowPitch(D3DFORMAT format, uint32_t width);
uint64_t LevelBytes(D3DFORMAT format, uint32_t width, uint32_t height);
// Number of rows of the pitch (block rows when compressed).
uint32_t PitchRows(D3DFORMAT format, uint32_t height);
// Size of level `level` of a chain whose top is `size` (never below 1).
inline uint32_t MipSize(uint32_t size, uint32_t level) {
  return (size >> level) != 0 ? (size >> level) : 1;
}
// Levels of a full chain down to 1 x 1.
uint32_t FullChainLength(uint32_t width, uint32_t height);

// A level of `format` as working pixels (formats without alpha give alpha 255), and back. Answers
// nothing for an unsupported format or a level whose bytes are too few.
std::optional<ArgbImage> DecodeLevel(D3DFORMAT format, const ImageLevel& level);
std::optional<ImageLevel> EncodeLevel(D3DFORMAT format, const ArgbImage& pixels);
// The same, taking the bytes over where the format's layout is the working one, packed (A8R8G8B8 and, encoding,
// X8R8G8B8): no copy. The level or pixels given are left empty when taken over.
std::optional<ArgbImage> DecodeLevel(D3DFORMAT format, ImageLevel&& level);
std::optional<ImageLevel> EncodeLevel(D3DFORMAT format, ArgbImage&& pixels);

// The channel layout of an uncompressed format with byte-masks, as DDS headers describe them.
struct PixelMasks {
  uint32_t bits = 0;
  uint32_t red = 0, green = 0, blue = 0, alpha = 0;
  bool luminance = false;
};
// The format whose layout these masks describe, or D3DFMT_UNKNOWN.
D3DFORMAT FormatFromMasks(const PixelMasks& masks);

// Block codecs. A block is 4 x 4 pixels given row by row as D3DCOLORs.
void DecodeDxtBlock(D3DFORMAT format, const uint8_t* block, D3DCOLOR out[16]);
void EncodeDxtBlock(D3DFORMAT format, const D3DCOLOR pixels[16], uint8_t* block);

}  // namespace platform
