// Loading a large project (tens of MB of pictures in the document's image table) against reading the
// same file's bytes plainly, in one run. Each iteration reads the file with one fread into fresh memory
// (what a program reading the file must pay, page faults included), then into memory written before
// (the bare copy from the page cache), then loads it with the project loader; the counters give the
// rates and the ratios load rate / read rate (1 means loading costs no more than reading).
//
// What a user waits for is the first picture: the time from the player's opening of a project file (the
// demo project, and the large project of pictures) to its first frame presented, against the floor that the
// load order sets, measured in the same run: the file read plainly into fresh memory, plus the decoding of
// each picture the start makes (every slide's background), each decoded alone on the same device.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/program.h"
#include "archive_writer/records_document.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "demo_project/demo_project.h"
#include "demo_project/pictures.h"
#include "document/doc_res_manager.h"
#include "document/project_loader.h"
#include "document/register_classes.h"
#include "document/slide_show.h"
#include "geometry/register_classes.h"
#include "platform/module/modules.h"
#include "platform/sys/clock.h"
#include "platform/sys/guid.h"
#include "render/context_slots.h"
#include "render/time_context.h"

namespace {

namespace fs = std::filesystem;
using namespace archive_writer;
using Clock = std::chrono::steady_clock;

constexpr size_t kProjectBytes = 48u << 20;

// A project of slides, each showing its own picture from the image table, until the pictures add up
// to kProjectBytes. The pictures are painted once and stored under a different key per slide.
std::vector<uint8_t> LargeProject() {
  const std::vector<std::vector<uint8_t>> pictures = {
      demo_project::PaintDawn(1920, 1080).png,
      demo_project::PaintMap(1600, 1200, {{400.0f, 300.0f}, {1200.0f, 900.0f}}).png,
  };
  ProjectRecord project;
  DocResManagerRecord media;
  size_t total = 0;
  for (int i = 0; total < kProjectBytes; ++i) {
    const LinkRecord link{u"pictures\\picture" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                              std::u16string(1, static_cast<char16_t>(u'a' + i / 26)) + u".png",
                          static_cast<int64_t>(i)};
    ImageTableEntry entry;
    entry.key = link;
    entry.frames.push_back({pictures[static_cast<size_t>(i) % pictures.size()], 0.0f});
    total += entry.frames.back().bytes.size();
    media.images.push_back(std::move(entry));

    SlideContainerRecord slide;
    slide.show = 5.0f;
    SlideRendererRecord renderer;
    renderer.background = link;
    slide.renderer = [renderer](ArchiveWriter& w) { WriteSlideRenderer(w, renderer, 3); };
    project.root.slides.push_back(std::move(slide));
  }
  project.manager = [&media](ArchiveWriter& w) { WriteDocResManager(w, media, 4); };
  return MakeProject(project);
}

struct ProjectFile {
  fs::path path;
  size_t size = 0;

  explicit ProjectFile(const std::vector<uint8_t>& bytes = LargeProject(), const char* name = "large") {
    RegisterGeometryClasses();
    RegisterChronoClasses();
    RegisterDocumentClasses();
    path = fs::temp_directory_path() /
           ("tessaroll_load_bench_" + std::string(name) + "_" + std::to_string(::getpid()) + ".qtz");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
    std::fclose(file);
    size = bytes.size();
  }
  ~ProjectFile() { fs::remove(path); }
};

// The whole file in one read into fresh memory, as plainly as it can be read.
std::unique_ptr<uint8_t[]> ReadPlainly(const fs::path& path, size_t size) {
  auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr || std::fread(bytes.get(), 1, size, file) != size) std::abort();
  std::fclose(file);
  return bytes;
}

void BM_LoadLargeProject(benchmark::State& state) {
  static ProjectFile project;
  const qvk_string widePath = platform::WideFromPath(project.path);
  // The same read into memory already written once (no page faults): the fastest the bytes can come.
  const std::unique_ptr<uint8_t[]> warm = ReadPlainly(project.path, project.size);
  double readSeconds = 0.0, warmReadSeconds = 0.0, loadSeconds = 0.0;
  for (auto _ : state) {
    const auto w0 = Clock::now();
    {
      std::FILE* file = std::fopen(project.path.c_str(), "rb");
      if (file == nullptr || std::fread(warm.get(), 1, project.size, file) != project.size) std::abort();
      std::fclose(file);
      benchmark::DoNotOptimize(warm.get());
    }
    warmReadSeconds += std::chrono::duration<double>(Clock::now() - w0).count();
    const auto t0 = Clock::now();
    std::unique_ptr<uint8_t[]> bytes = ReadPlainly(project.path, project.size);
    benchmark::DoNotOptimize(bytes.get());
    const auto t1 = Clock::now();
    std::unique_ptr<DS_SlideShow_Light> document = LoadProjectFile(widePath);
    benchmark::DoNotOptimize(document.get());
    const auto t2 = Clock::now();
    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    loadSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    // The document's slides, then its resource manager (the thread's current document).
    document.reset();
    if (QVK_DocResManager* manager = CurrentDocumentSlot()) {
      delete manager;
      SetCurrentDocumentSlot(nullptr);
    }
  }
  const double megabytes = static_cast<double>(project.size) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["project_MB"] = static_cast<double>(project.size) / (1 << 20);
  state.counters["read_MBps"] = megabytes / readSeconds;
  state.counters["load_MBps"] = megabytes / loadSeconds;
  state.counters["read_warm_MBps"] = megabytes / warmReadSeconds;
  state.counters["load_over_read_rate"] = readSeconds / loadSeconds;  // target: at least 0.25
  state.counters["load_over_warm_read_rate"] = warmReadSeconds / loadSeconds;
  state.SetBytesProcessed(static_cast<int64_t>(project.size) * state.iterations());
}
BENCHMARK(BM_LoadLargeProject)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// From opening a project file to its first frame presented, through the player (window, framework, device,
// document), at 1280 x 720. Argument 0: the demo project; 1: the large project of pictures.
void BM_FirstFrame(benchmark::State& state) {
  static ProjectFile demo(demo_project::BuildDemoProject(), "demo");
  static ProjectFile large;
  const ProjectFile& project = state.range(0) == 0 ? demo : large;
  const qvk_string widePath = platform::WideFromPath(project.path);
  platform::ManualClock clock(1000.0);
  platform::ScopedClock scopedClock(clock);
  platform::SetModuleSearchPath({fs::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
  double firstSeconds = 0.0, readSeconds = 0.0, decodeSeconds = 0.0;
  int pictures = 0, files = 0;
  for (auto _ : state) {
    std::string error;
    std::unique_ptr<platform::Window> window = platform::Window::Create({"bench", {1280, 720}}, &error);
    if (!window) {
      state.SkipWithError(("no window: " + error).c_str());
      return;
    }
    SDL_SetWindowSize(window->handle(), 1280, 720);
    Program program;  // its device goes before the window's context
    platform::Framework& framework = program.Player().Framework();
    framework.SetSleepFunction([](uint32_t) {});
    const auto t0 = Clock::now();
    if (program.Player().Open(*window, &widePath) != 1 || framework.GetDevice() == nullptr) {
      state.SkipWithError("the player did not start");
      return;
    }
    framework.Render3DEnvironment();
    glFinish();
    const double first = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(first);
    firstSeconds += first;

    // The floor, each part alone: the plain read, then each background picture decoded as the start decodes it.
    const auto r0 = Clock::now();
    benchmark::DoNotOptimize(ReadPlainly(project.path, project.size).get());
    readSeconds += std::chrono::duration<double>(Clock::now() - r0).count();
    pictures = 0;
    if (const DS_SlideShow_Light* document = program.Player().Document(); document && CurrentDocument()) {
      std::set<FileLinkKey> decoded;
      for (const auto& slide : document->slides) {
        const FileLinkKey key = slide->Renderer().imageLink.Key();
        const auto& table = CurrentDocument()->ImageBytes();
        const auto bytes = table.find(key);
        if (bytes == table.end() || !decoded.insert(key).second) continue;
        LoadedImage image;
        const auto d0 = Clock::now();
        DS_DocResManager::DecodeFrames(image, bytes->second, slide->Renderer().imageLink.GetExtension() == u".gif",
                                       D3DX_DEFAULT);
        glFinish();
        decodeSeconds += std::chrono::duration<double>(Clock::now() - d0).count();
        ++pictures;
      }
      // The pictures the reading itself makes: the archive's GUID images, each made as the reader makes it.
      for (const auto& [guid, texture] : CurrentDocument()->TexturesByGuid()) {
        const auto bytes = CurrentDocument()->ImageBytes().find({platform::GuidToString(guid), 0});
        if (bytes == CurrentDocument()->ImageBytes().end()) continue;
        LoadedImage image;
        const auto d0 = Clock::now();
        DS_DocResManager::DecodeFrames(image, bytes->second, false, D3DX_FILTER_TRIANGLE);
        glFinish();
        decodeSeconds += std::chrono::duration<double>(Clock::now() - d0).count();
        ++pictures;
      }
      files = static_cast<int>(CurrentDocument()->Files().size());
    }
    program.Player().Shutdown();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["project_MB"] = static_cast<double>(project.size) / (1 << 20);
  state.counters["pictures"] = pictures;
  state.counters["files"] = files;
  state.counters["first_frame_ms"] = firstSeconds / n * 1e3;
  state.counters["read_ms"] = readSeconds / n * 1e3;
  state.counters["decode_ms"] = decodeSeconds / n * 1e3;
  state.counters["first_frame_over_floor"] = firstSeconds / (readSeconds + decodeSeconds);  // target: at most 1.5
}
BENCHMARK(BM_FirstFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
