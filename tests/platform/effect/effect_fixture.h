// The effect runtime's tests on the headless device: effects made from source text, their passes drawn over
// screen quads and the pixels read back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/device/device_fixture.h"
#include "platform/effect/effect.h"

namespace platform::effect_testing {

using ::platform::testing::ColorNear;
using ::platform::testing::DeviceTest;
using ::platform::testing::Image;

constexpr D3DCOLOR kRed = 0xFFFF0000;
constexpr D3DCOLOR kGreen = 0xFF00FF00;
constexpr D3DCOLOR kBlue = 0xFF0000FF;
constexpr D3DCOLOR kBlack = 0xFF000000;
constexpr D3DCOLOR kWhite = 0xFFFFFFFF;

// A read-back colour with its alpha ignored (the back buffer may have none).
inline D3DCOLOR Opaque(D3DCOLOR c) {
  return c | 0xFF000000;
}

inline std::string ReadConformanceFile(const std::string& name) {
  std::ifstream file(std::string(TESSAROLL_SOURCE_DIR) + "/tests/platform/effect/conformance/" + name,
                     std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

class EffectRenderTest : public DeviceTest {
 protected:
  // The device makes its first draws itself, whatever the environment says of the driver's shader cache;
  // the worker's own cases ask for it.
  void SetUp() override {
    if (deviceOptions_.drawAheadWorker == DrawAheadWorkerUse::kAuto)
      deviceOptions_.drawAheadWorker = DrawAheadWorkerUse::kOff;
    DeviceTest::SetUp();
  }
  ComPtr<Effect> Make(const std::string& source, const std::string& name = "effect") {
    ComPtr<Effect> fx;
    std::string errors;
    EXPECT_EQ(CreateEffect(&device(), source.data(), source.size(), &fx, &errors, {}, name), S_OK) << errors;
    return fx;
  }
  ComPtr<Effect> Load(const std::string& file) { return Make(ReadConformanceFile(file), file); }

  // Every pass of the current technique over a screen quad covering [x0, x1) x [y0, y1) with uv 0..1
  // (or the given range).
  void DrawPasses(Effect& fx, float x0, float y0, float x1, float y1, D3DCOLOR color = kWhite, float u0 = 0,
                  float v0 = 0, float u1 = 1, float v1 = 1) {
    UINT passes = 0;
    ASSERT_EQ(fx.Begin(&passes, 0), S_OK);
    for (UINT i = 0; i < passes; ++i) {
      ASSERT_EQ(fx.BeginPass(i), S_OK);
      DrawScreenQuad(x0, y0, x1, y1, color, u0, v0, u1, v1);
      ASSERT_EQ(fx.EndPass(), S_OK);
    }
    ASSERT_EQ(fx.End(), S_OK);
  }
  void DrawFull(Effect& fx, D3DCOLOR color = kWhite) { DrawPasses(fx, 0, 0, kWidth, kHeight, color); }

  // A quad in world units (XYZ | DIFFUSE | TEX1) with corner colours top-left, top-right, bottom-left,
  // bottom-right and uv 0..1.
  void DrawWorldQuad(float x0, float y0, float x1, float y1, const D3DCOLOR (&colors)[4]) {
    const testing::WorldVertex quad[4] = {{x0, y0, 0.5f, colors[0], 0, 0},
                                          {x1, y0, 0.5f, colors[1], 1, 0},
                                          {x0, y1, 0.5f, colors[2], 0, 1},
                                          {x1, y1, 0.5f, colors[3], 1, 1}};
    device().SetFVF(testing::kWorldFvf);
    ASSERT_EQ(device().DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), S_OK);
  }
  // The projection that maps world units to pixels (D3DX's off-centre orthographic, y down).
  D3DXMATRIX PixelProjection() const {
    D3DXMATRIX m;
    D3DXMatrixOrthoOffCenterLH(&m, 0, static_cast<float>(kWidth), static_cast<float>(kHeight), 0, 0, 1);
    return m;
  }
  ComPtr<Texture> MipTexture(const std::vector<std::vector<D3DCOLOR>>& levels, uint32_t size) {
    ComPtr<Texture> texture;
    EXPECT_EQ(device().CreateTexture(size, size, static_cast<UINT>(levels.size()), 0, D3DFMT_A8R8G8B8,
                                     D3DPOOL_MANAGED, &texture, nullptr),
              S_OK);
    for (UINT level = 0; level < levels.size(); ++level, size = std::max(1u, size / 2)) {
      D3DLOCKED_RECT locked;
      EXPECT_EQ(texture->LockRect(level, &locked, nullptr, 0), S_OK);
      for (uint32_t y = 0; y < size; ++y) {
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &levels[level][size_t{y} * size],
                    size * 4);
      }
      texture->UnlockRect(level);
    }
    return texture;
  }
  DWORD RenderState(D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    device().GetRenderState(state, &value);
    return value;
  }
};

}  // namespace platform::effect_testing
