// libcurl opened at run time: the table loads and works, and a library that
// can't be opened, or lacks the functions, is one message naming it, through
// the loader and through http_get, never a crash.
#include "net/http_curl_api.h"

#include <gtest/gtest.h>

#include <string>

#include "net/http.h"

namespace {

// "Couldn't load NAME: " and the system's reason after it.
void expect_load_message(const char* err, const char* soname, const char* reason_part) {
    std::string want = std::string("Couldn't load ") + soname + ": ";
    std::string got = err;
    EXPECT_EQ(got.compare(0, want.size(), want), 0) << got;
    EXPECT_GT(got.size(), want.size()) << got;
    EXPECT_NE(got.find(reason_part), std::string::npos) << got;
}

TEST(CurlApi, LoadsOnceAndItsFunctionsWork) {
    char err[256] = "";
    const CurlApi* api = curl_api(err, sizeof err);
    ASSERT_NE(api, nullptr) << err;
    EXPECT_EQ(curl_api(err, sizeof err), api);  // the same table, loaded once
    curl_slist* list = api->curl_slist_append(nullptr, "X-Test: 1");
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->data, "X-Test: 1");
    api->curl_slist_free_all(list);
    CURL* h = api->curl_easy_init();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(api->curl_easy_setopt(h, CURLOPT_URL, "http://127.0.0.1/"), CURLE_OK);
    api->curl_easy_cleanup(h);
}

TEST(CurlApi, UnloadableLibraryIsAMessage) {
    struct Case {
        const char* soname;
        const char* reason_part;
    } cases[] = {
        {"libvorlix-missing.so.9", "libvorlix-missing.so.9"},  // no such file
        {"libm.so.6", "curl_global_init"},                     // opens, but isn't libcurl
    };
    for (const Case& c : cases) {
        CurlApi table{};
        char err[256] = "";
        EXPECT_FALSE(curl_api_open(c.soname, &table, err, sizeof err)) << c.soname;
        expect_load_message(err, c.soname, c.reason_part);
    }
}

// Runs alone (its own process): the override must come before the first load.
TEST(CurlApiMissing, HttpGetFailsWithTheMessage) {
    curl_api_set_soname("libvorlix-missing.so.9");
    for (int i = 0; i < 2; i++) {  // every call alike, not only the first
        char* text = nullptr;
        char err[256] = "";
        EXPECT_NE(http_get_text("http://127.0.0.1:9/", 0, &text, err, sizeof err), 0);
        EXPECT_EQ(text, nullptr);
        expect_load_message(err, "libvorlix-missing.so.9", "libvorlix-missing.so.9");
    }
}

}  // namespace
