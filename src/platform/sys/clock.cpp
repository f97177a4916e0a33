/*
 * Serves time from a replaceable source. Each read goes through Current, which picks the installed
 * source or, when the pointer is null, the process-wide RealClock. ClockMs is derived from
 * SecondsNow, so it follows an installed source too.
 */
#include "platform/sys/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace platform {
namespace {

class RealClock : public ClockSource {
 public:
  double Seconds() override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now() - start_).count();
  }
  LocalTime Local() override {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalTime lt;
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.dayOfWeek = tm.tm_wday;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    lt.milliseconds = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return lt;
  }

 private:
  // Set when Real() first runs, which makes that moment the origin of Seconds.
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

RealClock& Real() {
  static RealClock clock;
  return clock;
}

std::atomic<ClockSource*> current{nullptr};

ClockSource& Current() {
  ClockSource* c = current.load(std::memory_order_acquire);
  return c ? *c : Real();
}

}  // namespace

double SecondsNow() {
  return Current().Seconds();
}

int32_t ClockMs() {
  // Going through 64 bits lets the count wrap: 2147483648 ms, about 24.9 days, becomes
  // -2147483648.
  return static_cast<int32_t>(static_cast<int64_t>(SecondsNow() * 1000.0));
}

LocalTime LocalTimeNow() {
  return Current().Local();
}

void SetClockSource(ClockSource* source) {
  current.store(source, std::memory_order_release);
}

}  // namespace platform
