/*
 * Sets up a small window, a GL context and a device for each test, and gives tests the means to
 * draw simple shapes and check the result. Drawing helpers change device state and leave it
 * changed, so the order of calls within a test matters. Pixels come back through a system-memory
 * copy of the surface, which tests compare exactly or channel by channel. The last functions count
 * live GL objects and leave out the spare storage the device holds for reuse.
 */
#include "platform/device/device_fixture.h"

#include "platform/device/gl_target_pool.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform::testing {

// Each step needs the one before it: the context comes from the window and the device from the
// context. deviceOptions_ is read here, so a test that wants other options must set them before
// this runs.
void DeviceTest::SetUp() {
  std::string error;
  window_ =
      Window::Create(WindowOptions{"device test", {static_cast<int>(kWidth), static_cast<int>(kHeight)}}, &error);
  ASSERT_TRUE(window_) << error;
  context_ = window_->CreateGlContext(&error);
  ASSERT_TRUE(context_) << error;
  D3DPRESENT_PARAMETERS params;
  params.BackBufferWidth = kWidth;
  params.BackBufferHeight = kHeight;
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  device_ = Device::Create(*context_, params, &error, deviceOptions_);
  ASSERT_TRUE(device_) << error;
}

// Releases in the reverse order of creation, so the device goes while its context still exists. It
// also works after a SetUp that stopped halfway, since resetting an empty pointer does nothing.
void DeviceTest::TearDown() {
  device_.reset();
  context_.reset();
  window_.reset();
}

// Copies four bytes per pixel, so the surface must have a 32-bit format.
Image DeviceTest::Read(Surface* surface) {
  ComPtr<Surface> source(surface);
  if (!source) device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &source);
  D3DSURFACE_DESC desc;
  source->GetDesc(&desc);
  ComPtr<Surface> copy;
  // GetRenderTargetData needs a system-memory destination of the same size and format as the
  // source.
  EXPECT_EQ(device_->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                 nullptr),
            D3D_OK);
  EXPECT_EQ(device_->GetRenderTargetData(source, copy), D3D_OK);
  Image image;
  image.width = desc.Width;
  image.height = desc.Height;
  image.pixels.resize(size_t{desc.Width} * desc.Height);
  D3DLOCKED_RECT locked;
  EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Rows are copied one at a time because Pitch may be larger than the 4 * Width bytes of pixels
  // in a row.
  for (uint32_t y = 0; y < desc.Height; ++y) {
    std::memcpy(&image.pixels[size_t{y} * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                desc.Width * 4);
  }
  copy->UnlockRect();
  return image;
}

// `texels` must hold at least width * height values; the size is not checked before copying.
ComPtr<Texture> DeviceTest::MakeTexture(uint32_t width, uint32_t height, const std::vector<D3DCOLOR>& texels) {
  ComPtr<Texture> texture;
  EXPECT_EQ(device_->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked;
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (uint32_t y = 0; y < height; ++y) {
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &texels[size_t{y} * width], width * 4);
  }
  texture->UnlockRect(0);
  return texture;
}

void DeviceTest::DrawScreenQuad(float x0, float y0, float x1, float y1, D3DCOLOR color, float u0, float v0,
                                float u1, float v1) {
  // Edges half a pixel before the first and after the last pixel centre.
  const ScreenVertex quad[4] = {{x0 - 0.5f, y0 - 0.5f, 0.f, 1.f, color, u0, v0},
                                {x1 - 0.5f, y0 - 0.5f, 0.f, 1.f, color, u1, v0},
                                {x0 - 0.5f, y1 - 0.5f, 0.f, 1.f, color, u0, v1},
                                {x1 - 0.5f, y1 - 0.5f, 0.f, 1.f, color, u1, v1}};
  device_->SetFVF(kScreenFvf);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
}

// SELECTARG1 passes the vertex colour through without mixing in a texture. The alpha operation is
// not touched, so tests that depend on alpha set it themselves.
void DeviceTest::UseDiffuseColour() {
  device_->SetRenderState(D3DRS_LIGHTING, FALSE);
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
}

void DeviceTest::ClearTo(D3DCOLOR color) {
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.f, 0), D3D_OK);
}

std::string Hex(D3DCOLOR color) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", color);
  return text;
}

::testing::AssertionResult ColorNear(D3DCOLOR actual, D3DCOLOR expected, int tolerance) {
  // Compares one byte per channel, from blue up to alpha. With tolerance 1, 0x40 matches 0x41 but
  // not 0x42, and one channel out of range fails the whole colour.
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - e) > tolerance) {
      return ::testing::AssertionFailure() << "colour " << Hex(actual) << ", expected " << Hex(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

// GL offers no list of live textures, so this probes the names from 1 to 4095; a context must be
// current. A texture without storage reports size 0 x 0 and is not counted for a real size.
int TexturesWithStorageOf(uint32_t width, uint32_t height) {
  int count = 0;
  for (GLuint name = 1; name < 4096; ++name) {
    if (!glIsTexture(name)) continue;
    // Storage kept by the device for later targets or pictures serves none now.
    char label[64] = {};
    GLsizei length = 0;
    glGetObjectLabel(GL_TEXTURE, name, sizeof label, &length, label);
    const std::string_view labelled(label, static_cast<size_t>(length));
    if (labelled == gl::kSpareStorageLabel || labelled == gl::kSparePictureLabel) continue;
    GLint w = 0, h = 0;
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_WIDTH, &w);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_HEIGHT, &h);
    count += static_cast<uint32_t>(w) == width && static_cast<uint32_t>(h) == height;
  }
  return count;
}

// Only the texture count is corrected, by the spare targets and spare pictures together; the other
// counts stay as reported.
GlObjectCounts GlObjectsServing(const Device& device) {
  GlObjectCounts counts = Device::LiveGlObjects();
  const DeviceMemory memory = device.MemoryInUse();
  counts.textures -= memory.spareTargets + memory.sparePictures;
  return counts;
}

}  // namespace platform::testing
