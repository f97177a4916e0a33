#pragma once
// Time-driven parameters. A chrono controller computes a factor from the time; the parameter it
// drives (its target) receives that factor every frame. Controllers register with the time
// context of the thread that creates them, and the slide show advances that context once per
// frame, which evaluates every controller that still has a target and drops the others.
#include <cstdint>
#include <vector>

#include "core/iof_item.h"
#include "core/media_param.h"
#include "core/safe_ptr.h"
#include "core/scaled_param.h"
#include "geometry/graph_param.h"
#include "platform/sys/strings.h"
#include "render/context_slots.h"

class DS_IOF_Archive;

// What a chrono controller drives.
class QVK_ChronePrm {
 public:
  virtual ~QVK_ChronePrm() = default;
  virtual void ApplyChrono(float factor) = 0;
};

// Base of the time controllers.
class QVK_ChronoCtrl : public QVK_IOF_Item {
 public:
  virtual const char* GetClassName() const = 0;
  // Back to the state before the first evaluation.
  virtual void Reset() = 0;
  // The factor at context time `time` (seconds).
  virtual float Evaluate(float time) = 0;

  // A display name; not stored.
  qvk_string label;
  // The driven parameter, set and cleared by it; null when nothing is driven.
  QVK_ChronePrm* target = nullptr;

 protected:
  // The family's root record: "QVK_ChronoCtrl", version 1, no fields (read and ignored).
  static void ReadRootRecord(DS_IOF_Archive& archive);
  static void WriteRootRecord(DS_IOF_Archive& archive);
};

// Alternates an active phase, during which it follows a graph scaled by an amplitude, with a pause.
// Disabled (the default), it gives 1.0 at every time.
class QVK_Chrono_Default : public QVK_ChronoCtrl {
 public:
  enum Phase : int { kActive = 0, kPause = 1 };

  QVK_Chrono_Default() { amplitude.value.Configure(0.01f, 0.0f, 100); }

  const char* GetClassName() const override { return "QVK_Chrono_Default"; }
  void Reset() override {
    switchTime = 0.0f;
    phase = kPause;
  }
  // Steps the phases up to `time`; in a pause 0, in an active phase
  // graph(progress) × amplitude jitter factor × amplitude value. Durations below 0 count as 0.
  float Evaluate(float time) override;

  bool Write(DS_IOF_Archive& archive) const override;
  // Version 1: enable (int), active and pause durations (floats), all stored directly; the
  // amplitude's graph and two raws (ReadCustomGraph); the root record.
  void ReadBody(DS_IOF_Archive& archive, uint32_t version);

  MediaParamT<int> enable;
  MediaParamT<float> activeDuration{1.0f};
  MediaParamT<float> pauseDuration{1.0f};
  JitterGraphPrm amplitude;
  float switchTime = 0.0f;
  int phase = kPause;
};

// The parameter that holds a controller; setting one also registers it with the calling thread's
// time context.
class QVK_SmartChronoCtrl : public MediaParamT<DS_SafePtr<QVK_ChronoCtrl>> {
 public:
  // Holds (and registers) a new default controller.
  QVK_SmartChronoCtrl();
  QVK_SmartChronoCtrl(const QVK_SmartChronoCtrl&) = delete;
  QVK_SmartChronoCtrl& operator=(const QVK_SmartChronoCtrl&) = delete;

  // Sets the value (listeners told when it is another controller), then appends the handle to the
  // current time context's controllers, if the thread has a context.
  void SetChrono(const DS_SafePtr<QVK_ChronoCtrl>& controller);
};

// The per-thread time context: the controllers in registration order, and the context's clock.
class DS_TimeContext {
 public:
  // Advances the clock (see MediaSpeedParam::Tick), then walks the controllers from the first:
  // one with a target is evaluated at the context time and its factor handed to the target; one
  // without a target, or a handle without a controller, is removed and the walk goes on with the
  // handle that moves into its place.
  void Advance(float clock);

  // The context time in seconds.
  float Time() const { return speed.localTime; }

  std::vector<DS_SafePtr<QVK_ChronoCtrl>> controllers;
  MediaSpeedParam speed;
};

// Installs a time context in the calling thread's slot for the guard's lifetime.
class ScopedTimeContext {
 public:
  explicit ScopedTimeContext(DS_TimeContext* context) : previous_(CurrentTimeContext()) {
    SetCurrentTimeContext(context);
  }
  ~ScopedTimeContext() { SetCurrentTimeContext(previous_); }
  ScopedTimeContext(const ScopedTimeContext&) = delete;
  ScopedTimeContext& operator=(const ScopedTimeContext&) = delete;

 private:
  DS_TimeContext* previous_;
};

// Registers QVK_Chrono_Default in the chrono-controller registry.
void RegisterChronoClasses();
