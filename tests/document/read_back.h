// Reading records back from the bytes an archive writer collected.
#pragma once

#include <cstdint>
#include <vector>

#include "core/archive.h"

namespace document_testing {

// Calls `read` with an archive over `bytes`.
template <class Read>
void ReadBack(const std::vector<uint8_t>& bytes, Read&& read) {
  ResourceBuffer buffer;
  buffer.SetMemory(bytes);
  DS_IOF_Archive archive(&buffer);
  read(archive);
}

}  // namespace document_testing
