// What the device needs from the windowing side: a current OpenGL 4.5 core context and a way to show a frame.
// The window folder implements it on SDL (a real window, or EGL with no display under the offscreen driver).
#pragma once

#include <cstdint>

namespace platform {

class GlContext {
 public:
  virtual ~GlContext() = default;
  // Makes the context current on the calling thread.
  virtual void MakeCurrent() = 0;
  // Shows the default framebuffer's contents.
  virtual void SwapBuffers() = 0;
  // Size of the default framebuffer in pixels.
  virtual void DrawableSize(uint32_t* width, uint32_t* height) const = 0;
  // 0 = do not wait for vertical blank, 1 = wait.
  virtual void SetSwapInterval(int interval) = 0;
};

}  // namespace platform
