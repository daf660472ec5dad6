// Feeds any bytes to the HTTP client's readers of what a server says: the
// first line is a Location, resolved against a fixed address and split; the
// rest is a response head, line by line, then decided on. Checks that a
// resolved address is terminated and fits, that a split one keeps its
// limits and holds no userinfo, and that a head refused as bad is never
// taken for a body.
//
// Longer run by hand (from a clang build with -DVORLIX_FUZZ=ON):
//   build/sanitize/fuzz/http/fuzz_http -max_total_time=600 build/sanitize/fuzz-corpus/fuzz_http
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/http_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t nl = text.find('\n');
    std::string location = text.substr(0, nl == std::string::npos ? text.size() : nl);
    location = location.c_str();  // up to a NUL, as a header value would be

    char out[HTTP_URL_MAX + 1];
    if (http_resolve_reference("https://user@example.org:8443/a/b/c?q", location.c_str(), out, sizeof out) == 0) {
        if (strlen(out) >= sizeof out) abort();
        HttpUrl u;
        if (http_split_url(out, &u) == 0) {
            if (strlen(u.host) == 0 || strlen(u.host) > HTTP_HOST_MAX || strlen(u.path) > HTTP_PATH_MAX) abort();
            if (strchr(u.host, '@') || u.path[0] != '/') abort();
            char again[HTTP_URL_MAX + 16];
            if (!http_url_text(u, again, sizeof again)) abort();
        }
    }

    HttpHead head{};
    http_head_reset(&head);
    size_t pos = nl == std::string::npos ? text.size() : nl + 1;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        size_t stop = end == std::string::npos ? text.size() : end + 1;
        http_head_line(&head, text.data() + pos, stop - pos);
        pos = stop;
    }
    if (head.location[sizeof head.location - 1] != '\0') abort();
    HttpSink sink{};
    int64_t received = -5, total = -5;
    char err[256];
    int rc = http_head_decide(head, &sink, &received, &total, err, sizeof err);
    if (head.bad && rc != -1) abort();
    if (rc == 0 && (received != 0 || total < -1)) abort();
    free(sink.data);
    return 0;
}
