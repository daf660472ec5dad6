// The extractor's writers: output files, the text buffer, palettes, field
// records and templates, songs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "extract_layout.h"
#include "rom/rom.h"
#include "support/extract_support.h"

namespace {

// An iterator over a root with nothing below it equals the end iterator at once. Folders count as
// entries too, so a leftover empty folder makes this false. The root itself must exist, because
// this constructor throws when it cannot open the folder.
bool no_files_below(const std::string& root) {
    return std::filesystem::recursive_directory_iterator(std::filesystem::u8path(root)) ==
           std::filesystem::recursive_directory_iterator();
}

}  // namespace

// ---- output files -------------------------------------------------------------------

TEST(ExtractOutput, CreatesFoldersReplacesFilesAndRefusesUnsafePaths) {
    TempDir out;
    // The path mixes both separators, and the read below uses forward slashes only, so a backslash
    // must also split folders on every platform.
    ASSERT_EQ(write_output_file(out.path.c_str(), "a/b\\c/d/e/f.bin", "12345", 5), 0);
    EXPECT_EQ(read_bytes(out / "a/b/c/d/e/f.bin"), "12345");
    // The second write is shorter than the first, so a file that was not truncated would read back
    // as "92345".
    ASSERT_EQ(write_output_file(out.path.c_str(), "a/b\\c/d/e/f.bin", "9", 1), 0);
    EXPECT_EQ(read_bytes(out / "a/b/c/d/e/f.bin"), "9");
    // A null pointer is accepted when the size is 0, and the file is still created.
    ASSERT_EQ(write_output_file(out.path.c_str(), "empty", nullptr, 0), 0);
    EXPECT_TRUE(file_exists(out / "empty"));
    ASSERT_EQ(write_zero_file(out.path.c_str(), "z/zeros", 70000), 0);
    EXPECT_EQ(read_bytes(out / "z/zeros"), std::string(70000, '\0'));

    TempDir other;
    // Refused are the empty path, a root in either slash style, a ".." part anywhere (even when
    // the path would end up back inside), and a drive colon. Both writers must apply the same
    // rules.
    for (const char* bad : {"", "/x", "\\x", "..", "../x", "a/../../x", "a\\..\\x", "c:x", "a/.."}) {
        EXPECT_EQ(write_output_file(other.path.c_str(), bad, "x", 1), -1) << bad;
        EXPECT_EQ(write_zero_file(other.path.c_str(), bad, 1), -1) << bad;
    }
    std::string too_long(1100, 'n');
    EXPECT_EQ(write_output_file(other.path.c_str(), too_long.c_str(), "x", 1), -1);
    EXPECT_EQ(write_output_file(other.path.c_str(), "a/", "x", 1), -1);  // names a folder
    std::error_code ec;
    // The refused "a/" may still have left the folder a behind. It is removed here, with the error
    // code swallowing the case where it is absent, so that the last check sees only what the other
    // paths left.
    std::filesystem::remove(std::filesystem::u8path(other / "a"), ec);
    EXPECT_TRUE(no_files_below(other.path));
}

// ---- the text buffer ----------------------------------------------------------------

TEST(ExtractText, BufferGrowsByDoublingAndKeepsANul) {
    TextBuffer b;
    EXPECT_EQ(b.data, nullptr);
    text_append(&b, "%s=%d;", "a", 1);
    // The first append allocates 4096 bytes, although "a=1;" needs only 5 with its NUL.
    EXPECT_EQ(b.capacity, 4096u);
    EXPECT_STREQ(b.data, "a=1;");
    std::string big(5000, 'x');
    text_append_bytes(&b, big.data(), big.size());
    // 4 + 5000 bytes and the NUL make 5005, so a single doubling to 8192 is enough.
    EXPECT_EQ(b.capacity, 8192u);
    text_append_bytes(&b, std::string(20000, 'y').data(), 20000);
    // 5004 + 20000 is 25004, and one doubling to 16384 is still too small. The growth must
    // therefore repeat within a single append until the piece and its NUL fit.
    EXPECT_EQ(b.capacity, 32768u);
    EXPECT_EQ(b.length, 25004u);
    EXPECT_EQ(b.data[b.length], '\0');
    // A formatted piece longer than the 512-byte scratch is not cut.
    std::string name(700, 'n');
    text_append(&b, "<%s>", name.c_str());
    // The 702 are the 700 letters and the two angle brackets.
    EXPECT_EQ(b.length, 25004u + 702u);
    EXPECT_EQ(std::string(b.data + 25004), "<" + name + ">");
    EXPECT_FALSE(b.failed);
}

// ---- palettes -----------------------------------------------------------------------

TEST(ExtractPalette, WritesJascPal) {
    SourceBlock rom = test_rom_block();
    struct Case {
        long offset;
        long count;
        std::string text;
    };
    // Lines end in CR LF, and the colour count follows as the third line.
    const std::string head = "JASC-PAL\r\n0100\r\n";
    // A colour is two bytes with red in the low five bits, then green, then blue, and each part is
    // shifted left by 3, so 31 becomes 248. In the last case 160 136 32 is 20, 17 and 4 before the
    // shift, which is 0x1234 in the low 15 bits. A negative count is printed as given but yields
    // no colour lines.
    const std::vector<Case> cases = {
        {TD_PAL_TWO, 2, head + "2\r\n248 248 248\r\n248 0 0\r\n"},   // 0x7FFF, 0x001F
        {TD_PAL_TWO, 0, head + "0\r\n"},
        {TD_PAL_TWO, -5, head + "-5\r\n"},
        {-4, 2, head + "2\r\n0 0 0\r\n0 0 0\r\n"},                  // no ROM bytes before the start
        {TD_PAL_16 + 10, 3, head + "3\r\n0 0 0\r\n248 248 248\r\n160 136 32\r\n"},  // bit 15 ignored
    };
    for (const Case& c : cases) {
        TempDir out;
        ASSERT_EQ(write_palette(out.path.c_str(), "p/a.pal", rom, c.offset, c.count), 0) << c.offset;
        EXPECT_EQ(read_bytes(out / "p/a.pal"), c.text) << c.offset << " " << c.count;
    }
}

TEST(ExtractPalette, ColoursPastTheRomEndFailWithoutWriting) {
    SourceBlock rom = test_rom_block();
    TempDir out;
    // This colour takes the last two bytes of the image, the highest offset that still holds a
    // whole one.
    ASSERT_EQ(write_palette(out.path.c_str(), "last.pal", rom, ROM_SIZE - 2, 1), 0);
    const std::string& r = test_rom_bytes();
    // The expected line is worked out from the image itself, low byte first, so the test does not
    // depend on what the image happens to end with.
    unsigned w = static_cast<unsigned char>(r[ROM_SIZE - 2]) | static_cast<unsigned char>(r[ROM_SIZE - 1]) << 8;
    std::ostringstream colour;
    colour << ((w & 31) << 3) << " " << (((w >> 5) & 31) << 3) << " " << (((w >> 10) & 31) << 3) << "\r\n";
    EXPECT_EQ(read_bytes(out / "last.pal"), "JASC-PAL\r\n0100\r\n1\r\n" + colour.str());

    TempDir none;
    // The first colour here is readable and only the second is not. The call must fail as a whole
    // rather than write a shorter palette.
    EXPECT_EQ(write_palette(none.path.c_str(), "a.pal", rom, ROM_SIZE - 2, 2), -1);
    // Only half a colour is left at this offset. Past the end that is a failure, while bytes
    // before the start simply read as zero.
    EXPECT_EQ(write_palette(none.path.c_str(), "b.pal", rom, ROM_SIZE - 1, 1), -1);
    // Offset plus twice the count does not fit in 32 bits, so a range check done in that width
    // could wrap round and accept it.
    EXPECT_EQ(write_palette(none.path.c_str(), "c.pal", rom, INT32_MAX, INT32_MAX), -1);
    EXPECT_EQ(write_palette(none.path.c_str(), "d.pal", rom, 0, INT32_MAX), -1);
    EXPECT_TRUE(no_files_below(none.path));
}

TEST(ExtractPalette, LargePaletteIsWrittenWhole) {
    SourceBlock rom = test_rom_block();
    TempDir out;
    const long count = 200000;  // more text than one piece of output
    // The 200000 lines of 7 bytes and the 24-byte head make 1400024 bytes. Starting at -1 puts the
    // first colour across the start of the image, and the expected zeros need the image to hold no
    // colour in the 400000 bytes from there.
    ASSERT_EQ(write_palette(out.path.c_str(), "big.pal", rom, -1, count), 0);
    std::string expected = "JASC-PAL\r\n0100\r\n200000\r\n";
    for (long i = 0; i < count; i++) expected += "0 0 0\r\n";
    EXPECT_EQ(read_bytes(out / "big.pal"), expected);
}

// ---- field records ------------------------------------------------------------------

TEST(ExtractFields, RecordText) {
    SourceBlock rom = test_rom_block();
    struct Case {
        long offset;  // from TD_FIELDS
        // Bit 0 of flags marks a signed value and bit 1 the seven-bit form, whose top bit says
        // whether the value counts. Format 1 is hex with a sign and no padding, format 2 is hex of
        // the raw bits with at least two digits, and the others print decimal.
        int shift, width, flags, format;
        const char* text;
    };
    // Bits are taken little-endian from the byte at the offset, starting at shift. The low five
    // bits 11110 are 30, or 30 - 32 = -2 when signed. Byte 10 is 1010, so shift 1 and width 3
    // leave 101, which is 5. Format 2 shows a negative value as its 32-bit pattern, so -128
    // becomes 0xFFFFFF80, where format 1 gives -0x80.
    const Case cases[] = {
        {0, 0, 5, 1, 0, "-2"},            // signed 5-bit 11110
        {0, 0, 5, 1, 1, "-0x2"},
        {0, 0, 5, 0, 0, "30"},
        {1, 0, 8, 0, 2, "0x0A"},          // unsigned byte 10
        {1, 0, 8, 0, 1, "0xA"},
        {1, 0, 8, 0, 7, "10"},            // any other format: decimal
        {1, 0, 4, 0, 2, "0x0A"},
        {1, 1, 3, 0, 0, "5"},
        {2, 0, 32, 0, 0, "-2147483647"},  // 0x80000001: the signed flag changes nothing at 32 bits
        {2, 0, 32, 1, 0, "-2147483647"},
        {2, 0, 32, 1, 1, "-0x7FFFFFFF"},
        {2, 0, 32, 1, 2, "0x80000001"},
        {24, 0, 32, 0, 1, "-0x80000000"},
        {24, 0, 32, 0, 0, "-2147483648"},
        {6, 0, 64, 1, 0, "-2"},           // 64 bits: the low 32 are printed
        {6, 4, 60, 1, 2, "0xFFFFFFFF"},
        {6, 0, 40, 1, 2, "0xFFFFFFFE"},   // wider than 32: low 32 bits as they are
        {14, 0, 8, 2, 0, "5"},            // flagged seven-bit: 0x85 -> 5
        {15, 0, 8, 2, 0, "0"},            // 0x05: flag bit clear -> 0
        {14, 0, 8, 3, 0, "5"},
        {16, 4, 8, 0, 1, "0x23"},         // bits 4..11 of 0x1234
        {16, 12, 4, 0, 0, "1"},
        {17, 0, 16, 0, 2, "0xF012"},      // across the two words
        {18, 4, 12, 1, 0, "-1"},
        {20, 0, 8, 1, 1, "-0x80"},
        {20, 0, 8, 1, 2, "0xFFFFFF80"},
        {20, 0, 0, 1, 0, "0"},            // no bits
        {20, 4, 255, 0, 0, "8"},          // past bit 64: read on as a wider integer
    };
    for (const Case& c : cases) {
        // The record string must stay alive until format_field returns, since the call below gets
        // a pointer into it.
        std::string record = field_record(static_cast<uint32_t>(TD_FIELDS + c.offset), c.shift, c.width, c.flags, c.format);
        char text[32];
        format_field(rom, reinterpret_cast<const unsigned char*>(record.data()), text, sizeof text);
        EXPECT_STREQ(text, c.text) << "offset +" << c.offset << " shift " << c.shift << " width " << c.width;
    }
}

TEST(ExtractFields, BytesPastTheRomEndCountAsZero) {
    SourceBlock rom = test_rom_block();
    char text[32];
    // Sixteen bits from the last byte need one byte more than the image has. That missing high
    // byte reads as zero, so the result is the last byte alone.
    std::string last = field_record(ROM_SIZE - 1, 0, 16, 0, 0);
    format_field(rom, reinterpret_cast<const unsigned char*>(last.data()), text, sizeof text);
    EXPECT_EQ(std::string(text), std::to_string(static_cast<unsigned char>(test_rom_bytes()[ROM_SIZE - 1])));
    // The next byte after offset 0xFFFFFFFF would be 0 in 32-bit arithmetic, so a wrapped address
    // would read the start of the image. Shift 7 plus width 57 uses all 64 bits, and the zero
    // prints without a sign even though the field is signed.
    std::string far = field_record(0xFFFFFFFFu, 7, 57, 1, 1);
    format_field(rom, reinterpret_cast<const unsigned char*>(far.data()), text, sizeof text);
    EXPECT_STREQ(text, "0x0");
}

// ---- templates ----------------------------------------------------------------------

TEST(ExtractTemplate, MarkersTakeRecordsInOrder) {
    SourceBlock rom = test_rom_block();
    // The two records lie back to back. The first formats as 0x0A and the second as -2, so swapped
    // markers would show in the output.
    const std::string records = field_record(TD_FIELDS + 1, 0, 8, 0, 2) + field_record(TD_FIELDS, 0, 5, 1, 0);
    auto records_at = reinterpret_cast<const unsigned char*>(records.data());
    struct Case {
        std::string text;
        int count;
        const char* result;  // null: fails, writes nothing
    };
    // The number of markers must equal the record count exactly, since one too many fails just
    // like one too few. In "~@~~@~~@" two markers stand side by side and the incomplete "~@" at
    // the end is copied as text. The marker after the NUL is not counted, which is why one record
    // is enough there.
    const std::vector<Case> cases = {
        {"a=~@~;\r\nb=~@~;\r\n", 2, "a=0x0A;\r\nb=-2;\r\n"},
        {"~@~~@~~@", 2, "0x0A-2~@"},
        {"no markers\n", 0, "no markers\n"},
        {"", 0, ""},
        {std::string("x~@~y\0~@~z", 10), 1, "x0x0Ay"},  // a NUL ends the template
        {"one ~@~", 2, nullptr},
        {"~@~ two ~@~", 1, nullptr},
        {"none", 1, nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_bytes(dir / "t.tmpl", c.text);
        // This folder does not exist before the call, so the writer has to create it on success
        // and must not do so on failure.
        std::string out = dir / "out";
        int rc = fill_template(rom, dir.path.c_str(), out.c_str(), "t.tmpl", "g/x.h", records_at, c.count);
        if (c.result) {
            ASSERT_EQ(rc, 0) << c.text;
            EXPECT_EQ(read_bytes(out + "/g/x.h"), c.result);
        } else {
            EXPECT_EQ(rc, -1) << c.text;
            EXPECT_FALSE(file_exists(out)) << c.text;
        }
    }
}

TEST(ExtractTemplate, TemplateNameMustStayInTheDataFolder) {
    SourceBlock rom = test_rom_block();
    TempDir dir;
    // This file really exists one level above the data folder. The "../" names therefore fail
    // because they are refused and not because nothing is found.
    write_bytes(dir / "outside.tmpl", "x");
    std::string data = dir / "data";
    ExtractScratch::make_dirs(data);
    std::string out = dir / "out";
    for (const char* name : {"../outside.tmpl", "..\\outside.tmpl", "missing.tmpl", ""}) {
        EXPECT_EQ(fill_template(rom, data.c_str(), out.c_str(), name, "x.h", nullptr, 0), -1) << name;
    }
    EXPECT_FALSE(file_exists(out));
}

// ---- songs --------------------------------------------------------------------------

namespace {

struct SongRun {
    // The text is meaningful only when rc is 0.
    int rc;
    std::string text;
};

// Runs write_song with the fields of line over source; reads the file at path.
SongRun run_song(const std::vector<unsigned char>& source, const std::string& line,
                 const std::string& path = "sound/tr2/songs/s.s") {
    // A line holds S, the name, the folder, a field that is 0 throughout these tests, the start,
    // the length, the symbol, the track count with its positions, and the pointer count with its
    // pairs of position and target.
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<const char*> fields;
    // The pointers are collected only after words is complete. Taking them while it still grows
    // would leave them dangling, because a reallocation moves the strings.
    for (const std::string& w : words) fields.push_back(w.c_str());
    TempDir out;
    int rc = write_song({source.data(), source.size()}, out.path.c_str(), fields.data(), static_cast<int>(fields.size()));
    return {rc, read_bytes(out / path)};
}

// The data part of a song file: between the header and the song header data.
std::string song_body(const std::string& text) {
    // The marker is 13 characters long. When it is missing, npos + 13 wraps to 12, a value no real
    // match can give, and the same sum in the return line detects it.
    size_t begin = text.find("\tmAlignWord\n\n") + 13;
    size_t end = text.find("\n\tmAlignWord\nC_DECL(");
    return begin == std::string::npos + 13 || end == std::string::npos ? "?" : text.substr(begin, end - begin);
}

// The lines after the song header's symbol pointer: one per track, then the end.
std::string song_tail(const std::string& text) {
    // The 9 is the length of the searched text, so this works only for songs whose symbol is vg.
    size_t at = text.find("\tmPtr\tvg\n");
    return at == std::string::npos ? "?" : text.substr(at + 9);
}

// Returns the bytes 1 to n and then 12 zeros. The zeros leave room for what write_song needs after
// the song data, which is at least 8 bytes past start plus length.
std::vector<unsigned char> counting(int n) {
    std::vector<unsigned char> v;
    for (int i = 1; i <= n; i++) v.push_back(static_cast<unsigned char>(i));
    v.resize(v.size() + 12, 0);
    return v;
}

}  // namespace

TEST(ExtractSong, BodyLayout) {
    struct Case {
        const char* name;
        std::string line;
        std::string body;
    };
    // A .byte line holds at most 16 values and is ended early by a label or a pointer. With the
    // pairs 2 to 8 and 8 to 10, the pointer at 2 replaces bytes 3 to 6, so the text resumes with
    // 7,8 before s_L8. A target equal to the length still counts as inside, while 7 in 6 bytes
    // prints 0. A pointer at 0 covers positions 0 to 3, which hides the track label at 1 but not
    // the one at 5.
    const std::vector<Case> cases = {
        {"seventeen bytes, no labels", "S s . 0 0 17 vg 0 0",
         "\t.byte\t1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\n\t.byte\t17\n"},
        {"a label ends the line first", "S s . 0 0 6 vg 1 3 0",
         "\t.byte\t1,2,3\ns_T0:\n\t.byte\t4,5,6\n"},
        {"pointer targets get labels, a pointer stands for 4 bytes", "S s . 0 0 10 vg 0 2 2 8 8 10",
         "\t.byte\t1,2\n\tmPtr\ts_L8\n\t.byte\t7,8\ns_L8:\n\tmPtr\ts_L10\n"},
        {"a target outside the data prints 0", "S s . 0 0 6 vg 0 1 1 7",
         "\t.byte\t1\n\tmPtr\t0\n\t.byte\t6\n"},
        {"a pointer in the last three bytes still prints", "S s . 0 0 6 vg 0 1 4 -1",
         "\t.byte\t1,2,3,4\n\tmPtr\t0\n"},
        {"labels under a pointer are never printed", "S s . 0 0 8 vg 2 1 5 1 0 0",
         "s_L0:\n\tmPtr\ts_L0\n\t.byte\t5\ns_T1:\n\t.byte\t6,7,8\n"},
        {"the last pair at a position counts", "S s . 0 0 4 vg 0 2 0 1 0 2",
         "\tmPtr\ts_L2\n"},
        {"a track label wins over a pointer target", "S s . 0 0 4 vg 1 2 1 0 2",
         "\tmPtr\ts_T0\n"},
        {"start moves the data", "S s . 0 2 3 vg 0 0", "\t.byte\t3,4,5\n"},
        {"no data", "S s . 0 0 0 vg 1 0 0", ""},
    };
    for (const Case& c : cases) {
        SongRun r = run_song(counting(20), c.line);
        ASSERT_EQ(r.rc, 0) << c.name;
        EXPECT_EQ(song_body(r.text), c.body) << c.name;
    }
}

TEST(ExtractSong, TrackPointersAndTheSongHeader) {
    std::vector<unsigned char> data = counting(9);  // 1..9 then zeros
    data[12] = 0xA1;                                // the next 4-byte boundary after 9 bytes is 12
    data[13] = 0xB2;
    data[14] = 0xC3;
    data[15] = 0xD4;
    // Tracks at 2, 2 (the later one names the position), 9 (= length) and 50 (outside).
    SongRun r = run_song(data, "S s . 0 0 9 vg 4 2 2 9 50 0");
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(song_body(r.text), "\t.byte\t1,2\ns_T1:\n\t.byte\t3,4,5,6,7,8,9\n");
    // The four bytes set above must appear here, which shows that the header is read from the
    // rounded-up position 12 and not from 9.
    EXPECT_NE(r.text.find("C_DECL(s):\n\t.byte\t161,178,195,212\n\n\tmAlignWord\n\tmPtr\tvg\n"), std::string::npos);
    EXPECT_EQ(song_tail(r.text), "\tmPtr\ts_T1\n\tmPtr\ts_T1\n\tmPtr\ts_T2\n\tmPtr\t0\n\n\t.end\n");
}

TEST(ExtractSong, S01FromTheRom) {
    // The symbol is vg0, and the whole text is compared, so this test fixes the order of the
    // sections that song_body and song_tail only cut out.
    std::string line = "S s01 . 0 " + std::to_string(TD_SONG_S01) + " 5 vg0 1 0 0";
    const std::string& rom = test_rom_bytes();
    std::vector<unsigned char> source(rom.begin(), rom.end());
    SongRun r = run_song(source, line, "sound/tr2/songs/s01.s");
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.text,
              "\t.include \"asm/macros/c_decl.inc\"\n\t.include \"asm/macros/portable.inc\"\n\n"
              "\tmSectionRodata\n\t.global\tC_DECL(s01)\n\tmAlignWord\n\n"
              "s01_T0:\n\t.byte\t1,2,3,4,5\n\n"
              "\tmAlignWord\nC_DECL(s01):\n\t.byte\t10,0,128,144\n\n"
              "\tmAlignWord\n\tmPtr\tvg0\n\tmPtr\ts01_T0\n\n\t.end\n");
}

TEST(ExtractSong, FolderAndLongNames) {
    // The folder field goes between the songs folder and the file name, while "." in the other
    // tests adds nothing.
    EXPECT_EQ(run_song(counting(1), "S s bgm/slow 0 0 1 vg 0 0", "sound/tr2/songs/bgm/slow/s.s").rc, 0);
    EXPECT_NE(run_song(counting(1), "S s bgm/slow 0 0 1 vg 0 0", "sound/tr2/songs/bgm/slow/s.s").text, "");

    // A long name is written whole in the header; labels are cut to 159 characters.
    std::string part(89, 'n');
    std::string name = part + "/" + part + "/" + part + "/" + part + "/" + part;  // 449 characters
    // The path is 16 + 449 + 2 = 467 characters and still fits. The name is split into parts of 89
    // because file systems commonly limit a single path part to 255.
    SongRun r = run_song(counting(4), "S " + name + " . 0 0 4 vg 1 0 0", "sound/tr2/songs/" + name + ".s");
    ASSERT_EQ(r.rc, 0);
    EXPECT_NE(r.text.find("\t.global\tC_DECL(" + name + ")\n"), std::string::npos);
    // The cut applies to the finished label, so at this length the _T0 ending is lost and only the
    // first 159 characters of the name remain.
    EXPECT_NE(r.text.find("\n" + name.substr(0, 159) + ":\n"), std::string::npos);
    EXPECT_NE(r.text.find("C_DECL(" + name + "):\n"), std::string::npos);

    // An output path that would not fit in 511 characters fails instead of being cut.
    std::string longer(500, 'm');
    // Here 16 + 500 + 2 is 518, too long even before the output folder is counted. The path "x" is
    // a dummy, as only the return code matters.
    EXPECT_EQ(run_song(counting(4), "S " + longer + " . 0 0 4 vg 0 0", "x").rc, -1);
}

TEST(ExtractSong, ChecksOfTheFields) {
    std::vector<unsigned char> data = counting(4);  // 16 bytes
    const char* failing[] = {
        "S s . 0 0 4 vg 0",          // fewer than nine fields
        "S s . 0 0 4 vg 1 0",        // no pointer count after the track
        "S s . 0 0 4 vg 0 1 0",      // one pair announced, half given
        "S s . 0 0 4 vg -1 0 0",
        "S s . 0 0 4 vg 0 -1 0",
        "S s . 0 -1 4 vg 0 0",
        "S s . 0 0 -1 vg 0 0",
        "S s . 0 5 4 vg 0 0",        // start + length + 8 = 17 > 16
        "S s . 0 0 9 vg 0 0",
        "S s .. 0 0 4 vg 0 0",       // the path would leave the songs folder
        "S ../s . 0 0 4 vg 0 0",
    };
    // Counts, start and length are checked against the fields given and the 16 source bytes. A
    // length of 9 from 0 needs 17 and fails.
    for (const char* line : failing) EXPECT_EQ(run_song(data, line).rc, -1) << line;
    // 4 + 4 + 8 is exactly 16, so the limit itself is allowed.
    EXPECT_EQ(run_song(data, "S s . 0 4 4 vg 0 0").rc, 0);  // exactly fits
}
