/*
 * Compares embedded assets byte for byte with the fixture files read from disk at run time, and
 * checks that a zero byte follows the data, which is what lets a text asset be used as a C string.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/embedded.h"

EMBEDDED_DECLARE(test_text);
EMBEDDED_DECLARE(test_blob);

static std::string read_fixture(const char* name) {
    std::string path = std::string(EMBED_FIXTURE_DIR) + "/" + name;
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that can't be opened gives an empty string, which the caller's emptiness check
    // reports by file name.
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

TEST(Embedded, BytesAndSizeMatchTheFiles) {
    struct Case { EmbeddedAsset asset; const char* file; } cases[] = {
        {EMBEDDED_ASSET(test_text), "embed_fixture.txt"},
        {EMBEDDED_ASSET(test_blob), "embed_fixture.bin"},
    };
    for (const Case& c : cases) {
        std::string want = read_fixture(c.file);
        ASSERT_FALSE(want.empty()) << c.file;
        // Must stop the test on a mismatch, since memcmp below reads want.size() bytes from the
        // asset.
        ASSERT_EQ(c.asset.size, want.size()) << c.file;
        EXPECT_EQ(0, std::memcmp(c.asset.data, want.data(), want.size())) << c.file;
        EXPECT_EQ(0, c.asset.data[c.asset.size]) << c.file << ": no terminating zero";
    }
}

TEST(Embedded, TextAssetIsACString) {
    EmbeddedAsset text = EMBEDDED_ASSET(test_text);
    EXPECT_STREQ("Tarvelo Vorlix \xc2\xb7 embedded", (const char*)text.data);
}
