// A show of real photographs played through, against the number of photographs: slides each showing a 4000 x 3000
// photograph of its own, stored as a JPEG of some 3.5 MB in the document's image table (common/photo_show.h), for
// 3, 30 and 300 slides, and 30 slides whose photographs are stored in file table A as well. Each slide fades in
// for 0.5 s, shows for 1 s and fades out for 0.5 s.
//
// Each show plays in a child process of its own, forked before any GL context, so that one show's peak memory does
// not hide the next's: on a virtual X server of 1280 x 720, the player full screen (its window made and shown before
// the clock, as BM_PhotoFirstFrame has it), the file opened, its first frame presented, then every slide played
// through on a clock that moves 1/30 s a frame (the frames as fast as the machine draws them), until the show comes
// back to its first slide. Counters:
//   file_MB            the project file's size
//   photo_MB           the mean size of a photograph as stored
//   peak_rss_MB        the child's peak resident memory from its fork to its end (ru_maxrss from wait4)
//   start_rss_MB       what the child held when forked (this program's libraries and memory), part of the peak
//   first_frame_ms     from opening the file to its first frame presented (real time)
//   first_frame_cpu_ms the CPU time the process spent on it, all its threads (what a loaded machine stretches less)
//   worst_frame_ms     the slowest frame after the first, in real time: frame move, render and present, finished
//   worst_frame_cpu_ms the most CPU time the main thread spent in one frame after the first
//   worst_frame_slide  the slide on screen at that frame, worst_frame_at_s its time in the show after the first frame
//   median_frame_ms    the median frame
//   frames_over_50ms   how many frames took longer than 50 ms
//   frames             the frames played after the first (the show's time at 30 frames a second)
//   play_s             the real time the play-through took after the first frame
//   load_avg           the machine's load average (one minute) before the show started
// The project file lies in a folder of its own under the temporary folder, removed once the show has played.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "common/child_process.h"
#include "common/memory_breakdown.h"
#include "common/photo_show.h"
#include "common/player_bench.h"
#include "common/virtual_display.h"
#include "document/slide_show.h"
#include "platform/module/modules.h"
#include "platform/sys/clock.h"
#include "platform/sys/strings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kFrameSeconds = 1.0 / 30.0;
constexpr double kLongestSlideSeconds = 60.0;  // of the show's time, waits for a slide included: past it, no play
constexpr double kSlowFrameSeconds = 0.05;

// What the child reports.
struct PlayResult {
  int ok = 0;
  double startResidentMegabytes = 0.0;
  double firstFrameSeconds = 0.0;
  double firstFrameCpuSeconds = 0.0;
  double worstFrameSeconds = 0.0;
  double worstFrameCpuSeconds = 0.0;
  int worstFrameSlide = -1;
  double worstFrameAt = 0.0;  // show seconds after the first frame
  double medianFrameSeconds = 0.0;
  int framesOverSlow = 0;
  int frames = 0;
  double playSeconds = 0.0;
};

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPU time of `clock` (the process's, or the calling thread's) in seconds.
double CpuSeconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The child's work: the show at `path` opened and played through, its figures written to `resultFd`.
void PlayShowInChild(const bench::VirtualDisplay& display, const fs::path& path, int slides, int resultFd) {
  PlayResult result;
  result.startResidentMegabytes = bench::ResidentMegabytes();
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  {
    const std::unique_ptr<platform::Window> window = bench::WindowOn(display, true);
    platform::ManualClock clock(1000.0);
    const platform::ScopedClock scopedClock(clock);
    platform::SetModuleSearchPath({fs::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
    Program program;  // its device goes before the window's context
    platform::Framework& framework = program.Player().Framework();
    framework.SetSleepFunction([](uint32_t) {});
    const qvk_string widePath = platform::WideFromPath(path);
    const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = Clock::now();
    if (window && program.Player().Open(*window, &widePath) == 1 && framework.GetDevice() != nullptr &&
        program.Player().Document() != nullptr) {
      framework.Render3DEnvironment();
      glFinish();
      result.firstFrameSeconds = Since(t0);
      result.firstFrameCpuSeconds = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
      const DS_SlideShow_Light& show = *program.Player().Document();
      const int mostFrames = static_cast<int>(slides * kLongestSlideSeconds / kFrameSeconds);
      std::vector<double> frames;
      frames.reserve(static_cast<size_t>(slides) * 90);
      std::vector<bool> shown(static_cast<size_t>(slides), false);
      int lastSlide = show.CurrentSlideIndex(), shownCount = 0;
      const auto p0 = Clock::now();
      while (static_cast<int>(frames.size()) < mostFrames) {
        clock.Advance(kFrameSeconds);
        const double frameCpu0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto f0 = Clock::now();
        framework.Render3DEnvironment();
        glFinish();
        const double seconds = Since(f0);
        result.worstFrameCpuSeconds =
            std::max(result.worstFrameCpuSeconds, CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - frameCpu0);
        const int slide = show.CurrentSlideIndex();
        if (seconds > result.worstFrameSeconds) {
          result.worstFrameSeconds = seconds;
          result.worstFrameSlide = slide;
          result.worstFrameAt = static_cast<double>(frames.size() + 1) * kFrameSeconds;
        }
        result.framesOverSlow += seconds > kSlowFrameSeconds ? 1 : 0;
        frames.push_back(seconds);
        if (slide < 0 || slide >= slides) break;
        if (!shown[static_cast<size_t>(slide)]) shown[static_cast<size_t>(slide)] = true, ++shownCount;
        // Every slide shown and the last one played out: the show is back at its first slide.
        if (shownCount == slides && slide == 0 && lastSlide == slides - 1) {
          result.ok = 1;
          break;
        }
        lastSlide = slide;
      }
      result.playSeconds = Since(p0);
      result.frames = static_cast<int>(frames.size());
      if (!frames.empty()) {
        std::nth_element(frames.begin(), frames.begin() + static_cast<ptrdiff_t>(frames.size() / 2), frames.end());
        result.medianFrameSeconds = frames[frames.size() / 2];
      }
    }
  }
  if (::write(resultFd, &result, sizeof result) != sizeof result) ::_exit(2);
  ::_exit(0);  // the driver's and the window system's teardown are not part of the figures
}

// Arguments: the number of slides; 1 where each photograph is stored in file table A as well.
void BM_PhotoShow(benchmark::State& state) {
  const bench::PhotoShow showOf{.slides = static_cast<int>(state.range(0)), .alsoInTableA = state.range(1) != 0};
  static const std::vector<std::vector<uint8_t>> photos = bench::PaintShowPhotos();
  std::string folderName = (fs::temp_directory_path() / "tessaroll_photo_show_XXXXXX").string();
  if (::mkdtemp(folderName.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path folder = folderName;
  const fs::path path = folder / "photo_show.qtz";
  const uint64_t fileBytes = bench::WritePhotoShow(path, showOf, photos);
  static const bench::VirtualDisplay display(1280, 720);
  PlayResult result;
  double peak = 0.0, load = 0.0;
  for (auto _ : state) {
    if (fileBytes == 0 || !display.Ready()) {
      state.SkipWithError(fileBytes == 0 ? "the show could not be written" : "no Xvfb server");
      break;
    }
    ::getloadavg(&load, 1);
    const std::optional<PlayResult> played = bench::ResultOfChild<PlayResult>(
        [&](int fd) { PlayShowInChild(display, path, showOf.slides, fd); }, &peak);
    if (!played || !played->ok) {
      state.SkipWithError("the player did not play the show through");
      break;
    }
    result = *played;
    state.SetIterationTime(result.firstFrameSeconds);
  }
  fs::remove_all(folder);
  if (!result.ok) return;
  constexpr double kMB = 1 << 20;
  double photoBytes = 0.0;
  for (const std::vector<uint8_t>& photo : photos) photoBytes += static_cast<double>(photo.size());
  state.counters["photos"] = showOf.slides;
  state.counters["file_MB"] = static_cast<double>(fileBytes) / kMB;
  state.counters["photo_MB"] = photoBytes / static_cast<double>(photos.size()) / kMB;
  state.counters["peak_rss_MB"] = peak;
  state.counters["start_rss_MB"] = result.startResidentMegabytes;
  state.counters["first_frame_ms"] = result.firstFrameSeconds * 1e3;
  state.counters["first_frame_cpu_ms"] = result.firstFrameCpuSeconds * 1e3;
  state.counters["worst_frame_ms"] = result.worstFrameSeconds * 1e3;
  state.counters["worst_frame_cpu_ms"] = result.worstFrameCpuSeconds * 1e3;
  state.counters["worst_frame_slide"] = result.worstFrameSlide;
  state.counters["worst_frame_at_s"] = result.worstFrameAt;
  state.counters["median_frame_ms"] = result.medianFrameSeconds * 1e3;
  state.counters["frames_over_50ms"] = result.framesOverSlow;
  state.counters["frames"] = result.frames;
  state.counters["play_s"] = result.playSeconds;
  state.counters["load_avg"] = load;
}
BENCHMARK(BM_PhotoShow)
    ->Args({3, 0})
    ->Args({30, 0})
    ->Args({300, 0})
    ->Args({30, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
