// HTTP client on WinHTTP (Windows).
//
// Each call opens its own session, connection and request, sets the four
// time-outs on the session, and leaves redirects to WinHTTP (at most 10,
// never from https to http: its default policy, set here explicitly).
// Certificates are checked against the system's store. Every failure closes
// what was opened, newest first (the guards below), and returns -1 with the
// message of the step and GetLastError's code.
#include <windows.h>
#include <winhttp.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/text.h"
#include "net/http_internal.h"

namespace {

constexpr DWORD URL_WIDE_MAX = 2048;  // UTF-16 units, terminator included

// Closes one WinHTTP handle when it goes out of scope.
struct WinHandle {
    HINTERNET h = nullptr;
    WinHandle() = default;
    explicit WinHandle(HINTERNET handle) : h(handle) {}
    ~WinHandle() {
        if (h) WinHttpCloseHandle(h);
    }
    WinHandle(const WinHandle&) = delete;
    WinHandle& operator=(const WinHandle&) = delete;
};

struct WinUrl {
    wchar_t host[HTTP_HOST_MAX + 1];
    wchar_t path[HTTP_PATH_MAX + 1];  // with the query
    INTERNET_PORT port;
    bool secure;
};

// Splits a UTF-8 address; false when it cannot be split or is too long.
bool win_split_url(const char* url, WinUrl& out) {
    wchar_t wide[URL_WIDE_MAX];
    if (!url || !*url || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url, -1, wide, URL_WIDE_MAX) == 0)
        return false;
    URL_COMPONENTS c{};
    c.dwStructSize = sizeof c;
    c.dwSchemeLength = DWORD(-1);
    c.dwHostNameLength = DWORD(-1);
    c.dwUrlPathLength = DWORD(-1);
    c.dwExtraInfoLength = DWORD(-1);
    if (!WinHttpCrackUrl(wide, 0, 0, &c)) return false;
    if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) return false;
    if (c.dwHostNameLength == 0 || c.dwHostNameLength > HTTP_HOST_MAX) return false;
    if (size_t(c.dwUrlPathLength) + c.dwExtraInfoLength > HTTP_PATH_MAX) return false;
    memcpy(out.host, c.lpszHostName, c.dwHostNameLength * sizeof(wchar_t));
    out.host[c.dwHostNameLength] = 0;
    memcpy(out.path, c.lpszUrlPath, c.dwUrlPathLength * sizeof(wchar_t));
    memcpy(out.path + c.dwUrlPathLength, c.lpszExtraInfo, c.dwExtraInfoLength * sizeof(wchar_t));
    out.path[c.dwUrlPathLength + c.dwExtraInfoLength] = 0;
    if (out.path[0] == 0) {
        out.path[0] = L'/';
        out.path[1] = 0;
    }
    out.port = c.nPort;
    out.secure = c.nScheme == INTERNET_SCHEME_HTTPS;
    return true;
}

// A response header as narrow text (ASCII); "" when absent.
void win_header(HINTERNET request, DWORD query, const wchar_t* name, char* out, size_t size) {
    wchar_t wide[64];
    DWORD bytes = sizeof wide;
    out[0] = '\0';
    if (!WinHttpQueryHeaders(request, query, name, wide, &bytes, WINHTTP_NO_HEADER_INDEX)) return;
    size_t n = bytes / sizeof(wchar_t);
    size_t i = 0;
    for (; i < n && i + 1 < size; i++) out[i] = wide[i] < 0x80 ? char(wide[i]) : '?';
    out[i] = '\0';
}

}  // namespace

int http_get(const char* url, const wchar_t* extra_headers, HttpSink* sink, HttpProgressFn progress, void* user,
             char* err, long err_size) {
    WinUrl u;
    if (!win_split_url(url, u)) return fail(err, err_size, HTTP_MSG_BAD_URL);

    WinHandle session(WinHttpOpen(L"VorlixLauncher/1.0", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.h)
        session.h = WinHttpOpen(L"VorlixLauncher/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session.h) return fail(err, err_size, "No internet (WinHttpOpen %lu)", GetLastError());
    WinHttpSetTimeouts(session.h, HTTP_RESOLVE_TIMEOUT_MS, HTTP_CONNECT_TIMEOUT_MS, HTTP_SEND_TIMEOUT_MS,
                       http_receive_timeout_ms());

    WinHandle connection(WinHttpConnect(session.h, u.host, u.port, 0));
    if (!connection.h) return fail(err, err_size, HTTP_MSG_CONNECTION_FAILED, GetLastError());
    WinHandle request(WinHttpOpenRequest(connection.h, L"GET", u.path, nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, u.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request.h) return fail(err, err_size, HTTP_MSG_CONNECTION_FAILED, GetLastError());
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    // Waiting for the headers counts as receiving (else WinHTTP waits 90 s).
    DWORD response_timeout = DWORD(http_receive_timeout_ms());
    WinHttpSetOption(request.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_timeout, sizeof response_timeout);
    DWORD max_redirects = HTTP_MAX_REDIRECTS;
    WinHttpSetOption(request.h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &max_redirects, sizeof max_redirects);

    std::wstring header_block = extra_headers ? extra_headers : L"";
    if (sink->offset > 0) {
        if (!header_block.empty()) header_block += L"\r\n";
        header_block += L"Range: bytes=" + std::to_wstring(static_cast<unsigned long long>(sink->offset)) + L"-";
    }
    const wchar_t* headers = header_block.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_block.c_str();
    DWORD headers_len = header_block.empty() ? 0 : DWORD(-1);
    if (!WinHttpSendRequest(request.h, headers, headers_len, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.h, nullptr))
        return fail(err, err_size, HTTP_MSG_COULDNT_CONNECT, GetLastError());

    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        status = 0;
    char content_range[64];
    win_header(request.h, WINHTTP_QUERY_CONTENT_RANGE, WINHTTP_HEADER_NAME_BY_INDEX, content_range, sizeof content_range);
    if (http_accept_status(status, content_range, sink) != 0) {
        char remaining[32], reset[32];
        win_header(request.h, WINHTTP_QUERY_CUSTOM, L"X-RateLimit-Remaining", remaining, sizeof remaining);
        win_header(request.h, WINHTTP_QUERY_CUSTOM, L"X-RateLimit-Reset", reset, sizeof reset);
        return http_fail_status(status, remaining, reset, err, err_size);
    }
    char length[64];
    win_header(request.h, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length, sizeof length);
    // A 206 carries the rest of the body, from the sink's offset on.
    int64_t received = status == 206 ? int64_t(sink->offset) : 0;
    int64_t total = http_parse_length(length);
    if (total >= 0) total += received;

    auto chunk = std::make_unique<char[]>(HTTP_CHUNK_SIZE);
    for (;;) {
        DWORD n = 0;
        if (!WinHttpReadData(request.h, chunk.get(), HTTP_CHUNK_SIZE, &n))
            return fail(err, err_size, HTTP_MSG_INTERRUPTED, GetLastError());
        if (n == 0) {
            if (total == -1 || received == total) return 0;
            return fail(err, err_size, HTTP_MSG_INCOMPLETE);
        }
        if (http_sink_write(sink, chunk.get(), n, err, err_size) != 0) return -1;
        received += n;
        if (progress && progress(received, total, user) != 0) return fail(err, err_size, HTTP_MSG_CANCELLED);
    }
}
