// Save backups: the player's save and the game's settings copied into a
// dated folder of "save backups" before anything may change them, the
// newest ten kept, and the newest one put back on request.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/text.h"
#include "install/install.h"
#include "platform/platform.h"

namespace {

constexpr const char* SAVED_FILES[] = {"tr2.sav", "port_settings.cfg"};
// name_safe turns '~' into '_', so no finished backup's name can end like this.
constexpr const char* NEW_SUFFIX = ".~new";  // a backup being written

// "YYYY-MM-DD HH.MM.SS" at the start of a backup's name.
bool is_backup_name(const std::string& name) {
    // The stamp takes 19 characters, so 20 asks for at least one more after it.
    if (name.size() < 20 || name[0] == '.' || text_ends_with(name.c_str(), NEW_SUFFIX)) return false;
    static const char pattern[] = "dddd-dd-dd dd.dd.dd";
    for (size_t i = 0; i < sizeof pattern - 1; i++) {
        bool digit = name[i] >= '0' && name[i] <= '9';
        if (pattern[i] == 'd' ? !digit : name[i] != pattern[i]) return false;
    }
    return true;
}

void collect(const char* name, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(name); }

// Sorted by bytes, which puts stamped names oldest first: the stamp runs from year down to second
// in fixed widths.
std::vector<std::string> entries(const char* folder) {
    std::vector<std::string> names;
    platform_list_folder(folder, collect, &names);
    std::sort(names.begin(), names.end());
    return names;
}

// Version text safe in a file name: letters, digits, '.', '-', '+' and '_'.
std::string name_safe(const char* version) {
    // At most 32 characters are kept. A space or '(' becomes '_', so "1.2 (beta)" turns into
    // "1.2__beta_" and can't be mistaken for the " (2)" that backup_save appends and
    // backup_describe cuts off.
    std::string out;
    for (const char* p = version; *p && out.size() < 32; p++) {
        char c = *p;
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
                  c == '+' || c == '_';
        out += ok ? c : '_';
    }
    return out.empty() ? "unknown" : out;
}

// The two functions take their arguments in opposite order and report success differently: 0 for
// localtime_s, a non-null pointer for localtime_r.
bool local_time(std::time_t t, std::tm* out) {
#ifdef _WIN32
    return localtime_s(out, &t) == 0;
#else
    return localtime_r(&t, out) != nullptr;
#endif
}

}  // namespace

// Fills a temporary folder and gives it the final name only once the copies have succeeded, so a
// run cut short leaves no partial folder that is_backup_name accepts. Returns 0 also when there is
// nothing to save, with made left empty, and -1 with a message in err on failure.
int backup_save(const char* game_dir, const char* version, char* made, size_t made_size, char* err, size_t err_size) {
    if (made && made_size) made[0] = '\0';
    char folder[JOB_PATH_SIZE], from[JOB_PATH_SIZE];
    if (!path_join(folder, sizeof folder, game_dir, BACKUP_FOLDER))
        return fail(err, static_cast<long>(err_size), "Can't back up your save: %s is too long", game_dir);
    bool any = false;
    for (const char* f : SAVED_FILES)
        if (path_join(from, sizeof from, game_dir, f) && platform_path_exists(from)) any = true;
    if (!any) return 0;

    std::tm tm{};
    char stamp[32];
    if (!local_time(std::time(nullptr), &tm) || std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &tm) == 0)
        return fail(err, static_cast<long>(err_size), "Can't back up your save: the clock can't be read");
    std::string base = std::string(stamp) + " " + name_safe(version && *version ? version : "unknown");
    // Never overwrite a backup: a name taken already (two in one second) gets a number.
    char final_path[JOB_PATH_SIZE] = "", temp[JOB_PATH_SIZE];
    // Tries the plain name, then " (2)" up to " (99)"; final_path stays empty if all are taken,
    // which the check after the loop turns into a failure.
    for (int n = 1; n < 100 && !final_path[0]; n++) {
        std::string name = n == 1 ? base : base + " (" + std::to_string(n) + ")";
        char candidate[JOB_PATH_SIZE];
        if (!path_join(candidate, sizeof candidate, folder, name.c_str()))
            return fail(err, static_cast<long>(err_size), "Can't back up your save: %s is too long", folder);
        if (!platform_path_exists(candidate)) text_copy(final_path, candidate);
    }
    if (!final_path[0] || !text_format(temp, sizeof temp, "%s%s", final_path, NEW_SUFFIX))
        return fail(err, static_cast<long>(err_size), "Can't back up your save in %s", folder);

    platform_remove_tree(temp);  // a stale one of a run cut short
    platform_make_dirs(temp);
    if (!platform_is_dir(temp))
        return fail(err, static_cast<long>(err_size), "Can't back up your save: can't create %s", temp);
    for (const char* f : SAVED_FILES) {
        char to[JOB_PATH_SIZE];
        // Either file may be absent, such as settings without a save; the check above only made
        // sure of one.
        if (!path_join(from, sizeof from, game_dir, f) || !platform_path_exists(from)) continue;
        if (!path_join(to, sizeof to, temp, f) || platform_copy_file(from, to) != 0) {
            platform_remove_tree(temp);
            return fail(err, static_cast<long>(err_size), "Can't back up your save to %s (disk full?)", folder);
        }
    }
    // The name was free when chosen but is looked at again, so a folder that appeared during the
    // copying is not replaced.
    if (platform_path_exists(final_path) || platform_replace_file(temp, final_path) != 0) {
        platform_remove_tree(temp);
        return fail(err, static_cast<long>(err_size), "Can't back up your save to %s", folder);
    }
    platform_sync_folder(folder);
    if (made) text_copy(made, made_size, final_path);

    // The newest BACKUP_KEEP stay; stale temporaries go too.
    std::vector<std::string> names = entries(folder), backups;
    for (const std::string& name : names) {
        char path[JOB_PATH_SIZE];
        if (is_backup_name(name)) backups.push_back(name);
        else if (text_ends_with(name.c_str(), NEW_SUFFIX) && path_join(path, sizeof path, folder, name.c_str()))
            platform_remove_tree(path);
    }
    // backups is oldest first, as names was sorted. Adding on the left avoids size() -
    // BACKUP_KEEP, which would wrap around with fewer backups than that. With 12 backups and 10 to
    // keep, i takes 0 and 1, the two oldest.
    for (size_t i = 0; i + BACKUP_KEEP < backups.size(); i++) {
        char path[JOB_PATH_SIZE];
        if (path_join(path, sizeof path, folder, backups[i].c_str())) platform_remove_tree(path);
    }
    return 0;
}

// Returns 1 with the name filled in, or 0 when there is no backup or its name does not fit: a cut
// name would point to the wrong folder or none.
int backup_newest(const char* game_dir, char* name, size_t name_size) {
    char folder[JOB_PATH_SIZE];
    if (!path_join(folder, sizeof folder, game_dir, BACKUP_FOLDER)) return 0;
    std::vector<std::string> names = entries(folder);
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        char path[JOB_PATH_SIZE];
        if (is_backup_name(*it) && path_join(path, sizeof path, folder, it->c_str()) && platform_is_dir(path))
            return text_copy(name, name_size, it->c_str()) == it->size() ? 1 : 0;
    }
    return 0;
}

// Relies on the fixed layout backup_save writes: the day at 0 to 9, hours and minutes at 11 to 15,
// the version from 20. "YYYY-MM-DD 10.30.05 1.2 (2)" gives the date "YYYY-MM-DD 10:30" and the
// version "1.2".
void backup_describe(const char* name, char* date, size_t date_size, char* version, size_t version_size) {
    std::string n = name;
    // substr throws when it starts past the end, hence the length tests for a shorter name.
    std::string day = n.substr(0, 10), clock = n.size() >= 16 ? n.substr(11, 5) : "";
    std::replace(clock.begin(), clock.end(), '.', ':');
    text_format(date, date_size, "%s %s", day.c_str(), clock.c_str());
    std::string v = n.size() > 20 ? n.substr(20) : "unknown";
    // Without a number find gives npos, and substr then keeps the whole version.
    size_t cut = v.find(" (");
    text_copy(version, version_size, v.substr(0, cut).c_str());
}

int backup_restore(const char* game_dir, const char* name, const char* version, char* err, size_t err_size) {
    char backups[JOB_PATH_SIZE], folder[JOB_PATH_SIZE], from[JOB_PATH_SIZE], to[JOB_PATH_SIZE];
    if (!path_join(backups, sizeof backups, game_dir, BACKUP_FOLDER) || !path_join(folder, sizeof folder, backups, name) ||
        !platform_is_dir(folder))
        return fail(err, static_cast<long>(err_size), "The backup %s is gone", name);
    // The current files are backed up first, so a restore can be undone.
    if (backup_save(game_dir, version, nullptr, 0, err, err_size) != 0) return -1;
    for (const char* f : SAVED_FILES) {
        // A file the backup does not hold leaves the game's current one in place.
        if (!path_join(from, sizeof from, folder, f) || !platform_path_exists(from)) continue;
        if (!path_join(to, sizeof to, game_dir, f) || platform_copy_file(from, to) != 0)
            return fail(err, static_cast<long>(err_size), "Can't write %s. Is the game still open?", to);
    }
    return 0;
}
