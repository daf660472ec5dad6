// What both HTTP backends share (http_common.cpp): the messages, the status
// answer, the sink, and the settings a transfer starts with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/http.h"

// The messages of the client, side by side; the backends format the ones
// with a code.
#define HTTP_MSG_BAD_URL "Bad URL"
#define HTTP_MSG_CONNECTION_FAILED "Connection failed (%lu)"
#define HTTP_MSG_COULDNT_CONNECT "Couldn't connect, check your internet connection (%lu)"
#define HTTP_MSG_FORBIDDEN "GitHub refused the request (403), try again later"
#define HTTP_MSG_RATE_LIMIT "GitHub's request limit is reached; try again after %02d:%02d"
#define HTTP_MSG_NOT_FOUND "Not found (404). Is the repository public?"
#define HTTP_MSG_STATUS "Server answered %lu"
#define HTTP_MSG_INTERRUPTED "Download interrupted (%lu)"
#define HTTP_MSG_INCOMPLETE "Download incomplete"
#define HTTP_MSG_DISK_FULL "Disk full?"
#define HTTP_MSG_NO_MEMORY "Out of memory"
#define HTTP_MSG_CANCELLED "Cancelled"

// Longest address, host and path with query the client accepts, in UTF-16
// units on Windows and in bytes elsewhere (a UTF-8 text never has fewer bytes
// than UTF-16 units, so no address accepted here is refused there).
constexpr size_t HTTP_URL_MAX = 2047;
constexpr size_t HTTP_HOST_MAX = 255;
constexpr size_t HTTP_PATH_MAX = 2047;

// The failure for a final status other than 200. remaining and reset are
// the X-RateLimit-Remaining and X-RateLimit-Reset values (null or "" when
// absent); a 403 with remaining 0 names the reset time in local time.
// Always returns -1.
int http_fail_status(unsigned long status, const char* remaining, const char* reset, char* err, long err_size);

// Hands n body bytes to the sink: written to its file, or appended to its
// memory (grown to twice the need). 0, or -1 with "Disk full?" or "Out of
// memory" in err.
int http_sink_write(HttpSink* sink, const void* bytes, size_t n, char* err, long err_size);

// The CA bundle a transfer starting now trusts ("" for the system's store),
// copied into buf; and its receive time-out in milliseconds.
void http_ca_bundle(char* buf, size_t size);
int http_receive_timeout_ms();

// Parses a decimal Content-Length (leading and trailing blanks allowed);
// -1 when text is null, empty or not a non-negative number.
int64_t http_parse_length(const char* text);

// The first byte of a Content-Range value "bytes FIRST-LAST/TOTAL"; -1 when
// text is null or not of that form.
int64_t http_content_range_start(const char* text);

// How the final answer's status fits the sink: 0 the body goes to the sink
// (a 200 to a Range request first empties it, see HttpSink), -1 refused (the
// caller reports the status). content_range: the header's value or null.
int http_accept_status(unsigned long status, const char* content_range, HttpSink* sink);
