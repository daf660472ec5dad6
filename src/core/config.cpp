#include "core/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/text.h"
#include "platform/platform.h"

namespace {

// Stores one physical line piece (the text of one fgets call).
void config_take_line(LauncherConfig* cfg, char* line) {
    line[strcspn(line, "\r\n")] = '\0';
    char* eq = strchr(line, '=');
    if (!eq) return;
    *eq = '\0';
    text_copy(cfg->keys[cfg->count], CONFIG_KEY_SIZE, line);
    text_copy(cfg->values[cfg->count], CONFIG_VALUE_SIZE, eq + 1);
    cfg->count++;
}

int config_find(const LauncherConfig* cfg, const char* key) {
    for (int i = 0; i < cfg->count; i++) {
        if (strcmp(cfg->keys[i], key) == 0) return i;
    }
    return -1;
}

}  // namespace

void config_load(LauncherConfig* cfg, const char* path) {
    memset(cfg, 0, sizeof *cfg);
    text_copy(cfg->path, path);
    PlatformFile f(platform_open_file(path, "rb"));
    if (!f) return;
    char line[512];
    while (cfg->count < CONFIG_MAX_ENTRIES && fgets(line, sizeof line, f.get())) {
        config_take_line(cfg, line);
    }
}

int config_save(const LauncherConfig* cfg) {
    char tmp[CONFIG_PATH_SIZE + 16];
    if (!text_format(tmp, sizeof tmp, "%s.tmp", cfg->path)) return -1;
    FILE* f = platform_open_file(tmp, "wb");
    if (!f) return -1;
    bool ok = true;
    for (int i = 0; i < cfg->count && ok; i++) {
        ok = fprintf(f, "%s=%s\n", cfg->keys[i], cfg->values[i]) >= 0;
    }
    ok = fclose(f) == 0 && ok;
    // Rename over the old file: it is replaced only once the new one is whole.
    if (!ok || platform_replace_file(tmp, cfg->path) != 0) {
        platform_delete_file(tmp);
        return -1;
    }
    return 0;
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

void config_set_string(LauncherConfig* cfg, const char* key, const char* value) {
    int i = config_find(cfg, key);
    if (i < 0) {
        if (cfg->count >= CONFIG_MAX_ENTRIES) return;
        i = cfg->count++;
        text_copy(cfg->keys[i], CONFIG_KEY_SIZE, key);
    }
    text_copy(cfg->values[i], CONFIG_VALUE_SIZE, value);
}

void config_set_int(LauncherConfig* cfg, const char* key, int value) {
    char text[16];
    text_format(text, sizeof text, "%d", value);
    config_set_string(cfg, key, text);
}
