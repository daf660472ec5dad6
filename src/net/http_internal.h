// What both HTTP backends share (http_common.cpp): the messages, the
// address and its redirects, the response head, the sink, and the settings a
// transfer starts with.
//
// The shared http_get splits the address, asks the backend for one request
// at a time (http_backend_get: no redirect is ever followed by curl or
// WinHTTP themselves) and follows redirects here, so both backends follow
// the same ones. Each backend hands the lines of every response head to
// http_head_line and lets http_head_decide say what the answer means, so a
// malformed head is refused the same way whatever the library accepted.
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
#define HTTP_MSG_TOO_LARGE "The server's answer is too large"
#define HTTP_MSG_CANCELLED "Cancelled"

// The codes each backend puts in "Couldn't connect (%lu)" for what the
// shared code refuses (defined in the backend: WinHTTP's own error numbers,
// curl's result codes), so a refusal reads as the library's own would.
extern const unsigned long HTTP_CODE_BAD_ANSWER;        // a malformed or oversized head
extern const unsigned long HTTP_CODE_REFUSED_REDIRECT;  // a redirect from https to http
extern const unsigned long HTTP_CODE_TOO_MANY_REDIRECTS;
extern const unsigned long HTTP_CODE_TIMED_OUT;         // a phase past its time-out
extern const unsigned long HTTP_CODE_BAD_CERTIFICATE;   // a chain the backend's own check let through

// Longest address, host and path with query the client accepts, in UTF-16
// units on Windows and in bytes elsewhere (a UTF-8 text never has fewer bytes
// than UTF-16 units, so no address accepted here is refused there).
constexpr size_t HTTP_URL_MAX = 2047;
constexpr size_t HTTP_HOST_MAX = 255;
constexpr size_t HTTP_PATH_MAX = 2047;

// A response head larger than this, or taking longer than this to arrive
// from its first byte to its blank line, is refused as a bad answer.
constexpr size_t HTTP_HEAD_MAX_BYTES = size_t(1) << 20;
constexpr int HTTP_HEAD_MAX_MS = 10000;

// While a transfer waits (for the head, or for body bytes), progress is
// called about this often with the values it last had, so a cancel is seen
// whatever the server does.
constexpr int HTTP_WAIT_TICK_MS = 250;

// ---- [SECTION] addresses ------------------------------------------------------------------

// An absolute http or https address, split. userinfo ("user:pass@") and the
// fragment are never kept: the launcher sends no credentials.
struct HttpUrl {
    bool secure;                    // https
    char host[HTTP_HOST_MAX + 1];   // a name, an IPv4 address or a bracketed IPv6 one
    uint16_t port;                  // 80 or 443 when the address names none
    char path[HTTP_PATH_MAX + 1];   // the path with its query; "/" when empty
};

// Splits url. 0, or -1 when it is not an absolute http(s) address, its host
// is empty, holds a character no host holds, or is too long, its port is not
// 1 to 65535, it holds a control character, or a part does not fit.
int http_split_url(const char* url, HttpUrl* out);

// The address as text, "scheme://host[:port]/path?query" (the port only when
// it is not the scheme's own). False when it does not fit.
bool http_url_text(const HttpUrl& u, char* out, size_t size);

// Resolves ref (a Location value) against the absolute address base by the
// reference resolution of RFC 3986 (section 5.2: scheme-relative, absolute
// and relative paths, query-only and empty references, dot segments),
// dropping the fragment and any userinfo. Spaces and bytes above 0x7F are
// percent-encoded. A pure function. 0, or -1 when base is not absolute, ref
// holds a control character, or the result does not fit out.
int http_resolve_reference(const char* base, const char* ref, char* out, size_t size);

// ---- [SECTION] the response head ----------------------------------------------------------

// What the shared code reads from one response head.
struct HttpHead {
    unsigned long status;        // 0 until a status line was read
    bool bad;                    // refused: a malformed line, length or version, or too large
    size_t bytes;                // of this head so far
    int64_t length;              // Content-Length, -1 when absent
    bool has_location;
    bool location_too_long;
    char location[HTTP_URL_MAX + 1];
    char remaining[32];          // X-RateLimit-Remaining
    char reset[32];              // X-RateLimit-Reset
    char content_range[64];
};

// Starts a new head (the status line of each answer, interim ones too).
void http_head_reset(HttpHead* head);

// Reads one line of a head, the status line first, with or without its
// line end; an empty line (the end of the head) is not passed. A status
// line resets the head. Sets head->bad for a status line that is not
// "HTTP/1.x NNN", a header line without a name and a colon, a Content-Length
// that is not one decimal number (values repeated identically, in one line
// or several, count as one), and a head past HTTP_HEAD_MAX_BYTES.
void http_head_line(HttpHead* head, const char* line, size_t len);

// What an answer whose head is complete means, once it is not interim
// (status 100 to 199, which the backend skips):
//   1   a redirect (301, 302, 303, 307, 308): read no body, the shared code follows it;
//   0   the body goes to the sink: *received and *total are where progress
//       starts (a 206 continues from the sink's offset; a 200 to a Range
//       request empties the sink first, see HttpSink);
//  -1   refused, with the message in err: a bad head ("Couldn't connect",
//       HTTP_CODE_BAD_ANSWER), or the status (http_fail_status; also a 206
//       to a request that asked for no range or for other bytes).
int http_head_decide(const HttpHead& head, HttpSink* sink, int64_t* received, int64_t* total, char* err,
                     long err_size);

// The end of a body that arrived whole as far as the connection tells:
// 0 when total is -1 or received equals it, else -1 with "Download incomplete".
int http_body_end(int64_t received, int64_t total, char* err, long err_size);

// ---- [SECTION] the backend -----------------------------------------------------------------

// One GET of u, following no redirect. extra_headers as for http_get; the
// backend adds "Range: bytes=<offset>-" when the sink has an offset.
// Returns 0 when the body is in the sink, 1 when the answer is a redirect
// (head holds it; its body is not read), -1 on failure with the message.
int http_backend_get(const HttpUrl& u, const wchar_t* extra_headers, HttpSink* sink, HttpProgressFn progress,
                     void* user, HttpHead* head, char* err, long err_size);

// ---- [SECTION] shared pieces ---------------------------------------------------------------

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
// copied into buf; its receive time-out and its connect time-out (which
// bounds the connection and the TLS handshake) in milliseconds.
void http_ca_bundle(char* buf, size_t size);
int http_receive_timeout_ms();
int http_connect_timeout_ms();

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
