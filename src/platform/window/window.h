// The main window on SDL2: created hidden with a client size and caption, reduced to fit the screen keeping its
// aspect ratio and centred; full screen on request; pointer, keys and cursor; the OpenGL context the device
// draws with. Under SDL's offscreen driver the same code runs with no display (EGL).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/device/gl_context.h"

struct SDL_Window;

namespace platform {

struct ClientSize {
  int width = 0;
  int height = 0;
  bool operator==(const ClientSize&) const = default;
};

// Reduces a client size to fit a screen of screenWidth x screenHeight, keeping the aspect ratio: a too wide
// size takes the screen's width and its height shrinks in proportion (single precision, truncated towards zero);
// then a still too tall size takes the screen's height and its width shrinks the same way.
ClientSize FitClientToScreen(ClientSize size, int screenWidth, int screenHeight);

enum class CursorShape { kArrow, kHand };

struct WindowEvent {
  enum class Type {
    kNone,
    kQuit,   // the application was asked to end (a request signal such as SIGINT, SIGTERM or SIGHUP, the last
             // window closed)
    kClose,  // the window's close box
    kKeyDown,
    kMouseMove,
    kMouseButtonDown,
    kMouseButtonUp,
    kExposed,      // the window needs painting
    kSizeChanged,  // the drawable size changed (width, height)
    kApp,          // an event posted with PostAppEvent (code)
  };
  Type type = Type::kNone;
  int x = 0, y = 0;           // pointer position in client pixels
  int button = 0;             // 1 left, 2 middle, 3 right
  int32_t key = 0;            // SDL key code
  bool systemKey = false;     // a key pressed with Alt held, or F10 (not an ordinary key press)
  int width = 0, height = 0;  // new drawable size
  int32_t code = 0;           // code of an application event
};

struct WindowOptions {
  std::string caption;
  ClientSize clientSize;
};

class Window {
 public:
  // Creates the window hidden, with an OpenGL-capable surface, sized by FitClientToScreen against the usable
  // screen area (less the window frame) and centred in it. nullptr and a message in `error` on failure, SDL's
  // own words among it. Without a display SDL's drivers that show nothing are not used unless
  // SDL_VIDEODRIVER names one: the window fails instead.
  static std::unique_ptr<Window> Create(const WindowOptions& options, std::string* error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void Show();
  bool IsVisible() const;
  std::string Caption() const;
  ClientSize GetClientSize() const;
  // The size of the desktop of the display the window is on: a full-screen back buffer takes it.
  ClientSize DesktopSize() const;
  void Position(int* x, int* y) const;
  // Full screen at the desktop's resolution, or back to the window.
  bool SetFullScreen(bool fullScreen);
  bool IsFullScreen() const;

  // The window's icon: `width` x `height` pixels, four bytes B, G, R, A each, rows top to bottom.
  // Ignored when the pixels do not fill that size.
  void SetIcon(const uint8_t* bgra, size_t bytes, int width, int height);

  void SetCursor(CursorShape shape);
  CursorShape Cursor() const { return cursor_; }
  void ShowCursor(bool show);
  // Keeps the pointer inside the window (used in full screen).
  void ConfineCursor(bool confine);
  // Pointer position in client pixels.
  void CursorPosition(int* x, int* y) const;

  // Asks for a paint: a kExposed event for this window reaches the loop.
  void RequestPaint();
  // Takes the next pending event; false when none is waiting.
  bool PollEvent(WindowEvent* event);

  // An OpenGL 4.5 core context on this window. nullptr and a message in `error` on failure.
  std::unique_ptr<GlContext> CreateGlContext(std::string* error);

  SDL_Window* handle() const { return window_; }

 private:
  Window() = default;
  SDL_Window* window_ = nullptr;
  void* arrow_ = nullptr;
  void* hand_ = nullptr;
  CursorShape cursor_ = CursorShape::kArrow;
  // Moved on by every event that may change the drawable's size (a size change, an expose, full screen on or
  // off): until this moment of the steady clock (nanoseconds) the window's GL context asks the window system
  // for the size on every call, and keeps its last answer afterwards.
  std::shared_ptr<std::atomic<int64_t>> drawableUnsettledUntil_ = std::make_shared<std::atomic<int64_t>>(0);
  void DrawableMayChange();
  ClientSize windowedSize_;  // the client size and place to return to when full screen ends
  int windowedX_ = 0, windowedY_ = 0;
};

// Sets the cursor of the program's window (the window created last that still lives) from code that
// does not hold the window: a scene item under the pointer asks for the hand. Nothing without a window.
void SetPointerCursor(CursorShape shape);

// Whether an end the user asked for waits among the events of the program's window (the window created last that
// still lives): a key that is not a system key, the window's close button, or a request to quit. Takes in what
// the window system has sent first, and leaves every event queued for PollEvent. False without a window. Call it
// on the thread that takes the window's events.
bool EndAskedAmongEvents();

// Posts an application event (WindowEvent::Type::kApp with `code`) to the main loop; safe from any thread.
void PostAppEvent(int32_t code);

enum class MessageBoxIcon { kError, kWarning, kInformation };

// Prints "caption: text" to stderr, then shows a message box when a display someone may see exists (not SDL's
// offscreen or dummy driver, nor a display TESSAROLL_DISPLAY_UNSEEN=1 says nobody sees) and waits until it is
// closed: by its button, or by a request signal taken over with TakeOverTerminationSignals, which closes it.
void ShowMessageBox(const std::string& text, const std::string& caption, MessageBoxIcon icon);

// For a program's main, before anything else: when this process was started by ShowMessageBox to show its
// parent's box, shows it and ends the process; otherwise returns, and lets ShowMessageBox show this
// program's boxes from a fresh copy of it (without this call it shows them from a fork of the caller).
void RunMessageBoxProcess(int argc, char** argv);

}  // namespace platform
