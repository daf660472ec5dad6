// main() of every test executable: GoogleTest's, except that a run in which
// nothing failed but something was skipped exits with TEST_SKIP_CODE, so that
// CTest reports the test as skipped instead of passed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "support/test_support.h"

namespace {

void set_default_env(const char* name, const std::string& value) {
    if (std::getenv(name)) return;
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // The shortcuts and the Apps & features entry that jobs make carry this
    // process's tag, so that parallel tests never meet each other's; on
    // Linux the desktop entries go to scratch folders, never the user's.
    set_default_env("VORLIX_TEST_ENTRY_TAG", "t" + std::to_string(getpid()));
#ifndef _WIN32
    const char* tmp = std::getenv("VORLIX_TEST_TMP");
    std::string xdg = std::string(tmp ? tmp : "/tmp") + "/xdg-" + std::to_string(getpid());
    set_default_env("XDG_DATA_HOME", xdg + "/data");
    set_default_env("XDG_DESKTOP_DIR", xdg + "/Desktop");
#endif
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    const auto* unit = ::testing::UnitTest::GetInstance();
    if (rc == 0 && unit->skipped_test_count() > 0) return TEST_SKIP_CODE;
    return rc;
}
