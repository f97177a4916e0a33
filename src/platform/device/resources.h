// The device's shared objects: textures, surfaces, vertex and index buffers. They behave as Direct3D 9's do:
// reference counted, created by the device, described by pool, usage and format, and locked for CPU access.
//
// Pools: MANAGED resources keep a CPU copy that is uploaded when the GPU next needs it, and survive device loss.
// DEFAULT resources live only on the GPU; their owners release them when the device is lost and create them again
// after Reset. SYSTEMMEM / SCRATCH resources live only in CPU memory (for reading render targets back).
#pragma once

#include <cstdint>

#include "platform/device/com.h"
#include "platform/device/d3d9_types.h"
#include "platform/sys/guid.h"

namespace platform {

class Device;

class Resource : public RefCounted {
 public:
  virtual D3DRESOURCETYPE GetType() const = 0;
  virtual D3DPOOL GetPool() const = 0;
  // The device that made the resource. The device is not reference counted: its owner (the frame loop)
  // outlives every use.
  virtual HRESULT GetDevice(Device** device) = 0;

  // Application data attached under a GUID, shared by every holder of the resource. `flags` is accepted and
  // ignored (no interface pointers are stored). GetPrivateData with a too small buffer returns
  // D3DERR_MOREDATA and the needed size; an unknown GUID returns D3DERR_NOTFOUND.
  virtual HRESULT SetPrivateData(const GUID& guid, const void* data, DWORD sizeOfData, DWORD flags) = 0;
  virtual HRESULT GetPrivateData(const GUID& guid, void* data, DWORD* sizeOfData) = 0;
  virtual HRESULT FreePrivateData(const GUID& guid) = 0;
};

// A 2D image: a level of a texture, a render-target or depth-stencil surface, the back buffer, or an
// off-screen plain surface in system memory.
class Surface : public Resource {
 public:
  D3DRESOURCETYPE GetType() const override { return D3DRTYPE_SURFACE; }
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  // Only surfaces with a CPU side (levels of managed or dynamic textures, system-memory surfaces) can be
  // locked; others return D3DERR_INVALIDCALL.
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;
};

class BaseTexture : public Resource {
 public:
  virtual DWORD GetLevelCount() = 0;
};

class Texture : public BaseTexture {
 public:
  D3DRESOURCETYPE GetType() const override { return D3DRTYPE_TEXTURE; }
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  // The surface of one level; it shares the texture's reference count, as in Direct3D 9.
  virtual HRESULT GetSurfaceLevel(UINT level, Surface** surface) = 0;
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;
  virtual HRESULT AddDirtyRect(const RECT* rect) = 0;
  // Not in Direct3D 9: fills a whole level from the caller's rows (`pitch` bytes apart), as locking the level,
  // copying the rows in and unlocking would, but without the lock's own copy of the level where the texture
  // keeps its contents on the GPU alone (a large picture is then held once on the CPU side, by the caller).
  virtual HRESULT WriteLevel(UINT level, const void* rows, UINT pitch) = 0;
  // Not in Direct3D 9: the same for rows [firstRow, firstRow + rowCount) of a level (rows of blocks for
  // compressed formats); the others keep what they hold.
  virtual HRESULT WriteRows(UINT level, UINT firstRow, UINT rowCount, const void* rows, UINT pitch) = 0;
  // Not in Direct3D 9: the contents of a default-pool render target are no longer wanted, so its GPU memory is
  // given back now, even while others still hold the texture, and made again, undefined, at its next use (as
  // after creation). Other textures keep theirs.
  virtual void DiscardContents() {}
};

class VertexBuffer : public Resource {
 public:
  D3DRESOURCETYPE GetType() const override { return D3DRTYPE_VERTEXBUFFER; }
  // Offset and size 0 lock the whole buffer. The pointer stays valid until Unlock.
  virtual HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

class IndexBuffer : public Resource {
 public:
  D3DRESOURCETYPE GetType() const override { return D3DRTYPE_INDEXBUFFER; }
  virtual HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

}  // namespace platform
