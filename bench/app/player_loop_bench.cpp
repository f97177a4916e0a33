// Frames per second of the whole program as a user sees them: the player's own loop (window, framework,
// document, with the loop's own pauses) playing the demo project full screen on a virtual X server of
// 1280 x 720 and of 1920 x 1080, for a fixed number of frames, with the peak memory of the process that played.
// Every benchmark here reports the peak resident size with what it was made of (common/memory_breakdown.h):
// render targets, textures, buffers, programs linked, the rest (mostly the driver's), the heap's free memory and
// the blocks the C library mapped on their own.
//
// Each size runs in a child process of its own (a fresh window system and GL driver, and a peak memory of that
// size alone) against an Xvfb server started for it. The loop's first passes (the start's events, the first
// pictures) are left out; every pass after them with no event waiting draws and presents one frame.
//
// BM_PlayerStalls plays the whole demo once the same way, in real time from the start of the player, and
// times every frame from the start of one frame to the start of the next (what a viewer sees between two
// presents, the loop's pauses included). It prints, per slide, the frames' median, 99th percentile and worst,
// the frame that switched to the slide against twice the slide's median, and for every frame over 100 ms after
// the first what it did: the slide switch, slides built, GL programs linked, first draws of new programs,
// effect sources translated on the GL thread and textures made in it, draws with a set of states the device had
// not drawn before (where the driver compiles) and the time they took, and how its time split between the frame
// move, the frame render and the rest (present, pauses, events); then every switch frame and the one after it the
// same way, with the switch frames' time added up; then the mean frame against the floor any content slide's
// frame pays (common/floor_pass.h), timed on the same device after the play the same way: start to start, with
// the loop's pause of 10 ms after each pass, as the player's loop makes it after each frame. Targets: no frame
// over 100 ms after the first, every switch frame within twice its slide's median. Its third argument picks the device's render-target
// limit: 0 its own choice, 1 any size (three times the back buffer). Its fourth turns one part of the work done
// ahead of the slides off, to measure what that part spares (see WorkAheadPart); the driver's shader cache is
// the environment's (MESA_SHADER_CACHE_DISABLE=true turns it off).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/player.h"
#include "app/program.h"
#include "common/child_process.h"
#include "common/floor_pass.h"
#include "common/memory_breakdown.h"
#include "common/virtual_display.h"
#include "demo_project/demo_project.h"
#include "document/slide_container.h"
#include "document/slide_show.h"
#include "platform/device/device.h"
#include "platform/device/warm_up.h"
#include "platform/effect/effect.h"
#include "platform/module/modules.h"
#include "platform/sys/clock.h"
#include "platform/sys/heap.h"
#include "platform/sys/strings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWarmPasses = 120;
constexpr int kFrames = 600;
constexpr int kFramesBetweenSamples = 30;

struct Result {
  int ok = 0;
  double seconds = 0.0;
  bench::MemoryBreakdown peak;  // the largest resident size sampled, with what it was made of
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
      bench::PeakMemory memory;
      for (int i = 0; i < kWarmPasses; ++i) program.Step();
      double seconds = 0.0;
      for (int done = 0; done < kFrames;) {
        // The memory is sampled between stretches of timed frames, outside the timing.
        const auto t0 = Clock::now();
        for (const int end = std::min(kFrames, done + kFramesBetweenSamples); done < end; ++done) program.Step();
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        memory.Sample(program.Player().Framework().GetDevice());
      }
      result.seconds = seconds;
      result.peak = memory.peak;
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
    if (!display.Ready()) {
      state.SkipWithError("no Xvfb server");
      break;
    }
    const std::optional<Result> played =
        bench::ResultOfChild<Result>([&](int fd) { PlayInChild(display, fd); });
    if (!played || !played->ok) {
      state.SkipWithError("the player did not play");
      break;
    }
    result = *played;
    state.SetIterationTime(result.seconds);
    seconds += result.seconds;
  }
  if (seconds > 0.0) {
    state.counters["fps"] = kFrames * static_cast<double>(state.iterations()) / seconds;
    bench::ReportPeakMemory(state, result.peak);
  }
}
BENCHMARK(BM_PlayerLoop)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// --- Stalls over one play of the demo ---

// What BM_PlayerStalls turns off, by its fourth argument.
enum WorkAheadPart {
  kAllOn,
  kNoTranslationWorker,    // effect sources translated on the GL thread when their effects are made
  kNoLaterFirstDraws,      // programs of slides built ahead linked and first-drawn at once, inside the build
  kNoDrawAheadWorker,      // no second context making the first draws ahead for the driver's cache
  kNoNextSlideRehearsal,   // the next slide's first frame not gone through unshown: no states noted and drawn
  kNoFirstFrameRehearsal,  // the first slide's frame not drawn unshown while its picture decodes
  kNoBuildAhead,           // each slide built whole on the frame that switches to it
  kAllOff,
};
constexpr const char* kWorkAheadPartNames[] = {
    "all of the work ahead on",      "no translation worker",         "no later links and first draws",
    "no draw-ahead worker",          "no rehearsal of the next slide", "no rehearsal of the first frame",
    "no slides built ahead",         "none of the work ahead"};

// Sets the switches for `part` (in the child, before the player starts).
void TurnOff(WorkAheadPart part, platform::DeviceOptions& options) {
  const bool all = part == kAllOff;
  options.warmUp.translationWorker = !(all || part == kNoTranslationWorker);
  options.warmUp.laterFirstDraws = !(all || part == kNoLaterFirstDraws);
  if (all || part == kNoDrawAheadWorker) options.drawAheadWorker = platform::DrawAheadWorkerUse::kOff;
  DS_Player::rehearseNextSlide = !(all || part == kNoNextSlideRehearsal);
  DS_Player::rehearseFirstFrame = !(all || part == kNoFirstFrameRehearsal);
  DS_Player::buildAhead = !(all || part == kNoBuildAhead);
}

struct StallResult {
  int ok = 0;
  int frames = 0;
  int over100 = 0;                                    // frames over 100 ms after the first
  int slowSwitches = 0;                               // switch frames over twice their slide's median
  int programsAfterFirst = 0;                         // GL programs linked on frames after the first
  int translatedAfterFirst = 0;                       // effect sources translated on the GL thread after it
  int switchNewStates = 0;                            // new draw states drawn in the switch frames
  double switchSumMs = 0.0;                           // the switch frames' times added up
  double firstFrameMs = 0.0;                          // from the player's start to the first frame's present
  double meanMs = 0.0, medianMs = 0.0, p99Ms = 0.0, worstMs = 0.0;  // over every frame after the first
  double floorMs = 0.0;  // the floor pass's mean
  bench::MemoryBreakdown peak;
  double seconds = 0.0;
};

struct FrameRecord {
  double start = 0.0;     // seconds since the player started
  double interval = 0.0;  // to the next frame's start
  double move = 0.0, render = 0.0;
  int slide = -1;
  bool switched = false;
  int built = 0;
  int64_t programs = 0, textures = 0;  // GL objects made (live count's rise) during the frame
  int64_t translated = 0;              // effect sources translated on the GL thread during the frame
  int64_t firstDraws = 0;              // first draws of new GL programs (where llvmpipe compiles them)
  int64_t newStates = 0, newFixedStates = 0;  // draws with a set of states the device had not drawn before
  double newStateMs = 0.0;                    // the time those draws' GL calls took
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t i =
      std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
  return values[i];
}

int BuiltSlides(const DS_SlideShow_Light* document) {
  int built = 0;
  if (document != nullptr)
    for (const auto& slide : document->slides) built += slide && slide->IsBuilt() ? 1 : 0;
  return built;
}

double LoadAverage() {
  double load = 0.0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

// The child's work: the player on `display` from its start until the demo has shown every slide and come back
// to the first, every frame recorded; the report on stdout, the summary through `resultFd`.
[[noreturn]] void PlayOnceInChild(const bench::VirtualDisplay& display, int limit, WorkAheadPart part,
                                  int resultFd) {
  display.Use();
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  StallResult result;
  {
    platform::SetModuleSearchPath({fs::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
    Program program;
    platform::DeviceOptions options;
    options.renderTargets = limit == 1 ? platform::RenderTargetLimit::kNone : platform::RenderTargetLimit::kAuto;
    TurnOff(part, options);
    program.Player().Framework().SetDeviceOptions(options);
    const qvk_string path = platform::WideFromPath(DemoFile());
    const double loadBefore = LoadAverage();
    const auto t0 = Clock::now();
    auto since = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
    if (program.CreateMainWindow(&path)) {
      DS_Player& player = program.Player();
      platform::Framework& framework = player.Framework();
      std::vector<FrameRecord> frames;
      frames.reserve(20000);
      platform::FrameworkCallbacks callbacks = framework.Callbacks();
      const auto move = callbacks.frameMove;
      const auto render = callbacks.frameRender;
      int builtBefore = 0;
      uint64_t translatedBefore = 0;
      uint64_t firstDrawsBefore = 0;
      platform::Device::DrawStateStats statesBefore;
      platform::GlObjectCounts liveBefore;
      bench::PeakMemory memory;
      callbacks.frameMove = [&](double time, float elapsed) {
        const double start = since();
        if (!frames.empty()) frames.back().interval = start - frames.back().start;
        FrameRecord record;
        record.start = start;
        const int previousSlide = frames.empty() ? -1 : frames.back().slide;
        builtBefore = BuiltSlides(player.Document());
        liveBefore = platform::Device::LiveGlObjects();
        translatedBefore = platform::EffectsTranslatedByCallers();
        firstDrawsBefore = platform::WarmUpOf(*framework.GetDevice()).FirstDrawCount();
        statesBefore = platform::Device::NewDrawStates();
        move(time, elapsed);
        record.move = since() - start;
        record.slide = player.Document() != nullptr ? player.Document()->CurrentSlideIndex() : -1;
        record.switched = record.slide != previousSlide;
        frames.push_back(record);
      };
      callbacks.frameRender = [&](platform::Device& device, double time, float elapsed) {
        const double start = since();
        render(device, time, elapsed);
        if (frames.empty()) return;
        FrameRecord& record = frames.back();
        record.render = since() - start;
        record.built = BuiltSlides(player.Document()) - builtBefore;
        const platform::GlObjectCounts live = platform::Device::LiveGlObjects();
        record.programs = std::max<int64_t>(0, live.programs - liveBefore.programs);
        record.textures = std::max<int64_t>(0, live.textures - liveBefore.textures);
        record.translated = static_cast<int64_t>(platform::EffectsTranslatedByCallers() - translatedBefore);
        record.firstDraws = static_cast<int64_t>(platform::WarmUpOf(device).FirstDrawCount() - firstDrawsBefore);
        const platform::Device::DrawStateStats states = platform::Device::NewDrawStates();
        record.newStates = static_cast<int64_t>(states.count - statesBefore.count);
        record.newFixedStates = static_cast<int64_t>(states.fixedFunction - statesBefore.fixedFunction);
        record.newStateMs = (states.seconds - statesBefore.seconds) * 1e3;
        // The memory at every slide switch and every 30th frame (a few hundredths of a millisecond each).
        if (record.switched || frames.size() % 30 == 0) memory.Sample(&device);
      };
      framework.SetCallbacks(callbacks);

      // Until the show has come back to its first slide after its last (at most ten minutes).
      const size_t slideCount = player.Document() != nullptr ? player.Document()->slides.size() : 0;
      bool reachedLast = false;
      while (program.Step() && since() < 600.0) {
        if (frames.empty()) continue;
        const int slide = frames.back().slide;
        if (slideCount > 0 && slide == static_cast<int>(slideCount) - 1) reachedLast = true;
        if (reachedLast && slide == 0) break;
      }
      if (frames.size() > 1) frames.back().interval = since() - frames.back().start;
      if (frames.size() > 2) {
        frames.pop_back();  // the frame of the first slide again
        result.ok = 1;
        result.seconds = since();
        result.frames = static_cast<int>(frames.size());
        result.firstFrameMs = (frames[0].start + frames[0].move + frames[0].render) * 1e3;
        std::vector<double> all;
        for (size_t i = 1; i < frames.size(); ++i) all.push_back(frames[i].interval * 1e3);
        for (const double ms : all) result.meanMs += ms / static_cast<double>(all.size());
        result.medianMs = Percentile(all, 0.5);
        result.p99Ms = Percentile(all, 0.99);
        result.worstMs = Percentile(all, 1.0);

        const D3DPRESENT_PARAMETERS& pp = framework.GetDevice()->PresentParameters();
        const char* cache = std::getenv("MESA_SHADER_CACHE_DISABLE");
        std::printf(
            "\n== demo played once at %u x %u, render targets %s, %s, MESA_SHADER_CACHE_DISABLE=%s, load %.1f "
            "before, %.1f after ==\n",
            pp.BackBufferWidth, pp.BackBufferHeight,
            framework.GetDevice()->renderTargetLimit() == platform::RenderTargetLimit::kNone
                ? "of any size"
                : "no larger than the back buffer",
            kWorkAheadPartNames[part], cache != nullptr ? cache : "(unset)",
            loadBefore, LoadAverage());
        std::printf("mean frame %.1f ms after the first\n", result.meanMs);
        std::printf("first frame presented %.0f ms after the start\n", result.firstFrameMs);
        std::printf("%-3s %-16s %6s %8s %8s %8s %10s\n", "#", "slide", "frames", "median", "p99", "worst",
                    "switch");
        for (size_t s = 0; s < slideCount; ++s) {
          std::vector<double> times;
          double switchMs = -1.0;
          for (size_t i = 1; i < frames.size(); ++i) {
            if (frames[i].slide != static_cast<int>(s)) continue;
            times.push_back(frames[i].interval * 1e3);
            if (frames[i].switched) switchMs = frames[i].interval * 1e3;
          }
          if (times.empty()) continue;
          const double median = Percentile(times, 0.5);
          const bool slow = switchMs > 2.0 * median;
          if (slow) ++result.slowSwitches;
          char switchText[32] = "-";
          if (switchMs >= 0.0)
            std::snprintf(switchText, sizeof switchText, "%.0f%s", switchMs, slow ? " (!)" : "");
          std::printf("%-3zu %-16.16s %6zu %8.1f %8.1f %8.1f %10s\n", s,
                      platform::Utf8FromUtf16(player.Document()->slides[s]->name.value).c_str(), times.size(),
                      median, Percentile(times, 0.99), Percentile(times, 1.0), switchText);
        }
        int64_t programsShown = 0, translatedShown = 0;
        for (size_t i = 1; i < frames.size(); ++i) {
          programsShown += frames[i].programs;
          translatedShown += frames[i].translated;
        }
        result.programsAfterFirst = static_cast<int>(programsShown);
        result.translatedAfterFirst = static_cast<int>(translatedShown);
        std::printf(
            "after the first frame: %lld GL program(s) linked, %lld effect source(s) translated on the GL thread; "
            "%llu translated ahead on the worker\n",
            static_cast<long long>(programsShown), static_cast<long long>(translatedShown),
            static_cast<unsigned long long>(platform::EffectsTranslatedAhead()));
        const auto print = [](const FrameRecord& f) {
          std::string cause;
          if (f.switched) cause += " slide switch;";
          if (f.built > 0) cause += " " + std::to_string(f.built) + " slide(s) built;";
          if (f.programs > 0) cause += " " + std::to_string(f.programs) + " program(s) linked;";
          if (f.textures > 0) cause += " " + std::to_string(f.textures) + " texture(s) made;";
          if (f.translated > 0) cause += " " + std::to_string(f.translated) + " effect(s) translated;";
          if (f.firstDraws > 0) cause += " " + std::to_string(f.firstDraws) + " program first draw(s);";
          if (f.newStates > 0) {
            char text[96];
            std::snprintf(text, sizeof text, " %lld new draw state(s), %lld fixed-function, %.0f ms;",
                          static_cast<long long>(f.newStates), static_cast<long long>(f.newFixedStates),
                          f.newStateMs);
            cause += text;
          }
          if (cause.empty()) cause = " drawing only;";
          std::printf("  %7.2f s  slide %2d: %5.0f = %5.0f + %5.0f + %5.0f;%s\n", f.start, f.slide,
                      f.interval * 1e3, f.move * 1e3, f.render * 1e3, (f.interval - f.move - f.render) * 1e3,
                      cause.c_str());
        };
        std::printf(
            "frames over 100 ms after the first (start s, slide: ms = move + render + rest; what it did):\n");
        for (size_t i = 1; i < frames.size(); ++i) {
          if (frames[i].interval <= 0.1) continue;
          ++result.over100;
          print(frames[i]);
        }
        double switchSum = 0.0;
        int64_t switchStates = 0;
        std::printf("the frames that switched slides, and the one after each:\n");
        for (size_t i = 1; i < frames.size(); ++i) {
          if (!frames[i].switched) continue;
          switchSum += frames[i].interval * 1e3;
          switchStates += frames[i].newStates;
          print(frames[i]);
          if (i + 1 < frames.size()) print(frames[i + 1]);
        }
        result.switchSumMs = switchSum;
        result.switchNewStates = static_cast<int>(switchStates);
        std::printf("switch frames: %.0f ms in all, %lld new draw state(s)\n", switchSum,
                    static_cast<long long>(switchStates));
        bench::FloorStage floor;
        if (floor.Make(*framework.GetDevice())) {
          constexpr int kFloorPasses = 300;
          const auto pass = [&] {
            floor.Pass(*framework.GetDevice());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          };
          for (int i = 0; i < 30; ++i) pass();
          const double floorStart = since();
          for (int i = 0; i < kFloorPasses; ++i) pass();
          result.floorMs = (since() - floorStart) * 1e3 / kFloorPasses;
          floor.Release();
          std::printf("floor pass and pause (targets x%u): %.1f ms; mean frame over the floor: %.2f\n", floor.scale,
                      result.floorMs, result.meanMs / result.floorMs);
        }
        std::fflush(stdout);
      }
      memory.Sample(framework.GetDevice());
      result.peak = memory.peak;
    }
    if (write(resultFd, &result, sizeof result) != sizeof result) _exit(2);
  }
  _exit(0);
}

void BM_PlayerStalls(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const int limit = static_cast<int>(state.range(2));
  const auto part = static_cast<WorkAheadPart>(state.range(3));
  DemoFile();
  const bench::VirtualDisplay display(width, height);
  StallResult result;
  for (auto _ : state) {
    if (!display.Ready()) {
      state.SkipWithError("no Xvfb server");
      break;
    }
    const std::optional<StallResult> played =
        bench::ResultOfChild<StallResult>([&](int fd) { PlayOnceInChild(display, limit, part, fd); });
    if (!played || !played->ok) {
      state.SkipWithError("the player did not play");
      break;
    }
    result = *played;
    state.SetIterationTime(result.seconds);
  }
  if (result.ok) {
    state.counters["frames"] = result.frames;
    state.counters["first_frame_ms"] = result.firstFrameMs;
    state.counters["mean_ms"] = result.meanMs;
    state.counters["floor_ms"] = result.floorMs;
    if (result.floorMs > 0.0) state.counters["mean_over_floor"] = result.meanMs / result.floorMs;  // target: 1.3
    state.counters["median_ms"] = result.medianMs;
    state.counters["p99_ms"] = result.p99Ms;
    state.counters["worst_ms"] = result.worstMs;
    state.counters["over_100ms"] = result.over100;          // target: 0
    state.counters["slow_switches"] = result.slowSwitches;  // target: 0
    state.counters["switch_sum_ms"] = result.switchSumMs;
    state.counters["switch_new_states"] = result.switchNewStates;
    state.counters["programs_linked_after_first"] = result.programsAfterFirst;
    state.counters["translated_on_gl_thread"] = result.translatedAfterFirst;  // target: 0
    bench::ReportPeakMemory(state, result.peak);
  }
}
BENCHMARK(BM_PlayerStalls)
    ->ArgsProduct({{1280}, {720}, {0, 1}, {kAllOn}})
    ->ArgsProduct({{1920}, {1080}, {0, 1}, {kAllOn}})
    ->ArgsProduct({{1280}, {720}, {0}, {kNoTranslationWorker, kNoLaterFirstDraws, kNoDrawAheadWorker,
                                        kNoNextSlideRehearsal, kNoFirstFrameRehearsal, kNoBuildAhead, kAllOff}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// --- Memory over several plays of the demo ---
//
// BM_PlayerMemory plays the demo full screen kMemoryLoops times over, on a clock that moves 1/30 s a frame
// (the frames themselves as fast as the machine draws them), and prints the resident size and its breakdown
// at the end of every play: what grows from one play to the next, and whether it settles. Its third argument
// picks how the heap holds large blocks, so that one run measures the player against the other way to settle:
//   0  the player's own policy (platform::SetHeapPolicy: blocks from 1 MB up mapped on their own);
//   1  large blocks kept in the heap (the threshold at the allocator's ceiling, 32 MB, where they leave
//      resident holes) and the heap's free memory given back (malloc_trim) once a slide, a second after its
//      switch, on the frame path; each call timed.
// Target: the resident size after the last play within 5% of that after the first.
//
// BM_TargetSizedBlock times what a freed render target of the screen's size costs the next one: a block of
// 1920 x 1080 x 4 bytes made, cleared and freed, with the player's policy (0: a fresh mapping each time, its
// pages faulted in by the clear and unmapped by the free) and with the block kept in the heap (1).

constexpr int kMemoryLoops = 3;
constexpr double kMemoryFrameSeconds = 1.0 / 30.0;
constexpr int kMaxHeapReturns = 256;

struct MemoryResult {
  int ok = 0;
  double seconds = 0.0;
  bench::MemoryBreakdown peak;
  bench::MemoryBreakdown afterLoop[kMemoryLoops];
  long faultsAfterLoop[kMemoryLoops] = {};  // pages faulted in since the start (fresh pages made resident)
  int heapReturns = 0;
  double heapReturnMs[kMaxHeapReturns] = {};
};

long MinorFaults() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Before the device's own call, which then changes nothing: the player's policy, with large blocks moved back
// into the heap for variant 1.
void SetHeapVariant(int variant) {
  platform::SetHeapPolicy();
  if (variant != 0) mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

[[noreturn]] void PlayLoopsInChild(const bench::VirtualDisplay& display, int variant, int resultFd) {
  display.Use();
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  SetHeapVariant(variant);
  MemoryResult result;
  {
    platform::ManualClock clock(1000.0);
    const platform::ScopedClock scopedClock(clock);
    platform::SetModuleSearchPath({fs::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
    Program program;
    program.Player().Framework().SetSleepFunction([](uint32_t) {});
    const qvk_string path = platform::WideFromPath(DemoFile());
    const auto t0 = Clock::now();
    if (program.CreateMainWindow(&path)) {
      bench::PeakMemory memory;
      int loop = 0, lastSlide = -1, frames = 0, framesInSlide = 0;
      // At most an hour of the show's time.
      while (loop < kMemoryLoops && frames < static_cast<int>(3600 / kMemoryFrameSeconds)) {
        clock.Advance(kMemoryFrameSeconds);
        if (!program.Step()) break;
        ++frames;
        ++framesInSlide;
        const DS_SlideShow_Light* document = program.Player().Document();
        const int slide = document != nullptr ? document->CurrentSlideIndex() : -1;
        if (slide == lastSlide) {
          if (variant == 1 && framesInSlide == static_cast<int>(1.0 / kMemoryFrameSeconds) &&
              result.heapReturns < kMaxHeapReturns) {
            const auto start = Clock::now();
            malloc_trim(0);
            result.heapReturnMs[result.heapReturns++] =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          }
          if (frames % 30 == 0) memory.Sample(program.Player().Framework().GetDevice());
          continue;
        }
        // The show came back to its first slide: one play is over.
        if (slide < lastSlide) {
          result.faultsAfterLoop[loop] = MinorFaults();
          result.afterLoop[loop++] = bench::MeasureMemory(program.Player().Framework().GetDevice());
        }
        lastSlide = slide;
        framesInSlide = 0;
        memory.Sample(program.Player().Framework().GetDevice());
      }
      result.ok = loop == kMemoryLoops ? 1 : 0;
      result.peak = memory.peak;
      result.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    if (write(resultFd, &result, sizeof result) != sizeof result) _exit(2);
  }
  _exit(0);
}

void BM_PlayerMemory(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const int variant = static_cast<int>(state.range(2));
  DemoFile();
  const bench::VirtualDisplay display(width, height);
  MemoryResult result;
  for (auto _ : state) {
    if (!display.Ready()) {
      state.SkipWithError("no Xvfb server");
      break;
    }
    const double loadBefore = LoadAverage();
    const std::optional<MemoryResult> played =
        bench::ResultOfChild<MemoryResult>([&](int fd) { PlayLoopsInChild(display, variant, fd); });
    if (!played || !played->ok) {
      state.SkipWithError("the player did not play the demo through");
      break;
    }
    result = *played;
    state.SetIterationTime(result.seconds);
    static const char* const kVariants[] = {"large blocks mapped (the player's policy)",
                                            "large blocks in the heap, returned once a slide"};
    std::printf("\n== demo played %d times at %d x %d, %s, load %.1f before, %.1f after ==\n", kMemoryLoops, width,
                height, kVariants[variant], loadBefore, LoadAverage());
    std::printf("%-6s %8s %8s %8s %8s %8s %8s %9s %8s\n", "after", "rss MB", "targets", "textures", "buffers",
                "programs", "driver", "heap free", "mapped");
    const auto row = [](const char* name, const bench::MemoryBreakdown& m) {
      std::printf("%-6s %8.1f %8.1f %8.1f %8.1f %8lld %8.1f %9.1f %8.1f\n", name, m.residentMegabytes,
                  m.targetMegabytes, m.textureMegabytes, m.bufferMegabytes, static_cast<long long>(m.programs),
                  m.driverMegabytes, m.heapFreeMegabytes, m.mappedMegabytes);
    };
    for (int i = 0; i < kMemoryLoops; ++i) row(("play " + std::to_string(i + 1)).c_str(), result.afterLoop[i]);
    row("peak", result.peak);
    std::fflush(stdout);
  }
  if (result.ok) {
    bench::ReportPeakMemory(state, result.peak);
    for (int i = 0; i < kMemoryLoops; ++i)
      state.counters["rss_after_play" + std::to_string(i + 1) + "_MB"] = result.afterLoop[i].residentMegabytes;
    // Target: within 5% of 1.
    state.counters["last_play_over_first"] =
        result.afterLoop[kMemoryLoops - 1].residentMegabytes / result.afterLoop[0].residentMegabytes;
    // What a play costs in pages faulted in once the show runs (the last play): freed blocks whose pages went
    // back to the system are faulted in again when the next ones are made.
    state.counters["page_faults_last_play"] =
        static_cast<double>(result.faultsAfterLoop[kMemoryLoops - 1] - result.faultsAfterLoop[kMemoryLoops - 2]);
    if (result.heapReturns > 0) {
      const std::vector<double> ms(result.heapReturnMs, result.heapReturnMs + result.heapReturns);
      state.counters["heap_returns"] = result.heapReturns;
      state.counters["heap_return_median_ms"] = Percentile(ms, 0.5);
      state.counters["heap_return_worst_ms"] = Percentile(ms, 1.0);
    }
  }
}
BENCHMARK(BM_PlayerMemory)
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->ArgsProduct({{1280}, {720}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

struct BlockResult {
  int ok = 0;
  double microseconds = 0.0;  // a block made, cleared and freed
  double mappedMegabytes = 0.0;  // mapped blocks while one was held
};

[[noreturn]] void TimeTargetSizedBlocksInChild(int variant, int resultFd) {
  SetHeapVariant(variant);
  constexpr size_t kBytes = size_t{1920} * 1080 * 4;
  constexpr int kBlocks = 200;
  BlockResult result;
  // Long-lived small blocks around the large ones, as compiled programs are in the player's heap.
  std::vector<void*> small;
  for (int i = 0; i < 64; ++i) small.push_back(std::malloc(64 << 10));
  const auto t0 = Clock::now();
  for (int i = 0; i < kBlocks; ++i) {
    void* block = std::malloc(kBytes);
    std::memset(block, i, kBytes);
    benchmark::DoNotOptimize(block);
    if (i == 0) result.mappedMegabytes = static_cast<double>(::mallinfo2().hblkhd) / 1048576.0;
    std::free(block);
  }
  result.microseconds = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kBlocks;
  for (void* block : small) std::free(block);
  result.ok = 1;
  if (write(resultFd, &result, sizeof result) != sizeof result) _exit(2);
  _exit(0);
}

void BM_TargetSizedBlock(benchmark::State& state) {
  const int variant = static_cast<int>(state.range(0));
  BlockResult result;
  for (auto _ : state) {
    const std::optional<BlockResult> timed =
        bench::ResultOfChild<BlockResult>([&](int fd) { TimeTargetSizedBlocksInChild(variant, fd); });
    if (!timed || !timed->ok) {
      state.SkipWithError("the child did not report");
      break;
    }
    result = *timed;
    state.SetIterationTime(result.microseconds / 1e6);
  }
  state.counters["block_us"] = result.microseconds;
  state.counters["mapped_MB"] = result.mappedMegabytes;
  state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_TargetSizedBlock)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
