#pragma once
// Scoped whole-buffer locks for the drawing records. A lock records its pointer in the owner's lock
// field while it is held and knows how many whole vertices (or 16-bit indices) the buffer holds, so
// that writers never write past the buffer's end.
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
  // Locks the whole index buffer and records the pointer in `lockField` while held.
  IndexLock(IDirect3DIndexBuffer9* buffer, void*& lockField);
  ~IndexLock();
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  // Number of 16-bit indices the buffer holds.
  uint32_t Count() const { return size_ / 2; }
  uint16_t* Indices() const { return data_; }

 private:
  IDirect3DIndexBuffer9* buffer_;
  void*& lockField_;
  uint16_t* data_ = nullptr;
  UINT size_ = 0;
};
