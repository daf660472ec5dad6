// zip_extract and zip_top_folder against archives made by Info-ZIP zip,
// Python's zipfile and 7-Zip, and against damaged copies of them.
#include <cstring>

#include "archive/archive.h"
#include "archive/archive_test_util.h"
#include "platform/platform.h"

namespace {

struct Result {
    int rc;
    // Counts the files written. extract starts it at -1, a value no count can have, so a test that
    // expects 0 after a failure also shows that zip_extract stored the count.
    int changed;
    std::string err;
};

// Runs zip_extract with a text buffer that starts empty and gathers its three results in one
// value. Without a log both the callback and its context are null; with one, the log itself is the
// context, so ProgressLog::callback records into the caller's object.
Result extract(const std::string& archive, const std::string& dest, const char* prefix = nullptr,
               int compare_first = 0, ProgressLog* log = nullptr) {
    char err[512] = "";
    int changed = -1;
    int rc = zip_extract(archive.c_str(), dest.c_str(), prefix, compare_first, log ? ProgressLog::callback : nullptr,
                         log, &changed, err, sizeof err);
    return {rc, changed, err};
}

std::string top_folder(const std::string& archive, int* rc = nullptr) {
    // Filled beforehand so that an expected empty name proves zip_top_folder wrote to the buffer.
    // A call that failed without touching it would return "junk" and fail the comparison.
    char out[512] = "junk";
    int r = zip_top_folder(archive.c_str(), out, sizeof out);
    if (rc) *rc = r;
    return out;
}

const char* const TREE_ARCHIVES[] = {
    "infozip_0.zip", "infozip_1.zip", "infozip_2.zip", "infozip_3.zip", "infozip_4.zip", "infozip_5.zip",
    "infozip_6.zip", "infozip_7.zip", "infozip_8.zip", "infozip_9.zip", "py_stored.zip", "py_deflated.zip",
    "py_comment.zip",  // a 65535-byte comment behind the directory
    "infozip_zip64.zip",  // zip64 end records and extra fields, forced with zip -fz
};

}  // namespace

TEST(Zip, RealToolArchivesUnpackTheTree) {
    for (const char* name : TREE_ARCHIVES) {
        SCOPED_TRACE(name);
        EXPECT_EQ(top_folder(fx(name)), "top/");
        // Each archive is unpacked twice into separate folders: once whole, which keeps "top/" in
        // the paths, and once with "top/" as the prefix, which cuts it off. Separate folders keep
        // files of the first run from hiding a gap in the second.
        TempDir full, stripped;
        Result r = extract(fx(name), full.path);
        EXPECT_EQ(r.rc, 0) << r.err;
        expect_tree(full.path, "");
        r = extract(fx(name), stripped.path + "/", "top/");  // a folder that ends in '/'
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.changed, 6);  // every file, the empty one too
        expect_tree(stripped.path, "top/");
    }
}

TEST(Zip, PrefixTakesOnlyItsEntries) {
    TempDir d;
    EXPECT_EQ(top_folder(fx("py_root.zip")), "");  // a file at the root: no common folder
    Result r = extract(fx("py_root.zip"), d.path, "top/");
    EXPECT_EQ(r.rc, 0) << r.err;
    // The prefix both selects and shortens: "top/a.txt" lands as "a.txt", while "root.txt" doesn't
    // begin with "top/" and is left out. The empty prefix below takes every entry under its full
    // name.
    EXPECT_EQ(list_tree(d.path), std::vector<std::string>{"a.txt"});
    TempDir all;
    EXPECT_EQ(extract(fx("py_root.zip"), all.path, "").rc, 0);
    EXPECT_EQ(list_tree(all.path), (std::vector<std::string>{"root.txt", "top/", "top/a.txt"}));
}

TEST(Zip, OtherMethodsAreRefusedByNumber) {
    struct Case {
        const char* archive;
        const char* message;
    } cases[] = {
        {"7zip_deflate64.zip", "zip method 9 unsupported: top/docs/guide.txt"},
        {"7zip_bzip2.zip", "zip method 12 unsupported: top/docs/guide.txt"},
    };
    for (const Case& c : cases) {
        TempDir d;
        Result r = extract(fx(c.archive), d.path);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(file_exists(d / "top/docs/guide.txt"));
    }
}

TEST(Zip, UnsafeNamesAreSkippedAndNothingLandsOutside) {
    TempDir root;
    // Three levels below the temporary folder, so that a name climbing up to three steps still
    // lands inside root: "../../../x" would become root/x. The second listing below would then
    // show it. An unsafe name is skipped without failing the run, so rc stays 0.
    std::string dest = root / "deep/er/dest";
    Result r = extract(fx("py_unsafe.zip"), dest);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.changed, 3);
    EXPECT_EQ(list_tree(dest), (std::vector<std::string>{"..hidden", "a..b/", "a..b/c", "ok/", "ok/plain.txt"}));
    EXPECT_EQ(list_tree(root.path), (std::vector<std::string>{"deep/", "deep/er/", "deep/er/dest/", "deep/er/dest/..hidden",
                                                              "deep/er/dest/a..b/", "deep/er/dest/a..b/c", "deep/er/dest/ok/",
                                                              "deep/er/dest/ok/plain.txt"}));
    EXPECT_EQ(escapes_around(dest), std::vector<std::string>{});
}

TEST(Zip, CompareFirstCountsAndKeepsUnchangedFiles) {
    TempDir d;
    Result r = extract(fx("infozip_6.zip"), d.path, "top/", 1);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.changed, 6);

    // Put every file's time in the past: a rewrite would show.
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(48);
    std::vector<std::pair<fs::path, fs::file_time_type>> times;
    for (auto& e : fs::recursive_directory_iterator(fs::u8path(d.path)))
        if (e.is_regular_file()) {
            fs::last_write_time(e.path(), past);
            // The time is read back instead of storing past itself, because a file system may keep
            // times more coarsely than the clock gives them. Comparing with past could then fail
            // on a file nobody rewrote.
            times.emplace_back(e.path(), fs::last_write_time(e.path()));
        }
    r = extract(fx("infozip_6.zip"), d.path, "top/", 1);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.changed, 0);
    for (auto& [path, time] : times) EXPECT_EQ(fs::last_write_time(path), time) << utf8(path);

    // Same size, other content: only that file is written again.
    std::string guide = read_bytes(d / "docs/guide.txt");
    // Flipping one bit keeps the size equal, so only a comparison of the contents can notice it.
    // The byte sits in the middle of the file, where a check of just its beginning or end would
    // miss it.
    guide[guide.size() / 2] ^= 1;
    ASSERT_TRUE(write_bytes(d / "docs/guide.txt", guide));
    r = extract(fx("infozip_6.zip"), d.path, "top/", 1);
    EXPECT_EQ(r.changed, 1);
    expect_tree(d.path, "top/");

    // Without compare-first every file is written.
    EXPECT_EQ(extract(fx("infozip_6.zip"), d.path, "top/", 0).changed, 6);
}

TEST(Zip, ProgressRunsToOneAndCancelStopsAfterEachEntryInTurn) {
    TempDir whole;
    ProgressLog all;
    // The uncancelled run supplies the reference for the loop below: the names in the order they
    // are reported, relative to the destination with the prefix cut off. The loop relies on that
    // order being the same in every run.
    ASSERT_EQ(extract(fx("py_deflated.zip"), whole.path, "top/", 0, &all).rc, 0);
    ASSERT_EQ(all.names.size(), 6u);
    EXPECT_TRUE(std::is_sorted(all.fractions.begin(), all.fractions.end()));
    EXPECT_EQ(all.fractions.back(), 1.0);

    // Includes the last entry: a cancel there still returns -2, although all six files are already
    // in place. So a caller can't take -2 to mean that something is missing.
    for (size_t k = 1; k <= all.names.size(); k++) {
        SCOPED_TRACE(k);
        TempDir d;
        ProgressLog log;
        log.stop_at = k;
        Result r = extract(fx("py_deflated.zip"), d.path, "top/", 0, &log);
        EXPECT_EQ(r.rc, -2);
        EXPECT_EQ(r.err, "Cancelled");
        EXPECT_EQ(r.changed, int(k));
        EXPECT_EQ(log.names.size(), k);
        // The callback runs after its entry is written, so the file it cancels on stays. With k =
        // 2, names 0 and 1 exist and names 2 to 5 don't, which matches the count of 2 in
        // r.changed.
        for (size_t i = 0; i < all.names.size(); i++) EXPECT_EQ(file_exists(d / all.names[i]), i < k) << all.names[i];
    }
}

TEST(Zip, MissingOrTooShortFiles) {
    TempDir d;
    Result r = extract(d / "none.zip", d.path);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.err, "Can't open " + (d / "none.zip"));
    int rc = 0;
    EXPECT_EQ(top_folder(d / "none.zip", &rc), "");
    EXPECT_EQ(rc, -1);

    // 21 bytes can't hold the end record, even when they begin with its signature.
    std::string short_file("PK\x05\x06", 4);
    short_file.resize(21, '\0');
    write_bytes(d / "short.zip", short_file);
    r = extract(d / "short.zip", d.path);
    EXPECT_EQ(r.err, "Not a zip: " + (d / "short.zip"));
    EXPECT_EQ(top_folder(d / "short.zip", &rc), "");
    EXPECT_EQ(rc, -1);
    short_file.resize(22, '\0');  // 22 bytes: an empty archive
    write_bytes(d / "empty.zip", short_file);
    EXPECT_EQ(extract(d / "empty.zip", d / "out").rc, 0);
    EXPECT_EQ(top_folder(d / "empty.zip", &rc), "");
    // An archive with no common folder and one that can't be read both give an empty name; only
    // the return code tells them apart, 0 here against -1 for the 21-byte file.
    EXPECT_EQ(rc, 0);

    // A directory that can't be written into.
    write_bytes(d / "file", "x");
    r = extract(fx("py_root.zip"), d / "file");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.err, "Can't write " + (d / "file") + "/top/a.txt");
}

// Damaged copies of py_root.zip: two deflated entries, "top/a.txt" (2 bytes)
// and "root.txt" (12 bytes), each header's fields at the offsets zip defines.
namespace {

// A copy of the archive with the positions of its records. The positions are offsets into bytes
// and hold as long as a patch overwrites fields in place; inserting or removing bytes would shift
// them.
struct ZipLayout {
    std::string bytes;
    size_t end;      // end-of-central-directory record
    size_t central;  // first central header
    size_t local;    // first local header
};

// Copies the bytes instead of casting a pointer, since zip fields may start at any offset and an
// unaligned read isn't allowed. Zip stores numbers low byte first, so the value comes out right on
// a little-endian machine. The caller must keep at + 4 within the string.
uint32_t get32(const std::string& s, size_t at) {
    uint32_t v;
    memcpy(&v, s.data() + at, 4);
    return v;
}
void put16(std::string& s, size_t at, uint16_t v) { memcpy(&s[at], &v, 2); }
void put32(std::string& s, size_t at, uint32_t v) { memcpy(&s[at], &v, 4); }

// Finds the records from the back, each one from the one before: the end record by its signature,
// the directory offset from the field 16 bytes into it, and the local header offset from the field
// 42 bytes into the first central header. The steps can't change places.
ZipLayout root_zip() {
    ZipLayout z{read_bytes(fx("py_root.zip")), 0, 0, 0};
    z.end = z.bytes.rfind(std::string("PK\x05\x06", 4));
    z.central = get32(z.bytes, z.end + 16);
    z.local = get32(z.bytes, z.central + 42);
    return z;
}

}  // namespace

TEST(Zip, DamagedArchivesFailWithTheirMessage) {
    using Patch = void (*)(ZipLayout&);
    struct Case {
        const char* what;
        Patch patch;
        const char* message;
        bool first_written;   // top/a.txt exists afterwards
    } cases[] = {
        {"directory past the end", [](ZipLayout& z) { put32(z.bytes, z.end + 16, 0x7FFFFFF0); }, "zip read error", false},
        {"directory size past the end", [](ZipLayout& z) { put32(z.bytes, z.end + 12, 0xFFFFFFFF); }, "zip read error", false},
        {"central signature", [](ZipLayout& z) { z.bytes[z.central] = 'X'; }, "zip directory corrupt", false},
        {"more entries than headers", [](ZipLayout& z) { put16(z.bytes, z.end + 10, 3); }, "zip directory corrupt", false},
        {"fewer entries than headers", [](ZipLayout& z) { put16(z.bytes, z.end + 10, 1); }, "zip directory corrupt", false},
        {"size left to a zip64 field that isn't there",
         [](ZipLayout& z) { put32(z.bytes, z.central + 24, 0xFFFFFFFF); }, "zip entry corrupt: top/a.txt", false},
        {"name past the directory", [](ZipLayout& z) { put16(z.bytes, z.central + 28, 0xFFFF); }, "zip directory corrupt", false},
        {"local signature", [](ZipLayout& z) { z.bytes[z.local] = 'X'; }, "zip entry corrupt: top/a.txt", false},
        {"local header past the end", [](ZipLayout& z) { put32(z.bytes, z.central + 42, 0x7FFFFFF0); },
         "zip entry corrupt: top/a.txt", false},
        {"data past the end", [](ZipLayout& z) { put32(z.bytes, z.central + 20, 0x7FFFFFF0); }, "zip read error: top/a.txt", false},
        {"crc", [](ZipLayout& z) { z.bytes[z.central + 16] ^= 1; }, "zip entry corrupt: top/a.txt", false},
        {"stored with two sizes", [](ZipLayout& z) { put16(z.bytes, z.central + 10, 0); }, "zip entry corrupt: top/a.txt", false},
        {"size larger than the stream", [](ZipLayout& z) { put32(z.bytes, z.central + 24, 3); }, "zip inflate failed: top/a.txt", false},
        {"size smaller than the stream", [](ZipLayout& z) { put32(z.bytes, z.central + 24, 1); }, "zip inflate failed: top/a.txt", false},
        {"huge declared size", [](ZipLayout& z) { put32(z.bytes, z.central + 24, 0xFFFFFFF0); }, "zip inflate failed: top/a.txt", false},
        {"method 12", [](ZipLayout& z) { put16(z.bytes, z.central + 10, 12); }, "zip method 12 unsupported: top/a.txt", false},
        {"bad deflate data", [](ZipLayout& z) { z.bytes[z.local + 30 + 9] = char(0xFF); }, "zip inflate failed: top/a.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        // Built anew for every row, because a patch writes into the bytes and would otherwise
        // carry its damage into the next case.
        ZipLayout z = root_zip();
        c.patch(z);
        write_bytes(d / "x.zip", z.bytes);
        Result r = extract(d / "x.zip", d / "out");
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.err, c.message);
        // Zero also speaks for root.txt, the second entry: rows that damage only top/a.txt leave
        // it intact, yet it isn't written, since the run ends at the first failure.
        EXPECT_EQ(r.changed, c.first_written ? 2 : 0);
        EXPECT_EQ(file_exists(d / "out/top/a.txt"), c.first_written);
    }
}

TEST(Zip, TopFolderEndsTheWalkAtADamagedHeader) {
    TempDir d;
    ZipLayout z = root_zip();
    // The directory holds two headers, so a count of 5 sends a walk past them into the end record.
    // Extraction reports a count that is too high as a corrupt directory, whereas zip_top_folder
    // returns 0 with an empty name.
    put16(z.bytes, z.end + 10, 5);
    write_bytes(d / "x.zip", z.bytes);
    int rc = -1;
    EXPECT_EQ(top_folder(d / "x.zip", &rc), "");
    EXPECT_EQ(rc, 0);
}

TEST(Zip, ErrorTextIsCutToTheBuffer) {
    // Room for seven characters and the terminating zero, so "Can't open ..." must come back as
    // "Can't o". The call also passes null for the changed count, which has to be accepted.
    char err[8];
    EXPECT_EQ(zip_extract("/no/such/archive.zip", "/tmp", nullptr, 0, nullptr, nullptr, nullptr, err, sizeof err), -1);
    EXPECT_STREQ(err, "Can't o");
}

// 70,000 entries: Info-ZIP writes the count as 0xFFFF and the real one in
// the zip64 end record. The last entries are there to be taken.
TEST(Zip, MoreEntriesThanTheSixteenBitCountHolds) {
    EXPECT_EQ(top_folder(fx("many_70000.zip")), "many/");
    TempDir d;
    // The prefix is plain text and needn't end at a folder: "many/f69990" to "many/f69999" match
    // and keep only their last digit as a name. These entries lie beyond 65,535, so a reader that
    // trusted the 16-bit count would never reach them.
    Result r = extract(fx("many_70000.zip"), d.path, "many/f6999");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.changed, 10);
    EXPECT_EQ(list_tree(d.path), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(read_bytes(d / "9"), "69999\n");
}

TEST(Zip, NamesWindowsCannotHoldAreSkipped) {
    for (const char* archive : {"windows_names.zip", "py_dot.zip"}) {
        SCOPED_TRACE(archive);
        TempDir d;
        Result r = extract(fx(archive), d.path);
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(list_tree(d.path).size(), 1u);
        // The two archives keep a differently named file, so either name will do; with the listing
        // limited to one item, it is the only thing extracted. Skipping the other entries isn't an
        // error, hence rc 0.
        EXPECT_TRUE(file_exists(d / "ok.txt") || file_exists(d / "after.txt"));
    }
}

TEST(Zip, TopFolderIsOnlyAFolderExtractionWouldMake) {
    struct Case {
        const char* archive;
        const char* top;
    } cases[] = {
        {"top_dotdot.zip", ""}, {"top_root.zip", ""}, {"top_drive.zip", ""}, {"top_dot.zip", ""},
        {"top_backslash.zip", "top/"},  // backslashes read as extraction reads them
        {"many_70000.zip", "many/"},
    };
    for (const Case& c : cases) {
        int rc = -1;
        EXPECT_EQ(top_folder(fx(c.archive), &rc), c.top) << c.archive;
        EXPECT_EQ(rc, 0) << c.archive;
    }
    // The name zip_top_folder returned must work as a prefix for zip_extract. Here the archive's
    // names use backslashes, yet "top/" matches them and "b/c.txt" gets its folder.
    TempDir d;
    Result r = extract(fx("top_backslash.zip"), d.path, "top/");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(list_tree(d.path), (std::vector<std::string>{"a.txt", "b/", "b/c.txt"}));
}

TEST(Zip, EntriesWhoseBytesOverlapAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* archive;
        const char* message;
    } cases[] = {
        {"overlap_bomb.zip", "zip entries overlap (a zip bomb?): copy00.bin"},  // twenty entries over one
        {"overlap_inside.zip", "zip entries overlap (a zip bomb?): copy00.bin"},  // a header inside big.bin's data
        {"overlap_directory.zip", "zip entries overlap (a zip bomb?): copy01.bin"},  // data into the directory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        TempDir d;
        Result r = extract(fx(c.archive), d.path);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.changed, 0);
        // The whole set of entries has to be checked before the first write. A check made entry by
        // entry while extracting could leave behind the files that come before the refused one.
        EXPECT_EQ(list_tree(d.path), std::vector<std::string>{});
    }
}

TEST(Zip, AnEncryptedEntryIsRefusedAsEncrypted) {
    TempDir d;
    Result r = extract(fx("encrypted.zip"), d.path);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.err, "Encrypted zip entries are not supported: secret.txt");
    EXPECT_EQ(list_tree(d.path), std::vector<std::string>{});
}

// "x.~part" before "x" (the old temporary's name for x), and names of 250 to
// 255 bytes: every entry lands under its own name, whole.
TEST(Zip, NamesLikeTemporariesAndTheLongestNamesExtract) {
    TempDir d;
    Result r = extract(fx("part_names.zip"), d.path);
    ASSERT_EQ(r.rc, 0) << r.err;
    std::vector<std::string> names = read_lines(fx("part_names.txt"));
    ASSERT_EQ(names.size(), 8u);
    for (size_t i = 0; i < names.size(); i++)
        EXPECT_EQ(read_bytes(d / names[i]), "entry " + std::to_string(i) + "\n") << names[i];
    // Sorted only after the contents are checked: line i of the list belongs to the entry that
    // holds "entry i", and sorting first would break that pairing. list_tree returns its names in
    // order, so the comparison below needs the sorted form.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(list_tree(d.path), names);
}

#ifndef _WIN32
// A disk that fills up during an entry: the extraction fails on that entry,
// whose name is absent afterwards (or holds its older file), no temporary
// is left, and the entries before it are whole.
TEST(Zip, AFullDiskLeavesNoPartOfAFileUnderItsName) {
    for (const char* archive : {"infozip_0.zip", "infozip_9.zip"}) {
        SCOPED_TRACE(archive);
        TempDir d;
        fs::create_directories(fs::u8path(d / "bin"));
        // Put there beforehand so that its survival shows the run stopped at guide.txt; an
        // extraction that carried on after the failure would have replaced it.
        write_bytes(d / "bin/tool.bin", "older\n");
        // The file size limit stands in for a full disk: a write past 100,000 bytes fails.
        // with_file_size_limit hands back a string, so the lambda returns just the error text, and
        // the files are examined afterwards without the limit.
        std::string err = with_file_size_limit(100000, [&] { return extract(fx(archive), d.path, "top/").err; });
        EXPECT_EQ(err, "Can't write " + d.path + "/docs/guide.txt");  // 300,000 bytes: past the limit
        EXPECT_FALSE(file_exists(d / "docs/guide.txt"));
        EXPECT_EQ(read_bytes(d / "bin/tool.bin"), "older\n");  // after guide.txt in the archive
        EXPECT_EQ(temporaries_below(d.path), std::vector<std::string>{});
        EXPECT_EQ(read_bytes(d / "readme.txt"), read_bytes(fx("tree/top/readme.txt")));
    }
}
#endif
