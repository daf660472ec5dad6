// The settings store: an ordered key=value file of at most 160 entries.
//
// One store serves both settings files, "launcher\launcher.cfg" and the
// game's "port_settings.cfg". Entries keep the file's order, new keys are
// appended, and every lookup or change uses the first entry of a key.
// Saving rewrites the whole file from the store (LF line ends), so keys the
// launcher does not know survive. A store is used by one thread only.
#pragma once

constexpr int CONFIG_MAX_ENTRIES = 160;
constexpr int CONFIG_KEY_SIZE = 48;     // 47 bytes + NUL
constexpr int CONFIG_VALUE_SIZE = 256;  // 255 bytes + NUL
constexpr int CONFIG_PATH_SIZE = 1024;

struct LauncherConfig {
    int count;
    char keys[CONFIG_MAX_ENTRIES][CONFIG_KEY_SIZE];
    char values[CONFIG_MAX_ENTRIES][CONFIG_VALUE_SIZE];
    char path[CONFIG_PATH_SIZE];
};

// Empties the store, remembers path and reads the file when it can be opened.
// Lines: at most 511 bytes each (longer ones arrive in pieces), cut at the
// first CR or LF, split at the first '='; lines without '=' are skipped;
// reading stops after 160 entries. A missing file leaves an empty store.
void config_load(LauncherConfig* cfg, const char* path);
// Writes every entry as "key=value\n" to a temporary file beside path and
// renames it over path, so a failed save leaves the old file whole.
// 0, or -1 when the file can't be written. The folder is not created.
int config_save(const LauncherConfig* cfg);
// First value of key (even when empty), or fallback when the key is absent.
const char* config_get_string(const LauncherConfig* cfg, const char* key, const char* fallback);
// First value of key read like atoi; fallback when the key is absent or empty.
int config_get_int(const LauncherConfig* cfg, const char* key, int fallback);
// Replaces the first entry's value (truncated to 255 bytes) or appends a new
// entry (key truncated to 47 bytes); with 160 entries and no match, nothing.
void config_set_string(LauncherConfig* cfg, const char* key, const char* value);
void config_set_int(LauncherConfig* cfg, const char* key, int value);
