#include "platform/window/window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>
// Xlib's name for a query class, which is our cursor type's name.
#undef CursorShape
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sys/diagnostics.h"
#include "platform/window/termination.h"

namespace platform {
namespace {

// SDL's video subsystem runs while any window lives; the last window shuts it down, which ends the GL driver's
// threads before the process exits.
int gVideoUsers = 0;

// Video drivers that show nothing: SDL falls back to them when no display can be reached, and a player would
// then play where nobody sees it. They are used only when SDL_VIDEODRIVER names them.
bool ShowsNothing(const char* driver) {
  return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
         std::strcmp(driver, "evdev") == 0;
}

// Unless SDL_VIDEODRIVER chooses, SDL may pick only a driver that shows its windows.
void LimitVideoDriversToDisplays() {
  if (std::getenv("SDL_VIDEODRIVER")) return;
  std::string drivers;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* driver = SDL_GetVideoDriver(i);
    if (!driver || ShowsNothing(driver)) continue;
    if (!drivers.empty()) drivers += ',';
    drivers += driver;
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

bool AcquireVideo(std::string* error) {
  if (gVideoUsers == 0) {
    LimitVideoDriversToDisplays();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      if (error) {
        *error = std::string("no display to open a window on (SDL: ") + SDL_GetError() +
                 "); set DISPLAY or WAYLAND_DISPLAY, or SDL_VIDEODRIVER=offscreen to play unseen";
      }
      return false;
    }
  }
  ++gVideoUsers;
  return true;
}

void ReleaseVideo() {
  if (--gVideoUsers == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// The window whose cursor SetPointerCursor changes: the one created last that still lives.
Window* gPointerWindow = nullptr;

Uint32 AppEventType() {
  static const Uint32 type = SDL_RegisterEvents(1);
  return type;
}

// Whether someone may see a message box: a display SDL can open a window on, which is not one nobody sees (a
// virtual X server that TESSAROLL_DISPLAY_UNSEEN set to 1 says is such, as scripts/play starts one).
bool HasDisplay() {
  const char* unseen = std::getenv("TESSAROLL_DISPLAY_UNSEEN");
  if (unseen && std::strcmp(unseen, "1") == 0) return false;
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return false;
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

// Keeps the loaded GL driver (Mesa's *_dri.so or libgallium, and the EGL/GLX vendor libraries) in memory until
// the process ends. Drivers are
// otherwise unloaded by an exit handler, before leak checkers run, which leaves the driver's own allocations
// without a module to attribute them to.
void PinGlDriver() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("_dri.so") != std::string::npos || name.find("libgallium") != std::string::npos ||
            name.find("_mesa.so") != std::string::npos) {
          dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}

// Hands the driver's error messages to the installed handler; other kinds of message are left alone, and so
// are the shader compiler's: a source that does not compile is an outcome the device reports itself (the
// compile status and log), not a faulty call.
void GLAPIENTRY OnGlDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                 const GLchar* message, const void*) {
  const DiagnosticHandler& handler = GlErrorHandler();
  if (type != GL_DEBUG_TYPE_ERROR || source == GL_DEBUG_SOURCE_SHADER_COMPILER || !handler) return;
  handler(std::string(message, length >= 0 ? static_cast<size_t>(length) : std::strlen(message)));
}

// With an error handler installed: the driver's debug output, synchronous so that a message arrives within
// the call that caused it.
void EnableGlDebugOutput() {
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  glDebugMessageCallback(OnGlDebugMessage, nullptr);
  glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
}

// Which window-system interface the context was made with: its drawable can be asked for its own size.
enum class GlInterface { kUnknown, kEgl, kGlx };

GlInterface CurrentGlInterface() {
  if (epoxy_has_egl() && eglGetCurrentContext() != EGL_NO_CONTEXT) return GlInterface::kEgl;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::strcmp(driver, "x11") == 0 && glXGetCurrentContext() != nullptr)
    return GlInterface::kGlx;
  return GlInterface::kUnknown;
}

// A context with no surface, for a worker thread (EGL with surfaceless contexts only).
class EglWorkerContext final : public GlWorkerContext {
 public:
  EglWorkerContext(SDL_GLContext context, EGLDisplay display) : context_(context), display_(display) {}
  ~EglWorkerContext() override { SDL_GL_DeleteContext(context_); }
  bool MakeCurrentHere() override {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context_)) == EGL_TRUE;
  }
  void ReleaseHere() override {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
  }

 private:
  SDL_GLContext context_;
  EGLDisplay display_;
};

// The same on GLX: a 4.5 core context made on the display connection SDL opened (SDL makes Xlib safe for threads)
// and current with no drawable, which GLX allows a context of GL 3.0 or later.
class GlxWorkerContext final : public GlWorkerContext {
 public:
  GlxWorkerContext(Display* display, GLXContext context) : display_(display), context_(context) {}
  ~GlxWorkerContext() override { glXDestroyContext(display_, context_); }
  bool MakeCurrentHere() override { return glXMakeContextCurrent(display_, None, None, context_) == True; }
  void ReleaseHere() override { glXMakeContextCurrent(display_, None, None, nullptr); }

 private:
  Display* display_;
  GLXContext context_;
};

std::unique_ptr<GlWorkerContext> CreateGlxWorkerContext(bool shareObjects) {
  Display* const display = glXGetCurrentDisplay();
  const GLXContext current = glXGetCurrentContext();
  if (display == nullptr || current == nullptr ||
      !epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_ARB_create_context")) {
    return nullptr;
  }
  // The current context's own configuration.
  int id = 0;
  if (glXQueryContext(display, current, GLX_FBCONFIG_ID, &id) != Success) return nullptr;
  const int wanted[] = {GLX_FBCONFIG_ID, id, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), wanted, &count);
  if (configs == nullptr) return nullptr;
  const GLXFBConfig config = count > 0 ? configs[0] : nullptr;
  // Xlib's own free for Xlib's memory (the library is loaded with the GL driver; this program does not link it).
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (auto* xFree = xlib ? reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XFree")) : nullptr) xFree(configs);
  if (xlib) dlclose(xlib);
  if (config == nullptr) return nullptr;
  const int attributes[] = {
      GLX_CONTEXT_MAJOR_VERSION_ARB,    4,   GLX_CONTEXT_MINOR_VERSION_ARB, 5, GLX_CONTEXT_PROFILE_MASK_ARB,
      GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
  const GLXContext context =
      glXCreateContextAttribsARB(display, config, shareObjects ? current : nullptr, True, attributes);
  if (context == nullptr) return nullptr;
  return std::make_unique<GlxWorkerContext>(display, context);
}

int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class SdlGlContext final : public GlContext {
 public:
  SdlGlContext(SDL_Window* window, SDL_GLContext context, std::shared_ptr<std::atomic<int64_t>> unsettledUntil)
      : window_(window),
        context_(context),
        interface_(CurrentGlInterface()),
        unsettledUntil_(std::move(unsettledUntil)) {}
  ~SdlGlContext() override { SDL_GL_DeleteContext(context_); }
  void MakeCurrent() override { SDL_GL_MakeCurrent(window_, context_); }
  void SwapBuffers() override { SDL_GL_SwapWindow(window_); }
  // The size the drawable has now. SDL's own figure is the size it asked for, which the window reaches only
  // when the window manager has carried the request out (a window made full screen as it is first shown grows
  // a moment later); a frame copied at SDL's figure into a drawable still smaller would show the picture's
  // bottom-left corner. So the drawable itself is asked, and SDL's figure serves only when it cannot answer.
  // With GLX that is a round trip to the X server, so it is asked on every call only for a while after the
  // window reports an event that may change the size (its size, an expose, full screen), since the server and
  // the driver may learn of the new size some frames after the event; otherwise once a second, in case a
  // change came with no event SDL passes on.
  void DrawableSize(uint32_t* width, uint32_t* height) const override {
    const int64_t now = SteadyNanoseconds();
    if (now >= unsettledUntil_->load() && now - askedAt_ < kReaskNanoseconds && cachedWidth_ > 0 &&
        cachedHeight_ > 0) {
      *width = cachedWidth_;
      *height = cachedHeight_;
      return;
    }
    askedAt_ = now;
    int w = 0, h = 0;
    if (interface_ == GlInterface::kEgl) {
      const EGLDisplay display = eglGetCurrentDisplay();
      const EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
      EGLint ew = 0, eh = 0;
      if (surface != EGL_NO_SURFACE && eglQuerySurface(display, surface, EGL_WIDTH, &ew) &&
          eglQuerySurface(display, surface, EGL_HEIGHT, &eh)) {
        w = ew;
        h = eh;
      }
    } else if (interface_ == GlInterface::kGlx) {
      Display* display = glXGetCurrentDisplay();
      const GLXDrawable drawable = glXGetCurrentDrawable();
      unsigned int gw = 0, gh = 0;
      if (display != nullptr && drawable != 0) {
        glXQueryDrawable(display, drawable, GLX_WIDTH, &gw);
        glXQueryDrawable(display, drawable, GLX_HEIGHT, &gh);
      }
      w = static_cast<int>(gw);
      h = static_cast<int>(gh);
    }
    if (w <= 0 || h <= 0) SDL_GL_GetDrawableSize(window_, &w, &h);
    *width = cachedWidth_ = static_cast<uint32_t>(std::max(w, 0));
    *height = cachedHeight_ = static_cast<uint32_t>(std::max(h, 0));
  }
  void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }
  std::unique_ptr<GlWorkerContext> CreateWorkerContext() override { return MakeWorkerContext(false); }
  std::unique_ptr<GlWorkerContext> CreateSharingWorkerContext() override { return MakeWorkerContext(true); }

 private:
  // A worker's context, sharing this one's objects when asked (this context is current: SDL shares with it).
  std::unique_ptr<GlWorkerContext> MakeWorkerContext(bool shareObjects) {
    if (interface_ == GlInterface::kGlx) return CreateGlxWorkerContext(shareObjects);
    if (interface_ != GlInterface::kEgl) return nullptr;
    const EGLDisplay display = eglGetCurrentDisplay();
    if (display == EGL_NO_DISPLAY || !epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")) {
      return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, shareObjects ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GLContext context = SDL_GL_CreateContext(window_);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    SDL_GL_MakeCurrent(window_, context_);
    if (!context) return nullptr;
    return std::make_unique<EglWorkerContext>(context, display);
  }

  SDL_Window* window_;
  SDL_GLContext context_;
  GlInterface interface_;
  std::shared_ptr<std::atomic<int64_t>> unsettledUntil_;
  static constexpr int64_t kReaskNanoseconds = 1'000'000'000;
  mutable int64_t askedAt_ = 0;
  mutable uint32_t cachedWidth_ = 0, cachedHeight_ = 0;
};

}  // namespace

ClientSize FitClientToScreen(ClientSize size, int screenWidth, int screenHeight) {
  if (screenWidth < size.width) {
    size.height = static_cast<int>(static_cast<float>(screenWidth) * static_cast<float>(size.height) /
                                   static_cast<float>(size.width));
    size.width = screenWidth;
  }
  if (screenHeight < size.height) {
    size.width = static_cast<int>(static_cast<float>(screenHeight) * static_cast<float>(size.width) /
                                  static_cast<float>(size.height));
    size.height = screenHeight;
  }
  return size;
}

std::unique_ptr<Window> Window::Create(const WindowOptions& options, std::string* error) {
  if (options.clientSize.width <= 0 || options.clientSize.height <= 0) {
    if (error) *error = "the window size must be positive";
    return nullptr;
  }
  if (!AcquireVideo(error)) return nullptr;
  std::unique_ptr<Window> window(new Window);
  // The device draws into its own framebuffers: the window surface needs no depth or stencil.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  window->window_ =
      SDL_CreateWindow(options.caption.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                       options.clientSize.width, options.clientSize.height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window->window_) {
    if (error) *error = std::string("the window could not be created: ") + SDL_GetError();
    ReleaseVideo();
    return nullptr;
  }
  // Fit the client area into the usable screen less the frame, and centre it there.
  const int display = std::max(SDL_GetWindowDisplayIndex(window->window_), 0);
  SDL_Rect usable{0, 0, options.clientSize.width, options.clientSize.height};
  SDL_GetDisplayUsableBounds(display, &usable);
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowBordersSize(window->window_, &top, &left, &bottom, &right);
  const int screenWidth = usable.w - left - right;
  const int screenHeight = usable.h - top - bottom;
  const ClientSize size = FitClientToScreen(options.clientSize, screenWidth, screenHeight);
  SDL_SetWindowSize(window->window_, size.width, size.height);
  SDL_SetWindowPosition(window->window_, usable.x + left + (screenWidth - size.width) / 2,
                        usable.y + top + (screenHeight - size.height) / 2);
  PinGlDriver();
  window->arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  window->hand_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
  AppEventType();
  gPointerWindow = window.get();
  return window;
}

Window::~Window() {
  if (gPointerWindow == this) gPointerWindow = nullptr;
  if (arrow_) SDL_FreeCursor(static_cast<SDL_Cursor*>(arrow_));
  if (hand_) SDL_FreeCursor(static_cast<SDL_Cursor*>(hand_));
  if (window_) {
    SDL_DestroyWindow(window_);
    ReleaseVideo();
  }
}

void Window::Show() {
  SDL_ShowWindow(window_);
}

bool Window::IsVisible() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0;
}

std::string Window::Caption() const {
  return SDL_GetWindowTitle(window_);
}

ClientSize Window::GetClientSize() const {
  ClientSize size;
  SDL_GetWindowSize(window_, &size.width, &size.height);
  return size;
}

ClientSize Window::DesktopSize() const {
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(std::max(SDL_GetWindowDisplayIndex(window_), 0), &mode) != 0)
    return GetClientSize();
  return ClientSize{mode.w, mode.h};
}

void Window::Position(int* x, int* y) const {
  SDL_GetWindowPosition(window_, x, y);
}

bool Window::SetFullScreen(bool fullScreen) {
  if (fullScreen == IsFullScreen()) return true;
  DrawableMayChange();
  if (fullScreen) {
    windowedSize_ = GetClientSize();
    SDL_GetWindowPosition(window_, &windowedX_, &windowedY_);
    // A window not yet shown only records the full-screen request, which a window manager carries out
    // when the window appears; without one nothing would: cover the display ourselves first.
    SDL_Rect bounds{};
    if (!IsVisible() && SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds) == 0) {
      SDL_SetWindowPosition(window_, bounds.x, bounds.y);
      SDL_SetWindowSize(window_, bounds.w, bounds.h);
    }
  }
  if (SDL_SetWindowFullscreen(window_, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return false;
  // Without a window manager nothing restores the windowed size and place: set them again.
  if (!fullScreen) {
    SDL_SetWindowSize(window_, windowedSize_.width, windowedSize_.height);
    SDL_SetWindowPosition(window_, windowedX_, windowedY_);
  }
  return true;
}

void Window::DrawableMayChange() {
  // Long enough for a window manager to carry a request out and the driver to follow, on a loaded machine.
  constexpr int64_t kUnsettledNanoseconds = 2'000'000'000;
  drawableUnsettledUntil_->store(SteadyNanoseconds() + kUnsettledNanoseconds);
}

bool Window::IsFullScreen() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void Window::SetIcon(const uint8_t* bgra, size_t bytes, int width, int height) {
  if (bgra == nullptr || width <= 0 || height <= 0 || bytes < size_t{4} * static_cast<size_t>(width) * height)
    return;
  // B, G, R, A in memory is a little-endian 32-bit ARGB pixel.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bgra), width, height, 32,
                                                            4 * width, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return;
  SDL_SetWindowIcon(window_, surface);
  SDL_FreeSurface(surface);
}

void Window::SetCursor(CursorShape shape) {
  cursor_ = shape;
  SDL_Cursor* cursor = static_cast<SDL_Cursor*>(shape == CursorShape::kHand ? hand_ : arrow_);
  if (cursor) SDL_SetCursor(cursor);
}

void SetPointerCursor(CursorShape shape) {
  if (gPointerWindow) gPointerWindow->SetCursor(shape);
}

void Window::ShowCursor(bool show) {
  SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void Window::ConfineCursor(bool confine) {
  SDL_SetWindowGrab(window_, confine ? SDL_TRUE : SDL_FALSE);
}

void Window::CursorPosition(int* x, int* y) const {
  int wx = 0, wy = 0;
  SDL_GetGlobalMouseState(x, y);
  SDL_GetWindowPosition(window_, &wx, &wy);
  *x -= wx;
  *y -= wy;
}

void Window::RequestPaint() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_EXPOSED;
  e.window.windowID = SDL_GetWindowID(window_);
  SDL_PushEvent(&e);
}

namespace {

// A key pressed with Alt held, or F10: a system key, which does not end the show.
bool IsSystemKey(const SDL_KeyboardEvent& key) {
  return (key.keysym.mod & KMOD_ALT) != 0 || key.keysym.sym == SDLK_F10;
}

}  // namespace

bool EndAskedAmongEvents() {
  if (gPointerWindow == nullptr) return false;
  SDL_PumpEvents();
  // At most this many of each kind are looked at: far more than come in between two looks.
  constexpr int kLooked = 64;
  SDL_Event events[kLooked];
  if (SDL_PeepEvents(events, kLooked, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
  const int keys = SDL_PeepEvents(events, kLooked, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
  for (int i = 0; i < keys; ++i) {
    if (!IsSystemKey(events[i].key)) return true;
  }
  const Uint32 window = SDL_GetWindowID(gPointerWindow->handle());
  const int changes = SDL_PeepEvents(events, kLooked, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  for (int i = 0; i < changes; ++i) {
    if (events[i].window.windowID == window && events[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
  }
  return false;
}

bool Window::PollEvent(WindowEvent* out) {
  if (TakeTerminationRequest()) {
    *out = WindowEvent{};
    out->type = WindowEvent::Type::kQuit;
    return true;
  }
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    WindowEvent event;
    switch (e.type) {
      case SDL_QUIT: event.type = WindowEvent::Type::kQuit; break;
      case SDL_KEYDOWN:
        event.type = WindowEvent::Type::kKeyDown;
        event.key = e.key.keysym.sym;
        event.systemKey = IsSystemKey(e.key);
        break;
      case SDL_MOUSEMOTION:
        event.type = WindowEvent::Type::kMouseMove;
        event.x = e.motion.x;
        event.y = e.motion.y;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        event.type = e.type == SDL_MOUSEBUTTONDOWN ? WindowEvent::Type::kMouseButtonDown
                                                   : WindowEvent::Type::kMouseButtonUp;
        event.x = e.button.x;
        event.y = e.button.y;
        event.button = e.button.button;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.windowID != SDL_GetWindowID(window_)) continue;
        DrawableMayChange();
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          event.type = WindowEvent::Type::kClose;
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          event.type = WindowEvent::Type::kExposed;
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          event.type = WindowEvent::Type::kSizeChanged;
          SDL_GL_GetDrawableSize(window_, &event.width, &event.height);
        } else {
          continue;
        }
        break;
      default:
        if (e.type != AppEventType()) continue;
        event.type = WindowEvent::Type::kApp;
        event.code = e.user.code;
        break;
    }
    *out = event;
    return true;
  }
  return false;
}

std::unique_ptr<GlContext> Window::CreateGlContext(std::string* error) {
  const bool debug = static_cast<bool>(GlErrorHandler());
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
  SDL_GLContext context = SDL_GL_CreateContext(window_);
  if (!context) {
    if (error) *error = std::string("no OpenGL 4.5 core context: ") + SDL_GetError();
    return nullptr;
  }
  SDL_GL_MakeCurrent(window_, context);
  if (debug) EnableGlDebugOutput();
  PinGlDriver();
  return std::make_unique<SdlGlContext>(window_, context, drawableUnsettledUntil_);
}

void PostAppEvent(int32_t code) {
  SDL_Event e{};
  e.type = AppEventType();
  e.user.code = code;
  SDL_PushEvent(&e);
}

namespace {

// The first argument of a copy of the program started to show its parent's message box.
constexpr const char kMessageBoxArgument[] = "--tessaroll-message-box";
// RunMessageBoxProcess was called: this program shows its boxes from a fresh copy of itself.
bool gBoxesInFreshCopy = false;
// The process that shows the box (the copy, or the fork of the program): SDL's own box process is its child.
pid_t gBoxShower = 0;

// In SDL's box process, forked by the process that shows the box: it ends when that process ends, however it
// ends (a signal it cannot take, the out-of-memory killer), and at once when that process ended before it
// asked to be told.
void FollowBoxShower() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != gBoxShower) _exit(0);
}

// Shows the box in this process, which leads a process group of its own: a request signal (SIGTERM sent by the
// parent on a termination request and by the kernel when the parent ends, or any of them sent by anyone to this
// process) ends the whole group, SDL's own box process with it, which also ends with this process however it
// ends. Returns at once when `parent` is no longer this process's parent.
void ShowBoxForParent(Uint32 flags, const char* caption, const char* text, pid_t parent) {
  struct sigaction endGroup {};
  endGroup.sa_handler = [](int) { kill(0, SIGKILL); };
  sigemptyset(&endGroup.sa_mask);
  for (const int signal : kRequestSignals) sigaction(signal, &endGroup, nullptr);
  const sigset_t ending = RequestSignalSet();
  pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
  gBoxShower = getpid();
  pthread_atfork(nullptr, nullptr, FollowBoxShower);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return;
  SDL_ShowSimpleMessageBox(flags, caption, text, nullptr);
}

// True when /proc/self/exe is the file this program's code was loaded from. It is not when the program was
// started through the dynamic loader (ld-linux-x86-64.so.2 tessaroll FILE): /proc/self/exe is then the loader.
bool ExecutableIsThisProgram() {
  const auto here = reinterpret_cast<uintptr_t>(&ShowBoxForParent);
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return false;
  unsigned long long low = 0, high = 0, inode = 0;
  unsigned int major = 0, minor = 0;
  bool found = false;
  char line[4096];
  while (!found && std::fgets(line, sizeof line, maps) != nullptr) {
    if (std::sscanf(line, "%llx-%llx %*s %*s %x:%x %llu", &low, &high, &major, &minor, &inode) == 5)
      found = here >= low && here < high;
  }
  std::fclose(maps);
  struct stat file {};
  if (!found || inode == 0 || stat("/proc/self/exe", &file) != 0) return false;
  return file.st_ino == inode && ::major(file.st_dev) == major && ::minor(file.st_dev) == minor;
}

// Starts a fresh copy of this program that shows the box (see RunMessageBoxProcess), leading a process group
// of its own, with the request signals unblocked and at their defaults; -1 when it cannot be started.
pid_t SpawnBoxProcess(Uint32 flags, const std::string& caption, const std::string& text) {
  if (!ExecutableIsThisProgram()) return -1;
  const std::string flagText = std::to_string(flags);
  const std::string parentText = std::to_string(getpid());
  char* const arguments[] = {const_cast<char*>("tessaroll"),
                             const_cast<char*>(kMessageBoxArgument),
                             const_cast<char*>(flagText.c_str()),
                             const_cast<char*>(caption.c_str()),
                             const_cast<char*>(text.c_str()),
                             const_cast<char*>(parentText.c_str()),
                             nullptr};
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return -1;
  sigset_t none;
  sigemptyset(&none);
  const sigset_t defaults = RequestSignalSet();
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  pid_t child = -1;
  const int result = posix_spawn(&child, "/proc/self/exe", nullptr, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  return result == 0 ? child : -1;
}

}  // namespace

void RunMessageBoxProcess(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], kMessageBoxArgument) == 0) {
    const auto flags = static_cast<Uint32>(std::strtoul(argv[2], nullptr, 10));
    const auto parent = static_cast<pid_t>(std::strtol(argv[5], nullptr, 10));
    ShowBoxForParent(flags, argv[3], argv[4], parent);
    _exit(0);
  }
  gBoxesInFreshCopy = true;
}

void ShowMessageBox(const std::string& text, const std::string& caption, MessageBoxIcon icon) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  if (!HasDisplay() || TakeTerminationRequest()) return;
  const Uint32 flags = icon == MessageBoxIcon::kError     ? SDL_MESSAGEBOX_ERROR
                       : icon == MessageBoxIcon::kWarning ? SDL_MESSAGEBOX_WARNING
                                                          : SDL_MESSAGEBOX_INFORMATION;
  // SDL shows the box from a process of its own, which waits for OK whatever happens to ours. So the box
  // runs in a child process that leads a process group: a termination request here ends the whole group,
  // and so do the end of this process, which the child learns as SIGTERM, and the end of the child, however it
  // comes. The child is a fresh copy of the program where it allows (a fork of this process, whose other
  // threads -- the GL driver's, the audio mixer's -- may hold a lock at the fork that the copy would wait on for
  // ever, can show no box at all).
  const pid_t parent = getpid();
  pid_t child = gBoxesInFreshCopy ? SpawnBoxProcess(flags, caption, text) : -1;
  if (child < 0) {
    child = fork();
    if (child < 0) {
      SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr);
      return;
    }
    if (child == 0) {
      setpgid(0, 0);
      ShowBoxForParent(flags, caption.c_str(), text.c_str(), parent);
      _exit(0);
    }
  }
  setpgid(child, child);
  for (;;) {
    // The child is left unreaped while its group is ended, so that its process id names no other group.
    siginfo_t info{};
    const int looked = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT);
    const bool ended = looked == 0 && info.si_pid == child;
    if (looked < 0 && errno != EINTR) return;
    if (ended || WaitForTerminationRequest(50)) {
      kill(-child, SIGKILL);
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return;
    }
  }
}

}  // namespace platform
