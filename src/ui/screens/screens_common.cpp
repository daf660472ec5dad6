// The screen dispatcher and the locked catalogue view the screens share.
#include "ui/screens/screens.h"
#include "ui/screens/screens_internal.h"

// ---- [SECTION] catalogue view --------------------------------------------------------

CatalogueView::CatalogueView(const Launcher* L) {
    catalogue_lock();
    state = catalogue_state_now();
    count = g_catalogue.count;
    if (count < 0) count = 0;
    if (count > MAX_RELEASES) count = MAX_RELEASES;
    parse_version(installed_version_text(L), &installed);
}

CatalogueView::~CatalogueView() { catalogue_unlock(); }

const Release* CatalogueView::release(int i) const { return i >= 0 && i < count ? &g_catalogue.releases[i] : nullptr; }

const Release* CatalogueView::newest() const { return state == CATALOGUE_READY ? release(0) : nullptr; }

bool CatalogueView::newer_than_installed(const Release* r) const {
    return r && compare_versions(r->version, installed) > 0;
}

bool CatalogueView::update_available() const { return newer_than_installed(newest()); }

int CatalogueView::releases_behind() const {
    int n = 0;
    while (n < count && newer_than_installed(release(n))) n++;
    return n;
}

int CatalogueView::find(const char* version_text) const {
    Version v;
    if (parse_version(version_text, &v) != 0) return -1;
    for (int i = 0; i < count; i++) {
        if (compare_versions(release(i)->version, v) == 0) return i;
    }
    return -1;
}

const char* installed_version_text(const Launcher* L) { return config_get_string(&L->launcher_cfg, "version", "0.0.0"); }

CatalogueState catalogue_state_now() { return static_cast<CatalogueState>(g_catalogue.state.load()); }

// ---- [SECTION] dispatch --------------------------------------------------------------

void screens_draw(Launcher* L) {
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
