#include "platform/image/d3dx_image.h"
#include "platform/image/image_resize.h"
#include "platform/image/jpeg_planes.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

// --- Reading picture files -------------------------------------------------------------------

// A decoded file: its description and its levels in the file's own format (DDS), or the picture as the
// decoder gave it, four bytes R, G, B, A per pixel (everything stb_image reads). The decoder's pixels are
// kept as they come: they are turned into the working layout in the same pass that sizes them.
// A JPEG is decoded only once the texture's size is known (LoadImageFromMemory), so that it can be decoded
// to that size.
struct SourcePicture {
  D3DXIMAGE_INFO info;
  Image raw;                                                                 // DDS: the file's levels as stored
  std::unique_ptr<stbi_uc, void (*)(void*)> rgba{nullptr, stbi_image_free};  // other files
  bool isRaw = false;
};

bool StartsWith(std::span<const uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// Which file format the bytes hold, by their content as D3DX tells them apart. TGA has no
// signature: it is what remains when stb_image recognises something that is none of the formats D3DX
// refuses (GIF, PSD, PIC).
std::optional<D3DXIMAGE_FILEFORMAT> Sniff(std::span<const uint8_t> bytes) {
  if (StartsWith(bytes, "DDS ")) return D3DXIFF_DDS;
  if (StartsWith(bytes, "\x89PNG")) return D3DXIFF_PNG;
  if (StartsWith(bytes, "\xFF\xD8\xFF")) return D3DXIFF_JPG;
  if (StartsWith(bytes, "BM")) return D3DXIFF_BMP;
  if (StartsWith(bytes, "#?RADIANCE") || StartsWith(bytes, "#?RGBE")) return D3DXIFF_HDR;
  if (StartsWith(bytes, "P5") || StartsWith(bytes, "P6")) return D3DXIFF_PPM;
  if (StartsWith(bytes, "GIF8") || StartsWith(bytes, "8BPS") || StartsWith(bytes, "\x53\x80\xF6\x34")) {
    return std::nullopt;
  }
  return D3DXIFF_TGA;
}

D3DFORMAT FormatForChannels(int channels) {
  switch (channels) {
    case 1: return D3DFMT_L8;
    case 2: return D3DFMT_A8L8;
    case 3: return D3DFMT_R8G8B8;
    default: return D3DFMT_A8R8G8B8;
  }
}

bool ReadStbInfo(std::span<const uint8_t> bytes, D3DXIMAGE_FILEFORMAT fileFormat, D3DXIMAGE_INFO& info,
                 std::string& error) {
  int w = 0, h = 0, channels = 0;
  if (bytes.size() > INT32_MAX ||
      !stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels)) {
    error = "not a picture file";
    return false;
  }
  if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > kMaxImageSide || static_cast<uint32_t>(h) > kMaxImageSide) {
    error = "picture size out of range";
    return false;
  }
  info.Width = static_cast<UINT>(w);
  info.Height = static_cast<UINT>(h);
  info.Depth = 1;
  info.MipLevels = 1;
  info.Format = FormatForChannels(channels);
  info.ResourceType = D3DRTYPE_TEXTURE;
  info.ImageFileFormat = fileFormat;
  return true;
}

// DDS header fields, as offsets from the start of the file ("DDS " then the 124-byte header).
constexpr size_t kDdsHeaderBytes = 128;
constexpr uint32_t kDdsMipCountFlag = 0x20000;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourCC = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000;
constexpr uint32_t kCaps2Cubemap = 0x200, kCaps2Volume = 0x200000;

bool ReadDdsInfo(std::span<const uint8_t> bytes, D3DXIMAGE_INFO& info, std::string& error) {
  if (bytes.size() < kDdsHeaderBytes || Le32(bytes, 4) != 124) {
    error = "DDS header truncated";
    return false;
  }
  const uint32_t flags = Le32(bytes, 8);
  const uint32_t height = Le32(bytes, 12), width = Le32(bytes, 16);
  const uint32_t mipCount = Le32(bytes, 28);
  const uint32_t pfFlags = Le32(bytes, 80), fourCC = Le32(bytes, 84);
  const uint32_t caps2 = Le32(bytes, 112);
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
    error = "DDS size out of range";
    return false;
  }
  if ((caps2 & (kCaps2Cubemap | kCaps2Volume)) != 0) {
    error = "DDS cube and volume textures are not textures";
    return false;
  }
  D3DFORMAT format = D3DFMT_UNKNOWN;
  if ((pfFlags & kPfFourCC) != 0) {
    if (fourCC == D3DFMT_DXT1 || fourCC == D3DFMT_DXT3 || fourCC == D3DFMT_DXT5)
      format = static_cast<D3DFORMAT>(fourCC);
  } else {
    PixelMasks masks;
    masks.bits = Le32(bytes, 88);
    masks.red = Le32(bytes, 92);
    masks.green = Le32(bytes, 96);
    masks.blue = Le32(bytes, 100);
    masks.alpha = (pfFlags & (kPfAlphaPixels | kPfAlpha)) != 0 ? Le32(bytes, 104) : 0;
    masks.luminance = (pfFlags & kPfLuminance) != 0;
    if (masks.luminance || (pfFlags & (kPfRgb | kPfAlpha)) != 0) format = FormatFromMasks(masks);
  }
  if (format == D3DFMT_UNKNOWN) {
    error = "DDS pixel format not supported";
    return false;
  }
  const uint32_t levels = (flags & kDdsMipCountFlag) != 0 && mipCount > 0 ? mipCount : 1;
  info.Width = width;
  info.Height = height;
  info.Depth = 1;
  info.MipLevels = std::min(levels, FullChainLength(width, height));
  info.Format = format;
  info.ResourceType = D3DRTYPE_TEXTURE;
  info.ImageFileFormat = D3DXIFF_DDS;
  return true;
}

bool ReadInfo(std::span<const uint8_t> bytes, D3DXIMAGE_INFO& info, std::string& error) {
  auto fileFormat = Sniff(bytes);
  if (!fileFormat) {
    error = "picture format not read";
    return false;
  }
  if (*fileFormat == D3DXIFF_DDS) return ReadDdsInfo(bytes, info, error);
  return ReadStbInfo(bytes, *fileFormat, info, error);
}

// Decodes the picture's pixels with stb_image.
bool DecodeWithStb(std::span<const uint8_t> bytes, SourcePicture& picture, std::string& error) {
  int w = 0, h = 0, channels = 0;
  picture.rgba.reset(stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4));
  if (!picture.rgba || static_cast<UINT>(w) != picture.info.Width || static_cast<UINT>(h) != picture.info.Height) {
    picture.rgba.reset();
    error = stbi_failure_reason() != nullptr ? stbi_failure_reason() : "picture data corrupt";
    return false;
  }
  return true;
}

// The file's description, and its contents: a DDS file's levels, or the decoded pixels of the others except
// JPEG when `deferJpeg` is set (the caller decodes it).
std::optional<SourcePicture> ReadPicture(std::span<const uint8_t> bytes, std::string& error, bool deferJpeg) {
  SourcePicture picture;
  if (!ReadInfo(bytes, picture.info, error)) return std::nullopt;
  const D3DXIMAGE_INFO& info = picture.info;
  if (info.ImageFileFormat == D3DXIFF_DDS) {
    picture.isRaw = true;
    picture.raw.format = info.Format;
    size_t at = kDdsHeaderBytes;
    for (uint32_t level = 0; level < info.MipLevels; ++level) {
      ImageLevel l;
      l.width = MipSize(info.Width, level);
      l.height = MipSize(info.Height, level);
      l.pitch = RowPitch(info.Format, l.width);
      const uint64_t size = LevelBytes(info.Format, l.width, l.height);
      if (size > bytes.size() - at) {
        error = "DDS data truncated";
        return std::nullopt;
      }
      l.bytes.assign(bytes.begin() + static_cast<ptrdiff_t>(at),
                     bytes.begin() + static_cast<ptrdiff_t>(at + size));
      at += size;
      picture.raw.levels.push_back(std::move(l));
    }
    return picture;
  }
  if (deferJpeg && info.ImageFileFormat == D3DXIFF_JPG) return picture;
  if (!DecodeWithStb(bytes, picture, error)) return std::nullopt;
  return picture;
}

// R, G, B, A pixels to the working B, G, R, A, `count` of them (in place when `out` is `in`).
void RgbaToBgra(const uint8_t* in, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count * 4; i += 4) {
    const uint8_t r = in[i], g = in[i + 1], b = in[i + 2], a = in[i + 3];
    out[i] = b;
    out[i + 1] = g;
    out[i + 2] = r;
    out[i + 3] = a;
  }
}

// The decoder's pixels in the working layout, at their own size: one pass.
ArgbImage WorkingPixels(const stbi_uc* rgba, uint32_t width, uint32_t height) {
  ArgbImage pixels(width, height, ArgbImage::ForOverwrite{});
  RgbaToBgra(rgba, pixels.bgra.data(), size_t{width} * height);
  return pixels;
}

// Output rows below which a resize is not split among threads, and the most threads it takes.
constexpr uint32_t kRowsPerResizeThread = 64;
constexpr uint32_t kMaxResizeThreads = 4;

// The decoder's pixels resized to width x height with a triangle or box filter, the picture wrapping at its
// edges, straight into the working layout: the output is made in bands of rows, side by side on a few
// threads, and each band is turned into the working layout while it is fresh. Every band sees the whole input,
// so the result does not depend on where the bands meet. Empty when the resizer refused the sizes.
std::optional<ArgbImage> ResizeToWorking(const stbi_uc* rgba, uint32_t sourceWidth, uint32_t sourceHeight,
                                         uint32_t width, uint32_t height, bool triangle) {
  ArgbImage out(width, height, ArgbImage::ForOverwrite{});
  const uint32_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const uint32_t bands = std::clamp(height / kRowsPerResizeThread, 1u, std::min(hardware, kMaxResizeThreads));
  std::vector<int> results(bands, 0);
  const auto resizeBand = [&](uint32_t band) {
    const uint32_t first = static_cast<uint32_t>(uint64_t{height} * band / bands);
    const uint32_t end = static_cast<uint32_t>(uint64_t{height} * (band + 1) / bands);
    uint8_t* rows = out.bgra.data() + size_t{first} * width * 4;
    results[band] = ResizeRowsWrapped8(rgba, static_cast<int>(sourceWidth), static_cast<int>(sourceHeight), rows,
                                       static_cast<int>(width), static_cast<int>(height), static_cast<int>(first),
                                       static_cast<int>(end), triangle ? 1 : 0);
    RgbaToBgra(rows, rows, size_t{end - first} * width);
  };
  std::vector<std::thread> helpers;
  helpers.reserve(bands - 1);
  for (uint32_t band = 1; band < bands; ++band) helpers.emplace_back(resizeBand, band);
  resizeBand(0);
  for (std::thread& helper : helpers) helper.join();
  if (std::find(results.begin(), results.end(), 0) != results.end()) return std::nullopt;
  return out;
}

// --- Filtering -------------------------------------------------------------------------------

uint32_t NextPowerOfTwo(uint32_t value) {
  uint32_t p = 1;
  while (p < value && p < (1u << 31)) p <<= 1;
  return p;
}

// Texel index for an out-of-range coordinate: wrapped, or mirrored (the edge texel repeated once).
int32_t Address(int32_t i, int32_t size, bool mirror) {
  if (mirror) {
    const int32_t period = 2 * size;
    int32_t m = i % period;
    if (m < 0) m += period;
    return m < size ? m : period - 1 - m;
  }
  int32_t m = i % size;
  return m < 0 ? m + size : m;
}

ArgbImage PointOrLinear(const ArgbImage& source, uint32_t width, uint32_t height, bool linear, bool mirrorU,
                        bool mirrorV) {
  ArgbImage out(width, height, ArgbImage::ForOverwrite{});
  const float sx = static_cast<float>(source.width) / static_cast<float>(width);
  const float sy = static_cast<float>(source.height) / static_cast<float>(height);
  const auto w = static_cast<int32_t>(source.width), h = static_cast<int32_t>(source.height);
  for (uint32_t y = 0; y < height; ++y) {
    const float fy = (static_cast<float>(y) + 0.5f) * sy - 0.5f;
    for (uint32_t x = 0; x < width; ++x) {
      const float fx = (static_cast<float>(x) + 0.5f) * sx - 0.5f;
      if (!linear) {
        const auto px = Address(static_cast<int32_t>(std::floor(fx + 0.5f)), w, mirrorU);
        const auto py = Address(static_cast<int32_t>(std::floor(fy + 0.5f)), h, mirrorV);
        out.Set(x, y, source.At(static_cast<uint32_t>(px), static_cast<uint32_t>(py)));
        continue;
      }
      const float x0f = std::floor(fx), y0f = std::floor(fy);
      const float tx = fx - x0f, ty = fy - y0f;
      const auto x0 = static_cast<int32_t>(x0f), y0 = static_cast<int32_t>(y0f);
      const uint32_t xs[2] = {static_cast<uint32_t>(Address(x0, w, mirrorU)),
                              static_cast<uint32_t>(Address(x0 + 1, w, mirrorU))};
      const uint32_t ys[2] = {static_cast<uint32_t>(Address(y0, h, mirrorV)),
                              static_cast<uint32_t>(Address(y0 + 1, h, mirrorV))};
      D3DCOLOR result = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        auto channel = [&](uint32_t cx, uint32_t cy) {
          return static_cast<float>((source.At(cx, cy) >> shift) & 0xFF);
        };
        const float top = channel(xs[0], ys[0]) * (1.0f - tx) + channel(xs[1], ys[0]) * tx;
        const float bottom = channel(xs[0], ys[1]) * (1.0f - tx) + channel(xs[1], ys[1]) * tx;
        const float v = top * (1.0f - ty) + bottom * ty;
        result |= static_cast<uint32_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)) << shift;
      }
      out.Set(x, y, result);
    }
  }
  return out;
}

}  // namespace

uint32_t TextureSide(UINT requested, uint32_t fileSide) {
  if (requested == 0 || requested == D3DX_DEFAULT) return NextPowerOfTwo(fileSide);
  if (requested == D3DX_DEFAULT_NONPOW2 || requested == D3DX_FROM_FILE) return fileSide;
  return requested;
}

void FitTextureSize(uint32_t& width, uint32_t& height, uint32_t maxWidth, uint32_t maxHeight) {
  maxWidth = maxWidth == 0 ? kMaxImageSide : std::min(maxWidth, kMaxImageSide);
  maxHeight = maxHeight == 0 ? kMaxImageSide : std::min(maxHeight, kMaxImageSide);
  while (width > maxWidth || height > maxHeight) {
    width = std::max(width / 2, 1u);
    height = std::max(height / 2, 1u);
  }
}

D3DFORMAT TextureFormatForFile(D3DFORMAT fileFormat) {
  switch (fileFormat) {
    case D3DFMT_R8G8B8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_X4R4G4B4: return D3DFMT_X8R8G8B8;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: return D3DFMT_A8R8G8B8;
    default: return fileFormat;
  }
}

void ApplyColorKey(ArgbImage& pixels, D3DCOLOR colorKey) {
  if (colorKey == 0) return;
  for (uint32_t y = 0; y < pixels.height; ++y) {
    for (uint32_t x = 0; x < pixels.width; ++x) {
      if (pixels.At(x, y) == colorKey) pixels.Set(x, y, 0);
    }
  }
}

ArgbImage Resample(const ArgbImage& source, uint32_t width, uint32_t height, DWORD filter) {
  // D3DX_DEFAULT means triangle with dithering (which 8-bit channels do not need).
  if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_TRIANGLE;
  DWORD kind = filter & 0xFF;
  if (kind == 0 || kind > D3DX_FILTER_BOX) kind = D3DX_FILTER_TRIANGLE;
  if (source.width == width && source.height == height) return source;
  if (kind == D3DX_FILTER_NONE) {
    ArgbImage out(width, height);
    const uint32_t copyWidth = std::min(width, source.width), copyHeight = std::min(height, source.height);
    for (uint32_t y = 0; y < copyHeight; ++y) {
      std::memcpy(&out.bgra[size_t{y} * width * 4], &source.bgra[size_t{y} * source.width * 4],
                  size_t{copyWidth} * 4);
    }
    return out;
  }
  const bool mirrorU = (filter & D3DX_FILTER_MIRROR_U) != 0, mirrorV = (filter & D3DX_FILTER_MIRROR_V) != 0;
  if (kind == D3DX_FILTER_POINT || kind == D3DX_FILTER_LINEAR) {
    return PointOrLinear(source, width, height, kind == D3DX_FILTER_LINEAR, mirrorU, mirrorV);
  }
  // Triangle (the default for anything else) and box filters weigh every channel on its own. The
  // source is padded by the filter's reach with wrapped or mirrored texels (a mirror repeats the
  // edge texel, as texture addressing does), so the resizer never looks past the padding.
  const uint32_t padX = (source.width + width - 1) / width + 2;
  const uint32_t padY = (source.height + height - 1) / height + 2;
  ArgbImage padded(source.width + 2 * padX, source.height + 2 * padY, ArgbImage::ForOverwrite{});
  const size_t sourceRow = size_t{source.width} * 4, paddedRow = size_t{padded.width} * 4;
  for (uint32_t y = 0; y < padded.height; ++y) {
    const auto sy = static_cast<uint32_t>(Address(static_cast<int32_t>(y) - static_cast<int32_t>(padY),
                                                  static_cast<int32_t>(source.height), mirrorV));
    uint8_t* row = &padded.bgra[y * paddedRow];
    std::memcpy(row + size_t{padX} * 4, &source.bgra[sy * sourceRow], sourceRow);
    for (uint32_t x = 0; x < padX; ++x) {
      for (const uint32_t edge : {x, padded.width - 1 - x}) {
        const auto sx = static_cast<uint32_t>(Address(static_cast<int32_t>(edge) - static_cast<int32_t>(padX),
                                                      static_cast<int32_t>(source.width), mirrorU));
        std::memcpy(row + size_t{edge} * 4, &source.bgra[sy * sourceRow + size_t{sx} * 4], 4);
      }
    }
  }
  ArgbImage out(width, height, ArgbImage::ForOverwrite{});
  const float pw = static_cast<float>(padded.width), ph = static_cast<float>(padded.height);
  const int resized = ResizeRegionBgra8(
      padded.bgra.data(), static_cast<int>(padded.width), static_cast<int>(padded.height), out.bgra.data(),
      static_cast<int>(width), static_cast<int>(height), kind != D3DX_FILTER_BOX, static_cast<float>(padX) / pw,
      static_cast<float>(padY) / ph, static_cast<float>(padX + source.width) / pw,
      static_cast<float>(padY + source.height) / ph);
  // Where the area resizer gives up on these sizes, the picture is still shown, interpolated.
  if (resized == 0) return PointOrLinear(source, width, height, true, mirrorU, mirrorV);
  return out;
}

namespace {

// Whether `source` is already the level ConvertLevel is asked for.
bool AlreadyConverted(D3DFORMAT sourceFormat, const ImageLevel& source, D3DFORMAT targetFormat, uint32_t width,
                      uint32_t height, D3DCOLOR colorKey) {
  return sourceFormat == targetFormat && source.width == width && source.height == height && colorKey == 0 &&
         source.pitch == RowPitch(targetFormat, width) &&
         source.bytes.size() == LevelBytes(targetFormat, width, height);
}

std::optional<ImageLevel> ConvertPixels(std::optional<ArgbImage> pixels, D3DFORMAT targetFormat, uint32_t width,
                                        uint32_t height, DWORD filter, D3DCOLOR colorKey) {
  if (!pixels) return std::nullopt;
  ApplyColorKey(*pixels, colorKey);
  if (pixels->width == width && pixels->height == height) return EncodeLevel(targetFormat, std::move(*pixels));
  return EncodeLevel(targetFormat, Resample(*pixels, width, height, filter));
}

}  // namespace

std::optional<ImageLevel> ConvertLevel(D3DFORMAT sourceFormat, const ImageLevel& source, D3DFORMAT targetFormat,
                                       uint32_t width, uint32_t height, DWORD filter, D3DCOLOR colorKey) {
  if (width == 0 || height == 0 || !IsSupportedFormat(targetFormat)) return std::nullopt;
  if (AlreadyConverted(sourceFormat, source, targetFormat, width, height, colorKey)) return source;
  return ConvertPixels(DecodeLevel(sourceFormat, source), targetFormat, width, height, filter, colorKey);
}

std::optional<ImageLevel> ConvertLevel(D3DFORMAT sourceFormat, ImageLevel&& source, D3DFORMAT targetFormat,
                                       uint32_t width, uint32_t height, DWORD filter, D3DCOLOR colorKey) {
  if (width == 0 || height == 0 || !IsSupportedFormat(targetFormat)) return std::nullopt;
  if (AlreadyConverted(sourceFormat, source, targetFormat, width, height, colorKey)) return std::move(source);
  return ConvertPixels(DecodeLevel(sourceFormat, std::move(source)), targetFormat, width, height, filter,
                       colorKey);
}

namespace {

// The decoded picture resized to w x h in the same pass that turns it into the working layout, where the
// filter is one the area resizer makes with the picture wrapping at its edges (triangle, box; the default)
// and no colour key asks for the pixels at the file's size first. Nothing otherwise, and nothing when the
// size is the file's own.
// Whether `filter` resizes with the area resizer, the picture wrapping at its edges (triangle, box; the
// default), and then whether with the triangle filter.
std::optional<bool> WrappedAreaFilter(DWORD filter) {
  if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_TRIANGLE;
  DWORD kind = filter & 0xFF;
  if (kind == 0 || kind > D3DX_FILTER_BOX) kind = D3DX_FILTER_TRIANGLE;
  if ((kind != D3DX_FILTER_TRIANGLE && kind != D3DX_FILTER_BOX) ||
      (filter & (D3DX_FILTER_MIRROR_U | D3DX_FILTER_MIRROR_V)) != 0) {
    return std::nullopt;
  }
  return kind == D3DX_FILTER_TRIANGLE;
}

std::optional<ArgbImage> FastResize(const SourcePicture& picture, uint32_t w, uint32_t h,
                                    const ImageLoadParams& params) {
  if (picture.isRaw || !picture.rgba || params.colorKey != 0) return std::nullopt;
  if (w == picture.info.Width && h == picture.info.Height) return std::nullopt;
  const std::optional<bool> triangle = WrappedAreaFilter(params.filter);
  if (!triangle) return std::nullopt;
  return ResizeToWorking(picture.rgba.get(), picture.info.Width, picture.info.Height, w, h, *triangle);
}

// A JPEG decoded to its planes, scaled down by the decoder as far as the texture's size allows, then sized and
// converted in one pass: where no colour key needs the pixels at the file's size, and the size is the file's
// own or the filter one of the area resizer's. Nothing otherwise, or where the planes could not be had.
std::optional<ArgbImage> JpegToWorking(const SourcePicture& picture, std::span<const uint8_t> file, uint32_t w,
                                       uint32_t h, const ImageLoadParams& params) {
  if (picture.info.ImageFileFormat != D3DXIFF_JPG || params.colorKey != 0) return std::nullopt;
  const uint32_t fileWidth = picture.info.Width, fileHeight = picture.info.Height;
  bool triangle = true;  // the chroma planes are spread over the picture with it at the file's size
  if (w != fileWidth || h != fileHeight) {
    const std::optional<bool> area = WrappedAreaFilter(params.filter);
    if (!area) return std::nullopt;
    triangle = *area;
  }
  const int shift = JpegPlanes::ShiftCovering(fileWidth, fileHeight, w, h);
  auto planes = JpegPlanes::Decode(file, shift);
  if (!planes || planes->width() != (fileWidth + (1u << shift) - 1) >> shift ||
      planes->height() != (fileHeight + (1u << shift) - 1) >> shift) {
    return std::nullopt;
  }
  return planes->ToWorking(w, h, triangle);
}

}  // namespace

std::optional<JpegTexturePlan> PlanJpegTexture(std::span<const uint8_t> file, const ImageLoadParams& params) {
  std::optional<JpegTexturePlan> plan = PlanJpegTextureSize(file, params);
  if (!plan || !DecodeJpegPlan(*plan, file)) return std::nullopt;
  return plan;
}

std::optional<JpegTexturePlan> PlanJpegTextureSize(std::span<const uint8_t> file, const ImageLoadParams& params) {
  JpegTexturePlan plan;
  std::string error;
  if (Sniff(file) != D3DXIFF_JPG || !ReadInfo(file, plan.info, error) || params.colorKey != 0) return std::nullopt;
  plan.width = TextureSide(params.width, plan.info.Width);
  plan.height = TextureSide(params.height, plan.info.Height);
  if (plan.width == 0 || plan.height == 0) return std::nullopt;
  FitTextureSize(plan.width, plan.height, params.maxWidth, params.maxHeight);
  plan.format = params.format;
  if (plan.format == D3DFMT_UNKNOWN || plan.format == D3DFMT_FROM_FILE)
    plan.format = TextureFormatForFile(plan.info.Format);
  if (plan.format != D3DFMT_X8R8G8B8 && plan.format != D3DFMT_A8R8G8B8) return std::nullopt;
  uint32_t levels = params.mipLevels;
  if (levels == 0 || levels == D3DX_DEFAULT) levels = FullChainLength(plan.width, plan.height);
  if (levels == D3DX_FROM_FILE) levels = plan.info.MipLevels;
  if (std::min(levels, FullChainLength(plan.width, plan.height)) != 1) return std::nullopt;
  if (plan.width != plan.info.Width || plan.height != plan.info.Height) {
    const std::optional<bool> area = WrappedAreaFilter(params.filter);
    if (!area) return std::nullopt;
    plan.triangle = *area;
  }
  plan.scaleShift = JpegPlanes::ShiftCovering(plan.info.Width, plan.info.Height, plan.width, plan.height);
  return plan;
}

bool DecodeJpegPlan(JpegTexturePlan& plan, std::span<const uint8_t> file) {
  const int shift = plan.scaleShift;
  auto planes = JpegPlanes::Decode(file, shift);
  if (!planes || planes->width() != (plan.info.Width + (1u << shift) - 1) >> shift ||
      planes->height() != (plan.info.Height + (1u << shift) - 1) >> shift) {
    return false;
  }
  plan.planes = std::move(*planes);
  return true;
}

std::optional<Image> LoadImageFromMemory(std::span<const uint8_t> file, const ImageLoadParams& params,
                                         D3DXIMAGE_INFO* infoOut, std::string* errorOut) {
  std::string error;
  auto fail = [&](std::string why) -> std::optional<Image> {
    if (errorOut != nullptr) *errorOut = std::move(why);
    return std::nullopt;
  };
  auto picture = ReadPicture(file, error, true);
  if (!picture) return fail(error);
  const D3DXIMAGE_INFO& info = picture->info;
  if (infoOut != nullptr) *infoOut = info;

  uint32_t width = TextureSide(params.width, info.Width);
  uint32_t height = TextureSide(params.height, info.Height);
  if (width == 0 || height == 0) return fail("texture size out of range");
  FitTextureSize(width, height, params.maxWidth, params.maxHeight);

  D3DFORMAT format = params.format;
  if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) format = TextureFormatForFile(info.Format);
  if (!IsSupportedFormat(format)) return fail("texture format not supported");

  const uint32_t fullChain = FullChainLength(width, height);
  uint32_t levels = params.mipLevels;
  if (levels == 0 || levels == D3DX_DEFAULT) {
    levels = fullChain;
  } else if (levels == D3DX_FROM_FILE) {
    levels = info.MipLevels;
  }
  levels = std::min(levels, fullChain);

  Image image;
  image.format = format;
  const bool sameSize = width == info.Width && height == info.Height;
  // The file's own levels serve where they have the texture's sizes: stored data is copied as it
  // is when nothing needs converting.
  const uint32_t fileLevels = picture->isRaw && sameSize ? static_cast<uint32_t>(picture->raw.levels.size()) : 0;

  ArgbImage current;
  for (uint32_t level = 0; level < levels; ++level) {
    const uint32_t w = MipSize(width, level), h = MipSize(height, level);
    if (level < fileLevels) {
      const ImageLevel& stored = picture->raw.levels[level];
      if (stored.width != w || stored.height != h) return fail("DDS level size mismatch");
      if (format == picture->raw.format && params.colorKey == 0) {
        image.levels.push_back(stored);
        current = ArgbImage();
        continue;
      }
      auto pixels = DecodeLevel(picture->raw.format, stored);
      if (!pixels) return fail("DDS level unreadable");
      current = std::move(*pixels);
      ApplyColorKey(current, params.colorKey);
    } else if (level == 0) {
      if (picture->isRaw) {
        auto pixels = DecodeLevel(picture->raw.format, picture->raw.levels[0]);
        if (!pixels) return fail("DDS level unreadable");
        current = std::move(*pixels);
        ApplyColorKey(current, params.colorKey);
      } else if (auto sized = JpegToWorking(*picture, file, w, h, params)) {
        current = std::move(*sized);
      } else if (!picture->rgba && !DecodeWithStb(file, *picture, error)) {
        return fail(error);
      } else if (auto resized = FastResize(*picture, w, h, params)) {
        current = std::move(*resized);  // the decoder's pixels sized and converted in one pass
      } else {
        current = WorkingPixels(picture->rgba.get(), info.Width, info.Height);
        ApplyColorKey(current, params.colorKey);
      }
      picture->rgba.reset();  // the decoded picture is needed no more
      if (current.width != w || current.height != h) current = Resample(current, w, h, params.filter);
    } else if ((params.mipFilter & 0xFF) == D3DX_FILTER_NONE) {
      current = ArgbImage(w, h);  // levels the mip filter does not make stay empty
    } else {
      if (current.width == 0) {  // the previous level was copied as stored
        auto pixels = DecodeLevel(image.format, image.levels.back());
        if (!pixels) return fail("level unreadable");
        current = std::move(*pixels);
      }
      const DWORD mipFilter = params.mipFilter == D3DX_DEFAULT ? D3DX_FILTER_BOX : params.mipFilter;
      current = Resample(current, w, h, mipFilter);
    }
    // The last level's pixels are needed no more: they become the level itself where the format allows.
    auto encoded = level + 1 == levels ? EncodeLevel(format, std::move(current)) : EncodeLevel(format, current);
    if (!encoded) return fail("texture format not supported");
    image.levels.push_back(std::move(*encoded));
  }
  return image;
}

}  // namespace platform

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info) {
  if (data == nullptr || size == 0 || info == nullptr) return D3DERR_INVALIDCALL;
  std::string error;
  D3DXIMAGE_INFO result;
  if (!platform::ReadInfo(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size), result, error)) {
    return D3DXERR_INVALIDDATA;
  }
  *info = result;
  return D3D_OK;
}
