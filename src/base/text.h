// The base layer's text helpers: fixed-size text fields, one-line error
// reporting and the two path operations every module needs (join, parent).
// The base layer (src/base/) is the bottom of the program: it includes only
// the C and C++ libraries, and every other module may use it.
//
// Every text field of the launcher's records has a fixed size and is always
// zero-terminated. These helpers are the only way such a field is filled:
// they truncate instead of overflowing and never leave a field unterminated.
//
//   text_copy(field, value)            copy with truncation
//   text_format(buf, size, fmt, ...)   snprintf that tolerates null/0-sized buffers
//   return fail(err, err_size, "Can't open %s", path);   // one failure, one line
#pragma once

#include <cstdarg>
#include <cstddef>

// Copies src (null counts as "") into dst of dst_size bytes, truncating.
// Returns the number of bytes copied (excluding the terminator). Does nothing
// when dst is null or dst_size is 0.
size_t text_copy(char* dst, size_t dst_size, const char* src);

template <size_t N>
inline size_t text_copy(char (&dst)[N], const char* src) { return text_copy(dst, N, src); }

// Formats into buf like snprintf; a null buf or size <= 0 writes nothing.
// Returns true when the whole text fitted.
bool text_format(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
bool text_vformat(char* buf, size_t size, const char* fmt, va_list ap);

template <size_t N, typename... Args>
inline bool text_format(char (&dst)[N], const char* fmt, Args... args) {
    return text_format(dst, N, fmt, args...);
}

// Writes one human message into the caller's error buffer (nothing when err is
// null or err_size is not positive) and returns -1, so a failure is one line:
//   return fail(err, err_size, "zip read error");
int fail(char* err, long err_size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// True when s ends with suffix.
bool text_ends_with(const char* s, const char* suffix);

// ---- [SECTION] paths -----------------------------------------------------------------

// Joins a folder and a name with one separator: a backslash by default, as
// the install layout writes paths (the POSIX backend turns it into '/'), or
// the given sep. No separator is added when dir already ends in '/' or '\'
// or is empty. Returns false (out holds the truncated text) when the result
// does not fit.
bool path_join(char* out, size_t size, const char* dir, const char* name, char sep = '\\');

// Writes into out the folder that holds path: the text before its last '/'
// or '\' (a separator in the first byte counts as none, so "/x" has no
// parent here). Returns false, out holding "", when there is no separator
// or the folder does not fit.
bool path_parent(char* out, size_t size, const char* path);
