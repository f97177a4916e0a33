// How each Direct3D format is stored in OpenGL: internal format, the client layout that matches Direct3D's
// memory layout (so locked bytes upload unchanged), and the swizzle that makes sampling return what Direct3D 9
// returns (missing colour channels read 1, A8 reads (0, 0, 0, a), luminance replicates).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/device/d3d9_types.h"

namespace platform::gl {

struct FormatInfo {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  uint32_t internalFormat = 0;
  uint32_t clientFormat = 0;  // for uncompressed uploads and reads
  uint32_t clientType = 0;
  uint32_t blockBytes = 0;  // bytes per texel, or per 4x4 block when compressed
  uint32_t blockSize = 1;   // 1, or 4 for block-compressed formats
  int32_t swizzle[4] = {0, 0, 0, 0};
  bool renderTarget = false;  // usable as a colour render target
  bool depthStencil = false;  // a depth (and maybe stencil) format
  bool hasStencil = false;
};

// nullptr for formats the device does not offer.
const FormatInfo* FindFormat(D3DFORMAT format);

inline bool IsCompressed(const FormatInfo& info) {
  return info.blockSize > 1;
}
// Bytes of one row of texels (or of 4x4 blocks) of a level `width` texels wide.
inline size_t RowPitch(const FormatInfo& info, uint32_t width) {
  return size_t{(width + info.blockSize - 1) / info.blockSize} * info.blockBytes;
}
// Rows of texels (or of blocks) in a level `height` texels high.
inline uint32_t RowCount(const FormatInfo& info, uint32_t height) {
  return (height + info.blockSize - 1) / info.blockSize;
}
inline size_t LevelBytes(const FormatInfo& info, uint32_t width, uint32_t height) {
  return RowPitch(info, width) * RowCount(info, height);
}
// Size of mip level `level` of an extent (never below 1).
inline uint32_t LevelExtent(uint32_t extent, uint32_t level) {
  const uint32_t e = level < 32 ? extent >> level : 0;
  return e > 0 ? e : 1;
}
// Bytes of every level of a chain of `levels` from `width` x `height` down.
inline uint64_t ChainBytes(const FormatInfo& info, uint32_t width, uint32_t height, uint32_t levels) {
  uint64_t bytes = 0;
  for (uint32_t level = 0; level < levels; ++level)
    bytes += LevelBytes(info, LevelExtent(width, level), LevelExtent(height, level));
  return bytes;
}
// Number of levels of a full chain down to 1x1.
uint32_t FullChainLevels(uint32_t width, uint32_t height);

}  // namespace platform::gl
