// SHA-1 against the FIPS 180-4 examples and a table of reference digests,
// whole-file reading, and the ROM check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rom/rom.h"
#include "support/test_support.h"

namespace {

std::string hex(const std::string& data) {
    char out[SHA1_HEX_SIZE];
    sha1_hex(data.data(), data.size(), out);
    return out;
}

// Runs body once per block routine: the portable one, and the processor's
// SHA instructions when it has them.
template <typename F>
void for_each_routine(F body) {
    sha1_force_portable(true);
    body("portable");
    sha1_force_portable(false);
    if (sha1_uses_cpu_instructions()) body("sha instructions");
}

}  // namespace

TEST(Sha1, FipsExamples) {
    for_each_routine([](const char* routine) {
        EXPECT_EQ(hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709") << routine;
        EXPECT_EQ(hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d") << routine;
        EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
                  "84983e441c3bd26ebaae4aa1f95129e5e54670f1")
            << routine;
        EXPECT_EQ(hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f") << routine;
    });
}

TEST(Sha1, EveryLengthMatchesTheReference) {
    std::ifstream table(fixture_path("sha1_lengths.txt"));
    ASSERT_TRUE(table.good());
    std::vector<std::pair<size_t, std::string>> rows;
    size_t n;
    std::string digest;
    while (table >> n >> digest) rows.emplace_back(n, digest);
    ASSERT_GT(rows.size(), 200u);
    std::string data(rows.back().first, '\0');
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    for_each_routine([&](const char* routine) {
        for (const auto& [len, want] : rows) {
            char out[SHA1_HEX_SIZE];
            sha1_hex(data.data(), len, out);
            ASSERT_EQ(std::string(out), want) << routine << " length " << len;
        }
    });
}

TEST(ReadWholeFile, ReadsEverythingAndAddsANul) {
    TempDir t;
    std::string bytes("a\0b\xff", 4);
    ASSERT_TRUE(write_bytes(t / "f.bin", bytes));
    long len = -5;
    unsigned char* data = read_whole_file((t / "f.bin").c_str(), &len);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 4), bytes);
    EXPECT_EQ(data[4], 0);
    free(data);

    ASSERT_TRUE(write_bytes(t / "empty", ""));
    data = read_whole_file((t / "empty").c_str(), &len);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(data[0], 0);
    free(data);

    len = -5;
    EXPECT_EQ(read_whole_file((t / "missing").c_str(), &len), nullptr);
    EXPECT_EQ(read_whole_file(t.path.c_str(), &len), nullptr);  // a folder
    EXPECT_EQ(len, -5);
}

TEST(VerifyRom, OnlyTheExpectedImagePasses) {
    TempDir t;
    char digest[48] = {};
    EXPECT_EQ(verify_rom(test_rom_path().c_str(), digest), 1);
    EXPECT_STREQ(digest, EXPECTED_ROM_SHA1);
    EXPECT_EQ(verify_rom(test_rom_path().c_str(), nullptr), 1);

    // Same size, one byte changed.
    std::string rom = read_bytes(test_rom_path());
    ASSERT_EQ(rom.size(), static_cast<size_t>(ROM_SIZE));
    rom[12345] ^= 1;
    ASSERT_TRUE(write_bytes(t / "changed.gba", rom));
    memset(digest, 0, sizeof digest);
    EXPECT_EQ(verify_rom((t / "changed.gba").c_str(), digest), 0);
    EXPECT_EQ(std::string(digest), hex(rom));

    // Right digest prefix of a longer file: the size decides first.
    rom[12345] ^= 1;
    ASSERT_TRUE(write_bytes(t / "longer.gba", rom + "x"));
    EXPECT_EQ(verify_rom((t / "longer.gba").c_str(), nullptr), 0);

    ASSERT_TRUE(write_bytes(t / "empty.gba", ""));
    memset(digest, 0, sizeof digest);
    EXPECT_EQ(verify_rom((t / "empty.gba").c_str(), digest), 0);
    EXPECT_STREQ(digest, "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    for (const std::string& bad : {t / "missing.gba", t.path}) {
        memset(digest, 0, sizeof digest);
        EXPECT_EQ(verify_rom(bad.c_str(), digest), 0);
        EXPECT_STREQ(digest, "") << bad;
    }
}

TEST(VerifyRom, ExpectedDigestIsLowerCaseHex) {
    ASSERT_EQ(strlen(EXPECTED_ROM_SHA1), 40u);
    for (const char* p = EXPECTED_ROM_SHA1; *p; p++) EXPECT_TRUE((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'));
}
