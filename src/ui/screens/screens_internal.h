// What the screen files share: the colours beyond the house palette, and
// the locked view of the release catalogue with the version queries the
// screens ask of it. Private to src/ui/screens/.
#pragma once

#include <cstdint>

#include "core/launcher.h"
#include "net/catalogue.h"
#include "ui/icons.h"
#include "ui/text.h"
#include "ui/widgets.h"

// The colours the screens add to the house palette of ui/ui.h.
constexpr Color COLOR_BLUE_HOVER = rgb(0x314290);  // hovered rows and tabs
constexpr Color COLOR_PALE = rgb(0xC9D4FF);        // body text on panels
constexpr Color COLOR_PANEL = rgb(0x111B4D);       // cards and panels
constexpr Color COLOR_GREEN = rgb(0x3DDC84);       // done, verified
constexpr Color COLOR_ERROR = rgb(0xFF8A96);       // problem lines

constexpr int NO_ICON = -1;

// A dark backing behind a line of text that crosses the backdrop's bands:
// the text's box (x, y, w, h) widened by 4 on each side.
void draw_text_backing(float x, float y, float w, float h);

// Opens the message dialog with a title and a text (cut to fit the dialog's fields).
void screens_show_message(Launcher* L, const char* title, const char* text);
// The shell's actions as the buttons use them: a failure the player can
// mend (a missing tool) opens the message dialog with what to install.
void screens_open_page(Launcher* L, const char* url);
void screens_open_folder(Launcher* L, const char* folder);
// A file the launcher wrote (the log, a report) in the system's viewer; a
// refusal or a missing tool opens the message dialog saying why.
void screens_open_file(Launcher* L, const char* path);

// ---- [SECTION] the catalogue as the screens read it ----------------------------------

// Holds the catalogue's lock for the life of the view: entries, count and
// error may be read through it. The state word needs no lock.
struct CatalogueView {
    explicit CatalogueView(const Launcher* L);
    ~CatalogueView();
    CatalogueView(const CatalogueView&) = delete;
    CatalogueView& operator=(const CatalogueView&) = delete;

    CatalogueState state;
    int count;            // releases held (also while a new fetch runs)
    Version installed;    // launcher.cfg "version", 0.0.0 when absent
    const Release* release(int i) const;   // null outside 0 .. count-1
    // The newest release when the catalogue is ready and holds one, else null.
    const Release* newest() const;
    bool newer_than_installed(const Release* r) const;
    bool update_available() const;         // ready, and the newest is newer
    int releases_behind() const;           // leading releases newer than installed
    // Index of the first release of this version, or -1 (also for a text without digits).
    int find(const char* version_text) const;
};

// The installed "version" of launcher.cfg ("0.0.0" when absent).
const char* installed_version_text(const Launcher* L);
CatalogueState catalogue_state_now();
