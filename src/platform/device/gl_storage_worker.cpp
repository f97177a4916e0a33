// The device's storage worker (see gl_storage_worker.h). Its textures are made with epoxy's own entry points, past
// the device's object counters: the GL thread counts each when it takes it (TakeMade).
#include "platform/device/gl_storage_worker.h"

#include <epoxy/gl.h>

#include <limits>

namespace platform::gl {

StorageWorker::StorageWorker(std::unique_ptr<GlWorkerContext> context) : context_(std::move(context)) {
  thread_ = std::thread([this] { Run(); });
}

StorageWorker::~StorageWorker() {
  Stop();
}

void StorageWorker::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    asked_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  doneSeen_.store(std::numeric_limits<uint64_t>::max(), std::memory_order_relaxed);  // nothing more is made
  finished_.notify_all();
}

uint64_t StorageWorker::Ask(const TargetStoragePool::Shape& shape, uint64_t bytes) {
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ticket = ++asks_;
    asksSeen_.store(asks_, std::memory_order_relaxed);
    if (stop_ || failed_) {
      done_ = ticket;  // never to be made: nothing to wait for
      return ticket;
    }
    asked_.emplace_back(ticket, Made{0, shape, bytes});
  }
  wake_.notify_one();
  return ticket;
}

bool StorageWorker::WaitFor(uint64_t ticket, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A ticket this worker never gave (a worker's before it) has nothing to wait for either.
  return finished_.wait_for(lock, limit, [&] { return failed_ || stop_ || done_ >= ticket || ticket > asks_; });
}

std::vector<StorageWorker::Made> StorageWorker::TakeMade() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(made_, {});
}

void StorageWorker::Run() {
  if (!context_->MakeCurrentHere()) {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
    asked_.clear();
    doneSeen_.store(std::numeric_limits<uint64_t>::max(), std::memory_order_relaxed);
    finished_.notify_all();
    return;
  }
  for (;;) {
    std::pair<uint64_t, Made> next;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !asked_.empty(); });
      if (stop_) break;
      next = asked_.front();
      asked_.pop_front();
    }
    Made& made = next.second;
    const TargetStoragePool::Shape& shape = made.shape;
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    GLuint name = 0;
    epoxy_glCreateTextures(GL_TEXTURE_2D, 1, &name);
    made.name = name;
    glTextureStorage2D(name, static_cast<GLsizei>(shape.levels), shape.internalFormat,
                       static_cast<GLsizei>(shape.width), static_cast<GLsizei>(shape.height));
    if (glGetError() != GL_NO_ERROR) {
      epoxy_glDeleteTextures(1, &name);
      made.name = 0;
    }
    // Made, before the device's context uses it.
    glFinish();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (made.name != 0) made_.push_back(made);
      done_ = next.first;
      doneSeen_.store(done_, std::memory_order_relaxed);
    }
    finished_.notify_all();
  }
  context_->ReleaseHere();
}

}  // namespace platform::gl
