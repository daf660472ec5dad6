// The release catalogue against the fake release server: what a listing
// becomes, every failure, the one-fetch-at-a-time rule, and a reader on this
// thread while fetches replace the list (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "net/catalogue.h"
#include "net/http.h"
#include "net/net_test_util.h"

namespace {

using namespace std::chrono_literals;

// Polls every 50 ms, at most 600 times, so about 30 seconds. A fetch still running then is
// returned as CATALOGUE_FETCHING, which fails the caller's comparison instead of hanging the test.
CatalogueState wait_for_fetch() {
    for (int i = 0; i < 600 && g_catalogue.state.load() == CATALOGUE_FETCHING; i++) std::this_thread::sleep_for(50ms);
    return static_cast<CatalogueState>(g_catalogue.state.load());
}

// Relies on start_release_fetch setting the state to CATALOGUE_FETCHING before it returns:
// otherwise the wait would end at once with the state of the fetch before.
CatalogueState fetch_from(const std::string& url) {
    catalogue_set_fetch_url(url.c_str());
    start_release_fetch();
    return wait_for_fetch();
}

// Holds the catalogue's lock for a scope. A failing ASSERT returns from the test early, and the
// destructor still releases the lock then.
struct Locked {
    Locked() { catalogue_lock(); }
    ~Locked() { catalogue_unlock(); }
};

// The text is copied before the lock is released, so the caller can keep it while a later fetch
// changes the error. The tests call this before they take Locked themselves, so one thread never
// takes the lock twice.
std::string error_text() {
    Locked l;
    return g_catalogue.error;
}

int count() {
    Locked l;
    return g_catalogue.count;
}

// extra is raw JSON put after the tag: "v1.0.0" with "\"notes\": \"- a\"" gives {"tag": "v1.0.0",
// "notes": "- a"}. Nothing is escaped here.
std::string release_json(const std::string& tag, const std::string& extra = "") {
    return "{\"tag\": \"" + tag + "\"" + (extra.empty() ? "" : ", " + extra) + "}";
}

// listing as a JSON string literal (quotes and backslashes escaped).
std::string json_quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

const char DIGEST_A[] = "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

class Catalogue : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The overrides are cleared because
    // these tests use only the plain http listener and need no test CA.
    void SetUp() override {
        ASSERT_FALSE(server_base().empty()) << "the release server is not running";
        http_set_test_overrides(nullptr, 0);
    }
};

TEST_F(Catalogue, ListingBecomesSortedReleases) {
    std::string url = put_releases("cat_basic", R"([
        {"tag": "v1.2.0", "published": "2024-05-01T12:00:00Z", "notes": "## Highlights\n- one",
         "assets": [{"name": "Tool.exe", "text": "tool"}, {"name": "Vorlix-LAUNCHER.EXE", "text": "first"},
                    {"name": "launcher.zip", "text": "zip"}]},
        {"tag": "v2.1", "assets": [{"name": "Launcher.exe", "text": "a"},
                                   {"name": "new-launcher.exe", "text": "b", "signature": "none"},
                                   {"name": "NEW-LAUNCHER.EXE.minisig", "text": "its signature"}]},
        {"tag": "nightly"},
        {"tag": "v9.0.0", "draft": true},
        {"tag": "v8.0.0", "prerelease": true},
        {"tag": "v1.10.0", "assets": [{"name": "launcher.zip", "text": "zip"}, {"name": ".exe", "text": "x"}]}
    ])");
    ASSERT_EQ(fetch_from(url), CATALOGUE_READY) << error_text();
    Locked l;
    // Three of the six entries remain: nightly has no version number, v9.0.0 is a draft and v8.0.0
    // a prerelease. The rest are sorted by number, newest first, so 1.10.0 stands before 1.2.0.
    ASSERT_EQ(g_catalogue.count, 3);
    const Release* r = g_catalogue.releases;
    // version_text has three parts even when the tag has two, while tag keeps the server's
    // spelling.
    EXPECT_STREQ(r[0].version_text, "2.1.0");
    EXPECT_STREQ(r[0].tag, "v2.1");
    EXPECT_STREQ(r[1].version_text, "1.10.0");
    EXPECT_STREQ(r[2].version_text, "1.2.0");
    EXPECT_STREQ(g_catalogue.error, "");

    const std::string base = server_base();
    EXPECT_STREQ(r[2].published, "2024-05-01");
    EXPECT_EQ(r[2].page_url, base + "/vorlix/cat_basic/releases/tag/v1.2.0");
    EXPECT_EQ(r[2].source_url, base + "/repos/vorlix/cat_basic/zipball/v1.2.0");
    EXPECT_STREQ(r[2].notes, "## Highlights\n- one");
    // Tool.exe does not match; the upper-case launcher does; a .zip never does.
    EXPECT_EQ(r[2].launcher_url, base + "/vorlix/cat_basic/releases/download/v1.2.0/Vorlix-LAUNCHER.EXE");
    EXPECT_EQ(strncmp(r[2].launcher_digest, "sha256:", 7), 0);
    // Seven characters of prefix and the 64 hex digits of a SHA-256 make 71.
    EXPECT_EQ(strlen(r[2].launcher_digest), 71u);
    // Of two matching assets the later wins.
    EXPECT_EQ(r[0].launcher_url, base + "/vorlix/cat_basic/releases/download/v2.1/new-launcher.exe");
    // This release offers only launcher.zip and a bare .exe; having no launcher leaves the fields
    // empty but keeps the release.
    EXPECT_STREQ(r[1].launcher_url, "");
    // The signature is the asset named like the chosen launcher with ".minisig" added, in any case
    // (the server signs launcher assets itself unless told not to).
    EXPECT_EQ(r[2].launcher_signature_url, base + "/vorlix/cat_basic/releases/download/v1.2.0/Vorlix-LAUNCHER.EXE.minisig");
    EXPECT_EQ(r[0].launcher_signature_url, base + "/vorlix/cat_basic/releases/download/v2.1/NEW-LAUNCHER.EXE.minisig");
    EXPECT_STREQ(r[1].launcher_signature_url, "");
    EXPECT_STREQ(r[1].launcher_digest, "");
    EXPECT_STREQ(r[1].notes, "");

    // The search goes by parsed version, so v2.1.0 finds the tag v2.1 and 1.2 finds v1.2.0. The
    // result is an index into the sorted list, or -1, also for text without a number and for the
    // draft that was left out.
    EXPECT_EQ(find_release("v2.1.0"), 0);
    EXPECT_EQ(find_release("1.2"), 2);
    EXPECT_EQ(find_release("0.0.0"), -1);
    EXPECT_EQ(find_release("none"), -1);
    EXPECT_EQ(find_release("9.0.0"), -1);
}

TEST_F(Catalogue, KeepsTheFirstFortyOfTheAnswer) {
    std::string list = "[";
    for (int i = 0; i < 45; i++) list += (i ? "," : "") + release_json("v1." + std::to_string(i) + ".0");
    std::string url = put_releases("cat_45", list + "]");
    // put_releases returns an address that asks for 40 a page; asking for 100 covers the 45
    // entries, so the cut to 40 is left to the catalogue.
    ASSERT_EQ(fetch_from(url.substr(0, url.find('?')) + "?per_page=100"), CATALOGUE_READY) << error_text();
    Locked l;
    ASSERT_EQ(g_catalogue.count, 40);
    // The cut comes before the sort: the answer runs from v1.0.0 up to v1.44.0, so the five newest
    // are the ones dropped. Sorting first would put 1.44.0 at the top.
    EXPECT_STREQ(g_catalogue.releases[0].version_text, "1.39.0");
    EXPECT_STREQ(g_catalogue.releases[39].version_text, "1.0.0");
}

TEST_F(Catalogue, TheDigestIsKeptOnlyWhenWellFormed) {
    // The server computes digests; a listing from elsewhere may carry anything.
    struct Case {
        std::string digest;
        std::string kept;
    } cases[] = {{DIGEST_A, DIGEST_A}, {"sha256:abc", ""}, {"md5:aaaa", ""}, {"", ""}};
    for (const Case& c : cases) {
        // This is the listing as the catalogue reads it, with tag_name and browser_download_url.
        // It is stored as the text of an asset and fetched from /objects/, so the server does not
        // put in a digest of its own.
        std::string listing = "[{\"tag_name\": \"v1.0.0\", \"assets\": [{\"name\": \"launcher.exe\", "
                              "\"browser_download_url\": \"http://127.0.0.1/x\", \"digest\": \"" + c.digest + "\"}]}]";
        put_releases("cat_digest", "[{\"tag\": \"v1.0.0\", \"assets\": [{\"name\": \"listing.json\", \"text\": " +
                                       json_quoted(listing) + "}]}]");
        std::string url = server_base() + "/objects/vorlix/cat_digest/v1.0.0/listing.json";
        ASSERT_EQ(fetch_from(url), CATALOGUE_READY) << error_text();
        // Taken inside the loop body, so the lock is free again before the next pass starts a
        // fetch.
        Locked l;
        ASSERT_EQ(g_catalogue.count, 1);
        // A malformed digest is dropped alone: the release stays, with an empty digest.
        EXPECT_EQ(g_catalogue.releases[0].launcher_digest, c.kept) << c.digest;
    }
}

// A listing served from elsewhere may carry anything: an asset name with an
// escaped NUL is not the launcher, and a release whose address does not fit
// its field is not kept (never kept cut).
TEST_F(Catalogue, NamesWithANulAndAddressesTooLongForTheirFields) {
    // The address is 17 + 400 = 417 characters long; the cases below cut it to the lengths they
    // need.
    const std::string long_url = "http://127.0.0.1/" + std::string(400, 'u');
    std::string listing =
        "[{\"tag_name\": \"v1.0.0\", \"assets\": [{\"name\": \"VorlixLauncher.exe\\u0000.txt\", "
        "\"browser_download_url\": \"http://127.0.0.1/nul\"}]},"
        " {\"tag_name\": \"v2.0.0\", \"html_url\": \"" + long_url.substr(0, 300) + "\"},"
        " {\"tag_name\": \"v3.0.0\", \"zipball_url\": \"" + long_url.substr(0, 256) + "\"},"
        " {\"tag_name\": \"v4.0.0\", \"assets\": [{\"name\": \"launcher.exe\", \"browser_download_url\": \"" +
        long_url + "\"}]},"
        " {\"tag_name\": \"v5.0.0\", \"zipball_url\": \"" + long_url.substr(0, 255) + "\"}]";
    put_releases("cat_fields", "[{\"tag\": \"v1.0.0\", \"assets\": [{\"name\": \"listing.json\", \"text\": " +
                                   json_quoted(listing) + "}]}]");
    ASSERT_EQ(fetch_from(server_base() + "/objects/vorlix/cat_fields/v1.0.0/listing.json"), CATALOGUE_READY)
        << error_text();
    Locked l;
    // v2.0.0, v3.0.0 and v4.0.0 go because one address each is too long. For source_url the limit
    // lies between v3.0.0 with 256 characters and v5.0.0 with 255. v1.0.0 stays, only without a
    // launcher.
    ASSERT_EQ(g_catalogue.count, 2);
    EXPECT_STREQ(g_catalogue.releases[0].version_text, "5.0.0");
    EXPECT_EQ(g_catalogue.releases[0].source_url, long_url.substr(0, 255));  // the longest that fits
    EXPECT_STREQ(g_catalogue.releases[1].version_text, "1.0.0");
    EXPECT_STREQ(g_catalogue.releases[1].launcher_url, "");
}

TEST_F(Catalogue, FailuresKeepThePreviousList) {
    std::string good = put_releases("cat_keep", "[" + release_json("v3.0.0") + "," + release_json("v2.0.0") + "]");
    std::string base = server_base();
    std::string path = "/repos/vorlix/cat_keep/releases?per_page=40";
    // One value serves both the server's address and the expected message, so their hour and
    // minute agree.
    time_t reset = time(nullptr) + 600;
    std::string limit = rate_limit_message(reset);
    struct Case {
        std::string url;
        std::string error;
    } cases[] = {
        {base + "/fault/forbidden" + path, "GitHub refused the request (403), try again later"},
        {base + "/fault/rate-limit=" + std::to_string(reset) + path, limit},
        {base + "/repos/vorlix/cat_missing/releases", "Not found (404). Is the repository public?"},
        {base + "/fault/500" + path, "Server answered 500"},
        {base + "/fault/short" + path, "Download incomplete"},
        {base + "/fault/not-json" + path, "Unexpected answer from GitHub"},
        {base + "/fault/not-array" + path, "Unexpected answer from GitHub"},
        {base + "/fault/empty" + path, "Unexpected answer from GitHub"},
    };
    for (const Case& c : cases) {
        // Fetching the good list before each case clears the last error. Without it, a case that
        // expects the same message as the one before could pass on the old text.
        ASSERT_EQ(fetch_from(good), CATALOGUE_READY) << error_text();
        EXPECT_EQ(fetch_from(c.url), CATALOGUE_FAILED) << c.url;
        EXPECT_EQ(error_text(), c.error) << c.url;
        Locked l;
        ASSERT_EQ(g_catalogue.count, 2) << c.url;
        EXPECT_STREQ(g_catalogue.releases[0].version_text, "3.0.0");
        EXPECT_STREQ(g_catalogue.releases[1].version_text, "2.0.0");
    }
    // An empty array is a success that clears the error and the list.
    std::string empty = put_releases("cat_empty", "[]");
    // Fails first, so that there is both an error and a list of two for the empty array to clear.
    ASSERT_EQ(fetch_from(base + "/fault/500" + path), CATALOGUE_FAILED);
    // The array [] is a valid answer with no releases, unlike the body of /fault/empty above,
    // which is an error.
    EXPECT_EQ(fetch_from(empty), CATALOGUE_READY);
    EXPECT_EQ(error_text(), "");
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(find_release("3.0.0"), -1);
}

TEST_F(Catalogue, AFiveMegabyteListingIsRead) {
    std::string base = server_base();
    ASSERT_EQ(fetch_from(base + "/fault/huge/repos/vorlix/huge/releases"), CATALOGUE_READY) << error_text();
    Locked l;
    EXPECT_EQ(g_catalogue.count, 40);
    EXPECT_STREQ(g_catalogue.releases[0].version_text, "1.39.0");
}

TEST_F(Catalogue, OneFetchAtATime) {
    std::string slow = put_releases("cat_slow", "[" + release_json("v4.0.0") + "]");
    std::string base = server_base();
    // The server holds its answer back for a second, which keeps the first fetch running while the
    // next lines check the state and try a second start.
    catalogue_set_fetch_url((base + "/fault/stall-headers=1/repos/vorlix/cat_slow/releases").c_str());
    start_release_fetch();
    EXPECT_EQ(g_catalogue.state.load(), CATALOGUE_FETCHING);
    // A second start while the first runs starts nothing: its failing address is never asked.
    catalogue_set_fetch_url((base + "/fault/forbidden/x").c_str());
    start_release_fetch();
    EXPECT_EQ(wait_for_fetch(), CATALOGUE_READY) << error_text();
    // Gives a second fetch, had one been started or queued, time to change the state before it is
    // checked again.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(g_catalogue.state.load(), CATALOGUE_READY);
    EXPECT_EQ(error_text(), "");
    // v4.0.0 in the list shows that the running fetch kept its own address although another was
    // set meanwhile.
    EXPECT_EQ(find_release("4.0.0"), 0);
    // After it ended, a new call fetches again.
    EXPECT_EQ(fetch_from(base + "/fault/forbidden/x"), CATALOGUE_FAILED);
}

TEST_F(Catalogue, ReaderWhileFetchesReplaceTheList) {
    std::string a = put_releases("cat_race_a", "[" + release_json("v1.0.0", "\"notes\": \"- a\"") + "," +
                                                     release_json("v0.9.0", "\"notes\": \"- b\"") + "]");
    std::string b = put_releases("cat_race_b", "[" + release_json("v2.0.0", "\"notes\": \"- c\"") + "]");
    int reads = 0;
    for (int round = 0; round < 12; round++) {
        // Even rounds fetch b with one release and odd rounds a with two, so each round must
        // change the list, and one left over from the round before would fail the count below.
        catalogue_set_fetch_url((round % 2 ? a : b).c_str());
        start_release_fetch();
        while (g_catalogue.state.load() == CATALOGUE_FETCHING) {
            // Locked anew for each read, so the fetch gets a chance to take the lock in between.
            Locked l;
            ASSERT_GE(g_catalogue.count, 0);
            ASSERT_LE(g_catalogue.count, MAX_RELEASES);
            for (int i = 0; i < g_catalogue.count; i++) {
                const Release& r = g_catalogue.releases[i];
                char v[32];
                // Rebuilds the text from the numbers: a release seen half replaced would show a
                // version_text that belongs to another version.
                snprintf(v, sizeof v, "%d.%d.%d", r.version.major, r.version.minor, r.version.patch);
                ASSERT_STREQ(r.version_text, v);
                ASSERT_NE(r.notes, nullptr);
            }
            reads++;
        }
        ASSERT_EQ(g_catalogue.state.load(), CATALOGUE_READY) << error_text();
        Locked l;
        ASSERT_EQ(g_catalogue.count, round % 2 ? 2 : 1);
        EXPECT_STREQ(g_catalogue.releases[0].notes, round % 2 ? "- a" : "- c");
    }
    // A single round may end before the first read, but without any read in the twelve rounds the
    // test would have shown nothing.
    EXPECT_GT(reads, 0);
}

TEST(Versions, ParseAndCompare) {
    // Text before the first digit is skipped, missing parts are 0 and a fourth part is ignored. An
    // empty or negative part ends the reading, so 1..2 gives 1.0.0. A number too large for an int
    // is held at 2147483647, and the parts after it are still read.
    struct Case {
        const char* text;
        int rc;
        Version v;
    } cases[] = {
        {"v1.4", 0, {1, 4, 0}},
        {"1.2.3-beta", 0, {1, 2, 3}},
        {"release-7", 0, {7, 0, 0}},
        {"v2.1", 0, {2, 1, 0}},
        {"0.0.0", 0, {0, 0, 0}},
        {"1.2.3.4", 0, {1, 2, 3}},
        {"1..2", 0, {1, 0, 0}},
        {"1.-2", 0, {1, 0, 0}},
        {"99999999999.5", 0, {2147483647, 5, 0}},
        {"nightly", -1, {0, 0, 0}},
        {"", -1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Starts from 9.9.9 so that a failed parse has to write 0.0.0 itself; a version left
        // untouched would not compare equal.
        Version v{9, 9, 9};
        EXPECT_EQ(parse_version(c.text, &v), c.rc) << c.text;
        EXPECT_EQ(compare_versions(v, c.v), 0) << c.text << ": " << v.major << "." << v.minor << "." << v.patch;
    }
    EXPECT_EQ(compare_versions({1, 2, 3}, {1, 2, 4}), -1);
    // Parts compare as numbers: 10 is above 9 here, though as text "10" would sort before "9".
    EXPECT_EQ(compare_versions({1, 10, 0}, {1, 9, 9}), 1);
    EXPECT_EQ(compare_versions({2, 0, 0}, {1, 99, 99}), 1);
    EXPECT_EQ(compare_versions({0, 0, 1}, {0, 0, 1}), 0);
}

}  // namespace
