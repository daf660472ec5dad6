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
    int calls = 0;
    int64_t last_received = 0;
    int64_t total = -2;
    int64_t cancel_at = -1;  // cancel once received reaches this
};

int log_progress(int64_t received, int64_t total, void* user) {
    auto* log = static_cast<ProgressLog*>(user);
    log->calls++;
    EXPECT_GT(received, log->last_received);
    log->last_received = received;
    log->total = total;
    return log->cancel_at >= 0 && received >= log->cancel_at;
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

std::string rate_limit_message(time_t reset) {
    struct tm tm {};
#ifdef _WIN32
    localtime_s(&tm, &reset);
#else
    localtime_r(&reset, &tm);
#endif
    char buf[128];
    snprintf(buf, sizeof buf, "GitHub's request limit is reached; try again after %02d:%02d", tm.tm_hour, tm.tm_min);
    return buf;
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
    // A trickle of one byte a second is slow, not silent.
    http_set_test_overrides(test_ca_path().c_str(), 2500);
    Result trickle = get(base + "/fault/trickle/blob/3");
    EXPECT_EQ(trickle.rc, 0) << trickle.err;
    EXPECT_EQ(trickle.body, blob(3));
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

}  // namespace
