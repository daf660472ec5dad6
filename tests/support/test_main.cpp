// main() of every test executable: GoogleTest's, except that a run in which
// nothing failed but something was skipped exits with TEST_SKIP_CODE, so that
// CTest reports the test as skipped instead of passed.
#include <gtest/gtest.h>

#include "support/test_support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    const auto* unit = ::testing::UnitTest::GetInstance();
    if (rc == 0 && unit->skipped_test_count() > 0) return TEST_SKIP_CODE;
    return rc;
}
