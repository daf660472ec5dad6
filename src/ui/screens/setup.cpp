// The setup screen: the ROM, the install folder, what the install costs and
// where its source comes from, and INSTALL once every condition holds.
// It keeps no state of its own beyond a short-lived answer of the disk.
#include <cstring>

#include "base/text.h"
#include "platform/platform.h"
#include "ui/screens/screens.h"
#include "ui/screens/screens_internal.h"
#include "ui/focus.h"

namespace {

constexpr uint64_t SETUP_SPACE_NEEDED = 838860800ull;  // 800 MiB; the label says 750 MB
// Disk answers for the folder shown are this fresh at least. Each costs a
// full frame (the answer is asked while the screen is drawn) and a folder
// made and removed; under Wine a frame and an answer cost about 2.8 ms, so
// four a second were a tenth of the screen's cost. A new folder is asked
// at once.
constexpr uint32_t SETUP_PROBE_MS = 1000;

const SetupDiskProbe PLATFORM_PROBE = {platform_free_space, platform_dir_writable};
const SetupDiskProbe* g_probe = &PLATFORM_PROBE;

// The last answer of the disk for one folder, asked again after SETUP_PROBE_MS.
struct DiskAnswer {
    char dir[LAUNCHER_PATH_SIZE];
    uint32_t asked_ms;
    bool valid;
    bool writable;
    uint64_t free_bytes;
};
DiskAnswer g_disk;

const DiskAnswer& setup_ask_disk(const char* dir) {
    uint32_t now = SDL_GetTicks();
    if (!g_disk.valid || strcmp(g_disk.dir, dir) != 0 || now - g_disk.asked_ms >= SETUP_PROBE_MS) {
        text_copy(g_disk.dir, dir);
        g_disk.free_bytes = g_probe->free_space(dir);
        g_disk.writable = g_probe->dir_writable(dir) != 0;
        g_disk.asked_ms = now;
        g_disk.valid = true;
    }
    ui_request_redraw_in(g_disk.asked_ms + SETUP_PROBE_MS - now);  // the disk's next answer may differ
    return g_disk;
}

// The file name part of a path: after the last backslash or slash.
const char* setup_file_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; p++) {
        if (*p == '\\' || *p == '/') name = p + 1;
    }
    return name;
}

bool setup_dev_zip_present(const Launcher* L) {
    if (!L->dev_mode) return false;
    char zip[LAUNCHER_PATH_SIZE];
    return path_join(zip, sizeof zip, L->exe_dir, LAYOUT_DEV_SOURCE) && platform_path_exists(zip);
}

void setup_pick_rom(Launcher* L) {
    char path[LAUNCHER_PATH_SIZE] = "";
    int picked = platform_pick_rom("Choose your Tarvelo (USA) ROM", path, sizeof path);
    if (picked == 1) launcher_choose_rom(L, path);
    else if (picked < 0) screens_show_message(L, "NO FILE DIALOG", path);
}

void setup_pick_folder(Launcher* L) {
    char picked[LAUNCHER_PATH_SIZE];
    text_copy(picked, L->install_dir);
    int got = platform_pick_folder("Choose where to install Tarvelo Vorlix", picked, sizeof picked);
    if (got < 0) screens_show_message(L, "NO FOLDER DIALOG", picked);
    if (got != 1) return;
    setup_folder_from_pick(picked, L->install_dir, sizeof L->install_dir);
}

// The separator a picked path uses (a dialog answers in the system's own
// form): its last one, else the platform's.
char setup_separator_of(const char* path) {
    char sep = PLATFORM_SEP;
    for (const char* p = path; *p; p++) {
        if (*p == '\\' || *p == '/') sep = *p;
    }
    return sep;
}

// ---- [SECTION] left column -----------------------------------------------------------

void setup_left_column() {
    draw_text_shadowed(FONT_BOLD_ITALIC, 36, 32, 118, COLOR_WHITE, "SETUP", 0.5f, 3, COLOR_INK);
    static const char* const labels[] = {"DISK SPACE", "INTERNET", "INSTALL TIME"};
    static const char* const values[] = {"750 MB", "Required for setup", "2\xE2\x80\x93" "5 min"};
    for (int i = 0; i < 3; i++) {
        float y = 182 + 24.0f * i;
        draw_text(FONT_REGULAR, 13, 32, y, COLOR_MUTED, labels[i], 1);
        draw_text(FONT_REGULAR, 13, 152, y, COLOR_PALE, values[i], 0);
    }
    draw_text_wrapped(FONT_REGULAR, 12, 32, 270, 420, 18, COLOR_MUTED,
                      "Vorlix is built on your PC from its source code. The graphics, music and sound come from "
                      "your own copy of Tarvelo (USA), so the ROM is only needed during setup.",
                      1);
}

// ---- [SECTION] drop zone and ROM card ------------------------------------------------

void setup_drop_zone(Launcher* L) {
    fill_rect(528, 112, 400, 140, rgb(0x0F1A4A));
    const Color dash = rgb(0x3A4CA8);
    for (int i = 0; i <= 28; i++) {
        fill_rect(528 + 14.0f * i, 112, 8, 3, dash);
        fill_rect(528 + 14.0f * i, 249, 8, 3, dash);
    }
    for (int j = 0; j <= 9; j++) {
        fill_rect(528, 112 + 14.0f * j, 3, 8, dash);
        fill_rect(925, 112 + 14.0f * j, 3, 8, dash);
    }
    draw_icon(ICON_GAMEPAD, 728, 142, 30, rgb(0xAFC0FF));
    const char* prompt = "Drop your ROM here";
    draw_text(FONT_SEMIBOLD, 14, 528 + (400 - text_width(FONT_SEMIBOLD, 14, prompt, 0)) / 2, 162, COLOR_WHITE, prompt, 0);
    if (slant_button(668, 192, 120, 38, "BROWSE\xE2\x80\xA6", NO_ICON, COLOR_BLUE, COLOR_WHITE, 16, true)) setup_pick_rom(L);
}

// The card's height: one line taller when a refusal names its cause.
float setup_card_height(const Launcher* L) { return !L->rom_ok && L->rom_reason[0] ? 72 : 56; }

void setup_rom_card(const Launcher* L) {
    bool ok = L->rom_ok != 0;
    float h = setup_card_height(L);
    draw_panel(528, 266, 400, h, rgb(ok ? 0x0E2A2A : 0x3A0E18), 3, 5);
    draw_icon(ok ? ICON_CHECK : ICON_CLOSE, 554, 294, 22, ok ? COLOR_GREEN : rgb(0xFF6B7A));
    set_clip(531, 269, 394, h - 6);  // long names and causes stop at the card's edge
    draw_text(FONT_SEMIBOLD, 14, 576, 276, COLOR_WHITE, setup_file_name(L->rom_path), 0);
    draw_text(FONT_REGULAR, 12, 576, 296, rgb(ok ? 0x9FD9BE : 0xFFB0B8), L->rom_status, 0);
    if (h > 56) draw_text(FONT_REGULAR, 12, 576, 313, COLOR_ERROR, L->rom_reason, 0);
    clear_clip();
}

// ---- [SECTION] install location ------------------------------------------------------

// Draws the field and its problem line; true when the folder can take the install.
bool setup_location(Launcher* L, float top) {
    draw_text(FONT_REGULAR, 12, 528, top, COLOR_MUTED, "INSTALL LOCATION", 1);
    draw_panel(528, top + 20, 270, 38, rgb(0x111B4D), 3, 4);
    set_clip(531, top + 20, 264, 38);
    draw_text(FONT_REGULAR, 13, 540, top + 31, COLOR_WHITE, L->install_dir, 0);
    clear_clip();
    if (slant_button(816, top + 20, 112, 38, "CHANGE\xE2\x80\xA6", NO_ICON, COLOR_BLUE, COLOR_WHITE, 15, true)) setup_pick_folder(L);

    const DiskAnswer& disk = setup_ask_disk(L->install_dir);
    const char* problem = setup_folder_problem(disk.writable, disk.free_bytes);
    if (problem) draw_text(FONT_REGULAR, 12, 528, top + 66, COLOR_ERROR, problem, 0);
    return problem == nullptr;
}

// ---- [SECTION] source line and INSTALL -----------------------------------------------

// Draws the source line (and its retry link); true when a source is available.
bool setup_source_line(const Launcher* L) {
    const char* text = nullptr;
    char line[96];
    bool available = false, failed = false;
    if (setup_dev_zip_present(L)) {
        text = "Installs from the local source zip (development)";
        available = true;
    } else {
        CatalogueView cat(L);
        if (cat.state == CATALOGUE_READY && cat.count > 0) {
            text_format(line, "Installs version %s from GitHub", cat.release(0)->version_text);
            text = line;
            available = true;
        } else if (cat.state == CATALOGUE_READY) {
            text = "No version has been published on GitHub yet.";
            failed = true;
        } else if (cat.state == CATALOGUE_FAILED) {
            text = "Couldn't reach GitHub.";
            failed = true;
        } else {
            text = "Looking for the latest version on GitHub\xE2\x80\xA6";
        }
    }
    draw_text(FONT_SEMIBOLD, 13, 32, 330, failed ? COLOR_ERROR : COLOR_PALE, text, 0);
    if (failed && text_link("Try again", 32, 352, 13)) start_release_fetch();
    return available;
}

}  // namespace

bool setup_folder_from_pick(const char* picked, char* out, int out_size) {
    char dir[LAUNCHER_PATH_SIZE];
    text_copy(dir, picked);
    size_t n = strlen(dir);
    if (n > 1 && (dir[n - 1] == '\\' || dir[n - 1] == '/')) dir[n - 1] = '\0';  // "/" itself stays
    char result[LAUNCHER_PATH_SIZE];
    bool fits = strstr(dir, "Tarvelo Vorlix") ? text_format(result, "%s", dir)
                                              : path_join(result, sizeof result, dir, "Tarvelo Vorlix", setup_separator_of(picked));
    if (!fits || strlen(result) >= static_cast<size_t>(out_size)) return false;
    text_copy(out, static_cast<size_t>(out_size), result);
    return true;
}

const char* setup_folder_problem(bool writable, uint64_t free_bytes) {
    if (!writable) return "Windows won't let the launcher write there. Pick another folder.";
    if (free_bytes <= SETUP_SPACE_NEEDED) return "Not enough free space there (750 MB needed).";
    return nullptr;
}

void setup_set_disk_probe(const SetupDiskProbe* probe) {
    g_probe = probe ? probe : &PLATFORM_PROBE;
    g_disk.valid = false;
}

void screen_setup(Launcher* L) {
    draw_backdrop(2, 184);
    draw_texture(L->logo_texture, 32, 20, 200, 83.33f);
    draw_step_header(0);
    setup_left_column();
    setup_drop_zone(L);
    bool has_rom = L->rom_path[0] != '\0';
    if (has_rom) setup_rom_card(L);
    bool folder_ok = setup_location(L, has_rom ? 266 + setup_card_height(L) + 12 : 266);
    if (has_rom) {
        const char* another = "Choose another file";
        draw_text_backing(32, 496, text_width(FONT_SEMIBOLD, 13, another, 0), 18.2f);  // it sits on the bands
        if (text_link(another, 32, 496, 13)) setup_pick_rom(L);
    }
    bool source_ok = setup_source_line(L);
    bool enabled = folder_ok && L->rom_ok && source_ok;
    focus_main_action();
    if (big_button(678, 452, 250, 64, "INSTALL", 40, enabled) && enabled) start_job(L, JOB_INSTALL);
}
