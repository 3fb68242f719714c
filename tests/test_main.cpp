// The main of every test program. GoogleTest counts a skipped case as not
// failed, so a program whose cases all skipped (their material absent: the
// shared conformance folder, an oracle program) would look passed to CTest;
// it ends with kSkipStatus instead, which CTest reports as skipped. A run
// in which nothing ran at all (a filter that names no case) is a failure.
#include <gtest/gtest.h>

#include <cstdio>

namespace {
constexpr int kSkipStatus = 77;  // the SKIP_RETURN_CODE of every entry
}

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const testing::UnitTest &unit = *testing::UnitTest::GetInstance();
    if (status != 0 || unit.successful_test_count() > 0)
        return status;
    if (unit.skipped_test_count() > 0)
        return kSkipStatus;
    if (GTEST_FLAG_GET(list_tests))
        return status;
    std::fprintf(stderr, "no test case matched\n");
    return 1;
}
