// Internal: the device's warming worker. A software GL driver compiles a program's machine code for the states it
// is drawn with inside the first draw with those states, a tenth of a second or more each. The worker makes the
// same first draw on a context of its own (sharing nothing with the device's), on its own thread, from a
// self-contained description of the draw; where the driver keeps what it compiled in its shader cache on disk,
// the device's own first draw with those states then loads it instead of compiling it. Nothing of the device's
// context is read or written by the worker.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/device/d3d9_types.h"
#include "platform/device/gl_context.h"

namespace platform::gl {

// How a sampler reads its texture: GL's parameters made from Direct3D's sampler states.
struct SamplerParameters {
  int32_t wrap[3] = {};
  int32_t minFilter = 0;
  int32_t magFilter = 0;
  float anisotropy = 0.f;  // 0: not anisotropic
  float minLod = 0.f;
  float lodBias = 0.f;
  float border[4] = {};
};
SamplerParameters DescribeSampler(const DWORD* samplerStates);
// Gives the GL sampler object `sampler` the parameters `p`.
void SetSamplerParameters(uint32_t sampler, const SamplerParameters& p);

// GL's blend functions (source, destination, source alpha, destination alpha) and equations (colour, alpha) for
// Direct3D's blend states.
void DescribeBlend(const DWORD* renderStates, uint32_t funcs[4], uint32_t equations[2]);

// Describes `fvf` to a vertex array at the device's attribute locations; returns the vertex size.
uint32_t SetUpVertexFormat(uint32_t vao, DWORD fvf);
// Moves of a vertex array's buffer binding after which Mesa gives the array its layout for streaming (see
// GlDevice::BindVertexBuffer).
inline constexpr uint32_t kVaoSettlingMoves = 6;

// One texture unit of a draw made ahead: the texture's shape and format, and how it is sampled.
struct DrawAheadTexture {
  uint32_t width = 1, height = 1, levels = 1;
  uint32_t internalFormat = 0;
  int32_t swizzle[4] = {};
  SamplerParameters sampler;
};

// Everything a draw's compiled code depends on, copied: the program's text, the vertex layout, the textures,
// blending, the colour mask and the target's format.
struct DrawAheadItem {
  std::shared_ptr<const std::string> vertexSource, pixelSource;
  // The units the program's sampler uniforms name, by uniform name.
  std::shared_ptr<const std::vector<std::pair<std::string, int32_t>>> samplerUnits;
  DWORD fvf = 0;
  uint32_t targetFormat = 0;
  bool blend = false;
  uint32_t blendFunc[4] = {};
  uint32_t blendEquation[2] = {};
  uint32_t blendColor = 0;
  uint8_t colorMask = 0xF;
  std::vector<DrawAheadTexture> textures;  // by unit, from unit 0
};

class DrawAheadWorker {
 public:
  // Starts the worker on `context`; its thread makes the context current there.
  explicit DrawAheadWorker(std::unique_ptr<GlWorkerContext> context);
  // Drops the items not yet started, waits for the one under way, and lets the context go.
  ~DrawAheadWorker();
  DrawAheadWorker(const DrawAheadWorker&) = delete;
  DrawAheadWorker& operator=(const DrawAheadWorker&) = delete;

  // Queues an item; returns its ticket (from 1 up, in the order handed).
  uint64_t Hand(DrawAheadItem item);
  // Whether the item of `ticket` is done: drawn, failed, or never to be drawn because the worker could not
  // start. Never waits.
  bool IsDone(uint64_t ticket) const { return failed_.load() || done_.load() >= ticket; }
  // Items the worker has drawn.
  uint64_t DrawnCount() const { return drawn_.load(); }
  // Waits at most `slice` for the items handed so far to be done; true when they are. On the thread that hands.
  bool WaitForHanded(std::chrono::microseconds slice);

 private:
  struct Objects;
  void Run();
  void Draw(const DrawAheadItem& item, Objects& objects);

  std::unique_ptr<GlWorkerContext> context_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;  // an item is done
  std::deque<std::pair<uint64_t, DrawAheadItem>> queue_;
  bool stop_ = false;
  uint64_t handed_ = 0;  // GL thread only
  std::atomic<uint64_t> done_{0};
  std::atomic<uint64_t> drawn_{0};
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace platform::gl
