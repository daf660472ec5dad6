// HTTP client on WinHTTP (Windows): one request of the shared http_get
// (http_common.cpp), which follows the redirects itself (WinHTTP's own
// redirect policy is "never").
//
// Each call opens its own session, connection and request and sets the four
// time-outs on the session. What WinHTTP alone does not hold to, this file
// does:
//   - the blocking calls run on a thread of the transfer's own while the
//     calling thread waits in steps of 250 ms, calling progress (so a cancel
//     is seen whatever the server does) and keeping deadlines: the request
//     with its connection and TLS handshake gets the connect time-out, the
//     response head the receive time-out for its first byte plus 10 s, each
//     read the receive time-out and a little. Past one, or on a cancel, the
//     request handle is closed and the call given up: its thread ends by
//     itself once WinHTTP lets it go, touching nothing of the caller's;
//   - the body is read as it arrives (WinHttpQueryDataAvailable first), not
//     in waits for a whole 64 KiB chunk;
//   - the head is read raw and goes to the shared head reader (a status line
//     that is not HTTP/1.x, a bad Content-Length, a head past 1 MiB are
//     refused there);
//   - after the handshake, the server's chain is checked: a leaf or
//     intermediate signed with SHA-1, or with an RSA key under 2048 bits, is
//     refused, as libcurl's TLS library refuses it.
// Every failure closes what was opened, newest first (the guards below), and
// returns -1 with the message of the step and GetLastError's code.
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "net/http_internal.h"

const unsigned long HTTP_CODE_BAD_ANSWER = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
const unsigned long HTTP_CODE_REFUSED_REDIRECT = ERROR_WINHTTP_REDIRECT_FAILED;
const unsigned long HTTP_CODE_TOO_MANY_REDIRECTS = ERROR_WINHTTP_REDIRECT_FAILED;
const unsigned long HTTP_CODE_TIMED_OUT = ERROR_WINHTTP_TIMEOUT;
const unsigned long HTTP_CODE_BAD_CERTIFICATE = ERROR_WINHTTP_SECURE_FAILURE;

namespace {

constexpr DWORD URL_WIDE_MAX = 2048;  // UTF-16 units, terminator included
constexpr int READ_GRACE_MS = 2000;   // our deadline on a read, past WinHTTP's own time-out

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Closes one WinHTTP handle when it goes out of scope.
struct WinHandle {
    HINTERNET h = nullptr;
    WinHandle() = default;
    explicit WinHandle(HINTERNET handle) : h(handle) {}
    ~WinHandle() { close(); }
    void close() {
        if (h) WinHttpCloseHandle(h);
        h = nullptr;
    }
    WinHandle(const WinHandle&) = delete;
    WinHandle& operator=(const WinHandle&) = delete;
};

// What the caller and the thread of the blocking calls share. Owned by both
// (the thread may outlive a given-up call); everything a call reads or
// writes lives here.
struct WinCalls {
    std::mutex m;
    std::condition_variable cv;
    std::function<BOOL()> job;  // the next call, or empty
    bool busy = false;          // a call runs or waits to run
    bool quit = false;
    BOOL ok = FALSE;
    DWORD error = 0;

    std::wstring headers;                      // the request's header block
    std::vector<char> chunk = std::vector<char>(HTTP_CHUNK_SIZE);
    DWORD available = 0;
    DWORD read = 0;
};

void win_calls_thread(std::shared_ptr<WinCalls> c) {
    std::unique_lock<std::mutex> lock(c->m);
    for (;;) {
        c->cv.wait(lock, [&] { return c->quit || c->job; });
        if (c->quit) return;
        std::function<BOOL()> job = std::move(c->job);
        c->job = nullptr;
        lock.unlock();
        BOOL ok = job();
        DWORD error = ok ? 0 : GetLastError();
        lock.lock();
        c->ok = ok;
        c->error = error;
        c->busy = false;
        c->cv.notify_all();
    }
}

enum class Waited { Done, TimedOut, Cancelled };

// One transfer's blocking calls and the waiting around them.
struct WinTransfer {
    std::shared_ptr<WinCalls> calls = std::make_shared<WinCalls>();
    WinHandle* request = nullptr;
    HttpProgressFn progress = nullptr;
    void* user = nullptr;
    int64_t received = 0;
    int64_t total = -1;
    bool given_up = false;  // a call was abandoned: the thread is not ours to wait for

    WinTransfer() { std::thread(win_calls_thread, calls).detach(); }
    ~WinTransfer() {
        std::lock_guard<std::mutex> lock(calls->m);
        calls->quit = true;
        calls->cv.notify_all();
    }

    // Runs job on the calls' thread and waits for it until deadline_ms from
    // now, calling progress every tick. On a time-out or a cancel the request
    // handle is closed (which ends a blocked call on Windows) and the call
    // left to its thread.
    Waited run(std::function<BOOL()> job, int deadline_ms, BOOL* ok, DWORD* error) {
        int64_t deadline = now_ms() + deadline_ms;
        std::unique_lock<std::mutex> lock(calls->m);
        calls->job = std::move(job);
        calls->busy = true;
        calls->cv.notify_all();
        for (;;) {
            if (calls->cv.wait_for(lock, std::chrono::milliseconds(HTTP_WAIT_TICK_MS), [&] { return !calls->busy; })) {
                *ok = calls->ok;
                *error = calls->error;
                return Waited::Done;
            }
            Waited why = Waited::Done;
            if (now_ms() > deadline) {
                why = Waited::TimedOut;
            } else if (progress) {
                lock.unlock();
                int stop = progress(received, total, user);
                lock.lock();
                if (stop) why = Waited::Cancelled;
            }
            if (why == Waited::Done) continue;
            given_up = true;
            lock.unlock();
            request->close();
            return why;
        }
    }
};

// Splits the address into UTF-16 host and path.
bool win_wide(const char* text, wchar_t* out, int size) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, size) != 0;
}

// True when c is signed with SHA-1 or holds an RSA key under 2048 bits.
bool win_cert_is_weak(PCCERT_CONTEXT c) {
    static const char* const sha1_signatures[] = {
        "1.2.840.113549.1.1.5",  // sha1WithRSAEncryption
        "1.3.14.3.2.29",         // sha1WithRSASignature (OIW)
        "1.2.840.10045.4.1",     // ecdsa-with-SHA1
        "1.2.840.10040.4.3",     // dsa-with-sha1
        "1.3.14.3.2.27",         // dsaWithSHA1 (OIW)
    };
    const char* sig = c->pCertInfo->SignatureAlgorithm.pszObjId;
    for (const char* oid : sha1_signatures)
        if (sig && strcmp(sig, oid) == 0) return true;
    CERT_PUBLIC_KEY_INFO* key = &c->pCertInfo->SubjectPublicKeyInfo;
    if (key->Algorithm.pszObjId && strcmp(key->Algorithm.pszObjId, szOID_RSA_RSA) == 0 &&
        CertGetPublicKeyLength(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, key) < 2048)
        return true;
    return false;
}

// The server's chain as the system builds it: false when the leaf or an
// intermediate is weak (the root, which the store vouches for, is not read),
// or when there is no chain to read.
bool win_chain_is_strong(HINTERNET request) {
    PCCERT_CONTEXT cert = nullptr;
    DWORD size = sizeof cert;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || !cert) return false;
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    bool ok = CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &para, 0, nullptr, &chain) && chain &&
              chain->cChain > 0 && chain->rgpChain[0]->cElement > 0;
    if (ok) {
        const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
        DWORD n = simple->cElement > 1 ? simple->cElement - 1 : 1;
        for (DWORD i = 0; i < n && ok; i++) ok = !win_cert_is_weak(simple->rgpElement[i]->pCertContext);
    }
    if (chain) CertFreeCertificateChain(chain);
    CertFreeCertificateContext(cert);
    return ok;
}

// Hands the raw head (status line and headers) to the shared reader.
void win_read_head(HINTERNET request, HttpHead* head) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes,
                        WINHTTP_NO_HEADER_INDEX);
    if (bytes == 0 || bytes / sizeof(wchar_t) > HTTP_HEAD_MAX_BYTES) {
        head->bad = true;
        return;
    }
    std::wstring wide(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, &wide[0], &bytes,
                             WINHTTP_NO_HEADER_INDEX)) {
        head->bad = true;
        return;
    }
    wide.resize(bytes / sizeof(wchar_t));
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &text[0], n, nullptr, nullptr);
    size_t pos = 0;
    while (pos < text.size() && !head->bad) {
        size_t end = text.find("\r\n", pos);
        size_t stop = end == std::string::npos ? text.size() : end + 2;
        if (stop - pos > 2 || end == std::string::npos) http_head_line(head, text.data() + pos, stop - pos);
        pos = stop;
    }
}

}  // namespace

int http_backend_get(const HttpUrl& u, const wchar_t* extra_headers, HttpSink* sink, HttpProgressFn progress,
                     void* user, HttpHead* head, char* err, long err_size) {
    wchar_t host[HTTP_HOST_MAX + 1], path[URL_WIDE_MAX];
    if (!win_wide(u.host, host, HTTP_HOST_MAX + 1) || !win_wide(u.path, path, URL_WIDE_MAX))
        return fail(err, err_size, HTTP_MSG_BAD_URL);

    WinHandle session(WinHttpOpen(L"VorlixLauncher/1.0", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.h)
        session.h = WinHttpOpen(L"VorlixLauncher/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session.h) return fail(err, err_size, "No internet (WinHttpOpen %lu)", GetLastError());
    const int receive_ms = http_receive_timeout_ms();
    const int connect_ms = http_connect_timeout_ms();
    WinHttpSetTimeouts(session.h, HTTP_RESOLVE_TIMEOUT_MS, connect_ms, HTTP_SEND_TIMEOUT_MS, receive_ms);

    WinHandle connection(WinHttpConnect(session.h, host, u.port, 0));
    if (!connection.h) return fail(err, err_size, HTTP_MSG_CONNECTION_FAILED, GetLastError());
    WinHandle request(WinHttpOpenRequest(connection.h, L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, u.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request.h) return fail(err, err_size, HTTP_MSG_CONNECTION_FAILED, GetLastError());
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    // Waiting for the headers counts as receiving (else WinHTTP waits 90 s).
    DWORD response_timeout = DWORD(receive_ms);
    WinHttpSetOption(request.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_timeout, sizeof response_timeout);

    WinTransfer t;
    t.request = &request;
    t.progress = progress;
    t.user = user;
    t.received = int64_t(sink->offset);  // what a wait before the head reports
    WinCalls* c = t.calls.get();
    c->headers = extra_headers ? extra_headers : L"";
    if (sink->offset > 0) {
        if (!c->headers.empty()) c->headers += L"\r\n";
        c->headers += L"Range: bytes=" + std::to_wstring(static_cast<unsigned long long>(sink->offset)) + L"-";
    }
    HINTERNET r = request.h;
    BOOL ok = FALSE;
    DWORD error = 0;
    auto give_up = [&](Waited w, const char* message) {
        if (w == Waited::Cancelled) return fail(err, err_size, HTTP_MSG_CANCELLED);
        return fail(err, err_size, message, HTTP_CODE_TIMED_OUT);
    };

    // The request: name resolution, connection, TLS handshake, sending.
    Waited w = t.run(
        [c, r] {
            const wchar_t* headers = c->headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : c->headers.c_str();
            DWORD len = c->headers.empty() ? 0 : DWORD(-1);
            return WinHttpSendRequest(r, headers, len, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
        },
        connect_ms, &ok, &error);
    if (w != Waited::Done) return give_up(w, HTTP_MSG_COULDNT_CONNECT);
    if (!ok) return fail(err, err_size, HTTP_MSG_COULDNT_CONNECT, error);
    if (u.secure && !win_chain_is_strong(r)) return fail(err, err_size, HTTP_MSG_COULDNT_CONNECT, HTTP_CODE_BAD_CERTIFICATE);

    // The head.
    w = t.run([r] { return WinHttpReceiveResponse(r, nullptr); }, receive_ms + HTTP_HEAD_MAX_MS, &ok, &error);
    if (w != Waited::Done) return give_up(w, HTTP_MSG_COULDNT_CONNECT);
    if (!ok) return fail(err, err_size, HTTP_MSG_COULDNT_CONNECT, error);
    win_read_head(r, head);
    int decided = http_head_decide(*head, sink, &t.received, &t.total, err, err_size);
    if (decided != 0) return decided;

    // The body, as it arrives.
    for (;;) {
        w = t.run([c, r] { return WinHttpQueryDataAvailable(r, &c->available); }, receive_ms + READ_GRACE_MS, &ok,
                  &error);
        if (w != Waited::Done) return give_up(w, HTTP_MSG_INTERRUPTED);
        if (!ok) return fail(err, err_size, HTTP_MSG_INTERRUPTED, error);
        if (c->available == 0) return http_body_end(t.received, t.total, err, err_size);
        DWORD want = c->available < DWORD(HTTP_CHUNK_SIZE) ? c->available : DWORD(HTTP_CHUNK_SIZE);
        w = t.run([c, r, want] { return WinHttpReadData(r, c->chunk.data(), want, &c->read); },
                  receive_ms + READ_GRACE_MS, &ok, &error);
        if (w != Waited::Done) return give_up(w, HTTP_MSG_INTERRUPTED);
        if (!ok) return fail(err, err_size, HTTP_MSG_INTERRUPTED, error);
        if (c->read == 0) return http_body_end(t.received, t.total, err, err_size);
        if (http_sink_write(sink, c->chunk.data(), c->read, err, err_size) != 0) return -1;
        t.received += c->read;
        if (progress && progress(t.received, t.total, user) != 0) return fail(err, err_size, HTTP_MSG_CANCELLED);
    }
}
