#pragma once
// Scaled parameters: an unsigned value as stored in projects (a percentage, hundredths of a
// second, whole degrees), mirrored as the value in use, raw × scale + offset. The mirror is kept by
// a callback control that the parameter attaches to itself, so whatever sets the raw value (a
// reader, a constructor, an undo step) also refreshes it.
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/media_callback.h"
#include "core/media_param.h"

template <class T>
class UINTSclaleTo : public MediaParamT<unsigned int> {
 public:
  // Raw 0, scale 1, offset 0, result 0; `recompute` attached after the undo control.
  UINTSclaleTo() { recompute.Attach(this, &UINTSclaleTo::Recompute, this); }
  // The same, then Configure(scale, offset, raw).
  UINTSclaleTo(float scale, float offset, unsigned int raw) : UINTSclaleTo() { Configure(scale, offset, raw); }
  // Copies scale and offset, then the raw value, and tells every listener (null sender) so that the
  // undo snapshot and `result` follow the copied value.
  UINTSclaleTo(const UINTSclaleTo& other) : MediaParamT<unsigned int>(), scale(other.scale), offset(other.offset) {
    recompute.Attach(this, &UINTSclaleTo::Recompute, this);
    value = other.value;
    NotifyListeners(nullptr);
  }
  // Member-wise copy used when owners copy a group: the raw value silently, scale and offset, then
  // the raw value again with a notification to every listener.
  UINTSclaleTo& operator=(const UINTSclaleTo& other) {
    if (this == &other) return *this;
    Assign(other.value);
    scale = other.scale;
    offset = other.offset;
    value = other.value;
    NotifyListeners(nullptr);
    return *this;
  }
  // The self-watching control leaves first (it is the last member), then undo and listeners go.
  ~UINTSclaleTo() override = default;

  // How every kind and every owner sets a default: scale and offset, `result` recomputed directly
  // from the current raw value, then the raw value, with a notification only when it differs.
  void Configure(float newScale, float newOffset, unsigned int raw) {
    scale = newScale;
    offset = newOffset;
    Recompute();
    SetValue(raw);
  }

  // result = raw × scale + offset in single precision, the raw value converted exactly (as an
  // unsigned number) first. A byte result is clamped to 0..255 before the conversion, so an opacity
  // above 100 percent gives alpha 0 rather than wrapping round to an almost opaque 254.
  void Recompute() {
    const float sum = static_cast<float>(static_cast<double>(value)) * scale + offset;
    if constexpr (std::is_same_v<T, unsigned char>) {
      result = !(sum > 0.0f) ? 0 : sum >= 255.0f ? 255 : static_cast<unsigned char>(sum);
    } else {
      result = static_cast<T>(sum);
    }
  }

  T result{};
  float scale = 1.0f;
  float offset = 0.0f;
  SmartCalbackCtrl<UINTSclaleTo> recompute;
};

// Hundredths of a second as seconds.
class TimeParam : public UINTSclaleTo<float> {
 public:
  TimeParam() { Configure(0.01f, 0.0f, 0); }
};

// Whole degrees as radians (scale π/180 as a float).
class QVK_Angle : public UINTSclaleTo<float> {
 public:
  static constexpr float kDegreesToRadians = 0.017453292f;
  QVK_Angle() { Configure(kDegreesToRadians, 0.0f, 0); }
};

// A jitter percentage as the factor 1 − percent/100.
class QVK_JitterMediaPrm : public UINTSclaleTo<float> {
 public:
  QVK_JitterMediaPrm() { Configure(-0.01f, 1.0f, 0); }
};

// A transparency percentage as the opacity factor 1 − percent/100.
class QVK_SmartAlpha : public UINTSclaleTo<float> {
 public:
  QVK_SmartAlpha() { Configure(-0.01f, 1.0f, 0); }
};

// The speed factor of an animated object (raw 1, so 1.0 unless the owner rescales it), with the
// clock its owner advances: the time context and every timeline carry one.
class MediaSpeedParam : public UINTSclaleTo<float> {
 public:
  // The largest time step one advance takes, in seconds of input time.
  static constexpr float kMaxStep = 0.2f;

  MediaSpeedParam() { Configure(1.0f, 0.0f, 1); }

  // Advances the clock to `clock` (seconds) and returns the scaled step: a clock that went back
  // restarts from there, the step is at most kMaxStep before the speed factor applies, and the very
  // first advance is a step of 0.
  float Tick(float clock) {
    if (clock < lastClock) lastClock = clock;
    const float elapsed = clock - lastClock;
    lastClock = clock;
    lastStep = result * (elapsed < kMaxStep ? elapsed : kMaxStep);
    localTime += lastStep;
    return lastStep;
  }

  float lastStep = 0.0f;
  float localTime = 0.0f;
  float lastClock = std::numeric_limits<float>::infinity();
};

// An unsigned parameter that listens to itself and keeps result = raw × scale + offset. Writing the
// raw value directly (without a notification) leaves `result` as it was.
template <class T>
class MediaFloat : public MediaParamT<T>, public MediaControlT<MediaParamT<T>> {
 public:
  MediaFloat() { this->Attach(this); }
  MediaFloat(float scale, float offset, T raw) : MediaFloat() { Configure(scale, offset, raw); }
  MediaFloat(const MediaFloat& other)
      : MediaParamT<T>(other),
        MediaControlT<MediaParamT<T>>(),
        result(other.result),
        scale(other.scale),
        offset(other.offset) {
    this->Attach(this);
  }
  MediaFloat& operator=(const MediaFloat& other) = delete;

  // As UINTSclaleTo::Configure.
  void Configure(float newScale, float newOffset, T raw) {
    scale = newScale;
    offset = newOffset;
    Recompute();
    this->SetValue(raw);
  }
  void Recompute() { result = static_cast<float>(static_cast<double>(this->value)) * scale + offset; }
  void OnParamChanged(MediaControl* sender) override { Recompute(); }

  float result = 0.0f;
  float scale = 1.0f;
  float offset = 0.0f;
};
