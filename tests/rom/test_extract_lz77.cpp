// The LZ77 decoder: hand-made streams for each rule of the format, and the
// blocks the test-data compressor made (in the ROM and as separate pairs).
#include <gtest/gtest.h>

#include "extract_layout.h"
#include "support/extract_support.h"

namespace {

// On failure bytes is empty, so rc has to be checked to tell that from a block that decodes to
// nothing.
struct Decoded {
    int rc;
    std::string bytes;
};

Decoded decode(const std::string& input, size_t offset = 0) {
    std::unique_ptr<unsigned char[]> out;
    // An arbitrary mark: a failed call must leave both size and out as they were, and the checks
    // below compare against it.
    size_t size = 12345;
    int rc = lz77_decompress({reinterpret_cast<const unsigned char*>(input.data()), input.size()}, offset, &out, &size);
    if (rc != 0) {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(size, 12345u);
        return {rc, ""};
    }
    return {rc, std::string(reinterpret_cast<const char*>(out.get()), size)};
}

// Takes ints so that values from 0x80 up need no cast in the lists. Building the string byte by
// byte also keeps zeros, where a plain C string would end.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

}  // namespace

TEST(ExtractLz77, HandMadeStreams) {
    struct Case {
        const char* name;
        std::string input;
        std::string output;
    };
    // After 0x10 come three size bytes, low byte first. Each flag byte covers eight items from its
    // top bit down, and a set bit means a two-byte reference: the high four bits plus 3 give the
    // length, the other twelve plus 1 the distance. So 0x60 0x00 copies 9 bytes from distance 1,
    // and with the first 'a' that makes 10. 0x40 0x02 copies 7 from distance 3, reading bytes it
    // has just written.
    const std::vector<Case> cases = {
        {"empty block", bytes({0x10, 0, 0, 0}), ""},
        {"literals", bytes({0x10, 3, 0, 0, 0x00, 'a', 'b', 'c'}), "abc"},
        {"distance 1 repeats the last byte", bytes({0x10, 10, 0, 0, 0x40, 'a', 0x60, 0x00}), "aaaaaaaaaa"},
        {"overlapping copy repeats a pattern", bytes({0x10, 10, 0, 0, 0x10, 'a', 'b', 'c', 0x40, 0x02}),
         "abcabcabca"},
        {"a reference is cut at the size", bytes({0x10, 5, 0, 0, 0x40, 'z', 0xF0, 0x00}), "zzzzz"},
        {"decoding stops mid-group; the rest is ignored", bytes({0x10, 2, 0, 0, 0x00, 'x', 'y', 0xFF}), "xy"},
        {"no flag byte is read once done", bytes({0x10, 8, 0, 0, 0x00, '1', '2', '3', '4', '5', '6', '7', '8'}),
         "12345678"},
        {"non-overlapping copy", bytes({0x10, 7, 0, 0, 0x08, 'a', 'b', 'c', 'd', 0x00, 0x03}), "abcdabc"},
    };
    for (const Case& c : cases) {
        Decoded d = decode(c.input);
        EXPECT_EQ(d.rc, 0) << c.name;
        EXPECT_EQ(d.bytes, c.output) << c.name;
    }
}

TEST(ExtractLz77, BadStreamsFail) {
    // The reference 0x00 0x01 means distance 2 when only one byte has been written. The last entry
    // promises 16777215 bytes and supplies a single literal.
    const std::pair<const char*, std::string> cases[] = {
        {"nothing", ""},
        {"three bytes", bytes({0x10, 1, 0})},
        {"wrong type", bytes({0x11, 1, 0, 0, 0x00, 'a'})},
        {"no flag byte", bytes({0x10, 1, 0, 0})},
        {"input ends before the size", bytes({0x10, 3, 0, 0, 0x00, 'a', 'b'})},
        {"reference cut short", bytes({0x10, 4, 0, 0, 0x40, 'a', 0x00})},
        {"reference before the start", bytes({0x10, 4, 0, 0, 0x40, 'a', 0x00, 0x01})},
        {"reference first", bytes({0x10, 3, 0, 0, 0x80, 0x00, 0x00})},
        {"size beyond the input", bytes({0x10, 0xFF, 0xFF, 0xFF, 0x00, 'a'})},
    };
    for (const auto& [name, input] : cases) EXPECT_EQ(decode(input).rc, -1) << name;
}

TEST(ExtractLz77, OffsetIntoTheInput) {
    std::string input = bytes({0xAA, 0xBB, 0x10, 2, 0, 0, 0x00, 'o', 'k'});
    EXPECT_EQ(decode(input, 2).bytes, "ok");
    EXPECT_EQ(decode(input, 0).rc, -1);
    // Only three bytes are left at this offset, one fewer than the header needs.
    EXPECT_EQ(decode(input, input.size() - 3).rc, -1);
    EXPECT_EQ(decode(input, input.size()).rc, -1);
    // Past the end, an unsigned size minus offset would wrap to a huge number, so the offset has
    // to be compared first.
    EXPECT_EQ(decode(input, input.size() + 10).rc, -1);
}

TEST(ExtractLz77, RomBlocksMatchTheirOriginals) {
    SourceBlock rom = test_rom_block();
    ASSERT_EQ(rom.size, 16777216u);
    for (const TdBlock& b : TD_BLOCKS) {
        std::unique_ptr<unsigned char[]> out;
        size_t size = 0;
        ASSERT_EQ(lz77_decompress(rom, static_cast<size_t>(b.offset), &out, &size), 0) << b.name;
        std::string original = read_bytes(fixture_path(std::string("rom/blocks/") + b.name + ".bin"));
        EXPECT_EQ(size, static_cast<size_t>(b.size)) << b.name;
        // Compared as a bool so that a mismatch reports the block name instead of printing the
        // whole contents.
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(out.get()), size) == original) << b.name;
    }
    // The block at the end of the image promises more than the image holds.
    std::unique_ptr<unsigned char[]> out;
    size_t size = 0;
    EXPECT_EQ(lz77_decompress(rom, static_cast<size_t>(TD_LZ_TRUNCATED), &out, &size), -1);
    EXPECT_EQ(lz77_decompress(rom, static_cast<size_t>(TD_LZ_BAD_DISTANCE), &out, &size), -1);
}

TEST(ExtractLz77, RoundTripsOfTheTestCompressor) {
    for (const char* name : {"random_1", "random_4097", "random_70000", "two_symbols", "one_symbol", "copies"}) {
        std::string packed = read_bytes(fixture_path(std::string("rom/lz77/") + name + ".lz"));
        std::string original = read_bytes(fixture_path(std::string("rom/lz77/") + name + ".bin"));
        // Without this an empty original could match an empty result and the round trip would
        // prove nothing.
        ASSERT_FALSE(original.empty()) << name;
        Decoded d = decode(packed);
        EXPECT_EQ(d.rc, 0) << name;
        EXPECT_TRUE(d.bytes == original) << name;
    }
}
