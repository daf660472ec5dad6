// Start-up, the event loop, one frame, shutdown.
#include "core/launcher.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/text.h"
#include "core/crash.h"
#include "core/frame_pace.h"
#include "core/navigation.h"
#include "install/headless.h"
#include "install/install.h"
#include "media/media_assets.h"
#include "media/music.h"
#include "media/video.h"
#include "net/catalogue.h"
#include "platform/platform.h"
#include "rom/rom.h"
#include "ui/focus.h"
#include "ui/screens/screens.h"
#include "ui/widgets.h"
#include "vorlix_settings.h"

Launcher g_launcher;

namespace {

constexpr int HIT_BORDER = 6;

// A start-up failure: on standard error too, since the message box itself
// can fail (no display) and would leave the user with nothing.
void launcher_fatal(const char* text) {
    fprintf(stderr, "Vorlix Launcher: %s\n", text);
    platform_message_box("Vorlix Launcher", text);
}

// Flag: SDL fell back to a video driver without a screen (it does so when no
// display can be reached) although no one asked for it by name.
bool launcher_video_is_headless() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0)) return false;
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    return !asked || !strstr(asked, driver);
}

FramePacer g_frame_pacer;
PlatformLock* g_window_lock;  // held while this launcher's window is the game folder's

}  // namespace

static void launcher_video_scale_mode(const Launcher* L);

// ---- [SECTION] settings --------------------------------------------------------------

void load_settings(Launcher* L) {
    char path[LAUNCHER_PATH_SIZE];
    // A path that does not fit loads nothing (and is never saved to), rather than a shorter one.
    config_load(&L->launcher_cfg, path_join(path, sizeof path, L->install_dir, LAYOUT_LAUNCHER_CFG) ? path : "");
    config_load(&L->port_cfg, path_join(path, sizeof path, L->install_dir, LAYOUT_PORT_CFG) ? path : "");
    L->music_on = config_get_int(&L->launcher_cfg, "music", 1);
    L->music_volume = config_get_int(&L->launcher_cfg, "music_volume", 50);
    L->video_on = config_get_int(&L->launcher_cfg, "video", 1);
    L->check_updates = config_get_int(&L->launcher_cfg, "check_updates", 1);
    L->fullscreen = config_get_int(&L->launcher_cfg, "fullscreen", 0);
    L->desktop_shortcut = config_get_int(&L->launcher_cfg, "desktop_shortcut", 1);
}

void save_launcher_settings(Launcher* L) {
    if (!L->installed) return;
    config_set_int(&L->launcher_cfg, "music", L->music_on);
    config_set_int(&L->launcher_cfg, "music_volume", L->music_volume);
    config_set_int(&L->launcher_cfg, "video", L->video_on);
    config_set_int(&L->launcher_cfg, "check_updates", L->check_updates);
    config_set_int(&L->launcher_cfg, "fullscreen", L->fullscreen);
    config_set_int(&L->launcher_cfg, "desktop_shortcut", L->desktop_shortcut);
    config_save(&L->launcher_cfg);
}

// ---- [SECTION] start-up --------------------------------------------------------------

void launcher_choose_rom(Launcher* L, const char* path) {
    text_copy(L->rom_path, path);
    RomCheck check;
    L->rom_ok = rom_check(L->rom_path, &check);
    text_copy(L->rom_reason, check.reason);
    text_copy(L->rom_status, L->rom_ok ? ROM_STATUS_OK : ROM_STATUS_BAD);
}

void launcher_init_state(Launcher* L, int argc, char** argv, const char* exe_path) {
    memset(L, 0, sizeof *L);
    bool uninstall_dialog = false;
    for (int i = 1; i < argc; i++) {
        if (argv[i] && strcmp(argv[i], "--dev") == 0) L->dev_mode = true;
        if (argv[i] && strcmp(argv[i], INSTALL_UNINSTALL_DIALOG_SWITCH) == 0) uninstall_dialog = true;
    }
    text_copy(L->exe_path, exe_path);
    if (!path_parent(L->exe_dir, sizeof L->exe_dir, exe_path)) text_copy(L->exe_dir, exe_path);
    crash_reports_tidy(L->exe_dir, L->toast_report, sizeof L->toast_report);

    auto probe = std::make_unique<LauncherConfig>();
    char path[LAUNCHER_PATH_SIZE];
    config_load(probe.get(), path_join(path, sizeof path, L->exe_dir, LAYOUT_LAUNCHER_CFG) ? path : "");
    L->installed = config_get_int(probe.get(), "installed", 0) != 0;

    if (L->installed) {
        text_copy(L->install_dir, L->exe_dir);
        if (probe->path[0]) config_remove_stale_temps(probe->path);  // what killed saves left beside it
        load_settings(L);
        L->screen = Screen::PLAY;
        if (uninstall_dialog) {  // started from Apps & features: the dialog over the launcher's options
            L->screen = Screen::OPTIONS;
            L->options_page = LAUNCHER_OPTIONS_PAGE;
            L->keep_save = true;
            L->modal = Modal::UNINSTALL_CONFIRM;
        }
        return;
    }
    platform_default_install_dir(L->install_dir, sizeof L->install_dir);
    L->music_on = 1;
    L->music_volume = 50;
    L->video_on = 1;
    L->desktop_shortcut = 1;
    L->screen = Screen::SETUP;
    if (path_join(path, sizeof path, L->exe_dir, LAYOUT_BASEROM) && platform_path_exists(path)) launcher_choose_rom(L, path);
}

bool launcher_claim_window(Launcher* L) {
    char lock[LAUNCHER_PATH_SIZE], raise[LAUNCHER_PATH_SIZE];
    if (!L->installed || g_window_lock || !path_join(lock, sizeof lock, L->install_dir, LAYOUT_WINDOW_LOCK) ||
        !path_join(raise, sizeof raise, L->install_dir, LAYOUT_RAISE_REQUEST))
        return true;
    int held = 0;
    g_window_lock = platform_lock_file(lock, &held);
    if (g_window_lock || !held) return true;
    PlatformFile request(platform_open_file(raise, "wb"));
    return false;
}

int launcher_window_width(const LauncherConfig* cfg, int max_w) {
    constexpr int WIDEST = 16384;  // when the desktop's size is unknown
    if (max_w <= 0 || max_w > WIDEST) max_w = WIDEST;
    int w = config_get_int(cfg, "window_w", LAUNCHER_MIN_W);
    if (w > max_w) w = max_w;
    return w < LAUNCHER_MIN_W + 1 ? LAUNCHER_MIN_W : w;
}

// Window units per design unit. On Windows SDL's units are DPI-scaled points
// already; elsewhere the display's DPI over 96, from 1.25 up in quarter steps
// (so a display reported at 100 to 119 DPI keeps the design size).
float launcher_scale_for_dpi(float ddpi) {
    if (!(ddpi >= 120)) return 1.0f;
    float s = static_cast<float>(static_cast<int>(ddpi / 96 * 4 + 0.5f)) / 4;
    return s > 4 ? 4.0f : s;
}

static float launcher_display_scale() {
    if (platform_window_units_scaled()) return 1.0f;
    float ddpi = 0;
    return SDL_GetDisplayDPI(0, &ddpi, nullptr, nullptr) == 0 ? launcher_scale_for_dpi(ddpi) : 1.0f;
}

// The widest 16:9 window the usable desktop holds, in window units; 0 when SDL can't tell.
static int launcher_desktop_max_width() {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return 0;
    long long by_height = static_cast<long long>(usable.h) * 16 / 9;
    return static_cast<int>(usable.w < by_height ? usable.w : by_height);
}

static SDL_HitTestResult SDLCALL launcher_hit_test_cb(SDL_Window* win, const SDL_Point* p, void*) {
    int w = 0, h = 0;
    SDL_GetWindowSize(win, &w, &h);
    bool fullscreen = (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN) != 0;
    return launcher_hit_test(p->x, p->y, w, h, fullscreen);
}

static SDL_Texture* launcher_make_video_texture(SDL_Renderer* r) {
    // XRGB: the decoders leave the fourth byte undefined, and the backdrop blends the frame.
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, DESIGN_W, DESIGN_H);
    if (!t) return nullptr;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(t, nullptr, &pixels, &pitch) == 0) {
        memset(pixels, 0, static_cast<size_t>(pitch) * DESIGN_H);
        SDL_UnlockTexture(t);
    }
    return t;
}

// Video, then music; without a decoder or a sound device they stay black or silent.
static void launcher_start_media(const Launcher* L) {
    EmbeddedAsset clip = video_embedded_clip(), intro = music_embedded_intro(), loop = music_embedded_loop();
    video_start(clip.data, clip.size, DESIGN_W, DESIGN_H);
    if (!L->video_on) video_set_paused(1);
    music_set_volume(L->music_volume);
    music_set_muted(L->music_on == 0);
    music_start(intro.data, intro.size, loop.data, loop.size);
}

// The launcher's window, hidden until the first frame: its size from
// launcher.cfg at L->window_scale, its minimum size and its drag areas.
static SDL_Window* launcher_open_window(Launcher* L) {
    // A stored width beyond the desktop (or absurd) is only a preference: clamped, never refused.
    // launcher.cfg keeps the width in design-sized units; the window takes it times the scale.
    float s = L->window_scale;
    int w = launcher_window_width(&L->launcher_cfg, static_cast<int>(launcher_desktop_max_width() / s));
    w = static_cast<int>(w * s + 0.5f);
    SDL_Window* window = SDL_CreateWindow("Tarvelo Vorlix", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, w * 9 / 16,
                                          SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE |
                                              SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return nullptr;
    SDL_SetWindowMinimumSize(window, static_cast<int>(LAUNCHER_MIN_W * s + 0.5f),
                             static_cast<int>(LAUNCHER_MIN_H * s + 0.5f));
    SDL_SetWindowHitTest(window, launcher_hit_test_cb, nullptr);
    return window;
}

static bool launcher_renderer_is_software(SDL_Renderer* r) {
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(r, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
}

// The renderer, with what an earlier start found out about this machine's
// accelerated renderer (launcher.cfg "renderer" for "renderer_setup"); a new
// answer is remembered once installed.
static SDL_Renderer* launcher_create_renderer(Launcher* L) {
    UiRendererChoice choice{};
    ui_renderer_setup_id(choice.setup_id, sizeof choice.setup_id);
    bool same_setup = strcmp(config_get_string(&L->launcher_cfg, "renderer_setup", ""), choice.setup_id) == 0;
    const char* memo = config_get_string(&L->launcher_cfg, "renderer", "");
    if (same_setup) choice.memo = strcmp(memo, "software") == 0 ? UI_MEMO_SOFTWARE
                                  : strcmp(memo, "accelerated") == 0 ? UI_MEMO_ACCELERATED : UI_MEMO_NONE;
    SDL_Renderer* r = ui_create_renderer(L->window, &choice);
    if (r) SDL_Log("Vorlix Launcher: %s", choice.why);
    if (r && choice.accelerated_tried && launcher_renderer_is_software(r)) {
        // The window held the accelerated renderer that was asked and let go,
        // and keeps what it left behind: under Wine its Direct3D drawable
        // made every present cost the X server four times as much. The
        // software renderer gets a window of its own.
        SDL_DestroyRenderer(r);
        SDL_DestroyWindow(L->window);
        L->window = launcher_open_window(L);
        UiRendererChoice again = choice;
        again.memo = UI_MEMO_SOFTWARE;
        r = L->window ? ui_create_renderer(L->window, &again) : nullptr;
    }
    if (r && L->installed && choice.learned != UI_MEMO_NONE && (choice.learned != choice.memo || !same_setup)) {
        config_set_string(&L->launcher_cfg, "renderer", choice.learned == UI_MEMO_SOFTWARE ? "software" : "accelerated");
        config_set_string(&L->launcher_cfg, "renderer_setup", choice.setup_id);
        config_save(&L->launcher_cfg);  // best effort: without it the next start asks again
    }
    return r;
}

int launcher_init_window(Launcher* L) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Windows: without it a borderless window gets no sizing frame, and edge drags do nothing.
    SDL_SetHint("SDL_BORDERLESS_RESIZABLE_STYLE", "1");
    // Windows: window sizes in DPI-scaled points, and SDL follows WM_DPICHANGED
    // (the manifest's per-monitor awareness alone leaves the window unscaled).
    SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        launcher_fatal(SDL_GetError());
        return -1;
    }
    if (launcher_video_is_headless()) {
        launcher_fatal("Can't open a window: no display was found.");
        return -1;
    }
    L->window_scale = launcher_display_scale();
    L->window = launcher_open_window(L);
    if (!L->window) {
        launcher_fatal(SDL_GetError());
        return -1;
    }
    L->renderer = launcher_create_renderer(L);
    if (!L->window || !L->renderer) {
        launcher_fatal(SDL_GetError());
        return -1;
    }
    // After the renderer: an OpenGL one makes SDL create the native window
    // anew, which would drop the sizing procedure.
    platform_window_setup(L->window);
    const unsigned char* fonts[UI_FONT_COUNT];
    ui_embedded_fonts(fonts);
    if (ui_init(L->window, L->renderer, fonts) != 0) {
        launcher_fatal("Font error");
        return -1;
    }
    EmbeddedAsset logo = ui_embedded_logo(), sprite = ui_embedded_sprite();
    L->logo_texture = load_png_texture(logo.data, logo.size, 0);
    L->sprite_texture = load_png_texture(sprite.data, sprite.size, 1);
    L->video_texture = launcher_make_video_texture(L->renderer);
    launcher_video_scale_mode(L);
    g_ui.video_texture = L->video_texture;  // the backdrop shows it while video_on
    g_ui.video_on = &L->video_on;
    g_ui.video_upload = video_upload_frame;
    g_ui.video_take = video_trade_frame;

    if (L->fullscreen) SDL_SetWindowFullscreen(L->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (L->toast_report[0]) {
        char report[LAUNCHER_PATH_SIZE];
        text_copy(report, L->toast_report);
        launcher_toast_report(L, report);
    }
    SDL_ShowWindow(L->window);
    return 0;
}

// What the first frame does not need: the video and music (their decoders
// would compete with it for the processor) and the release fetch. The loop
// starts them once the first frame is on screen.
uint32_t launcher_video_wake_event() {
    static uint32_t wake = 0;
    static bool asked = false;
    if (!asked) {
        asked = true;
        wake = SDL_RegisterEvents(1);
        if (wake == static_cast<uint32_t>(-1)) wake = 0;
    }
    return wake;
}

void launcher_start_background(Launcher* L) {
    // Sound and controllers come after the first frame, which needs neither
    // (their drivers load first: a controller's hid and dinput under Wine).
    // Without a sound device the launcher still runs, silently; without
    // controller support, by the keys and the mouse.
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    video_set_wake_event(launcher_video_wake_event());  // a new video frame wakes the loop
    launcher_start_media(L);
    if (!L->installed || L->check_updates) start_release_fetch();
}

// ---- [SECTION] window and input ------------------------------------------------------

SDL_HitTestResult launcher_hit_test(int x, int y, int w, int h, bool fullscreen) {
    if (!fullscreen) {
        bool top = y < HIT_BORDER, bottom = y >= h - HIT_BORDER;
        bool left = x < HIT_BORDER, right = x >= w - HIT_BORDER;
        if (top && left) return SDL_HITTEST_RESIZE_TOPLEFT;
        if (top && right) return SDL_HITTEST_RESIZE_TOPRIGHT;
        if (bottom && left) return SDL_HITTEST_RESIZE_BOTTOMLEFT;
        if (bottom && right) return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
        if (top) return SDL_HITTEST_RESIZE_TOP;
        if (bottom) return SDL_HITTEST_RESIZE_BOTTOM;
        if (left) return SDL_HITTEST_RESIZE_LEFT;
        if (right) return SDL_HITTEST_RESIZE_RIGHT;
    }
    float s = w / float(DESIGN_W);
    if (y < 60.0f * s && x < w - 130.0f * s) return SDL_HITTEST_DRAGGABLE;
    return SDL_HITTEST_NORMAL;
}

void launcher_toast(Launcher* L, const char* text) {
    text_copy(L->toast_text, text);
    L->toast_report[0] = '\0';
    L->toast_until_ms = SDL_GetTicks() + LAUNCHER_TOAST_MS;
    ui_request_redraw();
}

void launcher_toast_report(Launcher* L, const char* report) {
    launcher_toast(L, CRASH_TOAST_TEXT);
    text_copy(L->toast_report, report);
    L->toast_until_ms = SDL_GetTicks() + LAUNCHER_REPORT_TOAST_MS;
}

void launcher_apply_fullscreen(Launcher* L) {
    if (L->window) SDL_SetWindowFullscreen(L->window, L->fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void launcher_handle_key(Launcher* L, SDL_Keycode key, uint16_t mod) { nav_handle_key(L, key, mod); }

// A click on the window shows it is on screen. Where the system still calls
// it minimized (a restore that went astray: without a window manager, Wine
// leaves a minimized window on screen), frames would stop for good; the
// window is restored so they go on.
static void launcher_window_takes_input(Launcher* L) {
    if (!L->window || L->game_process || !(SDL_GetWindowFlags(L->window) & SDL_WINDOW_MINIMIZED)) return;
    SDL_Log("Vorlix Launcher: a click on a window marked minimized; restoring it");
    SDL_RestoreWindow(L->window);
}

void launcher_handle_event(Launcher* L, const SDL_Event* e) {
    if (nav_handle_event(L, e)) return;  // controllers (and the mouse hiding the focus ring, which goes on below)
    switch (e->type) {
    case SDL_QUIT:
        L->quit_requested = true;
        break;
    case SDL_WINDOWEVENT:
        if (e->window.event == SDL_WINDOWEVENT_MINIMIZED) SDL_Log("Vorlix Launcher: window minimized");
        if (e->window.event == SDL_WINDOWEVENT_RESTORED) SDL_Log("Vorlix Launcher: window restored");
        if (e->window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            ui_update_layout();
            launcher_video_scale_mode(L);
            if (!L->fullscreen && L->installed) {
                float s = L->window_scale > 0 ? L->window_scale : 1.0f;
                config_set_int(&L->launcher_cfg, "window_w", static_cast<int>(e->window.data1 / s + 0.5f));
                config_save(&L->launcher_cfg);  // best effort: the size is only a preference
            }
        }
        break;
    case SDL_KEYDOWN:
        launcher_handle_key(L, e->key.keysym.sym, e->key.keysym.mod);
        break;
    case SDL_MOUSEBUTTONDOWN:
        launcher_window_takes_input(L);
        if (e->button.button == SDL_BUTTON_RIGHT) g_ui.input.right_clicked = 1;
        break;
    case SDL_MOUSEBUTTONUP:
        launcher_window_takes_input(L);
        if (e->button.button == SDL_BUTTON_LEFT) ui_note_click(e->button.x, e->button.y);
        break;
    case SDL_MOUSEWHEEL:
        g_ui.input.wheel += e->wheel.y;
        break;
    case SDL_DROPFILE:
        if (L->screen == Screen::SETUP && e->drop.file) launcher_choose_rom(L, e->drop.file);
        SDL_free(e->drop.file);
        break;
    default:
        break;
    }
}

// ---- [SECTION] loop and shutdown -----------------------------------------------------

// While the game runs nothing is drawn: look for its end every 100 ms.
// Returns true while it still runs.
static bool launcher_poll_game(Launcher* L) {
    if (!platform_wait_process(L->game_process, 0)) {
        SDL_Delay(100);
        return true;
    }
    platform_close_process(L->game_process);
    L->game_process = nullptr;
    music_pause(0);
    if (L->video_on) video_set_paused(0);
    if (L->window) {
        SDL_RestoreWindow(L->window);
        SDL_RaiseWindow(L->window);
    }
    load_settings(L);  // the game may have changed port_settings.cfg
    return false;
}

// The toast; a report toast has OPEN REPORT at its right end, which opens
// the report and closes the toast.
static void launcher_draw_toast(Launcher* L) {
    uint32_t now = SDL_GetTicks();
    if (!L->toast_text[0] || now > L->toast_until_ms) return;
    ui_request_redraw_in(L->toast_until_ms - now + 1);  // the frame without it
    constexpr float BUTTON_W = 150;
    bool report = L->toast_report[0] != '\0';
    float t = text_width(FONT_BOLD_ITALIC, 15, L->toast_text, 0.5f);
    float w = t + 40 + (report ? BUTTON_W + 12 : 0);
    float x = (UI_DESIGN_W - w) / 2;
    draw_slanted_panel(x, 426, w, 40, COLOR_INK, 3, 0, COLOR_INK);
    draw_text(FONT_BOLD_ITALIC, 15, x + 20, 437, COLOR_GOLD, L->toast_text, 0.5f);
    if (report && slant_button(x + w - BUTTON_W - 8, 430, BUTTON_W, 32, "OPEN REPORT", -1, COLOR_BLUE,
                               COLOR_WHITE, 14, true)) {
        char msg[256] = "";
        if (platform_shell_open_file(L->toast_report, msg, sizeof msg) != 1) {
            text_copy(L->modal_title, "CAN'T OPEN THE REPORT");
            text_copy(L->modal_text, msg);
            L->modal = Modal::MESSAGE;
        }
        L->toast_until_ms = SDL_GetTicks() - 1;
    }
}

// The setup and progress screens have no header of their own, so the frame
// draws their close button; not while an uninstall is still running.
static bool launcher_close_button_shown(const Launcher* L) {
    if (L->screen == Screen::SETUP) return true;
    if (L->screen != Screen::PROGRESS) return false;
    return !(g_install_job.kind == JOB_UNINSTALL && g_install_job.state.load() == JOB_RUNNING);
}

static bool launcher_screen_has_backdrop(const Launcher* L) {
    return static_cast<int>(L->screen) >= 0 && L->screen <= Screen::OPTIONS;
}

// Flag: the design space, scaled, fills every output pixel (a fill of it
// covers whole pixels from 0 to the truncated far edge).
static bool launcher_design_covers_output(const Launcher* L) {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(L->renderer, &w, &h) != 0) return false;
    return g_ui.ui_offset_x == 0.0f && g_ui.ui_offset_y == 0.0f && static_cast<int>(UI_DESIGN_W * g_ui.ui_scale) >= w &&
           static_cast<int>(UI_DESIGN_H * g_ui.ui_scale) >= h;
}

// The video is stretched smoothly, except at a whole multiple of its size,
// where each pixel simply becomes a square of them: the same picture for a
// fraction of the work.
static void launcher_video_scale_mode(const Launcher* L) {
    if (!L->video_texture) return;
    float s = g_ui.ui_scale;
    bool whole = s >= 1.0f && s == static_cast<float>(static_cast<int>(s));
    SDL_SetTextureScaleMode(L->video_texture, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

// The one owner of a job's end: reacts once to each job that reached a final
// state, before any screen is drawn in that frame. A job is known by its start
// time, kind and final state (a test may set two records within one tick).
static void launcher_watch_job(Launcher* L) {
    static uint32_t handled_start = 0;
    static int handled_kind = -1, handled_state = -1;
    InstallJob& job = g_install_job;
    int state = job.state.load();
    if (!job.mutex || state == JOB_RUNNING) return;
    uint32_t start = job.start_ticks.load();
    if (start == handled_start && job.kind == handled_kind && state == handled_state) return;
    handled_start = start;
    handled_kind = job.kind;
    handled_state = state;
    launcher_after_job(L);
}

// A second launcher started on this game folder asks for the window.
static void launcher_answer_raise(Launcher* L) {
    char raise[LAUNCHER_PATH_SIZE];
    if (!g_window_lock || !L->window || !path_join(raise, sizeof raise, L->install_dir, LAYOUT_RAISE_REQUEST) ||
        !platform_path_exists(raise))
        return;
    platform_delete_file(raise);
    SDL_RestoreWindow(L->window);
    SDL_RaiseWindow(L->window);
}

// ---- frames only when something changed

namespace {

// What workers change and the loop watches: the job and the catalogue, as
// the last drawn frame saw them.
struct LauncherSeen {
    int job_state;
    uint32_t job_start;
    int catalogue_state;
    bool valid;
};
LauncherSeen g_seen;

LauncherSeen launcher_seen_now() {
    return LauncherSeen{g_install_job.state.load(), g_install_job.start_ticks.load(), g_catalogue.state.load(), true};
}

bool launcher_seen_changed(const LauncherSeen& a, const LauncherSeen& b) {
    return !a.valid || !b.valid || a.job_state != b.job_state || a.job_start != b.job_start ||
           a.catalogue_state != b.catalogue_state;
}

}  // namespace

// Flag: nothing but a new video frame calls for a frame (no event, request
// or change since the last frame drawn), so the interface on screen stands.
static bool launcher_only_video_due(const Launcher* L) {
    uint32_t wait = 0;
    return L->video_on && !L->game_process && g_seen.valid && !ui_redraw_due(SDL_GetTicks(), &wait) &&
           !launcher_seen_changed(g_seen, launcher_seen_now()) && video_frame_waiting();
}

bool launcher_frame(Launcher* L) {
    bool video_only = launcher_only_video_due(L);  // before anything here changes what is due
    launcher_watch_job(L);
    launcher_answer_raise(L);
    if (L->game_process && launcher_poll_game(L)) return !L->quit_requested;
    if (!frame_pace_should_draw(L->game_process != nullptr, SDL_GetWindowFlags(L->window))) {
        frame_pace_idle(100);
        return !L->quit_requested;
    }
    if (video_only && ui_composite_video_frame()) {  // the new video frame under the interface as it was
        SDL_RenderPresent(L->renderer);
        frame_pace_wait(&g_frame_pacer);
        return !L->quit_requested;
    }

    launcher_note_drawn(L);  // before anything is read: a change from now on draws again
    home_update_prompt(L);
    nav_tick(L, SDL_GetTicks());
    int repeat_ms = nav_next_tick_ms(SDL_GetTicks());  // a held direction repeats with no event
    if (repeat_ms >= 0) ui_request_redraw_in(static_cast<uint32_t>(repeat_ms));
    ui_begin_frame();
    bool layered = ui_composite_begin();  // the composition puts ink where nothing is drawn
    bool dialog_open = L->modal != Modal::NONE;
    focus_set_scope(static_cast<int>(L->screen));
    int click = g_ui.input.clicked;
    if (dialog_open) g_ui.input.clicked = 0;  // the screen below a dialog takes no click

    // Every screen starts with a backdrop over the whole design space; the
    // clear only shows where that leaves bars (or on a screen that draws
    // nothing), so where it doesn't those pixels are written once, not twice.
    if (!layered && !(launcher_screen_has_backdrop(L) && launcher_design_covers_output(L))) {
        SDL_SetRenderDrawColor(L->renderer, 5, 10, 31, 255);
        SDL_RenderClear(L->renderer);
    }
    screens_draw(L);
    if (dialog_open) {
        g_ui.input.clicked = click;
        focus_set_scope(FOCUS_DIALOG_SCOPE + static_cast<int>(L->modal));  // only the dialog's clickables
        screens_draw_dialog(L);
    }
    launcher_draw_toast(L);
    if (launcher_close_button_shown(L) && icon_button(894, 14, ICON_CLOSE, COLOR_RED)) L->quit_requested = true;

    ui_end_frame();
    if (layered) ui_composite_end();
    SDL_RenderPresent(L->renderer);
    frame_pace_wait(&g_frame_pacer);  // when vsync did not block
    return !L->quit_requested;
}

void launcher_note_drawn(Launcher*) { g_seen = launcher_seen_now(); }

bool launcher_frame_due(Launcher* L, uint32_t* wait_ms) {
    *wait_ms = UINT32_MAX;
    if (L->game_process || L->quit_requested) return true;  // the frame polls the game / ends the loop
    uint32_t now = SDL_GetTicks();
    bool due = ui_redraw_due(now, wait_ms);
    if (!due && launcher_seen_changed(g_seen, launcher_seen_now())) due = true;
    if (!due && L->video_on && video_frame_waiting()) due = true;
    if (due) {
        *wait_ms = 0;
        return true;
    }
    // Workers that end without an event: look again every LAUNCHER_POLL_MS.
    bool job_running = g_install_job.mutex && g_install_job.state.load() == JOB_RUNNING;
    bool fetching = g_catalogue.state.load() == CATALOGUE_FETCHING;
    // A second launcher's request for the window comes as a file: look for
    // it as often too while this launcher holds the window.
    if ((job_running || fetching || g_window_lock) && *wait_ms > LAUNCHER_POLL_MS) *wait_ms = LAUNCHER_POLL_MS;
    return false;
}

LauncherPass launcher_pass(Launcher* L, uint32_t max_wait_ms) {
    SDL_Event e;
    if (SDL_PollEvent(&e)) {
        launcher_handle_event(L, &e);
        // Input and window events change what is shown; the video's wake-up
        // only says a frame waits, which launcher_frame_due sees.
        uint32_t wake = launcher_video_wake_event();
        if (wake == 0 || e.type != wake) ui_request_redraw();
        return L->quit_requested ? LauncherPass::QUIT : LauncherPass::EVENT;
    }
    uint32_t wait = 0;
    if (launcher_frame_due(L, &wait)) return launcher_frame(L) ? LauncherPass::FRAME : LauncherPass::QUIT;
    launcher_answer_raise(L);  // its window events then draw
    if (wait > max_wait_ms) wait = max_wait_ms;
    SDL_WaitEventTimeout(nullptr, static_cast<int>(wait < INT32_MAX ? wait : INT32_MAX));  // the event stays queued
    return LauncherPass::WAITED;
}

void launcher_run(Launcher* L) {
    long limit = 0, frames = 0;
#if VORLIX_TEST_HOOKS
    // VORLIX_QUIT_AFTER_FRAMES=n ends the loop after n frames and says so on
    // standard output (the start-up benchmark times that line); a product
    // build has no such hook.
    const char* limit_text = SDL_getenv("VORLIX_QUIT_AFTER_FRAMES");
    limit = limit_text ? SDL_strtol(limit_text, nullptr, 10) : 0;
#endif
    bool background_started = false;
    for (;;) {
        LauncherPass pass = launcher_pass(L, UINT32_MAX);
        if (pass == LauncherPass::QUIT) break;
        if (pass != LauncherPass::FRAME) continue;
        if (++frames == limit) {
            printf("presented %ld frames\n", frames);
            fflush(stdout);
            break;
        }
        if (!background_started) {  // the first frame is on screen
            background_started = true;
            launcher_start_background(L);
        }
    }
}

void launcher_after_job(Launcher* L) {
    InstallJob& job = g_install_job;
    if (job.state.load() != JOB_DONE || job.kind == JOB_UNINSTALL) return;
    L->installed = true;
    load_settings(L);
    if (job.launcher_replaced.load()) {
        platform_unlock_file(g_window_lock, 1);  // the new launcher's window takes over
        g_window_lock = nullptr;
        platform_close_process(platform_start_process(L->exe_path, L->install_dir));
        L->quit_requested = true;
    }
}

// With process_ends set, the caller ends the process right after: where the
// system then takes the window away sooner than a hide would, and no job is
// to be waited for, the window and SDL are left to the process's end.
static int launcher_stop(Launcher* L, bool process_ends) {
    SDL_Log("Vorlix Launcher: closing");
    InstallJob& job = g_install_job;
    bool job_running = L->screen == Screen::PROGRESS && job.state.load() == JOB_RUNNING;
    bool window_goes_with_process = process_ends && !job_running && platform_window_goes_with_process();
    // Otherwise the window goes first, so the player sees the launcher gone at
    // once whatever takes time below.
    if (L->window && !window_goes_with_process) {
        SDL_HideWindow(L->window);
        SDL_PumpEvents();
    }
    if (job_running) {
        job.cancel_requested.store(1);
        job_wait(600 * 50);
    }
    video_stop();
    music_close();
    nav_reset();
    if (g_window_lock) {  // before the self-delete: the game folder must be able to go
        char raise[LAUNCHER_PATH_SIZE];
        if (path_join(raise, sizeof raise, L->install_dir, LAYOUT_RAISE_REQUEST) && platform_path_exists(raise))
            platform_delete_file(raise);
        platform_unlock_file(g_window_lock, 1);
        g_window_lock = nullptr;
    }
    // The game folder's own launcher (the job removed it already unless it is
    // the one running): never a launcher started from elsewhere.
    char copy[LAUNCHER_PATH_SIZE];
    if (job.kind == JOB_UNINSTALL && job.state.load() == JOB_DONE &&
        path_join(copy, sizeof copy, L->install_dir, LAYOUT_LAUNCHER_EXE))
        platform_schedule_self_delete(copy, L->install_dir);
    SDL_Log("Vorlix Launcher: stopped");  // what is left is the window, SDL and the process's end
    if (L->window && window_goes_with_process) return 0;  // the process ends now, and its window with it
    if (L->renderer) SDL_DestroyRenderer(L->renderer);
    if (L->window) SDL_DestroyWindow(L->window);
    L->renderer = nullptr;
    L->window = nullptr;
    SDL_Quit();
    return 0;
}

int launcher_shutdown(Launcher* L) { return launcher_stop(L, false); }

// Faults on purpose, for the crash-report tests: a volatile write to an
// address the compiler can't see is null, so it stays a plain write fault.
[[maybe_unused]] static volatile uintptr_t g_crash_address = 0;
[[maybe_unused]] static void launcher_crash_on_purpose() { *reinterpret_cast<volatile int*>(g_crash_address) = 1; }

int launcher_main(int argc, char** argv) {
    char exe[LAUNCHER_PATH_SIZE];
    if (platform_exe_path(exe, sizeof exe) == 0) text_copy(exe, argc > 0 ? argv[0] : "");
    // A fault from here on leaves a report beside the launcher, as its log is.
    char exe_dir[LAUNCHER_PATH_SIZE], heading[128];
    if (path_parent(exe_dir, sizeof exe_dir, exe) && crash_heading(heading, sizeof heading))
        platform_install_crash_handler(exe_dir, heading);
#if VORLIX_TEST_HOOKS
    // A hidden switch of the test build only; a product build has no such switch.
    for (int i = 1; i < argc; i++)
        if (argv[i] && strcmp(argv[i], "--crash-on-purpose") == 0) launcher_crash_on_purpose();
#endif
    char old[LAUNCHER_PATH_SIZE + 8];
    if (text_format(old, sizeof old, "%s.old", exe) && platform_path_exists(old)) {
        platform_delete_file(old);  // a leftover of a self-update; failure is harmless
    }
    install_apply_test_server();
    if (headless_requested(argc, argv)) return headless_main(argc, argv, exe);
    Launcher* L = &g_launcher;
    launcher_init_state(L, argc, argv, exe);
    if (!launcher_claim_window(L)) return 0;  // the first launcher's window comes to the front
    if (launcher_init_window(L) != 0) {
        launcher_shutdown(L);
        return 1;
    }
    launcher_run(L);
    return launcher_stop(L, true);
}
