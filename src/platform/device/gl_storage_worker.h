// Internal: the device's storage worker. A software rasteriser's new texture storage is the process's own memory,
// faulted in and cleared a page at a time as GL makes it: for a picture of 4096 x 4096 that took the thread making
// it 0.5-1.4 s on a loaded virtual machine, where the storage of a slide's next picture was made within a frame of
// the slide on screen. The worker makes such storage on a context of its own that shares the device's objects, on
// its own thread, and the GL thread then takes each texture made there (an empty texture of the shape asked) into
// the device's spare picture storage, where the picture's texture finds it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/device/gl_context.h"
#include "platform/device/gl_target_pool.h"

namespace platform::gl {

class StorageWorker {
 public:
  // Starts the worker on `context`, which shares the device's objects; its thread makes the context current there.
  explicit StorageWorker(std::unique_ptr<GlWorkerContext> context);
  // Drops what is asked and not started, waits for the storage under way, and lets the context go. What was made
  // and not taken is left to TakeMade, which the owner calls first.
  ~StorageWorker();
  StorageWorker(const StorageWorker&) = delete;
  StorageWorker& operator=(const StorageWorker&) = delete;

  // Asks for a texture of `shape` (its storage, `bytes` large, with no contents); returns its ticket (from 1 up, in
  // the order asked).
  uint64_t Ask(const TargetStoragePool::Shape& shape, uint64_t bytes);
  // Waits at most `limit` for the texture of `ticket` to be made (or to fail); true once it is. Never waits for
  // a ticket done, nor when the worker could not start.
  bool WaitFor(uint64_t ticket, std::chrono::milliseconds limit);
  // Whether WaitFor(ticket) would return at once, read without the lock: it orders nothing with the worker, whose
  // textures are handed over under the lock alone (TakeMade). For watching the worker's pace.
  bool IsDone(uint64_t ticket) const {
    return doneSeen_.load(std::memory_order_relaxed) >= ticket ||
           ticket > asksSeen_.load(std::memory_order_relaxed);
  }
  // Stops taking work: what is asked and not started is dropped, the storage under way is waited for.
  void Stop();

  // A texture made, its GL name a name of the device's context too.
  struct Made {
    uint32_t name = 0;
    TargetStoragePool::Shape shape;
    uint64_t bytes = 0;
  };
  // The textures made since the last call, on the GL thread (a shape that GL refused is made into none).
  std::vector<Made> TakeMade();

 private:
  void Run();

  std::unique_ptr<GlWorkerContext> context_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;  // a texture is made or failed
  std::deque<std::pair<uint64_t, Made>> asked_;  // by ticket, the name not made yet
  std::vector<Made> made_;
  bool stop_ = false;
  bool failed_ = false;  // the context could not be made current: nothing is made
  uint64_t asks_ = 0;
  uint64_t done_ = 0;
  // asks_ and done_ as IsDone reads them (done_ at its highest once nothing more will be made).
  std::atomic<uint64_t> asksSeen_{0};
  std::atomic<uint64_t> doneSeen_{0};
  std::thread thread_;
};

}  // namespace platform::gl
