// The parts of the HTTP client that do not depend on the backend: http_get
// with its redirects, the address and reference resolution, the response
// head, the status answer and the sink.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "base/text.h"
#include "net/http_internal.h"
#include "vorlix_settings.h"

// Runs one GET through the backend and follows its redirects, and holds the address, head and sink
// code that both backends share. http_get splits the address into an HttpUrl, calls
// http_backend_get, and on a positive result resolves the Location against the current address and
// goes round again. The head is built up line by line in an HttpHead, which http_head_decide turns
// into a redirect, a failure or an accepted body. An accepted body then goes to the HttpSink, and
// http_body_end checks its length. The test overrides are the only state shared between transfers.
const wchar_t HTTP_GITHUB_API_HEADERS[] = L"Accept: application/vnd.github+json\r\nX-GitHub-Api-Version: 2022-11-28";

namespace {

// Guards g_ca_override alone, since a text can't be read or replaced in one step; the two
// time-outs are single atomic values and are read without it.
std::mutex g_override_mutex;
char g_ca_override[1024];
std::atomic<int> g_timeout_override{0};
std::atomic<int> g_connect_override{0};

// Uses the variants that fill the caller's struct, because plain localtime returns shared storage
// and transfers may run on several threads. The two platforms take the arguments in opposite
// order.
bool local_time(time_t t, struct tm* out) {
#ifdef _WIN32
    return localtime_s(out, &t) == 0;
#else
    return localtime_r(&t, out) != nullptr;
#endif
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// s is a piece of a line with no NUL after it, hence the length; name must already be in lower
// case, as only s is folded.
bool equals_lower(const char* s, size_t n, const char* name) {
    if (strlen(name) != n) return false;
    for (size_t i = 0; i < n; i++)
        if (lower(s[i]) != name[i]) return false;
    return true;
}

// ---- [SECTION] references (RFC 3986 section 5) ----------------------------------------------

// The five parts of a URI reference (Appendix B of RFC 3986); the fragment
// is read and dropped.
struct UriRef {
    std::string scheme, authority, path, query;
    // The flags tell an absent part from an empty one: "/a?" has a query that is empty, and the
    // "?" must survive when the address is put together again.
    bool has_scheme = false, has_authority = false, has_query = false;
};

// Cuts from left to right, i marking where the next part starts. It rejects nothing: text that
// forms no scheme or authority ends up in the path, and callers check the flags for what they
// need.
UriRef split_ref(const std::string& s) {
    UriRef r;
    size_t i = 0;
    // A scheme is a letter and then letters, digits, "+", "-", "." up to ":".
    size_t colon = s.find_first_of(":/?#");
    // The colon counts only when it comes before any "/", "?" or "#", so "a/b:c" is a plain path
    // and not a scheme.
    if (colon != std::string::npos && s[colon] == ':' && colon > 0 && is_alpha(s[0])) {
        bool ok = true;
        for (size_t k = 1; k < colon; k++)
            ok = ok && (is_alpha(s[k]) || is_digit(s[k]) || s[k] == '+' || s[k] == '-' || s[k] == '.');
        if (ok) {
            r.has_scheme = true;
            for (size_t k = 0; k < colon; k++) r.scheme += lower(s[k]);
            i = colon + 1;
        }
    }
    if (s.compare(i, 2, "//") == 0) {
        size_t end = s.find_first_of("/?#", i + 2);
        if (end == std::string::npos) end = s.size();
        r.has_authority = true;
        r.authority = s.substr(i + 2, end - i - 2);
        // Searches for the last "@", so a password that holds one leaves nothing behind:
        // "u:p@q@host" becomes "host".
        size_t at = r.authority.rfind('@');  // no credentials, ever
        if (at != std::string::npos) r.authority.erase(0, at + 1);
        i = end;
    }
    size_t end = s.find_first_of("?#", i);
    if (end == std::string::npos) end = s.size();
    r.path = s.substr(i, end - i);
    i = end;
    if (i < s.size() && s[i] == '?') {
        end = s.find('#', i);
        if (end == std::string::npos) end = s.size();
        r.has_query = true;
        r.query = s.substr(i + 1, end - i - 1);
    }
    return r;
}

// Drops the last segment of out and its "/" (section 5.2.4, step C).
void drop_last_segment(std::string& out) {
    size_t slash = out.rfind('/');
    // "/a/b" becomes "/a", and "/a" becomes empty. Without a slash the whole text goes, so extra
    // ".." segments can't climb above the root.
    out.erase(slash == std::string::npos ? 0 : slash);
}

// remove_dot_segments of section 5.2.4.
std::string remove_dots(std::string in) {
    std::string out;
    // Each pass shortens the input, moving whole segments to out and taking one back for each
    // "..". For "/a/b/../c", out grows to "/a/b", drops to "/a" at "/../", and ends as "/a/c".
    while (!in.empty()) {
        if (in.compare(0, 3, "../") == 0) {
            in.erase(0, 3);
        } else if (in.compare(0, 2, "./") == 0) {
            in.erase(0, 2);
        } else if (in.compare(0, 3, "/./") == 0) {
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.compare(0, 4, "/../") == 0) {
            // Erases three of the four characters, leaving the "/" that begins the next segment.
            in.erase(0, 3);
            drop_last_segment(out);
        } else if (in == "/..") {
            in = "/";
            drop_last_segment(out);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // The search skips a leading "/", which moves along with its segment. Starting at 0
            // would find that same slash, move nothing and loop for ever.
            size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            if (next == std::string::npos) next = in.size();
            out += in.substr(0, next);
            in.erase(0, next);
        }
    }
    return out;
}

// merge of section 5.2.3.
std::string merge_paths(const UriRef& base, const std::string& ref_path) {
    if (base.has_authority && base.path.empty()) return "/" + ref_path;
    size_t slash = base.path.rfind('/');
    return (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + ref_path;
}

// ---- [SECTION] head lines -------------------------------------------------------------------

// The values of a Content-Length line ("10" or "10, 10"): the one number
// they agree on, or -1 when one is not a decimal number or they differ.
int64_t length_values(const char* v, const char* end) {
    int64_t agreed = -1;
    while (v <= end) {
        const char* comma = static_cast<const char*>(memchr(v, ',', size_t(end - v)));
        const char* stop = comma ? comma : end;
        while (v < stop && (*v == ' ' || *v == '\t')) v++;
        const char* e = stop;
        while (e > v && (e[-1] == ' ' || e[-1] == '\t')) e--;
        // An empty item is an error, so an empty value, "10," and ",10" all give -1. The loop
        // condition lets v equal end for this reason: a trailing comma still gets its pass.
        if (e == v) return -1;
        int64_t n = 0;
        for (const char* p = v; p < e; p++) {
            if (!is_digit(*p) || n > (INT64_MAX - 9) / 10) return -1;
            n = n * 10 + (*p - '0');
        }
        // Differing lengths would leave the end of the body ambiguous, so "10, 11" is refused
        // while "10, 10" gives 10.
        if (agreed >= 0 && n != agreed) return -1;
        agreed = n;
        if (!comma) break;
        v = comma + 1;
    }
    return agreed;
}

// Cuts what doesn't fit and always terminates; size must be at least 1. Where a cut value would
// mislead, as with Location, the caller checks the length first.
void copy_field(char* dst, size_t size, const char* v, const char* end) {
    size_t n = size_t(end - v) < size - 1 ? size_t(end - v) : size - 1;
    memcpy(dst, v, n);
    dst[n] = '\0';
}

// "<epoch>" or "<epoch>.<fraction>" (the fraction is dropped); -1 otherwise.
int64_t parse_epoch(const char* text) {
    if (!text) return -1;
    const char* dot = strchr(text, '.');
    if (!dot) return http_parse_length(text);
    for (const char* p = dot + 1; *p && *p != ' ' && *p != '\t'; p++)
        if (!is_digit(*p)) return -1;
    // The text after the fraction is joined back on, so that http_parse_length judges it too:
    // "12.5 " becomes "12 " and gives 12, while "12.5 x" becomes "12 x" and gives -1.
    std::string whole(text, size_t(dot - text));
    const char* after = dot + 1;
    while (is_digit(*after)) after++;
    return http_parse_length((whole + after).c_str());
}

}  // namespace

// ---- [SECTION] http_get ------------------------------------------------------------------------

int http_get(const char* url, const wchar_t* extra_headers, HttpSink* sink, HttpProgressFn progress, void* user,
             char* err, long err_size) {
    HttpUrl u;
    if (http_split_url(url, &u) != 0) return fail(err, err_size, HTTP_MSG_BAD_URL);
    const bool first_secure = u.secure;
    char current[HTTP_URL_MAX + 1];
    if (!http_url_text(u, current, sizeof current)) return fail(err, err_size, HTTP_MSG_BAD_URL);
    // hop counts the redirects already followed. Each round starts with a fresh head, so nothing
    // from the previous answer, its Location included, carries over.
    for (int hop = 0;; hop++) {
        HttpHead head{};
        http_head_reset(&head);
        int rc = http_backend_get(u, extra_headers, sink, progress, user, &head, err, err_size);
        // Zero or less is final, with err already dealt with; a positive result means a redirect,
        // whose target is worked out below.
        if (rc <= 0) return rc;
        // A redirect: a missing, empty or unusable Location makes it the answer.
        char next[HTTP_URL_MAX + 1];
        HttpUrl nu;
        if (!head.has_location || !head.location[0] || head.location_too_long ||
            http_resolve_reference(current, head.location, next, sizeof next) != 0 || http_split_url(next, &nu) != 0)
            return fail(err, err_size, HTTP_MSG_STATUS, head.status);
        if (first_secure && !nu.secure) return fail(err, err_size, HTTP_MSG_COULDNT_CONNECT, HTTP_CODE_REFUSED_REDIRECT);
        // At hop 9 the tenth redirect is still followed; at hop 10 another one fails.
        if (hop + 1 > HTTP_MAX_REDIRECTS)
            return fail(err, err_size, HTTP_MSG_COULDNT_CONNECT, HTTP_CODE_TOO_MANY_REDIRECTS);
        // The current address moves with each hop, so a relative Location in the next answer
        // resolves against the address that sent it and not the first one.
        u = nu;
        if (!http_url_text(u, current, sizeof current)) return fail(err, err_size, HTTP_MSG_STATUS, head.status);
    }
}

int http_get_text(const char* url, int github_api, char** text_out, char* err, long err_size) {
    *text_out = nullptr;
    HttpSink sink{};
    sink.limit = HTTP_TEXT_MAX;
    if (http_get(url, github_api ? HTTP_GITHUB_API_HEADERS : nullptr, &sink, nullptr, nullptr, err, err_size) != 0) {
        // A failed transfer may leave a partial body in the sink, which this function owns until
        // it hands it out.
        free(sink.data);
        return -1;
    }
    // The sink allocates on its first write, so an empty body may leave data null; callers are
    // promised a string, hence one zero byte.
    if (!sink.data) {
        sink.data = static_cast<char*>(calloc(1, 1));
        if (!sink.data) return fail(err, err_size, HTTP_MSG_NO_MEMORY);
    }
    *text_out = sink.data;
    return 0;
}

// ---- [SECTION] addresses ------------------------------------------------------------------------

int http_split_url(const char* url, HttpUrl* out) {
    if (!url) return -1;
    size_t len = strlen(url);
    if (len == 0 || len > HTTP_URL_MAX) return -1;
    // Spaces and control characters, CR and LF among them, would break up the request line or add
    // lines to it.
    for (size_t i = 0; i < len; i++)
        if (is_control(static_cast<unsigned char>(url[i])) || url[i] == ' ') return -1;
    // The fragment and any credentials are gone from here on, so neither can reach the HttpUrl.
    UriRef r = split_ref(url);
    if (!r.has_scheme || !r.has_authority || (r.scheme != "http" && r.scheme != "https")) return -1;
    *out = HttpUrl{};
    out->secure = r.scheme == "https";
    out->port = out->secure ? 443 : 80;
    const std::string& a = r.authority;
    size_t host_end;
    if (!a.empty() && a[0] == '[') {
        // A bracketed IPv6 host is full of colons, so its end is the "]" and not the first ":".
        // The brackets stay part of the host: "[::1]:8080" gives host "[::1]" and port 8080.
        host_end = a.find(']');
        if (host_end == std::string::npos) return -1;
        for (size_t i = 1; i < host_end; i++)
            if (!(is_digit(a[i]) || (lower(a[i]) >= 'a' && lower(a[i]) <= 'f') || a[i] == ':' || a[i] == '.'))
                return -1;
        host_end++;
    } else {
        host_end = a.find(':');
        if (host_end == std::string::npos) host_end = a.size();
        for (size_t i = 0; i < host_end; i++) {
            unsigned char c = static_cast<unsigned char>(a[i]);
            if (!(c >= 0x80 || is_alpha(char(c)) || is_digit(char(c)) || strchr("-._~%!$&'()*+,;=", c))) return -1;
        }
    }
    if (host_end == 0 || host_end > HTTP_HOST_MAX) return -1;
    memcpy(out->host, a.data(), host_end);
    out->host[host_end] = '\0';
    if (host_end < a.size()) {
        // Only a port may follow the host; this catches text after a "]", as in "[::1]x".
        if (a[host_end] != ':') return -1;
        std::string port = a.substr(host_end + 1);
        // "host:" with nothing after the colon is valid and keeps the scheme's default port.
        if (!port.empty()) {
            // Five digits can't overflow a long; the range check below then refuses 0 and values
            // such as 99999.
            if (port.size() > 5) return -1;
            long p = 0;
            for (char c : port) {
                if (!is_digit(c)) return -1;
                p = p * 10 + (c - '0');
            }
            if (p < 1 || p > 65535) return -1;
            out->port = uint16_t(p);
        }
    }
    std::string path = r.path.empty() ? "/" : r.path;
    if (r.has_query) path += "?" + r.query;
    if (path.size() > HTTP_PATH_MAX) return -1;
    memcpy(out->path, path.data(), path.size() + 1);
    return 0;
}

// Writes the address back as text, the base for resolving a Location. A port that is the scheme's
// default is left out. False means it did not fit.
bool http_url_text(const HttpUrl& u, char* out, size_t size) {
    bool default_port = u.port == (u.secure ? 443 : 80);
    if (default_port) return text_format(out, size, "%s://%s%s", u.secure ? "https" : "http", u.host, u.path);
    return text_format(out, size, "%s://%s:%u%s", u.secure ? "https" : "http", u.host, unsigned(u.port), u.path);
}

int http_resolve_reference(const char* base_text, const char* ref_text, char* out, size_t size) {
    if (!base_text || !ref_text) return -1;
    std::string ref;
    for (const char* p = ref_text; *p; p++) {
        auto c = static_cast<unsigned char>(*p);
        if (is_control(c)) return -1;
        // Servers send raw spaces and UTF-8 in Location; each such byte is percent-encoded, a
        // space as "%20". An existing "%" is left alone, so nothing is encoded twice.
        if (c == ' ' || c >= 0x80) {
            char hex[4];
            text_format(hex, sizeof hex, "%%%02X", unsigned(c));
            ref += hex;
        } else {
            ref += char(c);
        }
    }
    UriRef base = split_ref(base_text);
    if (!base.has_scheme) return -1;
    UriRef r = split_ref(ref);
    UriRef t;
    if (r.has_scheme) {
        t = r;
        t.path = remove_dots(r.path);
    } else {
        if (r.has_authority) {
            t.authority = r.authority;
            t.has_authority = true;
            t.path = remove_dots(r.path);
            t.query = r.query;
            t.has_query = r.has_query;
        } else {
            // An empty path means the same document: "?y" against "/a?x" gives "/a?y", and a bare
            // fragment gives "/a?x" unchanged.
            if (r.path.empty()) {
                t.path = base.path;
                t.has_query = r.has_query || base.has_query;
                t.query = r.has_query ? r.query : base.query;
            } else {
                t.path = remove_dots(r.path[0] == '/' ? r.path : merge_paths(base, r.path));
                t.query = r.query;
                t.has_query = r.has_query;
            }
            t.authority = base.authority;
            t.has_authority = base.has_authority;
        }
        t.scheme = base.scheme;
        t.has_scheme = true;
    }
    std::string text = t.scheme + ":";
    if (t.has_authority) text += "//" + t.authority;
    text += t.path;
    if (t.has_query) text += "?" + t.query;
    if (text.size() >= size) return -1;
    memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

// ---- [SECTION] the response head ----------------------------------------------------------------

void http_head_reset(HttpHead* head) {
    size_t bytes = head->bytes;  // interim heads count towards the limit
    *head = HttpHead{};
    head->bytes = bytes;
    head->length = -1;
}

void http_head_line(HttpHead* head, const char* line, size_t len) {
    head->bytes += len;
    if (head->bytes > HTTP_HEAD_MAX_BYTES) head->bad = true;
    // Once bad, a head stays bad: later lines, even a new status line, are ignored, so the reset
    // below can't clear the flag.
    if (head->bad) return;
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) len--;
    const char* end = line + len;
    if (len >= 5 && memcmp(line, "HTTP/", 5) == 0) {
        // A new status line starts a new head, so fields of an interim answer such as 100 don't
        // mix with those of the final one.
        http_head_reset(head);
        // "HTTP/1.x NNN" and then the end or a space and the reason.
        if (len < 12 || memcmp(line, "HTTP/1.", 7) != 0 || !is_digit(line[7]) || line[8] != ' ' ||
            !is_digit(line[9]) || !is_digit(line[10]) || !is_digit(line[11]) || (len > 12 && line[12] != ' ')) {
            head->bad = true;
            return;
        }
        head->status = (unsigned long)((line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0'));
        return;
    }
    if (head->status == 0) {  // a header before any status line
        head->bad = true;
        return;
    }
    for (const char* p = line; p < end; p++)
        if (is_control(static_cast<unsigned char>(*p)) && *p != '\t') {
            head->bad = true;
            return;
        }
    if (line[0] == ' ' || line[0] == '\t') return;  // an old folded continuation: nothing we read
    // A line that is empty after trimming has no colon either and marks the head bad, so the blank
    // line that ends a head must not be passed in.
    const char* colon = static_cast<const char*>(memchr(line, ':', len));
    if (!colon || colon == line) {
        head->bad = true;
        return;
    }
    for (const char* p = line; p < colon; p++)
        if (*p == ' ' || *p == '\t') {
            head->bad = true;
            return;
        }
    size_t name_len = size_t(colon - line);
    const char* v = colon + 1;
    while (v < end && (*v == ' ' || *v == '\t')) v++;
    const char* ve = end;
    while (ve > v && (ve[-1] == ' ' || ve[-1] == '\t')) ve--;
    if (equals_lower(line, name_len, "content-length")) {
        int64_t n = length_values(v, ve);
        // A repeated Content-Length is accepted only when it gives the same number.
        if (n < 0 || (head->length >= 0 && n != head->length)) head->bad = true;
        head->length = n;
    } else if (equals_lower(line, name_len, "location")) {
        if (head->has_location) return;  // the first one counts
        head->has_location = true;
        // Flagged and not cut: a shortened address could name something else, and http_get reports
        // the redirect's status instead.
        if (size_t(ve - v) > HTTP_URL_MAX) {
            head->location_too_long = true;
            return;
        }
        copy_field(head->location, sizeof head->location, v, ve);
    } else if (equals_lower(line, name_len, "x-ratelimit-remaining")) {
        copy_field(head->remaining, sizeof head->remaining, v, ve);
    } else if (equals_lower(line, name_len, "x-ratelimit-reset")) {
        copy_field(head->reset, sizeof head->reset, v, ve);
    } else if (equals_lower(line, name_len, "content-range")) {
        copy_field(head->content_range, sizeof head->content_range, v, ve);
    }
}

// Returns 1 for a redirect and 0 when the body may go to the sink, with received and total set;
// otherwise it fails with a message in err.
int http_head_decide(const HttpHead& head, HttpSink* sink, int64_t* received, int64_t* total, char* err,
                     long err_size) {
    if (head.bad || head.status == 0) return fail(err, err_size, HTTP_MSG_COULDNT_CONNECT, HTTP_CODE_BAD_ANSWER);
    unsigned long s = head.status;
    if (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) return 1;
    // Must run before received is worked out, because a 200 answer to a resumed request resets the
    // sink's offset here.
    if (http_accept_status(s, head.content_range, sink) != 0)
        return http_fail_status(s, head.remaining, head.reset, err, err_size);
    *received = s == 206 ? int64_t(sink->offset) : 0;
    *total = head.length;
    // Content-Length covers only the part sent: resuming at 1000 with a length of 500 gives
    // received 1000 and total 1500. An unknown length stays -1.
    if (*total >= 0) *total += *received;
    return 0;
}

int http_body_end(int64_t received, int64_t total, char* err, long err_size) {
    // Without an announced length there is nothing to compare with, so any count passes.
    if (total == -1 || received == total) return 0;
    return fail(err, err_size, HTTP_MSG_INCOMPLETE);
}

// ---- [SECTION] shared pieces --------------------------------------------------------------------

int http_fail_status(unsigned long status, const char* remaining, const char* reset, char* err, long err_size) {
    // The time is shown only when the remaining count is exactly 0 and the reset time parses and
    // converts to local time; failing that, the plain 403 message is used.
    if (status == 403 && remaining && http_parse_length(remaining) == 0) {
        int64_t when = parse_epoch(reset);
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
    // length never passes limit, as this check precedes every append, so the subtraction can't
    // wrap.
    if (sink->limit && n > sink->limit - sink->length) return fail(err, err_size, HTTP_MSG_TOO_LARGE);
    // The extra byte is for the NUL, so even a write of 0 bytes to a new sink allocates and leaves
    // an empty string.
    uint64_t need = sink->length + n + 1;
    if (need > sink->capacity) {
        // Doubling keeps reallocations few: a first chunk of 65536 bytes needs 65537 and gets
        // 131074, so a second one fits as well.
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

int http_connect_timeout_ms() {
    int t = g_connect_override.load();
    return t > 0 ? t : HTTP_CONNECT_TIMEOUT_MS;
}

void http_set_test_overrides(const char* ca_bundle, int receive_timeout_ms) {
    std::lock_guard<std::mutex> lock(g_override_mutex);
    text_copy(g_ca_override, ca_bundle);
    g_timeout_override.store(receive_timeout_ms);
}

void http_set_test_connect_timeout(int connect_timeout_ms) { g_connect_override.store(connect_timeout_ms); }

int64_t http_parse_length(const char* text) {
    if (!text) return -1;
    while (*text == ' ' || *text == '\t') text++;
    if (*text < '0' || *text > '9') return -1;
    int64_t v = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        // Checked before multiplying, so v * 10 + 9 can't overflow. Such a number gives -1 instead
        // of a wrapped value.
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
        // No range was asked for, so a partial answer can't be taken for the whole body.
        if (sink->offset == 0) return -1;
        return http_content_range_start(content_range) == int64_t(sink->offset) ? 0 : -1;
    }
    if (status != 200) return -1;
    // The server ignored the range and sends everything, so the bytes held are dropped before the
    // first new one arrives; otherwise the body would be appended to them. The buffer and its
    // capacity are kept for reuse.
    if (sink->offset > 0) {
        sink->offset = 0;
        sink->restarted = 1;
        sink->length = 0;
        if (sink->data) sink->data[0] = '\0';
    }
    return 0;
}
