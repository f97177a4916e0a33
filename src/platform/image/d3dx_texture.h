#pragma once
// D3DX's texture functions on the device: textures made from picture files in memory or on disk,
// empty textures with D3DX's defaults, and filtered copies from one surface to another.
#include <chrono>
#include <memory>
#include <span>

#include "platform/device/device.h"
#include "platform/image/d3dx_image.h"
#include "platform/sys/strings.h"

struct PALETTEENTRY;  // palettes are not used: every palette argument may be null

// Loads the picture as D3DX does (see LoadImageFromMemory) into a new texture of the device. The
// pool must let the texture be filled from the CPU (managed, system memory, scratch, or a dynamic
// default-pool texture). When the format was left to the file and the device has no texture of it,
// A8R8G8B8 is used. The texture's size is fitted within the device's caps (FitTextureSize).
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                            IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture);
// The same from a file; only regular files are read. D3DERR_NOTFOUND when there is none.
HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* device, const qvk_string& path, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                     PALETTEENTRY* palette, IDirect3DTexture9** texture);

// An empty texture with D3DX's defaults: size 0 or D3DX_DEFAULT is 256, 0 or D3DX_DEFAULT levels is
// the full chain, D3DFMT_UNKNOWN is A8R8G8B8. The size is fitted within the device's caps (FitTextureSize).
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);

// Copies `sourceRect` of one surface (the whole surface when null) into `destRect` of another,
// converting the format and resizing with the filter; colour-keyed texels become transparent
// black. Render targets are read back and written through the device.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const PALETTEENTRY* destPalette, const RECT* destRect,
                                   IDirect3DSurface9* source, const PALETTEENTRY* sourcePalette,
                                   const RECT* sourceRect, DWORD filter, D3DCOLOR colorKey);

// Channels a height is read from (D3DX_CHANNEL_*), and the normal-map flags this layer honours (the
// others are accepted and ignored).
constexpr DWORD D3DX_CHANNEL_RED = 1, D3DX_CHANNEL_BLUE = 2, D3DX_CHANNEL_GREEN = 4, D3DX_CHANNEL_ALPHA = 8,
                D3DX_CHANNEL_LUMINANCE = 16;
constexpr DWORD D3DX_NORMALMAP_MIRROR_U = 0x10000, D3DX_NORMALMAP_MIRROR_V = 0x20000,
                D3DX_NORMALMAP_INVERTSIGN = 0x80000;

// Fills the top level of `texture` with the normals of the height field that `channel` of `source`'s top
// level holds (heights 0..1 times `amplitude`; neighbours wrap at the edges unless mirrored). Each normal
// (x, y, z) is stored as red, green and blue 255 x (c + 1) / 2, alpha 255. Sizes may differ: the field is
// resized to the texture first.
HRESULT D3DXComputeNormalMap(IDirect3DTexture9* texture, IDirect3DTexture9* source, const PALETTEENTRY* palette,
                             DWORD flags, DWORD channel, float amplitude);

namespace platform {

// A texture of the device filled with a CPU image's levels (as many as the texture has). The second form gives
// each level's bytes back as soon as the texture holds it.
HRESULT CreateTextureFromImage(Device* device, const Image& image, DWORD usage, D3DPOOL pool, Texture** texture);
HRESULT CreateTextureFromImage(Device* device, Image&& image, DWORD usage, D3DPOOL pool, Texture** texture);

// D3DXLoadSurfaceFromSurface of whole surfaces with no colour key, in two steps, so that the conversion (a
// resample, when the sizes differ) runs on a worker thread: the constructor (on the GL thread) reads the source
// back and starts a thread that converts its texels to the format and size of `destDesc` with `filter`; Finish
// (on the GL thread, once) writes them into the destination, which must have that description. Its texels and
// answer are those of D3DXLoadSurfaceFromSurface; where no thread can be started, Finish converts them itself.
// The source may go once the constructor returns; dropping the object unfinished waits for the worker.
class SurfaceLoadAhead {
 public:
  SurfaceLoadAhead(Surface* source, const D3DSURFACE_DESC& destDesc, DWORD filter);
  ~SurfaceLoadAhead();
  SurfaceLoadAhead(const SurfaceLoadAhead&) = delete;
  SurfaceLoadAhead& operator=(const SurfaceLoadAhead&) = delete;

  // Waits at most `limit` for the worker: true once Finish would not wait (or there is none, or it finished).
  bool WaitForWorker(std::chrono::milliseconds limit) const;
  // D3DERR_INVALIDCALL on a second call, for a destination of another description, or where the source could not
  // be read or converted.
  HRESULT Finish(Surface* dest);

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

// D3DXCreateTextureFromFileInMemoryEx in two steps, so that the slow part that needs no device runs on a worker
// thread while the GL thread does other work. The constructor (on the GL thread) reads the file's description
// and, for a JPEG that becomes one level of A8R8G8B8 or X8R8G8B8, starts a thread that decodes its colour planes
// and sizes them for the texture; Finish (on the GL thread, once) makes the texture meanwhile, then waits for the
// planes and fills it. For any other picture or load the thread loads the texture's levels whole (decoded,
// sized, filtered, their mip chain made), and Finish makes the texture and fills it with them. The texture, its texels and the answer are those of D3DXCreateTextureFromFileInMemoryEx
// with the same arguments: whatever the worker could not do (another kind of picture, a fault in the data, the
// worker's own failure), Finish does as that function does. The file's bytes and the device must stay until
// Finish returns or the object is gone; dropping it unfinished waits for the worker.
class TextureFromFileAhead {
 public:
  TextureFromFileAhead(IDirect3DDevice9* device, std::span<const uint8_t> file, UINT width, UINT height,
                       UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                       D3DCOLOR colorKey);
  ~TextureFromFileAhead();
  TextureFromFileAhead(const TextureFromFileAhead&) = delete;
  TextureFromFileAhead& operator=(const TextureFromFileAhead&) = delete;

  // D3DERR_INVALIDCALL on a second call. Whatever MakePart left is made here, at once.
  HRESULT Finish(D3DXIMAGE_INFO* info, IDirect3DTexture9** texture);

  // The texture made before Finish, a part at a time, so that a GL thread drawing frames meanwhile spends each of
  // them a part's work on it rather than the whole: the texture with its storage (a managed texture's made ahead on
  // the device's warm-up service where that spares the GL thread, MakePictureStorageAhead, asked when the texture
  // is next), then its levels a band of rows at a time (at most kPartTexels texels a band; a JPEG's rows converted
  // from its planes as they are written), each level's rows from the top down, so that the texture never sends its
  // first zeros to rows about to be written. Each call makes one part and never waits: false, with nothing made,
  // while what the next part needs is not there yet (see WaitForNextPart). True once no part is left: the texture
  // is whole (Finish then hands it over), a part failed or the worker found no picture (Finish then answers as
  // D3DXCreateTextureFromFileInMemoryEx would), or the load is one the worker does not make (Finish makes it
  // whole), and after Finish.
  bool MakePart();
  static constexpr uint64_t kPartTexels = uint64_t{1} << 19;
  // Waits at most `limit` for what the next part needs (the texture's storage asked for here, when it is next):
  // true once MakePart would make it (or none is left).
  bool WaitForNextPart(std::chrono::milliseconds limit) const;

  // For a picture the worker decodes, what Finish will answer when the worker succeeds: the file's description
  // and the texture's size; null (false) for any other picture or once finished.
  const D3DXIMAGE_INFO* FileInfo() const;
  bool TextureSize(UINT* width, UINT* height) const;
  // For such a picture, a small texture that a driver samples as it will sample the texture Finish makes (the
  // same format, usage, pool and one level; a power of two on each side where that texture's side is one, and
  // not where it is not), its texels undefined: a slide can be drawn once with it while the worker decodes, so
  // that the driver compiles the draw's programs meanwhile, without the memory of the whole texture. Made on the
  // GL thread; null where FileInfo is, or when the device refuses it.
  ComPtr<Texture> MakeStandIn() const;
  // Waits until the worker is done (its planes sized and the picture's own given back): Finish then makes the
  // texture when the planes take the least memory, where without waiting it makes it while they decode.
  void WaitForWorker() const;
  // Waits at most `limit` for the worker: true once it is done (or there is none).
  bool WaitForWorker(std::chrono::milliseconds limit) const;

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

}  // namespace platform
