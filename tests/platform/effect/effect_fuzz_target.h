// One input through the effect-file reader (preprocessor and parser). Shared by the libFuzzer target
// (fuzz/effect_fuzz.cpp) and the deterministic run in the test suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/effect/fx_parser.h"

inline void FuzzEffectInput(const uint8_t* data, size_t size) {
  // Includes resolve to a small header, or to the input itself (so that recursion is reached too).
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const platform::fx::IncludeHandler include = [&](const std::string& name, bool, std::string* content) {
    if (name == "self.fxh") {
      *content = std::string(source);
      return true;
    }
    if (name == "common.fxh") {
      *content = "#define COMMON 1\nfloat4 Common(float2 uv) { return uv.xyxy; }\n";
      return true;
    }
    return false;
  };
  try {
    const platform::fx::EffectDesc desc = platform::fx::ParseEffect(source, "fuzz.fx", include);
    volatile size_t sink = desc.hlsl.size() + desc.parameters.size() + desc.techniques.size();
    (void)sink;
  } catch (const platform::fx::SourceError&) {
  }
}
