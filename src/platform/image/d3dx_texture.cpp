#include "platform/image/d3dx_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/device/warm_up.h"
#include "platform/module/file_bytes.h"

namespace platform {
namespace {

// Copies a level's rows into a locked rectangle (which may have another pitch).
void CopyRows(const ImageLevel& level, D3DFORMAT format, const D3DLOCKED_RECT& locked) {
  const uint32_t rowBytes = RowPitch(format, level.width);
  const uint32_t rows = PitchRows(format, level.height);
  auto* out = static_cast<uint8_t*>(locked.pBits);
  for (uint32_t row = 0; row < rows; ++row) {
    std::memcpy(out + size_t{row} * static_cast<uint32_t>(locked.Pitch), &level.bytes[size_t{row} * level.pitch],
                rowBytes);
  }
}

// A surface's contents (or a rectangle of them) as a CPU level; render targets are read back.
std::optional<ImageLevel> ReadSurface(Surface* surface, const D3DSURFACE_DESC& desc, const RECT& rect) {
  ComPtr<Surface> readable(surface);
  D3DLOCKED_RECT locked{};
  if (FAILED(surface->LockRect(&locked, &rect, D3DLOCK_READONLY))) {
    Device* device = nullptr;
    if (FAILED(surface->GetDevice(&device)) || device == nullptr) return std::nullopt;
    Surface* copy = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr))) {
      return std::nullopt;
    }
    readable = ComPtr<Surface>::Adopt(copy);
    if (FAILED(device->GetRenderTargetData(surface, copy)) ||
        FAILED(copy->LockRect(&locked, &rect, D3DLOCK_READONLY))) {
      return std::nullopt;
    }
  }
  ImageLevel level;
  level.width = static_cast<uint32_t>(rect.right - rect.left);
  level.height = static_cast<uint32_t>(rect.bottom - rect.top);
  level.pitch = RowPitch(desc.Format, level.width);
  const uint32_t rows = PitchRows(desc.Format, level.height);
  level.bytes.resize(size_t{level.pitch} * rows);
  for (uint32_t row = 0; row < rows; ++row) {
    std::memcpy(&level.bytes[size_t{row} * level.pitch],
                static_cast<const uint8_t*>(locked.pBits) + size_t{row} * static_cast<uint32_t>(locked.Pitch),
                level.pitch);
  }
  readable->UnlockRect();
  return level;
}

// Writes a CPU level into a rectangle of a surface; render targets are written by a copy on the device.
HRESULT WriteSurface(Surface* surface, const D3DSURFACE_DESC& desc, const RECT& rect, const ImageLevel& level) {
  D3DLOCKED_RECT locked{};
  if (SUCCEEDED(surface->LockRect(&locked, &rect, 0))) {
    CopyRows(level, desc.Format, locked);
    return surface->UnlockRect();
  }
  Device* device = nullptr;
  if (FAILED(surface->GetDevice(&device)) || device == nullptr) return D3DERR_INVALIDCALL;
  Texture* staging = nullptr;
  HRESULT hr =
      device->CreateTexture(level.width, level.height, 1, 0, desc.Format, D3DPOOL_MANAGED, &staging, nullptr);
  if (FAILED(hr)) return hr;
  ComPtr<Texture> stagingHolder = ComPtr<Texture>::Adopt(staging);
  if (FAILED(hr = staging->LockRect(0, &locked, nullptr, 0))) return hr;
  CopyRows(level, desc.Format, locked);
  staging->UnlockRect(0);
  Surface* top = nullptr;
  if (FAILED(hr = staging->GetSurfaceLevel(0, &top))) return hr;
  ComPtr<Surface> topHolder = ComPtr<Surface>::Adopt(top);
  return device->StretchRect(top, nullptr, surface, &rect, D3DTEXF_NONE);
}

bool ResolveRect(const RECT* given, const D3DSURFACE_DESC& desc, RECT& out) {
  out = given != nullptr ? *given : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  return out.left >= 0 && out.top >= 0 && out.left < out.right && out.top < out.bottom &&
         static_cast<UINT>(out.right) <= desc.Width && static_cast<UINT>(out.bottom) <= desc.Height;
}

}  // namespace

namespace {

// Makes the texture and writes each level of `image` into it; where `owned` is `image` itself, each level's
// bytes are given back as soon as the texture holds them.
HRESULT FillNewTexture(Device* device, const Image& image, Image* owned, DWORD usage, D3DPOOL pool,
                       Texture** texture) {
  if (device == nullptr || texture == nullptr || image.levels.empty()) return D3DERR_INVALIDCALL;
  Texture* created = nullptr;
  HRESULT hr =
      device->CreateTexture(image.levels[0].width, image.levels[0].height, static_cast<UINT>(image.levels.size()),
                            usage, image.format, pool, &created, nullptr);
  if (FAILED(hr)) return hr;
  ComPtr<Texture> holder = ComPtr<Texture>::Adopt(created);
  const DWORD levels = std::min<DWORD>(created->GetLevelCount(), static_cast<DWORD>(image.levels.size()));
  for (DWORD level = 0; level < levels; ++level) {
    if (FAILED(hr = created->WriteLevel(level, image.levels[level].bytes.data(), image.levels[level].pitch)))
      return hr;
    if (owned != nullptr) ImageBytes().swap(owned->levels[level].bytes);  // held by the texture now
  }
  *texture = holder.Detach();
  return D3D_OK;
}

}  // namespace

HRESULT CreateTextureFromImage(Device* device, const Image& image, DWORD usage, D3DPOOL pool, Texture** texture) {
  return FillNewTexture(device, image, nullptr, usage, pool, texture);
}

HRESULT CreateTextureFromImage(Device* device, Image&& image, DWORD usage, D3DPOOL pool, Texture** texture) {
  return FillNewTexture(device, image, &image, usage, pool, texture);
}

}  // namespace platform

namespace platform {

// The arguments of D3DXCreateTextureFromFileInMemoryEx beyond the device and the file.
struct FileTextureArgs {
  UINT width, height, mipLevels;
  DWORD usage;
  D3DFORMAT format;
  D3DPOOL pool;
  DWORD filter, mipFilter;
  D3DCOLOR colorKey;
};

// The whole picture loaded as LoadImageFromMemory makes it: the texture's levels and the file's description.
struct WholeImage {
  std::optional<Image> image;
  D3DXIMAGE_INFO info{};
};

namespace {

ImageLoadParams LoadParamsFor(IDirect3DDevice9* device, const FileTextureArgs& args) {
  ImageLoadParams params{args.width,  args.height,    args.mipLevels, args.format,
                         args.filter, args.mipFilter, args.colorKey};
  D3DCAPS9 caps;
  if (SUCCEEDED(device->GetDeviceCaps(&caps))) {
    params.maxWidth = caps.MaxTextureWidth;
    params.maxHeight = caps.MaxTextureHeight;
  }
  return params;
}

// The texture of a JPEG's plan, not yet filled; null when the device refuses it.
ComPtr<Texture> CreatePlanTexture(IDirect3DDevice9* device, const JpegTexturePlan& plan,
                                  const FileTextureArgs& args) {
  Texture* created = nullptr;
  if (FAILED(device->CreateTexture(plan.width, plan.height, 1, args.usage, plan.format, args.pool, &created,
                                   nullptr)))
    return {};
  return ComPtr<Texture>::Adopt(created);
}

// Fills `texture` a block of rows at a time from the plan's planes sized to it.
bool FillFromPlanes(Texture* texture, const JpegTexturePlan& plan, const JpegPlanes::Sized& sized) {
  const UINT pitch = plan.width * 4;
  return plan.planes.ToWorkingRows(sized, [texture, pitch](uint32_t first, uint32_t count, const uint8_t* bgra) {
    return SUCCEEDED(texture->WriteRows(0, first, count, bgra, pitch));
  });
}

WholeImage LoadWhole(std::span<const uint8_t> file, const ImageLoadParams& params) {
  WholeImage loaded;
  loaded.image = LoadImageFromMemory(file, params, &loaded.info);
  return loaded;
}

// The texture made from the whole picture decoded (every picture and load that the planes do not serve), from
// `loaded` when the picture was loaded already.
HRESULT CreateThroughImage(IDirect3DDevice9* device, std::span<const uint8_t> file, ImageLoadParams params,
                           const FileTextureArgs& args, D3DXIMAGE_INFO* info, IDirect3DTexture9** texture,
                           WholeImage loaded = {}) {
  if (!loaded.image) loaded = LoadWhole(file, params);
  std::optional<Image>& image = loaded.image;
  const D3DXIMAGE_INFO fileInfo = loaded.info;
  if (!image) return D3DXERR_INVALIDDATA;
  // The picture's bytes go as soon as the texture holds them; a texture that cannot be made is refused
  // before any is written.
  const D3DFORMAT loadedFormat = image->format;
  HRESULT hr = CreateTextureFromImage(device, std::move(*image), args.usage, args.pool, texture);
  image.reset();
  if (FAILED(hr) && (args.format == D3DFMT_UNKNOWN || args.format == D3DFMT_FROM_FILE) &&
      loadedFormat != D3DFMT_A8R8G8B8) {
    params.format = D3DFMT_A8R8G8B8;  // the device has no texture of the file's format
    image = LoadImageFromMemory(file, params);
    if (!image) return D3DXERR_INVALIDDATA;
    hr = CreateTextureFromImage(device, std::move(*image), args.usage, args.pool, texture);
  }
  if (SUCCEEDED(hr) && info != nullptr) *info = fileInfo;
  return hr;
}

}  // namespace

struct TextureFromFileAhead::Work {
  IDirect3DDevice9* device = nullptr;
  std::span<const uint8_t> file;
  FileTextureArgs args{};
  ImageLoadParams params;
  // What the worker makes: a JPEG's planes sized for its texture, the levels of any other picture, or nothing (no
  // worker: Finish does it all).
  enum class Kind { kNone, kPlanes, kWhole } kind = Kind::kNone;
  // A JPEG of one level: its plan (sizes known at the start), its planes decoded and sized by the worker, with the
  // memory of a band of its rows converted (see MakePart), which the worker faults in.
  struct Planes {
    std::optional<JpegPlanes::Sized> sized;
    ImageBytes band;
  };
  std::optional<JpegTexturePlan> plan;
  std::future<Planes> sized;
  // Any other picture: loaded whole by the worker (its texture's levels), the device's part left to Finish.
  std::future<WholeImage> loaded;

  // The texture made in parts (MakePart): the worker's result once taken, the texture, and the next band.
  bool partsOver = false;    // no part left: the texture is whole, or Finish makes it the ordinary way
  bool taken = false;        // the worker's result is out of its future
  bool workerFailed = false;  // the worker threw (out of memory, say): the picture is read the ordinary way
  Planes planes;
  WholeImage whole;
  // The texture's storage, asked of the device's warm-up service when the texture is next to be made (a slide
  // let go meanwhile gives its picture's storage back first): its ticket.
  bool storageAsked = false;
  uint64_t storage = 0;
  // Asks for it, once: the texture's shape is the plan's, or the loaded levels'.
  void AskStorage();
  ComPtr<Texture> texture;
  bool textureWhole = false;
  uint32_t level = 0, row = 0;
};

namespace {

// Rows of a level of `width` texels (rows of blocks, for compressed formats) that a band of at most
// TextureFromFileAhead::kPartTexels texels holds; at least one.
uint32_t BandRows(D3DFORMAT format, uint32_t width) {
  const uint64_t texelsPerRow = uint64_t{std::max(width, 1u)} * (IsBlockCompressed(format) ? 4 : 1);
  return static_cast<uint32_t>(std::max<uint64_t>(1, TextureFromFileAhead::kPartTexels / texelsPerRow));
}

// A managed texture's storage asked of the device's warm-up service ahead (its ticket; 0 for none).
uint64_t StorageAhead(IDirect3DDevice9* device, const FileTextureArgs& args, uint32_t width, uint32_t height,
                      uint32_t levels, D3DFORMAT format) {
  if (args.pool != D3DPOOL_MANAGED) return 0;
  return WarmUpOf(*device).MakePictureStorageAhead(width, height, levels, format);
}

}  // namespace

void TextureFromFileAhead::Work::AskStorage() {
  if (storageAsked) return;
  storageAsked = true;
  if (kind == Kind::kPlanes) {
    storage = StorageAhead(device, args, plan->width, plan->height, 1, plan->format);
  } else if (whole.image && !whole.image->levels.empty()) {
    const Image& image = *whole.image;
    storage = StorageAhead(device, args, image.levels[0].width, image.levels[0].height,
                           static_cast<uint32_t>(image.levels.size()), image.format);
  }
}

TextureFromFileAhead::TextureFromFileAhead(IDirect3DDevice9* device, std::span<const uint8_t> file, UINT width,
                                           UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                           D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey)
    : work_(std::make_unique<Work>()) {
  Work& work = *work_;
  work.device = device;
  work.file = file;
  work.args = {width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey};
  if (device == nullptr || file.empty()) return;
  work.params = LoadParamsFor(device, work.args);
  work.plan = PlanJpegTextureSize(file, work.params);
  if (!work.plan) {
    try {
      work.loaded = std::async(std::launch::async, [file, params = work.params] { return LoadWhole(file, params); });
      work.kind = Work::Kind::kWhole;
    } catch (const std::system_error&) {
      // no thread: Finish does it all
    }
    return;
  }
  JpegTexturePlan* plan = &*work.plan;
  try {
    work.sized = std::async(std::launch::async, [plan, file] {
      Work::Planes planes;
      if (!DecodeJpegPlan(*plan, file)) return planes;
      planes.sized = plan->planes.SizePlanes(plan->width, plan->height, plan->triangle);
      if (!planes.sized) return planes;
      plan->planes.ReleasePlanesSizedIn(*planes.sized);  // the picture's own planes are not read again
      planes.band.resize(size_t{plan->width} * std::min(BandRows(plan->format, plan->width), plan->height) * 4);
      std::fill(planes.band.begin(), planes.band.end(), uint8_t{0});  // its pages faulted in here
      return planes;
    });
    work.kind = Work::Kind::kPlanes;
  } catch (const std::system_error&) {
    work.plan.reset();  // no thread: Finish does it all
  }
}

TextureFromFileAhead::~TextureFromFileAhead() = default;  // the worker's future waits for it

struct SurfaceLoadAhead::Work {
  D3DSURFACE_DESC destDesc{};
  D3DFORMAT sourceFormat = D3DFMT_UNKNOWN;
  DWORD filter = 0;
  std::optional<ImageLevel> read;  // when no worker took it
  std::future<std::optional<ImageLevel>> converted;
};

SurfaceLoadAhead::SurfaceLoadAhead(Surface* source, const D3DSURFACE_DESC& destDesc, DWORD filter)
    : work_(std::make_unique<Work>()) {
  Work& work = *work_;
  work.destDesc = destDesc;
  work.filter = filter;
  D3DSURFACE_DESC sourceDesc;
  RECT whole;
  if (source == nullptr || FAILED(source->GetDesc(&sourceDesc)) || !ResolveRect(nullptr, sourceDesc, whole))
    return;
  work.sourceFormat = sourceDesc.Format;
  std::optional<ImageLevel> read = ReadSurface(source, sourceDesc, whole);
  if (!read) return;
  // Shared with the worker, so that the level is still here when no thread could be started.
  const auto level = std::make_shared<ImageLevel>(std::move(*read));
  try {
    work.converted = std::async(std::launch::async, [level, format = work.sourceFormat, desc = destDesc, filter] {
      return ConvertLevel(format, std::move(*level), desc.Format, desc.Width, desc.Height, filter, 0);
    });
  } catch (const std::system_error&) {
    work.read = std::move(*level);  // no thread: Finish converts it
  }
}

SurfaceLoadAhead::~SurfaceLoadAhead() = default;  // the worker's future waits for it

bool SurfaceLoadAhead::WaitForWorker(std::chrono::milliseconds limit) const {
  return !work_ || !work_->converted.valid() || work_->converted.wait_for(limit) == std::future_status::ready;
}

HRESULT SurfaceLoadAhead::Finish(Surface* dest) {
  if (!work_) return D3DERR_INVALIDCALL;
  const std::unique_ptr<Work> work = std::move(work_);
  D3DSURFACE_DESC destDesc;
  RECT whole;
  if (dest == nullptr || FAILED(dest->GetDesc(&destDesc)) || destDesc.Format != work->destDesc.Format ||
      destDesc.Width != work->destDesc.Width || destDesc.Height != work->destDesc.Height ||
      !ResolveRect(nullptr, destDesc, whole)) {
    return D3DERR_INVALIDCALL;
  }
  std::optional<ImageLevel> converted;
  if (work->converted.valid()) {
    converted = work->converted.get();
  } else if (work->read) {
    converted = ConvertLevel(work->sourceFormat, std::move(*work->read), destDesc.Format, destDesc.Width,
                             destDesc.Height, work->filter, 0);
  }
  if (!converted) return D3DERR_INVALIDCALL;
  return WriteSurface(dest, destDesc, whole, *converted);
}

bool TextureFromFileAhead::MakePart() {
  if (!work_ || work_->partsOver) return true;
  Work& work = *work_;
  const auto over = [&work] {
    work.partsOver = true;
    return true;
  };
  if (work.device == nullptr || work.file.empty() || work.kind == Work::Kind::kNone) return over();
  const bool planes = work.kind == Work::Kind::kPlanes;
  // Whether the texture's storage is there: made ahead, or to be made with the texture.
  const auto storageReady = [&work] {
    work.AskStorage();
    return WarmUpOf(*work.device).WaitForPictureStorage(work.storage, std::chrono::milliseconds(0));
  };
  // A JPEG's texture has its plan's size and format: it is made while the worker may still be at the planes.
  if (planes && !work.texture) {
    if (!storageReady()) return false;
    work.texture = CreatePlanTexture(work.device, *work.plan, work.args);
    return work.texture ? false : over();
  }
  if (!work.taken) {
    if (planes) {
      if (work.sized.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
      try {
        work.planes = work.sized.get();
      } catch (...) {  // the worker failed (out of memory, say): the picture is read the ordinary way
        work.planes = {};
      }
    } else {
      if (work.loaded.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
      try {
        work.whole = work.loaded.get();
      } catch (...) {
        work.workerFailed = true;
      }
    }
    work.taken = true;
    if (planes ? !work.planes.sized : (!work.whole.image || work.whole.image->levels.empty())) return over();
  }
  if (!work.texture) {
    if (!storageReady()) return false;
    const Image& image = *work.whole.image;
    Texture* created = nullptr;
    if (FAILED(work.device->CreateTexture(image.levels[0].width, image.levels[0].height,
                                          static_cast<UINT>(image.levels.size()), work.args.usage, image.format,
                                          work.args.pool, &created, nullptr)))
      return over();
    work.texture = ComPtr<Texture>::Adopt(created);
    return false;
  }
  // A band of rows of the level being written.
  bool written = false;
  uint32_t levelRows = 0;
  if (planes) {
    const uint32_t width = work.plan->width;
    levelRows = work.plan->height;
    const uint32_t rows = std::min(BandRows(work.plan->format, width), levelRows - work.row);
    ImageBytes& band = work.planes.band;
    written = band.size() >= size_t{width} * rows * 4 &&
              work.plan->planes.WorkingRows(*work.planes.sized, work.row, rows, band.data()) &&
              SUCCEEDED(work.texture->WriteRows(0, work.row, rows, band.data(), width * 4));
    work.row += rows;
  } else {
    const Image& image = *work.whole.image;
    const ImageLevel& level = image.levels[work.level];
    levelRows = PitchRows(image.format, level.height);
    const uint32_t rows = std::min(BandRows(image.format, level.width), levelRows - work.row);
    written = level.bytes.size() >= size_t{level.pitch} * levelRows &&
              SUCCEEDED(work.texture->WriteRows(work.level, work.row, rows,
                                                level.bytes.data() + size_t{level.pitch} * work.row, level.pitch));
    work.row += rows;
  }
  if (!written) {
    work.texture.Reset();
    return over();
  }
  if (work.row < levelRows) return false;
  work.row = 0;
  if (!planes && ++work.level < std::min<size_t>(work.whole.image->levels.size(), work.texture->GetLevelCount()))
    return false;
  // Whole: what it was made from goes, on a thread of its own that nothing waits for (a picture's planes are tens
  // of megabytes, which the system takes some milliseconds to unmap).
  work.textureWhole = true;
  try {
    std::thread([planes = std::move(work.planes), image = std::move(work.whole.image)]() mutable {
      planes = {};
      image.reset();
    }).detach();
  } catch (const std::system_error&) {
    work.planes = {};  // no thread: given back here
    work.whole.image.reset();
  }
  return over();
}

bool TextureFromFileAhead::WaitForNextPart(std::chrono::milliseconds limit) const {
  if (!work_ || work_->partsOver || work_->device == nullptr || work_->kind == Work::Kind::kNone) return true;
  Work& work = *work_;
  // The texture's storage, asked for here when it is next (a JPEG's texture is made first), else the worker's
  // result.
  const auto storage = [&work, limit] {
    work.AskStorage();
    return WarmUpOf(*work.device).WaitForPictureStorage(work.storage, limit);
  };
  if (work.kind == Work::Kind::kPlanes && !work.texture) return storage();
  if (!work.taken) {
    const auto ready = [limit](const auto& future) {
      return future.wait_for(limit) == std::future_status::ready;
    };
    return work.kind == Work::Kind::kPlanes ? ready(work.sized) : ready(work.loaded);
  }
  return work.texture || storage();
}

HRESULT TextureFromFileAhead::Finish(D3DXIMAGE_INFO* info, IDirect3DTexture9** texture) {
  if (!work_) return D3DERR_INVALIDCALL;
  if (work_->device == nullptr || work_->file.empty() || texture == nullptr) {
    work_.reset();
    return D3DERR_INVALIDCALL;
  }
  // The parts left, at once.
  while (!MakePart()) WaitForNextPart(std::chrono::hours(1));
  const std::unique_ptr<Work> work = std::move(work_);
  IDirect3DDevice9* device = work->device;
  *texture = nullptr;
  if (work->textureWhole) {
    if (info != nullptr) *info = work->kind == Work::Kind::kPlanes ? work->plan->info : work->whole.info;
    *texture = work->texture.Detach();
    return D3D_OK;
  }
  work->texture.Reset();
  work->plan.reset();
  WholeImage loaded;
  if (work->kind == Work::Kind::kWhole && !work->workerFailed) {
    // The worker read the whole file: data it could not read is no picture here either.
    if (!work->whole.image) return D3DXERR_INVALIDDATA;
    loaded = std::move(work->whole);
  }
  return CreateThroughImage(device, work->file, work->params, work->args, info, texture, std::move(loaded));
}

void TextureFromFileAhead::WaitForWorker() const {
  if (!work_) return;
  if (work_->sized.valid()) work_->sized.wait();
  if (work_->loaded.valid()) work_->loaded.wait();
}

bool TextureFromFileAhead::WaitForWorker(std::chrono::milliseconds limit) const {
  if (!work_) return true;
  if (work_->sized.valid()) return work_->sized.wait_for(limit) == std::future_status::ready;
  return !work_->loaded.valid() || work_->loaded.wait_for(limit) == std::future_status::ready;
}

const D3DXIMAGE_INFO* TextureFromFileAhead::FileInfo() const {
  if (!work_ || work_->device == nullptr || work_->kind != Work::Kind::kPlanes) return nullptr;
  return &work_->plan->info;
}

bool TextureFromFileAhead::TextureSize(UINT* width, UINT* height) const {
  if (FileInfo() == nullptr || width == nullptr || height == nullptr) return false;
  *width = work_->plan->width;
  *height = work_->plan->height;
  return true;
}

ComPtr<Texture> TextureFromFileAhead::MakeStandIn() const {
  if (FileInfo() == nullptr) return {};
  // Each side at most 16 texels: a power of two stays one when halved; any other side becomes an odd one of 3 to
  // 15, never a power of two.
  const auto side = [](uint32_t full) {
    uint32_t small = full;
    if ((full & (full - 1)) == 0) {
      while (small > 16) small >>= 1;
      return small;
    }
    while (small > 15) small >>= 1;
    return std::max(3u, small | 1u);
  };
  Texture* created = nullptr;
  const FileTextureArgs& args = work_->args;
  if (FAILED(work_->device->CreateTexture(side(work_->plan->width), side(work_->plan->height), 1, args.usage,
                                          work_->plan->format, args.pool, &created, nullptr)))
    return {};
  return ComPtr<Texture>::Adopt(created);
}

}  // namespace platform

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, PALETTEENTRY* /*palette*/,
                                            IDirect3DTexture9** texture) {
  if (device == nullptr || data == nullptr || size == 0 || texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const std::span<const uint8_t> file(static_cast<const uint8_t*>(data), size);
  const platform::FileTextureArgs args{width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey};
  const platform::ImageLoadParams params = platform::LoadParamsFor(device, args);
  // A JPEG of one level goes from its colour planes into the texture a block of rows at a time.
  if (auto plan = platform::PlanJpegTexture(file, params)) {
    if (platform::ComPtr<platform::Texture> created = platform::CreatePlanTexture(device, *plan, args)) {
      const auto sized = plan->planes.SizePlanes(plan->width, plan->height, plan->triangle);
      if (sized) plan->planes.ReleasePlanesSizedIn(*sized);
      if (sized && platform::FillFromPlanes(created.Get(), *plan, *sized)) {
        if (info != nullptr) *info = plan->info;
        *texture = created.Detach();
        return D3D_OK;
      }
    }
  }
  return platform::CreateThroughImage(device, file, params, args, info, texture);
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture) {
  return D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                             D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                             nullptr, nullptr, texture);
}

HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* device, const qvk_string& path, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                     PALETTEENTRY* palette, IDirect3DTexture9** texture) {
  const std::filesystem::path file = platform::PathFromWide(path);
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return D3DERR_NOTFOUND;
  const auto bytes = platform::ReadRegularFile(file, platform::kMaxMediaFileBytes);
  if (!bytes || bytes->empty()) return D3DXERR_INVALIDDATA;
  return D3DXCreateTextureFromFileInMemoryEx(device, bytes->data(), static_cast<UINT>(bytes->size()), width,
                                             height, mipLevels, usage, format, pool, filter, mipFilter, colorKey,
                                             info, palette, texture);
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
  if (device == nullptr || texture == nullptr) return D3DERR_INVALIDCALL;
  if (width == 0 || width == D3DX_DEFAULT) width = 256;
  if (height == 0 || height == D3DX_DEFAULT) height = 256;
  D3DCAPS9 caps;
  if (SUCCEEDED(device->GetDeviceCaps(&caps))) {
    platform::FitTextureSize(width, height, caps.MaxTextureWidth, caps.MaxTextureHeight);
  }
  const UINT fullChain = platform::FullChainLength(width, height);
  if (mipLevels == 0 || mipLevels == D3DX_DEFAULT || mipLevels > fullChain) mipLevels = fullChain;
  if (format == D3DFMT_UNKNOWN) format = D3DFMT_A8R8G8B8;
  return device->CreateTexture(width, height, mipLevels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const PALETTEENTRY* /*destPalette*/,
                                   const RECT* destRect, IDirect3DSurface9* source,
                                   const PALETTEENTRY* /*sourcePalette*/, const RECT* sourceRect, DWORD filter,
                                   D3DCOLOR colorKey) {
  if (dest == nullptr || source == nullptr) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC destDesc, sourceDesc;
  if (FAILED(dest->GetDesc(&destDesc)) || FAILED(source->GetDesc(&sourceDesc))) return D3DERR_INVALIDCALL;
  RECT from, to;
  if (!platform::ResolveRect(sourceRect, sourceDesc, from) || !platform::ResolveRect(destRect, destDesc, to)) {
    return D3DERR_INVALIDCALL;
  }
  auto pixels = platform::ReadSurface(source, sourceDesc, from);
  if (!pixels) return D3DERR_INVALIDCALL;
  auto converted = platform::ConvertLevel(sourceDesc.Format, std::move(*pixels), destDesc.Format,
                                          static_cast<uint32_t>(to.right - to.left),
                                          static_cast<uint32_t>(to.bottom - to.top), filter, colorKey);
  if (!converted) return D3DERR_INVALIDCALL;
  return platform::WriteSurface(dest, destDesc, to, *converted);
}

HRESULT D3DXComputeNormalMap(IDirect3DTexture9* texture, IDirect3DTexture9* source,
                             const PALETTEENTRY* /*palette*/, DWORD flags, DWORD channel, float amplitude) {
  if (texture == nullptr || source == nullptr) return D3DERR_INVALIDCALL;
  platform::ComPtr<IDirect3DSurface9> from, to;
  if (FAILED(source->GetSurfaceLevel(0, &from)) || FAILED(texture->GetSurfaceLevel(0, &to))) {
    return D3DERR_INVALIDCALL;
  }
  D3DSURFACE_DESC fromDesc, toDesc;
  if (FAILED(from->GetDesc(&fromDesc)) || FAILED(to->GetDesc(&toDesc))) return D3DERR_INVALIDCALL;
  RECT whole{0, 0, static_cast<LONG>(fromDesc.Width), static_cast<LONG>(fromDesc.Height)};
  auto read = platform::ReadSurface(from.Get(), fromDesc, whole);
  if (!read) return D3DERR_INVALIDCALL;
  // The heights at the texture's size, in the working layout.
  auto sized = platform::ConvertLevel(fromDesc.Format, std::move(*read), D3DFMT_A8R8G8B8, toDesc.Width,
                                      toDesc.Height, D3DX_FILTER_TRIANGLE, 0);
  if (!sized) return D3DERR_INVALIDCALL;
  auto pixels = platform::DecodeLevel(D3DFMT_A8R8G8B8, *sized);
  if (!pixels) return D3DERR_INVALIDCALL;
  const int w = static_cast<int>(toDesc.Width), h = static_cast<int>(toDesc.Height);
  const auto height = [&](int x, int y) {
    const auto fold = [](int i, int n, bool mirror) {
      if (mirror) {
        const int period = 2 * n;
        i = ((i % period) + period) % period;
        return i < n ? i : period - 1 - i;
      }
      return ((i % n) + n) % n;
    };
    const D3DCOLOR c = pixels->At(static_cast<uint32_t>(fold(x, w, flags & D3DX_NORMALMAP_MIRROR_U)),
                                  static_cast<uint32_t>(fold(y, h, flags & D3DX_NORMALMAP_MIRROR_V)));
    const float r = static_cast<float>((c >> 16) & 0xFF), g = static_cast<float>((c >> 8) & 0xFF);
    const float b = static_cast<float>(c & 0xFF), a = static_cast<float>(c >> 24);
    float value = r;
    if (channel == D3DX_CHANNEL_GREEN) value = g;
    if (channel == D3DX_CHANNEL_BLUE) value = b;
    if (channel == D3DX_CHANNEL_ALPHA) value = a;
    if (channel == D3DX_CHANNEL_LUMINANCE) value = 0.2125f * r + 0.7154f * g + 0.0721f * b;
    return value / 255.0f * amplitude;
  };
  const float sign = (flags & D3DX_NORMALMAP_INVERTSIGN) ? -1.0f : 1.0f;
  platform::ArgbImage normals(toDesc.Width, toDesc.Height);
  const auto encode = [](float c) { return static_cast<uint32_t>(std::lround((c + 1.0f) * 127.5f)) & 0xFF; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float dx = (height(x + 1, y) - height(x - 1, y)) * 0.5f * sign;
      const float dy = (height(x, y + 1) - height(x, y - 1)) * 0.5f * sign;
      const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
      const float nx = -dx / length, ny = -dy / length, nz = 1.0f / length;
      normals.Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                  0xFF000000u | (encode(nx) << 16) | (encode(ny) << 8) | encode(nz));
    }
  }
  auto encoded = platform::EncodeLevel(D3DFMT_A8R8G8B8, std::move(normals));
  if (!encoded) return D3DERR_INVALIDCALL;
  auto converted = platform::ConvertLevel(D3DFMT_A8R8G8B8, std::move(*encoded), toDesc.Format, toDesc.Width,
                                          toDesc.Height, D3DX_FILTER_NONE, 0);
  if (!converted) return D3DERR_INVALIDCALL;
  RECT target{0, 0, w, h};
  return platform::WriteSurface(to.Get(), toDesc, target, *converted);
}
