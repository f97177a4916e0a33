// Internal: the device's resource classes on OpenGL. Nothing outside src/platform/device includes this.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/device/device.h"
#include "platform/device/gl_formats.h"
#include "platform/device/gl_target_pool.h"
#include "platform/sys/unfilled_allocators.h"

namespace platform::gl {

class GlDevice;

// Bytes that a resize of an empty vector gives as zeros (from the allocation, not from a fill).
using ZeroedBytes = std::vector<uint8_t, ZeroedAllocator<uint8_t>>;

// Bookkeeping every device object shares: the device it belongs to (null once the device is gone), its pool,
// and its private data. The device keeps a list of these so that it can count DEFAULT-pool objects at Reset and
// drop every GL object when it is destroyed first.
class DeviceObjectBase {
 public:
  DeviceObjectBase(GlDevice* device, D3DPOOL pool, bool countsForReset);
  virtual ~DeviceObjectBase();
  DeviceObjectBase(const DeviceObjectBase&) = delete;
  DeviceObjectBase& operator=(const DeviceObjectBase&) = delete;

  // Deletes the GL objects; called by the device when it is destroyed before this object.
  virtual void DropGl() = 0;
  // A short name for diagnostics ("texture", "render target", ...).
  virtual const char* KindName() const = 0;
  // Adds the GL storage and CPU memory the object holds now.
  virtual void AddMemory(DeviceMemory& memory) const = 0;

  GlDevice* device() const { return device_; }
  D3DPOOL pool() const { return pool_; }
  bool countsForReset() const { return countsForReset_; }
  void DetachFromDevice() {
    DropGl();
    device_ = nullptr;
  }

 protected:
  HRESULT SetPrivate(const GUID& guid, const void* data, DWORD size);
  HRESULT GetPrivate(const GUID& guid, void* data, DWORD* size) const;
  HRESULT FreePrivate(const GUID& guid);

  GlDevice* device_;
  D3DPOOL pool_;

 private:
  bool countsForReset_;
  std::map<GUID, std::vector<uint8_t>> privateData_;
};

template <class Interface>
class DeviceObject : public Interface, public DeviceObjectBase {
 public:
  DeviceObject(GlDevice* device, D3DPOOL pool, bool countsForReset)
      : DeviceObjectBase(device, pool, countsForReset) {}
  D3DPOOL GetPool() const override { return pool_; }
  HRESULT GetDevice(Device** device) override;
  HRESULT SetPrivateData(const GUID& guid, const void* data, DWORD size, DWORD) override {
    return SetPrivate(guid, data, size);
  }
  HRESULT GetPrivateData(const GUID& guid, void* data, DWORD* size) override {
    return GetPrivate(guid, data, size);
  }
  HRESULT FreePrivateData(const GUID& guid) override { return FreePrivate(guid); }
};

// A level of a GPU texture: what framebuffers attach, StretchRect copies and readbacks read.
struct GpuImage {
  uint32_t texture = 0;
  uint32_t level = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  const FormatInfo* format = nullptr;
};

class GlTexture;

// Whether a run of draws rasterised anything: a GL occlusion query (any samples passed) over consecutive draws
// made with the same colour targets open to writes, shared by those targets' surfaces until each has read it.
// Made and begun by the device; deleted with the last surface that holds it (all on the GL thread).
class DrawQuery {
 public:
  // A new query, begun; `frame` is the device's frame serial now.
  explicit DrawQuery(uint64_t frame);
  ~DrawQuery();
  DrawQuery(const DrawQuery&) = delete;
  DrawQuery& operator=(const DrawQuery&) = delete;

  void End();
  bool Ended() const { return ended_; }
  uint64_t Frame() const { return frame_; }
  // Whether its result is in without waiting (true once read).
  bool Ready();
  // Whether any sample passed; waits for the result. Only once ended.
  bool Passed();

 private:
  uint32_t name_ = 0;
  uint64_t frame_ = 0;
  bool ended_ = false;
  bool known_ = false;
  bool passed_ = false;
};

// One level of a texture, or a standalone surface (render target, depth-stencil, back buffer, off-screen plain).
class GlSurface final : public DeviceObject<Surface> {
 public:
  // A level of `container`; shares its reference count.
  GlSurface(GlTexture* container, uint32_t level);
  // A standalone surface. `gpu` makes a GL texture; otherwise the surface is CPU memory only.
  GlSurface(GlDevice* device, D3DPOOL pool, DWORD usage, const FormatInfo* format, uint32_t width, uint32_t height,
            bool lockable, bool countsForReset, const char* kind);
  ~GlSurface() override;

  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;
  void DropGl() override;
  const char* KindName() const override { return kind_; }
  void AddMemory(DeviceMemory& memory) const override;

  // False for CPU-only surfaces.
  bool GetGpuImage(GpuImage* image) const;
  // Whether GetGpuImage can give an image, without giving a render target that waits for its storage any.
  bool HasGpuImage() const;
  GlTexture* container() const { return container_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const FormatInfo* format() const { return format_; }
  DWORD usage() const { return usage_; }
  // CPU memory of a system-memory surface (tight rows), else empty.
  std::vector<uint8_t>& cpuBits() { return cpu_; }
  // References held by others than the device itself (for the back buffer check at Reset).
  uint32_t refs() const { return RefCount(); }
  uint64_t WriteCount() const { return writes_; }
  // The device wrote the surface (a draw with its colour writes on or a clear while it was bound, a fill into it).
  void NoteWritten() { ++writes_; }
  // A copy into the surface: a write that puts a picture there.
  void NoteCopiedInto() {
    ++writes_;
    lastDrawn_ = ++drawSerial_;
  }
  // A run of draws onto the surface whose query tells whether it rasterised anything; `frame` is the device's
  // frame serial now. Runs of frames gone by whose results are in are read; the oldest are taken as drawn when
  // too many wait.
  void NoteDrawRun(std::shared_ptr<DrawQuery> query, uint64_t frame);
  // The serial of the last run or copy noted: what DrawnSince compares with.
  uint64_t DrawMark() const { return drawSerial_; }
  // Whether a run noted after `mark` rasterised something, or a copy was made into the surface since; waits for
  // those runs' results (the device's open run is ended first).
  bool DrawnSince(uint64_t mark);

 private:
  GlTexture* container_ = nullptr;
  uint32_t level_ = 0;
  const char* kind_ = "surface";
  const FormatInfo* format_ = nullptr;
  DWORD usage_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool lockable_ = false;
  uint32_t glTexture_ = 0;
  std::vector<uint8_t> cpu_;  // system-memory surfaces, or the staging copy of a locked lockable target
  bool locked_ = false;
  bool lockReadOnly_ = false;
  uint64_t writes_ = 0;
  // Runs of draws not read yet, oldest first, each with its serial; the serial of the last run or copy noted,
  // and of the last known to have drawn.
  struct DrawRun {
    uint64_t serial = 0;
    std::shared_ptr<DrawQuery> query;
  };
  std::vector<DrawRun> drawRuns_;
  uint64_t drawSerial_ = 0;
  uint64_t lastDrawn_ = 0;
};

class GlTexture final : public DeviceObject<Texture> {
 public:
  GlTexture(GlDevice* device, uint32_t width, uint32_t height, uint32_t levels, DWORD usage,
            const FormatInfo* format, D3DPOOL pool);
  ~GlTexture() override;

  DWORD GetLevelCount() override { return levels_; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, Surface** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
  HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }
  HRESULT WriteLevel(UINT level, const void* rows, UINT pitch) override;
  HRESULT WriteRows(UINT level, UINT firstRow, UINT rowCount, const void* rows, UINT pitch) override;
  void DiscardContents() override;
  void DropGl() override;
  const char* KindName() const override;
  void AddMemory(DeviceMemory& memory) const override;

  bool IsRenderTarget() const { return (usage_ & D3DUSAGE_RENDERTARGET) != 0; }
  bool IsDepthStencil() const { return (usage_ & D3DUSAGE_DEPTHSTENCIL) != 0; }
  // The GL texture; a render target gets its storage here, when first drawn into or sampled, so that
  // targets made but never used cost no memory. 0 once dropped (device loss) or when GL refused it.
  uint32_t glName() const;
  // False when the texture can never have GL storage (GL refused it, or it was dropped).
  bool HasGlStorage() const { return glName_ != 0 || storageDeferred_; }
  // A render target whose storage waits for its first use.
  bool StorageDeferred() const { return storageDeferred_; }
  // Gives a render target that waits for its storage its storage now: spare storage of its shape, cleared, or new
  // storage. True when it was new storage (which a software rasteriser faults in a page at a time).
  bool MakeStorage() const;
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const FormatInfo* format() const { return format_; }
  DWORD usage() const { return usage_; }
  uint32_t levels() const { return levels_; }
  uint32_t LevelWidth(uint32_t level) const { return LevelExtent(width_, level); }
  uint32_t LevelHeight(uint32_t level) const { return LevelExtent(height_, level); }
  // Reference count seen by level surfaces.
  uint32_t AddRefFromLevel() { return AddRef(); }
  uint32_t ReleaseFromLevel() { return Release(); }
  uint32_t refs() const { return RefCount(); }

 private:
  struct Level {
    // The level itself in the system-memory pools; elsewhere staging memory that lasts as long as a lock.
    ZeroedBytes bits;
    mutable bool zerosUnsent = false;  // a managed level's GL side has not had its first zeros yet
    uint32_t rowsWritten = 0;          // while it has not: the rows (of blocks) from the top written since
    bool written = false;              // a managed level holds more than zeros: a lock reads it back first
    bool locked = false;
    bool readOnly = false;
    uint32_t lockTop = 0;  // rows of texels (blocks) the lock covers, for the upload at unlock
    uint32_t lockBottom = 0;
  };
  void Upload(uint32_t level, uint32_t firstRow, uint32_t rowCount);
  TargetStoragePool::Shape StorageShape() const;
  // The bytes of the GL storage, every level.
  uint64_t StorageBytes() const;
  // Deletes the GL texture, or gives a default-pool render target's storage to the device's spare storage.
  void LetStorageGo();
  // Gives every managed GL level that has not been written since the texture was made the zeros it starts
  // with (those rows of it not written from the top).
  void SendUnsentZeros() const;
  void SendUnsentZeros(uint32_t level) const;
  // Whether the level's bytes live in CPU memory for the texture's whole life (the system-memory pools);
  // the managed and default pools keep them in GL alone.
  bool KeepsCpuLevels() const { return pool_ == D3DPOOL_SYSTEMMEM || pool_ == D3DPOOL_SCRATCH; }

  uint32_t width_, height_, levels_;
  DWORD usage_;
  const FormatInfo* format_;
  mutable uint32_t glName_ = 0;
  mutable bool storageDeferred_ = false;
  mutable bool zerosUnsent_ = false;  // some level's zerosUnsent is set
  std::vector<Level> levelData_;
  std::vector<std::unique_ptr<GlSurface>> surfaces_;
};

// Storage shared by vertex and index buffers.
class BufferStore {
 public:
  BufferStore(uint32_t size, DWORD usage, D3DPOOL pool);
  ~BufferStore();
  HRESULT Lock(uint32_t offset, uint32_t size, void** data, DWORD flags);
  HRESULT Unlock();
  // Uploads what CPU writes left pending; returns the GL buffer to draw from.
  uint32_t Prepare();
  void DropGl();
  void AddMemory(DeviceMemory& memory) const;
  uint32_t size() const { return size_; }
  DWORD usage() const { return usage_; }
  uint32_t glName() const { return glName_; }

 private:
  bool HasCpuCopy() const { return pool_ != D3DPOOL_DEFAULT; }

  uint32_t size_;
  DWORD usage_;
  D3DPOOL pool_;
  uint32_t glName_ = 0;
  std::vector<uint8_t> cpu_;
  uint32_t dirtyBegin_ = 0;
  uint32_t dirtyEnd_ = 0;
  uint32_t lockCount_ = 0;
  bool mapped_ = false;
};

// What vertex and index buffers share: their storage, locks and GL side.
template <class Interface>
class GlBuffer : public DeviceObject<Interface> {
 public:
  GlBuffer(GlDevice* device, uint32_t size, DWORD usage, D3DPOOL pool)
      : DeviceObject<Interface>(device, pool, pool == D3DPOOL_DEFAULT), store_(size, usage, pool) {}
  ~GlBuffer() override { DropGl(); }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
    return store_.Lock(offset, size, data, flags);
  }
  HRESULT Unlock() override { return store_.Unlock(); }
  void DropGl() override;
  void AddMemory(DeviceMemory& memory) const override { store_.AddMemory(memory); }
  BufferStore& store() { return store_; }

 protected:
  BufferStore store_;
};

class GlVertexBuffer final : public GlBuffer<VertexBuffer> {
 public:
  GlVertexBuffer(GlDevice* device, uint32_t size, DWORD usage, DWORD fvf, D3DPOOL pool)
      : GlBuffer(device, size, usage, pool), fvf_(fvf) {}
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
  const char* KindName() const override { return "vertex buffer"; }

 private:
  DWORD fvf_;
};

class GlIndexBuffer final : public GlBuffer<IndexBuffer> {
 public:
  GlIndexBuffer(GlDevice* device, uint32_t size, DWORD usage, D3DFORMAT format, D3DPOOL pool)
      : GlBuffer(device, size, usage, pool), format_(format) {}
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
  const char* KindName() const override { return "index buffer"; }
  D3DFORMAT format() const { return format_; }

 private:
  D3DFORMAT format_;
};

// Clips `rect` (null = whole) to a width x height image; false when nothing is left or the rectangle is
// inverted.
bool ResolveRect(const RECT* rect, uint32_t width, uint32_t height, RECT* out);

}  // namespace platform::gl
