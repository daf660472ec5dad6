// HTTP client on libcurl (every platform but Windows): one request of the
// shared http_get (http_common.cpp), which follows the redirects itself.
//
// Shaped like the WinHTTP backend so that the same situation gives the same
// message, with curl's result code where WinHTTP gives the system's:
//   - a failure before the final response's head is complete is "Couldn't
//     connect", after it "Download interrupted";
//   - every line of the head goes to the shared head reader, which refuses
//     what is malformed; a head that takes more than 10 s from its first
//     byte is refused the same way (code 8, a weird server reply);
//   - WinHTTP's receive time-out (nothing arrives for 60 s) is a watchdog in
//     the progress callback, fed by every byte the connection receives (the
//     kernel's time of the last data received, so a head arriving a byte at
//     a time counts, not only its whole lines). It ends the transfer with
//     code 28 (operation timed out);
//   - the connect time-out covers the TLS handshake, as curl counts it;
//   - HTTP/1.1 only, as WinHTTP speaks it.
// Proxies come from the environment (http_proxy, https_proxy, no_proxy), as
// curl reads them. libcurl is opened on the first transfer (http_curl_api.h).
#include <curl/curl.h>

#ifdef __linux__
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text.h"
#include "net/http_curl_api.h"
#include "net/http_internal.h"

const unsigned long HTTP_CODE_BAD_ANSWER = CURLE_WEIRD_SERVER_REPLY;
const unsigned long HTTP_CODE_REFUSED_REDIRECT = CURLE_UNSUPPORTED_PROTOCOL;
const unsigned long HTTP_CODE_TOO_MANY_REDIRECTS = CURLE_TOO_MANY_REDIRECTS;
const unsigned long HTTP_CODE_TIMED_OUT = CURLE_OPERATION_TIMEDOUT;
const unsigned long HTTP_CODE_BAD_CERTIFICATE = CURLE_PEER_FAILED_VERIFICATION;

namespace {

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One request's state.
struct CurlTransfer {
    curl_socket_t socket = CURL_SOCKET_BAD;  // the connection's, once made
    HttpSink* sink;
    HttpProgressFn progress;
    void* user;
    HttpHead* head;
    char* err;
    long err_size;

    bool headers_done = false;
    bool redirect = false;      // a redirect: no body read, the shared code follows it
    bool refused = false;       // the head was refused: err holds why
    bool cancelled = false;
    bool sink_failed = false;   // err holds the sink's message
    bool stalled = false;
    bool head_too_slow = false;
    int64_t received = 0;
    int64_t total = -1;
    int64_t last_activity = 0;
    int64_t head_started = -1;  // the first byte of the head
    int64_t last_report = 0;    // the last progress call
    int timeout_ms = HTTP_RECEIVE_TIMEOUT_MS;
};

// Milliseconds since the connection last received any data; -1 when the
// system cannot say.
int64_t socket_idle_ms(curl_socket_t s) {
#ifdef __linux__
    if (s == CURL_SOCKET_BAD) return -1;
    struct tcp_info info {};
    socklen_t len = sizeof info;
    if (getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -1;
    return int64_t(info.tcpi_last_data_recv);
#else
    (void)s;
    return -1;
#endif
}

// Remembers the connection's socket (one connection per request here).
int curl_on_socket(void* p, curl_socket_t s, curlsocktype) {
    static_cast<CurlTransfer*>(p)->socket = s;
    return CURL_SOCKOPT_OK;
}

size_t curl_on_header(char* data, size_t size, size_t count, void* p) {
    auto* t = static_cast<CurlTransfer*>(p);
    size_t len = size * count;
    int64_t now = now_ms();
    t->last_activity = now;
    if (t->head_started < 0) t->head_started = now;
    if (now - t->head_started > HTTP_HEAD_MAX_MS) {
        t->head_too_slow = true;
        return 0;
    }
    bool blank = (len == 2 && data[0] == '\r' && data[1] == '\n') || (len == 1 && data[0] == '\n');
    if (!blank) {
        http_head_line(t->head, data, len);
        if (!t->head->bad) return len;
        t->refused = true;
        fail(t->err, t->err_size, HTTP_MSG_COULDNT_CONNECT, HTTP_CODE_BAD_ANSWER);
        return 0;
    }
    if (t->head->status >= 100 && t->head->status < 200) return len;  // an interim answer; the real one follows
    int rc = http_head_decide(*t->head, t->sink, &t->received, &t->total, t->err, t->err_size);
    if (rc == 1) {
        t->redirect = true;
        return 0;  // stop before its body
    }
    if (rc != 0) {
        t->refused = true;
        return 0;
    }
    t->headers_done = true;
    return len;
}

size_t curl_on_body(char* data, size_t size, size_t count, void* p) {
    auto* t = static_cast<CurlTransfer*>(p);
    size_t n = size * count;
    t->last_activity = now_ms();
    if (!t->headers_done) return 0;
    if (http_sink_write(t->sink, data, n, t->err, t->err_size) != 0) {
        t->sink_failed = true;
        return 0;
    }
    t->received += int64_t(n);
    t->last_report = t->last_activity;
    if (t->progress && t->progress(t->received, t->total, t->user) != 0) {
        t->cancelled = true;
        return 0;
    }
    return n;
}

int curl_on_tick(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<CurlTransfer*>(p);
    int64_t now = now_ms();
    int64_t idle = socket_idle_ms(t->socket);
    if (idle >= 0 && now - idle > t->last_activity) t->last_activity = now - idle;
    if (now - t->last_activity > t->timeout_ms) {
        t->stalled = true;
        return 1;
    }
    if (!t->headers_done && t->head_started >= 0 && now - t->head_started > HTTP_HEAD_MAX_MS) {
        t->head_too_slow = true;
        return 1;
    }
    // Waiting: progress hears the last values again, so a cancel is seen.
    if (t->progress && now - t->last_report >= HTTP_WAIT_TICK_MS) {
        t->last_report = now;
        if (t->progress(t->received, t->total, t->user) != 0) {
            t->cancelled = true;
            return 1;
        }
    }
    return 0;
}

// The wide header block as curl's list of UTF-8 lines.
curl_slist* curl_header_list(const CurlApi& api, const wchar_t* block) {
    curl_slist* list = nullptr;
    std::string line;
    for (const wchar_t* p = block;; p++) {
        if (*p == L'\r' || *p == L'\n' || *p == 0) {
            if (!line.empty()) list = api.curl_slist_append(list, line.c_str());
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
    const CurlApi& api;
    CURL* h = api.curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        if (h) api.curl_easy_cleanup(h);
        api.curl_slist_free_all(headers);
    }
};

}  // namespace

int http_backend_get(const HttpUrl& u, const wchar_t* extra_headers, HttpSink* sink, HttpProgressFn progress,
                     void* user, HttpHead* head, char* err, long err_size) {
    char url[HTTP_URL_MAX + 16];
    if (!http_url_text(u, url, sizeof url)) return fail(err, err_size, HTTP_MSG_BAD_URL);
    const CurlApi* api = curl_api(err, err_size);
    if (!api) return -1;
    CurlHandle c{*api};
    if (!c.h) return fail(err, err_size, "No internet (curl %lu)", static_cast<unsigned long>(CURLE_FAILED_INIT));

    char ca[1024];
    http_ca_bundle(ca, sizeof ca);
    if (extra_headers) c.headers = curl_header_list(*api, extra_headers);
    if (sink->offset > 0) {
        char range[48];
        text_format(range, sizeof range, "Range: bytes=%llu-", static_cast<unsigned long long>(sink->offset));
        c.headers = api->curl_slist_append(c.headers, range);
    }
    CurlTransfer t;
    t.sink = sink;
    t.progress = progress;
    t.user = user;
    t.head = head;
    t.err = err;
    t.err_size = err_size;
    t.timeout_ms = http_receive_timeout_ms();
    t.last_activity = t.last_report = now_ms();
    t.received = int64_t(sink->offset);  // what a wait before the head reports

    CURLcode set = CURLE_OK;
    auto opt = [&](CURLoption o, auto v) {
        if (set == CURLE_OK) set = api->curl_easy_setopt(c.h, o, v);
    };
    opt(CURLOPT_URL, static_cast<const char*>(url));
    opt(CURLOPT_USERAGENT, "VorlixLauncher/1.0");
    opt(CURLOPT_PROTOCOLS_STR, "http,https");
    opt(CURLOPT_FOLLOWLOCATION, 0L);
    opt(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    opt(CURLOPT_SSL_VERIFYPEER, 1L);
    opt(CURLOPT_SSL_VERIFYHOST, 2L);
    if (ca[0]) opt(CURLOPT_CAINFO, static_cast<const char*>(ca));
    opt(CURLOPT_CONNECTTIMEOUT_MS, long(http_connect_timeout_ms()));
    opt(CURLOPT_BUFFERSIZE, long(HTTP_CHUNK_SIZE));
    opt(CURLOPT_NOSIGNAL, 1L);
    opt(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    opt(CURLOPT_HTTPHEADER, c.headers);
    opt(CURLOPT_HEADERFUNCTION, curl_on_header);
    opt(CURLOPT_HEADERDATA, static_cast<void*>(&t));
    opt(CURLOPT_WRITEFUNCTION, curl_on_body);
    opt(CURLOPT_WRITEDATA, static_cast<void*>(&t));
    opt(CURLOPT_XFERINFOFUNCTION, curl_on_tick);
    opt(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
    opt(CURLOPT_NOPROGRESS, 0L);
    opt(CURLOPT_SOCKOPTFUNCTION, curl_on_socket);
    opt(CURLOPT_SOCKOPTDATA, static_cast<void*>(&t));
    if (set != CURLE_OK) return fail(err, err_size, HTTP_MSG_CONNECTION_FAILED, static_cast<unsigned long>(set));

    CURLcode rc = api->curl_easy_perform(c.h);
    if (t.cancelled) return fail(err, err_size, HTTP_MSG_CANCELLED);
    if (t.sink_failed || t.refused) return -1;
    if (t.redirect) return 1;
    if (t.head_too_slow) return fail(err, err_size, HTTP_MSG_COULDNT_CONNECT, HTTP_CODE_BAD_ANSWER);
    if (rc != CURLE_OK) {
        unsigned long code = t.stalled ? HTTP_CODE_TIMED_OUT : static_cast<unsigned long>(rc);
        if (rc == CURLE_PARTIAL_FILE && t.headers_done) return fail(err, err_size, HTTP_MSG_INCOMPLETE);
        if (t.headers_done) return fail(err, err_size, HTTP_MSG_INTERRUPTED, code);
        return fail(err, err_size, HTTP_MSG_COULDNT_CONNECT, code);
    }
    if (!t.headers_done) return fail(err, err_size, HTTP_MSG_COULDNT_CONNECT, HTTP_CODE_BAD_ANSWER);
    return http_body_end(t.received, t.total, err, err_size);
}
