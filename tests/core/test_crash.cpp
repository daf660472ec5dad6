// Crash reports: the report names, the tidying at start, and a real fault of
// the built launcher (its hidden test switch) leaving a complete report.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>

#include "core/crash.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

// Covers crash reports from name to clean-up. plat_crash_stem builds the shared stem of a report's
// files, crash_reports_tidy prunes old ones and offers one unseen report, and the last test makes
// a copy of the real launcher fault. The .unseen mark links the halves: the faulting process
// leaves it beside the report, and the next tidy uses it up, so a report is offered once.
TEST(CrashReportNames, CarryTheUtcTimeAndASuffixAndNeverACutName) {
    char stem[64];
    ASSERT_TRUE(plat_crash_stem(stem, sizeof stem, "dir", 1797639851, 1));  // 2026-12-19 00:24:11 UTC
    EXPECT_EQ(std::string(stem), std::string("dir") + PLAT_SEP + "crash-20261219-002411");
    // The folder already ends in a separator, so none is added. The last argument numbers reports
    // of the same second: 1 adds nothing, 2 adds -2.
    ASSERT_TRUE(plat_crash_stem(stem, sizeof stem, "dir/", 951782400 + 86399, 2));  // leap day 2000, last second
    EXPECT_STREQ(stem, "dir/crash-20000229-235959-2");
    ASSERT_TRUE(plat_crash_stem(stem, sizeof stem, "d", 0, 1));
    EXPECT_EQ(std::string(stem), std::string("d") + PLAT_SEP + "crash-19700101-000000");
    // No room for the stem with its longest ending: refused, never shortened.
    char small[36];  // "d/crash-19700101-000000" and ".txt.partial"
    // The stem has 23 characters, the longest ending 12, and the zero makes 36. One byte less is
    // refused, although the stem alone would still fit.
    EXPECT_TRUE(plat_crash_stem(small, sizeof small, "d", 0, 1));
    EXPECT_FALSE(plat_crash_stem(small, 35, "d", 0, 1));
    // This folder leaves 20 bytes, fewer than the 21 characters of the crash name alone, so
    // installing fails up front instead of at the moment of a crash.
    EXPECT_EQ(platform_install_crash_handler(std::string(PLATFORM_PATH_MAX - 20, 'a').c_str(), "h"), -1);
}

TEST(CrashReportTidy, KeepsTheNewestFourSweepsPartialsAndOffersTheNewestUnseenOnce) {
    TempDir t;
    const char* stems[] = {"crash-20261201-100000", "crash-20261202-100000", "crash-20261203-100000",
                           "crash-20261204-100000", "crash-20261204-100000-2", "crash-20261205-090000"};
    for (const char* s : stems) {
        ASSERT_TRUE(write_bytes(t / (std::string(s) + ".txt"), "report"));
        ASSERT_TRUE(write_bytes(t / (std::string(s) + ".dmp"), "MDMP"));
    }
    write_bytes(t / "crash-20261201-100000.unseen", "");   // old and unseen: removed with its report
    // The newest report of all, from 5 December, has no mark. The offer must therefore be the
    // newest marked report, not simply the newest.
    write_bytes(t / "crash-20261204-100000-2.unseen", "");
    write_bytes(t / "crash-20261206-000000.unseen", "");    // a mark without its report offers nothing
    write_bytes(t / "crash-20261206-000000.txt.partial", "half");
    write_bytes(t / "crash-20261206-000000.dmp.partial", "half");
    write_bytes(t / "Vorlix Launcher.log", "kept");

    char unseen[PLATFORM_PATH_MAX];
    EXPECT_EQ(crash_reports_tidy(t.path.c_str(), unseen, sizeof unseen), 1);
    EXPECT_EQ(std::string(unseen), t.path + "\\crash-20261204-100000-2.txt");  // joined as the launcher joins
    EXPECT_TRUE(platform_path_exists(unseen)) << unseen;
    std::set<std::string> left;
    for (auto& e : fs::directory_iterator(t.path)) left.insert(e.path().filename().string());
    std::set<std::string> want = {"Vorlix Launcher.log"};
    // The stems are listed oldest first, so indexes 2 to 5 are the four to keep. The one ending in
    // -2 counts as newer than its namesake of the same second.
    for (int i = 2; i < 6; i++) {
        want.insert(std::string(stems[i]) + ".txt");
        want.insert(std::string(stems[i]) + ".dmp");
    }
    // Whole sets are compared, so this also proves that the partial files and all the marks are
    // gone, including the mark of the report just offered.
    EXPECT_EQ(left, want);
    EXPECT_EQ(crash_reports_tidy(t.path.c_str(), unseen, sizeof unseen), 0);  // shown once
    EXPECT_STREQ(unseen, "");
    EXPECT_EQ(crash_reports_tidy((t.path + "/missing").c_str(), unseen, sizeof unseen), -1);
}

// The built launcher, copied into a folder of its own, faults on purpose.
TEST(CrashReportRun, AFaultLeavesACompleteReportBesideTheLauncher) {
    TempDir t;
#ifdef _WIN32
    const char* name = "Vorlix Launcher.exe";
#else
    const char* name = "Vorlix Launcher";
#endif
    // Reports are written beside the executable, so a copy keeps them in this test's folder, away
    // from the build's.
    ASSERT_EQ(platform_copy_file(LAUNCHER_EXE, (t / name).c_str()), 0);
    platform_mark_executable((t / name).c_str());
    // The quotes keep the space in the name from splitting it into two arguments.
    std::string cmd = "\"" + t / name + "\" --crash-on-purpose";
    std::atomic<int> cancel{0};
    int code = platform_run_process(cmd.c_str(), t.path.c_str(), nullptr, nullptr, nullptr, &cancel);
    EXPECT_NE(code, 0);
    std::string txt, stem;
    int reports = 0;
    for (auto& e : fs::directory_iterator(t.path)) {
        std::string n = e.path().filename().string();
        // A name still ending in .partial would mean a report that was begun but not finished.
        EXPECT_EQ(n.find(".partial"), std::string::npos) << n;
        if (n.rfind("crash-", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".txt") {
            reports++;
            txt = read_bytes(e.path().string());
            stem = n.substr(0, n.size() - 4);
        }
    }
    ASSERT_EQ(reports, 1);
    EXPECT_NE(txt.find("Vorlix Launcher 1.0.0 closed unexpectedly."), std::string::npos) << txt;
#ifdef _WIN32
    // The process ends with the exception's own code, which is negative as an int, hence the cast.
    EXPECT_EQ(static_cast<unsigned>(code), 0xC0000005u);
    EXPECT_NE(txt.find("Exception: 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)"), std::string::npos) << txt;
    EXPECT_NE(txt.find("Write to: 0x0000000000000000"), std::string::npos) << txt;
    EXPECT_NE(txt.find("#0 0x"), std::string::npos) << txt;
    EXPECT_NE(txt.find("Vorlix Launcher.exe+0x"), std::string::npos) << txt;
    // MDMP is the signature that opens a Windows minidump file.
    EXPECT_EQ(read_bytes(t / (stem + ".dmp")).substr(0, 4), "MDMP");
#else
    EXPECT_NE(txt.find("Signal: 11 (SIGSEGV)"), std::string::npos) << txt;
    EXPECT_NE(txt.find("Address: 0x0000000000000000"), std::string::npos) << txt;
    EXPECT_NE(txt.find("Stack:\n"), std::string::npos) << txt;
    EXPECT_NE(txt.find(std::string(name) + "("), std::string::npos) << txt;  // a frame of ours
#endif
    EXPECT_TRUE(fs::exists(t / (stem + ".unseen")));
    char unseen[PLATFORM_PATH_MAX];
    // Runs the tidy on what the handler really wrote, so the two must agree on names and marks.
    EXPECT_EQ(crash_reports_tidy(t.path.c_str(), unseen, sizeof unseen), 1);
    EXPECT_EQ(std::string(unseen), t.path + "\\" + stem + ".txt");
}
