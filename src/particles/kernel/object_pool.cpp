/*
 * Serves small objects from per-size free lists first and from the unused end of the newest chunk
 * second, all under one mutex. Larger requests bypass the pool and its live count. That count
 * matters: when it falls to zero, Free rewinds the whole pool.
 */
#include "particles/kernel/object_pool.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TESSAROLL_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define TESSAROLL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define TESSAROLL_POISON(address, size) ((void)(address), (void)(size))
#define TESSAROLL_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

ObjectPool::~ObjectPool() {
  for (char* chunk : chunks_) {
    TESSAROLL_UNPOISON(chunk, kChunkBytes);
    ::operator delete(chunk);
  }
}

void* ObjectPool::Allocate(size_t size) {
  // A size of 40 rounds to 48 and uses list 2. Size 0 counts as 1, since rounding it to 0 would
  // make the list index wrap below zero.
  const size_t rounded = Rounded(size == 0 ? 1 : size);
  if (rounded > kLargest) return ::operator new(size);
  std::lock_guard<std::mutex> lock(mutex_);
  FreeBlock*& head = free_[rounded / kGrain - 1];
  void* object = nullptr;
  if (head != nullptr) {
    TESSAROLL_UNPOISON(head, sizeof(FreeBlock));
    object = head;
    head = head->next;
  } else {
    // Both pointers start null, so the first request also lands here. An old chunk's remainder
    // that is too short is left unused until the pool rewinds.
    if (static_cast<size_t>(end_ - next_) < rounded) {
      // Room is reserved first so that push_back cannot throw and leak the new chunk.
      chunks_.reserve(chunks_.size() + 1);
      char* chunk = static_cast<char*>(::operator new(kChunkBytes));
      TESSAROLL_POISON(chunk, kChunkBytes);
      chunks_.push_back(chunk);
      next_ = chunk;
      end_ = chunk + kChunkBytes;
    }
    object = next_;
    next_ += rounded;
  }
  ++live_;
  TESSAROLL_UNPOISON(object, size);
  return object;
}

void ObjectPool::Free(void* object, size_t size) noexcept {
  if (object == nullptr) return;
  const size_t rounded = Rounded(size == 0 ? 1 : size);
  if (rounded > kLargest) {
    ::operator delete(object);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (--live_ == 0) {
    // Nothing of the pool is in use: keep the first chunk and start from its beginning again, so that
    // what is made next lies in order again.
    for (size_t i = 1; i < chunks_.size(); ++i) {
      TESSAROLL_UNPOISON(chunks_[i], kChunkBytes);
      ::operator delete(chunks_[i]);
    }
    chunks_.resize(1);
    // The lists may point into the chunks just released, and the kept chunk is handed out afresh.
    for (FreeBlock*& list : free_) list = nullptr;
    next_ = chunks_[0];
    end_ = next_ + kChunkBytes;
    TESSAROLL_POISON(next_, kChunkBytes);
    return;
  }
  FreeBlock*& head = free_[rounded / kGrain - 1];
  TESSAROLL_UNPOISON(object, sizeof(FreeBlock));
  auto* block = static_cast<FreeBlock*>(object);
  // The link lives in the freed memory itself, so it is written before the block is poisoned.
  block->next = head;
  head = block;
  TESSAROLL_POISON(object, rounded);
}

size_t ObjectPool::Live() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_;
}

ObjectPool& ObjectPool::Particles() {
  static ObjectPool* const pool = new ObjectPool;
  return *pool;
}

void* AllocateParticleMemory(size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  return ::operator new(size);
#else
  return ObjectPool::Particles().Allocate(size);
#endif
}

void FreeParticleMemory(void* object, size_t size) noexcept {
#if defined(__SANITIZE_ADDRESS__)
  ::operator delete(object, size);
#else
  ObjectPool::Particles().Free(object, size);
#endif
}
