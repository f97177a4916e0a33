// The frame loop and device life cycle around the player's callbacks: device creation after the acceptance
// and settings callbacks, created/reset/lost/destroyed notifications, absolute and elapsed time, one render
// step per idle pass with its sleeps, and loss and reset when the window changes size or mode (or a test asks).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/device/device.h"
#include "platform/device/gl_context.h"
#include "platform/window/window.h"

namespace platform {

// The settings the device is created with; the settings callback may change them.
struct DeviceSettings {
  UINT adapterOrdinal = 0;
  D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
  D3DFORMAT adapterFormat = D3DFMT_X8R8G8B8;
  DWORD behaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
  D3DPRESENT_PARAMETERS presentParameters;
};

struct FrameworkCallbacks {
  // Whether a device with these capabilities and formats will do.
  std::function<bool(const D3DCAPS9& caps, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, bool windowed)>
      isDeviceAcceptable;
  // May change the settings; false gives up creating the device.
  std::function<bool(DeviceSettings& settings)> modifyDeviceSettings;
  std::function<HRESULT(Device& device, const D3DSURFACE_DESC& backBuffer)> deviceCreated;
  // After creation and after every reset: create DEFAULT-pool objects here.
  std::function<HRESULT(Device& device, const D3DSURFACE_DESC& backBuffer)> deviceReset;
  // Before a reset and before destruction: release DEFAULT-pool objects here.
  std::function<void()> deviceLost;
  std::function<void()> deviceDestroyed;
  // Time in seconds since the device was created, and the step since the last frame (never negative).
  std::function<void(double time, float elapsed)> frameMove;
  std::function<void(Device& device, double time, float elapsed)> frameRender;
};

class Framework {
 public:
  Framework() = default;
  // Destroys the device: the lost and destroyed callbacks run first.
  ~Framework();
  Framework(const Framework&) = delete;
  Framework& operator=(const Framework&) = delete;

  void SetCallbacks(FrameworkCallbacks callbacks) { callbacks_ = std::move(callbacks); }
  const FrameworkCallbacks& Callbacks() const { return callbacks_; }
  // Show the cursor in full screen, and keep it inside the window there.
  void SetCursorSettings(bool showCursorWhenFullScreen, bool clipCursorWhenFullScreen);
  // The window to draw in (not owned; it outlives the framework).
  void SetWindow(Window* window) { window_ = window; }
  Window* GetWindow() const { return window_; }

  // Creates the device: acceptance, settings, creation, then the created and reset callbacks. Windowed, the back
  // buffer takes the suggested size (0 = the window's client size); in full screen the window covers the
  // desktop and the back buffer takes its size. E_FAIL when no window is set, the device is refused or cannot be
  // made; a callback's failure is returned as it is.
  HRESULT CreateDevice(bool windowed, uint32_t suggestedWidth = 0, uint32_t suggestedHeight = 0);
  // The options of the devices CreateDevice makes from now on (by default the device settles its render-target
  // limit from GL's renderer); tests and benchmarks force one path or the other here.
  void SetDeviceOptions(const DeviceOptions& options) { deviceOptions_ = options; }
  Device* GetDevice() const { return device_.get(); }
  // Why the last CreateDevice failed before its callbacks ran (SDL's or EGL's words for a GL context that
  // could not be made); empty otherwise.
  const std::string& CreationError() const { return creationError_; }

  // One render step: resets a lost device first (lost callback, Reset, reset callback), then frame move, frame
  // render and Present. A Present that reports loss leaves the device to be reset at the next step.
  void Render3DEnvironment();
  // The main loop's pass when no event waits: a render step, then 50 ms of sleep when the device reports
  // D3DERR_DEVICELOST, then 10 ms.
  void IdlePass();
  // A paint request: a render step, then 50 ms when the device reports D3DERR_DEVICELOST.
  void PaintPass();

  // Window events that concern the device: a change of drawable size sends it through loss and reset.
  void OnWindowEvent(const WindowEvent& event);
  // Switches between window and full screen; the device goes through loss and reset at the next step.
  bool SetFullScreen(bool fullScreen);
  bool IsWindowed() const { return windowed_; }

  // Marks the device lost, as a real loss would; the next render step resets it.
  void ForceDeviceLoss();
  // Replaces the sleep of the idle and paint passes (tests record instead of sleeping).
  void SetSleepFunction(std::function<void(uint32_t milliseconds)> sleep) { sleep_ = std::move(sleep); }
  // Seconds since the device was created, from platform::SecondsNow().
  double Time() const;

 private:
  bool ResetDevice();
  void DestroyDevice();
  D3DSURFACE_DESC BackBufferDesc() const;
  void ApplyCursorSettings();
  void Sleep(uint32_t milliseconds);

  FrameworkCallbacks callbacks_;
  Window* window_ = nullptr;
  std::unique_ptr<GlContext> context_;
  std::unique_ptr<Device> device_;
  DeviceSettings settings_;
  DeviceOptions deviceOptions_;
  bool windowed_ = true;
  bool lostNotified_ = false;
  bool showCursorWhenFullScreen_ = true;
  bool clipCursorWhenFullScreen_ = false;
  double startTime_ = 0.0;
  double lastTime_ = 0.0;
  std::function<void(uint32_t)> sleep_;
  std::string creationError_;
};

}  // namespace platform
