#pragma once
// Picture files decoded from memory the way D3DX loads them into textures: BMP, JPEG, PNG, TGA,
// PPM, HDR and DDS (uncompressed, DXT1/3/5, with mip levels), the D3DX size rules (D3DX_DEFAULT
// rounds up to powers of two), its filters (none, point, linear, triangle, box; wrap or mirror at
// the edges), colour keys and mip-chain generation.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/device/d3d9_types.h"
#include "platform/image/d3dx_errors.h"
#include "platform/image/image.h"
#include "platform/image/jpeg_planes.h"

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFDu;
constexpr D3DFORMAT D3DFMT_FROM_FILE = static_cast<D3DFORMAT>(0xFFFFFFFDu);

constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;
constexpr DWORD D3DX_FILTER_MIRROR_U = 1u << 16;
constexpr DWORD D3DX_FILTER_MIRROR_V = 2u << 16;
constexpr DWORD D3DX_FILTER_MIRROR_W = 4u << 16;
constexpr DWORD D3DX_FILTER_MIRROR = 7u << 16;
constexpr DWORD D3DX_FILTER_DITHER = 1u << 19;
constexpr DWORD D3DX_FILTER_DITHER_DIFFUSION = 2u << 19;
constexpr DWORD D3DX_FILTER_SRGB_IN = 1u << 21;
constexpr DWORD D3DX_FILTER_SRGB_OUT = 2u << 21;
constexpr DWORD D3DX_FILTER_SRGB = 3u << 21;

enum D3DXIMAGE_FILEFORMAT : uint32_t {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_TGA = 2,
  D3DXIFF_PNG = 3,
  D3DXIFF_DDS = 4,
  D3DXIFF_PPM = 5,
  D3DXIFF_DIB = 6,
  D3DXIFF_HDR = 7,
  D3DXIFF_PFM = 8,
};

struct D3DXIMAGE_INFO {
  UINT Width = 0;
  UINT Height = 0;
  UINT Depth = 0;
  UINT MipLevels = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE ResourceType = D3DRTYPE_TEXTURE;
  D3DXIMAGE_FILEFORMAT ImageFileFormat = D3DXIFF_BMP;
};

// What a picture file describes, without decoding it. D3DXERR_INVALIDDATA when the bytes are not a
// picture D3DX reads (GIF, for one, is not).
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info);

namespace platform {

// Largest picture side accepted; larger pictures fail as a device without such textures would.
constexpr uint32_t kMaxImageSide = 8192;

// The arguments of D3DXCreateTextureFromFileInMemoryEx that shape the texture's contents.
struct ImageLoadParams {
  UINT width = D3DX_DEFAULT;
  UINT height = D3DX_DEFAULT;
  UINT mipLevels = D3DX_DEFAULT;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  DWORD filter = D3DX_DEFAULT;
  DWORD mipFilter = D3DX_DEFAULT;
  D3DCOLOR colorKey = 0;
  // The device's largest texture (its caps' MaxTextureWidth and MaxTextureHeight): see FitTextureSize.
  uint32_t maxWidth = kMaxImageSide, maxHeight = kMaxImageSide;
};

// The texture contents D3DX makes of a picture file: its format, size and mip chain. Answers
// nothing (with `error` filled when given) when the file cannot be read.
std::optional<Image> LoadImageFromMemory(std::span<const uint8_t> file, const ImageLoadParams& params,
                                         D3DXIMAGE_INFO* info = nullptr, std::string* error = nullptr);

// A JPEG that LoadImageFromMemory would make into one level of A8R8G8B8 or X8R8G8B8 from its colour planes:
// the file's description, the texture's size and format, the filter, and the planes decoded, so that the
// texture can be filled a block of rows at a time (JpegPlanes::ToWorkingRows) without the level ever being
// held whole. Nothing for any other picture or load.
struct JpegTexturePlan {
  D3DXIMAGE_INFO info;
  uint32_t width = 0, height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  bool triangle = true;
  int scaleShift = 0;  // the decoder's own scaling (JpegPlanes::ShiftCovering)
  JpegPlanes planes;
};
std::optional<JpegTexturePlan> PlanJpegTexture(std::span<const uint8_t> file, const ImageLoadParams& params);
// The same in two steps: the plan from the file's description alone (its planes not decoded; cheap), then the
// planes decoded into it (false where the decoder refuses the data: the caller then reads the file another way).
std::optional<JpegTexturePlan> PlanJpegTextureSize(std::span<const uint8_t> file, const ImageLoadParams& params);
bool DecodeJpegPlan(JpegTexturePlan& plan, std::span<const uint8_t> file);

// The texture format D3DX picks for a file's pixel format when none is asked (D3DFMT_UNKNOWN):
// the file's own where textures hold it, else the nearest 32-bit one.
D3DFORMAT TextureFormatForFile(D3DFORMAT fileFormat);

// The texture side for a requested size: D3DX_DEFAULT (and 0) round the file's size up to a power
// of two, D3DX_DEFAULT_NONPOW2 and D3DX_FROM_FILE keep it, anything else is taken as given.
uint32_t TextureSide(UINT requested, uint32_t fileSide);

// A texture size fitted within the device's largest (and kMaxImageSide): while either side is too long, both
// are halved (rounding down, never below 1), as the levels of a mip chain are. The texture is then the first
// level of the asked-for texture's chain that the device can hold, with the asked-for shape, so its texels
// stay as square as they were and the picture is spread over it as it would be over the larger one; a maximum
// of 0 stands for kMaxImageSide.
void FitTextureSize(uint32_t& width, uint32_t& height, uint32_t maxWidth, uint32_t maxHeight);

// Colour keying and filtering, shared by texture loading and surface copies.
void ApplyColorKey(ArgbImage& pixels, D3DCOLOR colorKey);
// Resizes to width x height with a D3DX filter (the low byte picks the kind, the MIRROR bits the
// edge treatment; D3DX_DEFAULT is triangle). D3DX_FILTER_NONE places the picture at the top left and
// leaves the rest transparent black.
ArgbImage Resample(const ArgbImage& source, uint32_t width, uint32_t height, DWORD filter);
// Converts a whole level from one format and size to another with a filter and colour key, as a
// surface-to-surface copy does. Nothing when either format is unsupported or the source is short.
std::optional<ImageLevel> ConvertLevel(D3DFORMAT sourceFormat, const ImageLevel& source, D3DFORMAT targetFormat,
                                       uint32_t width, uint32_t height, DWORD filter, D3DCOLOR colorKey);
// The same, taking the source's bytes over where they serve as they are or as working pixels (no copy).
std::optional<ImageLevel> ConvertLevel(D3DFORMAT sourceFormat, ImageLevel&& source, D3DFORMAT targetFormat,
                                       uint32_t width, uint32_t height, DWORD filter, D3DCOLOR colorKey);

}  // namespace platform
