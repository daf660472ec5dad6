/*
 * Bounded text building for fixed char buffers. Output that does not fit is cut and still
 * terminated. path_join and fail both format through text_vformat, which reports a cut as false;
 * fail ignores that and returns -1 for its caller to pass on.
 */
#include "core/text.h"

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
    // vsnprintf returns the full length wanted, so 8 characters for a size of 8 give false with 7
    // kept.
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

bool path_join(char* out, size_t size, const char* dir, const char* name) {
    return text_format(out, size, "%s\\%s", dir, name);
}
