// Reads an effect file: runs the preprocessor, takes the effect framework (parameters' annotations and initial
// values, textures, sampler_state blocks, strings, shader variables, techniques and passes) apart into an
// EffectDesc, and leaves plain HLSL for the shader compiler, with one entry point per `compile` expression.
#pragma once

#include <string>
#include <string_view>

#include "platform/effect/fx_desc.h"
#include "platform/effect/fx_preprocessor.h"

namespace platform::fx {

// Throws SourceError with the file and line of the first fault. Shader assembly (`asm { }`) is refused.
EffectDesc ParseEffect(std::string_view source, const std::string& sourceName, const IncludeHandler& include);

}  // namespace platform::fx
