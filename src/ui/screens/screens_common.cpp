// The screen dispatcher and the locked catalogue view the screens share.
#include <cstring>

#include "base/text.h"
#include "platform/platform.h"
#include "ui/screens/screens.h"
#include "ui/screens/screens_internal.h"

// ---- [SECTION] long content ----------------------------------------------------------

void draw_text_backing(float x, float y, float w, float h) { fill_rect(x - 4, y - 1, w + 8, h + 2, rgba(0x050A1F, 230)); }

void screens_show_message(Launcher* L, const char* title, const char* text) {
    text_copy(L->modal_title, title);
    text_copy(L->modal_text, text);
    // The texts go in before the dialog is marked open. There is one title and one text, so a
    // second message replaces the first.
    L->modal = Modal::MESSAGE;
}

void screens_open_page(Launcher* L, const char* url) {
    char msg[256];
    if (platform_shell_open(url, msg, sizeof msg) < 0) screens_show_message(L, "COULDN'T OPEN THE PAGE", msg);
}

void screens_open_folder(Launcher* L, const char* folder) {
    char msg[256];
    if (platform_shell_explore(folder, msg, sizeof msg) < 0) screens_show_message(L, "COULDN'T OPEN THE FOLDER", msg);
}

void screens_open_file(Launcher* L, const char* path) {
    char msg[256] = "";
    // Any result but 1 counts as a failure here, while the two functions above react only to a
    // negative one. msg starts empty so that the dialog gets a terminated string in each of those
    // cases.
    if (platform_shell_open_file(path, msg, sizeof msg) != 1) screens_show_message(L, "COULDN'T OPEN THE FILE", msg);
}

namespace {

float item_height(const char* text, float width, float line_height) {
    // With draw 0 the call only measures: it returns the number of wrapped lines times
    // line_height, and 0 for an empty text.
    return draw_text_wrapped(FONT_REGULAR, 13, 0, 0, width, line_height, COLOR_PALE, text, 0);
}

// Cuts text at a word boundary (or, for one long word, anywhere) so that it
// and "…" take at most lines lines; the result replaces text.
void cut_to_lines(char* text, size_t size, float width, float line_height, int lines) {
    char trial[SCREEN_ITEM_SIZE + 4];
    size_t n = strlen(text);
    while (n > 0) {
        // Each pass drops the last word and the spaces before it, then measures again with the
        // ellipsis: "one two three" is tried as "one two…", then "one…", then "on…".
        size_t cut = n;
        while (cut > 0 && text[cut - 1] != ' ') cut--;
        if (cut == 0) {  // one word: step back by a character
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to its
            // lead byte and never leaves half a character.
            cut = n - 1;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;
        }
        while (cut > 0 && text[cut - 1] == ' ') cut--;
        n = cut;
        text_format(trial, sizeof trial, "%.*s\xE2\x80\xA6", static_cast<int>(n), text);
        if (item_height(trial, width, line_height) <= lines * line_height) break;
    }
    // An empty text skips the loop, which would leave trial unset.
    if (n == 0) text_format(trial, sizeof trial, "\xE2\x80\xA6");
    text_copy(text, size, trial);
}

}  // namespace

int screens_fit_items(char (*items)[SCREEN_ITEM_SIZE], int count, int max_items, float width, float line_height,
                      float height) {
    int lines_left = static_cast<int>(height / line_height);
    if (lines_left < 1) lines_left = 1;
    for (int k = 0; k < count; k++) {
        // The height is a sum of floats, so the quotient is rounded rather than truncated, which
        // could lose a line.
        int lines = static_cast<int>(item_height(items[k], width, line_height) / line_height + 0.5f);
        int after = count - k - 1;                   // items still to come
        // With 5 lines and items of 2, 3 and 1 lines, the first leaves 3. The second then has room
        // for 2, is cut to them, and "…and 1 more" takes the fifth.
        int room = lines_left - (after > 0 ? 1 : 0);  // a line kept for "…and N more"
        if (lines <= room || (after == 0 && lines <= lines_left)) {
            lines_left -= lines;
            continue;
        }
        // Item k does not fit whole: cut it to the room left, or drop it when none is.
        int shown = k;
        // room is 0 only when a single line is left and more items follow; that line then goes to
        // the count of those left out.
        if (room >= 1) {
            cut_to_lines(items[k], SCREEN_ITEM_SIZE, width, line_height, room);
            shown = k + 1;
        }
        int more = count - shown;
        if (more > 0 && shown < max_items) {
            // This overwrites the slot of an item that is not drawn. The literal is split because
            // the "a" of "and" would otherwise be read as another hex digit of \xA6.
            text_format(items[shown], SCREEN_ITEM_SIZE, "\xE2\x80\xA6" "and %d more", more);
            shown++;
        }
        return shown;
    }
    return count;
}

// ---- [SECTION] catalogue view --------------------------------------------------------

CatalogueView::CatalogueView(const Launcher* L) {
    // Taken before count is read and held until the destructor. Pointers from release() should not
    // outlive the view: setup_source_line formats the version into its own buffer first.
    catalogue_lock();
    state = catalogue_state_now();
    count = g_catalogue.count;
    if (count < 0) count = 0;
    // release() checks its index against count alone, so this clamp keeps it inside the array.
    if (count > MAX_RELEASES) count = MAX_RELEASES;
    parse_version(installed_version_text(L), &installed);
}

CatalogueView::~CatalogueView() { catalogue_unlock(); }

const Release* CatalogueView::release(int i) const { return i >= 0 && i < count ? &g_catalogue.releases[i] : nullptr; }

// Relies on the catalogue listing the newest release first. During a fetch it is null even if
// older entries are still held.
const Release* CatalogueView::newest() const { return state == CATALOGUE_READY ? release(0) : nullptr; }

bool CatalogueView::newer_than_installed(const Release* r) const {
    return r && compare_versions(r->version, installed) > 0;
}

bool CatalogueView::update_available() const { return newer_than_installed(newest()); }

int CatalogueView::releases_behind() const {
    int n = 0;
    while (n < count && newer_than_installed(release(n))) n++;
    // Counting stops at the first release that is not newer: with 1.2.0 installed and 1.4.0,
    // 1.3.0, 1.2.0 listed, the result is 2.
    return n;
}

int CatalogueView::find(const char* version_text) const {
    Version v;
    if (parse_version(version_text, &v) != 0) return -1;
    for (int i = 0; i < count; i++) {
        // Parsed versions are compared, not their spelling.
        if (compare_versions(release(i)->version, v) == 0) return i;
    }
    return -1;
}

const char* installed_version_text(const Launcher* L) { return config_get_string(&L->launcher_cfg, "version", "0.0.0"); }

CatalogueState catalogue_state_now() { return static_cast<CatalogueState>(g_catalogue.state.load()); }

// ---- [SECTION] dispatch --------------------------------------------------------------

void screens_draw(Launcher* L) {
    // L->screen is read once, so a button that switches screens takes effect at the next draw.
    switch (L->screen) {
    case Screen::SETUP: screen_setup(L); break;
    case Screen::PROGRESS: screen_progress(L); break;
    case Screen::PLAY: screen_play(L); break;
    case Screen::UPDATES: screen_updates(L); break;
    case Screen::CHANGELOG: screen_changelog(L); break;
    case Screen::OPTIONS: screen_options(L); break;
    default: break;
    }
}
