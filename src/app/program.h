#pragma once
// The process shell: the process-wide objects, the main window, the start wrapper that turns any
// failure of the player's start into one message box, the window procedure that routes the pointer
// and keys, and the main loop that renders whenever no event waits.
#include <memory>
#include <optional>
#include <string>

#include "app/audio_backend.h"
#include "app/player.h"
#include "app/playlist_backend.h"
#include "platform/image/image.h"
#include "platform/window/window.h"
#include "render/render_context.h"
#include "render/time_context.h"

class Program {
 public:
  // The process-wide objects, in this order: the main render context with a fresh scene view, the
  // player, the main time context. Every subsystem's classes are registered, and the program's
  // resources and the resource-module lookup installed.
  explicit Program(std::unique_ptr<PlaylistBackend> backend = std::make_unique<AudioPlaylistBackend>());
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The entry point's work: the window, the player's start, then the loop until the window closes.
  // 0 after the loop, 1 when the window or the player's start failed.
  int Run(const qvk_string* path);

  // Creates the main window (caption and client size from the program's strings 6, 7 and 8, reduced
  // to fit the screen), hidden, then starts the player on it. False when either fails, with the reason on
  // stderr.
  bool CreateMainWindow(const qvk_string* path);
  // The start wrapper: the player's Open in a handler that catches everything; any exception shows the
  // one message box, after a line on stderr that says why (the loader's LastLoadFailure). False when the
  // player did not start; a device that could not be made is told on stderr, with no box.
  bool StartPlayer(const qvk_string* path);
  // One pass of the loop: the next event if one waits, else an idle render pass. False once the
  // program was asked to end.
  bool Step();
  // The window procedure.
  void HandleEvent(const platform::WindowEvent& event);

  DS_Player& Player() { return *player_; }
  platform::Window* Window() { return window_.get(); }
  bool QuitRequested() const { return quit_; }

 private:
  // The current slide's first list of render objects; null before a document shows a slide.
  const RenderObjectList* PointerTargets() const;
  void OnPointerMove(int x, int y);
  void OnLeftButtonDown(int x, int y);

  DS_RenderContext mainRenderContext_;
  std::unique_ptr<PlaylistBackend> backend_;
  std::unique_ptr<platform::Window> window_;  // outlives the player's device
  std::unique_ptr<DS_Player> player_;
  DS_TimeContext mainTimeContext_;
  bool quit_ = false;
};

// The caption and client size the program's string table gives the main window: entry 6 (at most 260
// units), entries 7 and 8 read as decimal integers.
platform::WindowOptions MainWindowOptions();

// The program's icon resource `id` (its directory names its pictures, each stored as a picture file):
// the widest picture that decodes, as one level of A8R8G8B8. Nothing when there is none.
std::optional<platform::Image> ProgramIcon(uint32_t id);

// One line on stderr for a person to act on: "tessaroll: " and the text; nothing for an empty text.
void ReportProblem(const std::string& text);

// The entry point: the project path is the first argument, if any (further ones are ignored). An
// exception that leaves the program ends it with 1. SIGINT, SIGTERM, SIGHUP and the other request signals end the
// loop as a key press does (exit code 0), or close the start failure's message box (exit code 1); one that comes
// while a project is read, a slide built or a particle system pre-run ends the program there, with exit code 0.
int RunProgram(int argc, char** argv);
