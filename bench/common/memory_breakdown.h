// What the process's resident memory is made of, for the benchmarks that run the whole player: the GL storage
// the device's objects hold (render targets, textures, buffers; on a software rasteriser that storage is the
// process's own memory), the programs it has linked, the rest (mostly the driver's), the free memory the C
// heap keeps, and the large blocks it mapped on their own (on a software rasteriser, mostly the GL storage).
//
// The rest is mostly the driver's: each program linked costs llvmpipe about 1.4 MB of compiled variants, and
// its code and LLVM's take about 60 MB; a heap profile of the demo shows the player's own objects at under
// 10 MB of it.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "platform/device/device.h"

namespace bench {

struct MemoryBreakdown {
  double residentMegabytes = 0.0;
  double targetMegabytes = 0.0;   // render targets, depth-stencil surfaces, the back buffer, spare target storage
  double textureMegabytes = 0.0;  // pictures and every other texture
  double bufferMegabytes = 0.0;   // vertex and index buffers, the device's stream ring, CPU copies
  int64_t programs = 0;           // GL programs linked and alive
  // Resident memory less the device's storage: the driver's programs and code, libraries, the player's objects,
  // and the free pages the C heap still holds.
  double driverMegabytes = 0.0;
  // Freed memory the C heap holds (resident until given back to the system; after that only address space).
  double heapFreeMegabytes = 0.0;
  // Blocks the C library mapped on their own (large ones): resident while held, given back when freed.
  double mappedMegabytes = 0.0;
};

inline double ResidentMegabytes() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// The breakdown now; `device` may be null (no device: GL storage and programs count as zero).
inline MemoryBreakdown MeasureMemory(const platform::Device* device) {
  constexpr double kMegabyte = 1048576.0;
  MemoryBreakdown m;
  m.residentMegabytes = ResidentMegabytes();
  if (device != nullptr) {
    const platform::DeviceMemory held = device->MemoryInUse();
    m.targetMegabytes = static_cast<double>(held.targetBytes + held.spareTargetBytes) / kMegabyte;
    m.textureMegabytes = static_cast<double>(held.textureBytes + held.sparePictureBytes) / kMegabyte;
    m.bufferMegabytes = static_cast<double>(held.bufferBytes + held.cpuBytes) / kMegabyte;
    m.programs = held.programs;
  }
  const struct mallinfo2 heap = ::mallinfo2();
  m.heapFreeMegabytes = static_cast<double>(heap.fordblks) / kMegabyte;
  m.mappedMegabytes = static_cast<double>(heap.hblkhd) / kMegabyte;
  m.driverMegabytes =
      std::max(0.0, m.residentMegabytes - m.targetMegabytes - m.textureMegabytes - m.bufferMegabytes);
  return m;
}

// Keeps the breakdown of the sample whose resident size was the largest.
struct PeakMemory {
  MemoryBreakdown peak;
  void Sample(const platform::Device* device) {
    const MemoryBreakdown now = MeasureMemory(device);
    if (now.residentMegabytes >= peak.residentMegabytes) peak = now;
  }
};

// The peak and its breakdown as the benchmark's counters.
inline void ReportPeakMemory(benchmark::State& state, const MemoryBreakdown& peak) {
  state.counters["peak_rss_MB"] = peak.residentMegabytes;
  state.counters["peak_targets_MB"] = peak.targetMegabytes;
  state.counters["peak_textures_MB"] = peak.textureMegabytes;
  state.counters["peak_buffers_MB"] = peak.bufferMegabytes;
  state.counters["peak_programs"] = static_cast<double>(peak.programs);
  state.counters["peak_driver_MB"] = peak.driverMegabytes;
  state.counters["peak_heap_free_MB"] = peak.heapFreeMegabytes;
  state.counters["peak_mapped_MB"] = peak.mappedMegabytes;
}

}  // namespace bench
