// POSIX backend of the install's desktop entries: XDG desktop entries for
// the application menu and the desktop. The Apps & features entry is a
// Windows thing: nothing to write here.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text.h"
#include "platform/platform_internal.h"

namespace {

// The folder of place without a trailing '/'. False when no home is known
// or it does not fit.
bool shortcut_folder(int place, char* buf, size_t size) {
    const char* home = getenv("HOME");
    bool have_home = home && *home;
    if (place == PLATFORM_SHORTCUT_DESKTOP) {
        const char* desk = getenv("XDG_DESKTOP_DIR");
        if (desk && *desk) return text_format(buf, size, "%s", desk);
        return have_home && text_format(buf, size, "%s/Desktop", home);
    }
    const char* data = getenv("XDG_DATA_HOME");
    if (data && *data) return text_format(buf, size, "%s/applications", data);
    return have_home && text_format(buf, size, "%s/.local/share/applications", home);
}

// Appends s as the value of a string key: '\' doubled, no line breaks or
// control characters (false then).
bool add_string(std::string& out, const char* s) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; p++) {
        if (*p < 0x20 || *p == 0x7F) return false;
        if (*p == '\\') out += "\\\\";
        else out += static_cast<char>(*p);
    }
    return true;
}

// Appends the program path as one quoted argument of Exec: inside the
// quotes '"', '`', '$' and '\' get a backslash, '%' is doubled, and then
// the string escape doubles every backslash again.
bool add_exec_argument(std::string& out, const char* program) {
    std::string quoted = "\"";
    for (const char* p = program; *p; p++) {
        if (*p == '"' || *p == '`' || *p == '$' || *p == '\\') quoted += '\\';
        if (*p == '%') quoted += '%';
        quoted += *p;
    }
    quoted += '"';
    return add_string(out, quoted.c_str());
}

}  // namespace

int platform_shortcut_path(int place, const char* name, char* buf, size_t size) {
    char folder[PLATFORM_PATH_MAX];
    if (!name || !*name || strchr(name, '/') || strchr(name, '\\') || !shortcut_folder(place, folder, sizeof folder))
        return -1;
    std::string file = name;
    for (char& c : file)
        if (c == ' ') c = '-';
    char path[PLATFORM_PATH_MAX];
    if (!text_format(path, sizeof path, "%s/%s.desktop", folder, file.c_str())) return -1;
    return text_copy(buf, size, path) == strlen(path) && strlen(path) > 0 ? 0 : -1;
}

int platform_shortcut_make(int place, const PlatformShortcut* s) {
    char path[PLATFORM_PATH_MAX], folder[PLATFORM_PATH_MAX], temp[PLATFORM_PATH_MAX];
    if (!s || !s->target || !s->work_dir || platform_shortcut_path(place, s->name, path, sizeof path) != 0 ||
        !shortcut_folder(place, folder, sizeof folder) || !text_format(temp, sizeof temp, "%s.~new", path))
        return -1;
    PlatSepPath target(s->target), work(s->work_dir), icon(s->icon ? s->icon : "");
    if (!target.ok || !work.ok || !icon.ok) return -1;
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=";
    bool ok = add_string(text, s->name);
    if (s->comment && *s->comment) {
        text += "\nComment=";
        ok = ok && add_string(text, s->comment);
    }
    text += "\nExec=";
    ok = ok && add_exec_argument(text, target.s);
    text += "\nPath=";
    ok = ok && add_string(text, work.s);
    if (icon.s[0]) {
        text += "\nIcon=";
        ok = ok && add_string(text, icon.s);
    }
    text += "\nTerminal=false\nCategories=Game;\n";
    if (!ok) return -1;

    platform_make_dirs(folder);
    if (platform_path_exists(temp)) platform_delete_file(temp);
    FILE* f = platform_create_file(temp, nullptr);
    if (!f) return -1;
    bool written = fwrite(text.data(), 1, text.size(), f) == text.size() && platform_flush_to_disk(f) == 0;
    written = fclose(f) == 0 && written;
    // A launcher on the desktop runs only when it may be executed.
    if (written && platform_mark_executable(temp) == 0 && platform_replace_file(temp, path) == 0) return 0;
    platform_delete_file(temp);
    return -1;
}

int platform_shortcut_remove(int place, const char* name) {
    char path[PLATFORM_PATH_MAX];
    if (platform_shortcut_path(place, name, path, sizeof path) != 0) return -1;
    if (!platform_path_exists(path)) return 0;
    return platform_delete_file(path);
}

int platform_uninstall_entry_write(const char*, const PlatformUninstallEntry*) { return 0; }

int platform_uninstall_entry_remove(const char*) { return 0; }
