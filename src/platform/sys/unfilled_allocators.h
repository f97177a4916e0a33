#pragma once
// Allocators for byte buffers that are sized first and written after: resizing a vector with them does no
// fill of its own.
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace platform {

// Blocks of at least this many bytes (a picture's worth) are placed on huge pages where the system offers
// them: a block is written whole right after it is made, and touching fresh memory a huge page rather than
// a small page at a time takes a fraction of the page faults, which on a virtual machine cost more than
// the writing itself.
inline constexpr std::size_t kHugePageBlockBytes = std::size_t{8} << 20;
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

inline void* AllocateBlock(std::size_t bytes) {
  if (bytes < kHugePageBlockBytes) return ::operator new(bytes);
  const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  void* p = std::aligned_alloc(kHugePageBytes, rounded);
  if (p == nullptr) throw std::bad_alloc();
  ::madvise(p, rounded, MADV_HUGEPAGE);  // advice only: without huge pages the block is an ordinary one
#if defined(__SANITIZE_ADDRESS__)
  // The block ends where the bytes asked for end, as an ordinary one does: AddressSanitizer reports a read or
  // write in the rounding beyond them (freeing the block poisons it all anyway).
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + bytes, rounded - bytes);
#endif
  return p;
}

inline void FreeBlock(void* p, std::size_t bytes) noexcept {
  if (bytes < kHugePageBlockBytes) {
    ::operator delete(p);
  } else {
    std::free(p);
  }
}

// An allocator whose value-less construction leaves the element as it comes: a buffer that is sized and
// then written whole (a decoded or converted picture) is not filled with zeros first, which would only be
// one more pass over fresh memory. Anything constructed with a value gets that value.
template <class T>
struct OverwriteAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = OverwriteAllocator<U>;
  };
  OverwriteAllocator() = default;
  template <class U>
  OverwriteAllocator(const OverwriteAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateBlock(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { FreeBlock(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const OverwriteAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// The same construction over zeroed memory: calloc hands large blocks over as fresh pages, which read as
// zeros without a pass over them, and value-less construction leaves the zeros as they are.
template <class T>
struct ZeroedAllocator : OverwriteAllocator<T> {
  template <class U>
  struct rebind {
    using other = ZeroedAllocator<U>;
  };
  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }
  template <class U>
  bool operator==(const ZeroedAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace platform
