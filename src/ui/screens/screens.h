// The launcher's screens and its two dialogs, drawn in immediate mode from the
// state records every frame: setup, progress, the PLAY and UPDATES tabs of
// the home screen, the changelog and the options screen.
//
// Usage: the main loop calls screens_draw after clearing the frame, then
// screens_draw_dialog while a dialog is open. Each screen reads Launcher, the
// job's record (copied under its lock once a frame) and the release
// catalogue (read under its lock), and changes them only through the actions
// its buttons name. start_job is the one way any screen starts a job.
// Main thread only. Nothing here returns an error: what fails is shown.
#pragma once

#include <cstdint>

#include "core/launcher.h"
#include "install/install.h"

// ---- [SECTION] drawing ---------------------------------------------------------------

// Draws the current screen (nothing for an unknown value).
void screens_draw(Launcher* L);
// Draws the open dialog over the screen; nothing when none is open.
void screens_draw_dialog(Launcher* L);

void screen_setup(Launcher* L);
void screen_progress(Launcher* L);
void screen_play(Launcher* L);
void screen_updates(Launcher* L);
void screen_changelog(Launcher* L);
void screen_options(Launcher* L);
// Once per run, when installed and the catalogue is first seen ready: from
// the PLAY tab, switches to UPDATES when the newest release is newer.
void home_update_prompt(Launcher* L);
// The bar of the home tabs, the changelog and the options screen: version,
// update status, music toggle, close button.
void home_header(Launcher* L);

// ---- [SECTION] jobs ------------------------------------------------------------------

// Fills the job's request from L and the catalogue, shows the progress
// screen and starts the job. Does nothing while a job still runs, so no
// click can start a second one.
void start_job(Launcher* L, JobKind kind);

// ---- [SECTION] rules the screens apply (exposed for the tests) -------------------------

// The install folder for a folder the user picked: one trailing separator
// dropped (not of "/"); kept as it is when it names "Tarvelo Vorlix", else
// that name is appended with the separator the picked path uses. Returns
// false when the result would not fit (out is untouched).
bool setup_folder_from_pick(const char* picked, char* out, int out_size);
// The red line under the install field, or null when the folder is fine.
const char* setup_folder_problem(bool writable, uint64_t free_bytes);

// What the setup and progress screens ask the disk, replaceable by tests.
struct SetupDiskProbe {
    uint64_t (*free_space)(const char* path);
    int (*dir_writable)(const char* path);
};
void setup_set_disk_probe(const SetupDiskProbe* probe);  // null: the platform's

// The progress screen's time text for a running job.
void progress_time_text(char* out, int out_size, JobKind kind, double fraction, double elapsed_s, bool cancelling);
// First ring line (0-based, counting from the oldest held) that the log view shows.
int progress_first_log_line(int log_count);
// The log lines COPY DETAILS takes: the newest ones, at most this many.
constexpr int PROGRESS_DETAILS_LINES = 50;
constexpr size_t PROGRESS_DETAILS_SIZE = 1024 + PROGRESS_DETAILS_LINES * JOB_LOG_LINE_SIZE;
// What COPY DETAILS puts on the clipboard after a failed job: the launcher's
// version, the game's (the release the job was for, and the installed one),
// the system's, the job and its error text, then the newest 50 log lines.
// Written into out[size] (PROGRESS_DETAILS_SIZE holds it all); returns the length.
size_t progress_details_text(const Launcher* L, char* out, size_t size);

// The next (+1) or previous (-1) options page, wrapping; ends a key capture.
void options_turn_page(Launcher* L, int delta);
// A stepped option value with both ends wrapping.
int options_step(int value, int delta, int min, int max);

// Fits a card's bulleted items (font 0/13, wrapped at width, line_height)
// into height: whole items while they fit; the first item that does not is
// cut after the lines that fit and ends in "…"; when items are left out the
// last line says "…and N more". Rewrites items in place (up to max_items
// slots) and returns how many are to be drawn; their wrapped heights add
// up to height at most (one line always shows when there is an item).
constexpr int SCREEN_ITEM_SIZE = 200;  // one item, terminator included
int screens_fit_items(char (*items)[SCREEN_ITEM_SIZE], int count, int max_items, float width, float line_height,
                      float height);

// What the UPDATES card says for the catalogue as it stands.
constexpr int UPDATE_CARD_ITEMS = 4;
struct UpdateCardContent {
    char title[96];
    char subtitle[128];   // empty: none
    char items[UPDATE_CARD_ITEMS][SCREEN_ITEM_SIZE];
    int item_count;
    bool update;          // an update is available (UPDATE NOW, LATER, FULL CHANGELOG)
    bool fetching;        // only the title, no buttons
};
UpdateCardContent updates_card_content(const Launcher* L);

// The notes of one release drawn at (x, y), or only measured when draw is
// false; returns the card's height.
struct Release;
float changelog_release_card(const Release* r, float x, float y, bool draw);
// The same drawing where only the rows [view_top, view_bottom) show (the
// panel's clip): the lines wholly outside them are passed over by the
// heights measured once per catalogue, neither wrapped nor drawn.
void changelog_release_card_in_view(const Release* r, float x, float y, float view_top, float view_bottom);

// Changelog list: index of the first visible release for a selection.
int changelog_first_visible(int selected, int count);
// Changelog scroll bar thumb for content height T and scroll offset.
struct ChangelogThumb {
    float top, height, max_scroll;
};
ChangelogThumb changelog_thumb(float total_height, float scroll);
// The height of the notes the changelog's panel shows at once (a page).
float changelog_view_height();
