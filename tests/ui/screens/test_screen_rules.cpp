// The arithmetic and text rules the screens apply, without drawing: the
// folder picked for the install, the folder problem line, the time left and
// the log window of the progress screen, the wrapping option steps, and the
// changelog's paging and scroll bar.
#include <gtest/gtest.h>

#include <string>

#include "ui/screens/screens.h"

TEST(SetupRules, PickedFolderGetsTheGameFolderUnlessItNamesIt) {
    struct Case {
        const char* picked;
        const char* want;
    } cases[] = {
        {"D:\\Games\\", "D:\\Games\\Tarvelo Vorlix"},
        {"D:\\Games", "D:\\Games\\Tarvelo Vorlix"},
        {"D:\\", "D:\\Tarvelo Vorlix"},
        {"E:\\Tarvelo Vorlix\\", "E:\\Tarvelo Vorlix"},
        {"E:\\My Tarvelo Vorlix copy", "E:\\My Tarvelo Vorlix copy"},
        {"E:\\tarvelo vorlix", "E:\\tarvelo vorlix\\Tarvelo Vorlix"},  // the test is case-sensitive
        {"/home/ann/Games/", "/home/ann/Games/Tarvelo Vorlix"},  // a Linux dialog's answer
        {"/home/ann/Games", "/home/ann/Games/Tarvelo Vorlix"},
        {"/", "/Tarvelo Vorlix"},
    };
    for (const Case& c : cases) {
        char out[1024] = "unchanged";
        EXPECT_TRUE(setup_folder_from_pick(c.picked, out, sizeof out)) << c.picked;
        EXPECT_STREQ(out, c.want) << c.picked;
    }
}

TEST(SetupRules, APickThatWouldNotFitLeavesTheFolderAlone) {
    std::string picked = "C:\\" + std::string(1020, 'a');  // 1,023 bytes
    char out[1024] = "C:\\Games\\Tarvelo Vorlix";
    EXPECT_FALSE(setup_folder_from_pick(picked.c_str(), out, sizeof out));
    EXPECT_STREQ(out, "C:\\Games\\Tarvelo Vorlix");
    // A long path that names the folder already still fits as it is.
    std::string named = "C:\\" + std::string(1000, 'b') + "\\Tarvelo Vorlix";
    ASSERT_LT(named.size(), 1024u);
    EXPECT_TRUE(setup_folder_from_pick(named.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), named);
}

TEST(SetupRules, FolderProblemLine) {
    const char* unwritable = "Windows won't let the launcher write there. Pick another folder.";
    const char* space = "Not enough free space there (750 MB needed).";
    struct Case {
        bool writable;
        uint64_t free_bytes;
        const char* want;  // null: no problem
    } cases[] = {
        {false, ~0ull, unwritable},
        {false, 0, unwritable},           // the write test is named first
        {true, 838860800ull, space},      // exactly 800 MiB is not enough
        {true, 838860801ull, nullptr},
        {true, 0, space},
        {true, ~0ull, nullptr},           // unknown free space counts as enough
    };
    for (const Case& c : cases) {
        const char* got = setup_folder_problem(c.writable, c.free_bytes);
        if (c.want) {
            EXPECT_STREQ(got, c.want) << c.free_bytes;
        } else {
            EXPECT_EQ(got, nullptr) << c.free_bytes;
        }
    }
}

TEST(ProgressRules, TimeLeft) {
    struct Case {
        JobKind kind;
        double fraction, elapsed;
        bool cancelling;
        const char* want;
    } cases[] = {
        {JOB_INSTALL, 0.03, 100, false, ""},
        {JOB_INSTALL, 0.04, 100, false, ""},
        {JOB_INSTALL, 0.50, 60, false, "About 1 min left"},
        {JOB_INSTALL, 0.90, 45, false, "Less than a minute left"},
        {JOB_UPDATE, 0.25, 100, false, "About 5 min left"},      // 300 s
        {JOB_REPAIR, 0.20, 45, false, "About 3 min left"},       // 180 s
        {JOB_INSTALL, 0.50, 59.9, false, "Less than a minute left"},
        {JOB_INSTALL, 0.10, 10, false, "About 2 min left"},      // 90 s: 1.5 min rounds up
        {JOB_UNINSTALL, 0.50, 60, false, ""},
        {JOB_INSTALL, 0.50, 60, true, "Cancelling, removing the installed files\xE2\x80\xA6"},
        {JOB_INSTALL, 0.01, 1, true, "Cancelling, removing the installed files\xE2\x80\xA6"},
        {JOB_UPDATE, 0.50, 60, true, "Cancelling\xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        char out[96];
        progress_time_text(out, sizeof out, c.kind, c.fraction, c.elapsed, c.cancelling);
        EXPECT_STREQ(out, c.want) << c.kind << " " << c.fraction << " " << c.elapsed;
    }
}

// Ten lines: the panel ends above the time left and the failure text.
TEST(ProgressRules, LogWindowShowsTheNewestTen) {
    EXPECT_EQ(progress_first_log_line(0), 0);
    EXPECT_EQ(progress_first_log_line(10), 0);
    EXPECT_EQ(progress_first_log_line(11), 1);
    EXPECT_EQ(progress_first_log_line(300), 290);
}

TEST(OptionsRules, StepsWrapAtBothEnds) {
    struct Case {
        int value, delta, min, max, want;
    } cases[] = {
        {6, +1, 1, 6, 1},    // window size 6X -> 1X
        {0, -1, 0, 15, 15},  // master volume 0% (MUTE) -> 300%
        {3, -1, 0, 3, 2},
        {1, -1, 1, 6, 6},
        {0, +1, 0, 1, 1},
        {1, +1, 0, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(options_step(c.value, c.delta, c.min, c.max), c.want);
}

TEST(ChangelogRules, TheSelectionStaysVisibleAsLowAsNeeded) {
    EXPECT_EQ(changelog_first_visible(8, 10), 3);  // shows indices 3 .. 8
    EXPECT_EQ(changelog_first_visible(5, 10), 0);
    EXPECT_EQ(changelog_first_visible(6, 10), 1);
    EXPECT_EQ(changelog_first_visible(9, 10), 4);
    EXPECT_EQ(changelog_first_visible(2, 3), 0);
}

TEST(ChangelogRules, ScrollBarThumb) {
    ChangelogThumb short_notes = changelog_thumb(200, 0);
    EXPECT_FLOAT_EQ(short_notes.max_scroll, 0);
    EXPECT_FLOAT_EQ(short_notes.height, 280);
    EXPECT_FLOAT_EQ(short_notes.top, 156);

    ChangelogThumb end = changelog_thumb(540, 270);
    EXPECT_FLOAT_EQ(end.max_scroll, 270);
    EXPECT_FLOAT_EQ(end.height, 140);
    EXPECT_FLOAT_EQ(end.top, 296);

    ChangelogThumb tall = changelog_thumb(10000, 0);
    EXPECT_FLOAT_EQ(tall.height, 30);  // never thinner than 30
    EXPECT_FLOAT_EQ(changelog_thumb(10000, 9730).top, 156 + 250);
}
