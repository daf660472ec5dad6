// Backend-independent pieces of the platform layer.
#include <cstring>

#include "base/design.h"
#include "base/text.h"
#include "platform/platform_internal.h"
#include "vorlix_settings.h"

// Flag: the first n bytes of a and b are equal, ASCII letters in any case.
static bool same_ascii_nocase(const char* a, const char* b, size_t n) {
    // Compares exactly n bytes and does not stop at a terminator, so both strings must have n
    // readable bytes. The address check below calls it only after finding both lengths equal.
    for (size_t i = 0; i < n; i++) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

int platform_is_regular_file(const char* path) { return plat_path_ok(path) && plat_sys_is_regular(path); }

bool plat_path_ok(const char* path) {
    // strnlen stops at the limit, so an overlong string is never read to its end. The longest path
    // accepted has 1023 bytes, and null is refused here too.
    return path && strnlen(path, PLATFORM_PATH_MAX) < PLATFORM_PATH_MAX;
}

// A refused path leaves s empty and returns before ok is set, so callers test ok before using s.
// Both kinds of slash become sep, which lets the climbs below search for one separator only.
PlatSepPath::PlatSepPath(const char* path, char sep) {
    s[0] = '\0';
    if (!plat_path_ok(path)) return;
    size_t i = 0;
    for (; path[i]; i++) s[i] = path[i] == '\\' || path[i] == '/' ? sep : path[i];
    s[i] = '\0';
    ok = true;
}

// Shortens buf in place until exists accepts it. With only the drive present, "C:\Games\New"
// becomes "C:\Games", then "C:", which is completed to "C:\" and accepted.
bool plat_nearest_existing(char* buf, size_t size, int (*exists)(const char*), char sep) {
    while (!exists(buf)) {
        char* cut = strrchr(buf, sep);
        if (!cut || (cut == buf && buf[1] == '\0')) return false;  // nothing left, or a root that isn't there
        *cut = '\0';
        size_t n = strlen(buf);
        if (n == 2 && buf[1] == ':') {  // "D:" names the drive's current folder: ask for its root
            if (n + 2 > size) return false;
            buf[2] = sep;
            buf[3] = '\0';
            // Without this return the loop would cut "D:\" back to "D:" and restore it again
            // without end.
            if (!exists(buf)) return false;  // no such drive: the climb ends here
        }
        // Cutting "/home" leaves an empty string, so the root is put back for the next test. If
        // even "/" is missing, the check at the top of the loop ends the climb.
        if (n == 0 && sep == '/') {  // climbed to the POSIX root
            text_copy(buf, size, "/");
        }
    }
    return true;
}

// Here a failed query is itself the sign to go one folder up, so no separate existence test is
// made. buf is used up by the climb and ends as the path that was last asked.
uint64_t plat_free_space_climb(char* buf, size_t size, bool (*free_bytes)(const char*, uint64_t*), char sep) {
    uint64_t bytes;
    for (;;) {
        if (free_bytes(buf, &bytes)) return bytes;
        char* cut = strrchr(buf, sep);
        if (!cut) return PLATFORM_FREE_SPACE_UNKNOWN;
        bool drive_root = cut == buf + 2 && buf[1] == ':';
        // The separator of a root has to stay: "D:\Games" is cut to "D:\" and "/home" to "/". The
        // answer for the root is final either way, which ends the loop.
        if (cut == buf || drive_root) {  // only the root is left: ask it once
            if (static_cast<size_t>(cut - buf) + 2 > size) return PLATFORM_FREE_SPACE_UNKNOWN;
            cut[1] = '\0';
            return free_bytes(buf, &bytes) ? bytes : PLATFORM_FREE_SPACE_UNKNOWN;
        }
        *cut = '\0';
    }
}

// Joins the prefix and the current list with single separators. With ';' as separator, prefix
// ";a;;b;" and current "c" give "a;b;c". On failure out may hold the part that fitted, so the
// result must be checked.
bool plat_prefixed_path(char* out, size_t size, const char* prefix, const char* current, char list_sep) {
    if (!out || size == 0) return false;
    size_t n = 0;
    auto put = [&](const char* s, size_t len) {
        // Using >= keeps one byte for the terminator. A piece that does not fit is left out whole,
        // never cut.
        if (n + len >= size) return false;
        memcpy(out + n, s, len);
        n += len;
        out[n] = '\0';
        return true;
    };
    out[0] = '\0';
    // Entries of the prefix, empty ones dropped.
    for (const char* p = prefix ? prefix : ""; *p;) {
        const char* end = strchr(p, list_sep);
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        if (len > 0 && ((n > 0 && !put(&list_sep, 1)) || !put(p, len))) return false;
        p += len;
        if (*p) p++;
    }
    // An empty current list adds no separator, since a trailing one would make an empty entry. A
    // list that is given is copied as it stands, with any empty entries it has.
    if (current && *current) {
        if (n > 0 && !put(&list_sep, 1)) return false;
        if (!put(current, strlen(current))) return false;
    }
    return true;
}

// ---- [SECTION] operations written once for both backends ----------------------------

int platform_exe_dir(char* buf, size_t size) {
    if (platform_exe_path(buf, size) == 0) return 0;
    char* cut = strrchr(buf, PLAT_SEP);
    if (!cut) return 0;
    if (cut == buf) cut[1] = '\0';  // the root folder keeps its separator
    else *cut = '\0';
    return 1;
}

uint64_t platform_free_space(const char* path) {
    PlatSepPath p(path);
    if (!p.ok) return PLATFORM_FREE_SPACE_UNKNOWN;
    return plat_free_space_climb(p.s, sizeof p.s, plat_sys_free_bytes, PLAT_SEP);
}

int platform_dir_writable(const char* path) {
    PlatSepPath p(path);
    if (!p.ok || !plat_nearest_existing(p.s, sizeof p.s, plat_sys_exists, PLAT_SEP)) return 0;
    // The 64 extra bytes cover a separator, the 19 characters of the fixed name, up to 20 digits
    // of process id and the terminator, even after a path of 1023 bytes.
    char probe[PLATFORM_PATH_MAX + 64];
    const char sep[2] = {PLAT_SEP, '\0'};
    // The process id keeps two launchers probing the same folder from using the same name. The
    // separator is left out when the folder found is a root that already ends in one.
    if (!text_format(probe, sizeof probe, "%s%s~vorlix_write_test_%lu", p.s, text_ends_with(p.s, sep) ? "" : sep,
                     platform_process_id()) ||
        !plat_sys_make_dir(probe))
        return 0;
    // The answer is known once the folder has been made, so the result of removing it does not
    // change it.
    plat_sys_remove_dir(probe);
    return 1;
}

// Writes beside the target and renames over it, so a failure leaves the old
// file as it was. A temporary left by an interrupted copy is removed first.
int platform_copy_file(const char* from, const char* to) {
    if (!plat_path_ok(from) || !plat_path_ok(to) || !plat_sys_is_regular(from)) return -1;
    char tmp[PLATFORM_PATH_MAX];
    if (!text_format(tmp, sizeof tmp, "%s.~copy", to)) return -1;
    if (plat_sys_exists(tmp) && platform_delete_file(tmp) != 0) return -1;
    if (!plat_sys_copy_new(from, tmp)) return -1;
    if (platform_replace_file(tmp, to) != 0) {
        // The temporary is of no use once the rename has failed. The result is -1 whether or not
        // this delete works.
        platform_delete_file(tmp);
        return -1;
    }
    return 0;
}

// ---- [SECTION] output lines ----------------------------------------------------------

static bool lines_emit(PlatLineSplitter* s) {
    // The length is reset before the callback runs, so the splitter is ready for the next line
    // whatever the callback answers. Without a callback the line is dropped and no stop is asked
    // for.
    s->line[s->len] = '\0';
    s->len = 0;
    return s->fn && s->fn(s->line, s->user) != 0;
}

// The unfinished line stays in s between calls, so a line may be spread over several chunks. After
// a stop request the rest of the chunk is still consumed, but its lines are discarded without
// calling on the receiver again.
bool plat_lines_feed(PlatLineSplitter* s, const char* data, size_t n) {
    bool stop = false;
    for (size_t i = 0; i < n; i++) {
        char c = data[i];
        if (c == '\r') continue;
        if (c == '\n') {
            if (!stop) stop = lines_emit(s);
            else s->len = 0;
            continue;
        }
        s->line[s->len++] = c;
        // A full buffer is delivered as a line of its own, keeping the last byte for the
        // terminator. With the 4095-byte limit, 5000 bytes without a line feed arrive as 4095 and
        // then 905.
        if (s->len == sizeof s->line - 1) {
            if (!stop) stop = lines_emit(s);
            else s->len = 0;
        }
    }
    return stop;
}

void plat_lines_finish(PlatLineSplitter* s) {
    // Delivers a last line that had no line feed. The output is over by then, so a stop request
    // from the receiver is ignored.
    if (s->len > 0) lines_emit(s);
}

// ---- [SECTION] command lines ---------------------------------------------------------

int plat_split_command_line(const char* cmdline, char* storage, size_t storage_size,
                            char** argv, int max_args) {
    // One buffer as long as the command line is enough: no argument grows while it is unquoted,
    // and each terminator takes the place of a blank or of the final NUL. The argv entries point
    // into storage, so it must outlive them.
    if (!cmdline || strlen(cmdline) + 1 > storage_size || max_args < 1) return -1;
    const char* p = cmdline;
    char* out = storage;
    int argc = 0;
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) return -1;
    // The program name: quotes group, backslashes are plain characters.
    argv[argc++] = out;
    bool quoted = false;
    for (; *p && (quoted || (*p != ' ' && *p != '\t')); p++) {
        if (*p == '"') quoted = !quoted;
        else *out++ = *p;
    }
    *out++ = '\0';
    for (;;) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p) break;
        // Too many arguments fail the whole call, so a program is never started with some of them
        // missing.
        if (argc >= max_args) return -1;
        argv[argc++] = out;
        quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t slashes = 0;
                while (*p == '\\') { slashes++; p++; }
                // Backslashes are special only before a quote. Two and a quote give one backslash,
                // and the quote is left for the next round to open or close a group; three and a
                // quote give one backslash and a literal quote. Elsewhere they are all copied.
                if (*p == '"') {
                    for (size_t k = 0; k < slashes / 2; k++) *out++ = '\\';
                    if (slashes % 2) { *out++ = '"'; p++; }
                } else {
                    for (size_t k = 0; k < slashes; k++) *out++ = '\\';
                }
            } else if (*p == '"') {
                // Inside quotes, "" is a literal quote (and stays inside).
                if (quoted && p[1] == '"') { *out++ = '"'; p += 2; }
                else { quoted = !quoted; p++; }
            } else {
                *out++ = *p++;
            }
        }
        *out++ = '\0';
    }
    return argc;
}

// ---- [SECTION] window sizing ---------------------------------------------------------

void plat_sizing_adjust(int edge, PlatRect* r, long frame_w, long frame_h, int dpi) {
    if (dpi < 96) dpi = 96;
    // Adding 48 before dividing by 96 rounds to the nearest pixel. For a design width of 960, 144
    // DPI gives a minimum of 1440 x 810.
    long min_w = (DESIGN_W * static_cast<long>(dpi) + 48) / 96, min_h = min_w * 9 / 16;
    long cw, ch;
    // Dragging the top or bottom edge lets the height decide the width, so a client height of 720
    // gives 1280. For the sides and corners the width decides.
    if (edge == PLAT_EDGE_TOP || edge == PLAT_EDGE_BOTTOM) {
        ch = (r->bottom - r->top) - frame_h;
        cw = ch * 16 / 9;
    } else {
        cw = (r->right - r->left) - frame_w;
        ch = cw * 9 / 16;
    }
    // Testing the width is enough because the height was tied to it above. Both are set together
    // so the minimum keeps the ratio.
    if (cw < min_w) { cw = min_w; ch = min_h; }
    long ow = cw + frame_w, oh = ch + frame_h;
    // The edge opposite the dragged one must stay where it is, so the top moves only when it is
    // being dragged. The left and right edges follow the same rule below.
    if (edge == PLAT_EDGE_TOP || edge == PLAT_EDGE_TOPLEFT || edge == PLAT_EDGE_TOPRIGHT)
        r->top = r->bottom - oh;
    else
        r->bottom = r->top + oh;
    if (edge == PLAT_EDGE_LEFT || edge == PLAT_EDGE_TOPLEFT || edge == PLAT_EDGE_BOTTOMLEFT)
        r->left = r->right - ow;
    else
        r->right = r->left + ow;
}

// ---- [SECTION] addresses for the shell ------------------------------------------------

// Length of "scheme://host[:port]" at the start of url, or 0 when url has
// no such start, or names user information ("user@host").
static size_t plat_origin_length(const char* url) {
    const char* sep = strstr(url, "://");
    if (!sep || sep == url) return 0;
    const char* host = sep + 3;
    size_t n = strcspn(host, "/?#");
    if (n == 0 || memchr(host, '@', n)) return 0;
    return static_cast<size_t>(host - url) + n;
}

int platform_shell_address_allowed(const char* url) {
    if (!url || !*url) return 0;
    // The bytes are read as unsigned so that those from 0x80 up do not turn negative and fall
    // under the blank and control character test.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; p++) {
        if (*p <= 0x20 || *p == 0x7F || strchr("\"'\\<>`^{}|", *p)) return 0;
    }
    size_t n = plat_origin_length(url);
    if (n == 0) return 0;
    static const char* const pages[] = {VORLIX_REPO_URL, VORLIX_RELEASES_PAGE, VORLIX_SOCIAL_URL};
    for (const char* page : pages) {
        size_t m = plat_origin_length(page);
        bool scheme_ok = strncmp(page, "https://", 8) == 0 || (VORLIX_TEST_HOOKS && strncmp(page, "http://", 7) == 0);
        // Equal lengths make the whole scheme, host and port match, so a longer host that merely
        // begins like a configured one fails. What follows the origin may differ from the
        // configured page.
        if (m == n && scheme_ok && same_ascii_nocase(url, page, n)) return 1;
    }
    return 0;
}

// ---- [SECTION] crash reports and local files -----------------------------------------

void plat_put(char* out, size_t size, size_t* len, const char* text) {
    // Appends at *len and silently cuts what does not fit, always leaving a terminated string. It
    // needs no heap and no library formatting, which suits code that runs during a fault.
    if (!out || size == 0) return;
    while (text && *text && *len + 1 < size) out[(*len)++] = *text++;
    out[*len < size ? *len : size - 1] = '\0';
}

void plat_put_dec(char* out, size_t size, size_t* len, unsigned long long v) {
    char digits[24];
    int n = 0;
    // The do loop makes zero come out as "0". Digits arrive last one first and are reversed below;
    // a 64-bit value has at most 20.
    do digits[n++] = static_cast<char>('0' + v % 10); while ((v /= 10) != 0 && n < 23);
    char text[24];
    for (int i = 0; i < n; i++) text[i] = digits[n - 1 - i];
    text[n] = '\0';
    plat_put(out, size, len, text);
}

void plat_put_hex(char* out, size_t size, size_t* len, unsigned long long v, int digits) {
    if (digits < 1 || digits > 16) digits = 16;
    char text[19] = "0x";
    // Takes the highest of the requested digits first, so 0x1F with 4 digits gives "0x001F". Bits
    // above the requested digits are not shown.
    for (int i = 0; i < digits; i++) text[2 + i] = "0123456789ABCDEF"[(v >> (4 * (digits - 1 - i))) & 15];
    text[2 + digits] = '\0';
    plat_put(out, size, len, text);
}

// Two digits, or four for the year, of a date field.
static void plat_put_field(char* out, size_t size, size_t* len, long long v, int width) {
    char text[5];
    // Fills from the right and pads with zeros, so 7 in two places gives "07". The width must be
    // at most 4 to fit text.
    for (int i = width - 1; i >= 0; i--, v /= 10) text[i] = static_cast<char>('0' + v % 10);
    text[width] = '\0';
    plat_put(out, size, len, text);
}

bool plat_crash_stem(char* out, size_t size, const char* folder, long long t, int n) {
    if (!out || size == 0 || !folder || t < 0) return false;
    // Civil date from days since 1970-01-01 (Howard Hinnant's days_from_civil, inverted).
    long long days = t / 86400, secs = t % 86400;
    // Years are counted from 1 March so that the leap day comes last, in eras of 400 years or
    // 146097 days. For t = 951782400, days is 11016, era 4, yoe 399, doy 365 and mp 11, giving 29
    // February 2000.
    long long z = days + 719468, era = z / 146097, doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    long long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    long long year = yoe + era * 400 + (month <= 2);
    size_t len = 0;
    // The appends below cut without telling, so a folder that is too long shows only in the length
    // check at the end, and the result must be tested before out is used.
    plat_put(out, size, &len, folder);
    char sep[2] = {PLAT_SEP, '\0'};
    if (len == 0 || (out[len - 1] != '/' && out[len - 1] != '\\')) plat_put(out, size, &len, sep);
    plat_put(out, size, &len, PLATFORM_CRASH_PREFIX);
    plat_put_field(out, size, &len, year, 4);
    plat_put_field(out, size, &len, month, 2);
    plat_put_field(out, size, &len, day, 2);
    plat_put(out, size, &len, "-");
    plat_put_field(out, size, &len, secs / 3600, 2);
    plat_put_field(out, size, &len, secs / 60 % 60, 2);
    plat_put_field(out, size, &len, secs % 60, 2);
    if (n >= 2) {
        plat_put(out, size, &len, "-");
        plat_put_dec(out, size, &len, static_cast<unsigned long long>(n));
    }
    // Room is left for the longest ending, ".txt.partial" or ".unseen".
    return len + 13 <= size;
}

// Flag: the name ends in the 4-character ending ext (lower case), in any case.
static bool plat_ends_with_nocase(const char* s, size_t n, const char* ext) {
    // Refuses a string that is nothing but the ending, and keeps the index below from going before
    // the start. It also covers the null path of the caller below, which comes with length 0.
    if (n <= 4) return false;
    for (int i = 0; i < 4; i++) {
        char c = s[n - 4 + i];
        if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != ext[i]) return false;
    }
    return true;
}

int plat_local_file_openable(const char* path, char* msg, size_t msg_size) {
    size_t n = path ? strlen(path) : 0;
    // The ending is judged before the disk is asked anything, so a file of another type is refused
    // whether or not it exists.
    bool viewer_type = plat_ends_with_nocase(path, n, ".txt") || plat_ends_with_nocase(path, n, ".log");
    if (!viewer_type) {
        if (msg && msg_size) text_copy(msg, msg_size, "Only the launcher's own text files are opened here.");
        return 0;
    }
    if (!plat_path_ok(path) || !platform_is_regular_file(path)) {
        if (msg && msg_size) text_format(msg, msg_size, "%s is not there any more.", path);
        return 0;
    }
    return 1;
}

