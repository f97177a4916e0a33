/*
 * Holds released GL textures so that a later request for the same shape can reuse their storage.
 * Give appends at the back and Take searches from there, so Trim deletes the oldest from the
 * front. bytes_ must follow each entry added or removed.
 */
#include "platform/device/gl_target_pool.h"

#include "platform/device/gl_api.h"

#include <iterator>

namespace platform::gl {

uint32_t TargetStoragePool::Take(const Shape& shape) {
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    if (!(it->shape == shape)) continue;
    const uint32_t name = it->name;
    bytes_ -= it->bytes;
    // base() lies one past the element a reverse iterator names, hence the step before erasing.
    kept_.erase(std::next(it).base());
    glObjectLabel(GL_TEXTURE, name, 0, nullptr);
    return name;
  }
  return 0;
}

void TargetStoragePool::PassOver(const Shape& shape) {
  for (auto it = kept_.begin(); it != kept_.end();) {
    // A matching shape skips the increment, so its count stays as it was.
    if (it->shape == shape || ++it->passedOver < kPassesKept) {
      ++it;
      continue;
    }
    glDeleteTextures(1, &it->name);
    bytes_ -= it->bytes;
    it = kept_.erase(it);
  }
}

bool TargetStoragePool::Holds(const Shape& shape) const {
  for (const Kept& kept : kept_) {
    if (kept.shape == shape) return true;
  }
  return false;
}

void TargetStoragePool::Give(uint32_t name, const Shape& shape, uint64_t bytes) {
  if (name == 0) return;
  // Without this, Trim would delete every older entry before reaching the oversized one.
  if (bytes > capacity_) {
    glDeleteTextures(1, &name);
    return;
  }
  if (onePerShape_) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (!(it->shape == shape)) continue;
      glDeleteTextures(1, &it->name);
      bytes_ -= it->bytes;
      kept_.erase(it);
      break;
    }
  }
  glObjectLabel(GL_TEXTURE, name, -1, label_);
  kept_.push_back(Kept{name, shape, bytes});
  bytes_ += bytes;
  Trim();
}

void TargetStoragePool::SetCapacity(uint64_t bytes) {
  capacity_ = bytes;
  Trim();
}

void TargetStoragePool::Clear() {
  for (const Kept& kept : kept_) glDeleteTextures(1, &kept.name);
  kept_.clear();
  bytes_ = 0;
}

void TargetStoragePool::Trim() {
  // Capacity 100 with entries 60, 30, 40: the 60 goes, 70 stays.
  while (bytes_ > capacity_ && !kept_.empty()) {
    glDeleteTextures(1, &kept_.front().name);
    bytes_ -= kept_.front().bytes;
    kept_.pop_front();
  }
}

}  // namespace platform::gl
