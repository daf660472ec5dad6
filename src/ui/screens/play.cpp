// The home screen's two tabs and the header they share with the changelog
// and the options screen: PLAY with the installed version's highlights and
// the game start, UPDATES with the result of the update check.
#include <cstring>

#include "base/text.h"
#include "media/music.h"
#include "media/video.h"
#include "net/release_notes.h"
#include "platform/platform.h"
#include "ui/screens/screens.h"
#include "ui/screens/screens_internal.h"
#include "ui/focus.h"
#include "vorlix_settings.h"

namespace {

// Both the row count of play_card's buffer and the limit passed to the calls that fill and fit it,
// so the two can't drift apart.
constexpr int PLAY_ITEMS = 4;
// Limits what one release may add, so a long newest release doesn't have to use up the card before
// older ones get a line.
constexpr int UPDATE_ITEMS_PER_RELEASE = 5;
constexpr int ITEM_SIZE = SCREEN_ITEM_SIZE;
// The lowest the cards may reach: the PLAY card stays above the footer line,
// the UPDATES card on the canvas, so every button of theirs can be clicked.
constexpr float PLAY_CARD_BOTTOM = 500;
constexpr float UPDATES_CARD_BOTTOM = DESIGN_H - 8;

// Up to max items of a release's "highlights", else of its "fixes".
int home_release_items(const Release* r, char (*items)[ITEM_SIZE], int max) {
    // The two sections are never mixed: a release with one highlight and six fixes yields just the
    // highlight. The fixes are read into the same rows, and only when no highlight was found.
    int n = release_section_items(r, "highlights", items, max);
    return n > 0 ? n : release_section_items(r, "fixes", items, max);
}

// ---- [SECTION] starting the game -----------------------------------------------------

void home_start_game(Launcher* L) {
    char game[LAUNCHER_PATH_SIZE];
    path_join(game, sizeof game, L->install_dir, LAYOUT_GAME_EXE);
    if (!platform_path_exists(game)) {
        screens_show_message(L, "GAME NOT FOUND", "The game exe is missing. Use Options > Launcher > Repair install.");
        return;
    }
    // A failed backup returns with the flag still set, so the game doesn't start and the next
    // click on PLAY tries the backup again.
    if (config_get_int(&L->launcher_cfg, "first_start_backup", 0)) {  // a newly built game: its first start
        char err[256];
        if (backup_save(L->install_dir, installed_version_text(L), nullptr, 0, err, sizeof err) != 0) {
            screens_show_message(L, "COULDN'T BACK UP YOUR SAVE", err);
            return;
        }
        // Cleared and saved before the process starts, so a start that fails afterwards doesn't
        // make the backup run a second time.
        config_set_int(&L->launcher_cfg, "first_start_backup", 0);
        config_save(&L->launcher_cfg);
    }
    PlatformProcess* p = platform_start_process(game, L->install_dir);
    if (!p) {
        screens_show_message(L, "COULDN'T START THE GAME", game);
        return;
    }
    // Reached only with a started process: after a failed start the music and video keep running
    // and the window stays up behind the message.
    L->game_process = p;
    music_pause(1);
    video_set_paused(1);
    if (L->window) SDL_MinimizeWindow(L->window);
}

// ---- [SECTION] home buttons ----------------------------------------------------------

bool home_link_button(float hit_x, int icon, float icon_size) {
    bool hovered = mouse_in(hit_x, 456, 66, 50);
    // While pressed, the face moves by 2 and the depth drops from 5 to 3, so their sum stays the
    // same. The click area and the focus shape don't move.
    float p = hovered && g_ui.input.mouse_down ? 2.0f : 0.0f;
    draw_slanted_panel(hit_x + 6 + p, 456 + p, 54, 50, hovered ? COLOR_BLUE_HOVER : COLOR_BLUE, 3, 5 - p, COLOR_INK);
    draw_icon(icon, hit_x + 33 + p, 481 + p, icon_size, COLOR_WHITE);
    focus_shape(hit_x + 6, 456, 54, 50, true);
    return ui_clickable(hit_x, 456, 66, 50);
}

// Draws the button column of both tabs. Only PLAY names its main action here; on UPDATES the card
// has already done so for its own first button.
void home_buttons(Launcher* L, bool play_tab) {
    if (play_tab) focus_main_action();
    if (big_button(624, 244, 300, 70, "PLAY", 46, true)) home_start_game(L);
    if (slant_button(634, 328, 268, 50, "UPDATES", 0, COLOR_BLUE, COLOR_WHITE, 19, false)) {
        L->screen = Screen::UPDATES;
        // Every click checks again, also from the UPDATES tab itself, except while a fetch is
        // still running.
        if (catalogue_state_now() != CATALOGUE_FETCHING) start_release_fetch();
    }
    if (slant_button(612, 392, 268, 50, "OPTIONS", 1, COLOR_BLUE, COLOR_WHITE, 19, false)) {
        // Loaded before the switch, so the options screen has the settings from its first frame.
        load_settings(L);
        L->screen = Screen::OPTIONS;
    }
    if (play_tab) {
        if (home_link_button(584, 8, 24)) screens_open_page(L, VORLIX_REPO_URL);
        if (home_link_button(516, 11, 20)) screens_open_page(L, VORLIX_SOCIAL_URL);
    }
    // Both variants end at x 858 (658 + 200 and 590 + 268). The narrower one leaves room for the
    // two link buttons to its left.
    float x = play_tab ? 658 : 590, w = play_tab ? 200 : 268;
    if (slant_button(x, 456, w, 50, "GAME FOLDER", 2, COLOR_BLUE, COLOR_WHITE, 19, false)) screens_open_folder(L, L->install_dir);
}

// Backdrop, header, logo and sprite: the part both tabs share.
void home_top(Launcher* L) {
    draw_backdrop(1, 184);
    home_header(L);
    draw_texture(L->logo_texture, 30, 66, 430, 179.17f);
    draw_texture(L->sprite_texture, 744, 44, 120, 189.38f);
}

// ---- [SECTION] PLAY tab: the installed version's card --------------------------------

void play_card(Launcher* L) {
    char items[PLAY_ITEMS][ITEM_SIZE];
    // These defaults stand when the installed version isn't in the catalogue: the card then has no
    // items, and its changelog button opens the first entry.
    int n = 0, selected = 0;
    {
        // The view lives only in this block. What the drawing needs later is copied into items and
        // selected.
        CatalogueView cat(L);
        int i = cat.find(installed_version_text(L));
        if (i >= 0 && cat.release(i)) {
            n = home_release_items(cat.release(i), items, PLAY_ITEMS);
            selected = i;
        }
    }
    // The card is 270 + S + 46 + E + 58 high: the items get what is left above PLAY_CARD_BOTTOM.
    n = screens_fit_items(items, n, PLAY_ITEMS, 354, 22, PLAY_CARD_BOTTOM - 270 - 46 - 10 - 58);
    // The last argument 0 only measures. The panel must be painted before its text, so the height
    // is needed first; the drawing loop below uses the same font, width and line height to match
    // it. Three one-line items give S = 66, a panel from 270 to 450 and the button at 392.
    float S = 0;
    for (int k = 0; k < n; k++) S += draw_text_wrapped(FONT_REGULAR, 13, 74, 0, 354, 22, COLOR_PALE, items[k], 0);
    float E = n > 0 ? 10 : 0;
    draw_panel(36, 270, 410, S + 46 + E + 58, COLOR_PANEL, 3, 6);

    char badge[64];
    text_format(badge, "WHAT'S NEW \xE2\x80\xA2 V%s", installed_version_text(L));
    float T = text_width(FONT_BOLD_ITALIC, 16, badge, 1);
    // The badge grows with the version text; the red box sits 3 inside the ink box on each side.
    fill_rect(36, 270, T + 38, 36, COLOR_INK);
    fill_rect(39, 273, T + 32, 30, COLOR_RED);
    draw_text_shadowed(FONT_BOLD_ITALIC, 16, 55, 278, COLOR_WHITE, badge, 1, 2, COLOR_INK);

    float y = 316;
    for (int k = 0; k < n; k++) {
        draw_text(FONT_REGULAR, 13, 58, y, COLOR_PALE, "\xE2\x80\xA2", 0);
        y += draw_text_wrapped(FONT_REGULAR, 13, 74, y, 354, 22, COLOR_PALE, items[k], 1);
    }
    if (slant_button(58, 316 + S + E, 220, 42, "FULL CHANGELOG", 7, COLOR_BLUE, COLOR_WHITE, 16, false)) {
        L->changelog_selected = selected;
        L->changelog_scroll = 0;
        L->previous_screen = Screen::PLAY;
        L->screen = Screen::CHANGELOG;
    }
    const char* footer =
        "Tarvelo Vorlix is a fan-made PC port. Tarvelo belongs to its rights holder; this port is not "
        "affiliated with it.";
    draw_text_backing(36, 509, text_width(FONT_REGULAR, 11, footer, 0), 15);  // it crosses the gold band
    draw_text(FONT_REGULAR, 11, 36, 509, COLOR_MUTED, footer, 0);
}

// ---- [SECTION] UPDATES tab: the update card ------------------------------------------

}  // namespace

// Turns the catalogue's state into the card's texts without drawing. The content starts zeroed, so
// each early return leaves the subtitle, items and flags it doesn't set empty.
UpdateCardContent updates_card_content(const Launcher* L) {
    UpdateCardContent c{};
    CatalogueView cat(L);
    // Idle counts as checking too, so the card claims no result before a fetch has delivered one.
    if (cat.state == CATALOGUE_IDLE || cat.state == CATALOGUE_FETCHING) {
        text_copy(c.title, "CHECKING FOR UPDATES\xE2\x80\xA6");
        c.fetching = true;
        return c;
    }
    if (cat.state == CATALOGUE_FAILED) {
        text_copy(c.title, "COULDN'T REACH GITHUB");
        return c;
    }
    if (!cat.update_available()) {
        text_copy(c.title, "YOU'RE UP TO DATE");
        text_format(c.subtitle, "Version %s is the latest one.", installed_version_text(L));
        return c;
    }
    c.update = true;
    text_format(c.title, "VERSION %s IS READY", cat.release(0)->version_text);
    int behind = cat.releases_behind();
    // One version behind leaves the subtitle empty, and updates_card then gives it no height.
    if (behind >= 2) text_format(c.subtitle, "You're %d versions behind. Updating keeps your saves and settings.", behind);
    // Goes from the newest release back towards the installed one, so when the card is full it is
    // the oldest items that are dropped.
    for (int r = 0; r < behind && c.item_count < UPDATE_CARD_ITEMS; r++) {
        const Release* rel = cat.release(r);
        char items[UPDATE_ITEMS_PER_RELEASE][ITEM_SIZE];
        int n = home_release_items(rel, items, UPDATE_ITEMS_PER_RELEASE);
        for (int k = 0; k < n && c.item_count < UPDATE_CARD_ITEMS; k++, c.item_count++) {
            // The newest release's version is already in the title; items of older releases carry
            // their own as a prefix.
            if (r == 0) text_copy(c.items[c.item_count], items[k]);
            else text_format(c.items[c.item_count], "%s: %s", rel->version_text, items[k]);
        }
    }
    return c;
}

namespace {

void updates_card(Launcher* L) {
    UpdateCardContent c = updates_card_content(L);
    float tw = text_width(FONT_BOLD_ITALIC, 22, c.title, 0);
    // Keeps the panel between 424 and 520 wide: a title of 300 gives 424, one of 450 gives 494.
    if (tw < 380) tw = 380;
    float W = tw + 44 > 520 ? 520 : tw + 44;
    float F = W - 64;
    float sub_h = c.subtitle[0] ? draw_text_wrapped(FONT_REGULAR, 12, 62, 0, W - 44, 17, COLOR_MUTED, c.subtitle, 0) : 0;
    float C = 46 + sub_h;
    // The card is 250 + 54 + (items + 8) + C + 70 high: the items get what is left on the canvas.
    if (c.item_count > 0)
        c.item_count = screens_fit_items(c.items, c.item_count, UPDATE_CARD_ITEMS, F, 20,
                                         UPDATES_CARD_BOTTOM - 250 - 54 - 8 - C - 70);
    float B = 0;
    for (int k = 0; k < c.item_count; k++) B += draw_text_wrapped(FONT_REGULAR, 13, 80, 0, F, 20, COLOR_PALE, c.items[k], 0);
    if (c.item_count > 0) B += 8;
    // Must add up to the steps Y takes below. With an update, a 17 high subtitle and three
    // one-line items, H is 54 + 68 + 63 + 70 = 255, so the panel ends at 505, 16 below the
    // changelog button's end at 489.
    float H = (c.update ? 54 : 0) + B + C + 8 + 44 + 18;
    draw_panel(40, 250, W, H, COLOR_PANEL, 3, 6);
    draw_text_shadowed(FONT_BOLD_ITALIC, 22, 62, 266, COLOR_GOLD, c.title, 0, 2, COLOR_INK);
    float Y = 298;
    if (c.subtitle[0]) Y += draw_text_wrapped(FONT_REGULAR, 12, 62, 298, W - 44, 17, COLOR_MUTED, c.subtitle, 1);
    if (c.item_count > 0) {
        float y = Y + 4, total = 0;
        for (int k = 0; k < c.item_count; k++) {
            draw_text(FONT_REGULAR, 13, 64, y + total, COLOR_PALE, "\xE2\x80\xA2", 0);
            total += draw_text_wrapped(FONT_REGULAR, 13, 80, y + total, F, 20, COLOR_PALE, c.items[k], 1);
        }
        // The 8 is the same one added to B: 4 above the list and 4 below it.
        Y = Y + total + 8;
    }
    Y += 8;
    if (c.update) {
        focus_main_action();
        // start_job switches to the progress screen itself, and back again with a message if the
        // job can't start.
        if (slant_button(66, Y, 160, 44, "UPDATE NOW", NO_ICON, COLOR_GOLD, COLOR_NAVY, 18, true)) start_job(L, JOB_UPDATE);
        if (slant_button(248, Y, 110, 44, "LATER", NO_ICON, COLOR_BLUE, COLOR_WHITE, 18, true)) L->screen = Screen::PLAY;
        if (slant_button(66, Y + 56, 220, 42, "FULL CHANGELOG", 7, COLOR_BLUE, COLOR_WHITE, 16, false)) {
            L->changelog_selected = 0;
            L->changelog_scroll = 0;
            L->previous_screen = Screen::UPDATES;
            L->screen = Screen::CHANGELOG;
        }
    } else if (!c.fetching) {
        // While fetching, neither branch runs, so the card offers no button that could start a
        // second fetch.
        focus_main_action();
        if (slant_button(66, Y, 180, 44, "CHECK AGAIN", NO_ICON, COLOR_BLUE, COLOR_WHITE, 18, true)) start_release_fetch();
        if (slant_button(268, Y, 110, 44, "BACK", NO_ICON, COLOR_BLUE, COLOR_WHITE, 18, true)) L->screen = Screen::PLAY;
    }
}

}  // namespace

// ---- [SECTION] header ----------------------------------------------------------------

void home_header(Launcher* L) {
    const char* status = nullptr;
    bool update = false, ready = false;
    {
        CatalogueView cat(L);
        // Kept apart from update because the dot has three colours: gold for an update, green for
        // a result without one, muted while there is no result.
        ready = cat.state == CATALOGUE_READY;
        update = cat.update_available();
        if (cat.state == CATALOGUE_FETCHING) status = "CHECKING FOR UPDATES";
        else if (cat.state == CATALOGUE_FAILED) status = "COULDN'T REACH GITHUB";
        else if (ready) status = update ? "UPDATE AVAILABLE" : "UP TO DATE";
    }
    char text[128];
    text_format(text, "VERSION %s%s%s", installed_version_text(L), status ? "  \xC2\xB7  " : "", status ? status : "");
    fill_slanted_rect(24, 18, text_width(FONT_BOLD, 12, text, 0.5f) + 44, 28, COLOR_INK);
    fill_rect(40, 28, 8, 8, update ? COLOR_GOLD : ready ? COLOR_GREEN : COLOR_MUTED);
    draw_text(FONT_BOLD, 12, 56, 23, COLOR_PALE, text, 0.5f);
    if (icon_button(840, 14, L->music_on ? ICON_MUSIC : ICON_MUSIC_OFF, COLOR_BLUE)) {
        L->music_on = !L->music_on;
        music_set_muted(L->music_on == 0);
        save_launcher_settings(L);
    }
    if (icon_button(894, 14, ICON_CLOSE, COLOR_RED)) L->quit_requested = true;
}

void home_update_prompt(Launcher* L) {
    // Returns without marking the prompt done until a result is there, so it can be called again
    // while the check runs.
    if (!L->installed || L->update_prompt_done || catalogue_state_now() != CATALOGUE_READY) return;
    // Set before the screen is looked at: a result that arrives on another screen uses up the
    // prompt, and LATER isn't overruled by a second switch.
    L->update_prompt_done = true;
    CatalogueView cat(L);
    if (cat.update_available() && L->screen == Screen::PLAY) L->screen = Screen::UPDATES;
}

// home_top comes first because it paints the backdrop that the card and buttons lie on.
void screen_play(Launcher* L) {
    home_top(L);
    play_card(L);
    home_buttons(L, true);
}

// The card runs before the shared buttons, which are still handled in the same frame after a card
// button has changed L->screen.
void screen_updates(Launcher* L) {
    home_top(L);
    updates_card(L);
    home_buttons(L, false);
}
