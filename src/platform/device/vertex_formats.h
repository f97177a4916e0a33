#pragma once
// The vertex layouts that the drawing code above the device shares: drawing records, band and grid
// meshes, particle quads. Colours are 32-bit ARGB values (bytes B, G, R, A in memory); pre-transformed
// (XYZRHW) positions are pixels of the current target.
#include <cstddef>
#include <cstdint>

#include "platform/device/d3d9_types.h"

struct ScreenColorVertex {  // quads in pixels: cross-fade, backgrounds of pre-transformed draws
  static constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
  float x, y, z, rhw;
  D3DCOLOR color;
};

struct ScreenTexturedVertex {  // textured quads in pixels
  static constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

struct WorldColorVertex {  // coloured quads in scene units: border bands
  static constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
  float x, y, z;
  D3DCOLOR color;
};

struct ParticleVertex24 {  // particle quads with one texture
  static constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};

struct ParticleVertex32 {  // particle quads with two texture-coordinate pairs
  static constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;
  float x, y, z;
  D3DCOLOR color;
  float u0, v0, u1, v1;
};

struct GridVertex {  // grid meshes and the renderer's full-target quad
  static constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_TEX1;
  float x, y, z, u, v;
};

static_assert(sizeof(ScreenColorVertex) == 20 && ScreenColorVertex::kFvf == 0x44);
static_assert(sizeof(ScreenTexturedVertex) == 28 && ScreenTexturedVertex::kFvf == 0x144);
static_assert(sizeof(WorldColorVertex) == 16 && WorldColorVertex::kFvf == 0x42);
static_assert(sizeof(ParticleVertex24) == 24 && ParticleVertex24::kFvf == 0x142);
static_assert(sizeof(ParticleVertex32) == 32 && ParticleVertex32::kFvf == 0x242);
static_assert(sizeof(GridVertex) == 20 && GridVertex::kFvf == 0x102);
