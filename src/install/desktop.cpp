// The install's entries in the desktop: the Start-menu and desktop
// shortcuts and the Apps & features entry, and the size that entry shows.
#include <cstdlib>
#include <cstring>

#include "base/embedded.h"
#include "base/file.h"
#include "base/text.h"
#include "install/install.h"
#include "platform/platform.h"
#include "vorlix_settings.h"

namespace {

constexpr const char* SHORTCUT_COMMENT = "Install, update and play Tarvelo Vorlix";
// Folders nested deeper are left out of the size, which also ends the recursion if a link leads
// back up.
constexpr int SIZE_WALK_DEPTH = 48;

// The tag of a test run (test builds only), or null.
const char* test_tag() {
    const char* tag = VORLIX_TEST_HOOKS ? getenv("VORLIX_TEST_ENTRY_TAG") : nullptr;
    return tag && *tag ? tag : nullptr;
}

// The game folder (backslashes, no trailing separator) and its launcher. False when too long.
bool launcher_paths(const char* game_dir, char (&dir)[JOB_PATH_SIZE], char (&exe)[JOB_PATH_SIZE]) {
    if (!text_format(dir, "%s", game_dir)) return false;
    // "C:/Games/Vorlix/" becomes "C:\Games\Vorlix"; n > 1 keeps at least one character, so a lone
    // separator survives.
    size_t n = strlen(dir);
    while (n > 1 && (dir[n - 1] == '\\' || dir[n - 1] == '/')) dir[--n] = '\0';
    for (char* p = dir; *p; p++)  // the registry keeps text as given: one kind of separator
        if (*p == '/') *p = '\\';
    return path_join(exe, sizeof exe, dir, "Vorlix Launcher.exe");
}

struct SizeWalk {
    const char* dir;
    int depth;
    uint64_t bytes;
};

void add_size(const char* dir, int depth, uint64_t* bytes);

// Adds one entry to the folder's total, going back into add_size for a subfolder. A file that
// can't be opened, or a path too long for the buffer, counts as nothing.
void on_entry(const char* name, void* user) {
    SizeWalk* w = static_cast<SizeWalk*>(user);
    char path[JOB_PATH_SIZE];
    if (!path_join(path, sizeof path, w->dir, name)) return;
    if (platform_is_dir(path)) {
        if (w->depth < SIZE_WALK_DEPTH) add_size(path, w->depth + 1, &w->bytes);
        return;
    }
    PlatformFile f(platform_open_file(path, "rb"));
    int64_t size = f ? file_stream_size(f.get()) : -1;
    if (size > 0) w->bytes += static_cast<uint64_t>(size);
}

void add_size(const char* dir, int depth, uint64_t* bytes) {
    SizeWalk w{dir, depth, 0};
    platform_list_folder(dir, on_entry, &w);
    *bytes += w.bytes;
}

#ifndef _WIN32
EMBEDDED_DECLARE(launcher_icon);

// Writes the icon's largest frame (a PNG in the .ico) to path unless it is
// there already. Status.
int write_icon(const char* path) {
    if (platform_path_exists(path)) return 0;
    EmbeddedAsset ico = EMBEDDED_ASSET(launcher_icon);
    const unsigned char* d = ico.data;
    // An .ico starts with a 6-byte header whose bytes 4 and 5 hold the frame count, low byte
    // first; 16-byte entries follow, so the entry for i = 2 starts at 38. Data too short for the
    // header counts as 0 frames.
    size_t count = ico.size >= 6 ? size_t(d[4] | d[5] << 8) : 0;
    size_t best = 0, best_at = 0, best_size = 0;
    for (size_t i = 0; i < count && 6 + 16 * (i + 1) <= ico.size; i++) {
        const unsigned char* e = d + 6 + 16 * i;
        // The width is one byte, where 0 stands for 256.
        size_t width = e[0] ? e[0] : 256;
        // The top byte is widened first, as shifting a value of 128 or more by 24 would overflow
        // an int.
        size_t bytes = e[8] | e[9] << 8 | e[10] << 16 | size_t(e[11]) << 24;
        size_t at = e[12] | e[13] << 8 | e[14] << 16 | size_t(e[15]) << 24;
        // Testing at < ico.size first keeps the subtraction from wrapping, and comparing this way
        // avoids an overflow of at + bytes. Frames that aren't PNG are passed over, and the first
        // of equal widths wins.
        if (width > best && at < ico.size && bytes <= ico.size - at && bytes > 8 && memcmp(d + at, "\x89PNG", 4) == 0) {
            best = width;
            best_at = at;
            best_size = bytes;
        }
    }
    if (!best) return -1;
    return write_whole_file(path, d + best_at, best_size);
}
#endif

}  // namespace

// Writing and removing both take their names from here, so they meet the same entries. A tag "a"
// gives "TarveloVorlix-a" and "Tarvelo Vorlix a", apart from an untagged install's.
void install_entry_names(char* key, size_t key_size, char* shortcut, size_t shortcut_size) {
    const char* tag = test_tag();
    text_format(key, key_size, "TarveloVorlix%s%s", tag ? "-" : "", tag ? tag : "");
    text_format(shortcut, shortcut_size, "Tarvelo Vorlix%s%s", tag ? " " : "", tag ? tag : "");
}

uint64_t install_folder_kib(const char* dir) {
    uint64_t bytes = 0;
    add_size(dir, 0, &bytes);
    // Rounds up: 1025 bytes count as 2 KiB.
    return (bytes + 1023) / 1024;
}

int install_write_entry(const char* game_dir, const char* version) {
    // quiet holds two full paths, hence twice the size. The paths are quoted because they can hold
    // spaces, as the launcher's own file name does.
    char dir[JOB_PATH_SIZE], exe[JOB_PATH_SIZE], key[64], name[64], uninstall[JOB_PATH_SIZE + 64],
        quiet[2 * JOB_PATH_SIZE + 64];
    install_entry_names(key, sizeof key, name, sizeof name);
    if (!launcher_paths(game_dir, dir, exe) ||
        !text_format(uninstall, "\"%s\" %s", exe, INSTALL_UNINSTALL_DIALOG_SWITCH) ||
        !text_format(quiet, "\"%s\" --uninstall --keep-save --dir \"%s\"", exe, dir))
        return -1;
    uint64_t kib = install_folder_kib(dir);
    PlatformUninstallEntry e{};
    e.display_name = "Tarvelo Vorlix";
    e.display_version = version && *version ? version : "0.0.0";
    e.publisher = "Tarvelo Vorlix";
    e.display_icon = exe;
    e.install_location = dir;
    e.uninstall_string = uninstall;
    e.quiet_uninstall_string = quiet;
    // The field has 32 bits, so a larger size is capped instead of wrapping to a small one.
    e.estimated_size_kib = kib > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kib);
    return platform_uninstall_entry_write(key, &e);
}

int install_make_shortcuts(const char* game_dir, int menu, int desktop) {
    char dir[JOB_PATH_SIZE], exe[JOB_PATH_SIZE], icon[JOB_PATH_SIZE], key[64], name[64];
    install_entry_names(key, sizeof key, name, sizeof name);
    if (!launcher_paths(game_dir, dir, exe) || !path_join(icon, sizeof icon, dir, INSTALL_ICON_FILE))
        return -1;
#ifdef _WIN32
    text_copy(icon, exe);  // the program's own icon resource
#else
    char folder[JOB_PATH_SIZE];
    // The comma drops the result of platform_make_dirs; write_icon tells whether it worked.
    // Without an icon the path is emptied and the shortcuts are still made.
    if (!path_parent(folder, sizeof folder, icon) || (platform_make_dirs(folder), write_icon(icon) != 0)) icon[0] = '\0';
#endif
    PlatformShortcut s{name, exe, dir, icon, SHORTCUT_COMMENT};
    int rc = 0;
    // Each requested shortcut is tried even when the other failed; one failure makes the result
    // -1.
    if (menu && platform_shortcut_make(PLATFORM_SHORTCUT_MENU, &s) != 0) rc = -1;
    if (desktop && platform_shortcut_make(PLATFORM_SHORTCUT_DESKTOP, &s) != 0) rc = -1;
    return rc;
}

int install_set_desktop_shortcut(const char* game_dir, int on) {
    if (on) return install_make_shortcuts(game_dir, 0, 1);
    char key[64], name[64];
    install_entry_names(key, sizeof key, name, sizeof name);
    return platform_shortcut_remove(PLATFORM_SHORTCUT_DESKTOP, name);
}

// All three removals are tried, so one failure does not keep the others from going; the result is
// then -1.
int install_remove_entries() {
    char key[64], name[64];
    install_entry_names(key, sizeof key, name, sizeof name);
    int rc = 0;
    if (platform_shortcut_remove(PLATFORM_SHORTCUT_MENU, name) != 0) rc = -1;
    if (platform_shortcut_remove(PLATFORM_SHORTCUT_DESKTOP, name) != 0) rc = -1;
    if (platform_uninstall_entry_remove(key) != 0) rc = -1;
    return rc;
}
