// The demo project's frame time on the headless device against the floor that any content slide's frame must
// pay, per slide, in one run per window size, with the process's peak memory.
//
// A frame is one render step of the frame loop (frame move, the player's frame render, present),
// finished on the GPU before the next. The floor (common/floor_pass.h) is the renderer's own least work for a
// slide whose objects read the scene, timed on the same device in the same way. The frames cover the whole demo
// cycle (every slide, its fades and camera
// moves) in a fixed number of frames: the test clock moves on by the cycle's length divided by that
// number, so every slide gets frames in proportion to its time on screen, whatever the size measured.
// That step stays under the largest step an object's clock takes (MediaSpeedParam::kMaxStep): a longer one
// would be cut short there, so that time lines and particle systems would fall behind the slide, and items
// shown late in a slide would never draw.
// A first cycle, played the same way, decodes the pictures, compiles the programs and makes the
// targets; then each repetition times one more cycle of the same player, each frame followed by one
// floor pass, so that frames and floor meet the same load. Each slide's median frame over the median floor
// is reported (slide_NN), and the largest of them (worst_slide); the target is 1.3 for every slide.
// The third argument picks the device's render-target limit: 0 its own choice (by GL's renderer), 1 any
// size (as a graphics card: targets of three times the back buffer), for a comparison in one run.
// The peak memory is the process's resident peak from the start of that size's player on: the peak is set
// back to the memory in use when each size starts, so a size measured after another is not charged with
// the other's peak (what the other left in use still counts).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "common/floor_pass.h"
#include "common/frame_timing.h"
#include "common/player_bench.h"
#include "core/scaled_param.h"
#include "document/slide_container.h"
#include "document/slide_show.h"
#include "platform/device/work_count.h"
#include "platform/module/modules.h"
#include "platform/sys/clock.h"

namespace {

// Frames per demo cycle, warm and timed alike, and the cycles timed per window size.
constexpr int kCycleFrames = 1000;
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

// The process's resident memory now, split into the GL driver's libraries (their code and data, which any
// program drawing through the driver carries), anonymous memory (heaps: ours, the driver's textures, targets
// and programs) and the rest (other files).
struct ResidentSplit {
  double driver = 0.0, anonymous = 0.0, other = 0.0;
};
ResidentSplit ResidentNow() {
  ResidentSplit split;
  std::ifstream smaps("/proc/self/smaps");
  double* bucket = &split.other;
  for (std::string line; std::getline(smaps, line);) {
    if (line.empty()) continue;
    const size_t firstSpace = line.find(' ');
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && firstSpace != std::string::npos &&
        line.find('-') < firstSpace && line.find(':') > firstSpace) {
      // A mapping's header: "start-end perms offset dev inode [path]".
      const size_t slash = line.find('/');
      const std::string path = slash == std::string::npos ? "" : line.substr(slash);
      const bool anonymous = slash == std::string::npos;
      const bool driver = path.find("libgallium") != std::string::npos ||
                          path.find("libLLVM") != std::string::npos || path.find("_dri.so") != std::string::npos ||
                          path.find("mesa") != std::string::npos || path.find("libglapi") != std::string::npos;
      bucket = driver ? &split.driver : anonymous ? &split.anonymous : &split.other;
    } else if (line.rfind("Rss:", 0) == 0) {
      *bucket += std::stod(line.substr(4)) / 1024.0;  // kilobytes
    }
  }
  return split;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One player per window size, kept over the repetitions of that size: made and played through its first
// cycle at the first repetition, shut down after the last.
struct DemoSession {
  platform::ManualClock clock{1000.0};
  platform::ScopedClock scopedClock{clock};
  std::unique_ptr<platform::Window> window;
  Program program;
  bench::FloorStage floor;
  double step = 0.0;
  float width = 0.0f, height = 0.0f;
  int limit = 0;
  int runs = 0;
  // The timed frames of this repetition, by the slide that showed, and the floor passes.
  std::vector<std::vector<double>> slideFrames;
  std::vector<double> floors;

  platform::Framework& Framework() { return program.Player().Framework(); }
  void Frame() {
    clock.Advance(step);
    Framework().Render3DEnvironment();
    glFinish();
  }
  void Floor() {
    floor.Pass(*Framework().GetDevice());
    glFinish();
  }
  int SlideIndex() {
    const DS_SlideShow_Light* document = program.Player().Document();
    return document != nullptr ? document->CurrentSlideIndex() : -1;
  }
  ~DemoSession() {
    floor.Release();
    program.Player().Shutdown();
  }
};

// Seconds one slide shows: its fade-in, show and fade-out.
double SlideSeconds(const DS_SlideContainer& slide) {
  return std::max(0.0f, slide.fadeIn.value) + std::max(0.0f, slide.show.value) +
         std::max(0.0f, slide.fadeOut.value);
}

// Starts slide `slide` of the session's document from its beginning.
void RestartSlide(DemoSession& session, int slide) {
  session.program.Player().Document()->GoToSlide(slide);
}

// Makes the player of one window size and warms it: the whole demo cycle played once, or with `slide` at 0 or
// more that slide alone, started and played through twice.
std::unique_ptr<DemoSession> StartSession(benchmark::State& state, int width, int height, int limit,
                                          int slide = -1) {
  platform::SetModuleSearchPath({std::filesystem::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
  ResetPeakResident();
  auto session = std::make_unique<DemoSession>();
  session->limit = limit;
  session->window = bench::PlayerWindow(state, width, height);
  if (!session->window) return nullptr;
  platform::DeviceOptions options;
  options.renderTargets = limit == 1 ? platform::RenderTargetLimit::kNone : platform::RenderTargetLimit::kAuto;
  session->Framework().SetDeviceOptions(options);
  if (!bench::StartPlayer(state, session->program, *session->window, nullptr)) return nullptr;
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
  if (session->step > MediaSpeedParam::kMaxStep) {
    state.SkipWithError("the demo's cycle needs more frames: each would step past the objects' largest step");
    return nullptr;
  }
  if (slide < 0) {
    for (int i = 0; i < kCycleFrames; ++i) session->Frame();  // first cycle: decoding, compiling, targets
  } else {
    if (static_cast<size_t>(slide) >= document->slides.size() || !document->slides[slide]) {
      state.SkipWithError("the demo has no such slide");
      return nullptr;
    }
    session->Frame();  // the show starts
    const int frames = static_cast<int>(SlideSeconds(*document->slides[slide]) / session->step);
    for (int pass = 0; pass < 2; ++pass) {
      RestartSlide(*session, slide);
      for (int i = 0; i < frames; ++i) session->Frame();
    }
  }

  if (!session->floor.Make(device)) {
    state.SkipWithError("no off-screen target for the floor");
    return nullptr;
  }
  for (int i = 0; i < 60; ++i) session->Floor();
  return session;
}

void BM_DemoFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int limit = static_cast<int>(state.range(2));
  static std::unique_ptr<DemoSession> session;
  if (session && (session->width != static_cast<float>(width) || session->height != static_cast<float>(height) ||
                  session->limit != limit))
    session.reset();
  if (!session) session = StartSession(state, width, height, limit);
  if (!session) return;

  // Frames and floor passes alternate, so that both meet the same load on the machine; each frame is kept
  // under the slide it showed.
  const size_t slides = session->program.Player().Document()->slides.size();
  session->slideFrames.assign(slides, {});
  session->floors.clear();
  using Clock = std::chrono::steady_clock;
  bench::TimeFrameThenFloor(
      state,
      [&] {
        const auto t0 = Clock::now();
        session->Frame();
        const int slide = session->SlideIndex();
        if (slide >= 0 && static_cast<size_t>(slide) < slides)
          session->slideFrames[slide].push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      },
      [&] {
        const auto t0 = Clock::now();
        session->Floor();
        session->floors.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      });
  const double floor = Median(session->floors);
  double worst = 0.0;
  for (size_t i = 0; i < slides; ++i) {
    if (session->slideFrames[i].empty() || floor <= 0.0) continue;
    const double ratio = Median(session->slideFrames[i]) / floor;  // target: at most 1.3
    state.counters[(i < 10 ? "slide_0" : "slide_") + std::to_string(i)] = ratio;
    worst = std::max(worst, ratio);
  }
  state.counters["worst_slide"] = worst;  // target: at most 1.3
  state.counters["target_scale"] = session->floor.scale;
  state.counters["back_buffer_w"] = session->width;
  state.counters["back_buffer_h"] = session->height;
  state.counters["step_ms"] = session->step * 1e3;
  state.counters["peak_rss_MB"] = PeakResidentMegabytes();  // target: under 200
  // What is resident at the end of the cycle, by kind; the showing slide's layer targets are among the
  // anonymous memory (the driver's textures live there).
  const ResidentSplit split = ResidentNow();
  state.counters["rss_driver_MB"] = split.driver;
  state.counters["rss_anon_MB"] = split.anonymous;
  state.counters["rss_other_MB"] = split.other;
  state.counters["layer_target_MB"] =
      4.0 * session->floor.scale * session->width * session->floor.scale * session->height / 1048576.0;
  if (++session->runs == kRepetitions) session.reset();
}
// Each repetition times one more cycle of the same player; the frames cover the cycle once. Third argument: 0
// the device's own render-target limit, 1 targets of any size (three times the back buffer).
BENCHMARK(BM_DemoFrame)
    ->ArgsProduct({{1280}, {720}, {0, 1}})
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->Iterations(kCycleFrames)
    ->Repetitions(kRepetitions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One slide of the demo played again and again from its start, at the clock step of the demo cycle, against the
// same floor: for looking at one slide (a profile, a change to one kind of object) without the others. Arguments:
// width, height, the slide's index. Reports the slide's median frame over the median floor (slide_ratio), and the
// medians over its frames of the draws, changes of target and clears the device sent to the driver (draws,
// target_switches, clears): on a software rasteriser each change of target ends a pass that every rasterising
// thread must finish, so that a slide of many small passes costs more than its pixels.
void BM_SlideFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int slide = static_cast<int>(state.range(2));
  static std::unique_ptr<DemoSession> session;
  static int sessionSlide = -1;
  if (session && (session->width != static_cast<float>(width) || session->height != static_cast<float>(height) ||
                  sessionSlide != slide))
    session.reset();
  if (!session) {
    session = StartSession(state, width, height, 0, slide);
    sessionSlide = slide;
  }
  if (!session) return;
  std::vector<double> frames, floors, draws, switches, clears;
  using Clock = std::chrono::steady_clock;
  const double seconds = SlideSeconds(*session->program.Player().Document()->slides[slide]);
  int played = 0;
  bench::TimeFrameThenFloor(
      state,
      [&] {
        if (session->SlideIndex() != slide || (played + 1) * session->step >= seconds) {
          RestartSlide(*session, slide);
          played = 0;
        }
        const platform::DeviceWorkCounts before = platform::DeviceWork();
        const auto t0 = Clock::now();
        session->Frame();
        frames.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        const platform::DeviceWorkCounts after = platform::DeviceWork();
        ++played;
        draws.push_back(static_cast<double>(after.draws - before.draws));
        switches.push_back(static_cast<double>(after.targetSwitches - before.targetSwitches));
        clears.push_back(static_cast<double>(after.clears - before.clears));
      },
      [&] {
        const auto t0 = Clock::now();
        session->Floor();
        floors.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      });
  const double floor = Median(floors);
  if (floor > 0.0) state.counters["slide_ratio"] = Median(frames) / floor;
  // The frames' work, whose medians do not move with the machine's load as the times do: what to compare first
  // when two versions' ratios differ.
  state.counters["draws"] = Median(draws);
  state.counters["target_switches"] = Median(switches);
  state.counters["clears"] = Median(clears);
  if (++session->runs == kRepetitions) session.reset();
}
BENCHMARK(BM_SlideFrame)
    ->ArgsProduct({{1280}, {720}, {2, 4, 8, 9, 12}})
    ->ArgsProduct({{1920}, {1080}, {2, 4}})
    ->Iterations(200)
    ->Repetitions(kRepetitions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
