#pragma once
// The memory of particle records and their transforms.
//
// A node makes its particles one after another, each with its record and then its transforms, and steps
// them in the same order at every frame. From the general heap those objects land between the blocks of
// their handles, the noise records of their swings and whatever else was freed before, so a step over
// many particles reads several scattered cache lines for each one. ObjectPool hands out memory from one
// run of large chunks in the order it is asked for: what is made one after another lies side by side,
// and a step reads a node's particles and their transforms as one stream.
//
// Freed memory goes to a list of its size and is handed out again for that size. When every object of
// the pool has been freed, the pool returns all its chunks but the first and starts again from the
// beginning of that one.
#include <cstddef>
#include <mutex>
#include <vector>

class ObjectPool {
 public:
  // Sizes are rounded up to whole grains; objects larger than kLargest come from the general heap.
  static constexpr size_t kGrain = 16;
  static constexpr size_t kLargest = 1024;
  static constexpr size_t kChunkBytes = 256 * 1024;

  ObjectPool() = default;
  ~ObjectPool();
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;

  // Memory for an object of `size` bytes, aligned to kGrain. Throws std::bad_alloc as operator new does.
  void* Allocate(size_t size);
  // Gives back what Allocate(size) returned, with the same size.
  void Free(void* object, size_t size) noexcept;
  // The objects allocated and not yet freed.
  size_t Live() const;

  // The pool of particle records and transforms. It lives until the program ends, past every static
  // that may still hold particles.
  static ObjectPool& Particles();

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  static size_t Rounded(size_t size) { return (size + kGrain - 1) / kGrain * kGrain; }

  mutable std::mutex mutex_;
  FreeBlock* free_[kLargest / kGrain] = {};
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::vector<char*> chunks_;
  size_t live_ = 0;
};

// What the particle records' and the transforms' operator new and delete call: the shared pool, or the
// general heap in builds with AddressSanitizer, so that it still checks every object's life and finds
// every leaked one.
void* AllocateParticleMemory(size_t size);
void FreeParticleMemory(void* object, size_t size) noexcept;
