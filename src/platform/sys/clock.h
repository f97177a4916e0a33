#pragma once
// Time sources: a monotonic clock for frame timing and the millisecond clock the original read with
// clock() (wall time since start there, unlike Linux's CPU-time clock()), plus local calendar time.
// Tests replace the source with a ManualClock so that time steps exactly.
#include <cstdint>

namespace platform {

struct LocalTime {
  int year = 0, month = 0, dayOfWeek = 0, day = 0;  // month 1..12, dayOfWeek 0 = Sunday
  int hour = 0, minute = 0, second = 0, milliseconds = 0;
};

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  // Seconds since an arbitrary fixed origin; never decreases.
  virtual double Seconds() = 0;
  virtual LocalTime Local() = 0;
};

// Seconds on the current source (the real monotonic clock unless a test installed another).
double SecondsNow();
// Milliseconds since the process started, as a 32-bit clock_t value.
int32_t ClockMs();
LocalTime LocalTimeNow();

// Installs a source for the whole process; nullptr restores the real clock. Not owned.
void SetClockSource(ClockSource* source);

// A clock that moves only when told to.
class ManualClock : public ClockSource {
 public:
  explicit ManualClock(double startSeconds = 0.0) : now_(startSeconds) {}
  double Seconds() override { return now_; }
  LocalTime Local() override { return local_; }
  void Advance(double seconds) { now_ += seconds; }
  void Set(double seconds) { now_ = seconds; }
  void SetLocal(const LocalTime& t) { local_ = t; }

 private:
  double now_;
  LocalTime local_{};
};

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
 public:
  explicit ScopedClock(ClockSource& source) { SetClockSource(&source); }
  ~ScopedClock() { SetClockSource(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace platform
