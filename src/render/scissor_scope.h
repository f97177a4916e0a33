#pragma once
// Holding a draw to a rectangle of the bound target by the scissor test, for passes whose result outside a
// known area is the target as it was.
#include <algorithm>

#include "platform/device/device.h"

// While it lives, the bound target's draws and clears are held to `rect`, within the scissor rectangle
// already set when the test is on; the test and the rectangle come back after. Nothing without a device or
// a rectangle.
class ScissorScope {
 public:
  ScissorScope(IDirect3DDevice9* device, const RECT* rect) : device_(rect != nullptr ? device : nullptr) {
    if (device_ == nullptr) return;
    device_->GetRenderState(D3DRS_SCISSORTESTENABLE, &saved_);
    device_->GetScissorRect(&savedRect_);
    held_ = *rect;
    if (saved_) {
      held_.left = std::max(held_.left, savedRect_.left);
      held_.top = std::max(held_.top, savedRect_.top);
      held_.right = std::min(held_.right, savedRect_.right);
      held_.bottom = std::min(held_.bottom, savedRect_.bottom);
    }
    held_.right = std::max(held_.right, held_.left);
    held_.bottom = std::max(held_.bottom, held_.top);
    device_->SetScissorRect(&held_);
    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  }
  ~ScissorScope() {
    if (device_ == nullptr) return;
    device_->SetScissorRect(&savedRect_);
    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, saved_);
  }
  ScissorScope(const ScissorScope&) = delete;
  ScissorScope& operator=(const ScissorScope&) = delete;

  // True when the draws are held to no pixel at all.
  bool Empty() const { return device_ != nullptr && (held_.left == held_.right || held_.top == held_.bottom); }

 private:
  IDirect3DDevice9* device_;
  DWORD saved_ = FALSE;
  RECT savedRect_{};
  RECT held_{};
};
