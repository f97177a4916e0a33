/*
 * Checks that a manual clock in scope drives both time readings, and that real time never runs
 * backwards.
 */
#include <gtest/gtest.h>

#include "platform/sys/clock.h"

namespace {

TEST(Clock, ManualClockStepsExactly) {
  platform::ManualClock clock(10.0);
  platform::ScopedClock scope(clock);
  EXPECT_EQ(platform::SecondsNow(), 10.0);
  EXPECT_EQ(platform::ClockMs(), 10000);
  // Quarters are exact in binary, so plain equality holds.
  clock.Advance(0.25);
  EXPECT_EQ(platform::SecondsNow(), 10.25);
  EXPECT_EQ(platform::ClockMs(), 10250);
}

TEST(Clock, RealClockIsMonotonic) {
  const double a = platform::SecondsNow();
  const double b = platform::SecondsNow();
  EXPECT_LE(a, b);
}

}  // namespace
