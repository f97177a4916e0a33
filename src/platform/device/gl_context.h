// What the device needs from the windowing side: a current OpenGL 4.5 core context and a way to show a frame.
// The window folder implements it on SDL (a real window, or EGL with no display under the offscreen driver).
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// A second context for a worker thread, made by the windowing side beside the device's (sharing no objects with
// it, unless made to share them) and used with no surface. Made and deleted on the thread of the device's context.
class GlWorkerContext {
 public:
  virtual ~GlWorkerContext() = default;
  // Makes the context current on the calling thread (the worker's); false when it cannot be.
  virtual bool MakeCurrentHere() = 0;
  // Lets the context go on the calling thread, before the thread ends.
  virtual void ReleaseHere() = 0;
};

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
  // A context for a worker thread, or nullptr where none can be made. This context stays current here.
  virtual std::unique_ptr<GlWorkerContext> CreateWorkerContext() { return nullptr; }
  // The same sharing this context's objects: a texture made there is this context's too, once the worker's
  // context has finished making it (glFinish there).
  virtual std::unique_ptr<GlWorkerContext> CreateSharingWorkerContext() { return nullptr; }
};

}  // namespace platform
