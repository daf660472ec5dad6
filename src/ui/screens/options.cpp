// The options screen: seven pages of rows that write "port_settings.cfg" or
// launcher.cfg the moment a value changes, the key-binding capture, the
// maintenance buttons, and the two dialogs drawn over any screen (the
// uninstall confirmation and the generic message).
#include <cstring>

#include "base/text.h"
#include "media/music.h"
#include "media/video.h"
#include "platform/platform.h"
#include "ui/screens/screens.h"
#include "ui/screens/screens_internal.h"
#include "ui/focus.h"

namespace {

// Draws the options screen and the dialogs, and carries out their clicks in the same pass. A page
// is a table of rows: options_value_rows reads a row through options_current, draws it and hands a
// changed value to options_apply, which stores it, triggers its effect and saves the file it
// belongs to. The controls page has no table and works through capture_key_slot instead. Dialogs
// are opened by setting L->modal, after whatever they show (modal_title, modal_text,
// restore_backup, keep_save) is filled in; screens_draw_dialog then picks the one to draw.
constexpr int OPTIONS_PAGES = 7;
constexpr int OPTIONS_CONTROLS = 4;
// Has to equal the position of LAUNCHER in PAGE_NAMES and PAGES, which is 5; otherwise the
// maintenance buttons would turn up under another page's rows.
constexpr int OPTIONS_LAUNCHER = LAUNCHER_OPTIONS_PAGE;
constexpr int OPTIONS_ADVANCED = 6;
constexpr int SHOWN_BINDINGS = 6;
// The config holds more bindings than the page lists: slots 6 to 9 have no row, but RESET CONTROLS
// writes them too.
constexpr int ALL_BINDINGS = 10;

// The order is shared with PAGES and with the OPTIONS_ constants, and options_page indexes both
// arrays, so a page that moves has to move in all of them.
const char* const PAGE_NAMES[OPTIONS_PAGES] = {"DISPLAY", "SOUND", "GAMEPLAY", "HUD", "CONTROLS", "LAUNCHER", "ADVANCED"};

// One row: a "port_settings.cfg" key, or a launcher setting when it starts with '@'.
struct OptionRow {
    const char* label;
    const char* key;
    // A stored value outside min to max is clamped when read, and stepping past one end wraps to
    // the other. def is what a key absent from port_settings.cfg reads as.
    int min, max, def;
    // Indexed by value - min, not by the value: "window_scale" runs from 1 to 6, so a stored 3
    // shows values[2], "3X". A shorter array would be read past its end.
    const char* const* values;  // max - min + 1 labels
};

constexpr const char* OFF_ON[] = {"OFF", "ON"};
constexpr const char* SCALES[] = {"1X", "2X", "3X", "4X", "5X", "6X"};
constexpr const char* SCALING[] = {"PIXEL PERFECT", "SMOOTH", "SHARP"};
constexpr const char* SCANLINES[] = {"OFF", "LIGHT", "MEDIUM", "STRONG"};
constexpr const char* COLORS[] = {"ORIGINAL", "GBA LCD", "VIVID", "GRAYSCALE"};
// The stored number is a position in this list, not a percentage: the steps are uneven above 100%,
// and the default 13 means "200%". Inserting a label would change what existing config files mean.
constexpr const char* MASTER[] = {"0% (MUTE)", "10%", "20%", "30%", "40%", "50%", "60%", "70%",
                                  "80%", "90%", "100%", "125%", "150%", "200%", "250%", "300%"};
constexpr const char* PERCENT[] = {"0%", "10%", "20%", "30%", "40%", "50%", "60%", "70%", "80%", "90%", "100%"};
constexpr const char* BOOST[] = {"NORMAL", "FAST", "MAX"};
constexpr const char* SIDES[] = {"LEFT", "RIGHT"};
constexpr const char* SPEEDO[] = {"OFF", "NUMBER", "NUMBER + BAR", "ROUND DIAL"};
constexpr const char* UNITS[] = {"KM/H", "MPH", "PX/SEC"};
constexpr const char* SPEEDO_SIDE[] = {"BOTTOM RIGHT", "BOTTOM LEFT"};
constexpr const char* WINDOW_MODES[] = {"WINDOWED", "FULLSCREEN"};

constexpr OptionRow DISPLAY_ROWS[] = {
    {"Fullscreen", "fullscreen", 0, 1, 0, OFF_ON},       {"Window size", "window_scale", 1, 6, 3, SCALES},
    {"Scaling", "scaling", 0, 2, 0, SCALING},            {"VSync", "vsync", 0, 1, 1, OFF_ON},
    {"Scanlines", "scanlines", 0, 3, 0, SCANLINES},      {"LCD grid", "lcd_grid", 0, 1, 0, OFF_ON},
    {"Color", "color_mode", 0, 3, 0, COLORS},
};
constexpr OptionRow SOUND_ROWS[] = {
    {"Master volume", "volume", 0, 15, 13, MASTER},
    {"Music volume", "music_volume", 0, 10, 10, PERCENT},
    {"SFX volume", "sfx_volume", 0, 10, 10, PERCENT},
    {"Mute in background", "mute_unfocused", 0, 1, 0, OFF_ON},
};
constexpr OptionRow GAMEPLAY_ROWS[] = {
    {"Drop dash", "drop_dash", 0, 1, 0, OFF_ON},
    {"Peel out", "peel_out", 0, 1, 0, OFF_ON},
    {"Boost", "boost", 0, 1, 0, OFF_ON},
    {"Boost speed", "boost_power", 0, 2, 1, BOOST},
};
constexpr OptionRow HUD_ROWS[] = {
    {"Gauge side", "hud_gauge_side", 0, 1, 0, SIDES},
    {"Speedometer", "speedometer", 0, 3, 0, SPEEDO},
    {"Speed units", "speedo_units", 0, 2, 0, UNITS},
    {"Speedo position", "speedo_side", 0, 1, 0, SPEEDO_SIDE},
};
// Each '@' key needs a branch in options_launcher_value, except "@music_volume", which
// options_current and options_apply handle before they ask for a pointer.
constexpr OptionRow LAUNCHER_ROWS[] = {
    {"Music", "@music", 0, 1, 1, OFF_ON},
    {"Music volume", "@music_volume", 0, 10, 5, PERCENT},
    {"Background video", "@video", 0, 1, 1, OFF_ON},
    {"Window", "@fullscreen", 0, 1, 0, WINDOW_MODES},
    {"Check updates on start", "@check_updates", 0, 1, 1, OFF_ON},
    {"Desktop shortcut", "@desktop_shortcut", 0, 1, 1, OFF_ON},
};
constexpr OptionRow ADVANCED_ROWS[] = {
    {"Show console", "ShowConsole", 0, 1, 0, OFF_ON},
    {"Debug menu", "DebugEnabled", 0, 1, 0, OFF_ON},
};

struct OptionPage {
    const OptionRow* rows;
    int count;
};
// The counts are written by hand and must match the row arrays. CONTROLS has no rows to point to;
// its count only places what is drawn below the bindings, and screen_options keeps it away from
// options_value_rows.
constexpr OptionPage PAGES[OPTIONS_PAGES] = {
    {DISPLAY_ROWS, 7}, {SOUND_ROWS, 4}, {GAMEPLAY_ROWS, 4}, {HUD_ROWS, 4}, {nullptr, SHOWN_BINDINGS},
    {LAUNCHER_ROWS, 6}, {ADVANCED_ROWS, 2},
};

constexpr const char* BINDING_LABELS[SHOWN_BINDINGS] = {"A / Jump", "B / Attack", "Start", "Select", "L / Boost", "R / Peel out"};
// SDL key codes, as SDL_GetKeyName takes them; the position is the number in "bind_key_%d".
constexpr int BINDING_DEFAULTS[ALL_BINDINGS] = {99, 120, 13, 92, 115, 100, 1073741906, 1073741905, 1073741904, 1073741903};

constexpr const char* SAVE_FAILED = "Couldn't save port_settings.cfg";

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Writes port_cfg to disk. A failure is always reported, success only when ok_toast is given; a
// null one keeps ordinary value changes quiet.
void options_save_port(Launcher* L, const char* ok_toast) {
    if (config_save(&L->port_cfg) != 0) launcher_toast(L, SAVE_FAILED);
    else if (ok_toast) launcher_toast(L, ok_toast);
}

// ---- [SECTION] value rows ------------------------------------------------------------

int* options_launcher_value(Launcher* L, const char* key) {
    if (strcmp(key, "@music") == 0) return &L->music_on;
    if (strcmp(key, "@video") == 0) return &L->video_on;
    if (strcmp(key, "@fullscreen") == 0) return &L->fullscreen;
    if (strcmp(key, "@check_updates") == 0) return &L->check_updates;
    if (strcmp(key, "@desktop_shortcut") == 0) return &L->desktop_shortcut;
    // Both callers dereference the result without a check, so a key that ends up here must never
    // reach them.
    return nullptr;
}

// The value a row shows, always within min to max so that it can index the labels. The music
// volume is kept in percent and shown in tenths, rounded down: 55 gives 5, "50%", and one step up
// from there stores 60.
int options_current(Launcher* L, const OptionRow& row) {
    int v;
    if (row.key[0] != '@') v = config_get_int(&L->port_cfg, row.key, row.def);
    else if (strcmp(row.key, "@music_volume") == 0) v = L->music_volume / 10;
    else v = *options_launcher_value(L, row.key);
    return clamp_int(v, row.min, row.max);
}

// Stores n and makes it take effect at once. A port key is only written to its file; an '@' key
// changes the Launcher field, then the running music, video, window or shortcut, and is saved last
// with the other launcher settings.
void options_apply(Launcher* L, const OptionRow& row, int n) {
    if (row.key[0] != '@') {
        config_set_int(&L->port_cfg, row.key, n);
        options_save_port(L, nullptr);
        return;
    }
    if (strcmp(row.key, "@music_volume") == 0) {
        L->music_volume = 10 * n;
        music_set_volume(L->music_volume);
    } else {
        *options_launcher_value(L, row.key) = n;
        // The rows say ON where these calls ask about muted or paused, hence n == 0. The field is
        // already set by now, which matters for launcher_apply_fullscreen: it is given only L, not
        // the new value.
        if (strcmp(row.key, "@music") == 0) music_set_muted(n == 0);
        else if (strcmp(row.key, "@video") == 0) video_set_paused(n == 0);
        else if (strcmp(row.key, "@fullscreen") == 0) launcher_apply_fullscreen(L);
        else if (strcmp(row.key, "@desktop_shortcut") == 0 && L->installed &&
                 install_set_desktop_shortcut(L->install_dir, n) != 0)
            launcher_toast(L, n ? "Couldn't make the desktop shortcut" : "Couldn't remove the desktop shortcut");
    }
    save_launcher_settings(L);
}

void options_value_rows(Launcher* L, const OptionPage& page) {
    for (int r = 0; r < page.count; r++) {
        const OptionRow& row = page.rows[r];
        int v = options_current(L, row);
        int delta = 0;
        // The label drawn is the one from before the click; the new value is read back on the next
        // frame.
        if (option_selector(150 + 38.0f * r, row.label, row.values[v - row.min], &delta) && delta != 0) {
            options_apply(L, row, options_step(v, delta, row.min, row.max));
        }
    }
}

// ---- [SECTION] key bindings ----------------------------------------------------------

void options_key_name(const Launcher* L, int k, char* out, size_t size) {
    char key[24];
    text_format(key, "bind_key_%d", k);
    SDL_Keycode code = config_get_int(&L->port_cfg, key, BINDING_DEFAULTS[k]);
    // SDL returns an empty name for a code it has none for, which shows as "?". The name is copied
    // out before it is changed, since the string belongs to SDL.
    const char* name = SDL_GetKeyName(code);
    text_copy(out, size < 48 ? size : 48, name && name[0] ? name : "?");
    // Only a to z are raised, so the bytes of a UTF-8 name outside ASCII stay intact.
    for (char* p = out; *p; p++) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
}

void options_binding_rows(Launcher* L) {
    for (int k = 0; k < SHOWN_BINDINGS; k++) {
        char value[48];
        // The slot is stored plus one so that 0 can mean no capture: waiting on "B / Attack" (k =
        // 1) is 2.
        if (L->capture_key_slot == k + 1) text_copy(value, "PRESS A KEY");
        else options_key_name(L, k, value, sizeof value);
        int delta = 0;
        // A binding has no previous or next value, so a step either way starts the capture.
        // Clicking another row moves the capture there.
        if (option_selector(150 + 38.0f * k, BINDING_LABELS[k], value, &delta) && delta != 0) L->capture_key_slot = k + 1;
    }
    draw_text(FONT_REGULAR, 12, 281, 386, COLOR_MUTED,
              "Click a key, then press the new one. Gamepad buttons are set in the game (F1).", 0);
}

// ---- [SECTION] page buttons ----------------------------------------------------------

void options_reset_page(Launcher* L, const OptionPage& page) {
    // Writes into port_cfg whatever the key is, so this suits only pages without '@' rows;
    // options_buttons calls it for the first three.
    for (int r = 0; r < page.count; r++) config_set_int(&L->port_cfg, page.rows[r].key, page.rows[r].def);
    options_save_port(L, "Back to the defaults");
}

void options_reset_controls(Launcher* L) {
    for (int k = 0; k < ALL_BINDINGS; k++) {
        char key[24];
        text_format(key, "bind_key_%d", k);
        config_set_int(&L->port_cfg, key, BINDING_DEFAULTS[k]);
    }
    options_save_port(L, "Back to the default keys");
}

void options_repair(Launcher* L) {
    char path[LAUNCHER_PATH_SIZE] = "";
    int picked = platform_pick_rom("Repair needs your Tarvelo (USA) ROM again", path, sizeof path);
    // On a negative result the path buffer is shown as the message's text. It falls through to the
    // next line, which leaves for every result but 1.
    if (picked < 0) screens_show_message(L, "NO FILE DIALOG", path);
    if (picked != 1) return;
    launcher_choose_rom(L, path);
    // launcher_choose_rom reports through rom_ok; the repair job starts only when it is set.
    if (L->rom_ok) {
        start_job(L, JOB_REPAIR);
        return;
    }
    text_copy(L->modal_title, "WRONG ROM");
    text_copy(L->modal_text, "That file is not Tarvelo (USA).");
    L->modal = Modal::MESSAGE;
}

// RESTORE SAVE: the confirm dialog for the newest backup, or a toast when there is none.
void options_ask_restore(Launcher* L) {
    char date[32], version[64];
    // The chosen path stays in restore_backup until the dialog is answered, so RESTORE uses the
    // very backup the text describes.
    if (!backup_newest(L->install_dir, L->restore_backup, sizeof L->restore_backup)) {
        launcher_toast(L, "No save backups yet");
        return;
    }
    backup_describe(L->restore_backup, date, sizeof date, version, sizeof version);
    text_format(L->modal_text,
                "Your save and settings go back to the backup of %s (version %s). The current ones are backed up "
                "first.",
                date, version);
    L->modal = Modal::RESTORE_CONFIRM;
}

void options_open_backups(Launcher* L) {
    char folder[LAUNCHER_PATH_SIZE];
    if (!path_join(folder, sizeof folder, L->install_dir, BACKUP_FOLDER)) return;
    platform_make_dirs(folder);  // an empty one before the first backup
    screens_open_folder(L, folder);
}

// One line of buttons; returns the index of the clicked one, or -1.
int options_button_row(float y, const char* const* labels, int count) {
    int clicked = -1;
    float x = 287;
    for (int i = 0; i < count; i++) {
        float w = text_width(FONT_BOLD_ITALIC, 15, labels[i], 1) + 36;
        Color fill = strcmp(labels[i], "UNINSTALL") == 0 ? COLOR_RED : COLOR_BLUE;
        // No early return on a click: the remaining buttons still have to be drawn this frame. The
        // first one clicked wins.
        if (slant_button(x, y, w, 38, labels[i], NO_ICON, fill, COLOR_WHITE, 15, true) && clicked < 0) clicked = i;
        x += w + 22;
    }
    return clicked;
}

void options_buttons(Launcher* L, int page, float J) {
    static const char* const resets[] = {"RESET DISPLAY", "RESET SOUND", "RESET GAMEPLAY"};
    static const char* const controls[] = {"RESET CONTROLS"};
    static const char* const maintenance[] = {"REPAIR INSTALL", "CLEAN UP BUILD FILES", "UNINSTALL"};
    // J is the bottom of the page's rows. DISPLAY has 7, so J is 150 + 38 * 7 = 416 and its button
    // sits at 432.
    float y = J + 16;
    // page indexes resets directly, so its labels follow the order of the first pages. HUD, page
    // 3, matches no branch and gets no buttons.
    if (page <= 2) {
        if (options_button_row(y, &resets[page], 1) == 0) options_reset_page(L, PAGES[page]);
    } else if (page == OPTIONS_CONTROLS) {
        if (options_button_row(y, controls, 1) == 0) options_reset_controls(L);
    } else if (page == OPTIONS_LAUNCHER) {
        int b = options_button_row(y, maintenance, 3);
        if (b == 0) options_repair(L);
        // cleanup_build_files returns the text to show.
        if (b == 1) launcher_toast(L, cleanup_build_files(L->install_dir));
        if (b == 2) {
            // Ticked anew at each opening, so an earlier choice to drop the save doesn't carry
            // over.
            L->keep_save = true;
            L->modal = Modal::UNINSTALL_CONFIRM;
        }
    } else if (page == OPTIONS_ADVANCED) {
        static const char* const saves[] = {"RESTORE SAVE", "OPEN BACKUPS FOLDER", "OPEN LOG FOLDER"};
        int b = options_button_row(y, saves, 3);
        if (b == 0) options_ask_restore(L);
        if (b == 1) options_open_backups(L);
        if (b == 2) screens_open_folder(L, L->exe_dir);
        draw_text(FONT_REGULAR, 12, 281, 482, COLOR_MUTED, "Saved to port_settings.cfg. Takes effect the next time the game starts.", 0);
    }
}

// ---- [SECTION] tabs ------------------------------------------------------------------

void options_tabs(Launcher* L) {
    for (int i = 0; i < OPTIONS_PAGES; i++) {
        float y = 136 + 49.0f * i;
        if (i == L->options_page) {
            draw_slanted_panel(40, y, 180, 40, COLOR_GOLD, 3, 5, COLOR_INK);
            draw_text(FONT_BOLD_ITALIC, 16, 58, y + 10, COLOR_NAVY, PAGE_NAMES[i], 1);
        } else {
            draw_slanted_panel(40, y, 180, 40, mouse_in(34, y, 192, 40) ? COLOR_BLUE_HOVER : COLOR_BLUE, 3, 5, COLOR_INK);
            draw_text_shadowed(FONT_BOLD_ITALIC, 16, 58, y + 10, COLOR_WHITE, PAGE_NAMES[i], 1, 2, COLOR_INK);
        }
        if (i == L->options_page) focus_main_action();
        focus_shape(40, y, 180, 40, true);
        if (ui_clickable(34, y, 192, 40)) {
            L->options_page = i;
            // A capture left waiting would otherwise outlive the page that shows it.
            L->capture_key_slot = 0;
        }
    }
}

// ---- [SECTION] dialogs ---------------------------------------------------------------

void dialog_uninstall(Launcher* L, float t, float H) {
    draw_text_shadowed(FONT_BOLD_ITALIC, 22, 244, t + 20, COLOR_WHITE, "UNINSTALL TARVELO VORLIX?", 0, 2, COLOR_INK);
    draw_text(FONT_REGULAR, 13, 244, t + 62, COLOR_PALE, "This removes the game, the launcher and everything it downloaded from:", 0);
    // Clipped to the panel's inner width, as an install path can be longer than the line.
    set_clip(244, t + 80, 472, 22);
    draw_text(FONT_SEMIBOLD, 13, 244, t + 84, COLOR_WHITE, L->install_dir, 0);
    clear_clip();
    draw_panel(244, t + 120, 22, 22, mouse_in(244, t + 120, 300, 24) ? rgb(0x24389A) : COLOR_NAVY, 2, 0);
    if (L->keep_save) draw_icon(ICON_CHECK, 255, t + 131, 18, COLOR_GOLD);
    draw_text(FONT_SEMIBOLD, 14, 278, t + 122, COLOR_WHITE, "Keep my save and settings", 0);
    if (ui_clickable(244, t + 120, 300, 24)) L->keep_save = !L->keep_save;
    focus_main_action();  // the safe choice
    if (slant_button(424, t + H - 68, 120, 44, "CANCEL", NO_ICON, COLOR_BLUE, COLOR_WHITE, 17, true)) L->modal = Modal::NONE;
    // CANCEL has already set the modal to NONE if it fired in this same frame, and then it wins
    // over UNINSTALL.
    if (slant_button(566, t + H - 68, 150, 44, "UNINSTALL", NO_ICON, COLOR_RED, COLOR_WHITE, 17, true) && L->modal != Modal::NONE) {
        L->modal = Modal::NONE;
        start_job(L, JOB_UNINSTALL);
    }
}

void dialog_restore(Launcher* L, float t, float H) {
    draw_text_shadowed(FONT_BOLD_ITALIC, 22, 244, t + 20, COLOR_WHITE, "RESTORE SAVE?", 0, 2, COLOR_INK);
    draw_text_wrapped(FONT_REGULAR, 13, 244, t + 64, 472, 19, COLOR_PALE, L->modal_text, 1);
    if (slant_button(424, t + H - 68, 120, 44, "CANCEL", NO_ICON, COLOR_BLUE, COLOR_WHITE, 17, true)) L->modal = Modal::NONE;
    if (slant_button(566, t + H - 68, 150, 44, "RESTORE", NO_ICON, COLOR_GOLD, COLOR_NAVY, 17, true) &&
        L->modal != Modal::NONE) {
        // Closed first; a failure below reopens it as a message, reusing modal_text for the error.
        L->modal = Modal::NONE;
        char err[256];
        if (backup_restore(L->install_dir, L->restore_backup, installed_version_text(L), err, sizeof err) != 0) {
            text_copy(L->modal_title, "COULDN'T RESTORE YOUR SAVE");
            text_copy(L->modal_text, err);
            L->modal = Modal::MESSAGE;
            return;
        }
        // Without this the launcher would keep the values from before the restore and write them
        // over the restored file at the next change.
        load_settings(L);  // the restored port_settings.cfg
        launcher_toast(L, "Save restored");
    }
}

void dialog_message(Launcher* L, float t, float H) {
    draw_text_shadowed(FONT_BOLD_ITALIC, 22, 244, t + 20, COLOR_WHITE, L->modal_title, 0, 2, COLOR_INK);
    draw_text_wrapped(FONT_REGULAR, 13, 244, t + 64, 472, 19, COLOR_PALE, L->modal_text, 1);
    focus_main_action();
    if (slant_button(616, t + H - 68, 100, 44, "OK", NO_ICON, COLOR_BLUE, COLOR_WHITE, 17, true)) L->modal = Modal::NONE;
}

}  // namespace

void options_turn_page(Launcher* L, int delta) {
    L->options_page = options_step(L->options_page, delta, 0, OPTIONS_PAGES - 1);
    L->capture_key_slot = 0;
}

// One step with wrap-around: from 3 in 0 to 3, delta 1 gives 0. It lands on the opposite end
// however far it overshoots.
int options_step(int value, int delta, int min, int max) {
    int n = value + delta;
    if (n < min) return max;
    if (n > max) return min;
    return n;
}

void screen_options(Launcher* L) {
    // options_page indexes PAGE_NAMES and PAGES below, so it is brought into range before anything
    // uses it.
    if (L->options_page < 0 || L->options_page >= OPTIONS_PAGES) L->options_page = 0;
    draw_backdrop_around(0, 204, 260, 136, 652, 376);  // the page's panel
    home_header(L);
    if (icon_button(32, 74, ICON_BACK, COLOR_BLUE)) {
        L->capture_key_slot = 0;
        L->screen = Screen::PLAY;
    }
    draw_text_shadowed(FONT_BOLD_ITALIC, 34, 92, 70, COLOR_WHITE, "OPTIONS", 0, 3, COLOR_INK);
    options_tabs(L);
    draw_panel(260, 136, 652, 376, COLOR_PANEL, 3, 6);
    // Read after options_tabs, so a clicked tab shows its page in this same frame.
    int page = L->options_page;
    float J = 150 + 38.0f * PAGES[page].count;
    if (page == OPTIONS_CONTROLS) {
        options_binding_rows(L);
        // Room for the hint line at y 386, which lies between the last binding (rows end at 378)
        // and the button at 418.
        J += 24;
    } else {
        options_value_rows(L, PAGES[page]);
    }
    options_buttons(L, page, J);
}

void screens_draw_dialog(Launcher* L) {
    if (L->modal != Modal::UNINSTALL_CONFIRM && L->modal != Modal::MESSAGE && L->modal != Modal::RESTORE_CONFIRM) return;
    // The uninstall dialog is taller for its path and checkbox. Centred in the 540 high layout, t
    // is 145 for it and 170 for the others.
    float H = L->modal == Modal::UNINSTALL_CONFIRM ? 250 : 200;
    float t = (540 - H) / 2;
    fill_rect_around(0, 0, 960, 540, rgba(0x050A1F, 170), 220, t, 520, H);  // the veil, but under the panel
    draw_panel(220, t, 520, H, COLOR_PANEL, 3, 7);
    if (L->modal == Modal::UNINSTALL_CONFIRM) dialog_uninstall(L, t, H);
    else if (L->modal == Modal::RESTORE_CONFIRM) dialog_restore(L, t, H);
    else dialog_message(L, t, H);
}
