// SHA-256 against the FIPS 180-4 examples, fed whole and in awkward pieces,
// and against the system's sha256sum over lengths around the block edges,
// with each block routine (the processor's SHA instructions where it has
// them, and the portable one).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rom/sha256.h"
#include "support/test_support.h"

namespace {

std::string streamed_hex(const std::string& data, size_t piece) {
    Sha256 h;
    for (size_t at = 0; at < data.size(); at += piece) {
        sha256_update(&h, data.data() + at, data.size() - at < piece ? data.size() - at : piece);
    }
    char hex[SHA256_HEX_SIZE];
    sha256_final_hex(&h, hex);
    return hex;
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 2463534242u;
    for (auto& c : s) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

// Each block routine this processor can run, forced in turn; the choice by
// processor is back when the test ends.
struct Routines {
    std::vector<bool> portable = sha256_uses_cpu_instructions() ? std::vector<bool>{false, true} : std::vector<bool>{true};
    ~Routines() { sha256_force_portable(false); }
};

}  // namespace

TEST(Sha256, FipsExamplesWholeAndInPieces) {
  Routines routines;
  for (bool portable : routines.portable) {
    sha256_force_portable(portable);
    SCOPED_TRACE(portable ? "portable" : "SHA instructions");
    struct Case { std::string data; const char* digest; };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        char hex[SHA256_HEX_SIZE];
        sha256_hex(c.data.data(), c.data.size(), hex);
        EXPECT_STREQ(hex, c.digest) << c.data.size() << " bytes";
        for (size_t piece : {1u, 7u, 63u, 64u, 65u}) {
            if (c.data.size() > 100000 && piece < 63) continue;
            EXPECT_EQ(streamed_hex(c.data, piece), c.digest) << c.data.size() << " bytes in pieces of " << piece;
        }
    }
  }
}

TEST(Sha256, MatchesSha256sumAroundBlockEdges) {
#ifdef _WIN32
    GTEST_SKIP() << "sha256sum is a host tool";
#else
    TempDir dir;
    Routines routines;
    // Every length where the padding or the blocks change shape: 0, around
    // 56 (the length field no longer fits) and 64 in the first blocks, and
    // the larger pieces a download hands over.
    std::vector<size_t> lengths = {0, 1, 1000, 65535, 65536, 65537, 300001};
    for (size_t block = 0; block < 4; block++)
        for (size_t n : {55u, 56u, 57u, 63u, 64u, 65u}) lengths.push_back(64 * block + n);
    for (size_t n : lengths) {
        std::string data = pattern(n), path = dir / "data.bin";
        ASSERT_TRUE(write_bytes(path, data));
        ASSERT_EQ(run_shell("sha256sum '" + path + "' | cut -c1-64 > '" + path + ".sum'"), 0);
        std::string expected = read_bytes(path + ".sum").substr(0, 64);
        for (bool portable : routines.portable) {
            sha256_force_portable(portable);
            SCOPED_TRACE(portable ? "portable" : "SHA instructions");
            char hex[SHA256_HEX_SIZE];
            ASSERT_EQ(sha256_file_hex(path.c_str(), hex), 0);
            EXPECT_EQ(hex, expected) << n << " bytes";
            EXPECT_EQ(streamed_hex(data, 1000), expected) << n << " bytes streamed";
            EXPECT_EQ(streamed_hex(data, 64), expected) << n << " bytes in blocks";
        }
    }
#endif
}

TEST(Sha256, UnreadableFileGivesEmptyText) {
    char hex[SHA256_HEX_SIZE] = "x";
    EXPECT_EQ(sha256_file_hex("/nonexistent/vorlix/file", hex), -1);
    EXPECT_STREQ(hex, "");
}
