// The frame of a slide on screen while the slide after it is built and gone through behind it: a still slide (a
// picture that stays) before a slide of 20,000 items that their time lines hide at its start, against the same
// slide before an empty one. The work ahead takes the frames' spare time (SpareTime::kBudgetSeconds) and the walks
// through the next slide are bounded in number and work, so the heavy slide ahead costs the frames on screen that
// budget while its build lasts and nothing once it is built and gone through.
//
// Each repetition starts the player on the project again (headless, 1280 x 720, the program's own clock) and times
// its frames after the first, each a frame move, render and present finished on the GPU, until the slide ahead is
// built and kAfterFrames more (in which the walks through it are made). frame_ms is the mean of them all,
// building_frame_ms the mean while the slide ahead was built, after_frame_ms the mean of the frames after,
// worst_ms the slowest, after_worst_ms the slowest after the build, and building_frames how many frames the build
// took.
//
// Beside it, a jump to a slide outside the show's hold (BM_JumpToASlideOutsideTheHold, below).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "archive_writer/records_classic.h"
#include "archive_writer/records_document.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "common/photo_project.h"
#include "common/player_bench.h"
#include "document/slide_show.h"
#include "platform/module/modules.h"
#include "platform/sys/strings.h"

namespace {

namespace fs = std::filesystem;
namespace aw = archive_writer;

constexpr int kItemsAhead = 20000;
constexpr int kAfterFrames = 200;
constexpr int kMostFrames = 20000;

// A fountain that its time line hides for its first 1,000 s.
void WriteHiddenFountain(aw::ArchiveWriter& w) {
  aw::FountainRecord fountain;
  fountain.rate = 50;
  fountain.burst.base.appearance.particleSize = 8;
  aw::RandomTimeLineRecord line;
  line.cycle = {100000, 100000, 100, 100, 0, 0};
  fountain.burst.base.item.data.timing = {1, 0, 0, line};
  aw::WriteFountain(w, fountain);
}

// A slide whose background is the picture `name` of the image table.
aw::SlideContainerRecord PhotoSlide(std::u16string name) {
  aw::SlideContainerRecord slide;
  slide.renderer = [name](aw::ArchiveWriter& w) {
    aw::SlideRendererRecord renderer;
    renderer.background = {name, 1};
    renderer.camera.mode = 0;
    aw::WriteSlideRenderer(w, renderer, 3);
  };
  return slide;
}

// A photograph of width x height, stored as a JPEG under `name` in the image table.
aw::ImageTableEntry Photo(std::u16string name, int width, int height) {
  aw::ImageTableEntry photo;
  photo.key = {std::move(name), 1};
  photo.frames.push_back({bench::PaintPhotoJpeg(width, height), 0.0f});
  return photo;
}

// `root` with `media` in its image table, written to a file of the temporary folder named after `tag`.
fs::path WriteProjectFile(const aw::SlideShowRecord& root, const aw::DocResManagerRecord& media,
                          const std::string& tag) {
  aw::ProjectRecord project;
  project.root = root;
  project.manager = [media](aw::ArchiveWriter& w) { aw::WriteDocResManager(w, media, 4); };
  aw::ArchiveWriter writer;
  aw::WriteProject(writer, project);
  const std::vector<uint8_t> bytes = writer.TakeData();
  const fs::path path =
      fs::temp_directory_path() / ("tessaroll_ahead_" + std::to_string(::getpid()) + "_" + tag + ".qtz");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
  std::fclose(file);
  return path;
}

// The project: a photograph that stays on screen, then a slide of `itemsAhead` hidden fountains.
fs::path WriteProject(int itemsAhead) {
  aw::SlideShowRecord root;
  aw::SlideContainerRecord still = PhotoSlide(u"still.jpg");
  still.mode = 1;
  still.fadeIn = still.fadeOut = 0.0f;
  root.slides.push_back(still);
  aw::SlideContainerRecord ahead;
  ahead.items.assign(static_cast<size_t>(itemsAhead), WriteHiddenFountain);
  root.slides.push_back(ahead);
  aw::DocResManagerRecord media;
  media.images.push_back(Photo(u"still.jpg", 1920, 1080));
  return WriteProjectFile(root, media, std::to_string(itemsAhead));
}

void BM_SlideOnScreenWithASlideAhead(benchmark::State& state) {
  const int itemsAhead = static_cast<int>(state.range(0));
  platform::SetModuleSearchPath({fs::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
  const fs::path path = WriteProject(itemsAhead);
  const qvk_string project = platform::WideFromPath(path);
  using Clock = std::chrono::steady_clock;
  std::vector<double> frames, building, after;
  for (auto _ : state) {
    std::unique_ptr<platform::Window> window = bench::PlayerWindow(state, 1280, 720);
    if (!window) break;
    Program program;
    if (!bench::StartPlayer(state, program, *window, &project)) break;
    platform::Framework& framework = program.Player().Framework();
    DS_SlideShow_Light& show = *program.Player().Document();
    framework.Render3DEnvironment();  // the first frame
    glFinish();
    double seconds = 0.0;
    int afterBuilt = 0;
    for (int frame = 0; frame < kMostFrames && afterBuilt < kAfterFrames; ++frame) {
      const bool built = show.slides[1]->IsBuilt();
      const auto t0 = Clock::now();
      framework.Render3DEnvironment();
      glFinish();
      const double frameSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
      frames.push_back(frameSeconds);
      (built ? after : building).push_back(frameSeconds);
      afterBuilt += built ? 1 : 0;
      seconds += frameSeconds;
    }
    if (afterBuilt == 0) state.SkipWithError("the slide ahead was not built");
    state.SetIterationTime(seconds);
    program.Player().Shutdown();
  }
  fs::remove(path);
  if (frames.empty()) return;
  const auto meanMs = [](const std::vector<double>& values) {
    double sum = 0.0;
    for (double value : values) sum += value;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size()) * 1e3;
  };
  state.counters["frame_ms"] = meanMs(frames);
  state.counters["building_frame_ms"] = meanMs(building);
  state.counters["after_frame_ms"] = meanMs(after);
  state.counters["worst_ms"] = *std::max_element(frames.begin(), frames.end()) * 1e3;
  state.counters["after_worst_ms"] = after.empty() ? 0.0 : *std::max_element(after.begin(), after.end()) * 1e3;
  state.counters["building_frames"] =
      static_cast<double>(building.size()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SlideOnScreenWithASlideAhead)
    ->Arg(0)
    ->Arg(kItemsAhead)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A jump (a text link's) from a still photograph to a slide outside the show's hold: a 4000 x 3000 photograph with
// `itemsAhead` hidden fountains (range 0) over it. The show waits in black while the frames build the slide, each
// giving the build its part, and the slide then fades in from black over its second of fade-in.
//
// Each repetition starts the player (headless, 1280 x 720, the program's own clock), plays until the slide after the
// first is built, jumps, and times the frames from the jump until the jump's slide has shown for kAfterJumpFrames
// frames. jump_worst_ms is the slowest of them, wait_ms the time from the jump to the slide's first frame and
// wait_frames the frames that waited; first_alpha is the fade quad's opacity at that first frame (1: black, the
// fade-in whole ahead) and its_worst_ms the slowest frame of the slide once it shows.
void BM_JumpToASlideOutsideTheHold(benchmark::State& state) {
  constexpr int kAfterJumpFrames = 60;
  const int itemsAhead = static_cast<int>(state.range(0));
  platform::SetModuleSearchPath({fs::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
  aw::SlideShowRecord root;
  aw::SlideContainerRecord still = PhotoSlide(u"still.jpg");
  still.mode = 1;
  root.slides = {still, aw::SlideContainerRecord{}, PhotoSlide(u"far.jpg")};
  root.slides[2].items.assign(static_cast<size_t>(itemsAhead), WriteHiddenFountain);
  aw::DocResManagerRecord media;
  media.images.push_back(Photo(u"still.jpg", 1920, 1080));
  media.images.push_back(Photo(u"far.jpg", 4000, 3000));
  const fs::path path = WriteProjectFile(root, media, "jump_" + std::to_string(itemsAhead));
  const qvk_string project = platform::WideFromPath(path);
  using Clock = std::chrono::steady_clock;
  double worst = 0.0, wait = 0.0, waitFrames = 0.0, firstAlpha = 0.0, itsWorst = 0.0;
  for (auto _ : state) {
    std::unique_ptr<platform::Window> window = bench::PlayerWindow(state, 1280, 720);
    if (!window) break;
    Program program;
    if (!bench::StartPlayer(state, program, *window, &project)) break;
    platform::Framework& framework = program.Player().Framework();
    DS_SlideShow_Light& show = *program.Player().Document();
    for (int frame = 0; frame < kMostFrames && !show.slides[1]->IsBuilt(); ++frame) framework.Render3DEnvironment();
    glFinish();
    const auto jump = Clock::now();
    show.GoToSlide(2);
    double seconds = 0.0;
    int shown = 0;
    for (int frame = 0; frame < kMostFrames && shown < kAfterJumpFrames; ++frame) {
      const auto t0 = Clock::now();
      framework.Render3DEnvironment();
      glFinish();
      const double frameSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
      seconds += frameSeconds;
      worst = std::max(worst, frameSeconds);
      if (show.WaitsForJump()) {
        ++waitFrames;
        continue;
      }
      if (shown++ == 0) {
        wait += std::chrono::duration<double>(t0 - jump).count();
        firstAlpha += show.FadeAlpha();
      } else {
        itsWorst = std::max(itsWorst, frameSeconds);
      }
    }
    if (shown == 0) state.SkipWithError("the jump's slide never showed");
    state.SetIterationTime(seconds);
    program.Player().Shutdown();
  }
  fs::remove(path);
  const double runs = static_cast<double>(state.iterations());
  state.counters["jump_worst_ms"] = worst * 1e3;
  state.counters["wait_ms"] = wait / runs * 1e3;
  state.counters["wait_frames"] = waitFrames / runs;
  state.counters["first_alpha"] = firstAlpha / runs;
  state.counters["its_worst_ms"] = itsWorst * 1e3;
}
BENCHMARK(BM_JumpToASlideOutsideTheHold)
    ->Arg(0)
    ->Arg(kItemsAhead)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
