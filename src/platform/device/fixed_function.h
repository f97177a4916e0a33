// Internal: GLSL for the fixed-function pipeline. The vertex stage is one program text driven by uniforms; the
// pixel stage is generated per combination of texture-stage operations and arguments.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/device/d3d9_types.h"

namespace platform::gl {

// Bits of the fixed-function vertex stage's `ts_VertexFlags` uniform.
enum VertexFlag : int32_t {
  kVertexPreTransformed = 1,
  kVertexLit = 2,
  kVertexHasDiffuse = 4,
  kVertexHasSpecular = 8,
};

// What decides the generated pixel stage: per active stage its operations and arguments and whether a texture
// is bound, and whether the specular colour is added at the end.
struct PixelStageKey {
  std::array<uint64_t, kD3DTextureStageCount> stages{};
  uint32_t stageCount = 0;
  bool specular = false;
  bool operator==(const PixelStageKey&) const = default;
};

struct PixelStageKeyHash {
  size_t operator()(const PixelStageKey& key) const;
};

// Packs one stage's states into the key word. `stageStates` is indexed by D3DTEXTURESTAGESTATETYPE.
uint64_t PackStage(const DWORD* stageStates, bool hasTexture);
// Number of leading stages whose colour operation is not DISABLE.
uint32_t ActiveStageCount(const DWORD (*stageStates)[kD3DTextureStageStateCount]);

// The fixed-function vertex stage (GLSL 4.50).
const std::string& FixedFunctionVertexSource();
// The pixel stage for `key` (GLSL 4.50).
std::string FixedFunctionPixelSource(const PixelStageKey& key);
// GLSL text of the alpha test helper both pixel paths append: `void ts_AlphaTest(float alpha)` reading
// `uniform vec2 ts_AlphaTestParams` (comparison function, reference 0..255).
const std::string& AlphaTestSource();

}  // namespace platform::gl
