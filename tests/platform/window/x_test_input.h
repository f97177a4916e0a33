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
    if (!open_ || !close_ || !flush_ || !keycode_ || !fakeKey_ || !fakeMotion_) return false;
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

 private:
  void* xlib_ = nullptr;
  void* xtest_ = nullptr;
  void* display_ = nullptr;
  void* (*open_)(const char*) = nullptr;
  int (*close_)(void*) = nullptr;
  int (*flush_)(void*) = nullptr;
  unsigned char (*keycode_)(void*, unsigned long) = nullptr;
  int (*fakeKey_)(void*, unsigned, int, unsigned long) = nullptr;
  int (*fakeMotion_)(void*, int, int, int, unsigned long) = nullptr;
};

}  // namespace testing_x11
