// The extractor's run and manifest walk: inputs, commands, failures,
// progress and the source block cache, over the deterministic test ROM.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "extract_layout.h"
#include "rom/rom.h"
#include "support/extract_support.h"

namespace {

// Drives the extractor at three depths and compares the files, messages and progress calls it
// leaves with exact expected values. extract_assets takes paths and checks the ROM's identity
// first; extract_walk, reached directly or through ExtractScratch, runs a manifest built inside
// the test; get_source is called alone to look at the block cache. A manifest line names a
// command, an output and numbers, and source 0 in those numbers means the ROM itself, while
// another value is the offset of a compressed block in it. Expected bytes come from the test ROM
// or from the fixture folder's uncompressed copies of its blocks.
std::string block_original(const std::string& name) { return read_bytes(fixture_path("rom/blocks/" + name + ".bin")); }

// substr cuts a length that runs past the end of the ROM without complaint and throws only when
// the offset itself is past the end, so callers must pass a range that fits.
std::string rom_slice(long offset, long length) { return test_rom_bytes().substr(offset, length); }

// Every file below root, as paths relative to it.
std::set<std::string> files_below(const std::string& root) {
    // A set makes the result independent of the order in which the directory is read, so it can be
    // compared with a plain list of names.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::u8path(root))) {
        // Only regular files count, so a folder left empty goes unnoticed here. generic_string
        // gives forward slashes on Windows too, which lets the expected names be written one way.
        if (e.is_regular_file()) names.insert(std::filesystem::relative(e.path(), root).generic_string());
    }
    return names;
}

// The whole text is compared, so tabs and blank lines matter as much as the numbers. The five
// track bytes come first, then after alignment the four header bytes, then the pointers to the
// voice group and to the track's label.
const char* const S01_SONG =
    "\t.include \"asm/macros/c_decl.inc\"\n"
    "\t.include \"asm/macros/portable.inc\"\n"
    "\n"
    "\tmSectionRodata\n"
    "\t.global\tC_DECL(s01)\n"
    "\tmAlignWord\n"
    "\n"
    "s01_T0:\n"
    "\t.byte\t1,2,3,4,5\n"
    "\n"
    "\tmAlignWord\n"
    "C_DECL(s01):\n"
    "\t.byte\t10,0,128,144\n"
    "\n"
    "\tmAlignWord\n"
    "\tmPtr\tvg0\n"
    "\tmPtr\ts01_T0\n"
    "\n"
    "\t.end\n";

}  // namespace

// ---- the fixture data folder --------------------------------------------------------

TEST(ExtractRun, FixtureDataFolderWritesEveryKindOfOutput) {
    TempDir out;
    std::vector<ProgressCall> calls;
    // The lambda captures nothing, so it can be passed as a plain function pointer; the vector it
    // appends to travels through the integer user argument and must outlive the call.
    auto record = [](uint32_t done, uint32_t total, const char* name, uintptr_t user) {
        reinterpret_cast<std::vector<ProgressCall>*>(user)->push_back({done, total, name});
    };
    char err[256] = "";
    std::string data = fixture_path("rom/data");
    ASSERT_EQ(extract_assets(test_rom_path().c_str(), data.c_str(), out.path.c_str(), record,
                             reinterpret_cast<uintptr_t>(&calls), err, sizeof err), 0) << err;
    EXPECT_STREQ(err, "");
    auto output = [&](const std::string& name) { return read_bytes(out / name); };

    // Palette text has CR LF line ends whatever the host. The components are multiples of 8
    // because a 5-bit colour value is shifted left by three: 31 becomes 248, not 255.
    EXPECT_EQ(output("graphics/palettes/two.pal"), "JASC-PAL\r\n0100\r\n2\r\n248 248 248\r\n248 0 0\r\n");
    EXPECT_EQ(output("graphics/palettes/sixteen.pal"),
              "JASC-PAL\r\n0100\r\n16\r\n"
              "0 0 0\r\n248 248 248\r\n248 0 0\r\n0 248 0\r\n0 0 248\r\n0 0 0\r\n248 248 248\r\n160 136 32\r\n"
              "8 8 8\r\n160 160 160\r\n120 120 120\r\n240 240 240\r\n128 0 0\r\n0 128 0\r\n0 0 128\r\n64 64 64\r\n");
    EXPECT_EQ(output("graphics/raw/rom_head.bin"), rom_slice(0, 64));
    EXPECT_EQ(output("graphics/raw/features.bin"), block_original("features"));
    // The slice is counted in the decompressed block: 900 bytes starting at its byte 100.
    EXPECT_EQ(output("graphics/raw/copies_part.bin"), block_original("copies").substr(100, 900));
    EXPECT_EQ(output("graphics/raw/spaced.bin"), rom_slice(TD_PAL_TWO, 4));
    EXPECT_EQ(output("sound/tr2/songs/s01.s"), S01_SONG);
    // Track bytes are written 16 to a line, and a pointer ends the line early. T1 has 20 bytes
    // before its pointer, hence a line of 16 and one of 4. Both pointers hit the start of a track,
    // so they reuse the track labels.
    EXPECT_EQ(output("sound/tr2/songs/bgm/rich.s"),
              "\t.include \"asm/macros/c_decl.inc\"\n\t.include \"asm/macros/portable.inc\"\n\n"
              "\tmSectionRodata\n\t.global\tC_DECL(rich)\n\tmAlignWord\n\n"
              "rich_T0:\n"
              "\t.byte\t100,101,102,103,104,105,106,107,108,109,110,111,112,113,114,115\n"
              "\tmPtr\trich_T1\n"
              "rich_T1:\n"
              "\t.byte\t120,121,122,123,124,125,126,127,128,129,130,131,132,133,134,135\n"
              "\t.byte\t136,137,138,139\n"
              "\tmPtr\trich_T0\n"
              "\n\tmAlignWord\nC_DECL(rich):\n\t.byte\t17,34,51,68\n\n\tmAlignWord\n\tmPtr\tvg_rich\n"
              "\tmPtr\trich_T0\n\tmPtr\trich_T1\n\n\t.end\n");
    // Here the pointer leads into the middle of a track, so a label is made at its target and
    // named by the offset: 16 + 4 bytes precede it, which gives packed_L20. The byte line is
    // broken there although it is not full.
    EXPECT_EQ(output("sound/tr2/songs/bgm/packed.s"),
              "\t.include \"asm/macros/c_decl.inc\"\n\t.include \"asm/macros/portable.inc\"\n\n"
              "\tmSectionRodata\n\t.global\tC_DECL(packed)\n\tmAlignWord\n\n"
              "packed_T0:\n"
              "\t.byte\t100,101,102,103,104,105,106,107,108,109,110,111,112,113,114,115\n"
              "\t.byte\t116,117,118,119\n"
              "packed_L20:\n"
              "\t.byte\t120,121,122,123,124,125,126,127,128,129,130,131,132,133,134,135\n"
              "\t.byte\t136,137,138,139\n"
              "\tmPtr\tpacked_L20\n"
              "\n\tmAlignWord\nC_DECL(packed):\n\t.byte\t170,187,204,221\n\n\tmAlignWord\n\tmPtr\tvg_packed\n"
              "\tmPtr\tpacked_T0\n\n\t.end\n");
    // This header and the next come from one template, yet their values differ: a template line
    // takes the field records that follow those used by the line before it, and does not start
    // again at the first.
    EXPECT_EQ(output("include/fields.h"), "/* fields */\n#define A -2\n#define B 0x0A\n#define C 0x23\n#define D -0x1\n");
    EXPECT_EQ(output("include/fields_again.h"),
              "/* fields */\n#define A -128\n#define B 5\n#define C 0\n#define D 0x80000001\n");
    EXPECT_EQ(output("data/plain.txt"), "no markers here\r\n");
    EXPECT_TRUE(file_exists(out / "data/empty.bin"));
    EXPECT_EQ(output("data/empty.bin"), "");
    EXPECT_EQ(output("data/zeros.bin"), std::string(100, '\0'));
    // The 14 files checked one by one above are all there is; a stray or temporary file would
    // raise the count.
    EXPECT_EQ(files_below(out.path).size(), 14u);

    // The manifest has 18 lines, too few to reach the report made every 64 lines, so only the
    // three template lines and the closing call appear.
    std::vector<ProgressCall> expected = {
        {12, 18, "fields.h.tmpl"}, {13, 18, "plain.txt.tmpl"}, {14, 18, "fields.h.tmpl"}, {18, 18, "done"}};
    EXPECT_EQ(calls, expected);
}

// ---- the inputs ---------------------------------------------------------------------

TEST(ExtractRun, InputFailuresNameTheirFile) {
    ExtractScratch s("Z a 1\n");
    char err[256];
    std::string missing_rom = s.root / "no.gba";
    EXPECT_EQ(extract_assets(missing_rom.c_str(), s.data.c_str(), s.out.c_str(), nullptr, 0, err, sizeof err), -1);
    EXPECT_EQ(std::string(err), "Can't open the ROM: " + missing_rom);

    // A file of another size, and one of the right size with one byte changed.
    std::string path = s.root / "other.gba";
    // Five bytes, which is the size the message must quote. The size is judged before any hash, so
    // no sha1 appears in it.
    write_bytes(path, "short");
    EXPECT_EQ(extract_assets(path.c_str(), s.data.c_str(), s.out.c_str(), nullptr, 0, err, sizeof err), -1);
    EXPECT_EQ(std::string(err), "This is not a Tarvelo (USA) ROM. Its size is 5 bytes, not 16 MiB (16,777,216 bytes)");
    std::string changed = test_rom_bytes();
    // One flipped bit keeps the size right, so this file gets past the size check and can only be
    // refused by its hash.
    changed[12345] ^= 1;
    write_bytes(path, changed);
    EXPECT_EQ(extract_assets(path.c_str(), s.data.c_str(), s.out.c_str(), nullptr, 0, err, sizeof err), -1);
    std::string message = err;
    const std::string prefix = "This is not a Tarvelo (USA) ROM (sha1 ";
    // The 41 characters after the prefix are 40 hex digits and the closing bracket. This has to be
    // an ASSERT, since the substr calls below rely on the length.
    ASSERT_EQ(message.size(), prefix.size() + 41);
    EXPECT_EQ(message.substr(0, prefix.size()), prefix);
    EXPECT_NE(message.substr(prefix.size(), 40), EXPECTED_ROM_SHA1);
    EXPECT_EQ(message.back(), ')');

    for (const char* name : {"manifest.txt", "fields.bin"}) {
        // A new scratch folder for each name, so that exactly one of the two files is missing. The
        // message gives the data folder and is the same for both.
        ExtractScratch t("Z a 1\n");
        std::filesystem::remove(std::filesystem::u8path(t.data + "/" + name));
        EXPECT_EQ(t.run(), -1);
        EXPECT_EQ(t.err, "The extractor data is missing in " + t.data);
    }
    // The ROM is checked before anything is written, so three refused ROMs leave the output folder
    // empty.
    EXPECT_TRUE(files_below(s.out).empty());
}

TEST(ExtractRun, NoMessageWithoutABuffer) {
    // Offset -1 makes the line fail, so that there is a message to deliver.
    std::string manifest = "R x 0 -1 1\n";
    TempDir out;
    ExtractInputs in;
    // The walk gets the ROM as a block already in memory; the size and hash checks belong to
    // extract_assets and play no part here.
    in.rom = test_rom_block();
    in.manifest = manifest.data();
    in.manifest_size = manifest.size();
    in.data_dir = out.path.c_str();
    in.out_dir = out.path.c_str();
    char err[8] = "keep";
    // A null buffer with a size, then a buffer with size 0: in both cases the result must still be
    // -1 and nothing may be written, which the surviving "keep" shows.
    EXPECT_EQ(extract_walk(in, nullptr, 0, nullptr, 64), -1);
    EXPECT_EQ(extract_walk(in, nullptr, 0, err, 0), -1);
    EXPECT_STREQ(err, "keep");
    // A short buffer gets the message cut, still terminated.
    EXPECT_EQ(extract_walk(in, nullptr, 0, err, sizeof err), -1);
    // Eight bytes hold seven characters and the terminator, so "Failed while writing x" is cut
    // after the space.
    EXPECT_STREQ(err, "Failed ");
}

// ---- the grammar --------------------------------------------------------------------

TEST(ExtractWalk, CommentsAndEmptyLinesOnlySucceedWritingNothing) {
    ExtractScratch s("# one\n\n#two\n\n");
    ASSERT_EQ(s.walk(), 0) << s.err;
    // The final report still comes: four LF characters make a total of 4, and "done" is called
    // with 4 of 4.
    EXPECT_TRUE(files_below(s.out).empty());
    EXPECT_EQ(s.calls, (std::vector<ProgressCall>{{4, 4, "done"}}));
}

TEST(ExtractWalk, FieldSeparatorsAndIgnoredLines) {
    ExtractScratch s(
        "  Z   spaced.bin  2  \r\n"    // leading, repeated and trailing separators, CR LF
        "Z\ttabbed.bin\t2\n"           // tabs do not separate: one field, ignored
        "Z\n"                          // one field: ignored
        "X x.bin 1\n"                  // not a command
        "Q q.bin 1\n"
        "Zfill zword.bin 3\n"          // only the first letter selects the command
        "Z deep/er/and/deeper/z.bin 1\n"
        "R last.bin 0 16777215 1\n"
        "R numbers.bin +0 4x 2junk\n"  // numbers read like atol
        "Z last_line.bin 1");          // no LF at the end
    ASSERT_EQ(s.walk(), 0) << s.err;
    // The tabbed, x.bin and q.bin lines are missing from this set although the walk returned 0: an
    // ignored line is not a failure.
    EXPECT_EQ(files_below(s.out), (std::set<std::string>{"spaced.bin", "zword.bin", "deep/er/and/deeper/z.bin",
                                                          "last.bin", "numbers.bin", "last_line.bin"}));
    EXPECT_EQ(s.output("spaced.bin"), std::string(2, '\0'));
    EXPECT_EQ(s.output("zword.bin"), std::string(3, '\0'));
    // Offset 16777215 is the last byte of the ROM, so a slice may end exactly at its end. One byte
    // more is among the failures further down.
    EXPECT_EQ(s.output("last.bin"), rom_slice(ROM_SIZE - 1, 1));
    // "+0", "4x" and "2junk" are read as 0, 4 and 2: source 0, offset 4, two bytes.
    EXPECT_EQ(s.output("numbers.bin"), rom_slice(4, 2));
}

TEST(ExtractWalk, ZeroLengthFileIsEmpty) {
    ExtractScratch s("Z empty.bin 0\n");
    ASSERT_EQ(s.walk(), 0) << s.err;
    EXPECT_TRUE(s.has_output("empty.bin"));
    EXPECT_EQ(s.output("empty.bin"), "");
}

TEST(ExtractWalk, LineFieldsStopAt4096) {
    // Song with T tracks: the pointer count is field 8 + T, which must be
    // among the first 4,096 fields even when the line goes on.
    auto song_line = [](int tracks) {
        // Eight fields stand before the track offsets, numbered 0 to 7. With 4,087 tracks the
        // pointer count is field 4095, the last one kept; with 4,088 it is field 4096 and is lost,
        // so the line fails for lack of it.
        std::string line = "S big . 0 " + std::to_string(TD_SONG_S01) + " 5 v " + std::to_string(tracks);
        for (int i = 0; i < tracks; i++) line += " 0";
        return line + " 0 extra fields after\n";
    };
    ExtractScratch fits(song_line(4087));
    EXPECT_EQ(fits.walk(), 0) << fits.err;
    ExtractScratch too_many(song_line(4088));
    EXPECT_EQ(too_many.walk(), -1);
    EXPECT_EQ(too_many.err, "Failed while writing big");
}

// ---- failures -----------------------------------------------------------------------

TEST(ExtractWalk, EveryFailureNamesTheSecondField) {
    const long fields_records = 2;
    struct Case {
        std::string line;
        std::string name;
    };
    const std::string rom_end = std::to_string(ROM_SIZE);
    const std::string s01 = std::to_string(TD_SONG_S01);
    // The name expected is the line's second field even when another field is at fault: "T t.tmpl
    // ../out.h 1" reports t.tmpl, not the output path. The slashes, backslashes, drive prefix and
    // ".." forms are all paths that would lead out of the folder they belong to.
    const std::vector<Case> cases = {
        {"P pal.pal 0", "pal.pal"},
        {"P past.pal " + std::to_string(ROM_SIZE - 2) + " 2", "past.pal"},
        {"P ../up.pal 0 1", "../up.pal"},
        {"R raw.bin 0 0", "raw.bin"},
        {"R raw.bin 0 16777215 2", "raw.bin"},
        {"R raw.bin 0 -1 1", "raw.bin"},
        {"R raw.bin 0 0 -1", "raw.bin"},
        {"R raw.bin -5 0 1", "raw.bin"},
        {"R raw.bin " + rom_end + " 0 1", "raw.bin"},
        {"R raw.bin " + std::to_string(TD_NOT_LZ) + " 0 1", "raw.bin"},
        {"R raw.bin " + std::to_string(TD_LZ_BAD_DISTANCE) + " 0 1", "raw.bin"},
        {"R raw.bin " + std::to_string(TD_LZ_TRUNCATED) + " 0 1", "raw.bin"},
        {"R raw.bin " + std::to_string(TD_LZ_SMALL_0) + " 40 3", "raw.bin"},
        {"R /abs.bin 0 0 1", "/abs.bin"},
        {"R a/../../b.bin 0 0 1", "a/../../b.bin"},
        {"R a\\..\\..\\b.bin 0 0 1", "a\\..\\..\\b.bin"},
        {"R C:b.bin 0 0 1", "C:b.bin"},
        {"S song . 0 " + s01 + " 5 v 1", "song"},
        {"S song . 0 " + s01 + " 5 v 1 0 1 0", "song"},          // one pair announced, half given
        {"S song . 0 " + s01 + " 5 v -1 0 0", "song"},
        {"S song . 0 -1 5 v 1 0 0", "song"},
        {"S song . 0 " + s01 + " -5 v 1 0 0", "song"},
        {"S song . 0 " + std::to_string(ROM_SIZE - 12) + " 5 v 1 0 0", "song"},
        {"S song . " + std::to_string(TD_NOT_LZ) + " 0 5 v 1 0 0", "song"},
        {"S ../../song . 0 " + s01 + " 5 v 1 0 0", "../../song"},
        {"S song ../.. 0 " + s01 + " 5 v 1 0 0", "song"},
        {"T t.tmpl out.h", "t.tmpl"},
        {"T t3.tmpl out.h 3", "t3.tmpl"},     // fields.bin holds 2 records
        {"T t.tmpl out.h -1", "t.tmpl"},
        {"T ../data/t.tmpl out.h 1", "../data/t.tmpl"},
        {"T missing.tmpl out.h 1", "missing.tmpl"},
        {"T t.tmpl ../out.h 1", "t.tmpl"},
        {"Z zero.bin", "zero.bin"},
        {"Z zero.bin -1", "zero.bin"},
        {"Z ../zero.bin 1", "../zero.bin"},
    };
    std::string fields;
    // Two valid records, enough for the template with one marker; t3.tmpl asks for three and so
    // runs out.
    for (long i = 0; i < fields_records; i++) fields += field_record(TD_FIELDS + 1, 0, 8, 0, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The bad line stands between two good ones, which shows both that earlier output is kept
        // and that the walk stops at the failure, as after.bin must not appear.
        ExtractScratch s("Z before.bin 1\n" + c.line + "\nZ after.bin 1\n", fields);
        s.add_template("t.tmpl", "v=~@~\n");
        s.add_template("t3.tmpl", "~@~~@~~@~");
        EXPECT_EQ(s.walk(), -1);
        EXPECT_EQ(s.err, "Failed while writing " + c.name);
        // What came before stays; nothing else is written anywhere.
        EXPECT_EQ(files_below(s.out), std::set<std::string>{"before.bin"});
        // Looking at the whole scratch folder, not just out/, catches a path such as ../up.pal,
        // which would land beside the output folder.
        EXPECT_EQ(files_below(s.root.path), (std::set<std::string>{"data/manifest.txt", "data/fields.bin",
                                                                   "data/t.tmpl", "data/t3.tmpl",
                                                                   "out/before.bin"}));
    }
}

TEST(ExtractWalk, TemplatesServeEveryLineThatNamesThem) {
    // Two templates together larger than what a run keeps: each line still
    // gets its own template's text.
    std::string big(700 * 1024, 'b');
    std::string manifest;
    std::string fields;
    // The templates take turns in three rounds, so each is asked for again after the others have
    // been used. A mix-up of kept texts would show, since the marker ends one big template and
    // starts the other.
    for (int i = 0; i < 3; i++) {
        manifest += "T big.tmpl big" + std::to_string(i) + ".txt 1\nT big2.tmpl big2_" + std::to_string(i) +
                    ".txt 1\nT small.tmpl small" + std::to_string(i) + ".txt 1\n";
        // Three records a round, one for each T line of that round.
        for (int k = 0; k < 3; k++) fields += field_record(TD_FIELDS + 1, 0, 8, 0, 0);
    }
    ExtractScratch s(manifest, fields);
    s.add_template("big.tmpl", big + "~@~");
    s.add_template("big2.tmpl", "~@~" + big);
    s.add_template("small.tmpl", "[~@~]");
    ASSERT_EQ(s.walk(), 0) << s.err;
    for (int i = 0; i < 3; i++) {
        // EXPECT_TRUE with == instead of EXPECT_EQ, so that a failure does not print two 700 KiB
        // strings.
        EXPECT_TRUE(s.output("big" + std::to_string(i) + ".txt") == big + "10") << i;
        EXPECT_TRUE(s.output("big2_" + std::to_string(i) + ".txt") == "10" + big) << i;
        EXPECT_EQ(s.output("small" + std::to_string(i) + ".txt"), "[10]");
    }
}

// A line that rewrites a template (the data folder inside the output folder)
// is seen by the T lines after it: each reads the template as it is then.
TEST(ExtractWalk, ALaterTemplateLineReadsTheRewrittenTemplate) {
    std::string fields;
    fields += field_record(TD_FIELDS + 1, 0, 8, 0, 0);
    // The single record is used up by the first line. The other two T lines announce 0 fields,
    // which is right only if they see the rewritten file: the old text still has a marker.
    ExtractScratch s("T t.tmpl a.txt 1\n"
                     "P data/t.tmpl 0 1\n"            // a palette over the template
                     "T t.tmpl b.txt 0\n"             // no marker in it now
                     "Z ./data//t.tmpl 2\n"           // the same file, spelt another way: two NULs
                     "T t.tmpl c.txt 0\n",
                     fields);
    s.add_template("t.tmpl", "v=~@~\n");
    // Must come before walk(), so that the output name data/t.tmpl and the template t.tmpl mean
    // one file.
    s.out = s.root.path;  // data/ lies inside the output folder
    ASSERT_EQ(s.walk(), 0) << s.err;
    EXPECT_EQ(s.output("a.txt"), "v=10\n");
    std::string palette = read_bytes(s.root / "b.txt");
    // rfind with start 0 can match only at the beginning, so this is a starts-with test.
    EXPECT_EQ(palette.rfind("JASC-PAL\r\n", 0), 0u) << palette;
    // The template now begins with a NUL and its text ends there, so the output is empty rather
    // than two NUL bytes.
    EXPECT_EQ(s.output("c.txt"), "");
}

// ---- progress -----------------------------------------------------------------------

TEST(ExtractWalk, ProgressEvery64LinesAndAfterTemplates) {
    std::string manifest = "# head\n#\n\n";                             // counted, never reported
    for (int i = 0; i < 60; i++) manifest += "X line" + std::to_string(i) + "\n";
    manifest += "Z z64.bin 1\n";                                       // line 64
    manifest += "   \r\nZ\n";                                          // no fields, one field: not counted
    manifest += "T t.tmpl t65.h 1\n";                                  // a template line: reported
    // The template line was 65, so 62 more lines lead to 127 and z128.bin is the 128th.
    for (int i = 0; i < 62; i++) manifest += "Q line" + std::to_string(i) + "\n";
    manifest += "Z z128.bin 0\nX tail";                                // line 128; no LF at the end
    ExtractScratch s(manifest, field_record(0, 0, 8, 0, 0));
    s.add_template("t.tmpl", "~@~");
    ASSERT_EQ(s.walk(), 0) << s.err;
    // 3 + 60 + 1 + 2 + 1 + 62 + 1 = 130. The two uncounted lines are part of this total, and the
    // tail without an LF is not, so the running count need not reach the total; the closing call
    // reports the total itself.
    uint32_t total = 130;  // LF characters
    EXPECT_EQ(s.calls, (std::vector<ProgressCall>{
                           {64, total, "z64.bin"}, {65, total, "t.tmpl"}, {128, total, "z128.bin"}, {total, total, "done"}}));
}

TEST(ExtractWalk, NoProgressAfterAFailure) {
    ExtractScratch s("T t.tmpl a.h 0\nR bad.bin 0 -1 1\n");
    s.add_template("t.tmpl", "");
    EXPECT_EQ(s.walk(), -1);
    // The template line was reported before the failure; the missing "done" call is what tells a
    // failed walk from a finished one.
    EXPECT_EQ(s.calls, (std::vector<ProgressCall>{{1, 2, "t.tmpl"}}));
}

// ---- source blocks ------------------------------------------------------------------

TEST(ExtractSources, CacheHoldsEightBlocksAndRetriesFailures) {
    SourceBlock rom = test_rom_block();
    SourceCache cache;
    SourceBlock b;
    ASSERT_EQ(get_source(rom, &cache, 0, &b), 0);
    // Offset 0 hands out the caller's own ROM memory, without a copy.
    EXPECT_EQ(b.data, rom.data);
    EXPECT_EQ(b.size, rom.size);
    // TD_NOT_LZ comes twice with another failure between: a bad block has to fail again when it is
    // asked for again, not be served from the cache.
    for (int32_t bad : {-1, static_cast<int32_t>(ROM_SIZE), static_cast<int32_t>(TD_NOT_LZ),
                        static_cast<int32_t>(TD_LZ_BAD_DISTANCE), static_cast<int32_t>(TD_NOT_LZ)}) {
        EXPECT_EQ(get_source(rom, &cache, bad, &b), -1) << bad;
    }
    // Neither the ROM nor a failed block takes up a slot, so all of them are free for the loop
    // below.
    EXPECT_EQ(cache.count, 0);

    const long smalls[] = {TD_LZ_SMALL_0, TD_LZ_SMALL_1, TD_LZ_SMALL_2, TD_LZ_SMALL_3, TD_LZ_SMALL_4,
                           TD_LZ_SMALL_5, TD_LZ_SMALL_6, TD_LZ_SMALL_7, TD_LZ_SMALL_8};
    const unsigned char* first = nullptr;
    for (int i = 0; i < MAX_CACHED_SOURCES; i++) {
        ASSERT_EQ(get_source(rom, &cache, static_cast<int32_t>(smalls[i]), &b), 0) << i;
        std::string expected = block_original("small_" + std::to_string(i));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data), b.size), expected);
        if (i == 0) first = b.data;
    }
    // The ninth block is valid but finds the cache full. It is refused and no older block is
    // dropped for it, so pointers handed out earlier stay good.
    EXPECT_EQ(get_source(rom, &cache, static_cast<int32_t>(smalls[8]), &b), -1);
    // Cached blocks are still served (the same bytes, not decompressed again), and so is the ROM.
    ASSERT_EQ(get_source(rom, &cache, static_cast<int32_t>(smalls[0]), &b), 0);
    // The same address, not just equal bytes, shows that the block was neither moved nor
    // decompressed anew.
    EXPECT_EQ(b.data, first);
    EXPECT_EQ(get_source(rom, &cache, 0, &b), 0);
    EXPECT_EQ(cache.count, MAX_CACHED_SOURCES);
}

TEST(ExtractSources, NinthBlockFailsItsLineAndEachRunStartsEmpty) {
    const long smalls[] = {TD_LZ_SMALL_0, TD_LZ_SMALL_1, TD_LZ_SMALL_2, TD_LZ_SMALL_3, TD_LZ_SMALL_4,
                           TD_LZ_SMALL_5, TD_LZ_SMALL_6, TD_LZ_SMALL_7, TD_LZ_SMALL_8, TD_LZ_SMALL_9};
    std::string eight;
    for (int i = 0; i < 8; i++) {
        eight += "R b" + std::to_string(i) + ".bin " + std::to_string(smalls[i]) + " 0 4\n";
        // If these repeated reads of the first block took slots of their own, the cache would be
        // full after four rounds and a later line would fail.
        eight += "R again" + std::to_string(i) + ".bin " + std::to_string(smalls[0]) + " 4 4\n";  // reuse
    }
    ExtractScratch s(eight + "R ninth.bin " + std::to_string(smalls[8]) + " 0 4\n");
    EXPECT_EQ(s.walk(), -1);
    EXPECT_EQ(s.err, "Failed while writing ninth.bin");
    // Eight rounds of two files, all written before the ninth block fails.
    EXPECT_EQ(files_below(s.out).size(), 16u);
    EXPECT_EQ(s.output("b7.bin"), block_original("small_7").substr(0, 4));

    // A run of eight other blocks: nothing is left over from the run before.
    std::string other;
    // Blocks 2 to 9 are eight again, but 8 and 9 were not cached in the first run; blocks left
    // over from it would leave no room for them.
    for (int i = 2; i < 10; i++) other += "R c" + std::to_string(i) + ".bin " + std::to_string(smalls[i]) + " 1 2\n";
    ExtractScratch t(other);
    ASSERT_EQ(t.walk(), 0) << t.err;
    EXPECT_EQ(t.output("c9.bin"), block_original("small_9").substr(1, 2));
}

TEST(ExtractSources, RawSliceReachesTheEndOfABlock) {
    // A block that decompresses to nothing is still valid, and a slice of 0 bytes at offset 0 fits
    // it.
    std::string empty = std::to_string(TD_LZ_EMPTY);
    std::string copies = std::to_string(TD_LZ_COPIES);
    // The block has 12,000 bytes: 11990 + 10 ends exactly there and is written, while 11991 + 10
    // is one byte too far and fails.
    ExtractScratch s("R e.bin " + empty + " 0 0\nR tail.bin " + copies + " 11990 10\nR over.bin " + copies +
                     " 11991 10\n");
    EXPECT_EQ(s.walk(), -1);
    EXPECT_EQ(s.err, "Failed while writing over.bin");
    EXPECT_EQ(s.output("e.bin"), "");
    EXPECT_EQ(s.output("tail.bin"), block_original("copies").substr(11990));
}
