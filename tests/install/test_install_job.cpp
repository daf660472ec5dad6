// The install job in-process against the fake release server: the record
// and its log, a whole first install, update, repair, clean-up and
// uninstall, the launcher swap, cancel at every progress point with the
// roll-back, and the releases that must fail with the step's message.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "core/config.h"
#include "base/text.h"
#include "install/install_test_util.h"
#include "platform/platform.h"
#include "rom/sha256.h"
#include "vorlix_settings.h"

namespace fs = std::filesystem;

namespace {

// The game folder's parent exists before every job; the folders between it
// and the game folder do not.
struct Scratch {
    // Members are initialised in the order they are declared, so dir must stay first: parent and
    // launcher are built from it, and game from parent.
    TempDir dir;
    std::string parent = dir / "Games";
    std::string game = parent + "/deeper/Tarvelo Vorlix";
    std::string launcher = dir / "Vorlix Launcher";  // the running launcher, outside the game folder
    Scratch() {
        fs::create_directories(parent);
        // A witness for the neighbourhood of the game folder: tests read it back after failures
        // and after an uninstall, and one failure case uses it as a file standing where a folder
        // is needed.
        write_bytes(parent + "/other.txt", "not ours");
        // The bytes serve as the launcher's identity. Tests tell which launcher ended up in the
        // game folder by comparing with this text or with "the new launcher".
        write_bytes(launcher, "running launcher");
    }
};

// Gives "" when the file can't be hashed. For a launcher asset an empty digest means "no
// checksum", so such a failure would show up as a refused launcher and not as a mismatch.
std::string sha256_of(const std::string& path) {
    char hex[SHA256_HEX_SIZE];
    return sha256_file_hex(path.c_str(), hex) == 0 ? hex : "";
}

// Reads the launcher.cfg a job left on disk, not the job's own record. The fallback "(none)" tells
// a key that is missing from one stored with an empty value: after an install dev_source gives "",
// while an unwritten update_lines would give "(none)".
std::string cfg_value(const std::string& game, const char* key) {
    auto cfg = std::make_unique<LauncherConfig>();
    config_load(cfg.get(), (game + "/launcher/launcher.cfg").c_str());
    return config_get_string(cfg.get(), key, "(none)");
}

// Points address at one of the broken release files; its digest is not pinned.
void use_bad(char (&address)[JOB_URL_SIZE], const char* name) {
    // Call this after request_job, which fills the addresses and digests. The field is recognised
    // by comparing the address of its first character, and the matching digest is emptied: with
    // the pinned one left in place, the job would stop at the checksum and not reach the unpack
    // check the case is about. The source address has no digest to clear.
    text_copy(address, (server_url() + "/bad/" + name).c_str());
    if (&address[0] == g_install_job.toolchain_url) g_install_job.toolchain_sha256[0] = '\0';
    if (&address[0] == g_install_job.sdl2_url) g_install_job.sdl2_sha256[0] = '\0';
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A first install of release 1.0.0 of repo into s.game. Asserts it is done.
// The backups of a game folder, oldest first: folder name -> file name -> bytes.
std::map<std::string, std::map<std::string, std::string>> backups_of(const std::string& game) {
    // The outer key is the folder name, which starts with date and time as in "2026-01-01 10.00.00
    // 1.0.0", so the map's text order is also the order in time. An entry is made by its first
    // file, so an empty backup folder doesn't appear.
    std::map<std::string, std::map<std::string, std::string>> out;
    std::error_code ec;
    // The error code turns a missing backup folder into an empty result. The inner loop has none,
    // so a folder that can't be read there throws and fails the test.
    for (auto& d : fs::directory_iterator(game + "/" + BACKUP_FOLDER, ec))
        for (auto& f : fs::directory_iterator(d.path()))
            out[d.path().filename().string()][f.path().filename().string()] = read_bytes(f.path().string());
    return out;
}

// The files of the newest backup ({} when there is none).
std::map<std::string, std::string> newest_backup(const std::string& game) {
    // Relies on the order backups_of gives: the last key is the latest time stamp. Both arms of
    // the conditional need the same type, hence the empty map spelled out.
    auto all = backups_of(game);
    return all.empty() ? std::map<std::string, std::string>{} : all.rbegin()->second;
}

// The ASSERT leaves only this helper, not the test that called it. After a failed install the
// caller runs on, so the first failure reported, with the job's error and log, is the one to read.
void install_game(const Scratch& s, const std::string& repo) {
    request_job(s.game, s.launcher, repo);
    ASSERT_EQ(run_job(JOB_INSTALL), JOB_DONE) << g_install_job.error_text << "\n" << job_log_text();
}

// Progress reports of a job, seen by the progress hook: (step, fraction) of
// each. Cancels at the first report at or past a given point: the count of
// reports varies with how the network delivers chunks, the points do not.
struct Point {
    int step;
    double fraction;
    // The step decides first and the fraction only within the same step: {1, 0.0} is past {0,
    // 0.97}, while {0, 0.5} is not yet at {0, 0.55}.
    bool operator>=(const Point& o) const { return step != o.step ? step > o.step : fraction >= o.fraction; }
};
// Used in two ways: with cancel left false it only records, giving the reference list that
// cancel_points samples; with cancel set it asks for a cancel once cancel_at is reached. Points
// are added by the worker during the job, so a test reads them only after run_job has returned.
struct ProgressCounter {
    std::vector<Point> points;
    bool cancel = false;
    Point cancel_at{};
    static void hook(void* user) {
        auto* c = static_cast<ProgressCounter*>(user);
        Point p{g_install_job.step_index, g_install_job.step_fraction};  // the worker is the only writer
        c->points.push_back(p);
        // Only raises the flag; the job ends where it next looks at it. Later reports may raise it
        // again, which changes nothing.
        if (c->cancel && p >= c->cancel_at) g_install_job.cancel_requested.store(1);
    }
    // The job keeps a bare pointer to this object, so the counter has to outlive the run. Attach
    // after request_job has filled the record and before the job starts.
    void attach() {
        g_install_job.on_progress = hook;
        g_install_job.on_progress_user = this;
    }
};

// Up to 40 points spread evenly over the reports made before the last step,
// where a cancel is still noticed.
std::vector<Point> cancel_points(const ProgressCounter& reference, int last_step) {
    // Reports of last_step itself are left out, so callers pass the index of the finishing step: 4
    // for an install with its five steps, 3 for an update with its four.
    std::vector<Point> before;
    for (const Point& p : reference.points)
        if (p.step < last_step) before.push_back(p);
    std::vector<Point> out;
    int n = int(before.size()), samples = std::min(n, 40);
    // Spreads the samples from the first report to the last. With 100 reports and 40 samples, i =
    // 1 gives 99 / 39 = 2.54, so index 3, and i = 39 gives index 99. With 40 reports or fewer each
    // one is taken once. max(1, ...) avoids a division by zero for a single report, and with no
    // reports the loop doesn't run.
    for (int i = 0; i < samples; i++) out.push_back(before[size_t(std::lround(double(i) * (n - 1) / std::max(1, samples - 1)))]);
    return out;
}

// The installs here make the shortcuts and the Apps & features entry under
// this process's tag (on Windows in the user's own Start menu, Desktop and
// registry): they are removed when the tests end.
class RemoveEntriesAtTheEnd : public ::testing::Environment {
    void TearDown() override { install_remove_entries(); }
};
// Registered while statics are initialised, before the tests run. GoogleTest takes ownership and
// deletes the object, so it must come from new and must not be freed here; the pointer is kept
// only to have something to initialise.
[[maybe_unused]] ::testing::Environment* const g_remove_entries =
    ::testing::AddGlobalTestEnvironment(new RemoveEntriesAtTheEnd);

}  // namespace

// ---- [SECTION] the record ------------------------------------------------------------

TEST(JobRecord, OverallFraction) {
    // Finished steps count with their full weight and the current one with its fraction. First
    // case: 3 + 0.5 + 0.5 are done, half of 6 adds 3, so 7 of 10.2. An index one past the last
    // step gives 1.0, and weights that add up to 0 give 0.0 and not a division by zero.
    struct Case { std::vector<double> weights; int index; double fraction; double expected; };
    const Case cases[] = {
        {{3, 0.5, 0.5, 6, 0.2}, 3, 0.5, (3 + 0.5 + 0.5 + 3) / 10.2},
        {{3, 0.5, 0.5, 6, 0.2}, 0, 0.0, 0.0},
        {{3, 0.5, 3, 0.2}, 4, 0.0, 1.0},
        {{0, 0}, 1, 0.5, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(job_overall(c.weights.data(), int(c.weights.size()), c.index, c.fraction), c.expected, 1e-12);
}

TEST(JobRecord, LogRingAndFileAndStepLists) {
    TempDir dir;
    std::string log = dir / "Vorlix Launcher.log";
    job_request_defaults(&g_install_job);
    // Uninstalling a folder that doesn't exist succeeds and has nothing to report, so the log
    // holds just the five step headings. The counts below build on that.
    text_copy(g_install_job.game_dir, (dir / "nothing here").c_str());
    text_copy(g_install_job.log_path, log.c_str());
    ASSERT_EQ(run_job(JOB_UNINSTALL), JOB_DONE);
    std::string first = read_bytes(log);
    EXPECT_EQ(first.substr(0, 21), "== Removing the game\n");
    EXPECT_EQ(g_install_job.step_count, 5);
    // An uninstall ends with the index on its last step, 4 of 0 to 4, and the overall fraction is
    // 1.0 all the same.
    EXPECT_EQ(g_install_job.step_index, 4);
    EXPECT_STREQ(g_install_job.status_text, "Done");
    EXPECT_DOUBLE_EQ(g_install_job.overall_fraction, 1.0);

    job_log("from the earlier job");
    // The request isn't filled again: game_dir and log_path are still in the record from the first
    // run. The ring is emptied as well as the file, or the count below would be 11 and not 5.
    ASSERT_EQ(run_job(JOB_UNINSTALL), JOB_DONE);  // truncates the file
    EXPECT_EQ(read_bytes(log), first);
    ASSERT_EQ(g_install_job.log_count, 5);
    for (int i = 0; i < 296; i++) job_log("line %d", i);  // 301 lines: the first is overwritten
    EXPECT_EQ(g_install_job.log_count, 300);
    EXPECT_EQ(g_install_job.log_first, 1);
    EXPECT_STREQ(g_install_job.log_lines[1], "== Removing build files and source code");
    EXPECT_STREQ(g_install_job.log_lines[0], "line 295");

    std::string long_line(500, 'x');
    // Slot 1 holds the oldest line, so it is the next to be overwritten. The 500 characters are
    // cut to the slot size less one for the closing zero.
    job_log("%s", long_line.c_str());
    EXPECT_EQ(strlen(g_install_job.log_lines[1]), size_t(JOB_LOG_LINE_SIZE - 1));
}

// The filter gives 1 to unpack an entry and 0 to skip it. The folder entry "w64devkit/share" is
// taken while what lies below it is not, and names are compared with case: "vim.exe" is skipped,
// "Vim.exe" and "W64DEVKIT/share/x" are taken.
TEST(Toolchain, SkipList) {
    struct Case { const char* name; int take; };
    const Case cases[] = {
        {"w64devkit/share/man/gcc.1", 0}, {"w64devkit/share", 1}, {"w64devkit/lib32/libgcc.a", 0},
        {"w64devkit/src/README", 0},      {"w64devkit/Dockerfile", 0}, {"w64devkit/bin/gdb.exe", 0},
        {"w64devkit/bin/vim.exe", 0},     {"w64devkit/bin/cppcheck.exe", 0},
        {"w64devkit/bin/x86_64-w64-mingw32-gfortran.exe", 0},
        {"w64devkit/libexec/gcc/x86_64-w64-mingw32/14.2.0/f951.exe", 0},
        {"w64devkit/bin/make.exe", 1},    {"w64devkit/bin/make", 1}, {"w64devkit/bin/gcc.exe", 1},
        {"W64DEVKIT/share/x", 1},         {"w64devkit/bin/Vim.exe", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(toolchain_filter(c.name, 0, nullptr), c.take) << c.name;
}

TEST(Paths, SamePathIgnoresCaseAndSeparator) {
    EXPECT_TRUE(install_same_path("C:\\Games\\Vorlix Launcher.exe", "c:/games/VORLIX LAUNCHER.EXE"));
    // A path that is only the beginning of another one is a different path.
    EXPECT_FALSE(install_same_path("C:\\Games\\a", "C:\\Games\\ab"));
}

// ---- [SECTION] a whole life ----------------------------------------------------------

TEST(Install, FirstInstallUpdateRepairCleanUpUninstall) {
    // The blocks below share one game folder, and each starts from what the block before it left:
    // installed 1.0.0, updated to 1.1.0, repaired, cleaned up, uninstalled. They can't be
    // reordered or run singly.
    Scratch s;
    put_demo_releases("life");
    install_game(s, "life");
    const std::string& G = s.game;
    for (const char* f : {"Tarvelo Vorlix.exe", "SDL2.dll", "Vorlix Launcher.exe"}) EXPECT_TRUE(file_exists(G + "/" + f)) << f;
    EXPECT_EQ(read_bytes(G + "/Vorlix Launcher.exe"), "running launcher");
    EXPECT_EQ(cfg_value(G, "installed"), "1");
    EXPECT_EQ(cfg_value(G, "version"), "1.0.0");
    EXPECT_EQ(cfg_value(G, "dev_source"), "");
    // The number of lines this build printed is kept for a later build's progress estimate. An
    // update stores its own count under update_lines, checked further down.
    EXPECT_NE(cfg_value(G, "build_lines"), "(none)");
    EXPECT_FALSE(file_exists(G + "/launcher/download"));
    std::string log = job_log_text();
    // Matching across line breaks checks the order as well as the words: nothing may be logged
    // between the heading, the download and the unpacking.
    EXPECT_TRUE(contains(log, "== Preparing the compiler\nDownloading the compiler (w64devkit, 70 MB)\nUnpacking the compiler\n"));
    EXPECT_TRUE(contains(log, "Downloading SDL2 (16 MB)\n== Downloading the Vorlix code\n"));
    EXPECT_TRUE(contains(log, "== Extracting graphics, music and sound from your ROM\n"));
    {   // the make command line, cut at the ring's line size when the game folder lies deep
        size_t make = log.find("\\bin\\make");
        ASSERT_NE(make, std::string::npos) << log;
        // If the make line were the first of the log, rfind would give npos, and adding 1 wraps it
        // to 0, the start of the text. If no line break follows, end is npos and substr takes the
        // rest.
        size_t begin = log.rfind('\n', make) + 1, end = log.find('\n', make);
        std::string line = log.substr(begin, end - begin);
        if (line.size() < size_t(JOB_LOG_LINE_SIZE - 1)) {
            EXPECT_TRUE(contains(line, "PLATFORM=sdl_win32 CPU_ARCH=i386 PREFIX= VORLIX_PREBUILT_TOOLS=1 -k -j")) << line;
        }
    }
    EXPECT_TRUE(contains(log, "== Finishing up\n"));
    // Steps are numbered 0 to 4, so 5 is one past the last. An uninstall, in contrast, ends with
    // the index still on its last step.
    EXPECT_EQ(g_install_job.step_index, 5);
    EXPECT_STREQ(g_install_job.status_text, "Done");
    // The skip list on the real names: the three folders are there, empty; nothing below them.
    std::string W = G + "/launcher/toolchain/w64devkit";
    for (const char* d : {"share", "lib32", "src"}) {
        EXPECT_TRUE(is_dir(W + "/" + d)) << d;
        EXPECT_TRUE(fs::is_empty(W + "/" + d)) << d;
    }
    for (const char* f : {"Dockerfile", "bin/gdb.exe", "bin/vim.exe", "bin/x86_64-w64-mingw32-gfortran.exe",
                          "libexec/gcc/x86_64-w64-mingw32/14.2.0/f951.exe"})
        EXPECT_FALSE(file_exists(W + "/" + f)) << f;
    // The skip list works on places, not on names: this file at the top of the toolchain is kept
    // although README below src is skipped.
    EXPECT_TRUE(file_exists(W + "/README.md"));
    // The extractor wrote into the source tree.
    EXPECT_TRUE(file_exists(G + "/launcher/source/graphics/palettes/sixteen.pal"));
#ifndef _WIN32
    // The quotes are needed because the program's name contains a space. A zero exit status shows
    // that the installed program starts and ends by itself.
    EXPECT_EQ(run_shell("VORLIX_DEMO_FRAMES=2 SDL_VIDEODRIVER=dummy '" + G + "/Tarvelo Vorlix.exe' > /dev/null"), 0);
#endif

    {
        SCOPED_TRACE("update to 1.1.0: two files change, one is new");
        // The length is given because the text holds a zero byte: 22 characters, the zero and 0xFF
        // make 24. Without it the string would end after 22. The backup must return the bytes
        // unchanged, so a save can't be handled as text.
        write_bytes(G + "/tr2.sav", std::string("save before the update\0\xff", 24));
        write_bytes(G + "/port_settings.cfg", "volume=2\n");
        // tree_of keeps sizes and modification times. make decides by time what to rebuild, so a
        // file the new release doesn't change must keep its time, or the update would compile it
        // again.
        auto before = tree_of(G + "/launcher/source");
        // If the toolchain were unpacked again, its make program would get a new time. The
        // comparison after the update shows that it was left alone.
        uint64_t make_time = platform_file_time((W + "/bin/make" + INSTALL_EXE_SUFFIX).c_str());
        request_job(G, s.launcher, "life", "v1.1.0");
        ASSERT_EQ(run_job(JOB_UPDATE), JOB_DONE) << g_install_job.error_text;
        // The line break in front makes sure the number is a whole one: "13 files new or changed"
        // would not match. The three are the two changed files and the new src/credits.c.
        EXPECT_TRUE(contains(job_log_text(), "\n3 files new or changed\n"));
        // An update has four steps and no ROM step. The graphics extracted by the first install
        // stay in the source tree, as the unchanged palette file below shows.
        EXPECT_FALSE(contains(job_log_text(), "Extracting"));
        EXPECT_EQ(cfg_value(G, "version"), "1.1.0");
        EXPECT_NE(cfg_value(G, "update_lines"), "(none)");
        auto after = tree_of(G + "/launcher/source");
        for (const char* same : {"docs/notes.txt", "src/main.c", "Makefile", "graphics/palettes/sixteen.pal"})
            EXPECT_TRUE(before.at(same) == after.at(same)) << same;
        EXPECT_FALSE(before.at("src/demo.h") == after.at("src/demo.h"));
        EXPECT_TRUE(after.count("src/credits.c"));
        EXPECT_EQ(platform_file_time((W + "/bin/make" + INSTALL_EXE_SUFFIX).c_str()), make_time);
        EXPECT_EQ(newest_backup(G), (std::map<std::string, std::string>{
                                        {"tr2.sav", std::string("save before the update\0\xff", 24)},
                                        {"port_settings.cfg", "volume=2\n"}}));
        EXPECT_NE(backups_of(G).rbegin()->first.find(" 1.0.0"), std::string::npos) << "named after the version it belongs to";

        // The same release once more: the sources on disk already match, so the job completes with
        // nothing written to the tree.
        request_job(G, s.launcher, "life", "v1.1.0");
        ASSERT_EQ(run_job(JOB_UPDATE), JOB_DONE) << g_install_job.error_text;
        EXPECT_TRUE(contains(job_log_text(), "\n0 files new or changed\n"));
    }
    {
        SCOPED_TRACE("repair: the source tree goes first, the toolchain stays");
        write_bytes(G + "/launcher/source/stale.txt", "left by an older release");
        write_bytes(G + "/tr2.sav", "save before the repair");
        // With the settings gone, the next backup must hold the save alone: a backup contains what
        // exists at that moment and nothing carried over from the one before.
        platform_delete_file((G + "/port_settings.cfg").c_str());
        // The count is compared too, since the newest backup alone could be one made by an earlier
        // job.
        size_t count = backups_of(G).size();
        request_job(G, s.launcher, "life", "v1.1.0");
        ASSERT_EQ(run_job(JOB_REPAIR), JOB_DONE) << g_install_job.error_text;
        EXPECT_EQ(backups_of(G).size(), count + 1);
        EXPECT_EQ(newest_backup(G), (std::map<std::string, std::string>{{"tr2.sav", "save before the repair"}}));
        EXPECT_FALSE(file_exists(G + "/launcher/source/stale.txt"));
        // No compiler download stands between the heading and SDL2, so the toolchain was kept.
        // SDL2 has to be fetched again because it is unpacked below launcher/source, which the
        // repair has just removed.
        EXPECT_TRUE(contains(job_log_text(), "Removing the old source tree\n== Preparing the compiler\nDownloading SDL2 (16 MB)\n"))
            << job_log_text();
    }
    {
        SCOPED_TRACE("clean-up twice");
        EXPECT_STREQ(cleanup_build_files(G.c_str()), "Build files removed");
        EXPECT_STREQ(cleanup_build_files(G.c_str()), "Nothing to clean up");
        // The clean-up takes build results only; the sources stay for the next update to compare
        // with.
        EXPECT_TRUE(file_exists(G + "/launcher/source/Makefile"));
    }
    {
        SCOPED_TRACE("uninstall keeping the save");
        write_bytes(G + "/tr2.sav", "save");
        write_bytes(G + "/port_settings.cfg", "volume=3\n");
        write_bytes(G + "/tr2_crash.txt", "crash");
        fs::create_directories(G + "/addon music");
        write_bytes(G + "/Vorlix Launcher.log", "old log");
        job_request_defaults(&g_install_job);
        text_copy(g_install_job.game_dir, G.c_str());
        // The backslash differs from the '/' used in the rest of the path on purpose: the
        // uninstall must still recognise this file as the running launcher and leave it.
        text_copy(g_install_job.launcher_path, (G + "\\Vorlix Launcher.exe").c_str());  // the running one stays
        g_install_job.keep_save = 1;
        ASSERT_EQ(run_job(JOB_UNINSTALL), JOB_DONE);
        std::set<std::string> left;
        for (auto& e : fs::directory_iterator(G)) left.insert(e.path().filename().string());
        // The crash report, the music folder, the old log, the game and the whole launcher folder
        // are gone. The backups survive along with the save.
        EXPECT_EQ(left, (std::set<std::string>{"Vorlix Launcher.exe", "port_settings.cfg", "tr2.sav", BACKUP_FOLDER}));
        EXPECT_EQ(g_install_job.error_text[0], '\0');
        EXPECT_EQ(newest_backup(G), (std::map<std::string, std::string>{{"tr2.sav", "save"}, {"port_settings.cfg", "volume=3\n"}}));
    }
    EXPECT_TRUE(file_exists(s.parent + "/other.txt"));
}

// A shortcut or an Apps & features entry that can't be made is logged; the
// install completes all the same (here a name no folder or key may carry).
TEST(Install, EntriesThatCantBeMadeAreLoggedAndTheInstallCompletes) {
    // Copied into a string at once, since changing the environment may invalidate the pointer
    // getenv returns.
    std::string tag = std::getenv("VORLIX_TEST_ENTRY_TAG") ? std::getenv("VORLIX_TEST_ENTRY_TAG") : "";
    auto set_tag = [](const std::string& value) {
#ifdef _WIN32
        _putenv_s("VORLIX_TEST_ENTRY_TAG", value.c_str());
#else
        setenv("VORLIX_TEST_ENTRY_TAG", value.c_str(), 1);
#endif
    };
    set_tag("no\\such\\name");
    Scratch s;
    put_demo_releases("entries");
    request_job(s.game, s.launcher, "entries");
    int state = run_job(JOB_INSTALL);
    // Put back before the ASSERT, which would leave the test. Otherwise later tests, and the
    // removal of entries at the end, would run under the impossible name.
    set_tag(tag);
    ASSERT_EQ(state, JOB_DONE) << g_install_job.error_text;
    EXPECT_TRUE(contains(job_log_text(), "\nCouldn't make the shortcuts\n")) << job_log_text();
#ifdef _WIN32
    EXPECT_TRUE(contains(job_log_text(), "\nCouldn't write the Apps & features entry\n")) << job_log_text();
#endif
    EXPECT_EQ(cfg_value(s.game, "installed"), "1");
}

TEST(Install, UninstallWithoutSaveLeavesOnlyTheLauncher) {
    TempDir dir;
    std::string G = dir / "G";
    for (const char* f : {"Tarvelo Vorlix.exe", "SDL2.dll", "tr2.sav", "port_settings.cfg", "Vorlix Launcher.exe",
                          "launcher/launcher.cfg", "launcher/toolchain/w64devkit/bin/make", "launcher/source/a.c",
                          "launcher/download/x.zip", "addon music/song.ogg", "save backups/2026-01-01 10.00.00 1.0.0/tr2.sav",
                          "crash-20260101-100000.txt", "crash-20260101-100000.dmp", "crash-20260101-100000.unseen",
                          "crash-20260102-100000.txt.partial"}) {
        fs::create_directories(fs::path(G + "/" + f).parent_path());
        write_bytes(G + "/" + f, "x");
    }
    // keep_save isn't set after the defaults, so the save, the settings and the backup folder go
    // as well. The list above holds one example of each kind of file the uninstall must know,
    // including a crash report whose writing was cut short (".partial").
    job_request_defaults(&g_install_job);
    text_copy(g_install_job.game_dir, G.c_str());
    text_copy(g_install_job.launcher_path, (G + "/Vorlix Launcher.exe").c_str());
    ASSERT_EQ(run_job(JOB_UNINSTALL), JOB_DONE);
    std::set<std::string> left;
    for (auto& e : fs::directory_iterator(G)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"Vorlix Launcher.exe"}));
}

// Started from elsewhere (a first session, a download folder), the launcher
// removes the game folder's copy itself and never touches its own file; the
// debris of a copy cut short goes too.
TEST(Install, UninstallFromElsewhereRemovesTheGameFoldersLauncherOnly) {
    TempDir dir;
    std::string G = dir / "G", running = dir / "Downloads/Vorlix Launcher.exe";
    for (const std::string& f : {G + "/Vorlix Launcher.exe", G + "/Tarvelo Vorlix.exe.~copy", G + "/launcher/launcher.cfg",
                                 running}) {
        fs::create_directories(fs::path(f).parent_path());
        write_bytes(f, "x");
    }
    job_request_defaults(&g_install_job);
    text_copy(g_install_job.game_dir, G.c_str());
    text_copy(g_install_job.launcher_path, running.c_str());
    ASSERT_EQ(run_job(JOB_UNINSTALL), JOB_DONE) << g_install_job.error_text;
    // is_empty throws for a path that doesn't exist, so this also requires the game folder itself
    // to be still there.
    EXPECT_TRUE(fs::is_empty(G));
    EXPECT_EQ(read_bytes(running), "x");
}

#ifndef _WIN32
// A removal that fails is reported with its path: on a read-only mount the
// job fails and nothing says "Done".
TEST(Install, UninstallOnAReadOnlyFolderFailsWithThePath) {
    TempDir dir;
    // Declared after dir, so it is destroyed first: the mount has to be gone before the scratch
    // folder around it is cleared.
    SmallDisk disk(dir / "ro", "4m");
    if (!disk.mounted) GTEST_SKIP() << "can't mount a tmpfs here";
    std::string G = disk.path + "/G";
    for (const char* f : {"Tarvelo Vorlix.exe", "launcher/launcher.cfg", "launcher/toolchain/w64devkit/bin/make"}) {
        fs::create_directories(fs::path(G + "/" + f).parent_path());
        write_bytes(G + "/" + f, "x");
    }
    // The files are written while the mount is still writable; only then is it switched to
    // read-only.
    ASSERT_TRUE(disk.remount("ro"));
    job_request_defaults(&g_install_job);
    text_copy(g_install_job.game_dir, G.c_str());
    EXPECT_EQ(run_job(JOB_UNINSTALL), JOB_FAILED);
    // None of the three files can be removed, yet the message names the game program, whose step
    // comes first: later failures don't replace the first one. The backslash before the name is
    // part of the message on this platform too.
    EXPECT_EQ(std::string(g_install_job.error_text), "Can't remove " + G + "\\Tarvelo Vorlix.exe");
    EXPECT_STRNE(g_install_job.status_text, "Done");
    EXPECT_TRUE(file_exists(G + "/launcher/toolchain/w64devkit/bin/make"));
}
#endif

#ifdef _WIN32
// Windows: a file held open by another program (the game still running)
// can't be deleted; the uninstall says which one stayed.
TEST(Install, UninstallOfAFileInUseFailsWithThePath) {
    TempDir dir;
    std::string G = dir / "G";
    fs::create_directories(G + "/launcher");
    write_bytes(G + "/Tarvelo Vorlix.exe", "x");
    write_bytes(G + "/launcher/launcher.cfg", "installed=1\n");
    // Must stay open across run_job, as the open handle is what blocks the deletion. Being
    // declared after dir, it is destroyed before it.
    PlatformFile in_use(platform_open_file((G + "/Tarvelo Vorlix.exe").c_str(), "rb"));
    ASSERT_TRUE(in_use);
    job_request_defaults(&g_install_job);
    text_copy(g_install_job.game_dir, G.c_str());
    EXPECT_EQ(run_job(JOB_UNINSTALL), JOB_FAILED);
    EXPECT_EQ(std::string(g_install_job.error_text), "Can't remove " + G + "\\Tarvelo Vorlix.exe");
    EXPECT_FALSE(file_exists(G + "/launcher"));  // the rest went all the same
}
#endif

// ---- [SECTION] the launcher asset ----------------------------------------------------

TEST(Install, LauncherAssetIsCheckedAndSwapped) {
    Scratch s;
    std::string asset = s.dir / "new launcher.bin";
    write_bytes(asset, "the new launcher");
    // One repository per way the server signs the asset (see put_demo_releases).
    for (const char* how : {"key", "legacy", "other", "damaged", "none"})
        put_demo_releases(std::string("swap-") + how, asset, how);
    // One installed game serves the refused cases and the swaps, so each case has to leave the
    // launcher as it found it.
    install_game(s, "swap-key");
    const std::string G = s.game, installed = G + "/Vorlix Launcher.exe";
    // The launcher path points into the game folder, so the job is updating the launcher it runs
    // from. A null signature name leaves the address empty, which is how a release without a
    // signature file looks to the job.
    auto request = [&](const std::string& repo, const std::string& digest, const char* signature_name) {
        request_job(G, installed, repo, "v1.2.0");
        text_copy(g_install_job.launcher_url, asset_url(repo, "v1.2.0", "Vorlix-Launcher.exe").c_str());
        text_copy(g_install_job.launcher_sha256, digest.c_str());
        text_copy(g_install_job.launcher_signature_url,
                  signature_name ? asset_url(repo, "v1.2.0", signature_name).c_str() : "");
    };
    const std::string digest = sha256_of(asset);
    const char* SIG = "Vorlix-Launcher.exe.minisig";
    // With a line break on both sides only a whole log line matches, not a longer line that
    // contains these words.
    const std::string unsigned_line = std::string("\n") + INSTALL_UNSIGNED_LAUNCHER + "\n";

    struct Case { const char* what; const char* repo; std::string digest; const char* sig; const char* logged; bool is_unsigned; };
    // is_unsigned separates two kinds of refusal. It is true when the signature was judged and
    // rejected or the release offers none, and false when the job didn't get that far: a wrong or
    // missing checksum, or a signature file that couldn't be downloaded.
    const Case refused[] = {
        {"wrong digest", "swap-key", std::string(64, '0'), SIG,
         "Launcher download failed (Download corrupted (checksum mismatch)), keeping this one", false},
        {"no digest", "swap-key", "", SIG, "The new launcher has no checksum, keeping this one", false},
        {"signed by another key", "swap-other", digest, SIG, "Launcher signature refused: signed by another key (", true},
        {"a damaged signature", "swap-damaged", digest, SIG,
         "Launcher signature refused: the signature doesn't match the file", true},
        {"no signature in the release", "swap-none", digest, nullptr,
         "Launcher signature refused: the release has no signature file", true},
        {"a signature that isn't there", "swap-none", digest, SIG,
         "Launcher signature download failed (Not found (404). Is the repository public?), keeping this one", false},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        request(c.repo, c.digest, c.sig);
        // A refused launcher doesn't fail the update: the game is brought up to date, error_text
        // stays empty and the installed launcher keeps its bytes.
        ASSERT_EQ(run_job(JOB_UPDATE), JOB_DONE) << g_install_job.error_text;
        std::string log = job_log_text();
        EXPECT_TRUE(contains(log, c.logged)) << log;
        EXPECT_EQ(contains(log, unsigned_line), c.is_unsigned) << log;
        EXPECT_EQ(g_install_job.launcher_unsigned.load(), c.is_unsigned ? 1 : 0);
        EXPECT_EQ(g_install_job.error_text[0], '\0');
        EXPECT_EQ(g_install_job.launcher_replaced.load(), 0);
        EXPECT_EQ(read_bytes(installed), "running launcher");
        EXPECT_FALSE(file_exists(installed + ".old"));
        EXPECT_FALSE(file_exists(G + "/launcher/download"));
    }
    // Signatures made with either of these two keys are accepted. The swap moves the old launcher
    // to ".old" and doesn't overwrite it, because Windows lets a running program's file be renamed
    // but not written.
    for (const char* repo : {"swap-key", "swap-legacy"}) {
        SCOPED_TRACE(std::string("the swap, ") + repo);
        request(repo, digest, SIG);
        ASSERT_EQ(run_job(JOB_UPDATE), JOB_DONE) << g_install_job.error_text;
        EXPECT_TRUE(contains(job_log_text(), "\nThe new launcher is signed by its publisher\n")) << job_log_text();
        EXPECT_EQ(g_install_job.launcher_replaced.load(), 1);
        EXPECT_EQ(g_install_job.launcher_unsigned.load(), 0);
        EXPECT_EQ(read_bytes(installed), "the new launcher");
        EXPECT_EQ(read_bytes(installed + ".old"), "running launcher");
        EXPECT_EQ(cfg_value(G, "version"), "1.2.0");
        EXPECT_FALSE(file_exists(G + "/launcher/download"));
        // Back to the running launcher for the next case.
        write_bytes(installed, "running launcher");
        // Has to go as well, or the check for ".old" in the next round could pass on this round's
        // file.
        fs::remove(installed + ".old");
    }
    struct First { const char* repo; const char* placed; };
    for (const First& f : {First{"swap-key", "the new launcher"}, First{"swap-other", "running launcher"}}) {
        SCOPED_TRACE(std::string("a first install places the verified asset, else the running launcher: ") + f.repo);
        Scratch fresh;
        // Here the running launcher lies outside the game folder, so the job only places a file
        // there. That is why launcher_replaced stays 0 even when the new launcher is the one
        // placed.
        request_job(fresh.game, fresh.launcher, f.repo, "v1.2.0");
        text_copy(g_install_job.launcher_url, asset_url(f.repo, "v1.2.0", "Vorlix-Launcher.exe").c_str());
        text_copy(g_install_job.launcher_sha256, digest.c_str());
        text_copy(g_install_job.launcher_signature_url, asset_url(f.repo, "v1.2.0", SIG).c_str());
        ASSERT_EQ(run_job(JOB_INSTALL), JOB_DONE) << g_install_job.error_text;
        EXPECT_EQ(read_bytes(fresh.game + "/Vorlix Launcher.exe"), f.placed);
        EXPECT_EQ(g_install_job.launcher_replaced.load(), 0);
    }
}

// ---- [SECTION] cancel ----------------------------------------------------------------

TEST(Cancel, FirstInstallAtEveryProgressPointLeavesTheTreeAsBefore) {
    put_demo_releases("cancel");
    ProgressCounter reference;
    {
        Scratch s;
        request_job(s.game, s.launcher, "cancel");
        reference.attach();
        // An uncancelled run in a scratch folder of its own supplies the progress points at which
        // the runs below are cancelled.
        ASSERT_EQ(run_job(JOB_INSTALL), JOB_DONE) << g_install_job.error_text;
    }
    std::vector<Point> points = cancel_points(reference, 4);
    // Guards the loop: with hardly any reports it would pass without having tried the steps in
    // between.
    ASSERT_GE(points.size(), 10u);
    for (const Point& at : points) {
        Scratch s;
        // Taken before the job, when neither the game folder nor its parent "deeper" exists. The
        // comparison after the cancel therefore requires both to be removed, and the files around
        // them to keep their sizes and times.
        auto before = tree_of(s.dir.path);
        ProgressCounter counter;
        counter.cancel = true;
        counter.cancel_at = at;
        request_job(s.game, s.launcher, "cancel");
        counter.attach();
        ASSERT_EQ(run_job(JOB_INSTALL), JOB_CANCELLED) << "step " << at.step << " at " << at.fraction;
        EXPECT_TRUE(tree_of(s.dir.path) == before) << "step " << at.step << " at " << at.fraction;
        EXPECT_TRUE(is_dir(s.parent));
        // The newest line lies count - 1 slots after the oldest, modulo the ring size: with
        // log_first 1 and 300 lines that is 300 % 300, slot 0.
        EXPECT_EQ(std::string(g_install_job.log_lines[(g_install_job.log_first + g_install_job.log_count - 1) %
                                                      JOB_LOG_LINES]), "Cancelled");
    }
}

TEST(Cancel, UpdateAtEveryProgressPointLeavesTheGameUntouched) {
    put_demo_releases("cancel-update");
    Scratch installed;
    install_game(installed, "cancel-update");
    // Every run starts from a copy of the same installed 1.0.0 (a cancelled
    // update keeps the new source files, which would shorten the next build).
    Scratch s;
    // The parent is made first because fs::copy creates the target folder but not the folders
    // above it. Symbolic links are copied as links and not followed. The copies may carry other
    // times than the originals, so the snapshot is taken after this step.
    auto fresh_copy = [&] {
        fs::remove_all(s.game);
        fs::create_directories(fs::path(s.game).parent_path());
        fs::copy(installed.game, s.game, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    };
    // Keeps the entries directly in the game folder and the launcher's configuration. What lies
    // deeper, above all the source tree, may change in a cancelled update and would make the
    // comparison fail.
    auto game_files = [&] {
        std::map<std::string, TreeEntry> top;
        for (auto& [k, v] : tree_of(s.game))
            if (k.find('/') == std::string::npos || k == "launcher/launcher.cfg") top[k] = v;
        return top;
    };
    ProgressCounter reference;
    fresh_copy();
    request_job(s.game, s.launcher, "cancel-update", "v1.1.0");
    reference.attach();
    ASSERT_EQ(run_job(JOB_UPDATE), JOB_DONE) << g_install_job.error_text;
    for (const Point& at : cancel_points(reference, 3)) {
        fresh_copy();
        auto before = game_files();
        // Sizes and times alone would miss a program rewritten with the same length and time, so
        // the bytes are compared as well.
        std::string game_bytes = read_bytes(s.game + "/Tarvelo Vorlix.exe");
        ProgressCounter counter;
        counter.cancel = true;
        counter.cancel_at = at;
        request_job(s.game, s.launcher, "cancel-update", "v1.1.0");
        counter.attach();
        ASSERT_EQ(run_job(JOB_UPDATE), JOB_CANCELLED) << "step " << at.step << " at " << at.fraction;
        EXPECT_TRUE(game_files() == before) << "step " << at.step << " at " << at.fraction;
        EXPECT_EQ(read_bytes(s.game + "/Tarvelo Vorlix.exe"), game_bytes);
        EXPECT_EQ(cfg_value(s.game, "version"), "1.0.0");
    }
}

TEST(Cancel, RollBackKeepsWhatWasThereBefore) {
    Scratch s;
    fs::create_directories(s.game);
    write_bytes(s.game + "/Vorlix Launcher.exe", "the running one");
    // Has the name of a file the install itself places. The roll-back must not take it for one of
    // its own creations and delete it.
    write_bytes(s.game + "/SDL2.dll", "someone else's");
    write_bytes(s.game + "/notes.txt", "mine");
    auto before = tree_of(s.dir.path);
    put_demo_releases("rollback");
    ProgressCounter counter;
    counter.cancel = true;
    // By then the compiler, SDL2 and the source are on disk, so the roll-back has a lot to remove
    // from a folder that must itself stay.
    counter.cancel_at = {2, 0.0};  // as the ROM step begins
    request_job(s.game, s.game + "\\Vorlix Launcher.exe", "rollback");
    counter.attach();
    ASSERT_EQ(run_job(JOB_INSTALL), JOB_CANCELLED);
    EXPECT_TRUE(tree_of(s.dir.path) == before);
}

// ---- [SECTION] releases and folders that fail ----------------------------------------

TEST(Failures, EachEndsInItsMessageAndTouchesNothingElse) {
    put_demo_releases("bad");
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas can't capture anything: they change the global
        // job record and get the scratch folder as an argument. They run after request_job, which
        // would overwrite their changes.
        void (*tweak)(const Scratch&);
        const char* message;  // error_text starts with this
    };
    // Each case changes one thing in a request that would otherwise succeed, so the message can
    // only come from that change. Where a message goes on with a path or a detail, just its
    // beginning is listed.
    const Case cases[] = {
        {"toolchain digest differs", [](const Scratch&) {
             text_copy(g_install_job.toolchain_sha256, std::string(64, 'a').c_str()); },
         "Download corrupted (checksum mismatch)"},
        {"toolchain without make", [](const Scratch&) { use_bad(g_install_job.toolchain_url, "w64devkit-nomake.7z.exe"); },
         "The compiler did not unpack correctly"},
        {"toolchain archive damaged", [](const Scratch&) { use_bad(g_install_job.toolchain_url, "w64devkit-damaged.7z.exe"); },
         "7z "},
        {"SDL2 zip without the DLL", [](const Scratch&) { use_bad(g_install_job.sdl2_url, "SDL2-nodll.zip"); },
         "SDL2 did not unpack correctly"},
        {"no source release", [](const Scratch&) { g_install_job.source_url[0] = '\0'; },
         "No release to install was found on GitHub"},
        {"source 404", [](const Scratch&) {
             text_copy(g_install_job.source_url, zipball_url("bad", "v9.9.9").c_str()); },
         "Not found (404). Is the repository public?"},
        {"source truncated", [](const Scratch&) { use_bad(g_install_job.source_url, "source-truncated.zip"); },
         "Not a zip: "},
        {"source without extractor data", [](const Scratch&) { use_bad(g_install_job.source_url, "source-nodata.zip"); },
         "The extractor data is missing in "},
        {"makefile fails", [](const Scratch&) { use_bad(g_install_job.source_url, "source-fails.zip"); },
         "The game didn't compile (make exited with 2). Open \"Show details\" for the log."},
        {"toolchain 500, retried", [](const Scratch&) {
             text_copy(g_install_job.toolchain_url, (server_url() + "/fault/500/assets/w64devkit-x64-2.12.0.7z.exe").c_str()); },
         "Server answered 500"},
        {"SDL2 body cut short, retried", [](const Scratch&) {
             text_copy(g_install_job.sdl2_url, (server_url() + "/fault/short/assets/SDL2-devel-2.30.3-mingw.zip").c_str()); },
         "Download incomplete"},
        {"no ROM", [](const Scratch&) { g_install_job.rom_path[0] = '\0'; }, "No ROM selected"},
        {"wrong ROM", [](const Scratch& s) {
             write_bytes(s.dir / "other.gba", std::string(1024, 'r'));
             text_copy(g_install_job.rom_path, (s.dir / "other.gba").c_str()); },
         "This ROM is not Tarvelo (USA)"},
        {"game folder below a file", [](const Scratch& s) {
             // A regular file can't have a folder below it, so creating the game folder fails. The
             // check on other.txt afterwards shows that the file in the way wasn't replaced.
             text_copy(g_install_job.game_dir, (s.parent + "/other.txt/Game").c_str()); },
         "Can't create "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        request_job(s.game, s.launcher, "bad");
        c.tweak(s);
        ASSERT_EQ(run_job(JOB_INSTALL), JOB_FAILED) << job_log_text();
        EXPECT_EQ(std::string(g_install_job.error_text).substr(0, strlen(c.message)), c.message)
            << g_install_job.error_text;
        EXPECT_EQ(read_bytes(s.parent + "/other.txt"), "not ours");
        for (const char* f : {"w64devkit.7z.exe.part", "SDL2-devel-2.30.3-mingw.zip.part", "source.zip.part"})
            EXPECT_FALSE(file_exists(s.game + "/launcher/download/" + f)) << f;
        // The word "retried" in a case's name switches this check on, so it must survive a
        // rewording. "3 of 3" numbers the retries: with the first try that makes four attempts
        // before the job gives up.
        if (strstr(c.what, "retried")) {
            EXPECT_TRUE(contains(job_log_text(), "trying again (3 of 3)")) << job_log_text();
        }
    }
}

TEST(Failures, BrokenTransferIsTriedAgainAndCompletes) {
    put_demo_releases("flaky");
    Scratch s;
    request_job(s.game, s.launcher, "flaky");
    // The scratch folder's name serves as the key of the fault, so the server cuts the first
    // transfer of this test and doesn't mix it up with that of another.
    std::string key = fs::path(s.dir.path).filename().string();
    text_copy(g_install_job.toolchain_url,
              (server_url() + "/fault/short-once=" + key + "/assets/w64devkit-x64-2.12.0.7z.exe").c_str());
    ASSERT_EQ(run_job(JOB_INSTALL), JOB_DONE) << g_install_job.error_text;
    std::string log = job_log_text();
    // Unpacking follows the first retry directly: the second attempt delivered the whole archive
    // and its checksum matched.
    EXPECT_TRUE(contains(log, "Download failed (Download incomplete), trying again (1 of 3)\nUnpacking the compiler\n"))
        << log;
    EXPECT_FALSE(contains(log, "(2 of 3)"));
}

// ---- [SECTION] resumed downloads -------------------------------------------------------

namespace {

// An empty log and short retry waits for download_to_file called on its own.
void download_alone(int wait_ms) {
    InstallJob& job = g_install_job;
    // The mutex may not exist yet when a download test runs without any job before it. Once made
    // it stays in the record for the jobs that follow.
    if (!job.mutex) job.mutex = SDL_CreateMutex();
    SDL_LockMutex(job.mutex);
    job.log_first = job.log_count = 0;
    SDL_UnlockMutex(job.mutex);
    // An earlier cancel test may have left the flag set, which would end the download as
    // cancelled.
    job.cancel_requested.store(0);
    for (int& w : job.retry_wait_ms) w = wait_ms;
}

// The fake server's /blob/N body and its digest.
std::string blob_sha256(size_t n) {
    std::string bytes(n, '\0');
    // The bytes count from 0 to 255 and start again, so byte 258 is 2. As a position fixes its
    // byte, a piece joined at a shifted offset such as one byte off gives another digest.
    for (size_t i = 0; i < n; i++) bytes[i] = char(i & 0xFF);
    char hex[SHA256_HEX_SIZE];
    sha256_hex(bytes.data(), n, hex);
    return hex;
}

// Keeps the running byte count of each report, from which the test sees whether a transfer went on
// or began again. It returns 0 every time and so doesn't disturb the transfer.
int record_received(int64_t received, int64_t, void* user) {
    static_cast<std::vector<int64_t>*>(user)->push_back(received);
    return 0;
}

}  // namespace

// A body cut once is fetched on: with the rest (206) when the server honours
// the Range, from the start when it sends the whole body again or a part
// starting elsewhere; each way the file is complete and verified.
TEST(Download, BrokenTransferResumesOrStartsOver) {
    constexpr size_t size = 3000000;
    const std::string digest = blob_sha256(size);
    struct Case {
        const char* what;
        const char* faults;
        const char* retry_lines;
        // Whether the byte count may fall during the download. In the third case the part with the
        // wrong start is itself a failed attempt, which is why that case logs two retries.
        bool starts_over;
    } cases[] = {
        {"resumed", "", "Download failed (Download incomplete), trying again (1 of 3)\n", false},
        {"Range ignored", "/fault/ignore-range", "Download failed (Download incomplete), trying again (1 of 3)\n", true},
        {"part starting elsewhere", "/fault/bad-range",
         "Download failed (Download incomplete), trying again (1 of 3)\n"
         "Download failed (Server answered 206), trying again (2 of 3)\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string dest = std::string(dir.path) + "/blob.bin";
        const std::string key = fs::path(dir.path).filename().string();
        // Faults can be chained in the address, the second case giving
        // "/fault/ignore-range/fault/short-once=KEY/blob/3000000": the first answer is cut and the
        // Range of the retry is ignored.
        const std::string url = server_url() + c.faults + "/fault/short-once=" + key + "/blob/" + std::to_string(size);
        download_alone(20);
        std::vector<int64_t> seen;
        char err[256] = "";
        ASSERT_EQ(download_to_file(url.c_str(), dest.c_str(), digest.c_str(), record_received, &seen, err, sizeof err), 0)
            << err;
        EXPECT_EQ(job_log_text(), c.retry_lines);
        bool went_back = false;
        // A resumed transfer goes on counting from the bytes it already has, say from 1500000 to
        // 1600000. One that starts over reports a smaller number than before, say 100000, and that
        // drop is what is looked for.
        for (size_t i = 1; i < seen.size(); i++) went_back |= seen[i] < seen[i - 1];
        EXPECT_EQ(went_back, c.starts_over);
        ASSERT_FALSE(seen.empty());
        // The last report equals the whole size in the resumed case too, so the count includes the
        // bytes kept from the first attempt.
        EXPECT_EQ(seen.back(), int64_t(size));
        EXPECT_EQ(fs::file_size(dest), size);
        EXPECT_FALSE(file_exists(dest + ".part"));
    }
}

// A retry answered with the whole body, empty, starts over: the file is
// empty (not the first attempt's part), and err keeps nothing of the failed
// attempt once the download succeeds.
TEST(Download, RetryAnsweredWithAnEmptyBodyStartsOver) {
    TempDir dir;
    const std::string dest = std::string(dir.path) + "/blob.bin";
    const std::string key = fs::path(dir.path).filename().string();
    const std::string url = server_url() + "/fault/short-then-empty=" + key + "/blob/1000000";
    download_alone(20);
    char err[256] = "untouched";
    // No digest is passed, since the test wants the empty body accepted as a complete download; no
    // progress function is needed either.
    ASSERT_EQ(download_to_file(url.c_str(), dest.c_str(), nullptr, nullptr, nullptr, err, sizeof err), 0) << err;
    EXPECT_STREQ(err, "untouched");
    EXPECT_EQ(job_log_text(), "Download failed (Download incomplete), trying again (1 of 3)\n");
    EXPECT_EQ(fs::file_size(dest), 0u);
    EXPECT_FALSE(file_exists(dest + ".part"));
}

// A cancel during the wait before a retry ends the download at once, with
// neither the file nor its ".part" left.
TEST(Download, CancelDuringTheWaitBeforeARetry) {
    TempDir dir;
    const std::string dest = std::string(dir.path) + "/blob.bin";
    const std::string key = fs::path(dir.path).filename().string();
    const std::string url = server_url() + "/fault/short-once=" + key + "/blob/1000000";
    // The wait is made far longer than the test allows, so only a wait that the cancel breaks off
    // can finish in time. This also empties the log, which has to happen before the thread below
    // starts watching it.
    download_alone(120000);
    std::thread canceller([] {
        // The first line to appear in the emptied log is the retry message, written before the
        // wait begins. Seeing it, the thread knows the first attempt has failed and raises the
        // flag. The count is read under the mutex because the downloading thread writes it.
        for (;;) {
            SDL_LockMutex(g_install_job.mutex);
            int lines = g_install_job.log_count;
            SDL_UnlockMutex(g_install_job.mutex);
            if (lines > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        g_install_job.cancel_requested.store(1);
    });
    auto start = std::chrono::steady_clock::now();
    char err[256] = "";
    int rc = download_to_file(url.c_str(), dest.c_str(), nullptr, nullptr, nullptr, err, sizeof err);
    auto waited = std::chrono::steady_clock::now() - start;
    // Joined before any check: a std::thread destroyed while still joinable ends the whole
    // program.
    canceller.join();
    // Cleared so the request doesn't reach whatever uses the job record next.
    g_install_job.cancel_requested.store(0);
    EXPECT_EQ(rc, -1);
    EXPECT_STREQ(err, "Cancelled");
    EXPECT_LT(waited, std::chrono::seconds(60));  // well before the two-minute wait
    EXPECT_EQ(job_log_text(), "Download failed (Download incomplete), trying again (1 of 3)\n");
    EXPECT_FALSE(file_exists(dest));
    EXPECT_FALSE(file_exists(dest + ".part"));
}

TEST(Failures, CorruptArchiveInTheDownloadFolderIsFetchedAgain) {
    put_demo_releases("reuse");
    Scratch s;
    fs::create_directories(s.game + "/launcher/download");
    // The two files have the names the job itself gives its downloads. This one fails its checksum
    // and is fetched again, whereas the SDL2 archive is a true copy of the fixture.
    write_bytes(s.game + "/launcher/download/w64devkit.7z.exe", "half an archive");
    fs::copy_file(release_file("files/SDL2-devel-2.30.3-mingw.zip"), s.game + "/launcher/download/SDL2-devel-2.30.3-mingw.zip");
    request_job(s.game, s.launcher, "reuse");
    ASSERT_EQ(run_job(JOB_INSTALL), JOB_DONE) << g_install_job.error_text;
    EXPECT_TRUE(contains(job_log_text(), "Downloading the compiler"));
    EXPECT_FALSE(contains(job_log_text(), "Downloading SDL2"));  // complete and verified: reused
}

TEST(Failures, NoisyMakefileStillInstalls) {
#ifdef _WIN32
    GTEST_SKIP() << "the noisy makefile uses awk";
#endif
    put_demo_releases("noisy");
    Scratch s;
    request_job(s.game, s.launcher, "noisy");
    use_bad(g_install_job.source_url, "source-noisy.zip");
    ProgressCounter counter;
    counter.attach();
    ASSERT_EQ(run_job(JOB_INSTALL), JOB_DONE) << g_install_job.error_text;
    // The stored count covers every line make printed, although the ring keeps just the last 300.
    EXPECT_GE(std::stoi(cfg_value(s.game, "build_lines")), 100003);
    EXPECT_EQ(g_install_job.log_count, JOB_LOG_LINES);
    // With no stored count the estimate is 900 lines: line 450 is half the
    // step; the bar then waits at 99 % until make ends.
    std::vector<double> build;
    for (const Point& p : counter.points)
        if (p.step == 3) build.push_back(p.fraction);
    // Makes the fixed indexes below valid, and also guarantees more lines than the estimate of
    // 900, without which the bar wouldn't reach its limit.
    ASSERT_GT(build.size(), 1000u);
    EXPECT_DOUBLE_EQ(build[449], 0.5);
    EXPECT_DOUBLE_EQ(build[build.size() - 2], 0.99);
    EXPECT_DOUBLE_EQ(build.back(), 1.0);
}

// ---- [SECTION] nothing half-done -----------------------------------------------------

namespace {

// relative path ('/') -> bytes of every file below root.
std::map<std::string, std::string> files_of(const std::string& root, const std::set<std::string>& except = {}) {
    // Compares contents and not times, since files unpacked again get new times. Entries with a
    // negative size are not files and are left out; names in except must be whole relative paths.
    std::map<std::string, std::string> out;
    for (auto& [rel, entry] : tree_of(root))
        if (entry.size >= 0 && !except.count(rel)) out[rel] = read_bytes(root + "/" + rel);
    return out;
}

// Records the log of the job run by run_job and its state.
int run_logged(int kind, std::string* log) {
    int state = run_job(kind);
    *log = job_log_text();
    return state;
}

}  // namespace

// An unpack counts as present only through its completion record: without
// it, with a record of another archive, or with a file it lists gone, the
// next job unpacks again (from the archive, fetched again when needed), and
// ends with the very files of a whole install.
TEST(Unpack, OnlyItsCompletionRecordMakesAnUnpackPresent) {
    put_demo_releases("record");
    Scratch s;
    install_game(s, "record");
    const std::string G = s.game, T = G + "/launcher/toolchain", E = G + "/launcher/source/ext";
    const std::set<std::string> cfg{"launcher/launcher.cfg"};  // an update adds its line count
    const auto reference = files_of(G, cfg);
    // The cases damage these records, so they have to exist first; otherwise "no record" would be
    // the normal state and the cases would show nothing.
    ASSERT_TRUE(file_exists(T + "/unpacked.txt"));
    ASSERT_TRUE(file_exists(E + "/unpacked.txt"));
    struct Case {
        const char* what;
        std::function<void()> damage;
        int kind;
        const char* logged;
    };
    const std::string dll = E + "/SDL2-2.30.3/x86_64-w64-mingw32/bin/SDL2.dll";
    // The lambdas capture local paths, so the table holds std::function and not plain pointers.
    // Each case starts from the tree the one before it restored, which the comparison at the end
    // of each round checks.
    const Case cases[] = {
        {"no toolchain record (an unpack cut short)", [&] { fs::remove(T + "/unpacked.txt"); }, JOB_UPDATE,
         "Unpacking the compiler"},
        {"a record of another archive", [&] { write_bytes(T + "/unpacked.txt", "sha256 " + std::string(64, '0') + "\n"); },
         JOB_UPDATE, "Unpacking the compiler"},
        {"a toolchain file deleted, then a repair", [&] { fs::remove(T + "/w64devkit/README.md"); }, JOB_REPAIR,
         "Unpacking the compiler"},
        {"SDL2.dll cut short by a kill, no record", [&] {
             // Together the two lines imitate a process killed in the middle of writing: a DLL of
             // 1000 bytes and no record. The archive was deleted when the install completed, so
             // SDL2 must be downloaded again.
             fs::resize_file(dll, 1000);
             fs::remove(E + "/unpacked.txt"); },
         JOB_UPDATE, "Downloading SDL2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        request_job(G, s.launcher, "record");
        std::string log;
        ASSERT_EQ(run_logged(c.kind, &log), JOB_DONE) << g_install_job.error_text;
        EXPECT_TRUE(contains(log, c.logged)) << log;
        auto now = files_of(G, cfg);
        EXPECT_TRUE(now == reference) << differences(reference, now);
    }
    // The counter-check: with both records intact an update neither unpacks nor downloads, so the
    // work logged above was caused by the damage.
    request_job(G, s.launcher, "record");
    std::string log;
    ASSERT_EQ(run_logged(JOB_UPDATE, &log), JOB_DONE);
    EXPECT_FALSE(contains(log, "Unpacking the compiler")) << log;  // complete: nothing to do
    EXPECT_FALSE(contains(log, "Downloading SDL2")) << log;
}

#ifndef _WIN32
// The disk fills up during each unpack; once there is room again, the next
// install ends with exactly the files of an install that never failed.
TEST(Unpack, FullDiskDuringEachUnpackThenARerunEndsWithTheSameFiles) {
    put_demo_releases("full");
    std::map<std::string, std::string> reference;
    {
        Scratch s;
        install_game(s, "full");
        // Includes launcher.cfg, unlike the test before: both sides are first installs of the same
        // release, so even the stored line count must agree.
        reference = files_of(s.game);
    }
    struct Case {
        const char* what;
        Point fill_at;  // the step's unpacking starts here
    };
    const Case cases[] = {{"compiler", {0, 0.55}}, {"SDL2", {0, 0.97}}, {"source", {1, 0.7}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        // Mounted over the scratch folder's "Games", so the job runs into the small disk without
        // knowing. Declared after s, it is unmounted before s is cleared.
        SmallDisk disk(s.parent, "16m");
        if (!disk.mounted) GTEST_SKIP() << "can't mount a tmpfs here";
        struct Filler {
            Point at;
            std::string path;
            bool done = false;
            static void hook(void* user) {
                auto* f = static_cast<Filler*>(user);
                Point p{g_install_job.step_index, g_install_job.step_fraction};
                // Acts once, at the first report at or past the chosen point; filling the disk
                // earlier would make a download fail and not the unpacking.
                if (f->done || !(p >= f->at)) return;
                f->done = true;  // leave 32 KB: the next big file can't be written whole
                FILE* out = fopen(f->path.c_str(), "wb");
                std::string block(16384, 'f');
                // Writes 16384 bytes at a time until at most 32768 are free. Each block is
                // flushed, because bytes still in the stream's buffer wouldn't show in the free
                // space.
                while (out && platform_free_space(f->path.c_str()) > 32768 && fwrite(block.data(), 1, block.size(), out) == block.size())
                    fflush(out);
                if (out) fclose(out);
            }
        } filler{c.fill_at, disk.path + "/filler"};
        request_job(s.game, s.launcher, "full");
        g_install_job.on_progress = Filler::hook;
        g_install_job.on_progress_user = &filler;
        EXPECT_EQ(run_job(JOB_INSTALL), JOB_FAILED) << job_log_text();
        // Shows that the failure came after the disk was filled and not from something earlier in
        // the job.
        EXPECT_TRUE(filler.done);
        fs::remove(filler.path);
        request_job(s.game, s.launcher, "full");
        ASSERT_EQ(run_job(JOB_INSTALL), JOB_DONE) << g_install_job.error_text;
        auto now = files_of(s.game);
        EXPECT_TRUE(now == reference) << differences(reference, now);
    }
}

// A build that prints nothing is cancelled as promptly as a noisy one: the
// process runner looks at the job's own flag.
TEST(Cancel, ABuildThatPrintsNothingStopsPromptly) {
    put_demo_releases("silent");
    Scratch s;
    request_job(s.game, s.launcher, "silent");
    use_bad(g_install_job.source_url, "source-silent.zip");
    // Started without waiting, unlike run_job, because the test has to act while the build is
    // running.
    ASSERT_EQ(install_job_start(JOB_INSTALL), 0);
    // The build step logs make's command line just before starting it.
    auto make_started = [] {
        // The worker adds lines while this runs, so the ring is read under its mutex. Index i
        // counts from the oldest line, and the modulo finds its slot.
        SDL_LockMutex(g_install_job.mutex);
        bool seen = false;
        for (int i = 0; i < g_install_job.log_count && !seen; i++)
            seen = strstr(g_install_job.log_lines[(g_install_job.log_first + i) % JOB_LOG_LINES], "PLATFORM=") != nullptr;
        SDL_UnlockMutex(g_install_job.mutex);
        return seen;
    };
    // Looks up to 6000 times, 20 ms apart, so for about two minutes, and stops early if the job
    // ends. The check that follows tells a started make from a wait that ran out.
    for (int i = 0; i < 6000 && g_install_job.state.load() == JOB_RUNNING && !make_started(); i++) SDL_Delay(20);
    ASSERT_TRUE(make_started()) << job_log_text();
    auto start = std::chrono::steady_clock::now();
    g_install_job.cancel_requested.store(1);
    // At most 240 s, less than the 300 s of the build: if the cancel only took effect when make
    // ended, the job would still be running here.
    int state = job_wait(240000);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(state, JOB_CANCELLED);
    EXPECT_LT(waited, std::chrono::seconds(120)) << "the silent build runs 300 s";
    EXPECT_FALSE(file_exists(s.game));
}
#endif

// A cancelled attempt after a failed one removes what both created: the
// record of the first install's creations lives until an install completes.
TEST(Cancel, RetryAfterAFailedAttemptRemovesWhatBothCreated) {
    put_demo_releases("retry");
    Scratch s;
    auto before = tree_of(s.dir.path);
    request_job(s.game, s.launcher, "retry");
    text_copy(g_install_job.source_url, zipball_url("retry", "v9.9.9").c_str());  // 404 after the compiler and SDL2
    ASSERT_EQ(run_job(JOB_INSTALL), JOB_FAILED);
    // A failed attempt, unlike a cancelled one, leaves its files in place so that the next try can
    // use them. That is what the second attempt must then clean up.
    ASSERT_TRUE(file_exists(s.game + "/launcher/toolchain/unpacked.txt"));
    ProgressCounter counter;
    counter.cancel = true;
    // The compiler and SDL2 are already there on this run, so a roll-back that knew only its own
    // creations would leave them behind.
    counter.cancel_at = {1, 0.0};
    request_job(s.game, s.launcher, "retry");
    counter.attach();
    ASSERT_EQ(run_job(JOB_INSTALL), JOB_CANCELLED);
    EXPECT_TRUE(tree_of(s.dir.path) == before);
    {
        SCOPED_TRACE("a completed install forgets the record");
        request_job(s.game, s.launcher, "retry");
        ASSERT_EQ(run_job(JOB_INSTALL), JOB_DONE) << g_install_job.error_text;
        EXPECT_FALSE(file_exists(s.game + "/launcher/first_install.cfg"));
    }
}

// One job per game folder: while another holder has its lock file, a job
// is refused at once and touches nothing; the lock file goes with the job.
TEST(Lock, ASecondJobOnTheSameFolderIsRefused) {
    put_demo_releases("lock");
    Scratch s;
    fs::create_directories(s.game);
    // Neither of the two values the lock function reports: 0 after success, 1 when someone else
    // has the lock. The checks thus prove that it was set.
    int held = -1;
    PlatformLock* other = platform_lock_file((s.game + "/" + JOB_LOCK_FILE).c_str(), &held);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(held, 0);
    std::string log = s.dir / "Vorlix Launcher.log";  // the job at work writes it
    // Stands for the log of the job at work. A starting job empties its log file, so a refused one
    // has to be turned away before it gets that far.
    write_bytes(log, "== Compiling the game\n");
    auto before = tree_of(s.dir.path);
    for (int kind : {JOB_INSTALL, JOB_UNINSTALL}) {
        request_job(s.game, s.launcher, "lock");
        text_copy(g_install_job.log_path, log.c_str());
        // The refusal comes from the start call itself, with state and message already set, so
        // there is no job to wait for.
        EXPECT_EQ(install_job_start(kind), -1);
        EXPECT_EQ(g_install_job.state.load(), JOB_FAILED);
        EXPECT_EQ(std::string(g_install_job.error_text),
                  "Another Vorlix Launcher is working in " + s.game + ". Wait until it has finished.");
        EXPECT_TRUE(tree_of(s.dir.path) == before);
    }
    EXPECT_EQ(platform_lock_file((s.game + "/" + JOB_LOCK_FILE).c_str(), &held), nullptr);
    EXPECT_EQ(held, 1);
    // The 1 asks for the lock file to be deleted along with the lock, as the next check confirms.
    platform_unlock_file(other, 1);
    EXPECT_FALSE(file_exists(s.game + "/" + JOB_LOCK_FILE));
    install_game(s, "lock");
    EXPECT_FALSE(file_exists(s.game + "/" + JOB_LOCK_FILE));
}

// ---- [SECTION] the cases a plausible slip would pass ---------------------------------

// The step list of every kind, as the job table gives it.
TEST(JobRecord, StepWeightsOfEveryKind) {
    struct Case {
        int kind;
        std::vector<double> weights;
    };
    const Case cases[] = {{JOB_INSTALL, {3.0, 0.5, 0.5, 6.0, 0.2}},
                          {JOB_REPAIR, {3.0, 0.5, 0.5, 6.0, 0.2}},
                          {JOB_UPDATE, {3.0, 0.5, 3.0, 0.2}},
                          {JOB_UNINSTALL, {1.0, 1.0, 1.0, 1.0, 1.0}}};
    TempDir dir;
    write_bytes(dir / "file", "x");
    for (const Case& c : cases) {
        job_request_defaults(&g_install_job);
        // The path lies below a regular file, so an install can't create it and an uninstall finds
        // nothing. Either way the step list has been filled in by then, which is why the state
        // run_job returns is not looked at.
        text_copy(g_install_job.game_dir, (dir / "file/G").c_str());  // fails at once (or removes nothing)
        run_job(c.kind);
        // An ASSERT, because the loop below indexes by the expected length.
        ASSERT_EQ(g_install_job.step_count, int(c.weights.size())) << c.kind;
        for (size_t i = 0; i < c.weights.size(); i++) EXPECT_EQ(g_install_job.step_weights[i], c.weights[i]) << c.kind << " " << i;
    }
}

// An update whose make fails fails, although the game program of the last
// build is still there; the installed game stays as it was.
TEST(Failures, UpdateWhoseMakeFailsFailsDespiteAnOldProgram) {
    put_demo_releases("update-fails");
    Scratch s;
    install_game(s, "update-fails");
    std::string game = read_bytes(s.game + "/Tarvelo Vorlix.exe");
    // The program built by the install is still in the source tree. If the job looked only for
    // that file after make, it would take the old program for a successful build.
    ASSERT_TRUE(file_exists(s.game + "/launcher/source/tr2.sdl_win32.exe"));
    request_job(s.game, s.launcher, "update-fails", "v1.1.0");
    use_bad(g_install_job.source_url, "source-fails.zip");
    ASSERT_EQ(run_job(JOB_UPDATE), JOB_FAILED);
    // The first 44 characters end right after "exited with 2)", leaving out the hint about the
    // log.
    EXPECT_EQ(std::string(g_install_job.error_text).substr(0, 44), "The game didn't compile (make exited with 2)");
    EXPECT_EQ(read_bytes(s.game + "/Tarvelo Vorlix.exe"), game);
    EXPECT_EQ(cfg_value(s.game, "version"), "1.0.0");
}

// The swap moves the running launcher aside first; when the copy of the new
// one then fails, the running launcher is put back under its name.
TEST(Install, LauncherSwapWhoseCopyFailsPutsTheRunningLauncherBack) {
    Scratch s;
    std::string asset = s.dir / "new launcher.bin";
    write_bytes(asset, "the new launcher");
    put_demo_releases("swap-fails", asset);
    install_game(s, "swap-fails");
    const std::string installed = s.game + "/Vorlix Launcher.exe";
    // A folder with something in it stands where the copy wants its temporary file, and it can be
    // neither opened as a file nor simply deleted. The copy therefore fails after the running
    // launcher was moved aside.
    fs::create_directories(installed + ".~copy/in the way");  // the copy's temporary can't be made
    request_job(s.game, installed, "swap-fails", "v1.2.0");
    text_copy(g_install_job.launcher_url, asset_url("swap-fails", "v1.2.0", "Vorlix-Launcher.exe").c_str());
    text_copy(g_install_job.launcher_sha256, sha256_of(asset).c_str());
    text_copy(g_install_job.launcher_signature_url,
              asset_url("swap-fails", "v1.2.0", "Vorlix-Launcher.exe.minisig").c_str());
    // A launcher that can't be replaced is logged but doesn't fail the update, as with a refused
    // one.
    ASSERT_EQ(run_job(JOB_UPDATE), JOB_DONE) << g_install_job.error_text;
    EXPECT_TRUE(contains(job_log_text(), "Couldn't replace the launcher, keeping this one")) << job_log_text();
    EXPECT_EQ(g_install_job.launcher_replaced.load(), 0);
    EXPECT_EQ(read_bytes(installed), "running launcher");
    // The launcher was moved back and not copied back, so no ".old" remains.
    EXPECT_FALSE(file_exists(installed + ".old"));
}
