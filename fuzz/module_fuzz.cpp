// libFuzzer target: the PE resource-module reader on arbitrary bytes. Seed it with a built module
// (build/<dir>/src/app/common_res.dll) for a quick start.
#include <cstddef>
#include <cstdint>

#include "../tests/platform/module/module_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzModuleInput(data, size);
  return 0;
}
