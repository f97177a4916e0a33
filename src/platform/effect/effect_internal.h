// Internal to the effect runtime: what its parts share. The runtime is in four parts besides the parser and the
// compiler: the process-wide cache of translated sources (source_cache.cpp), the programs linked on a device and
// shared by the effects of one source (program_cache.cpp), the first draws of new programs, made at once or queued
// on the device's warm-up service and made a step at a time (first_draws.cpp), and the effect's own state and
// calls (effect.cpp).
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/device/warm_up.h"
#include "platform/effect/effect.h"
#include "platform/effect/fx_compiler.h"
#include "platform/effect/fx_parser.h"

namespace platform {
namespace fx {

// What one source compiles to, shared by every effect made from that source in the process.
struct CompiledEffect {
  EffectDesc desc;
  std::vector<CompiledStage> stages;  // [shader index of desc.shaders]
  std::string errors;                 // non-empty when the source does not compile
};

// Named rather than anonymous: Effect::State, whose linkage is external, holds some of these types.
inline namespace effect_internal {

// --- The source cache (source_cache.cpp) ---

// The translation of `source`, made once in the process by whichever thread asks first (the others wait for it);
// `ahead` counts it as made by the translation worker. A source that fails is translated once per name, so that
// each caller's messages name its own file.
std::shared_ptr<const CompiledEffect> Compile(std::string_view source, const std::string& sourceName,
                                              const EffectIncludeHandler& include, bool ahead = false);

// --- The program cache (program_cache.cpp) ---

struct UniformBinding {
  int location = -1;
  int parameter = -1;
  BaseType type = BaseType::Float;
  uint32_t columns = 1;  // GLSL columns (matrices) ...
  uint32_t rows = 1;     // ... and rows; vectors have one column of `rows` components
  uint32_t elements = 1;
};

struct SamplerBinding {
  uint32_t unit = 0;
  int parameter = -1;
};

struct LinkedProgram {
  std::unique_ptr<ShaderProgram> program;  // null until linked, and for good when the link failed
  // What the link needs (a program made while first draws are deferred links later: see Link).
  Device* device = nullptr;
  const EffectDesc* desc = nullptr;
  const CompiledStage* vertex = nullptr;
  const CompiledStage* pixel = nullptr;
  bool linkTried = false;
  std::vector<UniformBinding> uniforms;
  std::vector<SamplerBinding> samplers;
  // The effect whose values the program's uniforms hold, and the version of each it holds.
  const void* owner = nullptr;
  std::vector<uint64_t> uploaded;
  // True once the program has drawn (see WarmPrograms).
  bool warmed = false;
  // Its first draw made later was handed to the device's worker first, with this ticket (0: no worker).
  bool handed = false;
  uint64_t aheadTicket = 0;
};


// A program that was made to link later links at its first use; one that does not link then draws nothing of
// its own (the message goes to stderr).
bool EnsureLinked(LinkedProgram& linked);
// The program of a pass, shared by every effect of the same source on the device. With `later`, a new program is
// linked at its first draw (see WarmPrograms) or first use rather than now.
std::shared_ptr<LinkedProgram> Link(Device& device, const EffectDesc& desc, const CompiledStage* vertex,
                                    const CompiledStage* pixel, std::string* errors, bool later);
// Sets the uniform of `b` in `program` from the parameter's values.
void Upload(unsigned int program, const UniformBinding& b, const float* values);

// The states a technique's passes change, as keys into the device's state, saved at Begin.
enum class SavedKind : uint8_t { Render, TextureStage, Sampler, Texture, Transform };
struct SavedKey {
  SavedKind kind;
  uint32_t index;
  uint32_t state;
  auto operator<=>(const SavedKey&) const = default;
};

}  // namespace effect_internal
}  // namespace fx

// An effect's state is the warm-up service's item: its links and first draws made later, a step at a time.
struct Effect::State final : WarmUpItem {
  Step WarmStep() override;

  struct Param {
    std::vector<float> values;
    ComPtr<BaseTexture> texture;
    uint64_t version = 1;
  };
  struct Pass {
    std::shared_ptr<fx::LinkedProgram> program;  // null: the fixed-function pipeline
  };
  struct Saved {
    fx::SavedKey key;
    DWORD value = 0;
    ComPtr<BaseTexture> texture;
    D3DMATRIX matrix{};
  };

  std::vector<Param> params;
  std::unordered_map<std::string, int> names;
  std::vector<std::vector<Pass>> passes;           // [technique][pass]
  std::vector<std::vector<fx::SavedKey>> touched;  // [technique]: the states its passes change
  std::vector<bool> wanted;                        // [technique]: its programs are to be readied
  int technique = -1;
  bool begun = false;
  int pass = -1;
  DWORD beginFlags = 0;
  std::vector<Saved> saved;
  ShaderProgram* savedProgram = nullptr;
  uint64_t clock = 1;
  std::string ownLabel;  // set for the program's own effects, whose callers must name what they declare
  // Programs a lost device kept from being readied at once: the reset that brings the device back readies them.
  bool readyAtReset = false;
  Effect* self = nullptr;  // the effect of this state
};

// --- First draws (first_draws.cpp) ---

// Readies the wanted programs of `effect` (see the comment at its definition); answers how many steps it took.
size_t WarmPrograms(Device& device, Effect& effect, Effect::State& state, size_t maxPasses = SIZE_MAX,
                    bool* waiting = nullptr);

}  // namespace platform
