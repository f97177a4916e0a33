// The frame loop around the player's callbacks: creation order, time, idle sleeps, and loss with reset.
#include "platform/framework/framework.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys/clock.h"

namespace platform {
namespace {

class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    window_ = Window::Create(WindowOptions{"framework", {40, 30}}, &error);
    ASSERT_TRUE(window_) << error;
    SetClockSource(&clock_);
    framework_ = std::make_unique<Framework>();
    framework_->SetWindow(window_.get());
    framework_->SetSleepFunction([this](uint32_t ms) { sleeps_.push_back(ms); });
    FrameworkCallbacks callbacks;
    callbacks.isDeviceAcceptable = [this](const D3DCAPS9& caps, D3DFORMAT adapterFormat, D3DFORMAT, bool) {
      log_.push_back("acceptable");
      return accept_ && (caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP) &&
             SUCCEEDED(Device::CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, adapterFormat,
                                                 D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8)) &&
             SUCCEEDED(Device::CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, adapterFormat, 0,
                                                 D3DRTYPE_TEXTURE, D3DFMT_V8U8));
    };
    callbacks.modifyDeviceSettings = [this](DeviceSettings& settings) {
      log_.push_back("settings");
      settings.behaviorFlags |= D3DCREATE_MULTITHREADED;
      settings.presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
      settings.presentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
      return true;
    };
    callbacks.deviceCreated = [this](Device&, const D3DSURFACE_DESC& desc) {
      log_.push_back("created " + std::to_string(desc.Width) + "x" + std::to_string(desc.Height));
      return S_OK;
    };
    callbacks.deviceReset = [this](Device& device, const D3DSURFACE_DESC& desc) {
      log_.push_back("reset " + std::to_string(desc.Width) + "x" + std::to_string(desc.Height));
      // A default-pool object, as the player's render targets are.
      return device.CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target_,
                                  nullptr);
    };
    callbacks.deviceLost = [this] {
      log_.push_back("lost");
      if (releaseOnLoss_) target_ = nullptr;
    };
    callbacks.deviceDestroyed = [this] { log_.push_back("destroyed"); };
    callbacks.frameMove = [this](double time, float elapsed) {
      log_.push_back("move " + std::to_string(time) + " " + std::to_string(elapsed));
    };
    callbacks.frameRender = [this](Device& device, double, float) {
      log_.push_back("render");
      device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    };
    framework_->SetCallbacks(callbacks);
  }
  void TearDown() override {
    target_ = nullptr;
    framework_.reset();
    SetClockSource(nullptr);
  }

  ManualClock clock_{100.0};
  std::unique_ptr<Window> window_;
  std::unique_ptr<Framework> framework_;
  std::vector<std::string> log_;
  std::vector<uint32_t> sleeps_;
  ComPtr<Texture> target_;
  bool accept_ = true;
  bool releaseOnLoss_ = true;
};

TEST_F(FrameworkTest, CreationRunsTheCallbacksInOrder) {
  ASSERT_EQ(framework_->CreateDevice(true), S_OK);
  EXPECT_EQ(log_, (std::vector<std::string>{"acceptable", "settings", "created 40x30", "reset 40x30"}));
  log_.clear();
  target_ = nullptr;
  framework_.reset();
  EXPECT_EQ(log_, (std::vector<std::string>{"lost", "destroyed"}));
}

TEST_F(FrameworkTest, RefusedDeviceIsNotCreated) {
  accept_ = false;
  EXPECT_EQ(framework_->CreateDevice(true), E_FAIL);
  EXPECT_EQ(framework_->GetDevice(), nullptr);
  EXPECT_EQ(log_, (std::vector<std::string>{"acceptable"}));
}

TEST_F(FrameworkTest, TimeStartsAtCreationAndElapsedNeverGoesBack) {
  ASSERT_EQ(framework_->CreateDevice(true, 40, 30), S_OK);
  log_.clear();
  clock_.Advance(0.5);
  framework_->Render3DEnvironment();
  clock_.Advance(0.25);
  framework_->Render3DEnvironment();
  clock_.Set(100.5);  // a clock that steps back gives a step of 0
  framework_->Render3DEnvironment();
  EXPECT_EQ(log_, (std::vector<std::string>{"move 0.500000 0.500000", "render", "move 0.750000 0.250000", "render",
                                            "move 0.500000 0.000000", "render"}));
}

TEST_F(FrameworkTest, IdleAndPaintPassesSleep) {
  ASSERT_EQ(framework_->CreateDevice(true), S_OK);
  framework_->IdlePass();
  framework_->PaintPass();
  EXPECT_EQ(sleeps_, (std::vector<uint32_t>{10}));
}

TEST_F(FrameworkTest, ForcedLossResetsBeforeTheNextFrame) {
  ASSERT_EQ(framework_->CreateDevice(true), S_OK);
  log_.clear();
  framework_->ForceDeviceLoss();
  framework_->Render3DEnvironment();
  ASSERT_EQ(log_.size(), 4u);
  EXPECT_EQ(log_[0], "lost");
  EXPECT_EQ(log_[1], "reset 40x30");
  EXPECT_EQ(log_[3], "render");
  EXPECT_EQ(framework_->GetDevice()->TestCooperativeLevel(), D3D_OK);
}

TEST_F(FrameworkTest, ResetWaitsUntilDefaultPoolObjectsAreReleased) {
  ASSERT_EQ(framework_->CreateDevice(true), S_OK);
  releaseOnLoss_ = false;
  log_.clear();
  framework_->ForceDeviceLoss();
  framework_->Render3DEnvironment();  // reset refused: no frame
  framework_->Render3DEnvironment();  // still refused; the lost callback is not repeated
  EXPECT_EQ(log_, (std::vector<std::string>{"lost"}));
  target_ = nullptr;
  framework_->Render3DEnvironment();
  ASSERT_GE(log_.size(), 3u);
  EXPECT_EQ(log_[1], "reset 40x30");
  EXPECT_EQ(log_.back(), "render");
}

TEST_F(FrameworkTest, SizeChangeGoesThroughLossAndReset) {
  ASSERT_EQ(framework_->CreateDevice(true), S_OK);
  log_.clear();
  WindowEvent same;
  same.type = WindowEvent::Type::kSizeChanged;
  same.width = 40;
  same.height = 30;
  framework_->OnWindowEvent(same);
  EXPECT_EQ(framework_->GetDevice()->TestCooperativeLevel(), D3D_OK);
  WindowEvent bigger = same;
  bigger.width = 80;
  framework_->OnWindowEvent(bigger);
  EXPECT_EQ(framework_->GetDevice()->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  framework_->Render3DEnvironment();
  EXPECT_EQ(log_.front(), "lost");
}

// A frame is copied into the drawable at the size the drawable has when it is shown, not at the size SDL last
// asked the window for: a window made full screen as it is first shown reaches its size a moment after SDL
// reports it. Under the offscreen driver the drawable keeps its first size whatever SDL is told, which stands in
// for that moment: the frame must still fill it the right way up, not show the picture's bottom-left corner.
// The first present at a size fills both of the window's buffers and the next fills one: each shows its frame.
TEST_F(FrameworkTest, AFrameFillsTheDrawableAtTheSizeItHasWhenShown) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::string(driver) != "offscreen") GTEST_SKIP() << "a drawable that follows SDL at once";
  ASSERT_EQ(framework_->CreateDevice(true), S_OK);
  // Quarters: red top left, green top right, blue bottom left, white bottom right; turned by a quarter each frame.
  const D3DCOLOR colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  int frame = 0;
  FrameworkCallbacks callbacks;
  callbacks.frameRender = [&](Device& device, double, float) {
    const D3DRECT quarters[4] = {{0, 0, 20, 15}, {20, 0, 40, 15}, {0, 15, 20, 30}, {20, 15, 40, 30}};
    for (int i = 0; i < 4; ++i) device.Clear(1, &quarters[i], D3DCLEAR_TARGET, colours[(i + frame) % 4], 1.0f, 0);
  };
  framework_->SetCallbacks(callbacks);
  SDL_SetWindowSize(window_->handle(), 80, 60);
  for (; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    framework_->Render3DEnvironment();
    // The drawable's rows, read bottom up as GL keeps them.
    std::vector<uint8_t> rgba(40 * 30 * 4);
    GLint readBinding = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, 40, 30, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBinding));
    const auto at = [&](int x, int yFromTop) {
      const uint8_t* p = &rgba[static_cast<size_t>(((29 - yFromTop) * 40 + x) * 4)];
      return 0xFF000000u | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(at(5, 4), colours[frame % 4]);
    EXPECT_EQ(at(34, 4), colours[(1 + frame) % 4]);
    EXPECT_EQ(at(5, 25), colours[(2 + frame) % 4]);
    EXPECT_EQ(at(34, 25), colours[(3 + frame) % 4]);
  }
}

}  // namespace
}  // namespace platform
