#pragma once
// Small picture files written in code for the image tests: PNG and JPEG through stb's writer, BMP,
// TGA and DDS byte by byte from their file formats.
#include <stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/device/d3d9_types.h"

namespace fixtures {

// Pixels given as D3DCOLORs (0xAARRGGBB), rows top to bottom.
struct Picture {
  uint32_t width, height;
  std::vector<D3DCOLOR> pixels;
  D3DCOLOR At(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
};

// A picture of one colour.
inline Picture Solid(uint32_t w, uint32_t h, D3DCOLOR colour) {
  return Picture{w, h, std::vector<D3DCOLOR>(size_t{w} * h, colour)};
}

// A picture with detail at every scale: smooth ramps in red and green, a fine pattern in blue, and alpha that
// varies (kept by the formats that carry it).
inline Picture Detailed(uint32_t w, uint32_t h) {
  Picture p{w, h, std::vector<D3DCOLOR>(size_t{w} * h)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t r = x * 255 / w, g = y * 255 / h, b = (x * 7 + y * 13) % 256, a = 96 + (x * 3 + y * 5) % 160;
      p.pixels[size_t{y} * w + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  return p;
}

// A photograph-like picture: smooth ramps in red and green and soft waves of some pixels' period in blue, opaque.
inline Picture Smooth(uint32_t w, uint32_t h) {
  Picture p{w, h, std::vector<D3DCOLOR>(size_t{w} * h)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t r = x * 255 / w, g = y * 255 / h;
      const auto b = static_cast<uint32_t>(128.0 + 80.0 * std::sin(x * 0.15) * std::cos(y * 0.11));
      p.pixels[size_t{y} * w + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  return p;
}

inline void Append(std::vector<uint8_t>& out, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}
inline void Append16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// channels 1 (grey from red), 3 (RGB) or 4 (RGBA)
inline std::vector<uint8_t> Png(const Picture& p, int channels) {
  std::vector<uint8_t> raw;
  for (D3DCOLOR c : p.pixels) {
    const uint8_t rgba[4] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                             static_cast<uint8_t>(c >> 24)};
    raw.insert(raw.end(), rgba, rgba + (channels == 1 ? 1 : channels));
  }
  std::vector<uint8_t> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) { Append(*static_cast<std::vector<uint8_t>*>(ctx), data, size); }, &out,
      static_cast<int>(p.width), static_cast<int>(p.height), channels, raw.data(),
      static_cast<int>(p.width) * channels);
  return out;
}

// A PNG of opaque noise, which the format cannot make much smaller than its texels: a picture stored as that
// many bytes (more than a reader reads ahead), each seed another picture.
inline std::vector<uint8_t> NoisePng(uint32_t side, uint32_t seed) {
  Picture picture{side, side, std::vector<D3DCOLOR>(size_t{side} * side)};
  uint32_t state = seed;
  for (D3DCOLOR& texel : picture.pixels) {
    state = state * 1664525u + 1013904223u;
    texel = 0xFF000000u | (state >> 8);
  }
  return Png(picture, 4);
}

// Quality 90 and below store the chroma planes at half size each way, above at full size.
inline std::vector<uint8_t> Jpeg(const Picture& p, int quality = 100) {
  std::vector<uint8_t> raw;
  for (D3DCOLOR c : p.pixels) {
    raw.push_back(static_cast<uint8_t>(c >> 16));
    raw.push_back(static_cast<uint8_t>(c >> 8));
    raw.push_back(static_cast<uint8_t>(c));
  }
  std::vector<uint8_t> out;
  stbi_write_jpg_to_func(
      [](void* ctx, void* data, int size) { Append(*static_cast<std::vector<uint8_t>*>(ctx), data, size); }, &out,
      static_cast<int>(p.width), static_cast<int>(p.height), 3, raw.data(), quality);
  return out;
}

// 24-bit BMP: bottom-up rows of B, G, R padded to four bytes.
inline std::vector<uint8_t> Bmp24(const Picture& p) {
  const uint32_t rowBytes = (p.width * 3 + 3) & ~3u;
  std::vector<uint8_t> out = {'B', 'M'};
  Append32(out, 54 + rowBytes * p.height);
  Append32(out, 0);
  Append32(out, 54);
  Append32(out, 40);
  Append32(out, p.width);
  Append32(out, p.height);
  Append16(out, 1);
  Append16(out, 24);
  for (int i = 0; i < 6; ++i) Append32(out, 0);
  for (uint32_t y = p.height; y-- > 0;) {
    for (uint32_t x = 0; x < p.width; ++x) {
      const D3DCOLOR c = p.At(x, y);
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
      out.push_back(static_cast<uint8_t>(c >> 16));
    }
    for (uint32_t pad = p.width * 3; pad < rowBytes; ++pad) out.push_back(0);
  }
  return out;
}

// Uncompressed 32-bit TGA, rows top to bottom (descriptor bit 5), B, G, R, A.
inline std::vector<uint8_t> Tga32(const Picture& p) {
  std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Append16(out, p.width);
  Append16(out, p.height);
  out.push_back(32);
  out.push_back(0x28);  // 8 alpha bits, top-left origin
  for (D3DCOLOR c : p.pixels) Append32(out, c);
  return out;
}

// A DDS file: the header for `format` (a FourCC, or one of the mask layouts below) and the levels.
inline std::vector<uint8_t> Dds(D3DFORMAT format, uint32_t width, uint32_t height,
                                const std::vector<std::vector<uint8_t>>& levels) {
  std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
  Append32(out, 124);
  Append32(out, 0x1007 | (levels.size() > 1 ? 0x20000 : 0));  // caps, height, width, pixel format, mips
  Append32(out, height);
  Append32(out, width);
  Append32(out, 0);
  Append32(out, 0);
  Append32(out, static_cast<uint32_t>(levels.size()));
  for (int i = 0; i < 11; ++i) Append32(out, 0);
  Append32(out, 32);
  uint32_t pfFlags = 0, fourCC = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
  switch (format) {
    case D3DFMT_A8R8G8B8:
      pfFlags = 0x41;
      bits = 32;
      r = 0xFF0000;
      g = 0xFF00;
      b = 0xFF;
      a = 0xFF000000;
      break;
    case D3DFMT_X8R8G8B8:
      pfFlags = 0x40;
      bits = 32;
      r = 0xFF0000;
      g = 0xFF00;
      b = 0xFF;
      break;
    case D3DFMT_R5G6B5:
      pfFlags = 0x40;
      bits = 16;
      r = 0xF800;
      g = 0x7E0;
      b = 0x1F;
      break;
    case D3DFMT_L8:
      pfFlags = 0x20000;
      bits = 8;
      r = 0xFF;
      break;
    default:
      pfFlags = 0x4;
      fourCC = format;
      break;
  }
  for (uint32_t v : {pfFlags, fourCC, bits, r, g, b, a}) Append32(out, v);
  Append32(out, 0x1000 | (levels.size() > 1 ? 0x400008 : 0));
  for (int i = 0; i < 4; ++i) Append32(out, 0);
  for (const auto& level : levels) out.insert(out.end(), level.begin(), level.end());
  return out;
}

inline std::vector<uint8_t> Pixels32(const std::vector<D3DCOLOR>& colors) {
  std::vector<uint8_t> out;
  for (D3DCOLOR c : colors) Append32(out, c);
  return out;
}

}  // namespace fixtures
