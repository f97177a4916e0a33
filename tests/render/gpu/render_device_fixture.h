#pragma once
// The headless device made the process device of the drawing core, with a 64 x 48 back buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/device/device_fixture.h"
#include "render/device_values.h"
#include "render/draw_record.h"

namespace render_test {

class RenderDeviceTest : public platform::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    SetCurrentDevice(device_.get());
    BackBufferWidth = kWidth;
    BackBufferHeight = kHeight;
  }
  void TearDown() override {
    SetCurrentDevice(nullptr);
    BackBufferWidth = BackBufferHeight = 0;
    DeviceTest::TearDown();
  }

  // Writes vertices at the start of a slot's buffer.
  template <class V, size_t N>
  static void Fill(VertexBufferSlot& slot, const V (&vertices)[N]) {
    void* data = nullptr;
    ASSERT_EQ(slot.vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, vertices, sizeof vertices);
    slot.vb->Unlock();
  }

  // The bytes of a buffer as it holds them now (managed buffers lock with their contents).
  template <class Buffer>
  static std::vector<uint8_t> Contents(Buffer* buffer) {
    std::vector<uint8_t> bytes;
    if (buffer == nullptr) return bytes;
    typename std::conditional_t<std::is_same_v<Buffer, IDirect3DIndexBuffer9>, D3DINDEXBUFFER_DESC,
                                D3DVERTEXBUFFER_DESC>
        desc;
    buffer->GetDesc(&desc);
    void* data = nullptr;
    if (FAILED(buffer->Lock(0, 0, &data, 0))) return bytes;
    bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + desc.Size);
    buffer->Unlock();
    return bytes;
  }
};

}  // namespace render_test
