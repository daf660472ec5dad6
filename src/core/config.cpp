#include "core/config.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/text.h"
#include "platform/platform.h"

namespace {

std::atomic<unsigned> g_save_counter{0};
constexpr int REPLACE_ATTEMPTS = 100;  // a refused rename is tried again ...
constexpr int REPLACE_PAUSE_MS = 5;    // ... this far apart (at most half a second in all)  // makes each temporary name unique within the process

constexpr char BOM[] = "\xEF\xBB\xBF";  // UTF-8 byte-order mark

bool key_fits(const char* key) { return key && strnlen(key, CONFIG_KEY_SIZE) < size_t(CONFIG_KEY_SIZE); }

// Keeps one physical line (without its LF) verbatim; false when it does not fit.
bool config_keep_line(LauncherConfig* cfg, const std::string& line) {
    size_t room = CONFIG_KEPT_SIZE - static_cast<size_t>(cfg->kept_size);
    if (line.size() + 1 > room) return false;
    memcpy(cfg->kept + cfg->kept_size, line.data(), line.size());
    cfg->kept_size += static_cast<int>(line.size());
    cfg->kept[cfg->kept_size++] = '\n';
    return true;
}

// Takes one physical line: an entry, a kept line, or nothing (no '=').
void config_take_line(LauncherConfig* cfg, const std::string& line) {
    const char* text = line.c_str();  // the text ends at the first NUL ...
    size_t text_len = strcspn(text, "\r");  // ... or CR
    const char* eq = static_cast<const char*>(memchr(text, '=', text_len));
    if (!eq) return;
    size_t key_len = static_cast<size_t>(eq - text);
    size_t value_len = text_len - key_len - 1;
    if (cfg->count < CONFIG_MAX_ENTRIES && key_len < CONFIG_KEY_SIZE && value_len < CONFIG_VALUE_SIZE) {
        memcpy(cfg->keys[cfg->count], text, key_len);
        cfg->keys[cfg->count][key_len] = '\0';
        memcpy(cfg->values[cfg->count], eq + 1, value_len);
        cfg->values[cfg->count][value_len] = '\0';
        cfg->count++;
        return;
    }
    if (!config_keep_line(cfg, line)) cfg->incomplete = 1;
}

int config_find(const LauncherConfig* cfg, const char* key) {
    if (!key_fits(key)) return -1;
    for (int i = 0; i < cfg->count; i++) {
        if (strcmp(cfg->keys[i], key) == 0) return i;
    }
    return -1;
}

// Writes the entries and the kept lines, then puts them on disk. Status.
int config_write(const LauncherConfig* cfg, FILE* f) {
    // A first line that starts with the bytes of a byte-order mark would lose
    // them on the next load: a mark in front keeps them.
    const char* first = cfg->count > 0 ? cfg->keys[0] : cfg->kept_size > 0 ? cfg->kept : "";
    if (strncmp(first, BOM, 3) == 0 && fwrite(BOM, 1, 3, f) != 3) return -1;
    for (int i = 0; i < cfg->count; i++) {
        if (fprintf(f, "%s=%s\n", cfg->keys[i], cfg->values[i]) < 0) return -1;
    }
    size_t kept = static_cast<size_t>(cfg->kept_size);
    if (kept && fwrite(cfg->kept, 1, kept, f) != kept) return -1;
    return platform_flush_to_disk(f);
}

// Creates a temporary file beside target that no other save uses.
FILE* config_create_temp(const char* target, char* tmp, size_t size) {
    for (int attempt = 0; attempt < 16; attempt++) {
        unsigned n = g_save_counter.fetch_add(1);
        if (!text_format(tmp, size, "%s.%lu.%u.tmp", target, platform_process_id(), n)) return nullptr;
        if (FILE* f = platform_create_file(tmp, target)) return f;
        if (!platform_path_exists(tmp)) return nullptr;  // not a name clash: the folder refuses
    }
    return nullptr;
}

// Renames tmp over target. Windows refuses while another program (or
// another save) has target open, so a refusal is tried again for a while.
int config_replace(const char* tmp, const char* target) {
    if (platform_is_dir(target)) return -1;  // never replaced, however long we wait
    for (int attempt = 0;; attempt++) {
        if (platform_replace_file(tmp, target) == 0) return 0;
        if (attempt == REPLACE_ATTEMPTS) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(REPLACE_PAUSE_MS));
    }
}

}  // namespace

namespace {

struct StaleTemps {
    const char* folder;
    std::string prefix;  // "<file name>."
    int removed = 0;
};

// A name "<file name>.<pid>.<n>.tmp" of a process that has gone is deleted.
void remove_if_stale(const char* name, void* user) {
    StaleTemps* t = static_cast<StaleTemps*>(user);
    if (strncmp(name, t->prefix.c_str(), t->prefix.size()) != 0 || !text_ends_with(name, ".tmp")) return;
    unsigned long pid = 0;
    unsigned n = 0;
    int used = 0;
    const char* rest = name + t->prefix.size();
    if (sscanf(rest, "%lu.%u.tmp%n", &pid, &n, &used) != 2 || rest[used] != '\0' || !isdigit(static_cast<unsigned char>(rest[0])))
        return;
    if (pid == platform_process_id() || platform_process_running(pid)) return;
    char path[CONFIG_PATH_SIZE + 40];
    if (path_join(path, sizeof path, t->folder, name) && platform_delete_file(path) == 0) t->removed++;
}

}  // namespace

int config_remove_stale_temps(const char* path) {
    char folder[CONFIG_PATH_SIZE];
    if (!path_parent(folder, sizeof folder, path)) return 0;
    const char* base = path + strlen(folder) + 1;
    StaleTemps t{folder, std::string(base) + "."};
    platform_list_folder(folder, remove_if_stale, &t);
    return t.removed;
}

void config_load(LauncherConfig* cfg, const char* path) {
    memset(cfg, 0, sizeof *cfg);
    if (strlen(path) >= sizeof cfg->path) return;  // never another, shorter file: empty, and a save fails
    text_copy(cfg->path, path);
    PlatformFile f(platform_open_file(path, "rb"));
    if (!f) return;
    std::string line;
    bool first = true;
    bool overlong = false;  // the line can't be kept whole: only its end is looked for
    for (int c = 0; c != EOF;) {
        c = getc(f.get());
        if (c != '\n' && c != EOF) {
            if (line.size() < CONFIG_KEPT_SIZE + 3u) line.push_back(static_cast<char>(c));  // (3: a BOM)
            else overlong = true;
            continue;
        }
        if (first && line.compare(0, 3, BOM) == 0) line.erase(0, 3);
        first = false;
        if (overlong) cfg->incomplete = 1;  // a save would lose it
        else if (c == '\n' || !line.empty()) config_take_line(cfg, line);
        line.clear();
        overlong = false;
    }
}

int config_save(const LauncherConfig* cfg) {
    if (cfg->incomplete || !cfg->path[0]) return -1;
    char target[CONFIG_PATH_SIZE];
    if (platform_link_target(cfg->path, target, sizeof target) != 0) return -1;
    char tmp[CONFIG_PATH_SIZE + 40];
    FILE* f = config_create_temp(target, tmp, sizeof tmp);
    if (!f) return -1;
    bool ok = config_write(cfg, f) == 0;
    ok = fclose(f) == 0 && ok;
    // Rename over the old file: it is replaced only once the new one is whole.
    if (!ok || config_replace(tmp, target) != 0) {
        platform_delete_file(tmp);
        return -1;
    }
    char folder[CONFIG_PATH_SIZE];
    if (!path_parent(folder, sizeof folder, target)) text_copy(folder, "");
    platform_sync_folder(folder);
    return cfg->set_failed ? -1 : 0;
}

const char* config_get_string(const LauncherConfig* cfg, const char* key, const char* fallback) {
    int i = config_find(cfg, key);
    return i < 0 ? fallback : cfg->values[i];
}

int config_get_int(const LauncherConfig* cfg, const char* key, int fallback) {
    int i = config_find(cfg, key);
    if (i < 0 || cfg->values[i][0] == '\0') return fallback;
    // atoi's rules, without its undefined behaviour on overflow.
    long long v = strtoll(cfg->values[i], nullptr, 10);
    if (v > 2147483647LL) v = 2147483647LL;
    if (v < -2147483647LL - 1) v = -2147483647LL - 1;
    return static_cast<int>(v);
}

int config_set_string(LauncherConfig* cfg, const char* key, const char* value) {
    int i = config_find(cfg, key);
    if (i < 0) {
        if (!key_fits(key) || cfg->count >= CONFIG_MAX_ENTRIES) {
            cfg->set_failed = 1;
            return -1;
        }
        i = cfg->count++;
        text_copy(cfg->keys[i], CONFIG_KEY_SIZE, key);
    }
    text_copy(cfg->values[i], CONFIG_VALUE_SIZE, value);
    return 0;
}

int config_set_int(LauncherConfig* cfg, const char* key, int value) {
    char text[16];
    text_format(text, sizeof text, "%d", value);
    return config_set_string(cfg, key, text);
}
