#pragma once
// Allocators for byte buffers that are sized first and written after: resizing a vector with them does no
// fill of its own.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

namespace platform {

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
