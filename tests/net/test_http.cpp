// The HTTP client against the fake release server: bodies, redirects, every
// failure message, progress and cancellation, TLS, and two transfers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "net/http.h"
#include "net/http_internal.h"
#include "net/net_test_util.h"
#include "support/test_support.h"

namespace {

struct Result {
    int rc;
    std::string err;
    std::string body;
};

// GET into memory; the error buffer starts filled so a write on success shows.
Result get(const std::string& url, HttpProgressFn progress = nullptr, void* user = nullptr) {
    HttpSink sink{};
    char err[256] = "untouched";
    int rc = http_get(url.c_str(), nullptr, &sink, progress, user, err, sizeof err);
    Result r{rc, err, sink.data ? std::string(sink.data, sink.length) : std::string()};
    if (sink.data) {
        EXPECT_EQ(sink.data[sink.length], '\0');
    }
    free(sink.data);
    return r;
}

std::string blob(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = char(i & 0xFF);
    return s;
}

struct ProgressLog {
    int calls = 0;              // calls for a chunk
    int64_t last_received = 0;
    int64_t total = -2;
    int64_t cancel_at = -1;     // cancel once received reaches this
    int64_t waiting_value = 0;  // what a wait before the first chunk reports (the sink's offset)
    std::atomic<bool> cancel{false};  // cancel at the next call, a wait's too
};

// A call that repeats the last values, or the sink's offset before any
// chunk, is a wait; every other call is a chunk and must move forward.
int log_progress(int64_t received, int64_t total, void* user) {
    auto* log = static_cast<ProgressLog*>(user);
    bool wait = received == log->last_received || (log->calls == 0 && total == -1 && received == log->waiting_value);
    if (!wait) {
        log->calls++;
        EXPECT_GT(received, log->last_received);
        log->last_received = received;
        log->total = total;
    }
    return log->cancel.load() || (log->cancel_at >= 0 && received >= log->cancel_at);
}

class Http : public ::testing::Test {
protected:
    void SetUp() override {
        base = server_base();
        ASSERT_FALSE(base.empty()) << "the release server is not running";
        http_set_test_overrides(test_ca_path().c_str(), 0);
    }
    void TearDown() override { http_set_test_overrides(nullptr, 0); }
    std::string base;
};

TEST_F(Http, BodiesArriveWhole) {
    Result r = get(base + "/blob/300000");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.body, blob(300000));
    EXPECT_EQ(r.err, "untouched");

    // Redirect chains end at the final body: a source archive (302, 302, 200).
    put_releases("http_chain", R"([{"tag": "v1.0.0"}])");
    r = get(base + "/repos/vorlix/http_chain/zipball/v1.0.0");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.body.substr(0, 2), "PK");
}

TEST_F(Http, EmptyBodyGivesEmptyString) {
    char* text = nullptr;
    char err[256] = "";
    ASSERT_EQ(http_get_text((base + "/fault/empty/x").c_str(), 0, &text, err, sizeof err), 0) << err;
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    free(text);
}

TEST_F(Http, NoContentLengthSucceedsWithUnknownTotal) {
    ProgressLog log;
    Result r = get(base + "/fault/no-length/blob/200000", log_progress, &log);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.body.size(), 200000u);
    EXPECT_EQ(log.total, -1);
    EXPECT_EQ(log.last_received, 200000);
}

TEST_F(Http, ProgressSeesEveryChunkAndTheTotal) {
    ProgressLog log;
    Result r = get(base + "/blob/1000000", log_progress, &log);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(log.total, 1000000);
    EXPECT_EQ(log.last_received, 1000000);
    EXPECT_GE(log.calls, 1000000 / HTTP_CHUNK_SIZE);
}

TEST_F(Http, CancelWorksUpToTheLastChunk) {
    for (int64_t at : {int64_t(1), int64_t(1000000)}) {
        ProgressLog log;
        log.cancel_at = at;
        Result r = get(base + "/blob/1000000", log_progress, &log);
        EXPECT_EQ(r.rc, -1) << at;
        EXPECT_EQ(r.err, "Cancelled") << at;
    }
}

// A sink with an offset asks for the rest of the body: a 206 starting there
// gives the rest (progress counted from the start of the whole body, also
// after redirects), a 200 the whole body with restarted set, a 206 for other
// bytes or a 416 fails.
TEST_F(Http, RangeRequestsGiveTheRestOrTheWholeBody) {
    put_releases("http_range", R"([{"tag": "v1.0.0"}])");
    const std::string zip_path = "/repos/vorlix/http_range/zipball/v1.0.0";
    Result zip = get(base + zip_path);
    ASSERT_EQ(zip.rc, 0) << zip.err;
    const std::string whole = blob(300000);
    struct Case {
        std::string path;
        uint64_t offset;
        std::string message;  // "" for success
        std::string body;
        int restarted;
    } cases[] = {
        {"/blob/300000", 100000, "", whole.substr(100000), 0},
        {zip_path, 2, "", zip.body.substr(2), 0},
        {"/fault/ignore-range/blob/300000", 100000, "", whole, 1},
        {"/fault/bad-range/blob/300000", 100000, "Server answered 206", "", 0},
        {"/blob/1000", 1000, "Server answered 416", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpSink sink{};
        sink.offset = c.offset;
        ProgressLog log;
        log.last_received = c.restarted ? 0 : int64_t(c.offset);
        log.waiting_value = int64_t(c.offset);
        char err[256] = "";
        int rc = http_get((base + c.path).c_str(), nullptr, &sink, log_progress, &log, err, sizeof err);
        std::string body = sink.data ? std::string(sink.data, sink.length) : std::string();
        free(sink.data);
        if (!c.message.empty()) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(std::string(err), c.message);
            EXPECT_EQ(log.calls, 0);
            continue;
        }
        ASSERT_EQ(rc, 0) << err;
        EXPECT_TRUE(body == c.body) << body.size() << " bytes";
        EXPECT_EQ(sink.restarted, c.restarted);
        EXPECT_EQ(sink.offset, c.restarted ? 0u : c.offset);
        int64_t size = int64_t(c.restarted ? c.body.size() : c.offset + c.body.size());
        EXPECT_EQ(log.total, size);
        EXPECT_EQ(log.last_received, size);
    }
}

TEST_F(Http, FailuresGiveTheirMessages) {
    time_t reset = time(nullptr) + 3600;
    struct Case {
        std::string path;
        std::string message;  // a trailing '(' compares only up to the code
    } cases[] = {
        {"/fault/forbidden/x", "GitHub refused the request (403), try again later"},
        {"/fault/rate-limit=" + std::to_string(reset) + "/x", rate_limit_message(reset)},
        {"/fault/404-chain/x", "Not found (404). Is the repository public?"},
        {"/repos/vorlix/no-such-repo/releases", "Not found (404). Is the repository public?"},
        {"/fault/500/x", "Server answered 500"},
        {"/fault/short/blob/100000", "Download incomplete"},
        {"/fault/loop/x", "Couldn't connect, check your internet connection ("},
        {"/fault/garbage/x", "Couldn't connect, check your internet connection ("},
        // A reset with a fraction is still a time; requests remaining is a plain 403.
        {"/fault/rate-limit=" + std::to_string(reset) + ".5/x", rate_limit_message(reset)},
        {"/fault/rate-limit-left=" + std::to_string(reset) + "/x", "GitHub refused the request (403), try again later"},
        // A 206 to a request that asked for no range is no answer to it.
        {"/fault/always-206/x", "Server answered 206"},
    };
    for (const Case& c : cases) {
        Result r = get(base + c.path);
        EXPECT_EQ(r.rc, -1) << c.path;
        if (c.message.back() == '(')
            EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << c.path << ": " << r.err;
        else
            EXPECT_EQ(r.err, c.message) << c.path;
    }
}

TEST_F(Http, FailedTextFetchGivesNull) {
    char* text = reinterpret_cast<char*>(1);
    char err[256] = "";
    EXPECT_EQ(http_get_text((base + "/fault/short/blob/1000").c_str(), 0, &text, err, sizeof err), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_STREQ(err, "Download incomplete");
}

// A server that never stops sending (announced or not) can't fill the memory.
TEST_F(Http, ATextAnswerOverItsLimitFails) {
    for (const char* fault : {"", "/fault/no-length"}) {
        char* text = reinterpret_cast<char*>(1);
        char err[256] = "";
        std::string url = base + fault + "/blob/" + std::to_string(HTTP_TEXT_MAX + 1);
        EXPECT_EQ(http_get_text(url.c_str(), 0, &text, err, sizeof err), -1) << fault;
        EXPECT_EQ(text, nullptr);
        EXPECT_STREQ(err, "The server's answer is too large") << fault;
    }
}

TEST_F(Http, BadAddresses) {
    std::string long_host = "http://" + std::string(256, 'a') + "/";
    std::string long_path = base + "/" + std::string(2100, 'p');
    for (std::string url : {std::string(""), std::string("ftp://127.0.0.1/x"), std::string("no address"),
                            std::string("http://"), long_host, long_path}) {
        Result r = get(url);
        EXPECT_EQ(r.rc, -1) << url;
        EXPECT_EQ(r.err, "Bad URL") << url;
    }
}

TEST_F(Http, NothingListening) {
    Result r = get("http://127.0.0.1:1/x");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.err.rfind("Couldn't connect, check your internet connection (", 0), 0u) << r.err;
}

TEST_F(Http, SilenceEndsAtTheReceiveTimeout) {
    http_set_test_overrides(test_ca_path().c_str(), 1000);
    Result before = get(base + "/fault/stall-headers=4/blob/10");
    EXPECT_EQ(before.err.rfind("Couldn't connect, check your internet connection (", 0), 0u) << before.err;
    Result during = get(base + "/fault/stall=4/blob/10");
    EXPECT_EQ(during.err.rfind("Download interrupted (", 0), 0u) << during.err;
    // A trickle is slow, not silent: a body of 16 bytes a quarter second
    // apart, and a head arriving a byte at a time (about 4 s), each take
    // several times the receive time-out and succeed.
    http_set_test_overrides(test_ca_path().c_str(), 1000);
    Result trickle = get(base + "/fault/trickle=0.25/blob/16");
    EXPECT_EQ(trickle.rc, 0) << trickle.err;
    EXPECT_EQ(trickle.body, blob(16));
    Result head = get(base + "/fault/trickle-head=0.05/x");
    EXPECT_EQ(head.rc, 0) << head.err;
    EXPECT_EQ(head.body, blob(3));
}

// A cancel is seen within about a second whatever the server does: while
// it says nothing before the head, and while it says nothing in the body.
TEST_F(Http, CancelIsSeenWhileTheServerIsSilent) {
    for (const char* path : {"/fault/stall-headers=30/blob/10", "/fault/stall=30/blob/10"}) {
        SCOPED_TRACE(path);
        ProgressLog log;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            log.cancel = true;
        });
        auto start = std::chrono::steady_clock::now();
        Result r = get(base + path, log_progress, &log);
        auto waited = std::chrono::steady_clock::now() - start;
        canceller.join();
        EXPECT_EQ(r.err, "Cancelled");
        EXPECT_LT(waited, std::chrono::seconds(20));  // the server holds out 30 s
    }
}

// The connection and the TLS handshake are bounded by the connect time-out,
// not the receive one: a listener that accepts and never answers.
TEST_F(Http, AHandshakeThatNeverEndsEndsAtTheConnectTimeout) {
    std::string silent = server_base("silent");
    ASSERT_FALSE(silent.empty());
    http_set_test_connect_timeout(1500);
    auto start = std::chrono::steady_clock::now();
    Result r = get(silent + "/x");
    auto waited = std::chrono::steady_clock::now() - start;
    http_set_test_connect_timeout(0);
    EXPECT_EQ(r.err.rfind("Couldn't connect, check your internet connection (", 0), 0u) << r.err;
    EXPECT_LT(waited, std::chrono::seconds(30));  // the receive time-out is 60 s
}

// A response head is bounded: 100,000 headers (about 5 MB) are refused.
TEST_F(Http, AHeaderFloodIsRefused) {
    Result r = get(base + "/fault/flood=100000/x");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.err.rfind("Couldn't connect, check your internet connection (", 0), 0u) << r.err;
}

TEST_F(Http, GitHubHeadersAndUserAgent) {
    char* text = nullptr;
    char err[256] = "";
    ASSERT_EQ(http_get_text((base + "/echo-headers").c_str(), 1, &text, err, sizeof err), 0) << err;
    std::string headers = text;
    free(text);
    EXPECT_NE(headers.find("\"accept\": \"application/vnd.github+json\""), std::string::npos) << headers;
    EXPECT_NE(headers.find("\"x-github-api-version\": \"2022-11-28\""), std::string::npos) << headers;
    EXPECT_NE(headers.find("\"user-agent\": \"VorlixLauncher/1.0\""), std::string::npos) << headers;

    ASSERT_EQ(http_get_text((base + "/echo-headers").c_str(), 0, &text, err, sizeof err), 0) << err;
    EXPECT_EQ(std::string(text).find("x-github-api-version"), std::string::npos);
    free(text);
}

TEST_F(Http, FileSinkIsWrittenAsItArrives) {
    TempDir dir;
    std::string path = dir / "body.part";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    HttpSink sink{};
    sink.file = f;
    char err[256] = "";
    ASSERT_EQ(http_get((base + "/blob/3000000").c_str(), nullptr, &sink, nullptr, nullptr, err, sizeof err), 0) << err;
    EXPECT_EQ(sink.data, nullptr);
    EXPECT_EQ(sink.length, 0u);
    fclose(f);
    EXPECT_EQ(read_bytes(path), blob(3000000));
}

#ifndef _WIN32
TEST_F(Http, FullDiskIsReported) {
    FILE* f = fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    HttpSink sink{};
    sink.file = f;
    char err[256] = "";
    EXPECT_EQ(http_get((base + "/blob/300000").c_str(), nullptr, &sink, nullptr, nullptr, err, sizeof err), -1);
    EXPECT_STREQ(err, "Disk full?");
    fclose(f);
}
#endif

TEST_F(Http, TwoTransfersRunAtOnce) {
    // A trickle on one thread does not hold up a download on another.
    Result slow;
    std::thread t([&] { slow = get(base + "/fault/trickle/blob/3"); });
    Result fast = get(base + "/blob/2000000");
    t.join();
    EXPECT_EQ(fast.rc, 0) << fast.err;
    EXPECT_EQ(fast.body, blob(2000000));
    EXPECT_EQ(slow.rc, 0) << slow.err;
    EXPECT_EQ(slow.body, blob(3));
}

TEST_F(Http, TlsIsVerified) {
    TrustTestCa trust;
    ASSERT_TRUE(trust.ok);
    std::string https = server_base("https");
    Result ok = get(https + "/blob/100000");
    ASSERT_EQ(ok.rc, 0) << ok.err;
    EXPECT_EQ(ok.body, blob(100000));

    // https to http is never followed.
    Result down = get(https + "/fault/downgrade/blob/10");
    EXPECT_EQ(down.err.rfind("Couldn't connect, check your internet connection (", 0), 0u) << down.err;

    Result untrusted = get(server_base("untrusted") + "/blob/10");
    EXPECT_EQ(untrusted.err.rfind("Couldn't connect, check your internet connection (", 0), 0u) << untrusted.err;

#ifndef _WIN32
    // Without the test CA the system's store does not know the server.
    http_set_test_overrides(nullptr, 0);
    Result store = get(server_base("https") + "/blob/10");
    EXPECT_EQ(store.err.rfind("Couldn't connect, check your internet connection (", 0), 0u) << store.err;
#endif
}

// Lengths and heads the client refuses whatever its library accepted: a
// length that is not one decimal number fails as a bad answer, identical
// repeated values count as one, a body that disagrees with a valid length is
// incomplete, and a status line must be HTTP/1.x.
TEST_F(Http, MalformedAnswersAreRefused) {
    const std::string bad = "Couldn't connect, check your internet connection (";
    struct Case {
        const char* raw;
        std::string message;  // "" for success; a trailing '(' compares up to the code
        const char* body;
    } cases[] = {
        {"length-hex", bad, ""},
        {"length-list", bad, ""},
        {"length-twice", bad, ""},
        {"length-overflow", bad, ""},
        {"length-negative", bad, ""},
        {"length-text", bad, ""},
        {"length-empty", bad, ""},
        {"version-3", bad, ""},
        {"version-0", bad, ""},
        {"no-colon", bad, ""},
        {"space-before-colon", bad, ""},
        {"length-same-ok", "", "xxxxxxxxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        Result r = get(base + "/fault/raw=" + c.raw + "/x");
        if (c.message.empty()) {
            EXPECT_EQ(r.rc, 0) << r.err;
            EXPECT_EQ(r.body, c.body);
            continue;
        }
        EXPECT_EQ(r.rc, -1) << r.body;
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
    }
}

// Chunked bodies: what the client can check on its own side. A chunked body
// that disagrees with a Content-Length is refused on both backends; a bad
// chunk size and a body without its last chunk are refused by libcurl, and
// by WinHTTP only where WinHTTP itself refuses them (Wine's does not: then
// the body is short and nothing on our side can tell).
TEST_F(Http, MalformedChunkedBodies) {
    Result r = get(base + "/fault/raw=chunked-with-length/x");
    EXPECT_EQ(r.rc, -1);
#ifndef _WIN32
    for (const char* raw : {"chunked-bad-size", "chunked-no-end"}) {
        Result c = get(base + "/fault/raw=" + raw + "/x");
        EXPECT_EQ(c.rc, -1) << raw << ": " << c.body;
    }
#endif
}

// The redirects both backends follow, the same way: every redirect status,
// every form of Location, the fragment dropped; a missing or empty Location
// is the answer itself.
TEST_F(Http, RedirectsAreFollowedTheSameWayOnBothBackends) {
    const std::string port = base.substr(base.rfind(':') + 1);
    struct Case {
        const char* status;
        std::string location;  // percent-encoded into the query
        std::string message;   // "" for the 10-byte body
    } cases[] = {
        {"301", "/blob/10", ""},
        {"302", "../../../blob/10", ""},  // from /fault/redirect=302/blob/10
        {"303", "//127.0.0.1:" + port + "/blob/10", ""},
        {"307", "http://127.0.0.1:" + port + "/blob/10#part", ""},
        {"308", "./../.././../blob/10?x=1#part", ""},
        {"302", "?done", ""},  // the same path, the query replaced: served as /blob/10
        {"302", "", "Server answered 302"},
        {"301", "none", "Server answered 301"},
        {"302", "ftp://127.0.0.1/x", "Server answered 302"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.location);
        std::string query;
        for (unsigned char ch : c.location) {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", ch);
            query += hex;
        }
        Result r = get(base + "/fault/redirect=" + c.status + "/blob/10?loc=" + query);
        if (c.message.empty()) {
            EXPECT_EQ(r.rc, 0) << r.err;
            EXPECT_EQ(r.body, blob(10));
        } else {
            EXPECT_EQ(r.rc, -1);
            EXPECT_EQ(r.err, c.message);
        }
    }
}

// No address sends credentials: userinfo is dropped from the first address
// and from every redirect.
TEST_F(Http, UserinfoIsNeverSent) {
    const std::string hostport = base.substr(std::string("http://").size());
    std::string loc;
    for (unsigned char ch : "http://user:secret@" + hostport + "/echo-headers") {
        char hex[4];
        snprintf(hex, sizeof hex, "%%%02X", ch);
        loc += hex;
    }
    for (const std::string& url : {"http://user:secret@" + hostport + "/echo-headers",
                                   base + "/fault/redirect=302/x?loc=" + loc}) {
        SCOPED_TRACE(url);
        Result r = get(url);
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.body.find("authorization"), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("user-agent"), std::string::npos) << r.body;
    }
}

// A certificate chain signed with SHA-1, or with a 1024-bit RSA key, is
// refused even though the test CA signed it.
TEST_F(Http, WeakCertificatesAreRefused) {
    TrustTestCa trust;
    ASSERT_TRUE(trust.ok);
    for (const char* listener : {"sha1", "rsa1024"}) {
        std::string url = server_base(listener);
        ASSERT_FALSE(url.empty()) << listener;
        Result r = get(url + "/blob/10");
        EXPECT_EQ(r.rc, -1) << listener;
        EXPECT_EQ(r.err.rfind("Couldn't connect, check your internet connection (", 0), 0u) << listener << ": " << r.err;
    }
}

// The resolver, on the examples of RFC 3986 section 5.4 (base
// http://a/b/c/d;p?q), with the fragments dropped, and on userinfo.
TEST(HttpResolve, TheExamplesOfRfc3986) {
    const char* base = "http://a/b/c/d;p?q";
    struct Case {
        const char* ref;
        const char* want;
    } cases[] = {
        // normal examples (5.4.1)
        {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"}, {"//g", "http://g"}, {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q"}, {"g#s", "http://a/b/c/g"}, {"g?y#s", "http://a/b/c/g?y"},
        {";x", "http://a/b/c/;x"}, {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y"},
        {"", "http://a/b/c/d;p?q"}, {".", "http://a/b/c/"}, {"./", "http://a/b/c/"}, {"..", "http://a/b/"},
        {"../", "http://a/b/"}, {"../g", "http://a/b/g"}, {"../..", "http://a/"}, {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // abnormal examples (5.4.2)
        {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
        {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"}, {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"}, {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g"}, {"g#s/../x", "http://a/b/c/g"}, {"http:g", "http:g"},
        // ours: no credentials, spaces and other bytes encoded
        {"//user:pass@g/x", "http://g/x"}, {"https://u@h:8443/p", "https://h:8443/p"},
        {"a b", "http://a/b/c/a%20b"}, {"\xC3\xA9", "http://a/b/c/%C3%A9"},
    };
    for (const Case& c : cases) {
        char out[256] = "";
        ASSERT_EQ(http_resolve_reference(base, c.ref, out, sizeof out), 0) << c.ref;
        EXPECT_STREQ(out, c.want) << c.ref;
    }
    char out[16];
    EXPECT_EQ(http_resolve_reference(base, "x\ny", out, sizeof out), -1);            // a control character
    EXPECT_EQ(http_resolve_reference(base, "/a-rather-long-path", out, sizeof out), -1);  // does not fit
    EXPECT_EQ(http_resolve_reference("/no/scheme", "g", out, sizeof out), -1);
}

// Splitting drops userinfo and the fragment and refuses what no server is.
TEST(HttpResolve, AddressesSplit) {
    HttpUrl u;
    ASSERT_EQ(http_split_url("HTTPS://user:pw@Example.org:8443/a/b?c=d#frag", &u), 0);
    EXPECT_TRUE(u.secure);
    EXPECT_STREQ(u.host, "Example.org");
    EXPECT_EQ(u.port, 8443);
    EXPECT_STREQ(u.path, "/a/b?c=d");
    ASSERT_EQ(http_split_url("http://[::1]?q", &u), 0);
    EXPECT_STREQ(u.host, "[::1]");
    EXPECT_EQ(u.port, 80);
    EXPECT_STREQ(u.path, "/?q");
    for (const char* bad : {"http://h:0/", "http://h:65536/", "http://h:8x/", "http://h/a b", "http://h\t/",
                            "http://[::1/", "http:/h/", "mailto:a@b", "http://@/"}) {
        EXPECT_EQ(http_split_url(bad, &u), -1) << bad;
    }
}

}  // namespace
