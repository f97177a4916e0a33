#pragma once
// The process's one device and the values its reset callback stores, with the reference-holding
// handles every drawing record uses for device objects.
#include <cstdint>

#include "platform/device/com.h"
#include "platform/device/device.h"

using TextureRef = platform::ComPtr<IDirect3DTexture9>;
using SurfaceRef = platform::ComPtr<IDirect3DSurface9>;
using VertexBufferRef = platform::ComPtr<IDirect3DVertexBuffer9>;
using IndexBufferRef = platform::ComPtr<IDirect3DIndexBuffer9>;

// The device every drawing operation uses; null until the player's device-created callback stores
// it (and in tests that draw nothing). Not owned.
IDirect3DDevice9* CurrentDevice();
void SetCurrentDevice(IDirect3DDevice9* device);

// Stored by the device-reset callback: the back buffer's size, and how many whole multiples of it
// screen-sized render targets try first (then each smaller multiple down to 1).
inline uint32_t BackBufferWidth = 0;
inline uint32_t BackBufferHeight = 0;
inline int RenderTargetScaleCount = 3;
