/*
 * Runs a Direct3D-style device over a window's GL context and calls the player's callbacks at each
 * stage of its life. CreateDevice builds the context and device once a window is set, and each
 * render step then moves, draws and presents a frame. Size changes, mode switches and failed
 * presents do not reset anything themselves: they mark the device lost, and the next render step
 * does the reset. The windowed_ flag steers back buffer size and cursor handling, while
 * lostNotified_ keeps the lost and reset callbacks paired.
 */
#include "platform/framework/framework.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/sys/clock.h"

namespace platform {

Framework::~Framework() {
  // Done here rather than left to the members' destructors, so that the callbacks still exist to
  // be called and the device goes before its GL context.
  DestroyDevice();
}

void Framework::SetCursorSettings(bool showCursorWhenFullScreen, bool clipCursorWhenFullScreen) {
  showCursorWhenFullScreen_ = showCursorWhenFullScreen;
  clipCursorWhenFullScreen_ = clipCursorWhenFullScreen;
  ApplyCursorSettings();
}

void Framework::ApplyCursorSettings() {
  if (!window_) return;
  window_->ShowCursor(windowed_ || showCursorWhenFullScreen_);
  window_->ConfineCursor(!windowed_ && clipCursorWhenFullScreen_);
}

HRESULT Framework::CreateDevice(bool windowed, uint32_t suggestedWidth, uint32_t suggestedHeight) {
  creationError_.clear();
  if (!window_ || device_) {
    creationError_ = window_ ? "the device exists already" : "no window to draw in";
    return E_FAIL;
  }
  std::string error;
  // A context left by an earlier failed attempt is used again, so a retry does not make a second
  // one.
  if (!context_) context_ = window_->CreateGlContext(&error);
  if (!context_) {
    creationError_ = error;
    return E_FAIL;
  }
  context_->MakeCurrent();
  windowed_ = windowed;
  if (!windowed_) window_->SetFullScreen(true);
  ApplyCursorSettings();

  // Starting from the defaults keeps changes the settings callback made in an earlier attempt out
  // of this one.
  settings_ = DeviceSettings{};
  D3DPRESENT_PARAMETERS& pp = settings_.presentParameters;
  pp.Windowed = windowed_ ? TRUE : FALSE;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  // Full screen the back buffer takes the desktop's size at once: the window manager may apply the mode later.
  const ClientSize desktop = window_->DesktopSize();
  pp.BackBufferWidth = windowed_ ? suggestedWidth : static_cast<uint32_t>(desktop.width);
  pp.BackBufferHeight = windowed_ ? suggestedHeight : static_cast<uint32_t>(desktop.height);
  D3DCAPS9 caps;
  Device::QueryCaps(&caps);
  if (callbacks_.isDeviceAcceptable &&
      !callbacks_.isDeviceAcceptable(caps, settings_.adapterFormat, pp.BackBufferFormat, windowed_)) {
    creationError_ =
        "the OpenGL device lacks what the player needs (bump-mapping texture operations, "
        "A8R8G8B8 render targets or V8U8 textures)";
    return E_FAIL;
  }
  if (callbacks_.modifyDeviceSettings && !callbacks_.modifyDeviceSettings(settings_)) {
    creationError_ = "the device settings were refused";
    return E_FAIL;
  }
  device_ = Device::Create(*context_, pp, &error, deviceOptions_);
  if (!device_) {
    creationError_ = "the device could not be created: " + error;
    return E_FAIL;
  }
  settings_.presentParameters = device_->PresentParameters();
  const D3DSURFACE_DESC desc = BackBufferDesc();
  HRESULT hr = callbacks_.deviceCreated ? callbacks_.deviceCreated(*device_, desc) : S_OK;
  if (FAILED(hr)) {
    // The reset callback has not run yet, so only the destroyed callback is called here; a failing
    // reset callback below goes through DestroyDevice, which calls the lost callback too.
    if (callbacks_.deviceDestroyed) callbacks_.deviceDestroyed();
    device_.reset();
    return hr;
  }
  hr = callbacks_.deviceReset ? callbacks_.deviceReset(*device_, desc) : S_OK;
  if (FAILED(hr)) {
    DestroyDevice();
    return hr;
  }
  // The clock starts after the callbacks, so the time they spend loading is not counted in the
  // first frame's step.
  startTime_ = SecondsNow();
  lastTime_ = 0.0;
  return S_OK;
}

D3DSURFACE_DESC Framework::BackBufferDesc() const {
  D3DSURFACE_DESC desc;
  ComPtr<Surface> backBuffer;
  if (device_ && SUCCEEDED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
    backBuffer->GetDesc(&desc);
  }
  return desc;
}

void Framework::DestroyDevice() {
  if (!device_) return;
  // Skipped when a failed reset has already announced the loss, so the callback does not run twice
  // for one loss.
  if (!lostNotified_ && callbacks_.deviceLost) callbacks_.deviceLost();
  if (callbacks_.deviceDestroyed) callbacks_.deviceDestroyed();
  device_.reset();
  lostNotified_ = false;
}

bool Framework::ResetDevice() {
  // Reset may fail on several steps in a row; the flag lets only the first attempt announce the
  // loss.
  if (!lostNotified_) {
    if (callbacks_.deviceLost) callbacks_.deviceLost();
    lostNotified_ = true;
  }
  D3DPRESENT_PARAMETERS pp = settings_.presentParameters;
  pp.Windowed = windowed_ ? TRUE : FALSE;
  // Windowed, the back buffer follows the drawable; full screen, the desktop.
  const ClientSize desktop = window_->DesktopSize();
  pp.BackBufferWidth = windowed_ ? 0 : static_cast<uint32_t>(desktop.width);
  pp.BackBufferHeight = windowed_ ? 0 : static_cast<uint32_t>(desktop.height);
  if (FAILED(device_->Reset(&pp))) return false;
  settings_.presentParameters = pp;
  // Cleared before the reset callback runs: if that fails, the next attempt calls the lost
  // callback again, which can release what was partly created.
  lostNotified_ = false;
  if (callbacks_.deviceReset && FAILED(callbacks_.deviceReset(*device_, BackBufferDesc()))) {
    device_->NotifyLost();
    return false;
  }
  return true;
}

double Framework::Time() const {
  return SecondsNow() - startTime_;
}

void Framework::Render3DEnvironment() {
  if (!device_) return;
  const HRESULT level = device_->TestCooperativeLevel();
  if (level == D3DERR_DEVICELOST) return;
  if (level == D3DERR_DEVICENOTRESET && !ResetDevice()) return;
  const double time = Time();
  // Steps skipped while the device is lost leave lastTime_ alone, so the next frame's step spans
  // the whole gap. A clock reading of 5.0 after 5.2 gives 0, not -0.2.
  const float elapsed = static_cast<float>(std::max(0.0, time - lastTime_));
  lastTime_ = time;
  if (callbacks_.frameMove) callbacks_.frameMove(time, elapsed);
  if (callbacks_.frameRender) callbacks_.frameRender(*device_, time, elapsed);
  const HRESULT hr = device_->Present(nullptr, nullptr, nullptr, nullptr);
  if (hr == D3DERR_DEVICELOST || hr == D3DERR_DRIVERINTERNALERROR) device_->NotifyLost();
}

void Framework::Sleep(uint32_t milliseconds) {
  if (sleep_) {
    sleep_(milliseconds);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

void Framework::IdlePass() {
  Render3DEnvironment();
  if (device_ && device_->TestCooperativeLevel() == D3DERR_DEVICELOST) Sleep(50);
  Sleep(10);
}

void Framework::PaintPass() {
  Render3DEnvironment();
  if (device_ && device_->TestCooperativeLevel() == D3DERR_DEVICELOST) Sleep(50);
}

void Framework::OnWindowEvent(const WindowEvent& event) {
  if (event.type != WindowEvent::Type::kSizeChanged || !device_) return;
  const D3DPRESENT_PARAMETERS& pp = device_->PresentParameters();
  // An event that repeats the current back buffer size, such as 800 x 600 on an 800 x 600 buffer,
  // causes no reset.
  if (static_cast<uint32_t>(event.width) != pp.BackBufferWidth ||
      static_cast<uint32_t>(event.height) != pp.BackBufferHeight) {
    device_->NotifyLost();
  }
}

bool Framework::SetFullScreen(bool fullScreen) {
  if (!window_ || !window_->SetFullScreen(fullScreen)) return false;
  // Changed only once the window has switched, and before the two steps that depend on it: the
  // cursor settings now, and the back buffer size at the next reset.
  windowed_ = !fullScreen;
  ApplyCursorSettings();
  if (device_) device_->NotifyLost();
  return true;
}

void Framework::ForceDeviceLoss() {
  if (device_) device_->NotifyLost();
}

}  // namespace platform
