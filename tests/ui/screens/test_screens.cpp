// The screens through the real frame on the offscreen surface, with input
// injected at design positions: what enables INSTALL, the ROM and folder
// pickers, the reaction to each end of a job, the game start and its end,
// the update card, the option rows and key capture, the dialogs, and the
// changelog's paging and scrolling.
#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "base/text.h"
#include "install/install.h"
#include "net/release_notes.h"
#include "platform/platform.h"
#include "screen_fixture.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace {

constexpr Color GOLD = rgb(0xFFC21A);
constexpr Color DISABLED = rgb(0x5A6290);

// A stand-in disk for the setup screen: free bytes and write access as a test sets them.
struct FakeDisk {
    uint64_t free_bytes = ~0ull;
    int writable = 1;
    std::string last_path;
    int asked = 0;
};
FakeDisk g_disk;
uint64_t fake_free(const char* path) {
    g_disk.last_path = path;
    g_disk.asked++;
    return g_disk.free_bytes;
}
int fake_writable(const char* path) {
    g_disk.last_path = path;
    return g_disk.writable;
}
const SetupDiskProbe FAKE_PROBE = {fake_free, fake_writable};

#ifndef _WIN32
// A zenity stand-in on PATH that prints what the test wants picked (or fails).
struct FakePicker {
    TempDir bin;
    std::string old_path;
    FakePicker() {
        // GTK's chatter on standard error, as on many desktops: never part of the answer.
        write_bytes(bin / "zenity", "#!/bin/sh\necho 'Gtk-Message: GtkDialog mapped without a transient parent' >&2\n"
                                    "[ -n \"$FAKE_PICK\" ] || exit 1\nprintf '%s\\n' \"$FAKE_PICK\"\n");
        fs::permissions(bin / "zenity", fs::perms::owner_all);
        old_path = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (bin.path + ":" + old_path).c_str(), 1);
    }
    ~FakePicker() {
        setenv("PATH", old_path.c_str(), 1);
        unsetenv("FAKE_PICK");
    }
    void pick(const std::string& path) { setenv("FAKE_PICK", path.c_str(), 1); }
    void cancel() { unsetenv("FAKE_PICK"); }
};
#endif

const std::string kInstalled = "installed=1\nversion=1.1.0\n";

std::vector<TestRelease> releases(std::initializer_list<const char*> versions) {
    std::vector<TestRelease> out;
    for (const char* v : versions) out.push_back({v, std::string("## Highlights\n- What ") + v + " brings\n"});
    return out;
}

}  // namespace

// ---- setup ---------------------------------------------------------------------------

class SetupScreen : public ScreenTest {
protected:
    std::string bad_rom;
    void SetUp() override {
        ScreenTest::SetUp();
        g_disk = FakeDisk{};
        setup_set_disk_probe(&FAKE_PROBE);
        bad_rom = dir / "not a rom.gba";
        write_bytes(bad_rom, std::string(1000, 'x'));
    }
    // The INSTALL button's face, away from its label.
    Color install_face() { return pixel(700, 470); }
};

TEST_F(SetupScreen, InstallIsEnabledOnlyWhenEveryConditionHolds) {
    struct Case {
        const char* what;
        bool good_rom;
        int writable;
        uint64_t free_bytes;
        CatalogueState state;
        int release_count;
        bool dev_zip;
        bool enabled;
    } cases[] = {
        {"all met", true, 1, 838860801ull, CATALOGUE_READY, 1, false, true},
        {"unknown free space", true, 1, ~0ull, CATALOGUE_READY, 1, false, true},
        {"exactly 800 MiB free", true, 1, 838860800ull, CATALOGUE_READY, 1, false, false},
        {"folder not writable", true, 0, ~0ull, CATALOGUE_READY, 1, false, false},
        {"wrong ROM", false, 1, ~0ull, CATALOGUE_READY, 1, false, false},
        {"still looking", true, 1, ~0ull, CATALOGUE_FETCHING, 0, false, false},
        {"nothing published", true, 1, ~0ull, CATALOGUE_READY, 0, false, false},
        {"GitHub unreachable", true, 1, ~0ull, CATALOGUE_FAILED, 0, false, false},
        {"dev zip while looking", true, 1, ~0ull, CATALOGUE_FETCHING, 0, true, true},
        {"dev zip, GitHub failed", true, 1, ~0ull, CATALOGUE_FAILED, 0, true, true},
    };
    for (const Case& c : cases) {
        start_fresh();
        fs::remove(dir / "vorlix_src_test.zip");
        if (c.dev_zip) {
            L.dev_mode = true;
            write_bytes(dir / "vorlix_src_test.zip", "PK");
        }
        launcher_choose_rom(&L, c.good_rom ? test_rom_path().c_str() : bad_rom.c_str());
        g_disk.writable = c.writable;
        g_disk.free_bytes = c.free_bytes;
        setup_set_disk_probe(&FAKE_PROBE);
        set_catalogue(c.state, c.release_count ? releases({"1.2.0"}) : std::vector<TestRelease>{});
        hover(-100, -100);  // away from INSTALL, whose face lightens under the pointer
        EXPECT_TRUE(shows_color(install_face(), c.enabled ? GOLD : DISABLED)) << c.what;
        click(700, 470);  // a disabled INSTALL ignores the click
        if (!c.enabled) {
            EXPECT_EQ(L.screen, Screen::SETUP) << c.what;
        }
        if (L.screen == Screen::PROGRESS) job_wait(30000);
    }
}

TEST_F(SetupScreen, TheDiskIsAskedAboutTheFolderShownNow) {
    set_catalogue(CATALOGUE_READY, releases({"1.2.0"}));
    frame();
    EXPECT_EQ(g_disk.last_path, L.install_dir);
    text_copy(L.install_dir, (dir / "elsewhere").c_str());
    frame();
    EXPECT_EQ(g_disk.last_path, dir / "elsewhere");  // a new folder is asked at once
    int asked = g_disk.asked;
    frames(3);
    EXPECT_LE(g_disk.asked, asked + 1);  // the same folder is not asked every frame
    asked = g_disk.asked;
    // But again within a second, in the frame the screen asks the loop for
    // (with nothing else to draw, the loop sleeps until then).
    uint32_t wait = 0;
    ASSERT_FALSE(ui_redraw_due(SDL_GetTicks(), &wait));
    ASSERT_LE(wait, 1000u);
    uint32_t bound = SDL_GetTicks() + 10000;
    while (!ui_redraw_due(SDL_GetTicks(), &wait) && SDL_GetTicks() < bound) SDL_Delay(wait < 100 ? wait : 100);
    frame();
    EXPECT_GT(g_disk.asked, asked);
}

TEST_F(SetupScreen, DroppedFilesReplaceEachOtherAndTheCardFollows) {
    auto drop = [&](const std::string& path) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(path.c_str());
        launcher_handle_event(&L, &e);
        frame();
    };
    drop(bad_rom);
    EXPECT_EQ(L.rom_ok, 0);
    EXPECT_STREQ(L.rom_status, "Not the Tarvelo (USA) ROM");
    EXPECT_TRUE(shows_color(pixel(900, 310), rgb(0x3A0E18)));
    EXPECT_TRUE(shows_color(pixel(900, 328), rgb(0x3A0E18)));  // one line taller: the cause
    drop(test_rom_path());
    EXPECT_EQ(L.rom_ok, 1);
    EXPECT_STREQ(L.rom_status, "Tarvelo (USA) \xC2\xB7 verified");
    EXPECT_TRUE(shows_color(pixel(900, 310), rgb(0x0E2A2A)));
    EXPECT_FALSE(shows_color(pixel(900, 328), rgb(0x0E2A2A)));  // no cause to name
}

#ifndef _WIN32  // the pickers are zenity here; the Windows dialogs need a person
TEST_F(SetupScreen, BrowseAndChangeUseThePickers) {
    FakePicker picker;
    picker.pick(test_rom_path());
    click(728, 211);  // BROWSE…
    EXPECT_EQ(L.rom_ok, 1);
    EXPECT_EQ(std::string(L.rom_path), test_rom_path());

    picker.pick(bad_rom);
    click(60, 505);  // "Choose another file"
    EXPECT_EQ(std::string(L.rom_path), bad_rom);
    EXPECT_EQ(L.rom_ok, 0);

    picker.pick(dir.path + "/Games");
    click(872, 373);  // CHANGE… (the field sits lower while the ROM card shows)
    EXPECT_EQ(std::string(L.install_dir), dir.path + "/Games/Tarvelo Vorlix");
    picker.pick(dir.path + "/Games/");  // a folder picked with its trailing slash
    click(872, 373);
    EXPECT_EQ(std::string(L.install_dir), dir.path + "/Games/Tarvelo Vorlix");

    picker.cancel();
    std::string before = L.install_dir;
    click(872, 373);
    EXPECT_EQ(std::string(L.install_dir), before);  // a cancelled dialog changes nothing
}

// Without zenity BROWSE… and CHANGE… say what to install (and that a ROM can be dropped).
TEST_F(SetupScreen, WithoutADialogToolTheButtonsSaySo) {
    TempDir empty;
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", empty.path.c_str(), 1);
    click(728, 211);  // BROWSE…
    EXPECT_EQ(L.modal, Modal::MESSAGE);
    EXPECT_NE(std::string(L.modal_text).find("zenity"), std::string::npos) << L.modal_text;
    EXPECT_NE(std::string(L.modal_text).find("drop the ROM"), std::string::npos) << L.modal_text;
    EXPECT_EQ(L.rom_path[0], '\0');  // the message is no ROM path
    L.modal = Modal::NONE;
    std::string before = L.install_dir;
    click(872, 305);  // CHANGE… (no ROM card: the field at 286)
    EXPECT_EQ(L.modal, Modal::MESSAGE);
    EXPECT_EQ(std::string(L.install_dir), before);
    setenv("PATH", old_path.c_str(), 1);
}
#endif

// ---- progress ------------------------------------------------------------------------

class ProgressScreen : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        L.screen = Screen::PROGRESS;
    }
};

TEST_F(ProgressScreen, EachEndOfAJobLeadsWhereItShould) {
    struct Case {
        JobKind kind;
        JobState state;
        bool installed;
        Screen screen;
        const char* toast;
        bool launcher_unsigned = false;
    } cases[] = {
        {JOB_INSTALL, JOB_CANCELLED, false, Screen::SETUP, "Install cancelled, its files were removed"},
        {JOB_UPDATE, JOB_CANCELLED, true, Screen::PLAY, "Cancelled"},
        {JOB_INSTALL, JOB_DONE, false, Screen::PLAY, "Installed. Have fun!"},
        {JOB_UPDATE, JOB_DONE, true, Screen::PLAY, "Update installed"},
        {JOB_REPAIR, JOB_DONE, true, Screen::PLAY, "Repair finished"},
        {JOB_UPDATE, JOB_DONE, true, Screen::PLAY, "The new launcher isn't signed by its publisher, keeping this one", true},
        {JOB_INSTALL, JOB_FAILED, false, Screen::PROGRESS, ""},
        {JOB_UNINSTALL, JOB_DONE, true, Screen::PROGRESS, ""},
    };
    for (const Case& c : cases) {
        L.screen = Screen::PROGRESS;
        L.installed = c.installed;
        L.toast_text[0] = '\0';
        set_job(c.kind, c.state, 2, 0.4);
        g_install_job.launcher_unsigned.store(c.launcher_unsigned ? 1 : 0);
        frame();
        EXPECT_EQ(L.screen, c.screen) << c.kind << " " << c.state;
        EXPECT_STREQ(L.toast_text, c.toast) << c.kind << " " << c.state;
        if (c.state == JOB_DONE && c.kind != JOB_UNINSTALL) {
            EXPECT_TRUE(L.installed);
        }
    }
}

// The frame that sees a job end shows the next screen whole: never only the
// clear colour (with at most the toast on it).
TEST_F(ProgressScreen, NoFrameOfTheWayOutIsEmpty) {
    struct Case {
        JobKind kind;
        JobState state;
    } cases[] = {{JOB_INSTALL, JOB_DONE}, {JOB_UPDATE, JOB_DONE}, {JOB_REPAIR, JOB_DONE},
                 {JOB_INSTALL, JOB_CANCELLED}, {JOB_UPDATE, JOB_CANCELLED}};
    for (const Case& c : cases) {
        L.screen = Screen::PROGRESS;
        L.installed = c.kind != JOB_INSTALL;
        set_job(c.kind, JOB_RUNNING, 2, 0.5);
        frame();
        set_job(c.kind, c.state, 2, 1.0);
        frame();  // the frame that leaves the progress screen
        ASSERT_NE(L.screen, Screen::PROGRESS) << c.kind << " " << c.state;
        int bare = 0, seen = 0;
        for (int y = 4; y < 540; y += 16) {
            for (int x = 4; x < 960; x += 16, seen++) bare += shows_color(pixel(x, y), rgb(0x050A1F)) ? 1 : 0;
        }
        EXPECT_LT(bare, seen / 4) << c.kind << " " << c.state << ": " << bare << " of " << seen << " bare";
    }
}

// A job that replaced the launcher starts the new one exactly once and quits;
// the real frame sees the job's end, as the player's launcher does.
TEST_F(ProgressScreen, ALauncherSwapStartsTheNewLauncherOnce) {
    start_installed(kInstalled);
    fs::remove(L.exe_path);  // (MinGW's copy_file does not overwrite)
    fs::copy_file(test_program_path(CHILD_HELPER), L.exe_path);
    fs::permissions(L.exe_path, fs::perms::owner_all);
    L.screen = Screen::PROGRESS;
    set_job(JOB_UPDATE, JOB_RUNNING, 3, 0.9);
    frame();
    set_job(JOB_UPDATE, JOB_DONE, 4, 1.0);
    g_install_job.launcher_replaced.store(1);
    frames(3);
    EXPECT_TRUE(L.quit_requested);
    EXPECT_EQ(L.screen, Screen::PROGRESS);  // no home screen for a launcher that quits
    auto starts = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(L.install_dir)) n += e.path().filename().string().rfind("started-", 0) == 0;
        return n;
    };
    // Every start was made within the frame: wait for the children to end.
#ifdef _WIN32
    uint32_t since = SDL_GetTicks();
    while (starts() < 2 && SDL_GetTicks() - since < 3000) SDL_Delay(20);
#else
    int status;
    while (waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
#endif
    EXPECT_EQ(starts(), 1);
}

// The log panel ends above the failure text and the time left, so with a full
// log no line of either is drawn over a log line.
TEST_F(ProgressScreen, TheLogPanelLeavesRoomForTheTextBelowIt) {
    std::vector<std::string> log(300, std::string(120, 'W'));
    const Color panel = rgb(0x070C26);
    for (JobState state : {JOB_FAILED, JOB_RUNNING}) {
        set_job(JOB_INSTALL, state, 3, 0.6, log);
        g_install_job.start_ticks.store(SDL_GetTicks() - 60000);  // a time estimate is shown
        text_copy(g_install_job.error_text, "Compiling the game failed (make exited with code 2): see the log for what failed");
        L.show_details = true;
        frame();
        EXPECT_TRUE(shows_color(pixel(668, 300), panel)) << state;  // the panel is there
        for (int y = 392; y < 470; y += 2) {
            EXPECT_FALSE(shows_color(pixel(36, y), panel)) << state << " y " << y;
            EXPECT_FALSE(shows_color(pixel(668, y), panel)) << state << " y " << y;
        }
    }
}

TEST_F(ProgressScreen, BackGoesToSetupOrHomeAfterAFailure) {
    set_job(JOB_INSTALL, JOB_FAILED, 0, 0.02);
    text_copy(g_install_job.error_text, "Couldn't reach GitHub (connection refused)");
    click(858, 494);  // BACK
    EXPECT_EQ(L.screen, Screen::SETUP);
    L.installed = true;
    L.screen = Screen::PROGRESS;
    set_job(JOB_UPDATE, JOB_FAILED, 1, 0.3);
    click(858, 494);
    EXPECT_EQ(L.screen, Screen::PLAY);
}

#ifndef _WIN32
// A fake xdg-open that records its arguments ("<count>\n<first>\n") in <dir>/opened.
static void fake_shell(const TempDir& t) {
    fs::create_directories(t / "bin");
    write_bytes(t / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + t.path + "/opened.tmp\"\nmv \"" +
                                        t.path + "/opened.tmp\" \"" + t.path + "/opened\"\n");
    fs::permissions(t / "bin/xdg-open", fs::perms::owner_all);
}

static std::string wait_opened(const TempDir& t) {
    for (int i = 0; i < 1000 && !file_exists(t / "opened"); i++) SDL_Delay(20);
    std::string got = read_bytes(t / "opened");
    fs::remove(t / "opened");
    return got;
}
#endif

// After a failure OPEN LOG hands the job's log to the viewer and COPY DETAILS
// puts the error, the versions and the newest 50 log lines on the clipboard.
TEST_F(ProgressScreen, AFailureOpensItsLogAndCopiesItsDetails) {
    start_installed(kInstalled);
    L.screen = Screen::PROGRESS;
    std::vector<std::string> log;
    for (int i = 0; i < 80; i++) log.push_back("line " + std::to_string(i));
    set_job(JOB_UPDATE, JOB_FAILED, 1, 0.3, log);
    text_copy(g_install_job.error_text, "Couldn't reach GitHub (connection refused)");
    text_copy(g_install_job.release_version, "1.2.0");
    text_format(g_install_job.log_path, "%s\\Vorlix Launcher.log", dir.path.c_str());
    ASSERT_TRUE(write_bytes(dir / "Vorlix Launcher.log", "line 0\n"));

    SDL_SetClipboardText("");
    click(455, 494);  // COPY DETAILS
    char* clip = SDL_GetClipboardText();
    std::string text = clip ? clip : "";
    SDL_free(clip);
    EXPECT_STREQ(L.toast_text, "Details copied");
    char system[160];
    platform_system_version(system, sizeof system);
    std::string head = std::string("Vorlix Launcher 1.0.0\nGame: 1.2.0 (installed: 1.1.0)\nSystem: ") + system +
                       "\nJob: update, failed\nError: Couldn't reach GitHub (connection refused)\n\n"
                       "The last 50 log lines:\nline 30\nline 31\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_TRUE(text_ends_with(text.c_str(), "\nline 78\nline 79\n")) << text;
    EXPECT_EQ(text.find("line 29\n"), std::string::npos);
    EXPECT_NE(std::string(system).find(
#ifdef _WIN32
                  "Windows "
#else
                  "Linux "
#endif
                  ),
              std::string::npos)
        << system;

#ifndef _WIN32
    TempDir shell;
    fake_shell(shell);
    std::string old_path = getenv("PATH");
    setenv("PATH", (shell.path + "/bin:" + old_path).c_str(), 1);
    click(261, 494);  // OPEN LOG
    EXPECT_EQ(wait_opened(shell), "1\n" + dir.path + "/Vorlix Launcher.log\n");
    EXPECT_EQ(L.modal, Modal::NONE);
    fs::remove(dir / "Vorlix Launcher.log");  // a log that is gone is said so, never opened
    click(261, 494);
    EXPECT_EQ(L.modal, Modal::MESSAGE);
    EXPECT_STREQ(L.modal_title, "COULDN'T OPEN THE FILE");
    EXPECT_NE(std::string(L.modal_text).find("is not there any more"), std::string::npos) << L.modal_text;
    setenv("PATH", old_path.c_str(), 1);
#endif
}

TEST_F(ProgressScreen, CancelAsksOnceAndUninstallCannotBeCancelledOrClosed) {
    set_job(JOB_INSTALL, JOB_RUNNING, 1, 0.3);
    click(858, 494);  // CANCEL
    EXPECT_EQ(g_install_job.cancel_requested.load(), 1);
    click(669, 494);  // SHOW DETAILS
    EXPECT_TRUE(L.show_details);
    click(669, 494);
    EXPECT_FALSE(L.show_details);

    set_job(JOB_UNINSTALL, JOB_RUNNING, 1, 0.3);
    click(858, 494);  // no CANCEL here
    EXPECT_EQ(g_install_job.cancel_requested.load(), 0);
    click(915, 35);  // no close button while the uninstall runs
    EXPECT_FALSE(L.quit_requested);

    set_job(JOB_UNINSTALL, JOB_DONE, 4, 1.0);
    click(863, 494);  // CLOSE
    EXPECT_TRUE(L.quit_requested);
}

// start_job takes the installed release for a repair and the newest for an
// update; with the game folder's lock held by another launcher, the job is
// refused and the message dialog says so over the screen it came from.
TEST_F(ProgressScreen, StartJobTakesTheInstalledReleaseForARepairAndSaysWhenTheFolderIsBusy) {
    start_installed(kInstalled);
    set_catalogue(CATALOGUE_READY, releases({"1.2.0", "1.1.0", "1.0.0"}));
    int held = 0;
    PlatformLock* other = platform_lock_file((std::string(L.install_dir) + "/" + JOB_LOCK_FILE).c_str(), &held);
    ASSERT_NE(other, nullptr);
    for (auto [kind, version] : {std::pair{JOB_REPAIR, "1.1.0"}, std::pair{JOB_UPDATE, "1.2.0"}}) {
        L.screen = Screen::OPTIONS;
        L.modal = Modal::NONE;
        start_job(&L, kind);
        EXPECT_STREQ(g_install_job.release_version, version) << kind;
        EXPECT_EQ(g_install_job.state.load(), JOB_FAILED);
        EXPECT_EQ(L.screen, Screen::OPTIONS);
        EXPECT_EQ(L.modal, Modal::MESSAGE);
        EXPECT_EQ(std::string(L.modal_text).rfind("Another Vorlix Launcher is working in ", 0), 0u) << L.modal_text;
    }
    platform_unlock_file(other, 1);
}

TEST_F(ProgressScreen, ALongLogShowsItsNewestLinesWithinThePanel) {
    std::vector<std::string> log;
    for (int i = 0; i < 320; i++) log.push_back("line " + std::to_string(i) + std::string(300, 'w'));
    set_job(JOB_INSTALL, JOB_RUNNING, 3, 0.6, log);
    L.show_details = true;
    frame();
    // Nothing of the log is drawn outside its clip (the panel's right part stays panel colour).
    EXPECT_TRUE(shows_color(pixel(668, 300), rgb(0x070C26)));
}

// ---- play and updates ----------------------------------------------------------------

class HomeScreen : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        start_installed(kInstalled);
    }
};

TEST_F(HomeScreen, UpdateCardCollectsTheNewerReleasesHighlights) {
    set_catalogue(CATALOGUE_READY, {
                                       {"1.4.0", "## Highlights\n- Four A\n- Four B\n"},
                                       {"1.3.0", "## Highlights\n- Three A\n- Three B\n- Three C\n"},
                                       {"v1.2", "## Fixes\n- Two fix\n"},
                                       {"1.1.0", "## Highlights\n- Installed one\n"},
                                   });
    UpdateCardContent c = updates_card_content(&L);
    EXPECT_TRUE(c.update);
    EXPECT_STREQ(c.title, "VERSION 1.4.0 IS READY");
    EXPECT_STREQ(c.subtitle, "You're 3 versions behind. Updating keeps your saves and settings.");
    ASSERT_EQ(c.item_count, 4);
    EXPECT_STREQ(c.items[0], "Four A");
    EXPECT_STREQ(c.items[1], "Four B");
    EXPECT_STREQ(c.items[2], "1.3.0: Three A");
    EXPECT_STREQ(c.items[3], "1.3.0: Three B");

    set_catalogue(CATALOGUE_READY, {{"1.3.0", "- Three\n"}, {"1.2.0", "- Two\n"}, {"1.1.0", ""}});
    EXPECT_STREQ(updates_card_content(&L).subtitle, "You're 2 versions behind. Updating keeps your saves and settings.");

    set_catalogue(CATALOGUE_READY, {{"1.2.0", "### Fixes\n- A fix\n"}, {"1.1.0", ""}});
    c = updates_card_content(&L);
    EXPECT_STREQ(c.subtitle, "");  // one version behind: no subtitle
    ASSERT_EQ(c.item_count, 1);
    EXPECT_STREQ(c.items[0], "A fix");

    set_catalogue(CATALOGUE_READY, {{"1.1.0", ""}});
    c = updates_card_content(&L);
    EXPECT_FALSE(c.update);
    EXPECT_STREQ(c.title, "YOU'RE UP TO DATE");
    EXPECT_STREQ(c.subtitle, "Version 1.1.0 is the latest one.");

    set_catalogue(CATALOGUE_FETCHING);
    EXPECT_TRUE(updates_card_content(&L).fetching);
    set_catalogue(CATALOGUE_FAILED);
    EXPECT_STREQ(updates_card_content(&L).title, "COULDN'T REACH GITHUB");
}

TEST_F(HomeScreen, TheUpdateCardsButtonsStandWhereTheGeometrySays) {
    // One release behind (no subtitle), one one-line item: Y = 298, the items
    // from 302 to 322, Y = 298 + 20 + 8, then + 8: the buttons at 334.
    set_catalogue(CATALOGUE_READY, releases({"1.2.0", "1.1.0"}));
    L.screen = Screen::UPDATES;
    L.update_prompt_done = true;
    frame();
    click(303, 376);  // LATER: (248, 334), 110 x 44
    EXPECT_EQ(L.screen, Screen::PLAY);
    L.screen = Screen::UPDATES;
    click(303, 380);  // just below it
    EXPECT_EQ(L.screen, Screen::UPDATES);
    click(200, 391);  // FULL CHANGELOG: (66, 390), 220 x 42
    EXPECT_EQ(L.screen, Screen::CHANGELOG);
    L.screen = Screen::UPDATES;
    click(200, 388);
    EXPECT_EQ(L.screen, Screen::UPDATES);
}

TEST_F(HomeScreen, LongHighlightsLeaveEveryCardButtonOnTheCanvas) {
    std::string long_item = "A very long highlight that goes on about the widescreen camera, the boost gauge, "
                            "the drop dash and every other change of this release in detail";
    std::string notes = "## Highlights\n";
    for (int i = 0; i < 5; i++) notes += "- " + std::to_string(i) + " " + long_item + "\n";
    set_catalogue(CATALOGUE_READY, {{"1.3.0", notes}, {"1.2.0", notes}, {"1.1.0", notes}});
    L.update_prompt_done = true;

    // UPDATES: walk down the column of LATER and FULL CHANGELOG (clear of UPDATE NOW).
    bool later = false, changelog = false;
    for (int y = 300; y < 540 && !changelog; y += 3) {
        L.screen = Screen::UPDATES;
        click(262, y);
        later |= L.screen == Screen::PLAY;
        changelog |= L.screen == Screen::CHANGELOG;
    }
    EXPECT_TRUE(later);
    EXPECT_TRUE(changelog);

    // PLAY: the card's FULL CHANGELOG stays above the footer line.
    changelog = false;
    int at = 0;
    for (int y = 320; y < 540 && !changelog; y += 3) {
        L.screen = Screen::PLAY;
        click(150, y);
        changelog = L.screen == Screen::CHANGELOG;
        at = y;
    }
    EXPECT_TRUE(changelog);
    EXPECT_LT(at, 500);
}

TEST_F(HomeScreen, ItemsAreFittedWholeThenCutThenCounted) {
    auto fit = [](std::vector<std::string> in, float height, std::vector<std::string>* out) {
        char items[4][SCREEN_ITEM_SIZE];
        for (size_t k = 0; k < in.size(); k++) text_copy(items[k], in[k].c_str());
        int n = screens_fit_items(items, static_cast<int>(in.size()), 4, 300, 20, height);
        out->assign(items, items + n);
        float h = 0;
        for (int k = 0; k < n; k++) h += draw_text_wrapped(FONT_REGULAR, 13, 0, 0, 300, 20, COLOR_WHITE, items[k], 0);
        return h;
    };
    std::string two_lines = "This item is long enough to need a second line at this width, surely";
    std::vector<std::string> got;
    EXPECT_FLOAT_EQ(fit({"One", "Two"}, 100, &got), 40);
    EXPECT_EQ(got, (std::vector<std::string>{"One", "Two"}));

    EXPECT_LE(fit({"One", "Two", "Three", "Four"}, 60, &got), 60);
    EXPECT_EQ(got, (std::vector<std::string>{"One", "Two", "\xE2\x80\xA6" "and 2 more"}));

    EXPECT_LE(fit({"One", two_lines, "Three"}, 60, &got), 60);  // the second is cut to one line
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].substr(got[1].size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(two_lines.rfind(got[1].substr(0, got[1].size() - 3), 0), 0u);
    EXPECT_EQ(got[2], "\xE2\x80\xA6" "and 1 more");

    EXPECT_LE(fit({two_lines}, 20, &got), 20);  // the last item is cut, nothing more to count
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].substr(got[0].size() - 3), "\xE2\x80\xA6");
}

// The footer line and "Choose another file" cross the backdrop's bands: a
// backing keeps every pixel under them off the bands' colours.
TEST_F(HomeScreen, TextOverTheBandsHasABacking) {
    set_catalogue(CATALOGUE_READY, releases({"1.1.0"}));
    L.update_prompt_done = true;
    frame();
    const char* footer = "Tarvelo Vorlix is a fan-made PC port.";
    float w = text_width(FONT_REGULAR, 11, footer, 0);
    int gold = 0;
    for (int y = 509; y < 524; y++) {
        for (int x = 36; x < 36 + w; x++) gold += shows_color(pixel(x, y), COLOR_GOLD) ? 1 : 0;
    }
    EXPECT_EQ(gold, 0);

    start_fresh();
    L.screen = Screen::SETUP;
    launcher_choose_rom(&L, test_rom_path().c_str());
    frame();
    int red = 0;
    w = text_width(FONT_SEMIBOLD, 13, "Choose another file", 0);
    for (int y = 496; y < 514; y++) {
        for (int x = 32; x < 32 + w; x++) red += shows_color(pixel(x, y), COLOR_RED) ? 1 : 0;
    }
    EXPECT_EQ(red, 0);
}

// In a window wider or taller than 16:9 the bars beside the canvas stay the
// clear colour: the backdrop's bands end at the canvas.
TEST_F(HomeScreen, TheBandsStopAtTheCanvas) {
    struct Case {
        int w, h;
        Screen screen;
    } cases[] = {{1600, 600, Screen::PLAY}, {1600, 600, Screen::SETUP}, {960, 900, Screen::PLAY}};
    for (const Case& c : cases) {
        ASSERT_TRUE(ui_harness_open(c.w, c.h));
        SDL_ShowWindow(g_ui.window);
        ui_update_layout();
        if (c.screen == Screen::SETUP) start_fresh();
        else start_installed(kInstalled);
        L.update_prompt_done = true;
        set_catalogue(CATALOGUE_READY, releases({"1.1.0"}));
        frame();
        int x0 = static_cast<int>(g_ui.ui_offset_x), y0 = static_cast<int>(g_ui.ui_offset_y);
        int stray = 0;
        for (int y = 0; y < c.h; y += 2) {
            for (int x = 0; x < c.w; x += 2) {
                bool bar = x < x0 - 1 || x > c.w - x0 || y < y0 - 1 || y > c.h - y0;
                stray += bar && !shows_color(pixel(x, y), rgb(0x050A1F));
            }
        }
        EXPECT_EQ(stray, 0) << c.w << "x" << c.h;
    }
}

TEST_F(HomeScreen, AnyReleaseIsAnUpdateWhenNoVersionIsInstalled) {
    start_installed("installed=1\n");
    set_catalogue(CATALOGUE_READY, {{"0.0.1", ""}});
    UpdateCardContent c = updates_card_content(&L);
    EXPECT_TRUE(c.update);
    EXPECT_STREQ(c.title, "VERSION 0.0.1 IS READY");
}

TEST_F(HomeScreen, TheUpdatePromptSwitchesOnceFromPlay) {
    set_catalogue(CATALOGUE_READY, releases({"1.2.0", "1.1.0"}));
    frame();
    EXPECT_EQ(L.screen, Screen::UPDATES);
    click(303, 470);  // LATER (below the two items' card)
    frame();
    L.screen = Screen::PLAY;
    frames(2);
    EXPECT_EQ(L.screen, Screen::PLAY);  // only once per run
}

TEST_F(HomeScreen, PlayWithoutTheGameShowsTheMessageDialog) {
    set_catalogue(CATALOGUE_READY, releases({"1.1.0"}));
    click(774, 279);  // PLAY
    EXPECT_EQ(L.modal, Modal::MESSAGE);
    EXPECT_STREQ(L.modal_title, "GAME NOT FOUND");
    EXPECT_STREQ(L.modal_text, "The game exe is missing. Use Options > Launcher > Repair install.");
    click(774, 279);  // the screen below the dialog takes no click
    EXPECT_EQ(L.game_process, nullptr);
    click(666, 330);  // OK
    EXPECT_EQ(L.modal, Modal::NONE);
}

#ifndef _WIN32  // the stand-in game is a shell script
TEST_F(HomeScreen, PlayStartsTheGameAndTheLauncherComesBackWhenItEnds) {
    write_bytes(dir / "Tarvelo Vorlix.exe", "#!/bin/sh\nsleep 0.3\necho music_volume=4 > port_settings.cfg\n");
    fs::permissions(dir / "Tarvelo Vorlix.exe", fs::perms::owner_all);
    set_catalogue(CATALOGUE_READY, releases({"1.1.0"}));
    click(774, 279);
    ASSERT_NE(L.game_process, nullptr);
    uint32_t start = SDL_GetTicks();
    while (L.game_process && SDL_GetTicks() - start < 10000) frame();  // polls every 100 ms meanwhile
    EXPECT_EQ(L.game_process, nullptr);
    EXPECT_EQ(config_get_int(&L.port_cfg, "music_volume", 10), 4);  // settings read again
}

TEST_F(HomeScreen, TheFirstStartOfANewBuildBacksUpTheSaveFirst) {
    start_installed(kInstalled + "first_start_backup=1\n");
    write_bytes(dir / "tr2.sav", "before the new build");
    write_bytes(dir / "Tarvelo Vorlix.exe", "#!/bin/sh\necho changed by the new build > tr2.sav\n");
    fs::permissions(dir / "Tarvelo Vorlix.exe", fs::perms::owner_all);
    set_catalogue(CATALOGUE_READY, releases({"1.1.0"}));
    for (int run = 0; run < 2; run++) {
        click(774, 279);
        ASSERT_NE(L.game_process, nullptr);
        uint32_t start = SDL_GetTicks();
        while (L.game_process && SDL_GetTicks() - start < 10000) frame();
    }
    std::vector<fs::path> backups;
    for (auto& e : fs::directory_iterator(dir / "save backups")) backups.push_back(e.path());
    ASSERT_EQ(backups.size(), 1u) << "only before the first start";
    EXPECT_EQ(read_bytes((backups[0] / "tr2.sav").string()), "before the new build");
    EXPECT_NE(backups[0].filename().string().find(" 1.1.0"), std::string::npos);
    EXPECT_NE(file("launcher/launcher.cfg").find("first_start_backup=0\n"), std::string::npos);
}
#endif

#ifndef _WIN32
// Without xdg-open GAME FOLDER and the link buttons say what to install.
TEST_F(HomeScreen, WithoutTheShellToolTheButtonsSaySo) {
    TempDir empty;
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", empty.path.c_str(), 1);
    set_catalogue(CATALOGUE_READY, releases({"1.1.0"}));
    L.update_prompt_done = true;
    for (float x : {758.0f, 617.0f, 549.0f}) {  // GAME FOLDER, repository, social
        L.modal = Modal::NONE;
        click(x, 481);
        EXPECT_EQ(L.modal, Modal::MESSAGE) << x;
        EXPECT_NE(std::string(L.modal_text).find("xdg-utils"), std::string::npos) << x << ": " << L.modal_text;
    }
    setenv("PATH", old_path.c_str(), 1);
}
#endif

TEST_F(HomeScreen, MusicToggleIsSavedAtOnce) {
    set_catalogue(CATALOGUE_READY, releases({"1.1.0"}));
    click(861, 35);
    EXPECT_EQ(L.music_on, 0);
    EXPECT_NE(file("launcher/launcher.cfg").find("music=0"), std::string::npos);
    click(861, 35);
    EXPECT_EQ(L.music_on, 1);
    EXPECT_NE(file("launcher/launcher.cfg").find("music=1"), std::string::npos);
}

// ---- options and dialogs -------------------------------------------------------------

class OptionsScreen : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        start_installed(kInstalled + "music_volume=55\n", "scanlines=9\nwindow_scale=6\nunknown_key=kept\n");
        L.screen = Screen::OPTIONS;
    }
    void page(int i) { click(130, 156 + 49.0f * i); }
    // Arrows of row r: left at 729, right at 883; the value box in between.
    void step_left(int r) { click(729, 169 + 38.0f * r); }
    void step_right(int r) { click(883, 169 + 38.0f * r); }
};

#ifndef _WIN32
TEST_F(OptionsScreen, AdvancedOpensTheLogFolder) {
    TempDir shell;
    fake_shell(shell);
    std::string old_path = getenv("PATH");
    setenv("PATH", (shell.path + "/bin:" + old_path).c_str(), 1);
    page(6);
    // OPEN LOG FOLDER: the third button of the row below the two rows.
    float x = 287 + (text_width(FONT_BOLD_ITALIC, 15, "RESTORE SAVE", 1) + 36) + 22 +
              (text_width(FONT_BOLD_ITALIC, 15, "OPEN BACKUPS FOLDER", 1) + 36) + 22 + 40;
    click(x, 261);
    EXPECT_EQ(wait_opened(shell), "1\n" + dir.path + "\n");
    setenv("PATH", old_path.c_str(), 1);
}
#endif

TEST_F(OptionsScreen, RowsWrapClampAndSaveAtOnce) {
    page(0);
    step_right(1);  // Window size 6X -> 1X
    EXPECT_NE(file("port_settings.cfg").find("window_scale=1\n"), std::string::npos);
    step_left(4);  // Scanlines 9 shows STRONG; one step left writes 2
    EXPECT_NE(file("port_settings.cfg").find("scanlines=2\n"), std::string::npos);
    EXPECT_NE(file("port_settings.cfg").find("unknown_key=kept\n"), std::string::npos);

    page(1);
    step_left(0);  // Master volume 13 -> 12
    EXPECT_NE(file("port_settings.cfg").find("volume=12\n"), std::string::npos);

    page(5);
    step_right(1);  // launcher music volume 55 shows 50%; one step right is 60
    EXPECT_EQ(L.music_volume, 60);
    EXPECT_NE(file("launcher/launcher.cfg").find("music_volume=60\n"), std::string::npos);
    step_right(2);  // Background video ON -> OFF
    EXPECT_EQ(L.video_on, 0);
    EXPECT_NE(file("launcher/launcher.cfg").find("video=0\n"), std::string::npos);
}

TEST_F(OptionsScreen, DesktopShortcutRowRemovesAndMakesItAtOnce) {
    char key_name[64], name[64], desktop[PLATFORM_PATH_MAX];
    install_entry_names(key_name, sizeof key_name, name, sizeof name);
    ASSERT_EQ(platform_shortcut_path(PLATFORM_SHORTCUT_DESKTOP, name, desktop, sizeof desktop), 0);
    page(5);
    EXPECT_EQ(L.desktop_shortcut, 1);
    step_right(5);  // ON -> OFF
    EXPECT_EQ(L.desktop_shortcut, 0);
    EXPECT_NE(file("launcher/launcher.cfg").find("desktop_shortcut=0\n"), std::string::npos);
    EXPECT_FALSE(file_exists(desktop));
    step_right(5);  // OFF -> ON: made at once
    EXPECT_NE(file("launcher/launcher.cfg").find("desktop_shortcut=1\n"), std::string::npos);
    EXPECT_TRUE(file_exists(desktop)) << desktop;
    install_remove_entries();
}

TEST_F(OptionsScreen, RestoreSaveConfirmsThenPutsTheNewestBackupBack) {
    page(6);
    float y = 150 + 38 * 2 + 16 + 19;
    click(287 + 60, y);  // RESTORE SAVE
    EXPECT_EQ(L.modal, Modal::NONE);
    EXPECT_STREQ(L.toast_text, "No save backups yet");

    write_bytes(dir / "tr2.sav", "the old save");
    char made[JOB_PATH_SIZE], err[256], date[32], version[64];
    ASSERT_EQ(backup_save(L.install_dir, "1.0.0", made, sizeof made, err, sizeof err), 0) << err;
    std::string name = std::string(made).substr(std::string(made).find_last_of("\\/") + 1);
    backup_describe(name.c_str(), date, sizeof date, version, sizeof version);
    write_bytes(dir / "tr2.sav", "the new save");
    write_bytes(dir / "port_settings.cfg", "volume=2\n");
    click(287 + 60, y);
    ASSERT_EQ(L.modal, Modal::RESTORE_CONFIRM);
    EXPECT_NE(std::string(L.modal_text).find(std::string(date) + " (version 1.0.0)"), std::string::npos) << L.modal_text;
    float t = (540 - 200) / 2.0f;
    click(484, t + 200 - 46);  // CANCEL
    EXPECT_EQ(L.modal, Modal::NONE);
    EXPECT_EQ(file("tr2.sav"), "the new save");

    click(287 + 60, y);
    click(641, t + 200 - 46);  // RESTORE
    EXPECT_EQ(L.modal, Modal::NONE);
    EXPECT_STREQ(L.toast_text, "Save restored");
    EXPECT_EQ(file("tr2.sav"), "the old save");
    EXPECT_EQ(file("port_settings.cfg"), "scanlines=9\nwindow_scale=6\nunknown_key=kept\n");
    EXPECT_EQ(config_get_int(&L.port_cfg, "volume", 13), 13) << "the restored settings are the ones in use";
    char newest[128];
    ASSERT_EQ(backup_newest(L.install_dir, newest, sizeof newest), 1);
    EXPECT_EQ(file(std::string("save backups/") + newest + "/tr2.sav"), "the new save") << "backed up before the restore";
}

TEST_F(OptionsScreen, KeyCaptureTakesTheNextKeyAndEscapeCancels) {
    page(4);
    step_right(0);
    EXPECT_EQ(L.capture_key_slot, 1);
    key(SDLK_ESCAPE);
    EXPECT_EQ(L.capture_key_slot, 0);
    EXPECT_EQ(L.screen, Screen::OPTIONS);  // the Escape went to the capture, not back
    EXPECT_EQ(config_get_int(&L.port_cfg, "bind_key_0", 99), 99);

    click(806, 169);  // the value box starts a capture too
    EXPECT_EQ(L.capture_key_slot, 1);
    key(SDLK_f);
    EXPECT_EQ(L.capture_key_slot, 0);
    EXPECT_NE(file("port_settings.cfg").find("bind_key_0=102\n"), std::string::npos);

    step_left(1);
    page(0);  // changing the page ends a capture
    EXPECT_EQ(L.capture_key_slot, 0);
}

TEST_F(OptionsScreen, ResetControlsRestoresTheArrowsToo) {
    write_bytes(dir / "port_settings.cfg", "bind_key_6=1\nbind_key_9=2\nbind_key_0=5\n");
    load_settings(&L);
    page(4);
    click(287 + 60, 150 + 38 * 6 + 24 + 16 + 19);  // RESET CONTROLS
    std::string cfg = file("port_settings.cfg");
    EXPECT_NE(cfg.find("bind_key_0=99\n"), std::string::npos);
    EXPECT_NE(cfg.find("bind_key_6=1073741906\n"), std::string::npos);
    EXPECT_NE(cfg.find("bind_key_9=1073741903\n"), std::string::npos);
    EXPECT_STREQ(L.toast_text, "Back to the default keys");
}

TEST_F(OptionsScreen, ASaveThatFailsSaysSoAndKeepsTheValue) {
    text_copy(L.port_cfg.path, (dir / "missing/port_settings.cfg").c_str());
    page(0);
    step_right(3);  // VSync ON -> OFF
    EXPECT_STREQ(L.toast_text, "Couldn't save port_settings.cfg");
    EXPECT_EQ(config_get_int(&L.port_cfg, "vsync", 1), 0);
}

TEST_F(OptionsScreen, UninstallDialogKeepsTheSaveUnlessUnticked) {
    page(5);
    float y = 150 + 38 * 6 + 16 + 19;
    float x = 287 + (text_width(FONT_BOLD_ITALIC, 15, "REPAIR INSTALL", 1) + 36) + 22 +
              (text_width(FONT_BOLD_ITALIC, 15, "CLEAN UP BUILD FILES", 1) + 36) + 22 + 40;
    L.keep_save = false;
    click(x, y);  // UNINSTALL
    ASSERT_EQ(L.modal, Modal::UNINSTALL_CONFIRM);
    EXPECT_TRUE(L.keep_save);  // always opens ticked
    float t = (540 - 250) / 2.0f;
    click(300, t + 131);  // the box label inverts it
    EXPECT_FALSE(L.keep_save);
    page(0);  // the screen below takes no click
    EXPECT_EQ(L.options_page, 5);
    key(SDLK_RETURN);  // Return closes the dialog and confirms nothing
    EXPECT_EQ(L.modal, Modal::NONE);
    EXPECT_EQ(L.screen, Screen::OPTIONS);
}

// ---- changelog -----------------------------------------------------------------------

class ChangelogScreen : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        start_installed(kInstalled);
        L.screen = Screen::CHANGELOG;
    }
};

TEST_F(ChangelogScreen, PagingKeepsTheSelectionVisible) {
    std::vector<TestRelease> ten;
    for (int i = 10; i >= 1; i--) ten.push_back({"1." + std::to_string(i) + ".0", "Notes of " + std::to_string(i)});
    set_catalogue(CATALOGUE_READY, ten);
    L.changelog_selected = 8;
    frame();
    click(60, 460);  // "Newer"
    EXPECT_EQ(L.changelog_selected, 2);
    L.changelog_selected = 8;
    frame();
    click(135, 460);  // "Older"
    EXPECT_EQ(L.changelog_selected, 9);
    L.changelog_selected = 8;
    L.changelog_scroll = 30;
    frame();
    click(120, 140 + 52 * 1 + 20);  // the second visible row is index 4
    EXPECT_EQ(L.changelog_selected, 4);
    EXPECT_EQ(L.changelog_scroll, 0);

    set_catalogue(CATALOGUE_READY, releases({"1.2.0", "1.1.0"}));
    L.changelog_selected = 7;  // a list that shrank: the selection is clamped
    frame();
    EXPECT_EQ(L.changelog_selected, 0);
}

TEST_F(ChangelogScreen, TheWheelScrollsWithinTheNotes) {
    std::string long_notes;
    for (int i = 0; i < 40; i++) long_notes += "- Item " + std::to_string(i) + "\n";
    set_catalogue(CATALOGUE_READY, {{"1.1.0", long_notes}, {"1.0.0", ""}});
    float T = changelog_release_card(&g_catalogue.releases[0], 294, 0, false) + 14 +
              changelog_release_card(&g_catalogue.releases[1], 294, 0, false) + 14;
    wheel(500, 300, -3);
    EXPECT_FLOAT_EQ(L.changelog_scroll, 120);
    wheel(100, 300, -3);  // outside the panel: nothing
    EXPECT_FLOAT_EQ(L.changelog_scroll, 120);
    wheel(500, 300, -1000);
    EXPECT_FLOAT_EQ(L.changelog_scroll, T - 270);
    wheel(500, 300, 1000);
    EXPECT_FLOAT_EQ(L.changelog_scroll, 0);
}

TEST_F(ChangelogScreen, AReleaseWithoutNotesTakes72) {
    set_catalogue(CATALOGUE_READY, {{"1.1.0", ""}});
    EXPECT_FLOAT_EQ(changelog_release_card(&g_catalogue.releases[0], 294, 0, false), 72);
    set_catalogue(CATALOGUE_READY, {{"1.1.0", "# Title\n\ntext\n"}});
    // heading 26, blank 8, one text line 21
    EXPECT_FLOAT_EQ(changelog_release_card(&g_catalogue.releases[0], 294, 0, false), 40 + 26 + 8 + 21 + 8);
}

// The panel draws only the lines of a card that reach into its view: the
// pixels are those of the whole card drawn under the panel's clip, wherever
// the card stands (above, across and below the view's edges), at whole and
// fractional scales.
TEST_F(ChangelogScreen, ACardDrawnInViewShowsWhatTheWholeCardShows) {
    std::string notes;
    for (int i = 0; i < 60; i++) {
        if (i % 10 == 0) notes += "## Section " + std::to_string(i) + "\n";
        else if (i % 10 == 9) notes += "\n";
        else if (i % 3) notes += "- A change long enough to wrap past the panel's width, twice or so, with **bold** words " + std::to_string(i) + "\n";
        else notes += "Plain text " + std::to_string(i) + "\n";
    }
    set_catalogue(CATALOGUE_READY, {{"1.1.0", notes}});
    const Release* r = &g_catalogue.releases[0];
    for (int out_w : {960, 1366}) {
        ASSERT_TRUE(ui_harness_open(out_w, out_w * 9 / 16));
        float H = changelog_release_card(r, 294, 0, false);
        for (float y : {158.0f, 141.0f, 130.0f, -30.0f, -411.0f, 300 - H / 2, 449 - H + 5, 449 - H - 30, 437.0f, 460.0f}) {
            auto pixels = [&](bool in_view) {
                ui_harness_frame([&] {
                    set_clip(275, 143, 634, 306);
                    if (in_view) changelog_release_card_in_view(r, 294, y, 143, 449);
                    else changelog_release_card(r, 294, y, true);
                    clear_clip();
                });
                int w = 0, h = 0;
                return ui_harness_rgba(&w, &h);
            };
            std::vector<unsigned char> whole = pixels(false);
            EXPECT_TRUE(pixels(true) == whole) << out_w << " wide, card at " << y;
        }
    }
}

TEST_F(ChangelogScreen, NotesAreParsedOncePerCatalogue) {
    std::vector<TestRelease> list;
    for (int i = 5; i >= 1; i--) list.push_back({"1." + std::to_string(i) + ".0", "## Highlights\n- Item " + std::to_string(i) + "\n"});
    set_catalogue(CATALOGUE_READY, list);
    frame();
    long parsed = release_notes_parse_count();
    frame();  // the changelog again, then the home tabs: all from the same parse
    L.screen = Screen::PLAY;
    frame();
    L.screen = Screen::UPDATES;
    frame();
    EXPECT_EQ(release_notes_parse_count(), parsed);

    list[0].notes = "## Highlights\n- Another item\n";  // a new catalogue, maybe at the same addresses
    set_catalogue(CATALOGUE_READY, list);
    L.screen = Screen::CHANGELOG;
    frame();
    EXPECT_GT(release_notes_parse_count(), parsed);
    const NoteLine* lines = nullptr;
    ASSERT_EQ(release_notes_lines(&g_catalogue.releases[0], &lines), 2);
    EXPECT_STREQ(lines[1].text, "Another item");

    // The panel's measured heights follow a new catalogue too: it scrolls to the end of the longer notes.
    for (int i = 0; i < 40; i++) list[0].notes += "- Item " + std::to_string(i) + "\n";
    set_catalogue(CATALOGUE_READY, list);
    float T = 0;
    for (int i = 0; i < g_catalogue.count; i++) T += changelog_release_card(&g_catalogue.releases[i], 294, 0, false) + 14;
    wheel(500, 300, -1000);
    EXPECT_FLOAT_EQ(L.changelog_scroll, T - 270);
}

TEST_F(ChangelogScreen, BackReturnsWhereItWasOpenedFrom) {
    set_catalogue(CATALOGUE_READY, releases({"1.1.0"}));
    L.previous_screen = Screen::UPDATES;
    click(53, 95);
    EXPECT_EQ(L.screen, Screen::UPDATES);
    L.screen = Screen::CHANGELOG;
    L.previous_screen = Screen::PLAY;
    key(SDLK_ESCAPE);
    EXPECT_EQ(L.screen, Screen::PLAY);
}
