// Backend-independent pieces of the platform layer.
#include <cstring>

#include "base/text.h"
#include "platform/platform_internal.h"

bool plat_path_ok(const char* path) {
    return path && strnlen(path, PLATFORM_PATH_MAX) < PLATFORM_PATH_MAX;
}

bool plat_nearest_existing(char* buf, size_t size, int (*exists)(const char*), char sep) {
    while (!exists(buf)) {
        char* cut = strrchr(buf, sep);
        if (!cut) return false;
        *cut = '\0';
        size_t n = strlen(buf);
        if (n == 2 && buf[1] == ':' && n + 1 < size) {  // "D:" names the drive's current folder
            buf[2] = sep;
            buf[3] = '\0';
            if (!exists(buf)) return false;  // no such drive: the climb ends here
        }
        if (n == 0 && sep == '/') {  // climbed to the POSIX root
            text_copy(buf, size, "/");
        }
    }
    return true;
}

// ---- [SECTION] output lines ----------------------------------------------------------

static bool lines_emit(PlatLineSplitter* s) {
    s->line[s->len] = '\0';
    s->len = 0;
    return s->fn && s->fn(s->line, s->user) != 0;
}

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
        if (s->len == sizeof s->line - 1) {
            if (!stop) stop = lines_emit(s);
            else s->len = 0;
        }
    }
    return stop;
}

void plat_lines_finish(PlatLineSplitter* s) {
    if (s->len > 0) lines_emit(s);
}

// ---- [SECTION] command lines ---------------------------------------------------------

int plat_split_command_line(const char* cmdline, char* storage, size_t storage_size,
                            char** argv, int max_args) {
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
        if (!*p || argc >= max_args) break;
        argv[argc++] = out;
        quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t slashes = 0;
                while (*p == '\\') { slashes++; p++; }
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

void plat_sizing_adjust(int edge, PlatRect* r, long frame_w, long frame_h) {
    long cw, ch;
    if (edge == PLAT_EDGE_TOP || edge == PLAT_EDGE_BOTTOM) {
        ch = (r->bottom - r->top) - frame_h;
        cw = ch * 16 / 9;
    } else {
        cw = (r->right - r->left) - frame_w;
        ch = cw * 9 / 16;
    }
    if (cw < 960) { cw = 960; ch = 540; }
    long ow = cw + frame_w, oh = ch + frame_h;
    if (edge == PLAT_EDGE_TOP || edge == PLAT_EDGE_TOPLEFT || edge == PLAT_EDGE_TOPRIGHT)
        r->top = r->bottom - oh;
    else
        r->bottom = r->top + oh;
    if (edge == PLAT_EDGE_LEFT || edge == PLAT_EDGE_TOPLEFT || edge == PLAT_EDGE_BOTTOMLEFT)
        r->left = r->right - ow;
    else
        r->right = r->left + ow;
}
