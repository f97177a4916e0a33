// Cases that pass, skip and fail on purpose, for the check of the test split (test_split_guards.cmake): never run
// as tests of their own. Built with the main of every test program (tests/test_main.cpp).
#include <gtest/gtest.h>

namespace {

TEST(OneSkipsOneFails, Skips) {
  GTEST_SKIP() << "skipped on purpose";
}
TEST(OneSkipsOneFails, Fails) {
  ADD_FAILURE() << "failed on purpose";
}

TEST(EverySkips, Skips) {
  GTEST_SKIP() << "skipped on purpose";
}
TEST(EverySkips, SkipsToo) {
  GTEST_SKIP() << "skipped on purpose";
}

TEST(OnePassesOneSkips, Passes) {
  SUCCEED();
}
TEST(OnePassesOneSkips, Skips) {
  GTEST_SKIP() << "skipped on purpose";
}

// Split into runs of at most two cases: 2, 2 and 1.
TEST(ManyPass, First) {
  SUCCEED();
}
TEST(ManyPass, Second) {
  SUCCEED();
}
TEST(ManyPass, Third) {
  SUCCEED();
}
TEST(ManyPass, Fourth) {
  SUCCEED();
}
TEST(ManyPass, Fifth) {
  SUCCEED();
}

// Split into runs of two: the second of a skipped case and a failing one.
TEST(LastRunFails, Passes) {
  SUCCEED();
}
TEST(LastRunFails, PassesToo) {
  SUCCEED();
}
TEST(LastRunFails, Skips) {
  GTEST_SKIP() << "skipped on purpose";
}
TEST(LastRunFails, FailsFatally) {
  FAIL() << "failed on purpose";
}

class Values : public ::testing::TestWithParam<int> {};
TEST_P(Values, Pass) {
  SUCCEED();
}
INSTANTIATE_TEST_SUITE_P(Three, Values, ::testing::Values(1, 2, 3));

}  // namespace
