// The progress screen of a running job and start_job, the one way a job
// starts: the title, status and bar, the step list or the newest log lines,
// the time left with CANCEL, and what follows the job's end (the failure with
// BACK, a finished uninstall with CLOSE, or at once the home or setup screen).
#include <cmath>
#include <cstring>

#include "base/text.h"
#include "platform/platform.h"
#include "vorlix_settings.h"
#include "ui/screens/screens.h"
#include "ui/screens/screens_internal.h"
#include "ui/focus.h"

namespace {

// The log panel ends above the footer's text (the time left at 404, a
// failure at 396), so no text is drawn over another: 10 lines fit.
constexpr int LOG_VIEW_LINES = 10;
constexpr float LOG_PANEL_H = 160;

bool g_job_started;  // the record's state means something only after a start

// What the screen draws of the job, copied under its lock once a frame.
struct JobView {
    JobKind kind;
    int state;
    double fraction;
    int step_index;
    int step_count;
    char status[160];
};

JobView progress_snapshot() {
    JobView v{};
    v.kind = static_cast<JobKind>(g_install_job.kind);
    v.state = g_install_job.state.load();
    v.step_count = g_install_job.step_count;
    SDL_LockMutex(g_install_job.mutex);
    v.fraction = g_install_job.overall_fraction;
    v.step_index = g_install_job.step_index;
    text_copy(v.status, g_install_job.status_text);
    SDL_UnlockMutex(g_install_job.mutex);
    if (v.fraction < 0) v.fraction = 0;
    if (v.fraction > 1) v.fraction = 1;
    return v;
}

const char* progress_title(const JobView& v) {
    if (v.kind == JOB_UNINSTALL) return v.state == JOB_RUNNING ? "UNINSTALLING\xE2\x80\xA6" : "UNINSTALLED";
    if (v.state == JOB_FAILED) return "SOMETHING WENT WRONG";
    if (v.kind == JOB_UPDATE) return "UPDATING\xE2\x80\xA6";
    if (v.kind == JOB_REPAIR) return "REPAIRING\xE2\x80\xA6";
    return "INSTALLING\xE2\x80\xA6";
}

// ---- [SECTION] header: title, status, bar --------------------------------------------

void progress_header(const Launcher* L, const JobView& v) {
    draw_backdrop(2, 184);
    draw_texture(L->logo_texture, 32, 20, 200, 83.33f);
    if (v.kind == JOB_INSTALL) draw_step_header(v.state == JOB_DONE ? 2 : 1);
    draw_texture(L->sprite_texture, 754, 116, 150, 236.72f);
    draw_text_shadowed(FONT_BOLD_ITALIC, 36, 32, 112, COLOR_WHITE, progress_title(v), 0.5f, 3, COLOR_INK);
    draw_text(FONT_REGULAR, 13, 32, 166, COLOR_PALE, v.state == JOB_FAILED ? "Stopped" : v.status, 0);
    char pct[16];
    text_format(pct, "%d%%", static_cast<int>(v.fraction * 100 + 0.5));
    draw_text(FONT_REGULAR, 13, 672 - text_width(FONT_REGULAR, 13, pct, 0), 166, COLOR_PALE, pct, 0);
    draw_slanted_panel(32, 190, 640, 22, COLOR_PANEL, 3, 4, COLOR_INK);
    if (v.fraction > 0) {
        Color fill = v.kind == JOB_UNINSTALL ? COLOR_RED : v.state == JOB_FAILED ? rgb(0x8A3040) : COLOR_GOLD;
        fill_slanted_rect(35.8f, 193, static_cast<float>(v.fraction * 634), 16, fill);
    }
}

// ---- [SECTION] middle: the log or the step list --------------------------------------

void progress_log(const Launcher* L) {
    draw_panel(32, 228, 640, LOG_PANEL_H, rgb(0x070C26), 3, 4);
    set_clip(40, 232, 624, LOG_PANEL_H - 8);
    SDL_LockMutex(g_install_job.mutex);
    int n = g_install_job.log_count;
    int first = progress_first_log_line(n) - L->log_back;  // Page Up goes back through the ring
    if (first < 0) first = 0;
    for (int k = first, i = 0; k < n && i < LOG_VIEW_LINES; k++, i++) {
        const char* line = g_install_job.log_lines[(g_install_job.log_first + k) % JOB_LOG_LINES];
        draw_text(FONT_REGULAR, 11, 42, 236 + 14.8f * i, rgb(0xA9B6E8), line, 0);
    }
    SDL_UnlockMutex(g_install_job.mutex);
    clear_clip();
}

void progress_spinner(float y) {
    ui_request_redraw_in(UI_ANIMATION_MS);  // it turns; the elapsed time and the job's progress come along
    float t = static_cast<float>(SDL_GetTicks());
    for (int l = 0; l < 8; l++) {
        float a = 0.785f * l + t / 160;
        fill_rect(41 + 6 * cosf(a) - 1.5f, y + 9 + 6 * sinf(a) - 1.5f, 3, 3, rgba(0xFFC21A, 60 + 24 * l));
    }
}

void progress_steps(const JobView& v) {
    int count = v.step_count < JOB_MAX_STEPS ? v.step_count : JOB_MAX_STEPS;
    for (int k = 0; k < count; k++) {
        float y = 236 + 30.0f * k;
        const char* title = g_install_job.step_titles[k];
        bool last_of_uninstall = v.kind == JOB_UNINSTALL && k == count - 1;
        bool open = k >= v.step_index && (v.state != JOB_DONE || last_of_uninstall);
        if (open && k == v.step_index) {
            if (v.state == JOB_FAILED) draw_icon(ICON_CLOSE, 41, y + 9, 16, rgb(0xFF6B7A));
            else progress_spinner(y);
            draw_text(FONT_SEMIBOLD, 14, 60, y, COLOR_WHITE, title, 0);
        } else if (open) {
            draw_text(FONT_REGULAR, 14, 60, y, rgb(0x6F7FC4), title, 0);
        } else {
            draw_icon(ICON_CHECK, 41, y + 9, 18, COLOR_GREEN);
            draw_text(FONT_REGULAR, 14, 60, y, rgb(0x9FD9BE), title, 0);
        }
    }
}

// ---- [SECTION] footer by state -------------------------------------------------------

bool progress_details_button(Launcher* L) {
    const char* label = L->show_details ? "HIDE DETAILS" : "SHOW DETAILS";
    if (!slant_button(574, 472, 190, 44, label, NO_ICON, COLOR_BLUE, COLOR_WHITE, 16, true)) return false;
    L->show_details = !L->show_details;
    return true;
}

void progress_running(Launcher* L, const JobView& v) {
    char time_text[96];
    double elapsed = (SDL_GetTicks() - g_install_job.start_ticks.load()) / 1000.0;
    bool cancelling = g_install_job.cancel_requested.load() != 0;
    progress_time_text(time_text, sizeof time_text, v.kind, v.fraction, elapsed, cancelling);
    draw_text(FONT_REGULAR, 13, 32, 404, rgb(0x9FB0F0), time_text, 0);
    if (v.kind == JOB_UNINSTALL) return;
    focus_main_action();
    progress_details_button(L);
    if (!cancelling && slant_button(788, 472, 140, 44, "CANCEL", NO_ICON, COLOR_RED, COLOR_WHITE, 16, true)) {
        g_install_job.cancel_requested.store(1);
    }
}

// The failure's two ways out to the player's own tools: the log in the
// system's viewer, and the details on the clipboard for a bug report.
void progress_failure_tools(Launcher* L) {
    if (slant_button(186, 472, 150, 44, "OPEN LOG", NO_ICON, COLOR_BLUE, COLOR_WHITE, 16, true))
        screens_open_file(L, g_install_job.log_path);
    if (slant_button(360, 472, 190, 44, "COPY DETAILS", NO_ICON, COLOR_BLUE, COLOR_WHITE, 16, true)) {
        static char details[PROGRESS_DETAILS_SIZE];  // main thread only
        progress_details_text(L, details, sizeof details);
        if (SDL_SetClipboardText(details) == 0) launcher_toast(L, "Details copied");
        else launcher_toast(L, "Couldn't reach the clipboard");
    }
}

void progress_failed(Launcher* L) {
    draw_text_wrapped(FONT_REGULAR, 13, 32, 396, 640, 18, rgb(0xFFB0B8), g_install_job.error_text, 1);
    progress_failure_tools(L);
    progress_details_button(L);
    focus_main_action();
    if (slant_button(788, 472, 140, 44, "BACK", NO_ICON, COLOR_RED, COLOR_WHITE, 16, true)) {
        L->screen = L->installed ? Screen::PLAY : Screen::SETUP;
    }
}

void progress_uninstalled(Launcher* L) {
    char text[LAUNCHER_PATH_SIZE + 64];
    if (g_install_job.keep_save) text_format(text, "Your save and settings were kept in %s", L->install_dir);
    else text_copy(text, "Everything was removed.");
    draw_text(FONT_REGULAR, 13, 32, 404, rgb(0x9FB0F0), text, 0);
    focus_main_action();
    if (slant_button(798, 472, 130, 44, "CLOSE", NO_ICON, COLOR_RED, COLOR_WHITE, 16, true)) L->quit_requested = true;
}

// A cancelled job, or a finished install, update or repair: leave at once.
// The frame has already reacted to the job's end (launcher_after_job: the
// install marked, settings reloaded, after a launcher swap the new launcher
// started and the quit asked): this only chooses the next screen.
void progress_leave(Launcher* L, const JobView& v) {
    if (v.state == JOB_CANCELLED) {
        L->screen = L->installed ? Screen::PLAY : Screen::SETUP;
        launcher_toast(L, v.kind == JOB_INSTALL ? "Install cancelled, its files were removed" : "Cancelled");
        return;
    }
    if (L->quit_requested) return;  // a new launcher takes over; this one stays on its last screen
    L->screen = Screen::PLAY;
    // The game is installed either way; a refused new launcher is the news.
    if (g_install_job.launcher_unsigned.load()) launcher_toast(L, INSTALL_UNSIGNED_LAUNCHER);
    else launcher_toast(L, v.kind == JOB_UPDATE ? "Update installed"
                           : v.kind == JOB_REPAIR ? "Repair finished"
                                                  : "Installed. Have fun!");
}

}  // namespace

// ---- [SECTION] start_job -------------------------------------------------------------

void start_job(Launcher* L, JobKind kind) {
    if (g_job_started && g_install_job.state.load() == JOB_RUNNING) return;
    InstallJob* J = &g_install_job;
    job_request_defaults(J);
    text_copy(J->game_dir, L->install_dir);
    text_copy(J->rom_path, L->rom_path);
    text_copy(J->launcher_path, L->exe_path);
    char zip[LAUNCHER_PATH_SIZE] = "";
    if (L->dev_mode && (!path_join(zip, sizeof zip, L->exe_dir, LAYOUT_DEV_SOURCE) || !platform_path_exists(zip))) {
        zip[0] = '\0';
    }
    text_copy(J->local_source_zip, zip);
    {
        CatalogueView cat(L);
        const Release* r = cat.newest();
        if (kind == JOB_REPAIR) {
            int i = cat.find(installed_version_text(L));
            if (i >= 0 && cat.release(i)) r = cat.release(i);
        }
        text_copy(J->source_url, r ? r->source_url : "");
        text_copy(J->launcher_url, r ? r->launcher_url : "");
        text_copy(J->release_version, r ? r->version_text : "");
        // The listing gives the digest as "sha256:<64 hex digits>"; the job takes the digits.
        const char* digest = r ? r->launcher_digest : "";
        text_copy(J->launcher_sha256, strncmp(digest, "sha256:", 7) == 0 ? digest + 7 : "");
        text_copy(J->launcher_signature_url, r ? r->launcher_signature_url : "");
    }
    J->keep_save = L->keep_save ? 1 : 0;
    J->log_path[0] = '\0';
    if (kind != JOB_UNINSTALL) path_join(J->log_path, sizeof J->log_path, L->exe_dir, LAYOUT_LOG);
    L->show_details = false;
    L->log_back = 0;
    L->previous_screen = L->screen;
    L->screen = Screen::PROGRESS;
    g_job_started = true;
    if (install_job_start(kind) != 0) {  // another launcher works in the folder, or no thread
        L->screen = L->previous_screen;
        text_copy(L->modal_title, "CAN'T START");
        text_copy(L->modal_text, J->error_text);
        L->modal = Modal::MESSAGE;
    }
}

// ---- [SECTION] rules -----------------------------------------------------------------

void progress_time_text(char* out, int out_size, JobKind kind, double fraction, double elapsed_s, bool cancelling) {
    if (cancelling) {
        text_copy(out, static_cast<size_t>(out_size),
                  kind == JOB_INSTALL ? "Cancelling, removing the installed files\xE2\x80\xA6" : "Cancelling\xE2\x80\xA6");
        return;
    }
    text_copy(out, static_cast<size_t>(out_size), "");
    if (fraction <= 0.04 || kind == JOB_UNINSTALL) return;
    double left = (1 - fraction) * elapsed_s / fraction;
    if (left < 60) text_copy(out, static_cast<size_t>(out_size), "Less than a minute left");
    else text_format(out, static_cast<size_t>(out_size), "About %d min left", static_cast<int>(lround(left / 60)));
}

size_t progress_details_text(const Launcher* L, char* out, size_t size) {
    if (!out || size == 0) return 0;
    static const char* const kinds[] = {"job", "install", "update", "repair", "uninstall"};
    const InstallJob& J = g_install_job;
    char system[160];
    platform_system_version(system, sizeof system);
    int kind = J.kind >= JOB_INSTALL && J.kind <= JOB_UNINSTALL ? J.kind : 0;
    const char* state = J.state.load() == JOB_FAILED ? "failed" : J.state.load() == JOB_RUNNING ? "running" : "ended";
    text_format(out, size, "Vorlix Launcher %s\nGame: %s (installed: %s)\nSystem: %s\nJob: %s, %s\nError: %s\n",
                VORLIX_LAUNCHER_VERSION, J.release_version[0] ? J.release_version : "unknown",
                L->installed ? installed_version_text(L) : "none", system, kinds[kind], state, J.error_text);
    size_t len = strlen(out);
    SDL_LockMutex(J.mutex);
    int n = J.log_count;
    int first = n > PROGRESS_DETAILS_LINES ? n - PROGRESS_DETAILS_LINES : 0;
    text_format(out + len, size - len, "\nThe last %d log lines:\n", n - first);
    len += strlen(out + len);
    for (int k = first; k < n && len + 1 < size; k++) {
        text_format(out + len, size - len, "%s\n", J.log_lines[(J.log_first + k) % JOB_LOG_LINES]);
        len += strlen(out + len);
    }
    SDL_UnlockMutex(J.mutex);
    return len;
}

int progress_first_log_line(int log_count) { return log_count < LOG_VIEW_LINES + 1 ? 0 : log_count - LOG_VIEW_LINES; }

void screen_progress(Launcher* L) {
    JobView v = progress_snapshot();
    bool leaving = v.state == JOB_CANCELLED || (v.state == JOB_DONE && v.kind != JOB_UNINSTALL);
    if (leaving) {
        progress_leave(L, v);
        // The frame shows the screen left for, so no frame is ever empty.
        if (L->screen != Screen::PROGRESS) {
            screens_draw(L);
            return;
        }
    }
    progress_header(L, v);
    if (L->show_details) progress_log(L);
    else progress_steps(v);
    if (v.state == JOB_FAILED) progress_failed(L);
    else if (v.state == JOB_DONE && v.kind == JOB_UNINSTALL) progress_uninstalled(L);
    else if (v.state == JOB_RUNNING) progress_running(L, v);
}
