// HTTP client: one blocking GET over HTTPS or HTTP, into a file or memory.
//
// Everything the launcher fetches goes through http_get: the toolchain, the
// SDL2 package, source archives and launcher executables (a file sink, via
// download_to_file), and the release listing (memory, via http_get_text).
// A call runs on the calling thread (a worker, never the main thread), reads
// the body in 64 KiB chunks, reports progress after each chunk and stops when
// the progress callback returns nonzero. Every call opens its own session and
// buffer, so transfers on several threads run at once.
//
// Two backends behind this header: WinHTTP on Windows (http_winhttp.cpp),
// libcurl elsewhere (http_curl.cpp), under one shared front (http_common.cpp)
// that follows redirects itself, the same way on both: 301, 302, 303, 307
// and 308, at most 10, the Location resolved against the current address,
// only https after an https address. No address ever sends credentials: a
// "user:pass@" in the address or a Location is dropped. Both backends always
// verify certificates (against VORLIX_CA_BUNDLE when that build-time setting
// is not empty; a chain signed with SHA-1 or holding an RSA key under 2048
// bits is refused), send "VorlixLauncher/1.0" as user agent, give up on a
// server that sends nothing for 60 s, on a connection or TLS handshake not
// done in 15 s, and on a response head past 1 MiB or 10 s.
//
// Results: 0 on success; -1 on failure with one of these messages in err
// (%lu: the system's error code on Windows, curl's result code elsewhere):
//   "Bad URL"
//   "No internet (WinHttpOpen %lu)"             (curl: "No internet (curl %lu)")
//   "Connection failed (%lu)"
//   "Couldn't connect, check your internet connection (%lu)"
//                                  (also a malformed answer: a status line that
//                                  is not HTTP/1.x, a Content-Length that is not
//                                  one number, a head too large or too slow;
//                                  a refused certificate; a redirect from https
//                                  to http or past the tenth)
//   "GitHub refused the request (403), try again later"
//   "GitHub's request limit is reached; try again after HH:MM"
//                                  (a 403 whose X-RateLimit-Remaining is 0)
//   "Not found (404). Is the repository public?"
//   "Server answered %lu"                       (any other status but 200, a
//                                  206 whose Content-Range starts elsewhere
//                                  than the sink's offset or that answers a
//                                  request for no range, and a redirect
//                                  without a usable Location)
//   "Download interrupted (%lu)"
//   "Download incomplete"                       (fewer bytes than Content-Length)
//   "Disk full?"   "Out of memory"   "Cancelled"
#pragma once

#include <cstdint>
#include <cstdio>

// Where the body goes. The caller zeroes it. With file set, the body is
// written there as it arrives (the stream stays open, also on failure).
// Otherwise it accumulates in data (heap, owned by the caller, freed with
// free()), always NUL-terminated after length bytes; on failure data keeps
// whatever had arrived.
//
// Resuming (memory sinks): with offset > 0 the request carries
// "Range: bytes=<offset>-" and the sink receives the body from that byte on,
// when the server answers 206 with a Content-Range starting there. A 200
// answer is the whole body: as soon as its head is accepted (before any
// byte, also when the body is empty) the sink is emptied, offset set to 0
// and restarted set to 1, so the caller starts over.
struct HttpSink {
    FILE* file;
    char* data;
    uint64_t length;
    uint64_t capacity;
    uint64_t offset;
    int restarted;
    uint64_t limit;  // a memory sink takes at most this many body bytes (0: no limit)
};

// received: body bytes handled so far, counted from the start of the whole
// body (a resumed transfer starts at the sink's offset); total: the length
// of the whole body, or -1 when not announced.
// A nonzero result cancels the transfer ("Cancelled").
// Progress is called after every chunk, and also about every 250 ms while
// the transfer waits for the server, with the values of the last call
// (before the first chunk: the sink's offset and -1), so that a cancel takes
// effect within a fraction of a second whatever the server does.
using HttpProgressFn = int (*)(int64_t received, int64_t total, void* user);

// The two headers GitHub's REST API asks for, as one UTF-16 block.
extern const wchar_t HTTP_GITHUB_API_HEADERS[];

constexpr int HTTP_CHUNK_SIZE = 65536;
constexpr int HTTP_RESOLVE_TIMEOUT_MS = 15000;
constexpr int HTTP_CONNECT_TIMEOUT_MS = 15000;
constexpr int HTTP_SEND_TIMEOUT_MS = 30000;
constexpr int HTTP_RECEIVE_TIMEOUT_MS = 60000;
constexpr int HTTP_MAX_REDIRECTS = 10;

// GET url (UTF-8, http or https). extra_headers: null or a block of
// "Name: value" lines separated by CR LF. progress may be null. Returns 0 or
// -1 with a message in err (nothing is written to err on success).
int http_get(const char* url, const wchar_t* extra_headers, HttpSink* sink, HttpProgressFn progress, void* user,
             char* err, long err_size);

// GET url into a NUL-terminated heap string (*text_out, freed with free());
// with github_api nonzero the GitHub API headers are sent. An empty body
// gives an empty string; a body over HTTP_TEXT_MAX bytes fails ("The
// server's answer is too large") instead of filling the memory. On failure
// *text_out is null. Returns 0 or -1.
constexpr uint64_t HTTP_TEXT_MAX = 64ull << 20;
int http_get_text(const char* url, int github_api, char** text_out, char* err, long err_size);

// ---- test hooks -----------------------------------------------------------------------
// For tests only: trust ca_bundle (a PEM file; null or "" restores the
// build-time setting) and give up after receive_timeout_ms of silence (0
// restores 60 s). Takes effect for transfers that start afterwards.
void http_set_test_overrides(const char* ca_bundle, int receive_timeout_ms);
// For tests only: the connect time-out (connection and TLS handshake) in
// milliseconds for transfers that start afterwards; 0 restores 15 s.
void http_set_test_connect_timeout(int connect_timeout_ms);
