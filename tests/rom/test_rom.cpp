// SHA-1 against the FIPS 180-4 examples and a table of reference digests,
// whole-file reading, and the ROM check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

    // Right digest prefix of a longer file: the size decides first, unread.
    rom[12345] ^= 1;
    ASSERT_TRUE(write_bytes(t / "longer.gba", rom + "x"));
    memset(digest, 0, sizeof digest);
    EXPECT_EQ(verify_rom((t / "longer.gba").c_str(), digest), 0);
    EXPECT_STREQ(digest, "");

    ASSERT_TRUE(write_bytes(t / "empty.gba", ""));
    EXPECT_EQ(verify_rom((t / "empty.gba").c_str(), digest), 0);
    EXPECT_STREQ(digest, "");

    for (const std::string& bad : {t / "missing.gba", t.path}) {
        memset(digest, 0, sizeof digest);
        EXPECT_EQ(verify_rom(bad.c_str(), digest), 0);
        EXPECT_STREQ(digest, "") << bad;
    }
}

TEST(Sha1, PiecesOfAnySizeGiveTheOneCallDigest) {
    std::string data(100000, '\0');
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    for_each_routine([&](const char* routine) {
        for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(1000), size_t(99999)}) {
            Sha1 h;
            sha1_init(&h);
            sha1_update(&h, data.data(), 0);
            for (size_t at = 0; at < data.size(); at += piece)
                sha1_update(&h, data.data() + at, std::min(piece, data.size() - at));
            uint8_t raw[20];
            sha1_final(&h, raw);
            char out[SHA1_HEX_SIZE];
            sha1_digest_hex(raw, out);
            EXPECT_EQ(std::string(out), hex(data)) << routine << " pieces of " << piece;
        }
    });
}

// Every cause a refusal names, each over a small generated file or a copy of
// the test image with its header changed.
TEST(RomCheck, EachRefusalNamesItsCause) {
    TempDir t;
    const std::string rom = read_bytes(test_rom_path());
    ASSERT_EQ(rom.size(), static_cast<size_t>(ROM_SIZE));
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string copy = rom;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    struct Case {
        const char* name;
        std::string bytes;  // written to the file
        RomVerdict verdict;
        std::string reason;
    } cases[] = {
        {"zip", std::string("PK\x03\x04", 4) + std::string(100, 'z'), ROM_ARCHIVE, "It is a zip archive: unpack it first"},
        {"7z", std::string("7z\xBC\xAF\x27\x1C", 6) + "rest", ROM_ARCHIVE, "It is a 7z archive: unpack it first"},
        {"gzip", std::string("\x1F\x8B\x08\x00", 4), ROM_ARCHIVE, "It is a gzip archive: unpack it first"},
        {"rar", std::string("Rar!\x1A\x07\x01\x00", 8), ROM_ARCHIVE, "It is a rar archive: unpack it first"},
        {"zip of 16 MiB", patched(0, std::string("PK\x03\x04", 4)), ROM_ARCHIVE, "It is a zip archive: unpack it first"},
        {"empty", "", ROM_WRONG_SIZE, "Its size is 0 bytes, not 16 MiB (16,777,216 bytes)"},
        {"one byte", "x", ROM_WRONG_SIZE, "Its size is 1 byte, not 16 MiB (16,777,216 bytes)"},
        {"two bytes", "xy", ROM_WRONG_SIZE, "Its size is 2 bytes, not 16 MiB (16,777,216 bytes)"},
        {"one byte long", rom + "x", ROM_WRONG_SIZE, "Its size is 16,777,217 bytes, not 16 MiB (16,777,216 bytes)"},
        {"no header", patched(0xB2, std::string(1, '\0')), ROM_NOT_GBA, "It is not a Game Boy Advance ROM"},
        {"another game", patched(0xA0, std::string("OTHER GAME\0\0AXVE01", 18)), ROM_OTHER_GAME,
         "It is another game: \"OTHER GAME\" (AXVE, maker 01)"},
        {"another maker", patched(0xB0, "8P"), ROM_OTHER_GAME, "It is another game: \"TARVELO\" (BTVE, maker 8P)"},
        {"another region", patched(0xAF, "P"), ROM_OTHER_REGION, "It is Tarvelo for another region: Europe (BTVP)"},
        {"another revision", patched(0xBC, "\x01"), ROM_OTHER_REVISION,
         "It is another revision of Tarvelo (USA): version 1, not 0"},
        {"modified", patched(0x123456, "\x55\xAA"), ROM_MODIFIED, "It is a modified or damaged copy"},
    };
    for (const Case& c : cases) {
        const std::string path = t / "rom.gba";
        ASSERT_TRUE(write_bytes(path, c.bytes));
        RomCheck check;
        EXPECT_EQ(rom_check(path.c_str(), &check), 0) << c.name;
        EXPECT_EQ(check.verdict, c.verdict) << c.name;
        EXPECT_EQ(std::string(check.reason), c.reason) << c.name;
        // A digest is given only for a 16 MiB file that was hashed, and never the expected one.
        bool hashed = c.bytes.size() == size_t(ROM_SIZE) && c.verdict != ROM_ARCHIVE;
        EXPECT_EQ(check.digest[0] != '\0', hashed) << c.name;
        EXPECT_STRNE(check.digest, EXPECTED_ROM_SHA1) << c.name;
    }

    RomCheck check;
    EXPECT_EQ(rom_check((t / "absent.gba").c_str(), &check), 0);
    EXPECT_EQ(check.verdict, ROM_MISSING);
    EXPECT_STREQ(check.reason, "The file is missing");
    EXPECT_EQ(rom_check(t.path.c_str(), &check), 0);
    EXPECT_EQ(check.verdict, ROM_FOLDER);
    EXPECT_STREQ(check.reason, "It is a folder, not a file");
    EXPECT_EQ(rom_check(test_rom_path().c_str(), &check), 1);
    EXPECT_EQ(check.verdict, ROM_ACCEPTED);
    EXPECT_STREQ(check.reason, "");
    EXPECT_STREQ(check.digest, EXPECTED_ROM_SHA1);
}

#ifndef _WIN32
// What is there but is no file to read says so: a pipe (never opened, so the
// check can't block), a device, a link to nothing.
TEST(RomCheck, NoFileToReadSaysWhatIsThere) {
    TempDir t;
    const std::string fifo = t / "pipe.gba", dangling = t / "dangling.gba";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink((t / "gone.gba").c_str(), dangling.c_str()), 0);
    struct Case {
        std::string path;
        RomVerdict verdict;
        const char* reason;
    } cases[] = {
        {fifo, ROM_UNREADABLE, "It is not a regular file (a pipe, a device or a socket)"},
        {"/dev/null", ROM_UNREADABLE, "It is not a regular file (a pipe, a device or a socket)"},
        {dangling, ROM_MISSING, "The file is missing: the link points to nothing"},
    };
    for (const Case& c : cases) {
        RomCheck check;
        EXPECT_EQ(rom_check(c.path.c_str(), &check), 0) << c.path;
        EXPECT_EQ(check.verdict, c.verdict) << c.path;
        EXPECT_STREQ(check.reason, c.reason) << c.path;
    }
    const std::string link = t / "link.gba";  // a link to the ROM is the ROM
    ASSERT_EQ(symlink(test_rom_path().c_str(), link.c_str()), 0);
    RomCheck check;
    EXPECT_EQ(rom_check(link.c_str(), &check), 1) << check.reason;
}

// The file is unreadable to the check for real: the check runs in a child
// process, which first gives up root for "nobody" when the tests run as root
// (as CI does; root reads every file). The file lies in a folder of /tmp that
// everyone may enter, so its own mode is what refuses, wherever the build is.
TEST(RomCheck, AnUnreadableFileGivesTheSystemsReason) {
    char dir[] = "/tmp/vorlix-rom-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(chmod(dir, 0755), 0);
    const std::string path = std::string(dir) + "/locked.gba";
    ASSERT_TRUE(write_bytes(path, "x"));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        const struct passwd* nobody = getpwnam("nobody");
        uid_t uid = nobody ? nobody->pw_uid : 65534;
        gid_t gid = nobody ? nobody->pw_gid : 65534;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(2);
        RomCheck check;
        int accepted = rom_check(path.c_str(), &check);
        std::string out = std::to_string(accepted) + " " + std::to_string(check.verdict) + " " + check.reason;
        _exit(write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 3);
    }
    close(fds[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    unlink(path.c_str());
    rmdir(dir);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "2: root could not be given up";
    EXPECT_EQ(got, "0 " + std::to_string(ROM_UNREADABLE) + " Can't read the file: " + strerror(EACCES));
}

// Files of 2 GiB - 2 bytes (which a whole-file read would still take in)
// and far past 2 GiB (sparse, so they cost no disk) are refused by their
// size alone: nothing of them is read or held.
TEST(RomCheck, AHugeFileIsRefusedUnread) {
    TempDir t;
    const std::string path = t / "huge.gba";
    ASSERT_TRUE(write_bytes(path, ""));
    RomCheck check;
    ASSERT_EQ(truncate(path.c_str(), (2LL << 30) - 2), 0);
    EXPECT_EQ(rom_check(path.c_str(), &check), 0);
    EXPECT_EQ(std::string(check.reason), "Its size is 2,147,483,646 bytes, not 16 MiB (16,777,216 bytes)");
    ASSERT_EQ(truncate(path.c_str(), 5LL << 30), 0);
    EXPECT_EQ(rom_check(path.c_str(), &check), 0);
    EXPECT_EQ(std::string(check.reason), "Its size is 5,368,709,120 bytes, not 16 MiB (16,777,216 bytes)");
}
#endif

TEST(VerifyRom, ExpectedDigestIsLowerCaseHex) {
    ASSERT_EQ(strlen(EXPECTED_ROM_SHA1), 40u);
    for (const char* p = EXPECTED_ROM_SHA1; *p; p++) EXPECT_TRUE((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'));
}
