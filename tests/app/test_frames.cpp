#include "app/test_frames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/device/warm_up.h"

namespace app_testing {

namespace {
// Set once a wait reached its limit.
std::atomic<bool> translationWaitGaveUp{false};
}  // namespace

bool AwaitTranslations(Program& program) {
  IDirect3DDevice9* device = program.Player().Framework().GetDevice();
  if (device == nullptr || translationWaitGaveUp) return true;
  const platform::WarmUpService& warmUp = platform::WarmUpOf(*device);
  const auto start = std::chrono::steady_clock::now();
  while (warmUp.PendingTranslations() > 0) {
    if (std::chrono::steady_clock::now() - start > kTranslationWaitLimit) {
      translationWaitGaveUp = true;
      ADD_FAILURE() << "the translation worker still had " << warmUp.PendingTranslations() << " sources after "
                    << kTranslationWaitLimit.count() << " s";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<D3DCOLOR> BackBuffer(Program& program) {
  IDirect3DDevice9* device = program.Player().Framework().GetDevice();
  platform::ComPtr<IDirect3DSurface9> back, copy;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
  EXPECT_EQ(device->GetRenderTargetData(back, copy), D3D_OK);
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  std::vector<D3DCOLOR> pixels(size_t{desc.Width} * desc.Height);
  for (uint32_t y = 0; y < desc.Height; ++y)
    std::memcpy(&pixels[size_t{y} * desc.Width], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                desc.Width * 4);
  copy->UnlockRect();
  return pixels;
}

void TestFrame(Program& program, platform::ManualClock& clock, double seconds, bool awaitTranslations) {
  if (awaitTranslations) AwaitTranslations(program);
  clock.Advance(seconds);
  program.Player().Framework().IdlePass();
}

}  // namespace app_testing
