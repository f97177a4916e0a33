#pragma once
// How a draw addresses its pictures past their edges (texture coordinates outside 0..1). Our effects read
// pictures clamped, so that a magnified quad's edge shows the picture's own edge, not the opposite one; a draw
// whose quads repeat their picture has it wrap along the axes they repeat it along: a ribbon or a band along
// its length (v), a bolt's strips along theirs (u), a scrolled picture along the axis it scrolls.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/device/device.h"

// The axes along which a picture repeats; a set of bits.
enum class TextureRepeat : uint8_t { kNone = 0, kAlongU = 1, kAlongV = 2, kBoth = 3 };

constexpr TextureRepeat operator|(TextureRepeat a, TextureRepeat b) {
  return static_cast<TextureRepeat>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}

// While it lives, Set (called after each BeginPass, so that it wins over the addressing the pass's sampler states
// set) makes samplers 0 and 1 wrap along the axes given for each; what it changes comes back as it was found when
// it goes. Nothing without a device.
class RepeatedAddressing {
 public:
  RepeatedAddressing(IDirect3DDevice9* device, TextureRepeat first, TextureRepeat second = TextureRepeat::kNone)
      : device_(device) {
    if (device_ == nullptr) return;
    const TextureRepeat repeats[2] = {first, second};
    for (DWORD sampler : {0u, 1u}) {
      const auto bits = static_cast<uint8_t>(repeats[sampler]);
      if (bits & static_cast<uint8_t>(TextureRepeat::kAlongU)) changed_[count_++] = {sampler, D3DSAMP_ADDRESSU, 0};
      if (bits & static_cast<uint8_t>(TextureRepeat::kAlongV)) changed_[count_++] = {sampler, D3DSAMP_ADDRESSV, 0};
    }
    for (size_t i = 0; i < count_; ++i)
      device_->GetSamplerState(changed_[i].sampler, changed_[i].state, &changed_[i].saved);
  }
  ~RepeatedAddressing() {
    for (size_t i = 0; i < count_; ++i)
      device_->SetSamplerState(changed_[i].sampler, changed_[i].state, changed_[i].saved);
  }
  RepeatedAddressing(const RepeatedAddressing&) = delete;
  RepeatedAddressing& operator=(const RepeatedAddressing&) = delete;

  void Set() const {
    for (size_t i = 0; i < count_; ++i)
      device_->SetSamplerState(changed_[i].sampler, changed_[i].state, D3DTADDRESS_WRAP);
  }

 private:
  struct Address {
    DWORD sampler;
    D3DSAMPLERSTATETYPE state;
    DWORD saved;
  };
  IDirect3DDevice9* device_;
  std::array<Address, 4> changed_{};
  size_t count_ = 0;
};
