/*
 * Sets glibc's trim and mmap thresholds through mallopt, at most once even when threads race.
 */
#include "platform/sys/heap.h"

#include <malloc.h>

#include <mutex>

namespace platform {

void SetHeapPolicy() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockBytes));
  });
}

}  // namespace platform
