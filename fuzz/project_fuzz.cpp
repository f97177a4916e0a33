// Fuzz entry point for the project loader. Every input is read as a project file is: the envelope with
// its version string compared, the document root with its slides and audio list, then the document's
// resource manager, through every class the program registers (the same registration the program makes
// at start-up). A malformed input must end in the loader's error, never a crash, a sanitizer report, a
// hang or an allocation the input cannot justify.
//
// Two modes, chosen once per process by the environment:
//   - without a device (default): the load only, as fast as the readers go;
//   - TESSAROLL_PROJECT_FUZZ_DEVICE=1: a headless device is made once (SDL's offscreen driver, software
//     OpenGL), and every project that loads has its first slide built and two frames moved and drawn,
//     as the player does with the first slide it shows.
// The same entry point runs under libFuzzer (scripts/fuzz project_fuzz) and in the normal test build,
// where project_fuzz_replay replays the kept corpus (tests/data/project_corpus) and every input that
// once failed (tests/data/fuzz/project_fuzz-*.bin) in both modes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "app/player.h"
#include "app/playlist_backend.h"
#include "app/program.h"
#include "core/resource_buffer.h"
#include "document/doc_res_manager.h"
#include "document/go_to_slide.h"
#include "document/project_loader.h"
#include "document/resource_module.h"
#include "document/slide_show.h"
#include "platform/device/device.h"
#include "platform/module/modules.h"
#include "platform/window/window.h"
#include "render/context_slots.h"
#include "render/render_context.h"
#include "render/time_context.h"

namespace {

// Frames moved after the first slide is built: the first starts the slide's clock, the second steps it.
constexpr double kFirstFrameTime = 1000.0;
constexpr double kSecondFrameTime = 1000.1;

class ProjectHarness {
 public:
  ProjectHarness() : program_(std::make_unique<SilentPlaylistBackend>()) {
#ifdef TESSAROLL_COMMON_RES_DLL
    platform::SetModuleSearchPath({std::filesystem::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
#endif
    renderContext_.sceneView = std::make_unique<DS_SceneView>();
    SetCurrentRenderContext(&renderContext_);
    document::SetFallbackRenderContext(&renderContext_);
    SetCurrentTimeContext(&timeContext_);
    const char* mode = std::getenv("TESSAROLL_PROJECT_FUZZ_DEVICE");
    if (mode && std::string(mode) == "1") MakeDevice();
  }

  ~ProjectHarness() {
    SetCurrentDocumentSlot(nullptr);
    program_.Player().Shutdown();
    SetCurrentTimeContext(nullptr);
    SetCurrentRenderContext(nullptr);
    document::SetFallbackRenderContext(nullptr);
  }

  void Run(std::span<const uint8_t> input) {
    // The resource manager read with a project belongs to it: the next input starts from none.
    std::unique_ptr<DS_DocResManager> resources;
    std::unique_ptr<DS_SlideShow_Light> show;
    try {
      ResourceBuffer source;
      source.SetMemory(input);
      show = ReadProject(source, true, resources);
      if (show && device_) Play(*show);
    } catch (...) {
      // The loader's errors (DS_Error, the unopenable-source value) are what a malformed input gives.
    }
    show.reset();
    SetPlayingDocument(nullptr);
    SetCurrentDocumentSlot(nullptr);
    resources.reset();
    // Every time controller the project made is still listed in the time context, now without a
    // target: the player's next frame drops them, and so does this step (at the last frame's time, so
    // the clock does not move). Kept, they would pile up from input to input, and each input would
    // end with more allocations than it freed, which costs a full leak scan every time.
    if (DS_TimeContext* time = CurrentTimeContext()) time->Advance(static_cast<float>(kSecondFrameTime));
  }

 private:
  void MakeDevice() {
    // The headless setting the tests use, unless the caller chose otherwise.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    // SDL would take SIGINT and SIGTERM for its quit event, which nothing here reads, and the fuzzer
    // then leaves them to it: a run could not be stopped, nor print its figures.
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
    std::string error;
    window_ = platform::Window::Create(MainWindowOptions(), &error);
    if (!window_ || !program_.Player().InitDevice(*window_, true)) {
      std::fprintf(stderr, "project_fuzz: no headless device (%s)\n", error.c_str());
      std::abort();
    }
    device_ = program_.Player().Framework().GetDevice();
  }

  // What the player does with a document it starts: builds the slide that shows first, then moves and
  // draws its frames.
  void Play(DS_SlideShow_Light& show) {
    SetPlayingDocument(&show);
    show.BuildNextSlide();
    for (double time : {kFirstFrameTime, kSecondFrameTime}) {
      show.FrameMove(static_cast<float>(time));
      if (SUCCEEDED(device_->BeginScene())) {
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        show.Render(0);
      }
      device_->EndScene();
    }
  }

  std::unique_ptr<platform::Window> window_;  // outlives the player's device, as in the program
  Program program_;  // registers every subsystem's classes and installs the program's resources
  DS_RenderContext renderContext_;
  DS_TimeContext timeContext_;
  platform::Device* device_ = nullptr;
};

ProjectHarness& Harness() {
  static ProjectHarness harness;
  return harness;
}

}  // namespace

// libFuzzer calls this once before the first input: the program's set-up is not timed as an input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Harness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness().Run(std::span<const uint8_t>(data, size));
  return 0;
}
