// Loading a large project (tens of MB of pictures in the document's image table) against reading the
// same file's bytes plainly, in one run. Each iteration reads the file with one fread into fresh memory
// (what a program reading the file must pay, page faults included), then into memory written before
// (the bare copy from the page cache), then loads it with the project loader; the counters give the
// rates and the ratios load rate / read rate (1 means loading costs no more than reading).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive_writer/records_document.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "demo_project/pictures.h"
#include "document/doc_res_manager.h"
#include "document/project_loader.h"
#include "document/register_classes.h"
#include "geometry/register_classes.h"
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

  ProjectFile() {
    RegisterGeometryClasses();
    RegisterChronoClasses();
    RegisterDocumentClasses();
    path = fs::temp_directory_path() / ("tessaroll_load_bench_" + std::to_string(::getpid()) + ".qtz");
    const std::vector<uint8_t> bytes = LargeProject();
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
  std::unique_ptr<DS_DocResManager> documentResources;  // the thread's current document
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
    std::unique_ptr<DS_SlideShow_Light> document = LoadProjectFile(widePath, documentResources);
    benchmark::DoNotOptimize(document.get());
    const auto t2 = Clock::now();
    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    loadSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    // The document's slides, then its resource manager (the thread's current document).
    document.reset();
    documentResources.reset();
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

}  // namespace
