// The launcher executable in headless mode against the fake release server:
// a first install and the game it builds, an update, the launcher's own
// update (the swap, the next start removing ".old") and the refusal of a
// wrong digest and of a launcher its publisher did not sign, a repair, an
// uninstall with and without the save and the self-delete after exit; and a
// first install interrupted by SIGTERM and by SIGKILL.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "base/text.h"
#include "core/config.h"
#include "install/install_test_util.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

const std::string REPO = "tarvelo-vorlix";  // the launcher's own listing address

// An unset variable gives "", which SetUp turns into a failure.
std::string launcher_exe() { return std::getenv("VORLIX_LAUNCHER") ? std::getenv("VORLIX_LAUNCHER") : ""; }

// Replaces a value that is already set, on both platforms. Programs started later inherit it,
// which is how the settings reach the launcher.
void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

struct RunResult {
    int code;
    std::string out;
};

int collect(const char* line, void* user) {
    *static_cast<std::string*>(user) += std::string(line) + "\n";
    return 0;
}

// Runs program (a host path) with args in the scratch folder; output and exit code.
RunResult run(const std::string& program, const std::string& args) {
    // Only the program is quoted here. The arguments go in as they are, so callers quote their
    // paths with q.
    std::string cmd = "\"" + test_program_path(program) + "\" " + args;
    RunResult r{0, ""};
    r.code = platform_run_process(cmd.c_str(), nullptr, nullptr, collect, &r.out, nullptr);
    return r;
}

// Paths for a command line go through the same conversion as the program in run, and the quotes
// keep the spaces in the folder names together.
std::string q(const std::string& path) { return "\"" + test_program_path(path) + "\""; }

std::string cfg_value(const std::string& game, const char* key) {
    auto cfg = std::make_unique<LauncherConfig>();
    config_load(cfg.get(), (game + "/launcher/launcher.cfg").c_str());
    // "(none)" tells a missing key from one that is present with an empty value.
    return config_get_string(cfg.get(), key, "(none)");
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string listed(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += "[" + n + "] ";
    return out;
}

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
    return out;
}

// The shortcut of the install in place (the name carries this test's tag).
std::string shortcut_at(int place) {
    char key[64], name[64], path[PLATFORM_PATH_MAX];
    install_entry_names(key, sizeof key, name, sizeof name);
    return platform_shortcut_path(place, name, path, sizeof path) == 0 ? path : "";
}

#ifdef _WIN32
// The Apps & features entry's value: "TYPE value", "" when it (or the key) is missing.
std::string entry_value(const std::string& value) {
    char key[64], name[64];
    install_entry_names(key, sizeof key, name, sizeof name);
    std::string out;
    std::string cmd = std::string("reg query \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
                      key + "\" /v " + value;
    // A missing key or value makes reg exit with an error, which becomes "".
    if (platform_run_process(cmd.c_str(), nullptr, nullptr, collect, &out, nullptr) != 0) return "";
    // The four spaces on both sides keep a longer name that merely contains this one from
    // matching.
    size_t at = out.find("    " + value + "    ");
    if (at == std::string::npos) return "";
    // The 8 stands for the two gaps of four spaces around the name. For DisplayVersion (14
    // characters) the rest starts at at + 22: "REG_SZ    1.0.0" there is returned as "REG_SZ
    // 1.0.0".
    std::string rest = out.substr(at + 8 + value.size(), out.find('\n', at) - at - 8 - value.size());
    size_t gap = rest.find("    ");
    return gap == std::string::npos ? rest : rest.substr(0, gap) + " " + rest.substr(gap + 4);
}
#endif

// Waits up to 15 s for the self-delete command to finish its work.
bool wait_until(const std::function<bool()>& done) {
    // 150 rounds of 100 ms make the 15 s. The check after the loop covers work that finished
    // during the last sleep.
    for (int i = 0; i < 150; i++) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

// Lists releases up to `newest` of the demo (1.0.0, 1.1.0, 1.2.0) as the
// launcher's own repository; 1.2.0 carries launcher_asset with digest, signed
// by the server as signature says (see release_server.py).
void list_releases(const std::string& newest, const std::string& launcher_asset = "", const std::string& digest = "",
                   const std::string& signature = "key") {
    std::string files = release_file("files");
    std::string json = "{\"owner\": \"vorlix\", \"repo\": \"" + REPO + "\", \"releases\": [";
    bool first = true;
    for (const char* v : {"1.2.0", "1.1.0", "1.0.0"}) {
        // Versions are compared as text, which orders these three correctly because each part is a
        // single digit. With newest "1.1.0", 1.2.0 is left out.
        if (std::string(v) > newest) continue;
        // The comma goes in front of each release but the first one listed. Which one that is
        // depends on newest, so it can't be told from the version.
        json += std::string(first ? "" : ", ") + "{\"tag\": \"v" + v + "\", \"source\": \"" + files + "/source-" + v +
                ".zip\", \"assets\": [";
        if (std::string(v) == "1.2.0" && !launcher_asset.empty()) {
            json += "{\"name\": \"Vorlix-Launcher.exe\", \"file\": \"" + launcher_asset + "\"";
            // Without a digest the field is left out altogether, rather than written empty.
            if (!digest.empty()) json += ", \"digest\": \"" + digest + "\"";
            json += ", \"signature\": \"" + signature + "\"";
            json += "}";
        }
        json += "]}";
        first = false;
    }
    json += "], \"files\": {\"/assets/w64devkit-x64-2.12.0.7z.exe\": \"" + files +
            "/w64devkit-x64-2.12.0.7z.exe\", \"/assets/SDL2-devel-2.30.3-mingw.zip\": \"" + files +
            "/SDL2-devel-2.30.3-mingw.zip\"}}";
    std::string dir = std::string(std::getenv("VORLIX_RELEASE_SERVER")) + "/releases/";
    write_bytes(dir + REPO + ".tmp", json);
    std::error_code ec;
    // The rename swaps the finished description in, so a server that is already running can be
    // given new releases between two launcher runs.
    fs::rename(dir + REPO + ".tmp", dir + REPO + ".json", ec);
}

// Gives each test a scratch folder with a launcher at its top and a Games folder below it, in
// which the game is to be installed. The launcher runs as a process of its own, so the tests judge
// it by its exit code, its output and the files it leaves.
class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing launcher or
        // server is reported once and not as a row of later errors.
        ASSERT_FALSE(launcher_exe().empty());
        ASSERT_FALSE(server_url().empty());
        set_env("VORLIX_TEST_SERVER", server_url());
        // SDL's offscreen driver lets the programs run without a display.
        set_env("SDL_VIDEODRIVER", "offscreen");
        set_env("VORLIX_DEMO_FRAMES", "2");
        fs::create_directories(dir.path + "/Games");
        // A neighbour of the game folder, there to show that installs, refusals and uninstalls
        // touch nothing beside it.
        write_bytes(dir.path + "/Games/other.txt", "not ours");
        fs::copy_file(launcher_exe(), launcher);  // a launcher that runs from outside the game folder
        // Adds the owner's rights to those the copy already has, so that it can be executed.
        fs::permissions(launcher, fs::perms::owner_all, fs::perm_options::add);
    }
    TempDir dir;
    // These paths are initialised in the order declared: launcher and game need dir, and
    // installed_launcher needs game.
    std::string launcher = dir / "Vorlix Launcher.exe";
    std::string game = dir / "Games/Tarvelo Vorlix";
    std::string installed_launcher = game + "/Vorlix Launcher.exe";
    std::string install_args() { return "--install --rom " + q(test_rom_path()) + " --dir " + q(game); }
};

}  // namespace

// One long story in which each block starts from the state the one before it left, so the blocks
// can't be reordered or run alone. ASSERT guards the runs that later blocks build on.
TEST_F(Headless, InstallUpdateSelfUpdateRepairUninstall) {
    list_releases("1.0.0");
    RunResult r = run(launcher, install_args());
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "[1/5] Preparing the compiler\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "[5/5] Finishing up\n"));
    EXPECT_TRUE(contains(r.out, "\n100%\nDone\n"));
    for (const char* f : {"Tarvelo Vorlix.exe", "SDL2.dll", "Vorlix Launcher.exe"}) EXPECT_TRUE(file_exists(game + "/" + f)) << f;
    EXPECT_EQ(cfg_value(game, "installed"), "1");
    EXPECT_EQ(cfg_value(game, "version"), "1.0.0");
    // This log lies beside the launcher that was started. Once the installed copy is started
    // instead, the log is looked for in the game folder.
    EXPECT_TRUE(contains(read_bytes(dir / "Vorlix Launcher.log"), "== Finishing up\n"));
    for (int place : {PLATFORM_SHORTCUT_MENU, PLATFORM_SHORTCUT_DESKTOP})
        EXPECT_TRUE(file_exists(shortcut_at(place))) << shortcut_at(place);
#ifdef _WIN32
    EXPECT_EQ(entry_value("DisplayVersion"), "REG_SZ 1.0.0");
    EXPECT_TRUE(contains(entry_value("QuietUninstallString"), "\\Vorlix Launcher.exe\" --uninstall --keep-save --dir "));
#else
    EXPECT_TRUE(contains(read_bytes(shortcut_at(PLATFORM_SHORTCUT_MENU)), "Exec=\"" + installed_launcher + "\"\n"));
#endif
    // Starts the game that was just compiled, since a file that merely exists could still fail to
    // run.
    RunResult game_run = run(game + "/Tarvelo Vorlix.exe", "");
    EXPECT_EQ(game_run.code, 0) << game_run.out;

    {
        SCOPED_TRACE("update to 1.1.0, from the installed launcher");
        list_releases("1.1.0");
        // Gives the update a save to back up. Its text names the version, so the copy can be
        // recognised below.
        write_bytes(game + "/tr2.sav", "the save of 1.0.0");
        // Taken before the update, so that sizes and times can be compared with those after it.
        auto before = tree_of(game + "/launcher/source");
        r = run(installed_launcher, "--update --dir " + q(game));
        ASSERT_EQ(r.code, 0) << r.out;
        std::set<std::string> backups = names_in(game + "/save backups");
        // Must hold before begin() is used below. The first install made no backup, so the one
        // found here comes from the update.
        ASSERT_EQ(backups.size(), 1u) << listed(backups);
        // The backup carries the version being replaced, not the one being installed.
        EXPECT_TRUE(text_ends_with(backups.begin()->c_str(), " 1.0.0")) << *backups.begin();
        EXPECT_EQ(read_bytes(game + "/save backups/" + *backups.begin() + "/tr2.sav"), "the save of 1.0.0");
        EXPECT_TRUE(contains(r.out, "[3/4] Compiling the game\n")) << r.out;
        EXPECT_TRUE(contains(read_bytes(game + "/Vorlix Launcher.log"), "\n3 files new or changed\n"));
        EXPECT_EQ(cfg_value(game, "version"), "1.1.0");
#ifdef _WIN32
        EXPECT_EQ(entry_value("DisplayVersion"), "REG_SZ 1.1.0");
#endif
        auto after = tree_of(game + "/launcher/source");
        // Files that are the same in both releases must keep their time as well as their content,
        // because make goes by times to decide what to compile again. A file missing from either
        // tree makes at() throw, which fails the test too.
        for (const char* same : {"docs/notes.txt", "src/main.c", "Makefile"}) EXPECT_TRUE(before.at(same) == after.at(same)) << same;
        // With nothing newer listed, a second update is no error: it says so and exits with 0.
        r = run(installed_launcher, "--update --dir " + q(game));
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(contains(r.out, "Tarvelo Vorlix 1.1.0 is installed, the newest release")) << r.out;
    }
    std::string asset = dir / "launcher-1.2.0.exe";
    // The added bytes also make this file differ from the installed launcher, which is how the
    // checks below tell whether the swap took place.
    write_bytes(asset, read_bytes(launcher_exe()) + "\nlauncher of release 1.2.0\n");  // still runs: trailing bytes
    {
        SCOPED_TRACE("1.2.0 lists a wrong digest for its launcher");
        // The digest has the right form, 64 hex digits, but doesn't match the file. The launcher
        // is then kept, while the update of the game itself still succeeds.
        list_releases("1.2.0", asset, "sha256:" + std::string(64, '0'));
        r = run(installed_launcher, "--update --dir " + q(game));
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_FALSE(contains(r.out, "The launcher was updated"));
        EXPECT_TRUE(contains(read_bytes(game + "/Vorlix Launcher.log"),
                             "Launcher download failed (Download corrupted (checksum mismatch)), keeping this one"));
        EXPECT_EQ(read_bytes(installed_launcher), read_bytes(launcher_exe()));
        EXPECT_FALSE(file_exists(installed_launcher + ".old"));
    }
    fs::path cfg = game + "/launcher/launcher.cfg";
    // Sets the recorded version back so that the next update finds 1.2.0 newer again. The text
    // must contain "version=1.2.0" (13 characters), since replace throws when find returns npos.
    // So each block that calls this relies on the update before it having recorded 1.2.0.
    auto back_to_1_1 = [&] {
        std::string text = read_bytes(cfg.string());
        write_bytes(cfg.string(), text.replace(text.find("version=1.2.0"), 13, "version=1.1.0"));
    };
    // Pairs the kind of signature asked of the server with the reason expected in the log.
    struct Unsigned { const char* signature; const char* logged; };
    for (const Unsigned& u : {Unsigned{"other", "Launcher signature refused: signed by another key ("},
                              Unsigned{"none", "Launcher signature refused: the release has no signature file"}}) {
        SCOPED_TRACE(std::string("1.2.0's launcher signature: ") + u.signature);
        back_to_1_1();
        // The empty digest leaves that field out of the description, so it is the signature that
        // has to stop this launcher.
        list_releases("1.2.0", asset, "", u.signature);
        r = run(installed_launcher, "--update --dir " + q(game));
        ASSERT_EQ(r.code, 0) << r.out;
        // The line ends around the message require it to stand on a line of its own.
        EXPECT_TRUE(contains(r.out, std::string("\n") + INSTALL_UNSIGNED_LAUNCHER + "\n")) << r.out;
        EXPECT_FALSE(contains(r.out, "The launcher was updated"));
        std::string log = read_bytes(game + "/Vorlix Launcher.log");
        EXPECT_TRUE(contains(log, u.logged)) << log;
        EXPECT_EQ(read_bytes(installed_launcher), read_bytes(launcher_exe()));
        EXPECT_FALSE(file_exists(installed_launcher + ".old"));
        // The game moves on to 1.2.0 even though its launcher was refused. The next call of
        // back_to_1_1 depends on this too.
        EXPECT_EQ(cfg_value(game, "version"), "1.2.0");
    }
    {
        SCOPED_TRACE("the swap, and the next start removes the old launcher");
        back_to_1_1();
        // The default signature "key" is the one that is accepted, so this time the swap goes
        // through.
        list_releases("1.2.0", asset);
        r = run(installed_launcher, "--update --dir " + q(game));
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(contains(r.out, "The launcher was updated")) << r.out;
        EXPECT_EQ(read_bytes(installed_launcher), read_bytes(asset));
        // The replaced launcher is still there after the run that swapped it, and goes only at the
        // next start.
        EXPECT_TRUE(file_exists(installed_launcher + ".old"));
        // This run already starts the new launcher. The checks are that it works and that it
        // clears away the old one.
        r = run(installed_launcher, "--update --dir " + q(game));
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_FALSE(file_exists(installed_launcher + ".old"));
    }
    {
        SCOPED_TRACE("repair, with the menu shortcut gone");
        // This file belongs to no release, so a repair that only wrote the release's files over
        // the folder would leave it behind.
        write_bytes(game + "/launcher/source/stale.txt", "x");
        platform_delete_file(shortcut_at(PLATFORM_SHORTCUT_MENU).c_str());
        r = run(installed_launcher, "--repair --rom " + q(test_rom_path()) + " --dir " + q(game));
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_FALSE(file_exists(game + "/launcher/source/stale.txt"));
        EXPECT_TRUE(file_exists(shortcut_at(PLATFORM_SHORTCUT_MENU))) << "made again";
        EXPECT_EQ(run(game + "/Tarvelo Vorlix.exe", "").code, 0);
    }
    {
        SCOPED_TRACE("uninstall keeping the save, run from the game folder");
        // Replaces the save from the update block, so the backup made by the uninstall can be told
        // apart by its content.
        write_bytes(game + "/tr2.sav", "save");
        write_bytes(game + "/port_settings.cfg", "a=1\n");
        // The launcher lies in the folder it is emptying, so its own file may go only after it has
        // exited. That is why the folder is polled below instead of checked once.
        r = run(installed_launcher, "--uninstall --keep-save --dir " + q(game));
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_FALSE(file_exists(game + "/Vorlix Launcher.log"));
        std::set<std::string> kept{"port_settings.cfg", "tr2.sav", "save backups"};
        // The sets must be equal, so both a leftover file and a lost save would keep the wait from
        // succeeding.
        EXPECT_TRUE(wait_until([&] { return names_in(game) == kept; })) << "left: " << listed(names_in(game));
        std::set<std::string> backups = names_in(game + "/save backups");
        ASSERT_FALSE(backups.empty());
        // Backup names start with date and time, so the last one in the sorted set is the latest.
        EXPECT_EQ(read_bytes(game + "/save backups/" + *backups.rbegin() + "/tr2.sav"), "save") << "the save before the uninstall";
        for (int place : {PLATFORM_SHORTCUT_MENU, PLATFORM_SHORTCUT_DESKTOP})
            EXPECT_FALSE(file_exists(shortcut_at(place))) << shortcut_at(place);
#ifdef _WIN32
        EXPECT_EQ(entry_value("DisplayVersion"), "") << "the key is gone";
#endif
    }
    {
        SCOPED_TRACE("install again, uninstall without the save: the folder goes");
        list_releases("1.0.0");
        // The installed launcher is gone by now, so the copy outside the game folder does the
        // install. The folder still holds the save, the settings and the backups that were kept.
        ASSERT_EQ(run(launcher, install_args()).code, 0);
        r = run(installed_launcher, "--uninstall --dir " + q(game));
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(wait_until([&] { return !file_exists(game); })) << listed(names_in(game));
        // The uninstall removes the game folder but neither its neighbour nor the launcher outside
        // it.
        EXPECT_EQ(read_bytes(dir / "Games/other.txt"), "not ours");
        EXPECT_TRUE(file_exists(launcher));
    }
}

TEST_F(Headless, RefusesBadCommandLinesAndRoms) {
    struct Case { std::string args; const char* message; };
    // Each case must end with exit code 1 and its own message. The third hands over the launcher
    // itself as the ROM, a file that exists but has the wrong content.
    const Case cases[] = {
        {"--install --dir " + q(game), "--rom is missing"},
        {"--update --dir " + q(game), "No installed game in "},
        {"--install --rom " + q(launcher) + " --dir " + q(game), "This ROM is not Tarvelo (USA)"},
        {"--install --uninstall --dir " + q(game), "Only one job at a time"},
    };
    for (const Case& c : cases) {
        RunResult r = run(launcher, c.args);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_TRUE(contains(r.out, c.message)) << c.args << "\n" << r.out;
    }
    // Checked after all the cases, so none of them may have created the folder, not even an empty
    // one.
    EXPECT_FALSE(file_exists(game));
}

// A folder whose path would not fit is refused, never cut to another folder:
// nothing is created anywhere on the way.
TEST_F(Headless, RefusesAnInstallFolderTooLongToHold) {
    list_releases("1.0.0");
    for (size_t length : {1020u, 1030u, 1100u}) {
        // The path grows by a slash and up to 200 letters at a time, so no single name passes the
        // usual limit of 255. From a start of 40 characters, 1020 is reached with four parts of
        // 201 (844) and a last one of 176.
        std::string deep = dir / "Games";
        while (deep.size() + 1 < length) deep += "/" + std::string(std::min<size_t>(200, length - deep.size() - 1), 'd');
        // A start just one character short of the length would leave no room for a slash and a
        // letter. This catches that instead of testing another length.
        ASSERT_EQ(deep.size(), length);
        RunResult r = run(launcher, "--install --rom " + q(test_rom_path()) + " --dir " + q(deep));
        EXPECT_EQ(r.code, 1) << length << "\n" << r.out;
        EXPECT_TRUE(contains(r.out, "Can't create ")) << length << "\n" << r.out;
        // Not even the first folder of the long path may have been created.
        EXPECT_EQ(names_in(dir / "Games"), std::set<std::string>{"other.txt"}) << length;
    }
}

// Refusals that come before anything is touched: a repair without a ROM, and
// a folder in which another launcher holds the job lock.
TEST_F(Headless, RefusesARepairWithoutRomAndABusyFolder) {
    // An install written by hand, with settings, a source folder and a game file, which saves
    // building one for a test of refusals.
    fs::create_directories(game + "/launcher/source");
    write_bytes(game + "/launcher/launcher.cfg", "installed=1\nversion=1.0.0\n");
    write_bytes(game + "/launcher/source/Makefile", "all:\n");
    write_bytes(game + "/Tarvelo Vorlix.exe", "game");
    auto before = tree_of(dir / "Games");
    RunResult r = run(launcher, "--repair --dir " + q(game));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.out, "--rom is missing")) << r.out;
    // The trees hold modification times too, so a file rewritten with the same content would show
    // up here.
    EXPECT_TRUE(tree_of(dir / "Games") == before);

    int held = 0;
    // The test takes the lock itself and so plays the other launcher. It has to hold it until both
    // runs below are over.
    PlatformLock* other = platform_lock_file((game + "/Vorlix Launcher.lock").c_str(), &held);
    ASSERT_NE(other, nullptr);
    // Taken again because the lock file may now be in the folder.
    before = tree_of(dir / "Games");
    // Both command lines are complete, the repair with its ROM, so the lock is what has to stop
    // them.
    for (const std::string& args : {"--uninstall --dir " + q(game), "--repair --rom " + q(test_rom_path()) + " --dir " + q(game)}) {
        r = run(launcher, args);
        EXPECT_EQ(r.code, 1) << args;
        EXPECT_TRUE(contains(r.out, "Another Vorlix Launcher is working in ")) << args << "\n" << r.out;
        EXPECT_TRUE(tree_of(dir / "Games") == before) << args;
    }
    platform_unlock_file(other, 1);
}

#ifndef _WIN32

namespace {

// A running launcher and the reading end of its output. interrupt_after closes the stream and
// collects the process, so a Child is used up by one call.
struct Child {
    pid_t pid;
    FILE* out;
};

// Starts a program without waiting for it and keeps its pid, which a signal needs. No shell is
// involved, so the arguments need no quotes.
Child spawn(const std::string& program, const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        // The pipe becomes the child's standard output and stays so across execv.
        dup2(fds[1], 1);
        close(fds[0]);
        // The pointers refer to the strings of program and args, which outlive the call. execv
        // needs the null pointer at the end.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process, and 127 is the shell's code for a command that can't be run.
        _exit(127);
    }
    // While the parent kept its writing end open, reading would never reach the end of the output.
    close(fds[1]);
    return {pid, fdopen(fds[0], "r")};
}

// Reads lines until stop_after of them arrived (or the output ends), sends
// signal (none for 0), then waits. Returns the exit status as the shell gives it.
int interrupt_after(Child c, int stop_after, int signal_number) {
    char line[4096];
    int lines = 0;
    while (lines < stop_after && fgets(line, sizeof line, c.out)) lines++;
    if (signal_number) kill(c.pid, signal_number);
    // Reads the rest so that a child still printing can't block on a full pipe and never exit.
    while (fgets(line, sizeof line, c.out)) {}
    fclose(c.out);
    int status = 0;
    // Collects the ended child, which would otherwise stay behind as a zombie.
    waitpid(c.pid, &status, 0);
    // A child ended by SIGKILL (9) gives 137, while one that handles the signal and exits by
    // itself gives its own code.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

// relative path -> bytes of every file below root; launcher.cfg without its
// build line count (a rerun that finds the game built prints fewer lines).
std::map<std::string, std::string> files_of(const std::string& root) {
    std::map<std::string, std::string> out;
    // Folders have size -1 in the tree and are skipped, so an empty folder makes no difference to
    // the comparison.
    for (auto& [rel, entry] : tree_of(root))
        if (entry.size >= 0) out[rel] = read_bytes(root + "/" + rel);
    if (out.count("launcher/launcher.cfg")) {
        std::string& cfg = out["launcher/launcher.cfg"];
        size_t at = cfg.find("build_lines=");
        // Cuts from the key up to and including its line end. If there is none, npos + 1 wraps to
        // 0 and the count becomes huge, which erase limits to the end of the text.
        if (at != std::string::npos) cfg.erase(at, cfg.find('\n', at) + 1 - at);
    }
    return out;
}

// A kill in the middle of each kind of file the install writes (downloads,
// both unpacks, the source, the ROM's assets, the unpack record, the copies
// into the game folder, the settings), then a plain rerun: it ends with
// exactly the files of an install that was never interrupted.
TEST_F(Headless, KilledDuringEachFileWriteThenARerunEndsWithTheSameFiles) {
    // A library to preload into the launcher, which kills it in the middle of a chosen write.
    // Without it no case could do its work, so the test fails at once.
    const char* shim = std::getenv("VORLIX_KILL_SHIM");
    ASSERT_TRUE(shim && *shim);
    list_releases("1.0.0");
    std::vector<std::string> args{"--install", "--rom", test_rom_path(), "--dir", game};
    ASSERT_EQ(run(launcher, install_args()).code, 0);
    // The result of an undisturbed install, which each rerun has to match byte for byte.
    const auto reference = files_of(game);
    fs::remove_all(game);
    struct Case {
        const char* path;  // part of the written file's path (an unpacked file is
                           // written under a temporary ".~<pid>.<n>" in its folder)
        const char* after;  // bytes written before the kill
    };
    const Case cases[] = {
        {"download/w64devkit.7z.exe", "50000"},      {"w64devkit/bin/.~", "100000"},
        {"download/SDL2-devel-2.30.3-mingw.zip", "500000"}, {"mingw32/bin/.~", "1000000"},
        {"toolchain/unpacked.txt", "10"},            {"download/source.zip", "1000"},
        {"source/src/.~", "100"},                {"graphics/palettes/sixteen.pal", "10"},
        {"Tarvelo Vorlix/Tarvelo Vorlix.exe", "1000"}, {"Tarvelo Vorlix/SDL2.dll", "100000"},
        {"Tarvelo Vorlix/Vorlix Launcher.exe", "1000"}, {"launcher/launcher.cfg", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Set just for the launcher about to be started and removed straight after, so the rerun
        // below isn't killed as well. The test process itself is already loaded and not affected.
        set_env("LD_PRELOAD", shim);
        set_env("VORLIX_KILL_PATH", c.path);
        set_env("VORLIX_KILL_AFTER", c.after);
        // The line limit is far above what an install prints and no signal is sent, so this just
        // reads to the end and waits. The kill comes from the preloaded library.
        int code = interrupt_after(spawn(launcher, args), 1 << 30, 0);
        unsetenv("LD_PRELOAD");
        unsetenv("VORLIX_KILL_PATH");
        unsetenv("VORLIX_KILL_AFTER");
        // A path that no write matches would let the install finish with code 0. This check keeps
        // such a case from passing without testing anything.
        EXPECT_EQ(code, 128 + SIGKILL) << "the write was never made";
        RunResult again = run(launcher, install_args());
        ASSERT_EQ(again.code, 0) << again.out;
        auto now = files_of(game);
        EXPECT_TRUE(now == reference) << differences(reference, now);
        // The next case must again start without a game folder, or files already in place could
        // spare the write it wants to interrupt.
        fs::remove_all(game);
    }
}

TEST_F(Headless, SigtermCancelsAndRollsBack) {
    list_releases("1.0.0");
    auto before = tree_of(dir / "Games");  // the log beside the launcher is written, as always
    std::vector<std::string> args{"--install", "--rom", test_rom_path(), "--dir", game};
    // Three lines of output put the signal in the middle of the install instead of before its
    // start.
    int code = interrupt_after(spawn(launcher, args), 3, SIGTERM);
    // The launcher has to catch the signal and end by itself: an uncaught SIGTERM would give 143,
    // and the failures tested above give 1.
    EXPECT_EQ(code, 2);
    // The game folder must be gone completely, with the neighbour file unchanged.
    EXPECT_TRUE(tree_of(dir / "Games") == before);
    EXPECT_TRUE(contains(read_bytes(dir / "Vorlix Launcher.log"), "== Cancelled: removing what was installed\n"));
}

TEST_F(Headless, SigkillAtTenMomentsThenAnotherRunCompletes) {
    list_releases("1.0.0");
    std::vector<std::string> args{"--install", "--rom", test_rom_path(), "--dir", game};
    RunResult reference = run(launcher, install_args());
    ASSERT_EQ(reference.code, 0);
    // The number of lines in a full run, from which the moments of the kills are worked out.
    int lines = int(std::count(reference.out.begin(), reference.out.end(), '\n'));
    fs::remove_all(game);
    for (int k = 0; k < 10; k++) {
        SCOPED_TRACE("killed after line " + std::to_string(1 + k * (lines - 2) / 9));
        // The ten moments spread evenly from the first line to the one before the last: with 101
        // lines they are 1, 12, 23 and so on up to 100. The exit status isn't checked here.
        interrupt_after(spawn(launcher, args), 1 + k * (lines - 2) / 9, SIGKILL);
        std::string D = game + "/launcher/download/";
        // Noted before the rerun, which may create these files itself. A download found under its
        // final name counts as complete, so the rerun must use it and not fetch it again.
        bool had_toolchain = file_exists(D + "w64devkit.7z.exe");
        bool had_sdl2 = file_exists(D + "SDL2-devel-2.30.3-mingw.zip");
        RunResult again = run(launcher, install_args());
        ASSERT_EQ(again.code, 0) << again.out;
        std::string log = read_bytes(dir / "Vorlix Launcher.log");
        if (had_toolchain) {
            EXPECT_FALSE(contains(log, "Downloading the compiler")) << log;
        }
        if (had_sdl2) {
            EXPECT_FALSE(contains(log, "Downloading SDL2")) << log;
        }
        EXPECT_EQ(cfg_value(game, "installed"), "1");
        // Each round starts from nothing, so a download found after a kill was made in that same
        // round.
        fs::remove_all(game);
    }
}

#endif
