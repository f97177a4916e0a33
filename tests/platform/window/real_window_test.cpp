// A real window on an X server (run under xvfb-run by the ctest entry "platform_window_under_xvfb"): its
// client size, caption and key handling through the X server.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/window/window.h"
#include "platform/window/x_test_input.h"

namespace platform {
namespace {

// How long the X server may take to pass on a key or apply a size: a guard against one that never comes, long
// enough for a server that shares a loaded machine.
constexpr auto kSettleLimit = std::chrono::seconds(60);

class RealWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TESSAROLL_REAL_WINDOW") || !std::getenv("DISPLAY")) {
      GTEST_SKIP() << "needs an X server (the xvfb-run entry sets TESSAROLL_REAL_WINDOW)";
    }
  }
};

TEST_F(RealWindowTest, SizeCaptionAndKeys) {
  std::string error;
  auto window = Window::Create(WindowOptions{"D3DX9_44", {460, 215}}, &error);
  ASSERT_TRUE(window) << error;
  window->Show();
  EXPECT_EQ(window->Caption(), "D3DX9_44");
  EXPECT_EQ(window->GetClientSize(), (ClientSize{460, 215}));
  auto context = window->CreateGlContext(&error);
  ASSERT_TRUE(context) << error;
  uint32_t width = 0, height = 0;
  context->DrawableSize(&width, &height);
  EXPECT_EQ(width, 460u);
  EXPECT_EQ(height, 215u);

  // Press a key through the X test extension with the pointer over the window.
  testing_x11::XTestInput input;
  ASSERT_TRUE(input.Open()) << "libX11.so.6, libXtst.so.6 and a display are needed to press keys";
  constexpr unsigned long kKeysymA = 0x61;
  int x = 0, y = 0;
  window->Position(&x, &y);
  SDL_RaiseWindow(window->handle());
  bool sawKey = false, sawMotion = false;
  // Again until the key comes: a guard against a key that never does, not a measure of the server's speed.
  const auto deadline = std::chrono::steady_clock::now() + kSettleLimit;
  while (!sawKey && std::chrono::steady_clock::now() < deadline) {
    input.MoveTo(x + 100, y + 50);
    input.TapKey(kKeysymA);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WindowEvent event;
    while (window->PollEvent(&event)) {
      if (event.type == WindowEvent::Type::kKeyDown) {
        EXPECT_EQ(event.key, SDLK_a);
        EXPECT_FALSE(event.systemKey);
        sawKey = true;
      } else if (event.type == WindowEvent::Type::kMouseMove) {
        // Client coordinates (the window's place on a server without window manager is the server's choice).
        EXPECT_TRUE(event.x >= 0 && event.x < 460 && event.y >= 0 && event.y < 215) << event.x << "," << event.y;
        sawMotion = true;
      }
    }
  }
  EXPECT_TRUE(sawKey);
  EXPECT_TRUE(sawMotion);

  // Full screen covers the screen (1280 x 1024 on the test server); back in a window, the client size returns.
  // The server applies both asynchronously: wait for the size.
  const auto settlesAt = [&](ClientSize size) {
    const auto until = std::chrono::steady_clock::now() + kSettleLimit;
    while (window->GetClientSize() != size && std::chrono::steady_clock::now() < until) {
      WindowEvent event;
      while (window->PollEvent(&event)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return window->GetClientSize() == size;
  };
  ASSERT_TRUE(window->SetFullScreen(true));
  EXPECT_TRUE(window->IsFullScreen());
  EXPECT_TRUE(settlesAt(ClientSize{1280, 1024}));
  ASSERT_TRUE(window->SetFullScreen(false));
  EXPECT_FALSE(window->IsFullScreen());
  EXPECT_TRUE(settlesAt(ClientSize{460, 215}));
}

}  // namespace
}  // namespace platform
