#include "platform/device/gl_objects.h"

#include "platform/device/gl_api.h"

#include <algorithm>
#include <cstring>

#include "platform/device/gl_device.h"
#include "platform/device/write_count.h"

namespace platform::gl {

GlObjectCounts& LiveObjectCounts() {
  static GlObjectCounts counts;
  return counts;
}

// --- DeviceObjectBase -------------------------------------------------------------------------------------------

DeviceObjectBase::DeviceObjectBase(GlDevice* device, D3DPOOL pool, bool countsForReset)
    : device_(device), pool_(pool), countsForReset_(countsForReset) {
  if (device_) device_->Track(this);
}

DeviceObjectBase::~DeviceObjectBase() {
  if (device_) device_->Untrack(this);
}

HRESULT DeviceObjectBase::SetPrivate(const GUID& guid, const void* data, DWORD size) {
  if (!data && size != 0) return D3DERR_INVALIDCALL;
  const auto* bytes = static_cast<const uint8_t*>(data);
  privateData_[guid].assign(bytes, bytes + size);
  return D3D_OK;
}

HRESULT DeviceObjectBase::GetPrivate(const GUID& guid, void* data, DWORD* size) const {
  if (!size) return D3DERR_INVALIDCALL;
  const auto it = privateData_.find(guid);
  if (it == privateData_.end()) return D3DERR_NOTFOUND;
  const DWORD needed = static_cast<DWORD>(it->second.size());
  if (!data || *size < needed) {
    *size = needed;
    return data ? D3DERR_MOREDATA : D3D_OK;
  }
  std::memcpy(data, it->second.data(), needed);
  *size = needed;
  return D3D_OK;
}

HRESULT DeviceObjectBase::FreePrivate(const GUID& guid) {
  return privateData_.erase(guid) ? D3D_OK : D3DERR_NOTFOUND;
}

template <class Interface>
HRESULT DeviceObject<Interface>::GetDevice(Device** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = device_;
  return device_ ? D3D_OK : D3DERR_INVALIDCALL;
}

bool ResolveRect(const RECT* rect, uint32_t width, uint32_t height, RECT* out) {
  if (!rect) {
    *out = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    return width > 0 && height > 0;
  }
  if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(width) ||
      rect->bottom > static_cast<LONG>(height) || rect->left >= rect->right || rect->top >= rect->bottom) {
    return false;
  }
  *out = *rect;
  return true;
}

namespace {

// Row range (in texel or block rows) and byte offset of `rect` in a level with tight rows.
struct LockPlace {
  size_t offset = 0;
  uint32_t firstRow = 0;
  uint32_t endRow = 0;
};

bool PlaceLock(const FormatInfo& format, uint32_t width, uint32_t height, const RECT* rect, LockPlace* place) {
  RECT r;
  if (!ResolveRect(rect, width, height, &r)) return false;
  const uint32_t b = format.blockSize;
  if (b > 1 && rect && ((r.left % b) != 0 || (r.top % b) != 0)) return false;
  place->firstRow = static_cast<uint32_t>(r.top) / b;
  place->endRow = (static_cast<uint32_t>(r.bottom) + b - 1) / b;
  place->offset =
      RowPitch(format, width) * place->firstRow + size_t{static_cast<uint32_t>(r.left) / b} * format.blockBytes;
  return true;
}

uint32_t CreateGlTexture(const FormatInfo& format, uint32_t width, uint32_t height, uint32_t levels) {
  // Errors earlier calls left unread would be taken for this texture's; drop them first.
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
  }
  GLuint name = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &name);
  glTextureStorage2D(name, static_cast<GLsizei>(levels), format.internalFormat, static_cast<GLsizei>(width),
                     static_cast<GLsizei>(height));
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &name);
    return 0;
  }
  if (!format.depthStencil) glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, format.swizzle);
  return name;
}

// A texture of `shape` that `pool` kept, or 0: formats of one GL storage format differ in their swizzle (an X8
// format reads alpha as 1), so the taker's is set again.
uint32_t TakeGlTexture(TargetStoragePool& pool, const TargetStoragePool::Shape& shape, const FormatInfo& format) {
  const uint32_t name = pool.Take(shape);
  if (name != 0 && !format.depthStencil) glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, format.swizzle);
  return name;
}

// Uploads rows [firstRow, endRow) of one level from tight CPU rows, the first of them at `src`.
void UploadRowsFrom(uint32_t texture, const FormatInfo& format, uint32_t level, uint32_t width, uint32_t height,
                    const uint8_t* src, uint32_t firstRow, uint32_t endRow) {
  if (!texture || firstRow >= endRow) return;
  const size_t pitch = RowPitch(format, width);
  const uint32_t b = format.blockSize;
  const uint32_t y = firstRow * b;
  const uint32_t rows = std::min(endRow * b, height) - y;
  WorkDone().textureBytes += pitch * (endRow - firstRow);
  if (IsCompressed(format)) {
    glCompressedTextureSubImage2D(texture, static_cast<GLint>(level), 0, static_cast<GLint>(y),
                                  static_cast<GLsizei>(width), static_cast<GLsizei>(rows), format.internalFormat,
                                  static_cast<GLsizei>(pitch * (endRow - firstRow)), src);
  } else {
    glTextureSubImage2D(texture, static_cast<GLint>(level), 0, static_cast<GLint>(y), static_cast<GLsizei>(width),
                        static_cast<GLsizei>(rows), format.clientFormat, format.clientType, src);
  }
}

// The same from a whole level's tight CPU rows.
void UploadRows(uint32_t texture, const FormatInfo& format, uint32_t level, uint32_t width, uint32_t height,
                const uint8_t* bits, uint32_t firstRow, uint32_t endRow) {
  UploadRowsFrom(texture, format, level, width, height, bits + RowPitch(format, width) * firstRow, firstRow,
                 endRow);
}

// Gives rows [firstRow, endRow) of a level (rows of blocks for compressed formats) the contents that an upload
// of zero bytes gives them, without zero bytes their size where the format allows (compressed rows take their
// zero blocks from memory).
void ZeroRows(uint32_t texture, const FormatInfo& format, uint32_t level, uint32_t width, uint32_t height,
              uint32_t firstRow, uint32_t endRow) {
  if (firstRow >= endRow) return;
  if (IsCompressed(format)) {
    ZeroedBytes zeros;
    zeros.resize(RowPitch(format, width) * (endRow - firstRow));
    UploadRowsFrom(texture, format, level, width, height, zeros.data(), firstRow, endRow);
    return;
  }
  WorkDone().textureBytes += RowPitch(format, width) * (endRow - firstRow);
  const uint8_t zeroTexel[16] = {};  // one texel of the client layout, converted as an upload converts it
  const uint32_t y = firstRow * format.blockSize;
  glClearTexSubImage(texture, static_cast<GLint>(level), 0, static_cast<GLint>(y), 0, static_cast<GLsizei>(width),
                     static_cast<GLsizei>(std::min(endRow * format.blockSize, height) - y), 1, format.clientFormat,
                     format.clientType, zeroTexel);
}

void ZeroLevel(uint32_t texture, const FormatInfo& format, uint32_t level, uint32_t width, uint32_t height) {
  ZeroRows(texture, format, level, width, height, 0, RowCount(format, height));
}

void ReadLevel(uint32_t texture, const FormatInfo& format, uint32_t level, uint32_t width, uint32_t height,
               uint8_t* bits, size_t size) {
  if (IsCompressed(format)) {
    glGetCompressedTextureImage(texture, static_cast<GLint>(level), static_cast<GLsizei>(size), bits);
  } else {
    glGetTextureSubImage(texture, static_cast<GLint>(level), 0, 0, 0, static_cast<GLsizei>(width),
                         static_cast<GLsizei>(height), 1, format.clientFormat, format.clientType,
                         static_cast<GLsizei>(size), bits);
  }
}

void FillDesc(D3DSURFACE_DESC* desc, const FormatInfo* format, DWORD usage, D3DPOOL pool, uint32_t width,
              uint32_t height) {
  desc->Format = format->format;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = usage;
  desc->Pool = pool;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->MultiSampleQuality = 0;
  desc->Width = width;
  desc->Height = height;
}

}  // namespace

// --- DrawQuery --------------------------------------------------------------------------------------------------

DrawQuery::DrawQuery(uint64_t frame) : frame_(frame) {
  glCreateQueries(GL_ANY_SAMPLES_PASSED, 1, &name_);
  glBeginQuery(GL_ANY_SAMPLES_PASSED, name_);
}

DrawQuery::~DrawQuery() {
  End();
  glDeleteQueries(1, &name_);
}

void DrawQuery::End() {
  if (ended_) return;
  glEndQuery(GL_ANY_SAMPLES_PASSED);
  ended_ = true;
}

bool DrawQuery::Ready() {
  if (known_) return true;
  if (!ended_) return false;
  GLuint available = 0;
  glGetQueryObjectuiv(name_, GL_QUERY_RESULT_AVAILABLE, &available);
  if (available != 0) Passed();
  return known_;
}

bool DrawQuery::Passed() {
  if (!known_ && ended_) {
    GLuint any = 0;
    glGetQueryObjectuiv(name_, GL_QUERY_RESULT, &any);
    passed_ = any != 0;
    known_ = true;
  }
  return passed_;
}

// --- GlSurface --------------------------------------------------------------------------------------------------

GlSurface::GlSurface(GlTexture* container, uint32_t level)
    : DeviceObject<Surface>(nullptr, container->pool(), false),
      container_(container),
      level_(level),
      kind_("texture level"),
      format_(container->format()),
      usage_(container->usage()),
      width_(container->LevelWidth(level)),
      height_(container->LevelHeight(level)) {
  device_ = container->device();
}

GlSurface::GlSurface(GlDevice* device, D3DPOOL pool, DWORD usage, const FormatInfo* format, uint32_t width,
                     uint32_t height, bool lockable, bool countsForReset, const char* kind)
    : DeviceObject<Surface>(device, pool, countsForReset),
      kind_(kind),
      format_(format),
      usage_(usage),
      width_(width),
      height_(height),
      lockable_(lockable) {
  if (pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH) {
    cpu_.assign(LevelBytes(*format, width, height), 0);
  } else {
    glTexture_ = CreateGlTexture(*format, width, height, 1);
  }
}

GlSurface::~GlSurface() {
  if (device_) device_->ForgetSurface(this);
  if (!container_) DropGl();
}

uint32_t GlSurface::AddRef() {
  return container_ ? container_->AddRefFromLevel() : DeviceObject<Surface>::AddRef();
}

uint32_t GlSurface::Release() {
  return container_ ? container_->ReleaseFromLevel() : DeviceObject<Surface>::Release();
}

void GlSurface::DropGl() {
  if (device_) device_->ForgetSurface(this);
  // The queries go while the context is there.
  drawRuns_.clear();
  if (glTexture_ && device_) {
    device_->ForgetTexture(glTexture_);
    glDeleteTextures(1, &glTexture_);
  }
  glTexture_ = 0;
  if (container_) device_ = nullptr;
}

void GlSurface::NoteDrawRun(std::shared_ptr<DrawQuery> query, uint64_t frame) {
  // Runs of frames gone by have been flushed to the driver: asking whether theirs are in costs nothing.
  constexpr size_t kMostWaiting = 64;
  size_t read = 0;
  while (read < drawRuns_.size() && drawRuns_[read].query->Frame() < frame && drawRuns_[read].query->Ready()) {
    if (drawRuns_[read].query->Passed()) lastDrawn_ = std::max(lastDrawn_, drawRuns_[read].serial);
    ++read;
  }
  // Too many waiting: the oldest are taken as drawn rather than waited for.
  while (drawRuns_.size() - read >= kMostWaiting) lastDrawn_ = std::max(lastDrawn_, drawRuns_[read++].serial);
  drawRuns_.erase(drawRuns_.begin(), drawRuns_.begin() + static_cast<std::ptrdiff_t>(read));
  drawRuns_.push_back({++drawSerial_, std::move(query)});
}

bool GlSurface::DrawnSince(uint64_t mark) {
  if (lastDrawn_ > mark) return true;
  if (drawRuns_.empty() || drawRuns_.back().serial <= mark) return false;
  if (device_) device_->EndDrawRunOf(this);
  bool drawn = false;
  for (const DrawRun& run : drawRuns_) {
    if (run.serial > mark && run.query->Passed()) {
      drawn = true;
      break;
    }
  }
  // The runs read leave the list from its front.
  size_t read = 0;
  for (; read < drawRuns_.size() && drawRuns_[read].query->Ready(); ++read) {
    if (drawRuns_[read].query->Passed()) lastDrawn_ = std::max(lastDrawn_, drawRuns_[read].serial);
  }
  drawRuns_.erase(drawRuns_.begin(), drawRuns_.begin() + static_cast<std::ptrdiff_t>(read));
  return drawn || lastDrawn_ > mark;
}

void GlSurface::AddMemory(DeviceMemory& memory) const {
  if (glTexture_) {
    const uint64_t bytes = LevelBytes(*format_, width_, height_);
    if (usage_ & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) {
      memory.targetBytes += bytes;
    } else {
      memory.textureBytes += bytes;
    }
  }
  memory.cpuBytes += cpu_.capacity();
}

HRESULT GlSurface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  FillDesc(desc, format_, usage_, pool_, width_, height_);
  return D3D_OK;
}

bool GlSurface::GetGpuImage(GpuImage* image) const {
  if (container_) {
    if (!container_->glName()) return false;
    *image = GpuImage{container_->glName(), level_, width_, height_, format_};
    return true;
  }
  if (!glTexture_) return false;
  *image = GpuImage{glTexture_, 0, width_, height_, format_};
  return true;
}

bool GlSurface::HasGpuImage() const {
  return container_ ? container_->HasGlStorage() : glTexture_ != 0;
}

HRESULT GlSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (container_) return container_->LockRect(level_, locked, rect, flags);
  if (!locked || locked_) return D3DERR_INVALIDCALL;
  LockPlace place;
  if (!PlaceLock(*format_, width_, height_, rect, &place)) return D3DERR_INVALIDCALL;
  if (glTexture_) {
    // A lockable render target: read it back, write it again at unlock.
    if (!lockable_ || !device_) return D3DERR_INVALIDCALL;
    cpu_.resize(LevelBytes(*format_, width_, height_));
    ReadLevel(glTexture_, *format_, 0, width_, height_, cpu_.data(), cpu_.size());
  } else if (cpu_.empty()) {
    return D3DERR_INVALIDCALL;
  }
  locked->Pitch = static_cast<INT>(RowPitch(*format_, width_));
  locked->pBits = cpu_.data() + place.offset;
  locked_ = true;
  lockReadOnly_ = (flags & D3DLOCK_READONLY) != 0;
  return D3D_OK;
}

HRESULT GlSurface::UnlockRect() {
  if (container_) return container_->UnlockRect(level_);
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  if (glTexture_) {
    if (!lockReadOnly_ && device_) {
      UploadRows(glTexture_, *format_, 0, width_, height_, cpu_.data(), 0, RowCount(*format_, height_));
    }
    std::vector<uint8_t>().swap(cpu_);
  }
  return D3D_OK;
}

// --- GlTexture --------------------------------------------------------------------------------------------------

GlTexture::GlTexture(GlDevice* device, uint32_t width, uint32_t height, uint32_t levels, DWORD usage,
                     const FormatInfo* format, D3DPOOL pool)
    : DeviceObject<Texture>(device, pool, pool == D3DPOOL_DEFAULT),
      width_(width),
      height_(height),
      levels_(levels),
      usage_(usage),
      format_(format),
      levelData_(levels) {
  if (pool == D3DPOOL_DEFAULT && (usage & D3DUSAGE_RENDERTARGET)) {
    storageDeferred_ = true;  // contents start undefined, so storage can wait for the first use
  } else if (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH) {
    // A managed texture's storage may be one a picture of its shape let go: it holds that picture's texels, which
    // the zeros below (sent with the first write or use) replace.
    if (pool == D3DPOOL_MANAGED && device_) {
      // Only pictures large enough to be kept count as passing over the spares of other shapes.
      if (StorageBytes() >= GlDevice::kMinSparePictureBytes) device_->PictureStorage().PassOver(StorageShape());
      glName_ = TakeGlTexture(device_->PictureStorage(), StorageShape(), *format);
    }
    if (!glName_) glName_ = CreateGlTexture(*format, width, height, levels);
  }
  if (KeepsCpuLevels()) {
    for (uint32_t level = 0; level < levels; ++level) {
      levelData_[level].bits.resize(LevelBytes(*format, LevelWidth(level), LevelHeight(level)));
    }
  } else if (pool == D3DPOOL_MANAGED) {
    // Managed textures start as zeros and keep their levels in GL alone (a lock reads a written level
    // back), so that a loaded picture is held once. GL gets the zeros when a level is first written (the
    // whole level then) or the texture is first used, so that a texture filled right after it is made sends
    // each level once.
    for (uint32_t level = 0; level < levels; ++level) levelData_[level].zerosUnsent = glName_ != 0;
    zerosUnsent_ = glName_ != 0;
  }
  surfaces_.resize(levels);
}

GlTexture::~GlTexture() {
  DropGl();
}

uint32_t GlTexture::glName() const {
  if (storageDeferred_) MakeStorage();
  if (zerosUnsent_) SendUnsentZeros();
  return glName_;
}

bool GlTexture::MakeStorage() const {
  if (!storageDeferred_) return false;
  storageDeferred_ = false;
  // Storage a target of this shape let go, cleared to the zeros new storage holds, else new storage.
  glName_ = device_ ? TakeGlTexture(device_->TargetStorage(), StorageShape(), *format_) : 0;
  if (glName_) {
    for (uint32_t level = 0; level < levels_; ++level) {
      ZeroLevel(glName_, *format_, level, LevelWidth(level), LevelHeight(level));
    }
    return false;
  }
  glName_ = CreateGlTexture(*format_, width_, height_, levels_);
  return true;
}

uint64_t GlTexture::StorageBytes() const {
  return ChainBytes(*format_, width_, height_, levels_);
}

void GlTexture::SendUnsentZeros() const {
  zerosUnsent_ = false;
  for (uint32_t level = 0; level < levels_; ++level) SendUnsentZeros(level);
}

void GlTexture::SendUnsentZeros(uint32_t level) const {
  const Level& data = levelData_[level];
  if (!data.zerosUnsent) return;
  data.zerosUnsent = false;
  // The rows written from the top have their texels; the others get their zeros.
  if (glName_ && device_) {
    ZeroRows(glName_, *format_, level, LevelWidth(level), LevelHeight(level), data.rowsWritten,
             RowCount(*format_, LevelHeight(level)));
  }
}

const char* GlTexture::KindName() const {
  if (IsRenderTarget()) return "render-target texture";
  if (IsDepthStencil()) return "depth-stencil texture";
  return "texture";
}

void GlTexture::DiscardContents() {
  if (pool_ != D3DPOOL_DEFAULT || !IsRenderTarget() || !glName_ || !device_) return;
  LetStorageGo();
  storageDeferred_ = true;
}

TargetStoragePool::Shape GlTexture::StorageShape() const {
  return TargetStoragePool::Shape{format_->internalFormat, width_, height_, levels_};
}

void GlTexture::LetStorageGo() {
  if (glName_ && device_) {
    device_->ForgetTexture(glName_);
    if (pool_ == D3DPOOL_DEFAULT && IsRenderTarget()) {
      device_->TargetStorage().Give(glName_, StorageShape(), StorageBytes());
    } else if (pool_ == D3DPOOL_MANAGED && StorageBytes() >= GlDevice::kMinSparePictureBytes) {
      device_->PictureStorage().Give(glName_, StorageShape(), StorageBytes());
    } else {
      glDeleteTextures(1, &glName_);
    }
  }
  glName_ = 0;
}

void GlTexture::DropGl() {
  storageDeferred_ = false;
  LetStorageGo();
  for (auto& surface : surfaces_) {
    if (surface) surface->DropGl();
  }
}

void GlTexture::AddMemory(DeviceMemory& memory) const {
  for (const Level& level : levelData_) memory.cpuBytes += level.bits.capacity();
  if (glName_) (IsRenderTarget() || IsDepthStencil() ? memory.targetBytes : memory.textureBytes) += StorageBytes();
  for (const auto& surface : surfaces_) {
    if (surface) surface->AddMemory(memory);  // a level's staging copy while it is locked
  }
}

HRESULT GlTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= levels_) return D3DERR_INVALIDCALL;
  FillDesc(desc, format_, usage_, pool_, LevelWidth(level), LevelHeight(level));
  return D3D_OK;
}

HRESULT GlTexture::GetSurfaceLevel(UINT level, Surface** surface) {
  if (!surface || level >= levels_) return D3DERR_INVALIDCALL;
  if (!surfaces_[level]) surfaces_[level] = std::make_unique<GlSurface>(this, level);
  AddRef();
  *surface = surfaces_[level].get();
  return D3D_OK;
}

HRESULT GlTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked || level >= levels_) return D3DERR_INVALIDCALL;
  Level& data = levelData_[level];
  const bool dynamic = pool_ == D3DPOOL_DEFAULT && (usage_ & D3DUSAGE_DYNAMIC);
  if (data.locked || (pool_ == D3DPOOL_DEFAULT && !dynamic)) return D3DERR_INVALIDCALL;
  const uint32_t width = LevelWidth(level), height = LevelHeight(level);
  LockPlace place;
  if (!PlaceLock(*format_, width, height, rect, &place)) return D3DERR_INVALIDCALL;
  if (!KeepsCpuLevels()) {
    // Staging memory for this lock only, holding the level as it stands: a managed level's zeros until it is
    // first written, else what GL holds (unless a dynamic lock discards it).
    data.bits.resize(LevelBytes(*format_, width, height));
    const bool readBack = dynamic ? (flags & D3DLOCK_DISCARD) == 0 : data.written;
    if (readBack) SendUnsentZeros(level);  // rows written from the top: the rest of the level reads as zeros
    if (readBack && glName_)
      ReadLevel(glName_, *format_, level, width, height, data.bits.data(), data.bits.size());
  }
  data.locked = true;
  data.readOnly = (flags & D3DLOCK_READONLY) != 0;
  data.lockTop = place.firstRow;
  data.lockBottom = place.endRow;
  locked->Pitch = static_cast<INT>(RowPitch(*format_, width));
  locked->pBits = data.bits.data() + place.offset;
  return D3D_OK;
}

HRESULT GlTexture::UnlockRect(UINT level) {
  if (level >= levels_ || !levelData_[level].locked) return D3DERR_INVALIDCALL;
  Level& data = levelData_[level];
  data.locked = false;
  if (!data.readOnly) {
    Upload(level, data.lockTop, data.lockBottom - data.lockTop);
    data.written = true;
  }
  if (!KeepsCpuLevels()) ZeroedBytes().swap(data.bits);
  return D3D_OK;
}

HRESULT GlTexture::WriteLevel(UINT level, const void* rows, UINT pitch) {
  if (level >= levels_) return D3DERR_INVALIDCALL;
  return WriteRows(level, 0, RowCount(*format_, LevelHeight(level)), rows, pitch);
}

HRESULT GlTexture::WriteRows(UINT level, UINT firstRow, UINT rowCount, const void* rows, UINT pitch) {
  if (!rows || level >= levels_ || levelData_[level].locked) return D3DERR_INVALIDCALL;
  const uint32_t width = LevelWidth(level), height = LevelHeight(level);
  const uint32_t rowBytes = RowPitch(*format_, width), levelRows = RowCount(*format_, height);
  if (firstRow > levelRows || rowCount > levelRows - firstRow) return D3DERR_INVALIDCALL;
  if (rowCount == 0) return D3D_OK;
  const auto* from = static_cast<const uint8_t*>(rows);
  if (KeepsCpuLevels() || pitch != rowBytes) {  // through a lock of those rows, which copies row by row
    const uint32_t block = format_->blockSize;
    const RECT rect{0, static_cast<LONG>(firstRow * block), static_cast<LONG>(width),
                    static_cast<LONG>(std::min((firstRow + rowCount) * block, height))};
    D3DLOCKED_RECT locked{};
    if (const HRESULT hr = LockRect(level, &locked, &rect, 0); FAILED(hr)) return hr;
    for (uint32_t row = 0; row < rowCount; ++row) {
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t{row} * static_cast<uint32_t>(locked.Pitch),
                  from + size_t{row} * pitch, rowBytes);
    }
    return UnlockRect(level);
  }
  const bool dynamic = pool_ == D3DPOOL_DEFAULT && (usage_ & D3DUSAGE_DYNAMIC);
  if (pool_ == D3DPOOL_DEFAULT && !dynamic) return D3DERR_INVALIDCALL;
  Level& data = levelData_[level];
  data.written = true;
  if (!glName_ || !device_) return D3D_OK;
  if (data.zerosUnsent) {
    if (firstRow <= data.rowsWritten) {
      // Rows written from the top down (a picture made a band at a time): the rows below them get their zeros
      // only if the texture is used before they are written, and a level written whole gets none.
      data.rowsWritten = std::max(data.rowsWritten, firstRow + rowCount);
      data.zerosUnsent = data.rowsWritten < levelRows;
    } else {
      SendUnsentZeros(level);  // the rows not written now hold the level's first zeros
    }
  }
  // Rows packed as GL takes them: straight from the caller's memory.
  UploadRowsFrom(glName_, *format_, level, width, height, from, firstRow, firstRow + rowCount);
  return D3D_OK;
}

void GlTexture::Upload(uint32_t level, uint32_t firstRow, uint32_t rowCount) {
  if (!glName_ || !device_) return;
  if (levelData_[level].zerosUnsent) {  // the rows beyond the written ones still hold the first zeros
    levelData_[level].zerosUnsent = false;
    firstRow = 0;
    rowCount = RowCount(*format_, LevelHeight(level));
  }
  UploadRows(glName_, *format_, level, LevelWidth(level), LevelHeight(level), levelData_[level].bits.data(),
             firstRow, firstRow + rowCount);
}

// --- Buffers ----------------------------------------------------------------------------------------------------

BufferStore::BufferStore(uint32_t size, DWORD usage, D3DPOOL pool) : size_(size), usage_(usage), pool_(pool) {
  if (HasCpuCopy()) cpu_.assign(size, 0);
  glCreateBuffers(1, &glName_);
  const GLbitfield flags =
      HasCpuCopy() ? GL_DYNAMIC_STORAGE_BIT : GL_DYNAMIC_STORAGE_BIT | GL_MAP_WRITE_BIT | GL_MAP_READ_BIT;
  glNamedBufferStorage(glName_, size, HasCpuCopy() ? cpu_.data() : nullptr, flags);
}

BufferStore::~BufferStore() {
  if (glName_) glDeleteBuffers(1, &glName_);
}

void BufferStore::DropGl() {
  if (glName_) {
    if (mapped_) glUnmapNamedBuffer(glName_);
    glDeleteBuffers(1, &glName_);
  }
  glName_ = 0;
  mapped_ = false;
}

void BufferStore::AddMemory(DeviceMemory& memory) const {
  if (glName_) memory.bufferBytes += size_;
  memory.cpuBytes += cpu_.capacity();
}

HRESULT BufferStore::Lock(uint32_t offset, uint32_t size, void** data, DWORD flags) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = nullptr;
  if (offset > size_) return D3DERR_INVALIDCALL;
  if (size == 0) size = size_ - offset;
  if (size > size_ - offset) return D3DERR_INVALIDCALL;
  if (HasCpuCopy()) {
    if (!(flags & D3DLOCK_READONLY) && size > 0) {
      if (dirtyBegin_ == dirtyEnd_) {
        dirtyBegin_ = offset;
        dirtyEnd_ = offset + size;
      } else {
        dirtyBegin_ = std::min(dirtyBegin_, offset);
        dirtyEnd_ = std::max(dirtyEnd_, offset + size);
      }
    }
    ++lockCount_;
    *data = cpu_.data() + offset;
    return D3D_OK;
  }
  // GPU-only buffer: one mapping at a time.
  if (mapped_ || !glName_ || size == 0) return D3DERR_INVALIDCALL;
  GLbitfield access = GL_MAP_WRITE_BIT;
  if (flags & D3DLOCK_READONLY) {
    access = GL_MAP_READ_BIT;
  } else if (flags & D3DLOCK_DISCARD) {
    access |= GL_MAP_INVALIDATE_BUFFER_BIT;
  } else {
    if (!(usage_ & D3DUSAGE_WRITEONLY)) access |= GL_MAP_READ_BIT;
    // GL maps without waiting for the GPU only for writing: a readable buffer is mapped in step with it.
    if ((flags & D3DLOCK_NOOVERWRITE) && !(access & GL_MAP_READ_BIT)) access |= GL_MAP_UNSYNCHRONIZED_BIT;
  }
  void* p = glMapNamedBufferRange(glName_, offset, size, access);
  if (!p) return D3DERR_INVALIDCALL;
  mapped_ = true;
  lockCount_ = 1;
  *data = p;
  return D3D_OK;
}

HRESULT BufferStore::Unlock() {
  if (lockCount_ == 0) return D3DERR_INVALIDCALL;
  --lockCount_;
  if (mapped_) {
    glUnmapNamedBuffer(glName_);
    mapped_ = false;
  }
  return D3D_OK;
}

uint32_t BufferStore::Prepare() {
  if (dirtyEnd_ > dirtyBegin_ && glName_) {
    glNamedBufferSubData(glName_, dirtyBegin_, dirtyEnd_ - dirtyBegin_, cpu_.data() + dirtyBegin_);
  }
  dirtyBegin_ = dirtyEnd_ = 0;
  return glName_;
}

template <class Interface>
void GlBuffer<Interface>::DropGl() {
  if (this->device_ && store_.glName()) this->device_->ForgetBuffer(store_.glName());
  store_.DropGl();
}

HRESULT GlVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc =
      D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, store_.usage(), pool_, store_.size(), fvf_};
  return D3D_OK;
}

HRESULT GlIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = D3DINDEXBUFFER_DESC{format_, D3DRTYPE_INDEXBUFFER, store_.usage(), pool_, store_.size()};
  return D3D_OK;
}

template class DeviceObject<Surface>;
template class DeviceObject<Texture>;
template class DeviceObject<VertexBuffer>;
template class DeviceObject<IndexBuffer>;
template class GlBuffer<VertexBuffer>;
template class GlBuffer<IndexBuffer>;

}  // namespace platform::gl

namespace platform {

uint64_t RenderTargetWriteCount(const Surface* surface) {
  // Every surface the device makes is a GlSurface.
  return surface != nullptr ? static_cast<const gl::GlSurface*>(surface)->WriteCount() : 0;
}

uint64_t RenderTargetDrawMark(const Surface* surface) {
  return surface != nullptr ? static_cast<const gl::GlSurface*>(surface)->DrawMark() : 0;
}

bool RenderTargetDrawnSince(Surface* surface, uint64_t mark) {
  return surface != nullptr && static_cast<gl::GlSurface*>(surface)->DrawnSince(mark);
}

void SetAlphaCoverageTarget(Device& device, Surface* target) {
  // Every device is a GlDevice, every surface it makes a GlSurface.
  static_cast<gl::GlDevice&>(device).SetCoverageTarget(static_cast<gl::GlSurface*>(target));
}

void SetDrawClip(Device& device, Surface* target, const RECT* rect) {
  static_cast<gl::GlDevice&>(device).SetDrawClip(static_cast<gl::GlSurface*>(target), rect);
}

}  // namespace platform
