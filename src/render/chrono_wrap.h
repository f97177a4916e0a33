#pragma once
// ChronoWrap<P>: parameter P driven over time by a chrono controller. Every frame the time context
// hands the controller's factor to the wrapper, and `chronoValue` becomes P's value times that
// factor; between frames it keeps the last product, so a change of the stored value shows at the
// next frame. P is a scaled kind (its `result` is used) or an unsigned parameter (its raw value).
#include <memory>
#include <type_traits>

#include "core/archive.h"
#include "core/param_read.h"
#include "render/time_context.h"

template <class P>
class ChronoWrap : public P, public QVK_ChronePrm {
 public:
  // A new default controller, registered with the thread's time context, drives this wrapper.
  ChronoWrap() { Drive(); }
  // A controller drives a single target, so a wrapper is not copied.
  ChronoWrap(const ChronoWrap&) = delete;
  ChronoWrap& operator=(const ChronoWrap&) = delete;
  // The controller's target is cleared first (the time context drops it on its next pass), then
  // the controller handle, then the parameter.
  ~ChronoWrap() override { Release(); }

  void ApplyChrono(float factor) override { chronoValue = StoredValue() * factor; }

  // The value the controller scales: a scaled kind's result, or the raw value as a float.
  float StoredValue() const {
    if constexpr (requires(const P& p) { p.result; })
      return this->result;
    else
      return static_cast<float>(this->value);
  }

  // Replaces the controller: the one in use loses its target, the new one is registered with the
  // thread's time context and drives this wrapper. A handle without a controller changes nothing.
  void SetController(const DS_SafePtr<QVK_ChronoCtrl>& controller) {
    if (!controller) return;
    Release();
    chrono.SetChrono(controller);
    Drive();
  }

  QVK_SmartChronoCtrl chrono;
  // 0 until the controller first delivers.
  float chronoValue = 0.0f;
  // Written with the wrapper's record and not read back.
  int chronoTag = 1;

 private:
  void Drive() {
    if (chrono.value) chrono.value->target = this;
  }
  void Release() {
    if (chrono.value && chrono.value->target == this) chrono.value->target = nullptr;
  }
};

// The chrono block of a wrapper: an int (dropped), the raw value (ReadUInt, by the reader rule),
// then the controller record by class name, which replaces the wrapper's controller. A controller
// class that no registry knows leaves the current controller in place.
template <class P>
void ReadChronoBlock(DS_IOF_Archive& archive, ChronoWrap<P>& wrapper) {
  ReadVersionInt(archive);
  ReadAndNotify(archive, wrapper);
  if (std::unique_ptr<QVK_ChronoCtrl> controller = archive.ReadObject<QVK_ChronoCtrl>())
    wrapper.SetController(DS_SafePtr<QVK_ChronoCtrl>(std::move(controller)));
}

template <class P>
void WriteChronoBlock(DS_IOF_Archive& archive, const ChronoWrap<P>& wrapper) {
  archive.stream->WriteInt(wrapper.chronoTag);
  archive.stream->WriteUInt(wrapper.value);
  if (wrapper.chrono.value) wrapper.chrono.value->Write(archive);
}
