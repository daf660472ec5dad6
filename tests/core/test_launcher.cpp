// Start-up state, the window rules and the event handling, on SDL's
// offscreen video driver with the software renderer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/launcher.h"
#include "install/install.h"
#include "base/text.h"
#include "platform/platform.h"
#include "rom/rom.h"
#include "support/test_support.h"
#include "ui/icons.h"
#include "ui/text.h"
#include "ui/ui.h"

namespace fs = std::filesystem;

namespace {

// A launcher folder on disk: optionally installed, with launcher.cfg text.
struct LauncherDir {
    TempDir t;
    std::string exe;
    explicit LauncherDir(const std::string* cfg_text) {
        exe = t.path + "\\Vorlix Launcher.exe";
        write_bytes(t / "Vorlix Launcher.exe", "MZ");
        if (cfg_text) {
            fs::create_directories(t / "launcher");
            write_bytes(t / "launcher/launcher.cfg", *cfg_text);
        }
    }
    void start(std::vector<const char*> args = {"launcher"}) {
        launcher_init_state(&g_launcher, static_cast<int>(args.size()), const_cast<char**>(args.data()), exe.c_str());
    }
    std::string cfg() { return read_bytes(t / "launcher/launcher.cfg"); }
};

const std::string kInstalled = "installed=1\nversion=1.2.3\n";

SDL_Event key_event(SDL_Keycode key, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event resize_event(int w, int h) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = w;
    e.window.data2 = h;
    return e;
}

SDL_Event drop_event(const std::string& path) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(path.c_str());
    return e;
}

}  // namespace

// ---- start-up state ------------------------------------------------------------------

TEST(LauncherStart, NotInstalledUsesFirstRunValuesAndTheBaseRom) {
    LauncherDir d(nullptr);
    fs::copy_file(test_rom_path(), d.t / "baserom.gba");
    d.start({"launcher", "--devx", "--dev"});
    Launcher& L = g_launcher;
    EXPECT_TRUE(L.dev_mode);
    EXPECT_FALSE(L.installed);
    EXPECT_EQ(L.screen, Screen::SETUP);
    EXPECT_EQ(std::string(L.exe_dir), d.t.path);
    char want[PLATFORM_PATH_MAX];
    platform_default_install_dir(want, sizeof want);
    EXPECT_STREQ(L.install_dir, want);
    EXPECT_EQ(L.music_on, 1);
    EXPECT_EQ(L.music_volume, 50);
    EXPECT_EQ(L.video_on, 1);
    EXPECT_EQ(L.check_updates, 0);
    EXPECT_EQ(L.fullscreen, 0);
    EXPECT_EQ(L.rom_ok, 1);
    EXPECT_STREQ(L.rom_status, ROM_STATUS_OK);
    EXPECT_NE(std::string(L.rom_path).find("baserom.gba"), std::string::npos);
}

TEST(LauncherStart, UninstallSwitchOpensTheDialogOnlyWhenInstalled) {
    {
        LauncherDir d(&kInstalled);
        d.start({"launcher", "--uninstall-dialog"});
        EXPECT_EQ(g_launcher.screen, Screen::OPTIONS);
        EXPECT_EQ(g_launcher.options_page, LAUNCHER_OPTIONS_PAGE);
        EXPECT_EQ(g_launcher.modal, Modal::UNINSTALL_CONFIRM);
        EXPECT_TRUE(g_launcher.keep_save) << "the save is kept unless the player says otherwise";
        EXPECT_EQ(g_launcher.desktop_shortcut, 1) << "the default";
    }
    {
        LauncherDir d(nullptr);  // nothing to uninstall: the first-run screen
        d.start({"launcher", "--uninstall-dialog"});
        EXPECT_EQ(g_launcher.screen, Screen::SETUP);
        EXPECT_EQ(g_launcher.modal, Modal::NONE);
    }
}

TEST(LauncherStart, InstalledRunsFromItsFolderWithItsSettings) {
    std::string cfg = kInstalled + "music=0\nmusic_volume=70\nvideo=0\ncheck_updates=\nfullscreen=1\n";
    LauncherDir d(&cfg);
    write_bytes(d.t / "port_settings.cfg", "volume=4\n");
    write_bytes(d.t / "baserom.gba", "not taken when installed");
    d.start();
    Launcher& L = g_launcher;
    EXPECT_FALSE(L.dev_mode);
    EXPECT_TRUE(L.installed);
    EXPECT_EQ(L.screen, Screen::PLAY);
    EXPECT_STREQ(L.install_dir, L.exe_dir);
    EXPECT_EQ(L.music_on, 0);
    EXPECT_EQ(L.music_volume, 70);
    EXPECT_EQ(L.video_on, 0);
    EXPECT_EQ(L.check_updates, 1);  // empty: the default
    EXPECT_EQ(L.fullscreen, 1);
    EXPECT_EQ(config_get_int(&L.port_cfg, "volume", 13), 4);
    EXPECT_STREQ(L.rom_path, "");
}

TEST(LauncherStart, WrongRomAndInstalledZeroMeanSetup) {
    std::string cfg = "installed=0\n";
    LauncherDir d(&cfg);
    write_bytes(d.t / "baserom.gba", "tiny");
    d.start();
    EXPECT_FALSE(g_launcher.installed);
    EXPECT_EQ(g_launcher.rom_ok, 0);
    EXPECT_STREQ(g_launcher.rom_status, ROM_STATUS_BAD);
}


// ---- the window on the offscreen driver -------------------------------------------------

class LauncherSdl : public ::testing::Test {
protected:
    void open(const std::string* cfg) {
        dir = std::make_unique<LauncherDir>(cfg);
        dir->start();
        ASSERT_EQ(launcher_init_window(&g_launcher), 0) << SDL_GetError();
    }
    void TearDown() override {
        launcher_shutdown(&g_launcher);
        // The renderer took its textures with it: the next test's glyphs and icons start anew.
        g_glyph_cache = GlyphCache{};
        g_icon_cache = IconCache{};
    }
    void send(SDL_Event e) { launcher_handle_event(&g_launcher, &e); }
    std::unique_ptr<LauncherDir> dir;
};

TEST_F(LauncherSdl, WindowSizeAndFirstFrameClearsToInk) {
    std::string cfg = kInstalled + "window_w=1008\n";  // the offscreen desktop is 1024 x 768
    open(&cfg);
    int w = 0, h = 0;
    SDL_GetWindowSize(g_launcher.window, &w, &h);
    EXPECT_EQ(w, 1008);
    EXPECT_EQ(h, 567);
    uint32_t flags = SDL_GetWindowFlags(g_launcher.window);
    EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
    // Paint the target another colour first: what is read back after the
    // frame can only be the launcher's own clear.
    SDL_SetRenderDrawColor(g_launcher.renderer, 200, 0, 200, 255);
    SDL_RenderClear(g_launcher.renderer);
    g_launcher.screen = static_cast<Screen>(6);  // a screen value that draws nothing: the clear alone
    EXPECT_TRUE(launcher_frame(&g_launcher));
    // The software renderer keeps the presented frame in its target.
    uint32_t pixel = 0;
    SDL_Rect one{504, 283, 1, 1};
    ASSERT_EQ(SDL_RenderReadPixels(g_launcher.renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4), 0);
    EXPECT_EQ(pixel, 0xFF050A1Fu);
    EXPECT_FLOAT_EQ(g_ui.ui_scale, 1008.0f / 960.0f);
}

// The size of the window the launcher opens, from launcher.cfg "window_w",
// at most the desktop's width (the offscreen driver's is 1024 x 768): a width
// too large for the desktop never keeps the launcher from starting.
TEST_F(LauncherSdl, WindowWidthRule) {
    struct Case {
        const char* cfg;
        int w, h;
    } cases[] = {{"window_w=500\n", 960, 540}, {"window_w=0\n", 960, 540}, {"", 960, 540},
                 {"window_w=960\n", 960, 540}, {"window_w=961\n", 961, 540}, {"window_w=1000\n", 1000, 562},
                 {"window_w=1280\n", 1024, 576}, {"window_w=100000\n", 1024, 576},
                 {"window_w=2147483647\n", 1024, 576}, {"window_w=-2147483648\n", 960, 540}};
    for (const auto& c : cases) {
        std::string cfg = kInstalled + c.cfg;
        open(&cfg);
        int w = 0, h = 0;
        SDL_GetWindowSize(g_launcher.window, &w, &h);
        EXPECT_EQ(w, c.w) << c.cfg;
        EXPECT_EQ(h, c.h) << c.cfg;
        launcher_shutdown(&g_launcher);
    }
}

TEST_F(LauncherSdl, ResizeSavesWidthOnlyWhenInstalledAndWindowed) {
    std::string cfg = kInstalled;
    open(&cfg);
    send(resize_event(1100, 618));
    EXPECT_NE(dir->cfg().find("window_w=1100\n"), std::string::npos);
    g_launcher.fullscreen = 1;
    send(resize_event(1920, 1080));
    EXPECT_EQ(dir->cfg().find("window_w=1920"), std::string::npos);
}

TEST_F(LauncherSdl, ResizeBeforeInstallWritesNothing) {
    open(nullptr);
    send(resize_event(1100, 618));
    EXPECT_FALSE(file_exists(dir->t / "launcher/launcher.cfg"));
}

TEST_F(LauncherSdl, DropIsTakenOnlyOnSetup) {
    open(nullptr);
    send(drop_event(test_rom_path()));
    EXPECT_EQ(g_launcher.rom_ok, 1);
    EXPECT_STREQ(g_launcher.rom_status, ROM_STATUS_OK);
    for (Screen s : {Screen::PROGRESS, Screen::PLAY, Screen::UPDATES, Screen::CHANGELOG, Screen::OPTIONS}) {
        g_launcher.screen = s;
        send(drop_event(dir->t / "other.gba"));
        EXPECT_EQ(std::string(g_launcher.rom_path), test_rom_path());
    }
    g_launcher.screen = Screen::SETUP;
    send(drop_event(dir->exe));
    EXPECT_EQ(g_launcher.rom_ok, 0);
    EXPECT_STREQ(g_launcher.rom_status, ROM_STATUS_BAD);
}

TEST_F(LauncherSdl, MouseEventsFeedTheFrameInput) {
    open(nullptr);
    SDL_Event up{};
    up.type = SDL_MOUSEBUTTONUP;
    up.button.button = SDL_BUTTON_LEFT;
    SDL_Event right{};
    right.type = SDL_MOUSEBUTTONDOWN;
    right.button.button = SDL_BUTTON_RIGHT;
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 2;
    send(up);
    send(right);
    send(wheel);
    send(wheel);
    EXPECT_EQ(g_ui.input.clicked, 1);
    EXPECT_EQ(g_ui.input.right_clicked, 1);
    EXPECT_EQ(g_ui.input.wheel, 4);
    launcher_frame(&g_launcher);  // one frame only
    EXPECT_EQ(g_ui.input.clicked, 0);
    EXPECT_EQ(g_ui.input.wheel, 0);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    send(quit);
    EXPECT_FALSE(launcher_frame(&g_launcher));
}

// The pointer over the design point (x, y) of a 960-wide window, button up.
static int g_pointer_x, g_pointer_y;
static uint32_t pointer_at(int* x, int* y) {
    *x = g_pointer_x;
    *y = g_pointer_y;
    return 0;
}

// Gold pixels of the frame just presented inside the rectangle (pixels).
static int gold_pixels(SDL_Renderer* r, SDL_Rect box) {
    std::vector<uint32_t> px((size_t)box.w * box.h);
    if (SDL_RenderReadPixels(r, &box, SDL_PIXELFORMAT_ARGB8888, px.data(), box.w * 4) != 0) return -1;
    int n = 0;
    for (uint32_t p : px) n += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 150 && (p & 0xFF) < 120;
    return n;
}

TEST_F(LauncherSdl, ToastShowsUntilItsTimeAndTheCloseButtonQuitsWhereItIsShown) {
    open(nullptr);
    Launcher& L = g_launcher;
    SDL_Rect toast{300, 430, 360, 30};
    L.screen = static_cast<Screen>(6);  // nothing below the toast
    launcher_toast(&L, "Couldn't save port_settings.cfg");
    EXPECT_TRUE(launcher_frame(&L));
    EXPECT_GT(gold_pixels(L.renderer, toast), 50);
    L.toast_until_ms = SDL_GetTicks() - 1;
    EXPECT_TRUE(launcher_frame(&L));
    EXPECT_EQ(gold_pixels(L.renderer, toast), 0);

    g_ui.read_mouse = pointer_at;
    g_pointer_x = 915;  // inside the close button at (894, 14), 42 x 42
    g_pointer_y = 35;
    // The frame draws its close button on SETUP and on PROGRESS unless an
    // uninstall runs; the home tabs and the options screen have the same
    // button in their header; a screen value that draws nothing has none.
    struct Case { Screen screen; JobKind job; JobState state; bool quits; } cases[] = {
        {static_cast<Screen>(6), JOB_INSTALL, JOB_DONE, false},
        {Screen::PLAY, JOB_INSTALL, JOB_DONE, true},
        {Screen::OPTIONS, JOB_INSTALL, JOB_DONE, true},
        {Screen::PROGRESS, JOB_UNINSTALL, JOB_RUNNING, false},  // no way out mid-uninstall
        {Screen::PROGRESS, JOB_UNINSTALL, JOB_DONE, true},
        {Screen::PROGRESS, JOB_INSTALL, JOB_RUNNING, true},
        {Screen::SETUP, JOB_INSTALL, JOB_DONE, true},
    };
    for (const Case& c : cases) {
        g_install_job.kind = c.job;
        g_install_job.state.store(c.state);
        L.screen = c.screen;
        L.quit_requested = false;
        EXPECT_TRUE(launcher_frame(&L));  // hovering is not clicking
        SDL_Event up{};
        up.type = SDL_MOUSEBUTTONUP;
        up.button.button = SDL_BUTTON_LEFT;
        up.button.x = g_pointer_x;
        up.button.y = g_pointer_y;
        send(up);
        EXPECT_EQ(launcher_frame(&L), !c.quits) << (int)c.screen << " job " << c.job << " state " << c.state;
    }
    // A release over the button counts even when the pointer moved on before
    // the frame was drawn (on a busy machine both wait in one batch of events).
    L.screen = Screen::PLAY;
    L.quit_requested = false;
    g_install_job.kind = JOB_INSTALL;
    g_install_job.state.store(JOB_DONE);
    SDL_Event up{};
    up.type = SDL_MOUSEBUTTONUP;
    up.button.button = SDL_BUTTON_LEFT;
    up.button.x = 915;
    up.button.y = 35;
    send(up);
    g_pointer_x = 0;  // off the button (and off the window's drag strip) by the frame
    g_pointer_y = 300;
    EXPECT_FALSE(launcher_frame(&L)) << "the release over the close button was lost";
    g_install_job.state.store(JOB_DONE);
    L.screen = Screen::SETUP;  // shutdown then waits for no job
    g_ui.read_mouse = nullptr;
}

// A report that no start has shown yet: the toast names it with OPEN REPORT,
// which hands the report to the system's viewer; the next start is quiet.
TEST_F(LauncherSdl, ALastRunsCrashReportIsOfferedOnceWithOpenReport) {
    dir = std::make_unique<LauncherDir>(nullptr);
    ASSERT_TRUE(write_bytes(dir->t / "crash-20261219-002411.txt", "report"));
    ASSERT_TRUE(write_bytes(dir->t / "crash-20261219-002411.unseen", ""));
#ifndef _WIN32
    fs::create_directories(dir->t / "bin");
    write_bytes(dir->t / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + dir->t.path +
                                             "/opened.tmp\"\nmv \"" + dir->t.path + "/opened.tmp\" \"" + dir->t.path +
                                             "/opened\"\n");
    fs::permissions(dir->t / "bin/xdg-open", fs::perms::owner_all);
    std::string old_path = getenv("PATH");
    setenv("PATH", (dir->t.path + "/bin:" + old_path).c_str(), 1);
#endif
    dir->start();
    ASSERT_EQ(launcher_init_window(&g_launcher), 0) << SDL_GetError();
    Launcher& L = g_launcher;
    L.screen = static_cast<Screen>(6);  // nothing below the toast
    EXPECT_STREQ(L.toast_text, "The launcher closed unexpectedly last time");
    EXPECT_EQ(std::string(L.toast_report), dir->t.path + "\\crash-20261219-002411.txt");
    EXPECT_GT(L.toast_until_ms, SDL_GetTicks() + LAUNCHER_TOAST_MS);  // long enough to be clicked
    EXPECT_FALSE(file_exists(dir->t / "crash-20261219-002411.unseen"));
    EXPECT_TRUE(launcher_frame(&L));
    EXPECT_GT(gold_pixels(L.renderer, SDL_Rect{250, 430, 300, 30}), 50);
#ifndef _WIN32
    // OPEN REPORT sits at the toast's right end, 150 wide, 8 in from its edge.
    float w = text_width(FONT_BOLD_ITALIC, 15, L.toast_text, 0.5f) + 40 + 162;
    g_ui.read_mouse = pointer_at;
    g_pointer_x = static_cast<int>((UI_DESIGN_W + w) / 2 - 8 - 75);
    g_pointer_y = 446;
    EXPECT_TRUE(launcher_frame(&L));
    SDL_Event up{};
    up.type = SDL_MOUSEBUTTONUP;
    up.button.button = SDL_BUTTON_LEFT;
    up.button.x = g_pointer_x;
    up.button.y = g_pointer_y;
    send(up);
    EXPECT_TRUE(launcher_frame(&L));
    g_ui.read_mouse = nullptr;
    EXPECT_EQ(L.modal, Modal::NONE) << L.modal_text;
    for (int i = 0; i < 1000 && !file_exists(dir->t / "opened"); i++) SDL_Delay(20);
    EXPECT_EQ(read_bytes(dir->t / "opened"), "1\n" + dir->t.path + "/crash-20261219-002411.txt\n");
    EXPECT_LT(L.toast_until_ms, SDL_GetTicks());  // the toast closed
    setenv("PATH", old_path.c_str(), 1);
#endif
    auto next = std::make_unique<Launcher>();  // the next start, beside this window
    const char* args[] = {"launcher"};
    launcher_init_state(next.get(), 1, const_cast<char**>(args), dir->exe.c_str());
    EXPECT_STREQ(next->toast_report, "");
}

TEST_F(LauncherSdl, KeyTable) {
    std::string cfg = kInstalled;
    open(&cfg);
    Launcher& L = g_launcher;
    write_bytes(dir->t / "port_settings.cfg", "bind_key_0=99\n");
    load_settings(&L);

    // Capture: a key binds, Escape cancels, nothing else happens either way.
    L.capture_key_slot = 1;
    L.screen = Screen::OPTIONS;
    send(key_event(SDLK_ESCAPE));
    EXPECT_EQ(L.capture_key_slot, 0);
    EXPECT_EQ(L.screen, Screen::OPTIONS);
    EXPECT_EQ(config_get_int(&L.port_cfg, "bind_key_0", 0), 99);
    L.capture_key_slot = 3;
    send(key_event(SDLK_q));
    EXPECT_EQ(L.capture_key_slot, 0);
    EXPECT_NE(read_bytes(dir->t / "port_settings.cfg").find("bind_key_2=113\n"), std::string::npos);

    // Escape goes back; Return alone does nothing without a dialog.
    struct Nav {
        Screen from, previous, to;
    } nav[] = {{Screen::OPTIONS, Screen::PLAY, Screen::PLAY},
               {Screen::UPDATES, Screen::PLAY, Screen::PLAY},
               {Screen::CHANGELOG, Screen::UPDATES, Screen::UPDATES},
               {Screen::CHANGELOG, Screen::PLAY, Screen::PLAY},
               {Screen::PLAY, Screen::PLAY, Screen::PLAY},
               {Screen::SETUP, Screen::PLAY, Screen::SETUP},
               {Screen::PROGRESS, Screen::PLAY, Screen::PROGRESS}};
    for (const auto& n : nav) {
        L.screen = n.from;
        L.previous_screen = n.previous;
        send(key_event(SDLK_ESCAPE));
        EXPECT_EQ(L.screen, n.to) << static_cast<int>(n.from);
        L.screen = n.from;
        send(key_event(SDLK_RETURN));
        EXPECT_EQ(L.screen, n.from);
    }

    // A dialog: Escape closes it only; Return closes it.
    L.screen = Screen::OPTIONS;
    L.modal = Modal::MESSAGE;
    send(key_event(SDLK_ESCAPE));
    EXPECT_EQ(L.modal, Modal::NONE);
    EXPECT_EQ(L.screen, Screen::OPTIONS);
    L.modal = Modal::UNINSTALL_CONFIRM;
    send(key_event(SDLK_RETURN));
    EXPECT_EQ(L.modal, Modal::NONE);
    EXPECT_EQ(L.fullscreen, 0);

    // Alt+Return toggles fullscreen and saves it when installed.
    send(key_event(SDLK_RETURN, KMOD_LALT));
    EXPECT_EQ(L.fullscreen, 1);
    EXPECT_NE(dir->cfg().find("fullscreen=1\n"), std::string::npos);
    send(key_event(SDLK_RETURN, KMOD_RALT));
    EXPECT_EQ(L.fullscreen, 0);
    EXPECT_NE(dir->cfg().find("fullscreen=0\n"), std::string::npos);
}

TEST_F(LauncherSdl, KeyCaptureSaveFailureShowsAToast) {
    std::string cfg = kInstalled;
    open(&cfg);
    Launcher& L = g_launcher;
    text_copy(L.port_cfg.path, (dir->t / "no such folder/port_settings.cfg").c_str());
    L.capture_key_slot = 1;
    send(key_event(SDLK_z));
    EXPECT_STREQ(L.toast_text, "Couldn't save port_settings.cfg");
    EXPECT_GT(L.toast_until_ms, 0u);
    EXPECT_EQ(config_get_int(&L.port_cfg, "bind_key_0", 0), SDLK_z);  // still changed in memory
}

TEST_F(LauncherSdl, AltReturnBeforeInstallSavesNothing) {
    open(nullptr);
    send(key_event(SDLK_RETURN, KMOD_LALT));
    EXPECT_EQ(g_launcher.fullscreen, 1);
    EXPECT_FALSE(file_exists(dir->t / "launcher/launcher.cfg"));
}

TEST_F(LauncherSdl, GameEndRestoresAndReloadsSettings) {
    std::string cfg = kInstalled;
    open(&cfg);
    Launcher& L = g_launcher;
    std::string program = test_program_path(CHILD_HELPER);
    L.game_process = platform_start_process(program.c_str(), L.install_dir);  // exits at once
    ASSERT_NE(L.game_process, nullptr);
    write_bytes(dir->t / "port_settings.cfg", "volume=2\n");  // what the game changed
    for (int i = 0; i < 300 && L.game_process; i++) launcher_frame(&L);
    EXPECT_EQ(L.game_process, nullptr);
    EXPECT_EQ(config_get_int(&L.port_cfg, "volume", 13), 2);
}

// ---- hit test --------------------------------------------------------------------------

TEST(LauncherWindowWidth, ClampedToTheDesktopNeverRefused) {
    struct Case {
        const char* value;
        int max_w, want;
    } cases[] = {{"1280", 1920, 1280}, {"100000", 1920, 1920}, {"2147483647", 2560, 2560},
                 {"2147483647", 0, 16384}, {"5000", 900, 960}, {"-1", 1920, 960}, {"abc", 1920, 960}};
    for (const Case& c : cases) {
        LauncherConfig cfg{};
        std::string text = std::string("window_w=") + c.value + "\n";
        TempDir t;
        write_bytes(t / "l.cfg", text);
        config_load(&cfg, (t / "l.cfg").c_str());
        EXPECT_EQ(launcher_window_width(&cfg, c.max_w), c.want) << c.value << " " << c.max_w;
    }
}

TEST(LauncherWindowWidth, TheDisplayScaleFollowsItsDpi) {
    struct Case {
        float dpi, want;
    } cases[] = {{0, 1}, {-5, 1}, {96, 1}, {119, 1}, {120, 1.25f}, {144, 1.5f}, {192, 2}, {200, 2},
                 {288, 3}, {1000, 4}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(launcher_scale_for_dpi(c.dpi), c.want) << c.dpi;
}

TEST(LauncherHitTest, Table) {
    struct Case {
        int x, y, w, h;
        bool fullscreen;
        SDL_HitTestResult want;
    } cases[] = {
        {0, 0, 960, 540, false, SDL_HITTEST_RESIZE_TOPLEFT},
        {959, 0, 960, 540, false, SDL_HITTEST_RESIZE_TOPRIGHT},
        {5, 539, 960, 540, false, SDL_HITTEST_RESIZE_BOTTOMLEFT},
        {954, 534, 960, 540, false, SDL_HITTEST_RESIZE_BOTTOMRIGHT},
        {400, 5, 960, 540, false, SDL_HITTEST_RESIZE_TOP},
        {400, 534, 960, 540, false, SDL_HITTEST_RESIZE_BOTTOM},
        {0, 300, 960, 540, false, SDL_HITTEST_RESIZE_LEFT},
        {955, 300, 960, 540, false, SDL_HITTEST_RESIZE_RIGHT},
        {400, 6, 960, 540, false, SDL_HITTEST_DRAGGABLE},
        {829, 59, 960, 540, false, SDL_HITTEST_DRAGGABLE},
        {830, 30, 960, 540, false, SDL_HITTEST_NORMAL},   // the header's buttons
        {400, 60, 960, 540, false, SDL_HITTEST_NORMAL},
        {400, 79, 1280, 720, false, SDL_HITTEST_DRAGGABLE},  // the strip scales: 80 px high at 1280
        {400, 80, 1280, 720, false, SDL_HITTEST_NORMAL},
        {1106, 40, 1280, 720, false, SDL_HITTEST_DRAGGABLE},
        {1107, 40, 1280, 720, false, SDL_HITTEST_NORMAL},
        {0, 0, 1920, 1080, true, SDL_HITTEST_DRAGGABLE},   // fullscreen: no resize borders
        {1919, 1079, 1920, 1080, true, SDL_HITTEST_NORMAL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(launcher_hit_test(c.x, c.y, c.w, c.h, c.fullscreen), c.want)
            << c.x << "," << c.y << " in " << c.w << "x" << c.h;
    }
}

// One window per game folder: a second launcher started on it asks the
// first one's window to the front and leaves; the first answers in its next
// frame, and lets the folder go at shutdown.
TEST_F(LauncherSdl, ASecondLauncherOnTheSameFolderBringsTheFirstToTheFront) {
    open(&kInstalled);
    ASSERT_TRUE(launcher_claim_window(&g_launcher));
    const std::string lock = dir->t / LAYOUT_WINDOW_LOCK, raise = dir->t / LAYOUT_RAISE_REQUEST;
    EXPECT_TRUE(file_exists(lock));
    {
        SCOPED_TRACE("the second launcher");
        int held = 0;
        EXPECT_EQ(platform_lock_file(lock.c_str(), &held), nullptr);
        EXPECT_EQ(held, 1);
        write_bytes(raise, "");  // what launcher_claim_window leaves when it finds the lock held
    }
    SDL_MinimizeWindow(g_launcher.window);
    launcher_frame(&g_launcher);
    EXPECT_FALSE(file_exists(raise));  // answered
    launcher_shutdown(&g_launcher);
    EXPECT_FALSE(file_exists(lock));
}

TEST(LauncherStart, ASecondLauncherFindingTheWindowLockHeldAsksAndLeaves) {
    LauncherDir d(&kInstalled);
    const std::string lock = d.t / LAYOUT_WINDOW_LOCK, raise = d.t / LAYOUT_RAISE_REQUEST;
    PlatformLock* first = platform_lock_file(lock.c_str(), nullptr);
    ASSERT_NE(first, nullptr);
    d.start();
    EXPECT_FALSE(launcher_claim_window(&g_launcher));
    EXPECT_TRUE(file_exists(raise));
    platform_unlock_file(first, 1);
    LauncherDir fresh(nullptr);  // not installed: no folder of its own to hold
    fresh.start();
    EXPECT_TRUE(launcher_claim_window(&g_launcher));
    EXPECT_FALSE(file_exists(fresh.t / LAYOUT_WINDOW_LOCK));
}
