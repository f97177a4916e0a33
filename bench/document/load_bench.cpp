// Loading a large project (tens of MB of pictures in the document's image table) against reading the
// same file's bytes plainly, in one run. Each iteration reads the file with one fread into fresh memory
// (what a program reading the file must pay, page faults included), then into memory written before
// (the bare copy from the page cache), then loads it with the project loader; the counters give the
// rates and the ratios load rate / read rate (1 means loading costs no more than reading).
//
// What a user waits for is the first picture: the time from the player's opening of a project file (the
// demo project, and the large project of pictures) to its first frame presented, against the floor that the
// load order sets, measured in the same run: what a plain GL program pays for its first frame, the file read
// plainly into fresh memory, plus the decoding of each picture the reading makes, each decoded alone on a
// device; the opening and its floor each in a fresh process, both on a virtual display of 1280 x 720, which
// the player, opening a file full screen, takes as its size. The player builds the slide that shows first
// before its first frame and the others in the frames after it, so the first frame pays for the first
// slide's build (its background decoded among it, shown apart) and not for the others'.
//
// The same for a project of one slide that shows a camera photograph (6000 x 4000, JPEG), against the floor of
// reading the file and decoding the photograph alone, with the peak memory of each.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "archive_writer/records_document.h"
#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "audio/register_classes.h"
#include "common/photo_project.h"
#include "common/player_bench.h"
#include "common/virtual_display.h"
#include "demo_project/demo_project.h"
#include "demo_project/pictures.h"
#include "document/doc_res_manager.h"
#include "document/project_loader.h"
#include "document/register_classes.h"
#include "document/slide_show.h"
#include "fx/register_classes.h"
#include "geometry/register_classes.h"
#include "lights/register_classes.h"
#include "objects/register_classes.h"
#include "particles/register_classes.h"
#include "platform/device/device.h"
#include "platform/module/modules.h"
#include "platform/sys/clock.h"
#include "platform/sys/guid.h"
#include "platform/window/window.h"
#include "render/time_context.h"
#include "sprites/register_classes.h"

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
    const std::vector<uint8_t>& picture = pictures[static_cast<size_t>(i) % pictures.size()];
    total += picture.size();
    bench::AddPictureSlide(project, media, link, picture);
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

// A picture decoded on the way to the first frame: the GUID images the reading makes, and the first slide's
// background, which its build decodes.
struct StartPicture {
  ImageFrameList frames;
  bool gif = false;
  DWORD filter = D3DX_DEFAULT;
};

struct StartPictures {
  std::vector<StartPicture> read;  // the floor's
  std::vector<StartPicture> firstSlide;
};

// Read here without a device, so that nothing is decoded: only the bytes and how each is decoded.
StartPictures PicturesOfTheStart(const ProjectFile& project) {
  StartPictures pictures;
  std::unique_ptr<DS_DocResManager> documentResources;  // the thread's current document
  std::unique_ptr<DS_SlideShow_Light> document =
      LoadProjectFile(platform::WideFromPath(project.path), documentResources);
  if (document && CurrentDocument()) {
    const auto& table = CurrentDocument()->ImageBytes();
    if (!document->slides.empty()) {
      const DS_2D_Light& light = document->slides.front()->Renderer();
      const auto bytes = table.find(light.imageLink.Key());
      if (bytes != table.end())
        pictures.firstSlide.push_back({bytes->second, light.imageLink.GetExtension() == u".gif", D3DX_DEFAULT});
    }
    for (const auto& entry : CurrentDocument()->TexturesByGuid()) {
      const auto bytes = table.find({platform::GuidToString(entry.first), 0});
      if (bytes != table.end()) pictures.read.push_back({bytes->second, false, D3DX_FILTER_TRIANGLE});
    }
  }
  // The document's slides, then its resource manager.
  document.reset();
  documentResources.reset();
  return pictures;
}

// Decodes `pictures` one by one on the current device, each finished before the next; the seconds spent.
// Every picture is held to the end, as the start holds them.
double DecodeAlone(const std::vector<StartPicture>& pictures) {
  std::vector<LoadedImage> images(pictures.size());
  double seconds = 0.0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const StartPicture& picture = pictures[i];
    const auto d0 = Clock::now();
    DS_DocResManager::DecodeFrames(images[i], picture.frames, picture.gif, picture.filter);
    glFinish();
    seconds += std::chrono::duration<double>(Clock::now() - d0).count();
  }
  return seconds;
}

// Runs `measure` in a child process of its own and gives back the seconds it writes (empty on failure).
// A fresh process pays what a user's start pays once: the GL driver's loading and start, code paged in,
// fresh memory, every program compiled for the first time.
std::vector<double> InFreshProcess(size_t count, const std::function<bool(std::vector<double>&)>& measure) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::vector<double> seconds;
    const bool ok = measure(seconds) && seconds.size() == count;
    const size_t bytes = seconds.size() * sizeof(double);
    if (ok && ::write(fds[1], seconds.data(), bytes) != static_cast<ssize_t>(bytes)) std::_Exit(1);
    std::_Exit(ok ? 0 : 1);  // no exit handlers: they belong to the parent (the project files among them)
  }
  ::close(fds[1]);
  std::vector<double> seconds(count);
  const ssize_t got = child > 0 ? ::read(fds[0], seconds.data(), count * sizeof(double)) : -1;
  ::close(fds[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  if (got != static_cast<ssize_t>(count * sizeof(double)) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  return seconds;
}

// CPU time of the whole process (every thread, the GL driver's among them), which a loaded machine does not
// stretch.
double ProcessCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// What any GL program pays to show its first picture, from a window made: the context, one textured
// full-window quad (a program compiled, a texture made and read) and the present.
double PlainGlFirstFrame(platform::Window& window, std::unique_ptr<platform::GlContext>& context) {
  const auto t0 = Clock::now();
  std::string error;
  context = window.CreateGlContext(&error);
  if (!context) return -1.0;
  static const char* const kVertex =
      "#version 450\nout vec2 uv;\nvoid main() {\n  uv = vec2(gl_VertexID & 1, gl_VertexID >> 1);\n"
      "  gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);\n}\n";
  static const char* const kPixel =
      "#version 450\nin vec2 uv;\nlayout(binding = 0) uniform sampler2D picture;\nout vec4 colour;\n"
      "void main() { colour = texture(picture, uv); }\n";
  const GLuint program = glCreateProgram();
  for (const auto& [kind, text] : {std::pair{GL_VERTEX_SHADER, kVertex}, std::pair{GL_FRAGMENT_SHADER, kPixel}}) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  const uint32_t texel[4] = {0xFF2040C0u, 0xFF40C020u, 0xFFC02040u, 0xFFFFFFFFu};
  GLuint texture = 0, vertexArray = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, GL_RGBA8, 2, 2);
  glTextureSubImage2D(texture, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glCreateVertexArrays(1, &vertexArray);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(program);
  glBindTextureUnit(0, texture);
  glBindVertexArray(vertexArray);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  context->SwapBuffers();
  glFinish();
  const double seconds = Since(t0);
  glBindVertexArray(0);
  glUseProgram(0);
  glDeleteVertexArrays(1, &vertexArray);
  glDeleteTextures(1, &texture);
  glDeleteProgram(program);
  return seconds;
}

// From opening a project file to its first frame presented, through the player (window, framework, device,
// document), full screen on a virtual X server of 1280 x 720 (the headless driver's fixed desktop, 1024 x 768,
// would give the player another size than its floor, and 16:9 pictures border bands). Argument 0: the demo
// project; 1: the large project of pictures.
//
// Each opening runs in a process of its own, as a user's start does, and so does its floor: in a fresh
// process of the same start, a plain GL program's first frame (the context, a textured quad, the present:
// what every GL program pays once, the driver's start among it), then the file read plainly into fresh
// memory, then each picture the reading makes, decoded alone on a device. Both processes make their window,
// of 1280 x 720 on the same display, before the clock starts (the player's shown full screen). Apart from the
// floor, the same process decodes the first slide's background alone (first_slide_decode_ms): part of what the
// first frame pays beyond the floor.
void BM_FirstFrame(benchmark::State& state) {
  static ProjectFile demo(demo_project::BuildDemoProject(), "demo");
  static ProjectFile large;
  const ProjectFile& project = state.range(0) == 0 ? demo : large;
  const qvk_string widePath = platform::WideFromPath(project.path);
  platform::SetModuleSearchPath({fs::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
  // Every class the player registers: the demo project holds objects of every family.
  RegisterParticleClasses();
  RegisterObjectsClasses();
  RegisterSpritesClasses();
  RegisterAudioClasses();
  RegisterFxClasses();
  RegisterLightsClasses();
  const StartPictures pictures = PicturesOfTheStart(project);
  static const bench::VirtualDisplay display(1280, 720);
  if (!display.Ready()) {
    state.SkipWithError("no Xvfb server");
    return;
  }
  double firstSeconds = 0.0, glSeconds = 0.0, readSeconds = 0.0, decodeSeconds = 0.0;
  double firstCpuSeconds = 0.0, floorCpuSeconds = 0.0, firstSlideDecodeSeconds = 0.0;
  for (auto _ : state) {
    const std::vector<double> first = InFreshProcess(2, [&](std::vector<double>& out) {
      const std::unique_ptr<platform::Window> window = bench::WindowOn(display, true);
      if (!window) return false;
      platform::ManualClock clock(1000.0);
      platform::ScopedClock scopedClock(clock);
      Program program;  // its device goes before the window's context
      platform::Framework& framework = program.Player().Framework();
      framework.SetSleepFunction([](uint32_t) {});
      const double cpu0 = ProcessCpuSeconds();
      const auto t0 = Clock::now();
      if (program.Player().Open(*window, &widePath) != 1 || framework.GetDevice() == nullptr) return false;
      framework.Render3DEnvironment();
      glFinish();
      out.push_back(Since(t0));
      out.push_back(ProcessCpuSeconds() - cpu0);
      program.Player().Shutdown();
      return true;
    });
    const std::vector<double> floor = InFreshProcess(5, [&](std::vector<double>& out) {
      const std::unique_ptr<platform::Window> window = bench::WindowOn(display, false);
      if (!window) return false;
      double cpu = ProcessCpuSeconds();
      std::unique_ptr<platform::GlContext> context;
      const double gl = PlainGlFirstFrame(*window, context);
      if (gl < 0.0) return false;
      out.push_back(gl);
      const auto r0 = Clock::now();
      benchmark::DoNotOptimize(ReadPlainly(project.path, project.size).get());
      out.push_back(Since(r0));
      cpu = ProcessCpuSeconds() - cpu;
      D3DPRESENT_PARAMETERS params;
      params.BackBufferWidth = 1280;
      params.BackBufferHeight = 720;
      std::string error;
      std::unique_ptr<platform::Device> device = platform::Device::Create(*context, params, &error);
      if (!device) return false;
      SetCurrentDevice(device.get());
      cpu -= ProcessCpuSeconds();
      out.push_back(DecodeAlone(pictures.read));
      cpu += ProcessCpuSeconds();
      out.push_back(cpu);
      out.push_back(DecodeAlone(pictures.firstSlide));
      SetCurrentDevice(nullptr);
      return true;
    });
    if (first.empty() || floor.empty()) {
      state.SkipWithError("the player or its floor did not start");
      return;
    }
    state.SetIterationTime(first[0]);
    firstSeconds += first[0];
    glSeconds += floor[0];
    readSeconds += floor[1];
    decodeSeconds += floor[2];
    firstCpuSeconds += first[1];
    floorCpuSeconds += floor[3];
    firstSlideDecodeSeconds += floor[4];
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["project_MB"] = static_cast<double>(project.size) / (1 << 20);
  state.counters["pictures"] = static_cast<double>(pictures.read.size());
  state.counters["first_frame_ms"] = firstSeconds / n * 1e3;
  state.counters["gl_first_frame_ms"] = glSeconds / n * 1e3;
  state.counters["read_ms"] = readSeconds / n * 1e3;
  state.counters["decode_ms"] = decodeSeconds / n * 1e3;
  state.counters["first_slide_decode_ms"] = firstSlideDecodeSeconds / n * 1e3;
  // target: at most 1.5
  state.counters["first_frame_over_floor"] = firstSeconds / (glSeconds + readSeconds + decodeSeconds);
  // The same in CPU time of each process, for a machine under load.
  state.counters["first_frame_cpu_ms"] = firstCpuSeconds / n * 1e3;
  state.counters["floor_cpu_ms"] = floorCpuSeconds / n * 1e3;
  state.counters["first_frame_over_floor_cpu"] = firstCpuSeconds / floorCpuSeconds;
}
BENCHMARK(BM_FirstFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Resident memory of this process now and at its peak since the peak was last reset, in bytes (from
// /proc/self/status); 0 where unknown.
struct Resident {
  double now = 0.0, peak = 0.0;
};
Resident ReadResident() {
  Resident r;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return r;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) r.now = std::atof(line + 6) * 1024.0;
    if (std::strncmp(line, "VmHWM:", 6) == 0) r.peak = std::atof(line + 6) * 1024.0;
  }
  std::fclose(status);
  return r;
}

// Starts the peak over from the memory resident now, so that the peak measures what follows (a forked child
// starts with its parent's peak).
void ResetResidentPeak() {
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

// A project of one slide showing a camera photograph of 6000 x 4000 (a JPEG), from opening the file to the
// first frame presented, against its floor, in the same run: a plain GL program's first frame, the file read
// plainly into fresh memory and the photograph decoded alone (stb_image, to the four channels the player asks
// for). Each in a fresh process on the virtual display of 1280 x 720, the player full screen, as in
// BM_FirstFrame. Beside the times, the memory each costs: the peak resident memory of the process above what it
// held before the clock started (first_frame_peak_MB, floor_peak_MB), and their ratio. Medians of the
// iterations; the target is first_frame_over_floor at most 1.5, and peak_over_floor near 1.
void BM_PhotoFirstFrame(benchmark::State& state) {
  static const std::vector<uint8_t> jpeg = bench::PaintPhotoJpeg(6000, 4000);
  static ProjectFile photo(bench::PhotoProject(jpeg), "photo");
  const qvk_string widePath = platform::WideFromPath(photo.path);
  platform::SetModuleSearchPath({fs::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
  // Where the photograph's bytes lie in the file, for the floor's decoding.
  size_t jpegAt = 0;
  {
    const std::unique_ptr<uint8_t[]> bytes = ReadPlainly(photo.path, photo.size);
    const uint8_t* found = std::search(bytes.get(), bytes.get() + photo.size, jpeg.begin(), jpeg.end());
    if (found == bytes.get() + photo.size) {
      state.SkipWithError("the photograph is not stored whole");
      return;
    }
    jpegAt = static_cast<size_t>(found - bytes.get());
  }
  static const bench::VirtualDisplay display(1280, 720);
  if (!display.Ready()) {
    state.SkipWithError("no Xvfb server");
    return;
  }
  std::vector<double> first, firstCpu, firstPeak, gl, read, decode, floorCpu, floorPeak;
  // TESSAROLL_FIRST_FRAME_UNREHEARSED=1 opens the project without drawing its first frame ahead (for runs that
  // compare both ways).
  const char* unrehearsed = std::getenv("TESSAROLL_FIRST_FRAME_UNREHEARSED");
  DS_Player::rehearseFirstFrame = unrehearsed == nullptr || std::strcmp(unrehearsed, "1") != 0;
  state.counters["rehearsed"] = DS_Player::rehearseFirstFrame ? 1.0 : 0.0;
  for (auto _ : state) {
    const std::vector<double> opened = InFreshProcess(3, [&](std::vector<double>& out) {
      const std::unique_ptr<platform::Window> window = bench::WindowOn(display, true);
      if (!window) return false;
      platform::ManualClock clock(1000.0);
      platform::ScopedClock scopedClock(clock);
      Program program;
      platform::Framework& framework = program.Player().Framework();
      framework.SetSleepFunction([](uint32_t) {});
      ResetResidentPeak();
      const double held = ReadResident().now;
      const double cpu0 = ProcessCpuSeconds();
      const auto t0 = Clock::now();
      if (program.Player().Open(*window, &widePath) != 1 || framework.GetDevice() == nullptr) return false;
      framework.Render3DEnvironment();
      glFinish();
      out.push_back(Since(t0));
      out.push_back(ProcessCpuSeconds() - cpu0);
      out.push_back(ReadResident().peak - held);
      program.Player().Shutdown();
      return true;
    });
    const std::vector<double> floor = InFreshProcess(5, [&](std::vector<double>& out) {
      const std::unique_ptr<platform::Window> window = bench::WindowOn(display, false);
      if (!window) return false;
      ResetResidentPeak();
      const double held = ReadResident().now;
      const double cpu0 = ProcessCpuSeconds();
      std::unique_ptr<platform::GlContext> context;
      const double glSeconds = PlainGlFirstFrame(*window, context);
      if (glSeconds < 0.0) return false;
      out.push_back(glSeconds);
      const auto r0 = Clock::now();
      const std::unique_ptr<uint8_t[]> bytes = ReadPlainly(photo.path, photo.size);
      out.push_back(Since(r0));
      const auto d0 = Clock::now();
      int w = 0, h = 0, channels = 0;
      stbi_uc* pixels =
          stbi_load_from_memory(bytes.get() + jpegAt, static_cast<int>(jpeg.size()), &w, &h, &channels, 4);
      benchmark::DoNotOptimize(pixels);
      out.push_back(Since(d0));
      out.push_back(ProcessCpuSeconds() - cpu0);
      out.push_back(ReadResident().peak - held);
      const bool decoded = pixels != nullptr && w == 6000 && h == 4000;
      stbi_image_free(pixels);
      return decoded;
    });
    if (opened.empty() || floor.empty()) {
      state.SkipWithError("the player or its floor did not start");
      return;
    }
    state.SetIterationTime(opened[0]);
    first.push_back(opened[0]);
    firstCpu.push_back(opened[1]);
    firstPeak.push_back(opened[2]);
    gl.push_back(floor[0]);
    read.push_back(floor[1]);
    decode.push_back(floor[2]);
    floorCpu.push_back(floor[3]);
    floorPeak.push_back(floor[4]);
  }
  std::vector<double> floorSeconds;
  for (size_t i = 0; i < gl.size(); ++i) floorSeconds.push_back(gl[i] + read[i] + decode[i]);
  constexpr double kMB = 1 << 20;
  state.counters["photo_MB"] = static_cast<double>(jpeg.size()) / kMB;
  state.counters["first_frame_ms"] = Median(first) * 1e3;
  state.counters["gl_first_frame_ms"] = Median(gl) * 1e3;
  state.counters["read_ms"] = Median(read) * 1e3;
  state.counters["decode_ms"] = Median(decode) * 1e3;
  state.counters["floor_ms"] = Median(floorSeconds) * 1e3;
  state.counters["first_frame_over_floor"] = Median(first) / Median(floorSeconds);  // target: at most 1.5
  state.counters["first_frame_cpu_ms"] = Median(firstCpu) * 1e3;
  state.counters["floor_cpu_ms"] = Median(floorCpu) * 1e3;
  state.counters["first_frame_over_floor_cpu"] = Median(firstCpu) / Median(floorCpu);
  state.counters["first_frame_peak_MB"] = Median(firstPeak) / kMB;
  state.counters["floor_peak_MB"] = Median(floorPeak) / kMB;
  state.counters["peak_over_floor"] = Median(firstPeak) / Median(floorPeak);
}
BENCHMARK(BM_PhotoFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
