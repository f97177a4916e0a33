#pragma once

#include <cstdint>

namespace platform {

// What the devices of this process have sent to the GL driver: draws, changes of the target drawn to (where a
// software rasteriser finishes its pass over the old target before going on) and clear rectangles, the present's
// copy left out; and the bytes written into textures' levels from the CPU side, uploads and the zeros a level
// starts with alike. Read on the GL thread. A frame's account of its passes that does not vary with the machine's
// load, for benchmarks and tests that compare two versions' work.
struct DeviceWorkCounts {
  uint64_t draws = 0, targetSwitches = 0, clears = 0;
  uint64_t textureBytes = 0;
};
DeviceWorkCounts DeviceWork();

}  // namespace platform
