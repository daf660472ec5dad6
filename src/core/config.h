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
constexpr int CONFIG_KEPT_SIZE = 32768; // lines kept verbatim (see below)

struct LauncherConfig {
    int count;
    char keys[CONFIG_MAX_ENTRIES][CONFIG_KEY_SIZE];
    char values[CONFIG_MAX_ENTRIES][CONFIG_VALUE_SIZE];
    char path[CONFIG_PATH_SIZE];
    // Lines of the file that are settings but can't be entries (a key of 48
    // bytes or more, a value of 256 or more, or beyond the 160th entry): kept
    // as they stand, each followed by LF, and written back after the entries.
    int kept_size;
    char kept[CONFIG_KEPT_SIZE];
    int incomplete;  // 1: the file held more than kept can take (or a line longer than
                     // CONFIG_KEPT_SIZE bytes); config_save refuses rather than lose it
    int set_failed;  // 1: a config_set_* could not be stored since the load
};

// Empties the store, remembers path and reads the file when it can be opened.
// A leading UTF-8 byte-order mark is skipped. Lines (any length) end at LF;
// their text is cut at the first CR or NUL and split at the first '=';
// lines without '=' are skipped. The first 160 lines whose key and value fit
// become entries; the other settings lines are kept verbatim (above). A
// missing file leaves an empty store.
void config_load(LauncherConfig* cfg, const char* path);
// Writes every entry as "key=value\n", then the kept lines, to a new
// temporary file beside path (named with the process id and a counter,
// created exclusively), puts it on disk and renames it over path, then puts
// the folder on disk: a failed or interrupted save leaves the old file
// whole. When path is a symbolic link, its target is written (with the
// target's mode) and the link stays. The folder is not created.
// 0, or -1 when the file can't be written, when writing it would lose lines
// of the loaded file (incomplete), or when a set since the load failed (the
// file is still written then, with every value that could be stored).
int config_save(const LauncherConfig* cfg);
// Deletes the temporaries of saves of path that a kill cut short: the files
// beside it named as config_save names them, of a process no longer running.
// Returns how many went.
int config_remove_stale_temps(const char* path);
// First value of key (even when empty), or fallback when the key is absent
// or does not fit the key field (47 bytes).
const char* config_get_string(const LauncherConfig* cfg, const char* key, const char* fallback);
// First value of key read like atoi; fallback when the key is absent, too
// long, or its value is empty.
int config_get_int(const LauncherConfig* cfg, const char* key, int fallback);
// Replaces the first entry's value (truncated to 255 bytes) or appends a new
// entry. Returns 0, or -1 when nothing could be stored: the key is null or
// longer than 47 bytes, or the store holds 160 entries and none matches
// (config_save then reports the failure too).
int config_set_string(LauncherConfig* cfg, const char* key, const char* value);
int config_set_int(LauncherConfig* cfg, const char* key, int value);
