// The launcher's spine: start-up, the install layout, the application state
// record, the window with its hit test, the event loop and shutdown.
//
// Usage: launcher_main(argc, argv) runs the whole program and returns the
// exit code (0 after a normal quit, 1 when start-up fails, after a message
// box). The smaller steps are exposed so the tests can drive them one by one
// on SDL's offscreen video driver. Everything here runs on the main thread.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "base/design.h"
#include "core/config.h"

struct PlatformProcess;

enum class Screen : int { SETUP = 0, PROGRESS = 1, PLAY = 2, UPDATES = 3, CHANGELOG = 4, OPTIONS = 5 };
enum class Modal : int { NONE = 0, UNINSTALL_CONFIRM = 1, MESSAGE = 2, RESTORE_CONFIRM = 3 };

constexpr int LAUNCHER_PATH_SIZE = 1024;
constexpr int LAUNCHER_MIN_W = DESIGN_W;
constexpr int LAUNCHER_MIN_H = DESIGN_H;
constexpr uint32_t LAUNCHER_TOAST_MS = 2600;
// A toast with a button stays long enough to be clicked.
constexpr uint32_t LAUNCHER_REPORT_TOAST_MS = 12000;
constexpr const char* CRASH_TOAST_TEXT = "The launcher closed unexpectedly last time";
constexpr uint32_t LAUNCHER_POLL_MS = 100;  // the idle loop looks at a running job or fetch this often
constexpr int LAUNCHER_OPTIONS_PAGE = 5;  // the options page of the launcher's own settings

// File and folder names of the install layout (below install_dir / exe_dir).
constexpr const char* LAYOUT_LAUNCHER_DIR = "launcher";
constexpr const char* LAYOUT_LAUNCHER_CFG = "launcher\\launcher.cfg";
constexpr const char* LAYOUT_SOURCE_DIR = "launcher\\source";
constexpr const char* LAYOUT_BUILD_DIR = "launcher\\source\\build";
constexpr const char* LAYOUT_DOWNLOAD_DIR = "launcher\\download";
constexpr const char* LAYOUT_TOOLCHAIN_DIR = "launcher\\toolchain";
constexpr const char* LAYOUT_PORT_CFG = "port_settings.cfg";
constexpr const char* LAYOUT_GAME_EXE = "Tarvelo Vorlix.exe";
constexpr const char* LAYOUT_SDL_DLL = "SDL2.dll";
constexpr const char* LAYOUT_LAUNCHER_EXE = "Vorlix Launcher.exe";
constexpr const char* LAYOUT_SAVE = "tr2.sav";
constexpr const char* LAYOUT_CRASH = "tr2_crash.txt";
constexpr const char* LAYOUT_ADDON_MUSIC = "addon music";
constexpr const char* LAYOUT_LOG = "Vorlix Launcher.log";
constexpr const char* LAYOUT_BASEROM = "baserom.gba";
constexpr const char* LAYOUT_DEV_SOURCE = "vorlix_src_test.zip";
// While an installed launcher's window is open: its lock, and a second
// launcher's request to bring that window to the front.
constexpr const char* LAYOUT_WINDOW_LOCK = "Vorlix Launcher.window";
constexpr const char* LAYOUT_RAISE_REQUEST = "Vorlix Launcher.raise";

constexpr const char* ROM_STATUS_OK = "Tarvelo (USA) \xC2\xB7 verified";
constexpr const char* ROM_STATUS_BAD = "Not the Tarvelo (USA) ROM";

struct Launcher {
    bool dev_mode;
    bool installed;
    char exe_path[LAUNCHER_PATH_SIZE];
    char exe_dir[LAUNCHER_PATH_SIZE];
    char install_dir[LAUNCHER_PATH_SIZE];
    LauncherConfig launcher_cfg;
    LauncherConfig port_cfg;
    int music_on;
    int music_volume;
    int video_on;
    int check_updates;
    int fullscreen;
    int desktop_shortcut;
    Screen screen;
    Screen previous_screen;
    Modal modal;
    char modal_title[96];
    char modal_text[512];
    char restore_backup[128];  // RESTORE_CONFIRM: the folder name of the backup it puts back
    char toast_text[128];
    uint32_t toast_until_ms;
    char toast_report[LAUNCHER_PATH_SIZE];  // the toast's OPEN REPORT opens it; "" for a plain toast
    char rom_path[LAUNCHER_PATH_SIZE];
    int rom_ok;
    char rom_status[128];
    char rom_reason[192];  // why rom_path was refused (rom_check), "" when accepted
    PlatformProcess* game_process;
    int capture_key_slot;
    int options_page;
    int changelog_selected;
    float changelog_scroll;
    int log_back;  // lines the progress screen's log is paged back from its newest
    bool show_details;
    bool keep_save;
    bool update_prompt_done;
    bool quit_requested;
    SDL_Window* window;
    float window_scale;  // window units per design unit at start: the display's scale where SDL has none
    SDL_Renderer* renderer;
    SDL_Texture* logo_texture;
    SDL_Texture* sprite_texture;
    SDL_Texture* video_texture;
};

extern Launcher g_launcher;

// ---- [SECTION] settings shared by the screens ----------------------------------------

// Reloads both settings files from install_dir and refreshes the five
// mirrored values. Does not apply them to music, video or the window.
void load_settings(Launcher* L);
// When installed, writes the five mirrored values to launcher.cfg and saves
// (a failed save is ignored); otherwise does nothing.
void save_launcher_settings(Launcher* L);

// ---- [SECTION] start-up --------------------------------------------------------------

// Start-up steps that need no SDL: --dev, --uninstall-dialog (an installed
// launcher then opens on the uninstall dialog over its options), the
// folders (exe_path is the running executable's path), installed or not, settings or first-run values, the
// first screen, "baserom.gba" beside the launcher on a first start, and the
// crash reports beside it tidied (a report no start has shown yet becomes
// toast_report, which launcher_init_window shows with its toast).
void launcher_init_state(Launcher* L, int argc, char** argv, const char* exe_path);
// Takes a ROM: the path, the check, the status line.
void launcher_choose_rom(Launcher* L, const char* path);
// Window width from launcher.cfg "window_w": at most max_w (the widest 16:9
// window the desktop holds; 16384 when max_w is 0, unknown), then at least
// 960: any stored value gives a width the window can take.
int launcher_window_width(const LauncherConfig* cfg, int max_w);
// Window units per design unit for a display of ddpi dots per inch where the
// window system does not scale (X11): 1 below 120, else ddpi / 96 to the
// nearest quarter, at most 4.
float launcher_scale_for_dpi(float ddpi);
// One window per game folder: an installed launcher holds the folder's
// window lock until shutdown. False when another launcher's window holds it:
// that one is asked to come to the front (it looks once a frame) and this
// one should exit. True when not installed (nothing to hold) or when the
// lock can't be had for another reason.
bool launcher_claim_window(Launcher* L);
// SDL, the window, the renderer (ui_create_renderer, its choice logged),
// fonts and textures, fullscreen, the window shown. 0, or -1 after the
// message box has told the user why.
int launcher_init_window(Launcher* L);
// The rest of start-up, once the first frame is presented: SDL's sound and
// controller support, the video (its frames wake the loop), the music and,
// when not installed or update checks are on, the release fetch.
void launcher_start_background(Launcher* L);
// The SDL event type the video's decoder pushes for each new frame to wake
// the loop (registered on the first call; 0 when SDL has no types left). It
// is no input: the frame it wakes for shows the new video frame alone.
uint32_t launcher_video_wake_event();

// ---- [SECTION] window and input ------------------------------------------------------

// The hit-test rule for a point of a w x h window (resize borders of 6 px,
// the drag strip of the header); fullscreen windows only drag.
SDL_HitTestResult launcher_hit_test(int x, int y, int w, int h, bool fullscreen);
// One key press (key code and modifier state); what each key does is in core/navigation.h.
void launcher_handle_key(Launcher* L, SDL_Keycode key, uint16_t mod);
// One event from the queue.
void launcher_handle_event(Launcher* L, const SDL_Event* e);
// Shows a short notice for 2.6 s (and forgets a report toast's button).
void launcher_toast(Launcher* L, const char* text);
// Shows "The launcher closed unexpectedly last time" with OPEN REPORT, which
// opens report in the system's viewer, for 12 s.
void launcher_toast_report(Launcher* L, const char* report);
// Switches between desktop fullscreen and windowed as L->fullscreen says.
void launcher_apply_fullscreen(Launcher* L);

// ---- [SECTION] loop and shutdown -----------------------------------------------------

// One frame, drawn and presented whether or not anything changed (or, while
// the game runs, one 100 ms poll; nothing while the window is hidden or
// minimised). When nothing but a new video frame is due and the last frame
// was composed (ui.h), the frame is that video frame under the interface as
// it was drawn, which is not drawn again. Returns false once the loop should end.
bool launcher_frame(Launcher* L);

// What one pass of the loop did.
enum class LauncherPass : int { EVENT, FRAME, WAITED, QUIT };
// Flag: the next frame would differ from the last one drawn: a redraw
// request is due (every event makes one; ui.h), the job's state or the
// catalogue's changed, a new video frame waits (video_on), or the game is
// being polled. Otherwise *wait_ms is how long nothing can change without an
// event: the next timed request, at most LAUNCHER_POLL_MS while a job or the
// release fetch runs or while this launcher holds the game folder's window
// (a second launcher's request to come to the front is a file), UINT32_MAX
// when only an event can.
bool launcher_frame_due(Launcher* L, uint32_t* wait_ms);
// Records the job's and the catalogue's state for the frame about to be
// drawn (launcher_frame calls it before it reads anything).
void launcher_note_drawn(Launcher* L);
// One pass of the loop: handles one pending event (EVENT, or QUIT when it
// asked to quit; each but the video's wake-up asks for a redraw); else draws a frame when one is due (FRAME, or QUIT); else
// waits up to min(the time launcher_frame_due gives, max_wait_ms) for an
// event, which stays queued (WAITED).
LauncherPass launcher_pass(Launcher* L, uint32_t max_wait_ms);
// The main loop: passes until one returns QUIT; after the first frame it
// starts what runs in the background (launcher_start_background).
void launcher_run(Launcher* L);
// The reaction to a job that reached a final state, called by the frame once
// per job (nothing else calls it): a finished install, update or repair
// marks the game installed and reloads both settings files; after a launcher
// swap it starts the new launcher in the game folder and asks to quit.
void launcher_after_job(Launcher* L);
// Cancels a running job (waiting up to 30 s with the window hidden),
// schedules the self-delete after a finished uninstall, releases the window
// and SDL. Returns the exit code (0). (launcher_main's own quit leaves the
// window and SDL to the process's end where platform_window_goes_with_process
// is set and no job runs.)
int launcher_shutdown(Launcher* L);

int launcher_main(int argc, char** argv);
