// The demo project's frame time on the headless device against the floor that any frame must pay, in
// one run per window size, with the process's peak memory.
//
// A frame is one render step of the frame loop (frame move, the player's frame render, present),
// finished on the GPU before the next. The floor is what any frame that shows a picture must do, timed
// alone on the same device in the same way: one clear of the back buffer, one full-target textured quad
// of a picture of the backgrounds' texture size (1024 x 1024), and the present, which copies the back
// buffer to the window. The frames cover the whole demo cycle (every slide, its fades and camera
// moves) in a fixed number of frames: the test clock moves on by the cycle's length divided by that
// number, so every slide gets frames in proportion to its time on screen, whatever the size measured.
// A first cycle, played the same way, decodes the pictures, compiles the programs and makes the
// targets; then each repetition times one more cycle of the same player, each frame followed by one
// floor pass, so that frames and floor meet the same load. The floor's clear is of the colour alone:
// the player's device has no depth buffer, and a clear that names one is refused and does nothing.
// The peak memory is the process's resident peak from the start of that size's player on: the peak is set
// back to the memory in use when each size starts, so a size measured after another is not charged with
// the other's peak (what the other left in use still counts).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "common/frame_timing.h"
#include "common/player_bench.h"
#include "document/slide_container.h"
#include "document/slide_show.h"
#include "platform/device/vertex_formats.h"
#include "platform/module/modules.h"
#include "platform/sys/clock.h"

namespace {

// Frames per demo cycle, warm and timed alike, and the cycles timed per window size.
constexpr int kCycleFrames = 300;
constexpr int kRepetitions = 5;

// Seconds of one cycle of the document's slides: each shows for its fade-in, show and fade-out in turn.
double CycleSeconds(const DS_SlideShow_Light& document) {
  double seconds = 0.0;
  for (const auto& slide : document.slides) {
    if (slide) {
      seconds += std::max(0.0f, slide->fadeIn.value) + std::max(0.0f, slide->show.value) +
                 std::max(0.0f, slide->fadeOut.value);
    }
  }
  return seconds;
}

// Sets the process's resident peak back to its resident memory now (Linux 4.0 on; elsewhere the peak stays
// the whole run's).
void ResetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The resident peak since the last reset (VmHWM); the whole run's (getrusage) where /proc has none.
double PeakResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;  // kilobytes
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The floor pass: one clear, one full-target textured copy of the picture, the present.
void FloorPass(IDirect3DDevice9& device, IDirect3DTexture9* picture, float width, float height) {
  const ScreenTexturedVertex quad[4] = {{-0.5f, height - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 1.0f},
                                        {-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f},
                                        {width - 0.5f, height - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 1.0f},
                                        {width - 0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 0.0f}};
  device.BeginScene();
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device.SetTexture(0, picture);
  device.SetFVF(ScreenTexturedVertex::kFvf);
  device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenTexturedVertex));
  device.EndScene();
  device.Present(nullptr, nullptr, nullptr, nullptr);
}

// One player per window size, kept over the repetitions of that size: made and played through its first
// cycle at the first repetition, shut down after the last.
struct DemoSession {
  platform::ManualClock clock{1000.0};
  platform::ScopedClock scopedClock{clock};
  std::unique_ptr<platform::Window> window;
  Program program;
  platform::ComPtr<IDirect3DTexture9> picture;
  double step = 0.0;
  float width = 0.0f, height = 0.0f;
  int runs = 0;

  platform::Framework& Framework() { return program.Player().Framework(); }
  void Frame() {
    clock.Advance(step);
    Framework().Render3DEnvironment();
    glFinish();
  }
  void Floor() {
    FloorPass(*Framework().GetDevice(), picture.Get(), width, height);
    glFinish();
  }
  ~DemoSession() {
    picture.Reset();
    program.Player().Shutdown();
  }
};

std::unique_ptr<DemoSession> StartSession(benchmark::State& state, int width, int height) {
  platform::SetModuleSearchPath({std::filesystem::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
  ResetPeakResident();
  auto session = std::make_unique<DemoSession>();
  session->window = bench::PlayerWindow(state, width, height);
  if (!session->window || !bench::StartPlayer(state, session->program, *session->window, nullptr)) return nullptr;
  IDirect3DDevice9& device = *session->Framework().GetDevice();
  D3DSURFACE_DESC backBuffer{};
  platform::ComPtr<IDirect3DSurface9> surface;
  device.GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
  surface->GetDesc(&backBuffer);
  session->width = static_cast<float>(backBuffer.Width);
  session->height = static_cast<float>(backBuffer.Height);
  const DS_SlideShow_Light* document = session->program.Player().Document();
  session->step = document != nullptr ? CycleSeconds(*document) / kCycleFrames : 0.0;
  if (session->step <= 0.0) {
    state.SkipWithError("the demo has no slides to play");
    return nullptr;
  }
  for (int i = 0; i < kCycleFrames; ++i) session->Frame();  // first cycle: decoding, compiling, targets

  device.CreateTexture(1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &session->picture, nullptr);
  D3DLOCKED_RECT locked{};
  if (session->picture && SUCCEEDED(session->picture->LockRect(0, &locked, nullptr, 0))) {
    for (int y = 0; y < 1024; ++y) {
      auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < 1024; ++x) row[x] = 0xFF000000u | static_cast<D3DCOLOR>(x * 0x010203 + y * 0x030201);
    }
    session->picture->UnlockRect(0);
  }
  for (int i = 0; i < 60; ++i) session->Floor();
  return session;
}

void BM_DemoFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  static std::unique_ptr<DemoSession> session;
  if (session && (session->width != static_cast<float>(width) || session->height != static_cast<float>(height)))
    session.reset();
  if (!session) session = StartSession(state, width, height);
  if (!session) return;

  // Frames and floor passes alternate, so that both meet the same load on the machine.
  bench::TimeFrameThenFloor(
      state, [&] { session->Frame(); }, [&] { session->Floor(); });  // target: at most 1.3
  state.counters["back_buffer_w"] = session->width;
  state.counters["back_buffer_h"] = session->height;
  state.counters["step_ms"] = session->step * 1e3;
  state.counters["peak_rss_MB"] = PeakResidentMegabytes();  // target: under 200
  if (++session->runs == kRepetitions) session.reset();
}
// Each repetition times one more cycle of the same player; the frames cover the cycle once.
BENCHMARK(BM_DemoFrame)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Iterations(kCycleFrames)
    ->Repetitions(kRepetitions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
