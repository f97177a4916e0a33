#pragma once
// D3DX's texture functions on the device: textures made from picture files in memory or on disk,
// empty textures with D3DX's defaults, and filtered copies from one surface to another.
#include "platform/device/device.h"
#include "platform/image/d3dx_image.h"
#include "platform/sys/strings.h"

struct PALETTEENTRY;  // palettes are not used: every palette argument may be null

// Loads the picture as D3DX does (see LoadImageFromMemory) into a new texture of the device. The
// pool must let the texture be filled from the CPU (managed, system memory, scratch, or a dynamic
// default-pool texture). When the format was left to the file and the device has no texture of it,
// A8R8G8B8 is used.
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
// the full chain, D3DFMT_UNKNOWN is A8R8G8B8.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);

// Copies `sourceRect` of one surface (the whole surface when null) into `destRect` of another,
// converting the format and resizing with the filter; colour-keyed texels become transparent
// black. Render targets are read back and written through the device.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const PALETTEENTRY* destPalette, const RECT* destRect,
                                   IDirect3DSurface9* source, const PALETTEENTRY* sourcePalette,
                                   const RECT* sourceRect, DWORD filter, D3DCOLOR colorKey);

namespace platform {

// A texture of the device filled with a CPU image's levels (as many as the texture has).
HRESULT CreateTextureFromImage(Device* device, const Image& image, DWORD usage, D3DPOOL pool, Texture** texture);

}  // namespace platform
