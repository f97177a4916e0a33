/*
 * Checks the generator's sequence for given seeds, the range of its values, and that its state can
 * be saved and is separate in each thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/sys/crt_rand.h"

namespace {

TEST(CrtRand, SequenceOfTheOriginalRuntime) {
  // The original runtime's first values for seed 1 and for seed 42.
  platform::SRand(1);
  EXPECT_EQ(platform::Rand(), 41);
  EXPECT_EQ(platform::Rand(), 18467);
  EXPECT_EQ(platform::Rand(), 6334);
  EXPECT_EQ(platform::Rand(), 26500);
  platform::SRand(42);
  EXPECT_EQ(platform::Rand(), 175);
  EXPECT_EQ(platform::Rand(), 400);
}

TEST(CrtRand, RangeAndStateRoundTrip) {
  platform::SRand(12345);
  int lo = platform::kRandMax, hi = 0;
  for (int i = 0; i < 100000; ++i) {
    const int v = platform::Rand();
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, platform::kRandMax);

  // The state is read before the draw, so restoring it repeats that draw.
  const uint32_t saved = platform::RandState();
  const int a = platform::Rand();
  platform::SetRandState(saved);
  EXPECT_EQ(platform::Rand(), a);
}

TEST(CrtRand, EachThreadStartsAtSeedOne) {
  platform::SRand(999);
  int first = -1;
  // 41 is the first value for seed 1, so the caller's seed of 999 did not reach the new thread.
  std::thread([&] { first = platform::Rand(); }).join();
  EXPECT_EQ(first, 41);
}

}  // namespace
