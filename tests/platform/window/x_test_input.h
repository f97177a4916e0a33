// Pointer motion and key presses sent through the X server's test extension, for tests of real windows.
// Xlib and XTest are loaded by name: their headers' macros would clash with the test framework's.
#pragma once

#include <dlfcn.h>

namespace testing_x11 {

class XTestInput {
 public:
  // Loads the libraries and opens the default display; false when either is missing.
  bool Open() {
    xlib_ = dlopen("libX11.so.6", RTLD_NOW);
    xtest_ = dlopen("libXtst.so.6", RTLD_NOW);
    if (!xlib_ || !xtest_) return false;
    open_ = reinterpret_cast<void* (*)(const char*)>(dlsym(xlib_, "XOpenDisplay"));
    close_ = reinterpret_cast<int (*)(void*)>(dlsym(xlib_, "XCloseDisplay"));
    flush_ = reinterpret_cast<int (*)(void*)>(dlsym(xlib_, "XFlush"));
    keycode_ = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(dlsym(xlib_, "XKeysymToKeycode"));
    fakeKey_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtest_, "XTestFakeKeyEvent"));
    fakeMotion_ =
        reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(dlsym(xtest_, "XTestFakeMotionEvent"));
    internAtom_ = reinterpret_cast<unsigned long (*)(void*, const char*, int)>(dlsym(xlib_, "XInternAtom"));
    sendEvent_ = reinterpret_cast<int (*)(void*, unsigned long, int, long, void*)>(dlsym(xlib_, "XSendEvent"));
    if (!open_ || !close_ || !flush_ || !keycode_ || !fakeKey_ || !fakeMotion_ || !internAtom_ || !sendEvent_)
      return false;
    display_ = open_(nullptr);
    return display_ != nullptr;
  }
  ~XTestInput() {
    if (display_) close_(display_);
  }

  // Moves the pointer to screen coordinates (x, y).
  void MoveTo(int x, int y) { fakeMotion_(display_, -1, x, y, 0); }
  // Presses and releases the key of `keysym`, then flushes both events with the motion before them.
  void TapKey(unsigned long keysym) {
    const unsigned code = keycode_(display_, keysym);
    fakeKey_(display_, code, 1, 0);
    fakeKey_(display_, code, 0, 0);
    flush_(display_);
  }
  // Asks the window to close as a window manager does for its close button or Alt+F4: a WM_PROTOCOLS client
  // message carrying WM_DELETE_WINDOW.
  void RequestClose(unsigned long window) {
    ClientMessage message{};
    message.type = 33;  // ClientMessage
    message.display = display_;
    message.window = window;
    message.messageType = internAtom_(display_, "WM_PROTOCOLS", 0);
    message.format = 32;
    message.data[0] = static_cast<long>(internAtom_(display_, "WM_DELETE_WINDOW", 0));
    message.data[1] = 0;  // CurrentTime
    sendEvent_(display_, window, 0, 0, &message);
    flush_(display_);
  }

 private:
  // Xlib's XClientMessageEvent, padded to the size of its XEvent.
  struct ClientMessage {
    int type;
    unsigned long serial;
    int sendEvent;
    void* display;
    unsigned long window;
    unsigned long messageType;
    int format;
    long data[5];
    long pad[24 - 12];
  };

  void* xlib_ = nullptr;
  void* xtest_ = nullptr;
  void* display_ = nullptr;
  void* (*open_)(const char*) = nullptr;
  int (*close_)(void*) = nullptr;
  int (*flush_)(void*) = nullptr;
  unsigned char (*keycode_)(void*, unsigned long) = nullptr;
  int (*fakeKey_)(void*, unsigned, int, unsigned long) = nullptr;
  int (*fakeMotion_)(void*, int, int, int, unsigned long) = nullptr;
  unsigned long (*internAtom_)(void*, const char*, int) = nullptr;
  int (*sendEvent_)(void*, unsigned long, int, long, void*) = nullptr;
};

}  // namespace testing_x11
