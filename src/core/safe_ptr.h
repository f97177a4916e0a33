#pragma once
// DS_SafePtr<T>: the reference-counted handle of shared objects (particles, shapes, graphs, child
// nodes, effects, points). The count lives in a block allocated apart from the object:
// { object, count }. An empty handle comes in two forms that every user must accept: a null handle
// (no block), and a block whose object is null (count 1), which is how handle parameters, their undo
// snapshots and new map entries start.
//
// Handles compare, and order as map keys, by the address of the object they refer to, never by the
// block: two handles wrapping the same object in different blocks are equal, and both empty forms are
// equal to each other.
//
// Counts are plain integers: every handle of one object is used by the thread of its document.
//
// Blocks come from the general heap, unless the object's class declares where its handles' blocks live:
// static functions AllocateHandleBlock (bytes) returning the memory and FreeHandleBlock (memory, bytes).
// Particles use this to keep the block beside their record, so that a loop over many handles does not
// read one more scattered line per object.
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// A class whose handles' blocks come from memory of its own.
template <class T>
concept PlacesHandleBlocks = requires(void* block, size_t bytes) {
  { T::AllocateHandleBlock(bytes) } -> std::same_as<void*>;
  T::FreeHandleBlock(block, bytes);
};

template <class T>
class DS_SafePtr {
 public:
  using element_type = T;

  // The null handle.
  DS_SafePtr() noexcept = default;
  DS_SafePtr(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor): null handle

  // Wraps `object` in a new block with count 1 and takes ownership of it. A null `object` gives the
  // block-without-object form of the empty handle.
  explicit DS_SafePtr(T* object) : block_(NewBlock(object)) {}
  // Takes over a sole owner's object in a new block; a null owner gives the null handle.
  template <class U>
  requires std::is_convertible_v<U*, T*>
  explicit DS_SafePtr(std::unique_ptr<U>&& object) : block_(object ? NewBlock(object.get()) : nullptr) {
    object.release();
  }

  // The block-without-object form of the empty handle.
  static DS_SafePtr WithEmptyBlock() { return DS_SafePtr(static_cast<T*>(nullptr)); }

  DS_SafePtr(const DS_SafePtr& other) noexcept : block_(other.block_) {
    if (block_) ++block_->count;
  }
  DS_SafePtr(DS_SafePtr&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}

  DS_SafePtr& operator=(const DS_SafePtr& other) noexcept {
    if (this != &other) {
      Block* incoming = other.block_;
      if (incoming) ++incoming->count;  // share first: `other` may live inside the object we release
      Release();
      block_ = incoming;
    }
    return *this;
  }
  DS_SafePtr& operator=(DS_SafePtr&& other) noexcept {
    if (this != &other) {
      Block* incoming = std::exchange(other.block_, nullptr);
      Release();
      block_ = incoming;
    }
    return *this;
  }

  ~DS_SafePtr() { Release(); }

  // Drops this handle's share: count − 1; at 0 (or below) the object, if any, is destroyed and the
  // block freed. The handle is null afterwards in every case.
  void Release() noexcept {
    Block* block = std::exchange(block_, nullptr);
    if (!block || --block->count > 0) return;
    static_assert(sizeof(T) > 0, "DS_SafePtr<T> releases a T, so T must be complete here");
    T* object = block->object;
    DeleteBlock(block);
    delete object;  // may release further handles (a particle's parent chain)
  }

  // Drops a share of an object held by a plain copy. It releases exactly as Release() does: the
  // object's destructor always runs, so nothing it holds is leaked.
  void ReleasePlainCopy() noexcept { Release(); }

  T* Get() const noexcept { return block_ ? block_->object : nullptr; }
  // Asks the processor to load the block, which Get reads, ahead of use (loops over many handles).
  void PrefetchBlock() const noexcept {
    if (block_) __builtin_prefetch(block_);
  }
  T* operator->() const noexcept { return Get(); }
  T& operator*() const noexcept { return *Get(); }
  explicit operator bool() const noexcept { return Get() != nullptr; }

  // True for every handle that has a block, including the block-without-object form.
  bool HasBlock() const noexcept { return block_ != nullptr; }
  // The number of handles sharing the block; 0 for the null handle.
  int32_t UseCount() const noexcept { return block_ ? block_->count : 0; }
  // True when both handles share one block (stronger than ==, which compares objects).
  bool SharesBlockWith(const DS_SafePtr& other) const noexcept { return block_ == other.block_; }

  friend bool operator==(const DS_SafePtr& a, const DS_SafePtr& b) noexcept { return a.Address() == b.Address(); }
  friend std::strong_ordering operator<=>(const DS_SafePtr& a, const DS_SafePtr& b) noexcept {
    return a.Address() <=> b.Address();
  }

 private:
  struct Block {
    T* object;
    int32_t count;
  };

  uintptr_t Address() const noexcept { return reinterpret_cast<uintptr_t>(Get()); }

  // The class must be complete wherever a block is made or freed, so that every translation unit takes
  // the same memory for the blocks of one class.
  static Block* NewBlock(T* object) {
    static_assert(sizeof(T) > 0, "DS_SafePtr<T> makes its block where T is complete");
    if constexpr (PlacesHandleBlocks<T>) {
      return ::new (T::AllocateHandleBlock(sizeof(Block))) Block{object, 1};
    } else {
      return new Block{object, 1};
    }
  }
  static void DeleteBlock(Block* block) noexcept {
    if constexpr (PlacesHandleBlocks<T>) {
      T::FreeHandleBlock(block, sizeof(Block));
    } else {
      delete block;
    }
  }

  Block* block_ = nullptr;
};
