#pragma once
// One input through every read the module reader offers. Shared by the libFuzzer target and the
// deterministic smoke run of the test suite.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/module/pe_resources.h"

inline void FuzzModuleInput(const uint8_t* data, size_t size) {
  try {
    // A block of exactly `size` bytes, so that a read past the input's end reaches past the block. Filled with
    // memcpy: under AddressSanitizer the vector's own copy goes through the sanitizer's byte-wise memmove.
    std::vector<uint8_t> image(size);
    if (size != 0) std::memcpy(image.data(), data, size);
    const platform::ResourceModule module(std::move(image));
    const platform::ResourceId types[] = {uint16_t{10}, uint16_t{6}, u"DDS", u"#10"};
    const platform::ResourceId names[] = {uint16_t{1}, uint16_t{5}, uint16_t{306}, u"NAMED"};
    volatile uint8_t sink = 0;
    for (const auto& type : types) {
      for (const auto data : module.AllOfType(type)) {
        if (!data.empty()) sink = sink ^ data.front() ^ data.back();
      }
      for (const auto& name : names) {
        if (auto found = module.Find(type, name); found && !found->empty()) {
          sink = sink ^ found->front() ^ found->back();
        }
      }
    }
    for (uint32_t id : {0u, 6u, 7u, 8u, 15u, 16u, 0xFFFFFu}) {
      if (auto text = module.String(id)) sink = sink ^ static_cast<uint8_t>(text->size());
    }
  } catch (const platform::ModuleFormatError&) {
  }
}
