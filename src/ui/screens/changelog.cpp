// The changelog: a page of at most six versions on the left, and on the
// right a scrolling panel with the notes of the selected release followed by
// every older one, a link to its web page, and UPDATE TO when one is newer.
#include <cstring>
#include <vector>

#include "base/text.h"
#include "net/release_notes.h"
#include "platform/platform.h"
#include "ui/screens/screens.h"
#include "ui/screens/screens_internal.h"
#include "ui/focus.h"

namespace {

// Draws the changelog screen from a CatalogueView and from the selection and scroll position kept
// in the Launcher. screen_changelog first brings the selection into range; then the list may
// change it and reset the scroll, so the notes and the footer that follow already show the new
// choice. The notes panel uses changelog_release_card both to measure and to draw. Clicks that
// start a fetch or a job come back as flags and are acted on only after the view is gone.
constexpr int LIST_ROWS = 6;
constexpr int CARD_LINES = 300;
constexpr float VIEW_H = 270;  // the notes that fit the panel at once

void upper_ascii(char* s) {
    for (; *s; s++) {
        if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
    }
}

// ---- [SECTION] release card ----------------------------------------------------------

// The rows of the panel that show notes; a line drawn wholly outside them
// draws nothing.
struct CardView {
    float top, bottom;
};
// A glyph reaches this far at most beyond its line's box.
constexpr float GLYPH_OVERHANG = 16;

// The notes of release r as a card at (x, y): the heading, then line after
// line; returns the card's height. Draws when draw is set; with a view only
// what reaches into it, a line that doesn't being passed over by its height
// in known_steps (one per line, from a measuring walk) instead of being
// wrapped again. Each line's height goes into steps when it is given.
float release_card(const Release* r, float x, float y, bool draw, const CardView* view,
                   const std::vector<float>* known_steps, std::vector<float>* steps) {
    auto outside = [&](float from, float to) {
        return view && (to + GLYPH_OVERHANG <= view->top || from - GLYPH_OVERHANG >= view->bottom);
    };
    if (draw && !outside(y, y + 40)) {
        char heading[64];
        text_format(heading, "Version %s", r->version_text);
        draw_text_shadowed(FONT_BOLD_ITALIC, 24, x, y, COLOR_GOLD, heading, 0, 2, COLOR_INK);
        draw_text(FONT_REGULAR, 12, x + 570 - text_width(FONT_REGULAR, 12, r->published, 0), y + 10, COLOR_MUTED, r->published, 0);
    }
    const NoteLine* lines = nullptr;
    int n = release_notes_lines(r, &lines);
    if (n > CARD_LINES) {
        n = CARD_LINES;  // the card shows the first lines, without blank ones at its end
        while (n > 0 && lines[n - 1].kind == NOTE_BLANK) n--;
    }
    if (steps) steps->clear();
    if (known_steps && known_steps->size() != size_t(n)) known_steps = nullptr;
    float p = y + 40;
    for (int i = 0; i < n; i++) {
        const NoteLine& line = lines[i];
        if (draw && known_steps) {
            float step = (*known_steps)[size_t(i)];
            if (outside(p, p + step)) {
                p += step;
                continue;
            }
        }
        float start = p;
        switch (line.kind) {
        case NOTE_HEADING:
            if (draw) {
                char text[400];
                text_copy(text, line.text);
                upper_ascii(text);
                draw_text(FONT_BOLD, 14, x, p + 2, COLOR_WHITE, text, 1);
            }
            p += 26;
            break;
        case NOTE_BULLET:
            if (draw) draw_text(FONT_REGULAR, 13, x + 4, p, COLOR_PALE, "\xE2\x80\xA2", 0);
            p += draw_text_wrapped(FONT_REGULAR, 13, x + 20, p, 548, 21, COLOR_PALE, line.text, draw);
            break;
        case NOTE_TEXT:
            p += draw_text_wrapped(FONT_REGULAR, 13, x, p, 568, 21, COLOR_PALE, line.text, draw);
            break;
        default:
            p += 8;
            break;
        }
        if (steps) steps->push_back(p - start);
    }
    float content = p - (y + 40);
    if (n == 0) {
        if (draw && !outside(y + 40, y + 64)) draw_text(FONT_REGULAR, 13, x, y + 40, COLOR_MUTED, "No notes for this version.", 0);
        content = 24;
    }
    return 40 + content + 8;
}

}  // namespace

float changelog_release_card(const Release* r, float x, float y, bool draw) {
    return release_card(r, x, y, draw, nullptr, nullptr, nullptr);
}

namespace {

// ---- [SECTION] card heights ----------------------------------------------------------

// A release's card measured once per catalogue generation, release notes and
// tag and interface scale (the wrapping depends on it): its height, which the
// panel adds up for every card below the selection each frame, and the
// height of each of its lines, so a frame draws only the lines in view.
struct CardLayout {
    uint32_t generation = 0;
    const char* notes = nullptr;
    char tag[sizeof(Release::tag)] = "";
    float scale = 0;
    float height = 0;
    std::vector<float> steps;
};

CardLayout g_layouts[MAX_RELEASES + 2];
int g_layouts_next = 0;

const CardLayout& card_layout(const Release* r) {
    uint32_t generation = g_catalogue.generation;
    CardLayout* slot = nullptr;
    for (CardLayout& h : g_layouts) {
        if (h.notes == r->notes && h.generation == generation && h.scale == g_ui.ui_scale && strcmp(h.tag, r->tag) == 0)
            return h;
        if (!slot && (!h.notes || h.generation != generation)) slot = &h;
    }
    if (!slot) {
        slot = &g_layouts[g_layouts_next];
        g_layouts_next = (g_layouts_next + 1) % (MAX_RELEASES + 2);
    }
    slot->generation = generation;
    slot->notes = r->notes;
    text_copy(slot->tag, r->tag);
    slot->scale = g_ui.ui_scale;
    slot->height = release_card(r, 0, 0, false, nullptr, nullptr, &slot->steps);
    return *slot;
}

float card_height(const Release* r) { return card_layout(r).height; }

}  // namespace

void changelog_release_card_in_view(const Release* r, float x, float y, float view_top, float view_bottom) {
    const CardView view{view_top, view_bottom};
    release_card(r, x, y, true, &view, &card_layout(r).steps, nullptr);
}

namespace {

// ---- [SECTION] version list and paging -----------------------------------------------

void changelog_list(Launcher* L, const CatalogueView& cat) {
    int R = cat.count < LIST_ROWS ? cat.count : LIST_ROWS;
    int F = changelog_first_visible(L->changelog_selected, cat.count);
    // A click is only noted in pick and applied at the end, so that F and the highlight hold for
    // the whole list in this frame.
    int pick = -1;
    for (int i = 0; i < R; i++) {
        const Release* r = cat.release(F + i);
        float y = 140 + 52.0f * i;
        bool selected = F + i == L->changelog_selected;
        const char* badge = cat.newer_than_installed(r) ? "NEW"
                            : compare_versions(r->version, cat.installed) == 0 ? "INSTALLED"
                                                                               : "";
        if (selected) {
            draw_slanted_panel(40, y, 190, 42, COLOR_GOLD, 3, 5, COLOR_INK);
            draw_text(FONT_BOLD_ITALIC, 18, 58, y + 10, COLOR_NAVY, r->version_text, 1);
        } else {
            draw_slanted_panel(40, y, 190, 42, mouse_in(34, y, 202, 42) ? COLOR_BLUE_HOVER : COLOR_BLUE, 3, 5, COLOR_INK);
            draw_text_shadowed(FONT_BOLD_ITALIC, 18, 58, y + 10, COLOR_WHITE, r->version_text, 1, 2, COLOR_INK);
        }
        if (badge[0]) {
            draw_text(FONT_BOLD_ITALIC, 12, 212 - text_width(FONT_BOLD_ITALIC, 12, badge, 1), y + 15, selected ? COLOR_NAVY : COLOR_WHITE, badge, 1);
        }
        if (selected) focus_main_action();
        focus_shape(40, y, 190, 42, true);
        if (ui_clickable(34, y, 202, 42)) pick = F + i;
    }
    if (cat.count > R) {
        float y = 140 + 52.0f * R;
        // With 20 releases and F = 3, Newer picks index 2, which makes the window start at 0, and
        // Older picks index 9, which makes it start at 4.
        if (F > 0 && text_link("Newer", 44, y, 12)) pick = F - 1;
        if (F + R < cat.count && text_link("Older", 120, y, 12)) pick = F + R;
    }
    if (pick >= 0) {
        L->changelog_selected = pick;
        L->changelog_scroll = 0;
    }
}

// ---- [SECTION] notes panel and scroll bar --------------------------------------------

void changelog_notes(Launcher* L, const CatalogueView& cat) {
    draw_panel(272, 140, 640, 312, COLOR_PANEL, 3, 6);
    float T = 0;
    for (int i = L->changelog_selected; i < cat.count; i++) T += card_height(cat.release(i)) + 14;
    if (mouse_in(272, 140, 640, 312) && g_ui.input.wheel != 0) L->changelog_scroll -= 40.0f * g_ui.input.wheel;
    ChangelogThumb thumb = changelog_thumb(T, L->changelog_scroll);
    if (L->changelog_scroll > thumb.max_scroll) L->changelog_scroll = thumb.max_scroll;
    if (L->changelog_scroll < 0) L->changelog_scroll = 0;
    thumb = changelog_thumb(T, L->changelog_scroll);

    set_clip(275, 143, 634, 306);
    float y = 158 - L->changelog_scroll;
    for (int i = L->changelog_selected; i < cat.count; i++) {
        const Release* r = cat.release(i);
        float h = card_height(r);
        if (y < 452 && y + h > 140) changelog_release_card_in_view(r, 294, y, 143, 449);
        y += h + 14;
    }
    clear_clip();

    fill_rect(883, 152, 14, 288, COLOR_INK);
    fill_rect(885, 154, 10, 284, COLOR_NAVY);
    fill_rect(886, thumb.top, 8, thumb.height, COLOR_GOLD);
}

// Returns true when UPDATE TO was clicked (the job starts once the lock is given back).
bool changelog_footer(Launcher* L, const CatalogueView& cat) {
    const Release* selected = cat.release(L->changelog_selected);
    // text_link stands first in the test so that the link is drawn even when selected is null.
    if (text_link("Open this release on GitHub", 272, 502, 13) && selected) screens_open_page(L, selected->page_url);
    if (!cat.update_available()) return false;
    char label[48];
    text_format(label, "UPDATE TO %s", cat.release(0)->version_text);
    float b = text_width(FONT_BOLD_ITALIC, 20, label, 1) + 48;
    return slant_button(912 - b, 464, b, 50, label, NO_ICON, COLOR_GOLD, COLOR_NAVY, 20, true);
}

// Returns true when TRY AGAIN was clicked.
bool changelog_empty(CatalogueState state) {
    draw_panel(272, 140, 640, 120, COLOR_PANEL, 3, 6);
    const char* text = state == CATALOGUE_FETCHING ? "Loading the release notes from GitHub\xE2\x80\xA6"
                       : state == CATALOGUE_FAILED ? "Couldn't reach GitHub."
                                                   : "No versions have been published yet.";
    draw_text_wrapped(FONT_REGULAR, 14, 296, 168, 590, 20, COLOR_PALE, text, 1);
    // While a fetch is running the state test fails first, so the button isn't drawn at all.
    return state != CATALOGUE_FETCHING && slant_button(296, 200, 160, 40, "TRY AGAIN", NO_ICON, COLOR_BLUE, COLOR_WHITE, 16, true);
}

}  // namespace

// Keeps the selected row in sight by putting it last once it is past the first six: with 20
// versions, index 5 gives 0 and index 8 gives 3, so 3 to 8 are shown.
int changelog_first_visible(int selected, int count) {
    int R = count < LIST_ROWS ? count : LIST_ROWS;
    return selected < R ? 0 : selected - R + 1;
}

// scroll must already lie between 0 and max_scroll, or the thumb leaves its track of 280 units
// from 156. For T = 540 and scroll 135, max_scroll is 270, height is 140 and top is 156 + 140 *
// 135 / 270 = 226.
ChangelogThumb changelog_thumb(float T, float scroll) {
    ChangelogThumb t{};
    t.max_scroll = T > VIEW_H ? T - VIEW_H : 0;
    t.height = t.max_scroll > 0 ? 75600 / T : 280;
    if (t.height < 30) t.height = 30;
    t.top = t.max_scroll > 0 ? 156 + (280 - t.height) * scroll / t.max_scroll : 156;
    return t;
}

float changelog_view_height() { return VIEW_H; }

void screen_changelog(Launcher* L) {
    draw_backdrop_around(2, 184, 272, 140, 640, 120);  // the top of the panel, with notes or without
    home_header(L);
    if (icon_button(32, 74, ICON_BACK, COLOR_BLUE)) {
        L->screen = L->previous_screen == Screen::UPDATES ? Screen::UPDATES : Screen::PLAY;
    }
    draw_text_shadowed(FONT_BOLD_ITALIC, 34, 92, 70, COLOR_WHITE, "CHANGELOG", 0, 3, COLOR_INK);
    bool fetch = false, update = false;
    {
        CatalogueView cat(L);
        if (cat.count == 0) {
            fetch = changelog_empty(cat.state);
        } else {
            if (L->changelog_selected >= cat.count || L->changelog_selected < 0) L->changelog_selected = 0;
            changelog_list(L, cat);
            changelog_notes(L, cat);
            update = changelog_footer(L, cat);
        }
    }
    if (fetch) start_release_fetch();
    if (update) start_job(L, JOB_UPDATE);
}
