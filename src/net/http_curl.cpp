// HTTP client on libcurl (every platform but Windows).
//
// Shaped like the WinHTTP backend so that the same situation gives the same
// message, with curl's result code where WinHTTP gives the system's:
//   - redirects are followed here, one request per hop (curl follows none
//     itself): a redirect from https to plain http fails like WinHTTP's
//     refused redirect ("Couldn't connect", code 1, unsupported protocol),
//     the eleventh hop like its redirect limit (code 47, too many
//     redirects), and a redirect without a usable Location is the final
//     answer ("Server answered 302");
//   - a failure before the final response's headers is "Couldn't connect",
//     after them "Download interrupted";
//   - WinHTTP's receive time-out (nothing arrives for 60 s) is a watchdog in
//     the progress callback: a slow but steady trickle never trips it. It
//     ends the transfer with code 28 (operation timed out).
// Proxies come from the environment (http_proxy, https_proxy, no_proxy), as
// curl reads them.
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/text.h"
#include "net/http_internal.h"

namespace {

constexpr unsigned long CODE_TIMED_OUT = CURLE_OPERATION_TIMEDOUT;
constexpr unsigned long CODE_TOO_MANY_REDIRECTS = CURLE_TOO_MANY_REDIRECTS;
constexpr unsigned long CODE_REFUSED_REDIRECT = CURLE_UNSUPPORTED_PROTOCOL;

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One response's state, reset at each status line.
struct CurlTransfer {
    HttpSink* sink;
    HttpProgressFn progress;
    void* user;
    char* err;
    long err_size;

    long status = 0;
    int64_t total = -1;
    bool has_location = false;
    bool headers_done = false;
    bool redirect = false;      // a 3xx with Location: its body is skipped
    bool refused = false;       // a final status other than 200: no body read
    bool cancelled = false;
    bool sink_failed = false;   // err holds the sink's message
    bool stalled = false;
    int64_t received = 0;
    int64_t last_activity = 0;
    int timeout_ms = HTTP_RECEIVE_TIMEOUT_MS;
    char remaining[32] = "";
    char reset[32] = "";
    char content_range[64] = "";
};

bool is_redirect_status(long s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

// Case-insensitive "name:" at the start of line; returns the value or null.
const char* header_value(const char* line, size_t len, const char* name) {
    size_t n = strlen(name);
    if (len <= n || line[n] != ':') return nullptr;
    for (size_t i = 0; i < n; i++) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != name[i]) return nullptr;
    }
    return line + n + 1;
}

void copy_value(char* dst, size_t size, const char* value, const char* end) {
    while (value < end && (*value == ' ' || *value == '\t')) value++;
    while (end > value && (end[-1] == '\r' || end[-1] == '\n' || end[-1] == ' ')) end--;
    size_t n = size_t(end - value) < size - 1 ? size_t(end - value) : size - 1;
    memcpy(dst, value, n);
    dst[n] = '\0';
}

size_t curl_on_header(char* data, size_t size, size_t count, void* p) {
    auto* t = static_cast<CurlTransfer*>(p);
    size_t len = size * count;
    t->last_activity = now_ms();
    if (len >= 5 && memcmp(data, "HTTP/", 5) == 0) {
        const char* sp = static_cast<const char*>(memchr(data, ' ', len));
        t->status = sp ? strtol(sp + 1, nullptr, 10) : 0;
        t->total = -1;
        t->has_location = false;
        t->headers_done = false;
        t->remaining[0] = t->reset[0] = t->content_range[0] = '\0';
        return len;
    }
    const char* end = data + len;
    char value[64];
    if (const char* v = header_value(data, len, "content-length")) {
        copy_value(value, sizeof value, v, end);
        t->total = http_parse_length(value);
    } else if (header_value(data, len, "location")) {
        t->has_location = true;
    } else if (const char* v = header_value(data, len, "x-ratelimit-remaining")) {
        copy_value(t->remaining, sizeof t->remaining, v, end);
    } else if (const char* v = header_value(data, len, "x-ratelimit-reset")) {
        copy_value(t->reset, sizeof t->reset, v, end);
    } else if (const char* v = header_value(data, len, "content-range")) {
        copy_value(t->content_range, sizeof t->content_range, v, end);
    } else if ((len == 2 && data[0] == '\r') || (len == 1 && data[0] == '\n')) {
        if (t->status >= 100 && t->status < 200) return len;  // an interim answer; the real one follows
        t->headers_done = true;
        t->redirect = is_redirect_status(t->status) && t->has_location;
        if (t->redirect) return len;
        if (http_accept_status(static_cast<unsigned long>(t->status), t->content_range, t->sink) != 0) {
            t->refused = true;
            return 0;  // stop before the body
        }
        if (t->status == 206) {  // the rest of the body, from the sink's offset on
            t->received = int64_t(t->sink->offset);
            if (t->total >= 0) t->total += t->received;
        }
    }
    return len;
}

size_t curl_on_body(char* data, size_t size, size_t count, void* p) {
    auto* t = static_cast<CurlTransfer*>(p);
    size_t n = size * count;
    t->last_activity = now_ms();
    if (t->redirect) return n;
    if (http_sink_write(t->sink, data, n, t->err, t->err_size) != 0) {
        t->sink_failed = true;
        return 0;
    }
    t->received += int64_t(n);
    if (t->progress && t->progress(t->received, t->total, t->user) != 0) {
        t->cancelled = true;
        return 0;
    }
    return n;
}

int curl_on_tick(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<CurlTransfer*>(p);
    if (now_ms() - t->last_activity > t->timeout_ms) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

// Checks the address as WinHttpCrackUrl would see it; 0 or -1.
int curl_check_url(const char* url, std::string& scheme) {
    if (!url || strlen(url) > HTTP_URL_MAX) return -1;
    CURLU* u = curl_url();
    if (!u) return -1;
    char *s = nullptr, *host = nullptr, *path = nullptr, *query = nullptr;
    int rc = -1;
    if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
        curl_url_get(u, CURLUPART_QUERY, &query, 0);
        size_t path_len = strlen(path) + (query ? strlen(query) + 1 : 0);
        if ((strcmp(s, "http") == 0 || strcmp(s, "https") == 0) && host[0] && strlen(host) <= HTTP_HOST_MAX &&
            path_len <= HTTP_PATH_MAX) {
            scheme = s;
            rc = 0;
        }
    }
    curl_free(s);
    curl_free(host);
    curl_free(path);
    curl_free(query);
    curl_url_cleanup(u);
    return rc;
}

// The wide header block as curl's list of UTF-8 lines.
curl_slist* curl_header_list(const wchar_t* block) {
    curl_slist* list = nullptr;
    std::string line;
    for (const wchar_t* p = block;; p++) {
        if (*p == L'\r' || *p == L'\n' || *p == 0) {
            if (!line.empty()) list = curl_slist_append(list, line.c_str());
            line.clear();
            if (*p == 0) break;
            continue;
        }
        auto c = static_cast<uint32_t>(*p);
        if (c < 0x80) {
            line += char(c);
        } else if (c < 0x800) {
            line += char(0xC0 | c >> 6);
            line += char(0x80 | (c & 0x3F));
        } else {
            line += char(0xE0 | c >> 12);
            line += char(0x80 | (c >> 6 & 0x3F));
            line += char(0x80 | (c & 0x3F));
        }
    }
    return list;
}

struct CurlHandle {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        if (h) curl_easy_cleanup(h);
        curl_slist_free_all(headers);
    }
};

std::once_flag g_curl_once;

}  // namespace

int http_get(const char* url, const wchar_t* extra_headers, HttpSink* sink, HttpProgressFn progress, void* user,
             char* err, long err_size) {
    std::string scheme;
    if (curl_check_url(url, scheme) != 0) return fail(err, err_size, HTTP_MSG_BAD_URL);
    std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlHandle c;
    if (!c.h) return fail(err, err_size, "No internet (curl %lu)", static_cast<unsigned long>(CURLE_FAILED_INIT));

    char ca[1024];
    http_ca_bundle(ca, sizeof ca);
    if (extra_headers) c.headers = curl_header_list(extra_headers);
    if (sink->offset > 0) {
        char range[48];
        text_format(range, sizeof range, "Range: bytes=%llu-", static_cast<unsigned long long>(sink->offset));
        c.headers = curl_slist_append(c.headers, range);
    }
    CURLcode set = CURLE_OK;
    auto opt = [&](CURLoption o, auto v) {
        if (set == CURLE_OK) set = curl_easy_setopt(c.h, o, v);
    };
    opt(CURLOPT_USERAGENT, "VorlixLauncher/1.0");
    opt(CURLOPT_PROTOCOLS_STR, "http,https");
    opt(CURLOPT_FOLLOWLOCATION, 0L);
    opt(CURLOPT_SSL_VERIFYPEER, 1L);
    opt(CURLOPT_SSL_VERIFYHOST, 2L);
    if (ca[0]) opt(CURLOPT_CAINFO, static_cast<const char*>(ca));
    opt(CURLOPT_CONNECTTIMEOUT_MS, long(HTTP_CONNECT_TIMEOUT_MS));
    opt(CURLOPT_BUFFERSIZE, long(HTTP_CHUNK_SIZE));
    opt(CURLOPT_NOSIGNAL, 1L);
    opt(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    opt(CURLOPT_HTTPHEADER, c.headers);
    opt(CURLOPT_HEADERFUNCTION, curl_on_header);
    opt(CURLOPT_WRITEFUNCTION, curl_on_body);
    opt(CURLOPT_XFERINFOFUNCTION, curl_on_tick);
    opt(CURLOPT_NOPROGRESS, 0L);
    if (set != CURLE_OK) return fail(err, err_size, HTTP_MSG_CONNECTION_FAILED, static_cast<unsigned long>(set));

    std::string current = url;
    for (int hop = 0;; hop++) {
        CurlTransfer t;
        t.sink = sink;
        t.progress = progress;
        t.user = user;
        t.err = err;
        t.err_size = err_size;
        t.timeout_ms = http_receive_timeout_ms();
        t.last_activity = now_ms();
        curl_easy_setopt(c.h, CURLOPT_URL, current.c_str());
        curl_easy_setopt(c.h, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(c.h, CURLOPT_XFERINFODATA, &t);
        CURLcode rc = curl_easy_perform(c.h);

        if (t.cancelled) return fail(err, err_size, HTTP_MSG_CANCELLED);
        if (t.sink_failed) return -1;
        if (t.refused) return http_fail_status(static_cast<unsigned long>(t.status), t.remaining, t.reset, err, err_size);
        if (rc != CURLE_OK) {
            unsigned long code = t.stalled ? CODE_TIMED_OUT : static_cast<unsigned long>(rc);
            if (rc == CURLE_PARTIAL_FILE && !t.redirect) return fail(err, err_size, HTTP_MSG_INCOMPLETE);
            if (t.headers_done && !t.redirect) return fail(err, err_size, HTTP_MSG_INTERRUPTED, code);
            return fail(err, err_size, HTTP_MSG_COULDNT_CONNECT, code);
        }
        if (!t.redirect) {
            if (t.total >= 0 && t.received != t.total) return fail(err, err_size, HTTP_MSG_INCOMPLETE);
            return 0;
        }
        // A redirect: follow it unless it leaves TLS or the chain is too long.
        char* next = nullptr;
        curl_easy_getinfo(c.h, CURLINFO_REDIRECT_URL, &next);
        std::string next_scheme;
        if (!next || curl_check_url(next, next_scheme) != 0)
            return http_fail_status(static_cast<unsigned long>(t.status), nullptr, nullptr, err, err_size);
        if (scheme == "https" && next_scheme != "https")
            return fail(err, err_size, HTTP_MSG_COULDNT_CONNECT, CODE_REFUSED_REDIRECT);
        if (hop + 1 > HTTP_MAX_REDIRECTS) return fail(err, err_size, HTTP_MSG_COULDNT_CONNECT, CODE_TOO_MANY_REDIRECTS);
        current = next;
        scheme = next_scheme;
    }
}
