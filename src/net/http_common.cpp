// The parts of the HTTP client that do not depend on the backend.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "base/text.h"
#include "net/http_internal.h"
#include "vorlix_settings.h"

const wchar_t HTTP_GITHUB_API_HEADERS[] = L"Accept: application/vnd.github+json\r\nX-GitHub-Api-Version: 2022-11-28";

namespace {

std::mutex g_override_mutex;
char g_ca_override[1024];
std::atomic<int> g_timeout_override{0};

bool local_time(time_t t, struct tm* out) {
#ifdef _WIN32
    return localtime_s(out, &t) == 0;
#else
    return localtime_r(&t, out) != nullptr;
#endif
}

}  // namespace

int http_fail_status(unsigned long status, const char* remaining, const char* reset, char* err, long err_size) {
    if (status == 403 && remaining && http_parse_length(remaining) == 0) {
        int64_t when = http_parse_length(reset);
        struct tm tm {};
        if (when >= 0 && local_time(static_cast<time_t>(when), &tm))
            return fail(err, err_size, HTTP_MSG_RATE_LIMIT, tm.tm_hour, tm.tm_min);
    }
    if (status == 403) return fail(err, err_size, HTTP_MSG_FORBIDDEN);
    if (status == 404) return fail(err, err_size, HTTP_MSG_NOT_FOUND);
    return fail(err, err_size, HTTP_MSG_STATUS, status);
}

int http_sink_write(HttpSink* sink, const void* bytes, size_t n, char* err, long err_size) {
    if (sink->file) {
        if (fwrite(bytes, 1, n, sink->file) != n) return fail(err, err_size, HTTP_MSG_DISK_FULL);
        return 0;
    }
    uint64_t need = sink->length + n + 1;
    if (need > sink->capacity) {
        uint64_t grown = need * 2;
        if (grown > SIZE_MAX) return fail(err, err_size, HTTP_MSG_NO_MEMORY);
        void* p = realloc(sink->data, static_cast<size_t>(grown));
        if (!p) return fail(err, err_size, HTTP_MSG_NO_MEMORY);
        sink->data = static_cast<char*>(p);
        sink->capacity = grown;
    }
    if (n) memcpy(sink->data + sink->length, bytes, n);
    sink->length += n;
    sink->data[sink->length] = '\0';
    return 0;
}

void http_ca_bundle(char* buf, size_t size) {
    std::lock_guard<std::mutex> lock(g_override_mutex);
    text_copy(buf, size, g_ca_override[0] ? g_ca_override : VORLIX_CA_BUNDLE);
}

int http_receive_timeout_ms() {
    int t = g_timeout_override.load();
    return t > 0 ? t : HTTP_RECEIVE_TIMEOUT_MS;
}

void http_set_test_overrides(const char* ca_bundle, int receive_timeout_ms) {
    std::lock_guard<std::mutex> lock(g_override_mutex);
    text_copy(g_ca_override, ca_bundle);
    g_timeout_override.store(receive_timeout_ms);
}

int64_t http_parse_length(const char* text) {
    if (!text) return -1;
    while (*text == ' ' || *text == '\t') text++;
    if (*text < '0' || *text > '9') return -1;
    int64_t v = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        if (v > (INT64_MAX - 9) / 10) return -1;
        v = v * 10 + (*text - '0');
    }
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') text++;
    return *text ? -1 : v;
}

int64_t http_content_range_start(const char* text) {
    if (!text) return -1;
    while (*text == ' ' || *text == '\t') text++;
    if (strncmp(text, "bytes ", 6) != 0) return -1;
    text += 6;
    const char* dash = strchr(text, '-');
    if (!dash || dash == text || dash - text > 20 || !strchr(dash, '/')) return -1;
    char first[24];
    memcpy(first, text, size_t(dash - text));
    first[dash - text] = '\0';
    return http_parse_length(first);
}

int http_accept_status(unsigned long status, const char* content_range, HttpSink* sink) {
    if (status == 206) {
        if (sink->offset == 0) return -1;
        return http_content_range_start(content_range) == int64_t(sink->offset) ? 0 : -1;
    }
    if (status != 200) return -1;
    if (sink->offset > 0) {
        sink->offset = 0;
        sink->restarted = 1;
        sink->length = 0;
        if (sink->data) sink->data[0] = '\0';
    }
    return 0;
}

int http_get_text(const char* url, int github_api, char** text_out, char* err, long err_size) {
    *text_out = nullptr;
    HttpSink sink{};
    if (http_get(url, github_api ? HTTP_GITHUB_API_HEADERS : nullptr, &sink, nullptr, nullptr, err, err_size) != 0) {
        free(sink.data);
        return -1;
    }
    if (!sink.data) {
        sink.data = static_cast<char*>(calloc(1, 1));
        if (!sink.data) return fail(err, err_size, HTTP_MSG_NO_MEMORY);
    }
    *text_out = sink.data;
    return 0;
}
