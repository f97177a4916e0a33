// Frames per second of the whole program as a user sees them: the player's own loop (window, framework,
// document, with the loop's own pauses) playing the demo project full screen on a virtual X server of
// 1280 x 720 and of 1920 x 1080, for a fixed number of frames, with the peak memory of the process that played.
//
// Each size runs in a child process of its own (a fresh window system and GL driver, and a peak memory of that
// size alone) against an Xvfb server started for it. The loop's first passes (the start's events, the first
// pictures) are left out; every pass after them with no event waiting draws and presents one frame.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program.h"
#include "common/virtual_display.h"
#include "demo_project/demo_project.h"
#include "platform/module/modules.h"
#include "platform/sys/strings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWarmPasses = 120;
constexpr int kFrames = 600;

struct Result {
  int ok = 0;
  double seconds = 0.0;
  double peakMegabytes = 0.0;
};

// The demo project as a file (a project given by path plays full screen), removed at exit.
struct DemoProjectFile {
  fs::path path = fs::temp_directory_path() / ("tessaroll_loop_bench_" + std::to_string(::getpid()) + ".qtz");
  DemoProjectFile() {
    const std::vector<uint8_t> bytes = demo_project::BuildDemoProject();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
    std::fclose(file);
  }
  ~DemoProjectFile() { fs::remove(path); }
};

const fs::path& DemoFile() {
  static const DemoProjectFile file;
  return file.path;
}

// The child's work: the player on `display`, its loop for the warm passes and then kFrames timed passes.
[[noreturn]] void PlayInChild(const bench::VirtualDisplay& display, int resultFd) {
  display.Use();
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  Result result;
  {
    platform::SetModuleSearchPath({fs::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
    Program program;
    const qvk_string path = platform::WideFromPath(DemoFile());
    if (program.CreateMainWindow(&path)) {
      for (int i = 0; i < kWarmPasses; ++i) program.Step();
      const auto t0 = Clock::now();
      for (int i = 0; i < kFrames; ++i) program.Step();
      result.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      result.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
      result.ok = 1;
    }
    if (write(resultFd, &result, sizeof result) != sizeof result) _exit(2);
  }
  _exit(0);  // the driver's and the window system's teardown are not part of the figure
}

void BM_PlayerLoop(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  DemoFile();
  const bench::VirtualDisplay display(width, height);
  Result result;
  double seconds = 0.0;
  for (auto _ : state) {
    int fds[2];
    if (!display.Ready() || pipe(fds) != 0) {
      state.SkipWithError("no Xvfb server");
      break;
    }
    const pid_t player = fork();
    if (player == 0) {
      close(fds[0]);
      PlayInChild(display, fds[1]);
    }
    close(fds[1]);
    result = Result{};
    const bool read = ::read(fds[0], &result, sizeof result) == sizeof result;
    close(fds[0]);
    int status = 0;
    waitpid(player, &status, 0);
    if (!read || !result.ok) {
      state.SkipWithError("the player did not play");
      break;
    }
    state.SetIterationTime(result.seconds);
    seconds += result.seconds;
  }
  if (seconds > 0.0) {
    state.counters["fps"] = kFrames * static_cast<double>(state.iterations()) / seconds;
    state.counters["peak_rss_MB"] = result.peakMegabytes;  // target at 1920 x 1080: under 200
  }
}
BENCHMARK(BM_PlayerLoop)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
