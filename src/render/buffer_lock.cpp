/*
 * Turns a vertex format code into a stride and a colour offset, and keeps Direct3D 9 buffers
 * locked for the lifetime of an object. Each constructor stores its data pointer only after every
 * step has succeeded, so a null pointer means nothing is locked. The destructors test that pointer
 * before they unlock and clear the owner's lock field.
 */
#include "render/buffer_lock.h"

#include <algorithm>

#include "render/draw_record.h"

// Adds field sizes in the order Direct3D lays them out, so the running offset is the colour's
// place when diffuse is reached. D3DFVF_XYZ, diffuse and one two-float texture coordinate give
// colour offset 12 and stride 12 + 4 + 8 = 24.
VertexLayout VertexLayoutOf(DWORD fvf) {
  VertexLayout layout;
  UINT offset = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: offset = 12; break;
    case D3DFVF_XYZRHW: offset = 16; break;
    case D3DFVF_XYZB1: offset = 16; break;
    case D3DFVF_XYZB2: offset = 20; break;
    case D3DFVF_XYZB3: offset = 24; break;
    case D3DFVF_XYZB4: offset = 28; break;
    case D3DFVF_XYZB5: offset = 32; break;
    case D3DFVF_XYZW: offset = 16; break;
    default: return layout;  // no position: not a layout the records write
  }
  if (fvf & D3DFVF_NORMAL) offset += 12;
  if (fvf & D3DFVF_PSIZE) offset += 4;
  if (fvf & D3DFVF_DIFFUSE) {
    layout.colorOffset = static_cast<int>(offset);
    offset += 4;
  }
  if (fvf & D3DFVF_SPECULAR) offset += 4;
  const DWORD texCount = std::min<DWORD>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  for (DWORD i = 0; i < texCount; ++i) {
    static constexpr UINT kCoordBytes[4] = {8, 12, 16, 4};  // D3DFVF_TEXTUREFORMAT2, 3, 4, 1
    offset += kCoordBytes[(fvf >> (16 + 2 * i)) & 3];
  }
  layout.stride = offset;
  return layout;
}

VertexLock::VertexLock(VertexBufferSlot& slot) : slot_(slot) {
  if (!slot_.vb) return;
  D3DVERTEXBUFFER_DESC desc;
  if (FAILED(slot_.vb->GetDesc(&desc))) return;
  void* data = nullptr;
  if (FAILED(slot_.vb->Lock(0, 0, &data, 0)) || data == nullptr) return;
  data_ = static_cast<uint8_t*>(data);
  size_ = desc.Size;
  layout_ = VertexLayoutOf(desc.FVF);
  slot_.lock = data;
}

VertexLock::~VertexLock() {
  if (data_ == nullptr) return;
  slot_.vb->Unlock();
  slot_.lock = nullptr;
}

// Rounds down to whole vertices: 100 bytes at stride 24 hold 4, so wanting 10 gives 4. The stride
// test also keeps a format without a position from dividing by zero.
int VertexLock::Count(int wanted) const {
  if (data_ == nullptr || layout_.stride == 0 || wanted <= 0) return 0;
  return static_cast<int>(std::min<UINT>(static_cast<UINT>(wanted), size_ / layout_.stride));
}

IndexLock::IndexLock(IDirect3DIndexBuffer9* buffer, void*& lockField) : buffer_(buffer), lockField_(lockField) {
  if (buffer_ == nullptr) return;
  D3DINDEXBUFFER_DESC desc;
  if (FAILED(buffer_->GetDesc(&desc)) || (desc.Format != D3DFMT_INDEX16 && desc.Format != D3DFMT_INDEX32)) return;
  void* data = nullptr;
  if (FAILED(buffer_->Lock(0, 0, &data, 0)) || data == nullptr) return;
  data_ = data;
  size_ = desc.Size;
  wide_ = desc.Format == D3DFMT_INDEX32;
  lockField_ = data;
}

IndexLock::~IndexLock() {
  if (data_ == nullptr) return;
  buffer_->Unlock();
  lockField_ = nullptr;
}
