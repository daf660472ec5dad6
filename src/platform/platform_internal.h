// Logic shared by the platform backends. Written once here, tested on every
// build; the backends supply only the OS calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// True when path is usable: not null and shorter than PLATFORM_PATH_MAX bytes.
bool plat_path_ok(const char* path);

// The separator the OS uses in paths.
#ifdef _WIN32
constexpr char PLAT_SEP = '\\';
#else
constexpr char PLAT_SEP = '/';
#endif

// A caller's path with every '/' and '\' turned into sep. ok is false for a
// null or overlong path (s is then "").
struct PlatSepPath {
    char s[PLATFORM_PATH_MAX];
    bool ok = false;
    explicit PlatSepPath(const char* path, char sep = PLAT_SEP);
};

// ---- [SECTION] what each backend supplies --------------------------------------------
// Each takes a caller's path (UTF-8, either separator) and converts it itself.

int plat_sys_exists(const char* path);                 // flag: something (a link too) is there
bool plat_sys_make_dir(const char* path);              // creates one folder
bool plat_sys_remove_dir(const char* path);            // removes one empty folder
bool plat_sys_free_bytes(const char* path, uint64_t* out);  // bytes free for the user
// Flag: path names a regular file (not a folder, device, pipe or socket);
// never opens it.
int plat_sys_is_regular(const char* path);
// Copies the regular file from into a new file to (which must not exist yet),
// created writable; the source's permissions are applied once the data is
// written. False on any failure, with nothing left at to.
bool plat_sys_copy_new(const char* from, const char* to);

// Nearest existing ancestor walk-up used by platform_dir_writable and
// platform_pick_folder: while nothing exists at buf, cut it at its last
// separator. A remainder of two characters ending in ':' gets a separator
// appended; an absolute POSIX path ends at "/". exists() tells whether
// something exists at a path. Returns false when no separator is left before
// an existing folder is found, when even the root or drive root does not
// exist, or when the drive root does not fit buf.
bool plat_nearest_existing(char* buf, size_t size, int (*exists)(const char*), char sep);

// The free-space climb: asks free_bytes for buf, then for each parent, and
// last for the root ("/", "\\" or a drive root "D:\\"). Returns
// PLATFORM_FREE_SPACE_UNKNOWN when even the root fails.
uint64_t plat_free_space_climb(char* buf, size_t size, bool (*free_bytes)(const char*, uint64_t*), char sep);

// PATH for a child: prefix, the list separator and the current value, with
// no empty entry (an empty entry means the working folder). False when the
// result does not fit out[size].
bool plat_prefixed_path(char* out, size_t size, const char* prefix, const char* current, char list_sep);

// How long a child's output is awaited before the cancel flag is looked at again.
constexpr int PLAT_POLL_MS = 50;
// How long the rest of a child's output is awaited once the child itself has
// exited: something it started in the background may still hold the pipe.
// After that, whatever is left of its tree is ended and the run returns the
// child's own exit code.
constexpr int PLAT_EXIT_GRACE_MS = 2000;

// Splits a child's output into lines: CR dropped, LF ends a line, a line of
// 4095 bytes without LF is delivered as it is. Once the callback asks to stop
// it is not called again for the rest of that chunk.
struct PlatLineSplitter {
    char line[4096];
    size_t len = 0;
    PlatformLineFn fn = nullptr;
    void* user = nullptr;
};
// Feeds one chunk. Returns true when the callback asked to stop during it.
bool plat_lines_feed(PlatLineSplitter* s, const char* data, size_t n);
// Delivers an unfinished last line, if any.
void plat_lines_finish(PlatLineSplitter* s);

// Splits a command line by the Windows rules (those of CommandLineToArgvW):
// whitespace separates arguments; "..." groups; 2n backslashes before a quote
// give n backslashes and a quote toggle; 2n+1 give n backslashes and a literal
// quote; other backslashes are literal. The program (first argument) ends at
// the first space outside quotes and its quotes are removed without escapes.
// Writes at most max_args pointers into argv (into the copy held in storage).
// Returns the argument count, or -1 when the command is empty, too long for
// storage or holds more than max_args arguments (none is ever dropped).
int plat_split_command_line(const char* cmdline, char* storage, size_t storage_size,
                            char** argv, int max_args);

// The WM_SIZING rule: keep the client area at 16:9 and at least 960 x 540
// design units, a unit being dpi / 96 pixels (dpi 96: one pixel).
// edge is one of the PLAT_EDGE_ values (the edge or corner being dragged);
// rect is the proposed outer rectangle {left, top, right, bottom}, adjusted
// in place; frame_w and frame_h are the outer-minus-client sizes.
enum PlatEdge {
    PLAT_EDGE_LEFT = 1, PLAT_EDGE_RIGHT = 2, PLAT_EDGE_TOP = 3, PLAT_EDGE_TOPLEFT = 4,
    PLAT_EDGE_TOPRIGHT = 5, PLAT_EDGE_BOTTOM = 6, PLAT_EDGE_BOTTOMLEFT = 7, PLAT_EDGE_BOTTOMRIGHT = 8
};
struct PlatRect { long left, top, right, bottom; };
void plat_sizing_adjust(int edge, PlatRect* rect, long frame_w, long frame_h, int dpi = 96);

// ---- [SECTION] crash reports and local files -----------------------------------------

// The stem "<folder><sep>crash-YYYYMMDD-HHMMSS" of a report made at the given
// UTC time (seconds since 1970), with "-<n>" added for n from 2 up. Writes
// only into out and calls nothing, so a fault handler may use it. False when
// it does not fit.
bool plat_crash_stem(char* out, size_t size, const char* folder, long long utc_seconds, int n);
// Appends text to out[size] at *len (cut at the end, always terminated);
// and a number in decimal or as 0x followed by digits hex digits (at most
// 16). Call nothing.
void plat_put(char* out, size_t size, size_t* len, const char* text);
void plat_put_dec(char* out, size_t size, size_t* len, unsigned long long v);
void plat_put_hex(char* out, size_t size, size_t* len, unsigned long long v, int digits = 16);
// Flag: path may go to the system's viewer as a file we wrote: a regular
// file whose name ends in ".txt" or ".log" (any case). Otherwise msg says why.
int plat_local_file_openable(const char* path, char* msg, size_t msg_size);

