// sevenzip_extract against 7z archives made by 7-Zip: every decoder and
// branch filter, solid and not, a self-extractor, hostile names, damage.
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
