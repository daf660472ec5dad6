// sevenzip_extract against 7z archives made by 7-Zip: every decoder and
// branch filter, solid and not, a self-extractor, hostile names, damage.
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "archive/archive.h"
#include "archive/archive_test_util.h"

namespace {

struct Result {
    int rc;
    std::string err;
};

Result extract(const std::string& archive, const std::string& dest, ProgressLog* log = nullptr, bool filter = false) {
    char err[512] = "";
    int rc = sevenzip_extract(archive.c_str(), dest.c_str(), filter ? ProgressLog::filter : nullptr,
                              log ? ProgressLog::callback : nullptr, log, err, sizeof err);
    return {rc, err};
}

// The lines of big/calls.bin in big_block.7z, as make_fixtures.py writes them.
std::string call_lines(int count) {
    std::string out;
    out.reserve(size_t(count) * 14);
    for (int k = 0; k < count; k++) {
        char digits[16];
        snprintf(digits, sizeof digits, "%07d:", k % 10000);
        out += digits;
        out += {'\xE8', char(k % 64), 1, 0, k % 64 == 0 ? '\0' : '\x41', '\n'};
    }
    return out;
}

#ifndef _WIN32
// Peak memory an extraction on the extracting thread alone adds, measured in
// a child process (whose peak starts at its size when forked), in KiB; -1
// when the extraction failed.
long extraction_peak_growth_kb(const std::string& archive, const std::string& dest) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        char err[512];
        long growth = -1;
        SevenZipSettings single;
        single.threaded_from = UINT64_MAX;
        if (sevenzip_extract_with(archive.c_str(), dest.c_str(), nullptr, nullptr, nullptr, &single, err, sizeof err) ==
            0) {
            getrusage(RUSAGE_SELF, &after);
            growth = after.ru_maxrss - before.ru_maxrss;
        }
        ssize_t n = write(fds[1], &growth, sizeof growth);
        _exit(n == sizeof growth ? 0 : 1);
    }
    close(fds[1]);
    long growth = -1;
    if (pid < 0 || read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return growth;
}
#endif

// The packed offset of the LZMA2 chunk holding unpacked byte at of the first
// block (streams start right after the 32-byte start header), and in *data
// that byte's offset when the chunk stores its bytes as they are (else 0).
size_t lzma2_chunk_at(const std::string& archive, size_t at, size_t* data) {
    for (const Lzma2Chunk& c : lzma2_chunks(archive)) {
        if (at < c.unpacked + c.size) {
            *data = c.stored ? c.packed + c.header + (at - c.unpacked) : 0;
            return c.packed;
        }
    }
    ADD_FAILURE() << "no chunk holds byte " << at;
    return 0;
}

}  // namespace

TEST(SevenZip, EveryMethodAndFilterUnpacksTheTree) {
    const char* archives[] = {
        "lzma.7z", "lzma2.7z", "ppmd.7z", "lzma2_nonsolid.7z", "bcj_lzma.7z", "bcj2.7z", "arm.7z", "armt.7z",
        "arm64.7z", "ppc.7z", "sparc.7z", "ia64.7z", "riscv.7z", "delta.7z",
        "sfx.exe",         // our stub program with the archive behind it
        "edge_found.bin",  // the signature 32 bytes before the end of the first MiB
    };
    for (const char* name : archives) {
        SCOPED_TRACE(name);
        TempDir d;
        ProgressLog log;
        Result r = extract(fx(name), d.path, &log);
        EXPECT_EQ(r.rc, 0) << r.err;
        expect_tree(d.path, "");  // the empty folder and the non-ASCII name too
        ASSERT_FALSE(log.fractions.empty());
        EXPECT_TRUE(std::is_sorted(log.fractions.begin(), log.fractions.end()));
        EXPECT_EQ(log.fractions.back(), 1.0);
    }
}

TEST(SevenZip, ManySmallFilesInOneSolidBlock) {
    TempDir d;
    ProgressLog log;
    Result r = extract(fx("many_small.7z"), d.path + "/", &log);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(log.names.size(), 600u);
    for (int i = 0; i < 600; i += 37) {
        char name[64];
        snprintf(name, sizeof name, "many/d%d/f%03d.txt", i % 7, i);
        std::string line = "small file " + std::to_string(i) + "\n", want;
        for (int k = 0; k <= i % 5; k++) want += line;
        EXPECT_EQ(read_bytes(d / name), want) << name;
    }
}

TEST(SevenZip, NoSignatureInTheFirstMebibyte) {
    for (const char* name : {"edge_missed.bin", "stub.exe", "py_root.zip"}) {
        TempDir d;
        Result r = extract(fx(name), d.path);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.err, "Not a 7z archive: " + fx(name));
        EXPECT_EQ(list_tree(d.path), std::vector<std::string>{});
    }
    TempDir d;
    write_bytes(d / "tiny.7z", std::string("7z\xBC\xAF\x27\x1C", 6) + std::string(25, '\0'));  // 31 bytes
    EXPECT_EQ(extract(d / "tiny.7z", d / "out").err, "Not a 7z archive: " + (d / "tiny.7z"));
    EXPECT_EQ(extract(d / "none.7z", d / "out").err, "Can't open " + (d / "none.7z"));
}

TEST(SevenZip, FilterLeavesEntriesOutAndProgressStillEndsAtOne) {
    TempDir none;
    ProgressLog reject;
    std::vector<std::string> asked;
    reject.take = [&](const std::string& name, int is_folder) {
        asked.push_back(name + (is_folder ? "/" : ""));
        return false;
    };
    EXPECT_EQ(extract(fx("lzma2.7z"), none.path, &reject, true).rc, 0);
    EXPECT_EQ(list_tree(none.path), std::vector<std::string>{});
    EXPECT_EQ(reject.fractions, std::vector<double>{});
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, expected_tree(""));  // every entry, with its folder flag

    // Taking only the last file: the left-out sizes still count as done.
    TempDir one;
    ProgressLog last;
    last.take = [](const std::string& name, int) { return name == "top/\u00fcn\u00ef/\u65e5\u672c\u8a9e \u0444\u0430\u0439\u043b.txt"; };
    EXPECT_EQ(extract(fx("lzma2.7z"), one.path, &last, true).rc, 0);
    EXPECT_EQ(list_tree(one.path).size(), 3u);  // the file and its two folders
    EXPECT_EQ(last.fractions, std::vector<double>{1.0});
}

TEST(SevenZip, UnsafeNamesAreSkippedAndNothingLandsOutside) {
    TempDir root;
    std::string dest = root / "deep/er/dest";
    Result r = extract(fx("unsafe.7z"), dest);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(list_tree(dest), (std::vector<std::string>{"..hidden", "a..b/", "a..b/c", "ok/", "ok/plain.txt"}));
    EXPECT_EQ(list_tree(root.path).size(), 8u);  // deep/, deep/er/, deep/er/dest/ and the five
    EXPECT_EQ(escapes_around(dest), std::vector<std::string>{});
}

TEST(SevenZip, CancelStopsAfterEachEntryInTurn) {
    TempDir whole;
    ProgressLog all;
    ASSERT_EQ(extract(fx("lzma2.7z"), whole.path, &all).rc, 0);
    ASSERT_EQ(all.names.size(), 6u);
    for (size_t k = 1; k <= all.names.size(); k++) {
        SCOPED_TRACE(k);
        TempDir d;
        ProgressLog log;
        log.stop_at = k;
        Result r = extract(fx("lzma2.7z"), d.path, &log);
        EXPECT_EQ(r.rc, -2);
        EXPECT_EQ(r.err, "Cancelled");
        for (size_t i = 0; i < all.names.size(); i++) EXPECT_EQ(file_exists(d / all.names[i]), i < k) << all.names[i];
    }
}

TEST(SevenZip, DamagedArchivesFailWithTheirMessage) {
    const std::string good = read_bytes(fx("lzma2_nonsolid.7z"));
    TempDir d;

    // Cut short: the header at the end is gone.
    write_bytes(d / "cut.7z", good.substr(0, good.size() / 2));
    Result r = extract(d / "cut.7z", d / "out");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.err.rfind("7z open failed (", 0), 0u) << r.err;

    // Packed data flipped in the first block (streams start right after the
    // 32-byte start header): that entry fails, nothing of it is written.
    std::string bad = good;
    for (size_t i = 40; i < 60; i++) bad[i] = char(bad[i] ^ 0x55);
    write_bytes(d / "bad.7z", bad);
    r = extract(d / "bad.7z", d / "out");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.err.rfind("7z extract failed (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(") at top/"), std::string::npos) << r.err;

    // A destination that can't be written into.
    write_bytes(d / "file", "x");
    r = extract(fx("lzma2.7z"), d / "file");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.err.rfind("Can't write " + (d / "file") + "/top/", 0), 0u) << r.err;
}

TEST(SevenZip, NamesAtTheLengthLimits) {
    {
        // 1023 UTF-16 units and the terminator: a name that does not fit
        // fails the extraction, it is never dropped without a word.
        TempDir d;
        Result r = extract(fx("long_skipped.7z"), d.path);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.err.rfind("Can't write " + d.path + "/d/d/d/", 0), 0u) << r.err;
        EXPECT_EQ(list_tree(d.path), std::vector<std::string>{});
    }
    for (const char* name : {"long_kept.7z", "long_utf8.7z"}) {
        // 1022 units, or UTF-8 cut before a four-byte character at 2044
        // bytes: taken, and then too long a path for any folder.
        SCOPED_TRACE(name);
        TempDir d;
        Result r = extract(fx(name), d.path);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.err.rfind("Can't write " + d.path + "/", 0), 0u) << r.err;
        EXPECT_EQ(list_tree(d.path), std::vector<std::string>{});
    }
}

TEST(SevenZip, NamesWindowsCannotHoldAreSkipped) {
    TempDir d;
    Result r = extract(fx("windows_names.7z"), d.path);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(list_tree(d.path), std::vector<std::string>{"ok.txt"});
}

TEST(SevenZip, SolidBlockLargerThanTheBufferStreamsByteExact) {
    // 33.6 MB unpacked in one block behind the x86 filter, 1 MiB dictionary.
    const std::string calls = call_lines(2400000);
#ifndef _WIN32
    {
        // Holding the whole block would add its 33.6 MB at least.
        TempDir d;
        long growth = extraction_peak_growth_kb(fx("big_block.7z"), d.path);
        EXPECT_GE(growth, 0) << "extraction failed";
        EXPECT_LT(growth, 16 * 1024) << "peak memory grew by " << growth << " KiB";
    }
#endif
    TempDir d;
    ProgressLog log;
    Result r = extract(fx("big_block.7z"), d.path, &log);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(log.names, (std::vector<std::string>{"big/a.txt", "big/calls.bin", "big/z.txt"}));
    EXPECT_EQ(log.fractions.back(), 1.0);
    EXPECT_EQ(read_bytes(d / "big/a.txt"), "first\n");
    EXPECT_TRUE(read_bytes(d / "big/calls.bin") == calls);
    EXPECT_EQ(read_bytes(d / "big/z.txt"), "last\n");
    EXPECT_EQ(list_tree(d.path), (std::vector<std::string>{"big/", "big/a.txt", "big/calls.bin", "big/z.txt"}));
}

TEST(SevenZip, DamageInsideASolidBlockFailsTheEntryItLiesIn) {
    // Three 256 KiB entries of one LZMA2 block (s/a.bin, s/b.bin, s/c.bin).
    // The entries before the damage are written; the damaged one fails, its
    // older file stays as it was, no part file is left, nothing after it.
    const std::string good = read_bytes(fx("stored_block.7z"));
    struct Case {
        const char* what;
        size_t unpacked_at;
        bool header;  // break the chunk's control byte, else flip a stored byte
        const char* err;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {"broken chunk inside b", 262144 + 131072, true, "7z extract failed (1) at s/b.bin", {"s/a.bin"}},
        {"wrong byte inside c", 2 * 262144 + 100000, false, "7z extract failed (3) at s/c.bin", {"s/a.bin", "s/b.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        std::string bad = good;
        size_t data = 0, chunk = lzma2_chunk_at(bad, c.unpacked_at, &data);
        ASSERT_NE(data, 0u) << "the chunk does not store its bytes";
        if (c.header)
            bad[chunk] = 3;  // no LZMA2 chunk starts so
        else
            bad[data] = char(bad[data] ^ 0x20);
        write_bytes(d / "bad.7z", bad);
        const std::string failing = std::string(c.err).substr(std::string(c.err).find(" at ") + 4);
        const std::string out = d / "out";
        fs::create_directories(fs::u8path(out + "/s"));
        write_bytes(out + "/" + failing, "older\n");
        Result r = extract(d / "bad.7z", out);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.err, c.err);
        std::vector<std::string> want = {"s/"};
        for (const std::string& name : c.written) {
            EXPECT_TRUE(read_bytes(out + "/" + name) == read_bytes(fx("stored_src/" + name))) << name;
            want.push_back(name);
        }
        want.push_back(failing);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(read_bytes(out + "/" + failing), "older\n");
        EXPECT_EQ(list_tree(out), want);
    }
}

// "x.~part" before "x" (the old temporary's name for x), and names of 250 to
// 255 bytes, in a streamed block and in one decoded whole.
TEST(SevenZip, NamesLikeTemporariesAndTheLongestNamesExtract) {
    std::vector<std::string> names = read_lines(fx("part_names.txt"));
    ASSERT_EQ(names.size(), 8u);
    for (const char* archive : {"part_names.7z", "part_names_ppmd.7z"}) {
        SCOPED_TRACE(archive);
        TempDir d;
        ProgressLog log;
        Result r = extract(fx(archive), d.path, &log);
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(log.names, names);  // in this order: "x.~part" first
        for (size_t i = 0; i < names.size(); i++)
            EXPECT_EQ(read_bytes(d / names[i]), "entry " + std::to_string(i) + "\n") << names[i];
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(list_tree(d.path), sorted);
    }
}

TEST(SevenZip, AnArchiveWithoutNamesFailsWithAMessage) {
    TempDir d;
    Result r = extract(fx("noname.7z"), d.path);  // echo hello | 7zz a -si noname.7z
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.err, "7z entry 0 has no name");
    EXPECT_EQ(list_tree(d.path), std::vector<std::string>{});
}

// A block with a CRC of its own: a right one passes, a wrong one fails the
// block's last entry when streamed (the block's check runs after its last
// byte) and its first when decoded whole; no temporary is left either way.
TEST(SevenZip, TheBlockCrcIsChecked) {
    struct Case {
        const char* archive;
        const char* err;
        std::vector<std::string> files;
    } cases[] = {
        {"folder_crc.7z", "", {"c/a.txt", "c/b.txt", "c/c.bin"}},
        {"folder_crc_ppmd.7z", "", {"c/a.txt", "c/b.txt", "c/c.bin"}},
        {"folder_crc_bad.7z", "7z extract failed (3) at c/c.bin", {"c/a.txt", "c/b.txt"}},
        {"folder_crc_ppmd_bad.7z", "7z extract failed (3) at c/a.txt", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        TempDir d;
        Result r = extract(fx(c.archive), d.path);
        EXPECT_EQ(r.rc, c.err[0] ? -1 : 0);
        EXPECT_EQ(r.err, c.err);
        std::vector<std::string> want = {"c/"};
        for (const std::string& f : c.files) want.push_back(f);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(list_tree(d.path), want);
        if (!c.err[0]) {
            EXPECT_EQ(read_bytes(d / "c/b.txt"), "between\n");
        }
    }
}

#ifndef _WIN32
// A disk that fills up during an entry, in a streamed block and in one
// decoded whole: that entry's name stays absent, an older file of a later
// entry stays as it was, no temporary is left, the entry before is whole.
TEST(SevenZip, AFullDiskLeavesNoPartOfAFileUnderItsName) {
    for (const char* archive : {"lzma2.7z", "ppmd.7z", "bcj_lzma.7z"}) {
        SCOPED_TRACE(archive);
        TempDir d;
        fs::create_directories(fs::u8path(d / "top"));
        write_bytes(d / "top/random.bin", "older\n");
        // tool.bin (200,000 bytes) fits, guide.txt (300,000) does not.
        std::string err = with_file_size_limit(250000, [&] { return extract(fx(archive), d.path).err; });
        EXPECT_EQ(err, "Can't write " + d.path + "/top/docs/guide.txt");
        EXPECT_FALSE(file_exists(d / "top/docs/guide.txt"));
        EXPECT_EQ(read_bytes(d / "top/random.bin"), "older\n");
        EXPECT_TRUE(read_bytes(d / "top/bin/tool.bin") == read_bytes(fx("tree/top/bin/tool.bin")));
        EXPECT_EQ(temporaries_below(d.path), std::vector<std::string>{});
    }
}
#endif
