// The set-up the benchmarks that run the whole player share: a window of the measured size on the headless
// display, and the player started on it.
#pragma once

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/player.h"
#include "app/program.h"
#include "common/virtual_display.h"
#include "platform/sys/strings.h"
#include "platform/window/window.h"

namespace bench {

// A window of width x height; null, with the benchmark skipped, where none could be made. The headless
// display is smaller than some of the sizes measured: the window is given its size back.
inline std::unique_ptr<platform::Window> PlayerWindow(benchmark::State& state, int width, int height) {
  std::string error;
  std::unique_ptr<platform::Window> window = platform::Window::Create({"bench", {width, height}}, &error);
  if (!window) {
    state.SkipWithError(("no window: " + error).c_str());
    return nullptr;
  }
  SDL_SetWindowSize(window->handle(), width, height);
  return window;
}

// A 1280 x 720 window on `display` (the size the load benchmarks' displays have). For the player, `forPlayer`
// shows it full screen before the clock, as the player will ask: without a window manager (none runs on the
// virtual display) SDL waits some 100 ms for one to carry the switch out, a wait no user's start pays; the
// player then finds both done. Null when it cannot be made so.
inline std::unique_ptr<platform::Window> WindowOn(const VirtualDisplay& display, bool forPlayer) {
  display.Use();
  std::string error;
  std::unique_ptr<platform::Window> window = platform::Window::Create({"bench", {1280, 720}}, &error);
  if (!window) return nullptr;
  SDL_SetWindowSize(window->handle(), 1280, 720);
  if (!forPlayer) return window;
  window->Show();
  if (!window->SetFullScreen(true)) return nullptr;
  return window;
}

// Opens the player of `program` on `window` with the project file at `path` (none where null), its
// framework never sleeping between frames; false, with the benchmark skipped, where it did not start.
inline bool StartPlayer(benchmark::State& state, Program& program, platform::Window& window,
                        const qvk_string* path) {
  platform::Framework& framework = program.Player().Framework();
  framework.SetSleepFunction([](uint32_t) {});
  if (program.Player().Open(window, path) != 1 || framework.GetDevice() == nullptr) {
    state.SkipWithError("the player did not start");
    return false;
  }
  return true;
}

}  // namespace bench
