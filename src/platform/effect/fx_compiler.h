// Compiles one entry point of an effect's HLSL to GLSL 4.50 for the device: glslang's HLSL front end (DX9
// compatible) to SPIR-V, SPIRV-Cross to GLSL, then the stage interface is tied to the device's locations by
// semantic, every varying widened to vec4 (GL links only equal types), Direct3D 9's built-in semantics (POSITION,
// VPOS, VFACE, DEPTH, PSIZE) mapped to GL's, and the half-pixel line appended to vertex stages.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/effect/fx_desc.h"

namespace platform::fx {

// The stage's uniforms: one per effect parameter the stage reads, as a plain GLSL uniform.
struct UniformSlot {
  std::string parameter;            // the effect parameter's name
  std::string glslName;             // for glGetUniformLocation
  BaseType type = BaseType::Float;  // GLSL component type (bool arrives as uint)
  uint32_t glslColumns = 1;         // matrices: GLSL columns and rows; vectors: 1 x size
  uint32_t glslRows = 1;
  uint32_t elements = 1;
};

struct SamplerSlot {
  std::string parameter;
  uint32_t unit = 0;  // the device sampler (texture unit) it reads
};

struct CompiledStage {
  ShaderStage stage = ShaderStage::Vertex;
  std::string glsl;
  std::vector<UniformSlot> uniforms;
  std::vector<SamplerSlot> samplers;
  // Locations of the values passed between the stages that this stage writes (vertex) or reads (pixel).
  std::vector<uint32_t> varyings;
  // Vertex stages: the device's attribute locations of the inputs it reads (0 position, 1 normal, 2 and 11 the
  // colours, 3 + n texture coordinates n).
  std::vector<uint32_t> inputs;
};

class CompileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Vertex-stage samplers take units from here up, so that they do not meet the pixel stage's s0, s1, ...
constexpr uint32_t kVertexSamplerBase = 12;

// Throws CompileError with the compiler's messages, placed at the effect file's lines.
CompiledStage CompileStage(const EffectDesc& desc, const ShaderDesc& shader);

// The vertex stage's GLSL ready to link with `pixel`: a value the pixel stage reads and the vertex stage does
// not write is written as (0, 0, 0, 1), as Direct3D 9 lets a pixel shader read what the vertex shader left out
// while GL refuses to link such a pair.
std::string LinkableVertexStage(const CompiledStage& vertex, const CompiledStage& pixel);

// Takes a small effect through the whole translation, counted by nothing, so that what the preprocessor, the
// parser, glslang and SPIRV-Cross make once for the process's life is made now, on this thread. Objects made
// before another are destroyed after it at the process's exit: a thread that translates must be made after
// this, so that it is stopped and joined before they go.
void PrepareTranslation();

// How many stages CompileStage has compiled in this process (the effect cache's tests count with it).
uint64_t StageCompileCount();

// A pixel stage that passes the interpolated diffuse colour on: for passes with a vertex shader and no pixel
// shader.
CompiledStage DiffusePixelStage();

}  // namespace platform::fx
