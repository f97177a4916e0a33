// A camera photograph's texture made on the GL thread: a noise JPEG of 4000 x 3000 (camera-sized, stored as
// cameras store it), which becomes 4096 x 4096 texels. Made whole, in one call (TextureFromFileAhead::Finish with
// the device's storage worker off), as a slide's build made it in one frame before; and a part at a time
// (MakePart, the storage made ahead on the warm-up service's storage worker), as a slide built behind the show
// makes it now, one part a step of a frame's spare time. The picture is decoded and sized on its worker first
// either way, untimed: what is timed is the GL thread's work. Reported as the mean of the iterations, in
// milliseconds: the whole call (whole_ms), the slowest part (slowest_part_ms), the parts' sum (parts_ms), and the
// number of parts (parts). The iteration's own time is mostly the set-up (two devices, two decodes).
// Argument: 1 for new storage (the first picture of its shape: a device with no spare storage), 0 for the storage
// of a picture of its shape let go before (a show of photographs from its third picture on).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/device/device.h"
#include "platform/image/d3dx_texture.h"
#include "platform/window/window.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// Noise of every texel's own (the worst a JPEG compresses: about 11 MB), quality 90.
const std::vector<uint8_t>& NoiseJpeg() {
  static const std::vector<uint8_t> jpeg = [] {
    constexpr int kWidth = 4000, kHeight = 3000;
    std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
    uint32_t state = 1;
    for (uint8_t& byte : rgb) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<uint8_t>(state >> 24);
    }
    std::vector<uint8_t> bytes;
    stbi_write_jpg_to_func(AppendBytes, &bytes, kWidth, kHeight, 3, rgb.data(), 90);
    return bytes;
  }();
  return jpeg;
}

struct Stage {
  std::unique_ptr<Window> window;
  std::unique_ptr<GlContext> context;
  std::unique_ptr<Device> device;

  explicit Stage(bool storageWorker) {
    std::string error;
    window = Window::Create(WindowOptions{"picture parts", {640, 480}}, &error);
    context = window ? window->CreateGlContext(&error) : nullptr;
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = 640;
    params.BackBufferHeight = 480;
    params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    DeviceOptions options;
    options.warmUp.pictureStorage = storageWorker;
    device = context ? Device::Create(*context, params, &error, options) : nullptr;
    if (!device) {
      std::fprintf(stderr, "no device: %s\n", error.c_str());
      std::abort();
    }
  }
  ~Stage() {
    device.reset();
    context.reset();
  }

  std::unique_ptr<TextureFromFileAhead> Start() {
    const std::vector<uint8_t>& file = NoiseJpeg();
    return std::make_unique<TextureFromFileAhead>(device.get(), file, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_FILTER_NONE, 0);
  }
  // A picture of the shape made and let go, its storage kept spare.
  void LeaveSpareStorage() {
    std::unique_ptr<TextureFromFileAhead> ahead = Start();
    IDirect3DTexture9* texture = nullptr;
    ahead->Finish(nullptr, &texture);
    if (texture != nullptr) texture->Release();
  }
};

void BM_PictureInParts(benchmark::State& state) {
  const bool newStorage = state.range(0) != 0;
  double whole = 0.0, slowest = 0.0, sum = 0.0, parts = 0.0;  // summed over the iterations
  for (auto _ : state) {
    {
      Stage stage(false);
      if (!newStorage) stage.LeaveSpareStorage();
      std::unique_ptr<TextureFromFileAhead> ahead = stage.Start();
      ahead->WaitForWorker();
      IDirect3DTexture9* texture = nullptr;
      const Clock::time_point start = Clock::now();
      ahead->Finish(nullptr, &texture);
      whole += MsSince(start);
      if (texture == nullptr) state.SkipWithError("no texture");
      if (texture != nullptr) texture->Release();
    }
    {
      Stage stage(true);
      if (!newStorage) stage.LeaveSpareStorage();
      std::unique_ptr<TextureFromFileAhead> ahead = stage.Start();
      ahead->WaitForWorker();
      double slowestHere = 0.0;
      for (bool done = false; !done;) {
        ahead->WaitForNextPart(std::chrono::hours(1));  // frames go on meanwhile
        const Clock::time_point start = Clock::now();
        done = ahead->MakePart();
        const double ms = MsSince(start);
        slowestHere = std::max(slowestHere, ms);
        sum += ms;
        ++parts;
      }
      slowest += slowestHere;
      IDirect3DTexture9* texture = nullptr;
      ahead->Finish(nullptr, &texture);
      if (texture == nullptr) state.SkipWithError("no texture");
      if (texture != nullptr) texture->Release();
    }
  }
  for (const auto& [name, value] :
       {std::pair{"whole_ms", whole}, {"slowest_part_ms", slowest}, {"parts_ms", sum}, {"parts", parts}})
    state.counters[name] = benchmark::Counter(value, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PictureInParts)->ArgName("new_storage")->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
