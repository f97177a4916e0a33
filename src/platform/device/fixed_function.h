// Internal: GLSL for the fixed-function pipeline. The vertex stage is generated per variant (pre-transformed or
// not, lit or not, which stages generate or transform their coordinates), the rest of it driven by uniforms; the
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
// The fixed-function program's key adds the variant of the vertex stage it is linked with (see VertexVariant).
struct PixelStageKey {
  std::array<uint64_t, kD3DTextureStageCount> stages{};
  uint32_t stageCount = 0;
  bool specular = false;
  uint32_t vertexVariant = 0;
  bool operator==(const PixelStageKey&) const = default;
};

struct PixelStageKeyHash {
  size_t operator()(const PixelStageKey& key) const;
};

// Packs one stage's states into the key word. `stageStates` is indexed by D3DTEXTURESTAGESTATETYPE.
uint64_t PackStage(const DWORD* stageStates, bool hasTexture);
// Number of leading stages whose colour operation is not DISABLE.
uint32_t ActiveStageCount(const DWORD (*stageStates)[kD3DTextureStageStateCount]);

// Number of stage-interface locations the fixed-function vertex stage writes: colours 0-1, texture
// coordinates 2-9, fog 10.
constexpr uint32_t kVertexOutputCount = 11;

// How a pixel stage declares each interface location it reads: qualifiers and type ("vec2", "flat vec4"), empty
// for locations it does not read.
using PixelInputs = std::array<std::string, kVertexOutputCount>;

// The inputs a pixel stage's GLSL declares by location (`layout(location = N) [qualifiers] in type name;`).
PixelInputs ReadPixelInputs(const std::string& pixelGlsl);

// Bits of a vertex-stage variant.
enum VertexVariantBit : uint32_t {
  kVariantPreTransformed = 1,  // XYZRHW positions: no transform, no clip planes, no lighting
  kVariantLit = 2,             // lighting on (transformed vertices only)
  kVariantClipPlanes = 4,      // a clip plane enabled (transformed vertices only)
  kVariantTexGenShift = 8,     // bit 8 + i: stage i generates its coordinates or transforms them
  kVariantOwnSetShift = 16,    // bit 16 + i: stage i reads the vertex's coordinate set i
};

// Bit per stage of `key` that samples its texture.
uint32_t StagesSampled(const PixelStageKey& key);
// Bit per texture stage whose coordinates a pixel stage with `inputs` reads (interface locations 2-9).
uint32_t StagesRead(const PixelInputs& inputs);
// The vertex-stage variant a draw of `fvf` vertices needs with the render and stage states given, for a pixel
// stage that reads the coordinates of `stages` (bit per stage).
uint32_t VertexVariant(DWORD fvf, const DWORD* renderStates,
                       const DWORD (*stageStates)[kD3DTextureStageStateCount], uint32_t stages);

// The fixed-function vertex stage (GLSL 4.50) of `variant`, writing the outputs `inputs` declares, each as it
// declares it.
std::string FixedFunctionVertexSource(const PixelInputs& inputs, uint32_t variant);
// The pixel stage for `key` (GLSL 4.50).
std::string FixedFunctionPixelSource(const PixelStageKey& key);
// GLSL text of the alpha test helper both pixel paths append: `void ts_AlphaTest(float alpha)` reading
// `uniform vec2 ts_AlphaTestParams` (comparison function, reference 0..255).
const std::string& AlphaTestSource();

}  // namespace platform::gl
