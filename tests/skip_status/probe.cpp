// Cases whose outcomes are known, for statuses.cmake to select by filter.
#include <gtest/gtest.h>

TEST(Probe, Passes) { SUCCEED(); }
TEST(Probe, Skips) { GTEST_SKIP() << "material absent"; }
TEST(Probe, Fails) { ADD_FAILURE() << "an expected failure of the probe"; }
