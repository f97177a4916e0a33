#pragma once
// Scoped whole-buffer locks for the drawing records. A lock records its pointer in the owner's lock
// field while it is held and knows how many whole vertices (or indices, of either width) the buffer
// holds, so that writers never write past the buffer's end.
#include <cstdint>

#include "render/device_values.h"

struct VertexBufferSlot;

// Byte layout of a vertex of a flexible vertex format: its size, and where its diffuse colour sits
// (-1 when it has none).
struct VertexLayout {
  UINT stride = 0;
  int colorOffset = -1;
};
VertexLayout VertexLayoutOf(DWORD fvf);

class VertexLock {
 public:
  // Locks the slot's whole buffer (nothing when it has none or the lock fails).
  explicit VertexLock(VertexBufferSlot& slot);
  ~VertexLock();
  VertexLock(const VertexLock&) = delete;
  VertexLock& operator=(const VertexLock&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  // How many of the first `wanted` vertices the locked buffer holds.
  int Count(int wanted) const;
  uint8_t* Vertex(int i) const { return data_ + static_cast<size_t>(i) * layout_.stride; }
  // Vertex i as a layout struct; the caller knows the buffer holds that layout.
  template <class V>
  V* As(int i) const {
    return reinterpret_cast<V*>(Vertex(i));
  }
  bool HasColor() const { return data_ != nullptr && layout_.colorOffset >= 0; }
  const VertexLayout& Layout() const { return layout_; }

 private:
  VertexBufferSlot& slot_;
  uint8_t* data_ = nullptr;
  UINT size_ = 0;
  VertexLayout layout_;
};

class IndexLock {
 public:
  // Locks the whole index buffer (16- or 32-bit indices) and records the pointer in `lockField` while
  // held.
  IndexLock(IDirect3DIndexBuffer9* buffer, void*& lockField);
  ~IndexLock();
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  // The buffer holds 32-bit indices.
  bool Wide() const { return wide_; }
  // Number of indices the buffer holds.
  uint32_t Count() const { return size_ / (wide_ ? 4 : 2); }
  // The indices of a 16-bit buffer (null for a 32-bit one), and of a 32-bit buffer (null for a 16-bit
  // one), so a writer of one width never writes into a buffer of the other.
  uint16_t* Indices() const { return wide_ ? nullptr : static_cast<uint16_t*>(data_); }
  uint32_t* Indices32() const { return wide_ ? static_cast<uint32_t*>(data_) : nullptr; }
  // Index i = value, in the buffer's width; i must be below Count() and the value must fit the width.
  void Set(uint32_t i, uint32_t value) const {
    if (wide_) {
      static_cast<uint32_t*>(data_)[i] = value;
    } else {
      static_cast<uint16_t*>(data_)[i] = static_cast<uint16_t>(value);
    }
  }

 private:
  IDirect3DIndexBuffer9* buffer_;
  void*& lockField_;
  void* data_ = nullptr;
  UINT size_ = 0;
  bool wide_ = false;
};
