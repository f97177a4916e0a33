// A hidden window with the device on it, and helpers to draw and read pixels back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/sys/diagnostics.h"
#include "platform/window/window.h"

namespace platform::testing {

// Vertex layouts the tests draw with.
struct ScreenVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct WorldVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kWorldFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Pixels of a surface as D3DCOLOR values, row by row from the top.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<D3DCOLOR> pixels;
  D3DCOLOR at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

class DeviceTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kWidth = 64;
  static constexpr uint32_t kHeight = 48;

  void SetUp() override;
  void TearDown() override;

  Device& device() { return *device_; }
  // Reads a render target (or the back buffer when null) through GetRenderTargetData.
  Image Read(Surface* surface = nullptr);
  // A managed A8R8G8B8 texture with the given texels (row by row).
  ComPtr<Texture> MakeTexture(uint32_t width, uint32_t height, const std::vector<D3DCOLOR>& texels);
  // A pre-transformed quad covering [x0, x1) x [y0, y1) in pixels (D3D's pixel centres), coloured and
  // textured 0..1.
  void DrawScreenQuad(float x0, float y0, float x1, float y1, D3DCOLOR color, float u0 = 0.f, float v0 = 0.f,
                      float u1 = 1.f, float v1 = 1.f);
  // Lighting off, stage 0 colour = the vertex colour.
  void UseDiffuseColour();
  // Whole back buffer cleared to `color`.
  void ClearTo(D3DCOLOR color);

  std::unique_ptr<Window> window_;
  std::unique_ptr<GlContext> context_;
  std::unique_ptr<Device> device_;
  DeviceOptions deviceOptions_;  // what SetUp makes the device with
};

// Takes the GL error messages while it lives, in place of the test program's handler (which fails the test):
// for errors a test causes on purpose.
class CapturedGlErrors {
 public:
  CapturedGlErrors() : harness_(GlErrorHandler()) {
    SetGlErrorHandler([this](const std::string& message) { messages.push_back(message); });
  }
  ~CapturedGlErrors() { SetGlErrorHandler(harness_); }
  CapturedGlErrors(const CapturedGlErrors&) = delete;
  CapturedGlErrors& operator=(const CapturedGlErrors&) = delete;
  std::vector<std::string> messages;

 private:
  DiagnosticHandler harness_;
};

// Channel-wise comparison with a tolerance, printing ARGB hex on failure.
::testing::AssertionResult ColorNear(D3DCOLOR actual, D3DCOLOR expected, int tolerance = 1);

std::string Hex(D3DCOLOR color);

// How many live GL textures have storage of exactly width x height (level 0): shows whether a texture
// object has taken its memory yet.
int TexturesWithStorageOf(uint32_t width, uint32_t height);

// The live GL objects but the textures `device` keeps as spare render-target storage (which a reset lets go): the
// objects that serve what the program holds.
GlObjectCounts GlObjectsServing(const Device& device);

}  // namespace platform::testing
