// libFuzzer target: the effect-file reader (preprocessor and parser) on arbitrary text. Seed it with the
// conformance effects: scripts/fuzz 120 effect_fuzz tests/platform/effect/conformance (or copy them into
// the corpus folder).
#include <cstddef>
#include <cstdint>

#include "../tests/platform/effect/effect_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEffectInput(data, size);
  return 0;
}
