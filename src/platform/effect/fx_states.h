// The state names an effect pass or sampler_state block may assign, with the device state each one sets and
// the names its values may take. Names compare without regard to case, as effect files write them freely.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/effect/fx_desc.h"

namespace platform::fx {

struct EnumValue {
  std::string_view name;  // lower case, without the D3D prefix
  uint32_t value;
};

struct StateInfo {
  std::string_view name;  // lower case
  StateKind kind;
  ValueType valueType;
  uint32_t state;           // D3D state number (or transform base)
  const EnumValue* values;  // names the value may take; nullptr when numbers only
  size_t valueCount;
};

// A state assignable in a pass (`AlphaBlendEnable`, `ColorOp[1]`, `AddressU[0]`, `Sampler[0]`,
// `WorldTransform[0]`, ...). nullptr when the name is not a state.
const StateInfo* FindPassState(std::string_view name);

// A state assignable inside `sampler_state { }` (the sampler states; `Texture` is handled by the parser).
const StateInfo* FindSamplerState(std::string_view name);

// The value a name stands for in a state's assignment (`SrcAlpha`, `D3DBLEND_SRCALPHA`, `true`, `Wrap`).
std::optional<uint32_t> FindStateValue(const StateInfo& state, std::string_view name);

}  // namespace platform::fx
