/*
 * Builds bounded strings in buffers the caller owns, with no allocation. The formatting helpers
 * funnel into text_vformat, which decides whether the text fitted; path_join passes that answer
 * on, while fail ignores it and returns -1 either way. path_parent copies by length instead, after
 * checking the room itself.
 */
#include "base/text.h"

#include <cstdio>
#include <cstring>

size_t text_copy(char* dst, size_t dst_size, const char* src) {
    if (!dst || dst_size == 0) return 0;
    if (!src) src = "";
    size_t n = strnlen(src, dst_size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

bool text_vformat(char* buf, size_t size, const char* fmt, va_list ap) {
    if (!buf || size == 0) return false;
    int n = vsnprintf(buf, size, fmt, ap);
    if (n < 0) {
        buf[0] = '\0';
        return false;
    }
    // n is the length the whole text needs without its NUL, so n == size is already a cut: "abcd"
    // in 4 bytes gives false, "abc" true.
    return static_cast<size_t>(n) < size;
}

bool text_format(char* buf, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    bool ok = text_vformat(buf, size, fmt, ap);
    va_end(ap);
    return ok;
}

int fail(char* err, long err_size, const char* fmt, ...) {
    if (err && err_size > 0) {
        va_list ap;
        va_start(ap, fmt);
        text_vformat(err, static_cast<size_t>(err_size), fmt, ap);
        va_end(ap);
    }
    return -1;
}

bool text_ends_with(const char* s, const char* suffix) {
    size_t a = strlen(s), b = strlen(suffix);
    return a >= b && memcmp(s + a - b, suffix, b) == 0;
}

static bool is_separator(char c) { return c == '/' || c == '\\'; }

bool path_join(char* out, size_t size, const char* dir, const char* name, char sep) {
    size_t n = strlen(dir);
    if (n == 0 || is_separator(dir[n - 1])) return text_format(out, size, "%s%s", dir, name);
    return text_format(out, size, "%s%c%s", dir, sep, name);
}

bool path_parent(char* out, size_t size, const char* path) {
    const char* cut = nullptr;
    // Starting at the second byte ignores a leading separator, and the path[0] test keeps an empty
    // path from being read past its NUL.
    for (const char* p = path + (path[0] ? 1 : 0); *p; p++)
        if (is_separator(*p)) cut = p;
    if (!cut || static_cast<size_t>(cut - path) >= size) {
        text_copy(out, size, "");
        return false;
    }
    memcpy(out, path, static_cast<size_t>(cut - path));
    out[cut - path] = '\0';
    return true;
}
