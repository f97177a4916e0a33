// Reference counting as the Direct3D 9 objects do it (AddRef / Release), and a small owning handle.
#pragma once

#include <cstdint>
#include <utility>

namespace platform {

// Base of every shared device object. A new object starts with one reference, owned by whoever created it;
// the last Release deletes it.
class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  virtual uint32_t AddRef() { return ++refCount_; }
  virtual uint32_t Release() {
    const uint32_t left = --refCount_;
    if (left == 0) {
      delete this;
    }
    return left;
  }

 protected:
  virtual ~RefCounted() = default;
  uint32_t RefCount() const { return refCount_; }

 private:
  uint32_t refCount_ = 1;
};

// Holds one reference to a RefCounted object. `&handle` releases what it holds and yields the slot a
// Create/Get call fills, so `device->CreateTexture(..., &texture, nullptr)` reads as it does with raw pointers.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference to `p`.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) {
      p_->AddRef();
    }
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.Get())) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) {
    ComPtr(other).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  // Adopts a reference the caller already owns (as returned by a Create call).
  static ComPtr Adopt(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }

  void Reset() {
    if (T* old = std::exchange(p_, nullptr)) {
      old->Release();
    }
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  operator T*() const { return p_; }

  // Releases the current object and returns the slot to fill.
  T** operator&() {
    Reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace platform
