// inflate_raw against zlib's encoder (every level and strategy, tiny and
// large inputs, stored blocks of 0 and 65535 bytes, 15-bit codes, zlib's
// farthest distance; made by Python's zlib on the host) and against
// hand-made streams for what zlib never writes: the 32768-byte distance and
// every kind of malformed header.
#include <optional>
#include <thread>

#include "archive/archive.h"
#include "archive/archive_test_util.h"

namespace {

// Bytes kept behind the capacity that inflate_raw is told of. decode fills them with 0xA5, so a
// stray write up to 64 bytes past the end shows as a failed expectation.
constexpr size_t GUARD = 64;

// Decodes `in` (copied to a buffer of exactly its size, so a sanitizer sees
// any read past it) into `capacity` bytes followed by guard bytes that must
// stay untouched. nullopt when inflate_raw fails.
std::optional<std::string> decode(const std::string& in, size_t capacity) {
    std::vector<unsigned char> input(in.begin(), in.end());
    std::vector<unsigned char> out(capacity + GUARD, 0xA5);
    size_t n = inflate_raw(out.data(), capacity, input.data(), input.size());
    // The guard is checked before the failure return, so a decoder that overruns and then reports
    // an error is caught as well.
    for (size_t i = capacity; i < out.size(); i++) EXPECT_EQ(out[i], 0xA5) << "written past the capacity at " << i;
    if (n == INFLATE_FAILED) return std::nullopt;
    EXPECT_LE(n, capacity);
    // EXPECT_LE does not stop the function, so min keeps the string within the capacity even when
    // n is too large.
    return std::string(out.begin(), out.begin() + std::min(n, capacity));
}

// Checks a valid stream: it decodes with exactly the room it needs and with
// more, fails with one byte less, and every proper prefix fails (all of
// them for short streams, an even spread for long ones).
void expect_valid(const std::string& stream, const std::string& want) {
    auto exact = decode(stream, want.size());
    // The assertion leaves only this function. The calling loop goes on with its next stream.
    ASSERT_TRUE(exact.has_value());
    EXPECT_TRUE(*exact == want);
    auto roomy = decode(stream, want.size() + 100);
    EXPECT_TRUE(roomy && *roomy == want);
    // For empty output, size() - 1 would wrap round to the largest size_t.
    if (!want.empty()) {
        EXPECT_FALSE(decode(stream, want.size() - 1).has_value());
    }
    // Up to 512 bytes the step is 1 and every cut is tried. A 20000-byte stream gets 8 cuts, 2500
    // bytes apart. The step can't become 0, since a stream over 512 bytes is divided by 64 at
    // most. An empty stream skips the division by zero and has no prefixes to try.
    const size_t prefixes = stream.size() <= 512 ? stream.size() : stream.size() < 16384 ? 64 : 8;
    const size_t step = prefixes ? stream.size() / prefixes : 1;
    for (size_t cut = 0; cut < stream.size(); cut += step)
        EXPECT_FALSE(decode(stream.substr(0, cut), want.size()).has_value()) << "prefix of " << cut << " bytes";
}

}  // namespace

TEST(Inflate, StreamsFromZlib) {
    std::vector<std::string> names = read_lines(fx("deflate/manifest.txt"));
    // Without a lower bound, an empty manifest would pass with nothing checked.
    ASSERT_GE(names.size(), 60u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        expect_valid(read_bytes(fx("deflate/" + name + ".raw")), read_bytes(fx("deflate/" + name + ".in")));
    }
    // Bytes after the final block are not looked at.
    std::string tiny = read_bytes(fx("deflate/tiny.raw"));
    EXPECT_EQ(decode(tiny + "trailing bytes", 12), "abcabcabcabc");
}

TEST(Inflate, ThreadsDecodeAtOnce) {
    const std::string stream = read_bytes(fx("deflate/mixed_l9_default.raw"));
    const std::string want = read_bytes(fx("deflate/mixed_l9_default.in"));
    // One int per thread, so no two threads write the same object. A vector<bool> would pack the
    // flags into shared words and make the additions a data race.
    std::vector<int> ok(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            // Each thread decodes into its own buffer and shares only the constant stream and
            // want. State kept between calls inside inflate_raw would show up here as a wrong
            // round.
            std::string out(want.size(), '\0');
            for (int round = 0; round < 5; round++)
                ok[t] += inflate_raw(out.data(), out.size(), stream.data(), stream.size()) == want.size() && out == want;
        });
    for (auto& t : threads) t.join();
    // Each of the four threads adds 1 for each of its five good rounds, and the joins above make
    // the counts safe to read.
    EXPECT_EQ(ok, std::vector<int>(4, 5));
}

// ---- hand-made streams -------------------------------------------------------------------

namespace {

// Writes a DEFLATE bit stream: fields LSB first, Huffman codes from their top bit.
struct BitWriter {
    std::string bytes;
    // acc gathers the bits of the unfinished byte and used counts them. Between calls used is 0 to
    // 7, because a full byte moves to bytes at once.
    unsigned acc = 0, used = 0;
    // Bits of value above count are ignored, and a count of 0 writes nothing, which the symbols
    // without extra bits rely on. For example bits(1, 1).bits(1, 2) leaves acc at 3 with 3 bits
    // used.
    BitWriter& bits(unsigned value, unsigned count) {
        for (unsigned i = 0; i < count; i++) {
            acc |= ((value >> i) & 1) << used;
            if (++used == 8) {
                bytes += char(acc);
                acc = used = 0;
            }
        }
        return *this;
    }
    // Sends the top bit first, the reverse of bits(). Code 0011 of length 4 goes out as 0, 0, 1, 1
    // and so fills an empty acc with 12.
    BitWriter& code(unsigned code, unsigned length) {
        for (unsigned i = length; i-- > 0;) bits((code >> i) & 1, 1);
        return *this;
    }
    // Pads with zero bits to the next byte. On a byte boundary it must write nothing, as 8 - 0
    // would add a whole zero byte.
    BitWriter& align() { return used ? bits(0, 8 - used) : *this; }
    // A stored block's length fields start on a byte boundary, so the bits left after its 3-bit
    // header are padded first.
    BitWriter& raw(const std::string& s) {
        align();
        bytes += s;
        return *this;
    }
    std::string done() { return align().bytes; }
};

// Entry i belongs to length symbol 257 + i: the shortest length it stands for and the number of
// extra bits added to it. The last entry gives 258 a symbol of its own, though 227 with five extra
// bits would reach it too.
const int LENGTH_BASE[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Entry i belongs to distance symbol i. The last one reaches 24577 + 8191 = 32768 with its 13
// extra bits.
const int DIST_BASE[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The fixed literal/length code (RFC 1951 3.2.6).
void fixed_symbol(BitWriter& w, int s) {
    // 'a' (97) becomes 0x30 + 97 = 0x91 in 8 bits, and 256 becomes seven zero bits. Symbols 286
    // and 287 have codes here too, which lets a test write them although they mean no length.
    if (s < 144) w.code(0x30 + s, 8);
    else if (s < 256) w.code(0x190 + s - 144, 9);
    else if (s < 280) w.code(s - 256, 7);
    else w.code(0xC0 + s - 280, 8);
}

// Searches each table from the top for the last base that is not above the value. Length 10 at
// distance 32768 gives symbol 264 without extra bits, then distance symbol 29 with 8191 in 13
// bits. The length must be 3 to 258 and the distance 1 to 32768, since a smaller value would run
// the index below 0.
void fixed_match(BitWriter& w, int length, int dist) {
    int ls = 28;
    while (LENGTH_BASE[ls] > length) ls--;
    fixed_symbol(w, 257 + ls);
    w.bits(length - LENGTH_BASE[ls], LENGTH_EXTRA[ls]);
    int ds = 29;
    while (DIST_BASE[ds] > dist) ds--;
    w.code(ds, 5);
    w.bits(dist - DIST_BASE[ds], DIST_EXTRA[ds]);
}

// Writes the 3-bit header only. The caller adds the symbols and must end the block with 256
// itself.
BitWriter fixed_block(bool final_block) {
    BitWriter w;
    w.bits(final_block, 1).bits(1, 2);
    return w;
}

// Canonical codes of the given code lengths: {code, length} per symbol.
std::vector<std::pair<unsigned, unsigned>> canonical(const std::vector<int>& lengths) {
    // Symbols of length 0 keep {0, 0}, so putting one writes nothing.
    std::vector<std::pair<unsigned, unsigned>> codes(lengths.size());
    unsigned code = 0;
    // Codes count up within a length and gain a zero bit on the way to the next. Lengths 1, 2, 2
    // give 0, 10 and 11. Nothing checks that the lengths fit together, so the broken sets below
    // pass through to the decoder.
    for (int len = 1; len <= 15; len++, code <<= 1)
        for (size_t s = 0; s < lengths.size(); s++)
            if (lengths[s] == len) codes[s] = {code++, unsigned(len)};
    return codes;
}

// One step of the code length sequence: a code length code symbol and its extra bits.
struct Step {
    int symbol;
    unsigned extra = 0, extra_bits = 0;
};

// One step per length, with no repeat codes. Lengths must stay at 12 or below, because
// dynamic_header gives 13 to 15 no code.
std::vector<Step> plain_steps(const std::vector<int>& lengths) {
    std::vector<Step> steps;
    for (int len : lengths) steps.push_back({len});
    return steps;
}

// A dynamic block header. The code length code gives the values 0..12 and
// the repeat codes 16, 17 and 18 four bits each (complete).
BitWriter dynamic_header(bool final_block, int nlen, int ndist, const std::vector<Step>& steps) {
    // The order in which DEFLATE stores the lengths of the code length code.
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    BitWriter w;
    // The counts are stored less their minimum, in five bits each. 287 literal codes and 31
    // distance codes both become 30, which still fits, so a header can declare more than the
    // format allows. 19 - 4 announces all nineteen code length entries.
    w.bits(final_block, 1).bits(2, 2).bits(nlen - 257, 5).bits(ndist - 1, 5).bits(19 - 4, 4);
    std::vector<int> precode(19, 0);
    // Thirteen values and three repeat codes make 16 codes of four bits, which use up the code
    // space exactly.
    for (int s = 0; s < 19; s++) precode[s] = s <= 12 || s >= 16 ? 4 : 0;
    for (int i = 0; i < 19; i++) w.bits(precode[order[i]], 3);
    auto codes = canonical(precode);
    for (const Step& st : steps) w.code(codes[st.symbol].first, 4).bits(st.extra, st.extra_bits);
    return w;
}

// A whole dynamic block from its code lengths, then `body` writes the codes.
template <typename Body>
std::string dynamic_block(std::vector<int> litlen, std::vector<int> dist, Body body) {
    // The format sends both sets as one sequence, literal lengths first. The vector sizes become
    // the declared counts, so litlen needs at least 257 entries and dist at least one.
    std::vector<int> all = litlen;
    all.insert(all.end(), dist.begin(), dist.end());
    BitWriter w = dynamic_header(true, int(litlen.size()), int(dist.size()), plain_steps(all));
    body(w, canonical(litlen), canonical(dist));
    return w.done();
}

// Symbols not named get length 0, meaning no code. n must be greater than the largest symbol
// named.
std::vector<int> lengths_for(std::initializer_list<std::pair<int, int>> symbol_lengths, int n) {
    std::vector<int> v(n, 0);
    for (auto [s, len] : symbol_lengths) v[s] = len;
    return v;
}

using Codes = std::vector<std::pair<unsigned, unsigned>>;
void put(BitWriter& w, const Codes& c, int s) { w.code(c[s].first, c[s].second); }

std::string pattern(size_t n) {
    std::string s(n, '\0');
    // i * 7 alone would repeat every 251 bytes. The i / 251 term shifts each run by one, so byte 0
    // is 0 and byte 251 is 1.
    for (size_t i = 0; i < n; i++) s[i] = char((i * 7 + i / 251) % 251);
    return s;
}

// An empty want is a real expectation of no output, distinct from nullopt. reason is compared only
// when want is nullopt.
struct Case {
    const char* what;
    std::string stream;
    std::optional<std::string> want;  // nullopt: must fail ...
    InflateStatus reason = InflateStatus::ok;  // ... with this reason
};

using S = InflateStatus;

std::vector<Case> hand_made_cases() {
    std::vector<Case> cases;
    const std::string far = pattern(32768);

    // The explicit length 4 is needed because the string holds NUL bytes and would otherwise end
    // at the first one. The fields are the length 0 and its complement 0xFFFF, low byte first.
    cases.push_back({"empty final stored block", BitWriter().bits(1, 1).bits(0, 2).raw(std::string("\0\0\xFF\xFF", 4)).done(), ""});
    {
        std::string body = pattern(65535);
        cases.push_back({"stored block of 65535 bytes", BitWriter().bits(1, 1).bits(0, 2).raw(std::string("\xFF\xFF\0\0", 4) + body).done(), body});
    }
    // Length 5 would need the complement 0xFFFA, but 0 is stored.
    cases.push_back({"stored length check fails", BitWriter().bits(1, 1).bits(0, 2).raw(std::string("\x05\0\0\0", 4) + "abcde").done(), std::nullopt, S::bad_block});
    // The complement of 10 is right here, so only the missing seven bytes can make it fail.
    cases.push_back({"stored block longer than the input", BitWriter().bits(1, 1).bits(0, 2).raw(std::string("\x0A\0\xF5\xFF", 4) + "abc").done(), std::nullopt, S::truncated});
    cases.push_back({"block type 3", BitWriter().bits(1, 1).bits(3, 2).done(), std::nullopt, S::bad_block});
    {
        BitWriter w = fixed_block(true);
        fixed_symbol(w, 'a');
        // The match overlaps its own output: each copied byte is the one just written, so one 'a'
        // grows to 259.
        fixed_match(w, 258, 1);
        fixed_symbol(w, 256);
        cases.push_back({"258-byte match at distance 1", w.done(), std::string(259, 'a')});
    }
    {
        BitWriter w = fixed_block(true);
        // The loop variable is unsigned because a signed char would turn bytes from 128 up into
        // negative symbols.
        for (unsigned char c : far) fixed_symbol(w, c);
        // Exactly 32768 bytes are out by now, so the match starts at the very first one.
        fixed_match(w, 10, 32768);
        fixed_symbol(w, 256);
        cases.push_back({"match at distance 32768", w.done(), far + far.substr(0, 10)});
    }
    {
        BitWriter w = fixed_block(true);
        fixed_symbol(w, 'a');
        // Only one byte has been written, so distance 2 points one byte before the output.
        fixed_match(w, 3, 2);
        fixed_symbol(w, 256);
        cases.push_back({"distance before the start", w.done(), std::nullopt, S::bad_distance});
    }
    {
        // The same match with enough input and room after it for the fast
        // loop, which checks the distance on its own.
        BitWriter w = fixed_block(true);
        fixed_symbol(w, 'a');
        fixed_match(w, 3, 2);
        for (int i = 0; i < 200; i++) fixed_symbol(w, 'b');
        fixed_symbol(w, 256);
        cases.push_back({"distance before the start in the fast loop", w.done(), std::nullopt, S::bad_distance});
    }
    {
        BitWriter w = fixed_block(true);
        fixed_symbol(w, 286);
        cases.push_back({"length symbol 286", w.done(), std::nullopt, S::bad_symbol});
    }
    {
        BitWriter w = fixed_block(true);
        fixed_symbol(w, 'a');
        // Symbol 257 has no extra bits, so the distance code follows it directly. All 32 five-bit
        // patterns can be read, but only 0 to 29 stand for distances.
        fixed_symbol(w, 257);
        w.code(30, 5);
        cases.push_back({"distance symbol 30", w.done(), std::nullopt, S::bad_symbol});
    }
    {
        // The block takes 3 + 8 + 7 = 18 bits. The six zero bits of padding read as the header of
        // another stored block, whose length fields are missing.
        BitWriter w = fixed_block(false);
        fixed_symbol(w, 'a');
        fixed_symbol(w, 256);
        cases.push_back({"no final block", w.done(), std::nullopt, S::truncated});
    }
    {
        BitWriter w = fixed_block(false);
        fixed_symbol(w, 'a');
        fixed_symbol(w, 256);
        w.bits(1, 1).bits(0, 2).raw(std::string("\x02\0\xFD\xFF", 4) + "bc");
        cases.push_back({"fixed block, then a stored one", w.done(), "abc"});
    }

    // The literal codes are a = 0, 256 = 10 and 257 = 11. A single one-bit distance code leaves
    // half its code space unused and must still be accepted.
    cases.push_back({"dynamic block with a lone one-bit distance code",
                     dynamic_block(lengths_for({{'a', 1}, {256, 2}, {257, 2}}, 258), {1},
                                   [](BitWriter& w, const Codes& l, const Codes& d) {
                                       put(w, l, 'a');
                                       put(w, l, 257);  // length 3
                                       put(w, d, 0);    // distance 1
                                       put(w, l, 256);
                                   }),
                     "aaaa"});
    // The header can't declare fewer than one distance code, so a single length of 0 says that
    // there are none.
    cases.push_back({"dynamic block without distance codes",
                     dynamic_block(lengths_for({{'a', 1}, {256, 1}}, 257), {0},
                                   [](BitWriter& w, const Codes& l, const Codes&) {
                                       for (int i = 0; i < 3; i++) put(w, l, 'a');
                                       put(w, l, 256);
                                   }),
                     "aaa"});
    cases.push_back({"length code where there are no distance codes",
                     dynamic_block(lengths_for({{'a', 1}, {256, 2}, {257, 2}}, 258), {0},
                                   [](BitWriter& w, const Codes& l, const Codes&) {
                                       put(w, l, 'a');
                                       put(w, l, 257);
                                       // Spare bits, so that the missing distance code is the
                                       // reason for the failure and not the end of the input.
                                       w.bits(0, 16);
                                   }),
                     std::nullopt, S::bad_symbol});
    // A single one-bit code is incomplete but must be accepted for the literals as well.
    cases.push_back({"lone end-of-block code",
                     dynamic_block(lengths_for({{256, 1}}, 257), {1}, [](BitWriter& w, const Codes& l, const Codes&) { put(w, l, 256); }),
                     ""});
    // The 32 zero bits after the header keep a short input from being the reason for the failure.
    auto header_only = [](std::vector<int> litlen, std::vector<int> dist) {
        return dynamic_block(litlen, dist, [](BitWriter& w, const Codes&, const Codes&) { w.bits(0, 32); });
    };
    // Three one-bit codes need one and a half times the code space.
    cases.push_back({"over-subscribed code", header_only(lengths_for({{'a', 1}, {'b', 1}, {256, 1}}, 257), {1}), std::nullopt, S::bad_code});
    // Two two-bit codes fill only half of the code space.
    cases.push_back({"incomplete code", header_only(lengths_for({{'a', 2}, {256, 2}}, 257), {1}), std::nullopt, S::bad_code});
    // The literal code is complete, so the fault lies in the distance code alone, which fills
    // three quarters.
    cases.push_back({"incomplete distance code", header_only(lengths_for({{'a', 1}, {256, 1}}, 257), {2, 2, 2}), std::nullopt, S::bad_code});
    // 'a' and 'b' form a complete code, which leaves the absent 256 as the only fault.
    cases.push_back({"no end-of-block code", header_only(lengths_for({{'a', 1}, {'b', 1}}, 257), {1}), std::nullopt, S::bad_code});
    cases.push_back({"286 codes are the most", header_only(lengths_for({{'a', 1}, {256, 1}}, 287), {1}), std::nullopt, S::bad_counts});
    // 31 codes of five bits are also incomplete, so expecting bad_counts requires the counts to be
    // checked before the codes.
    cases.push_back({"30 distance codes are the most", header_only(lengths_for({{'a', 1}, {256, 1}}, 257), std::vector<int>(31, 5)), std::nullopt, S::bad_counts});
    {
        // Code 16 copies the previous length, and there is none at the start of the sequence.
        std::vector<Step> steps = {{16, 0, 2}};  // repeat before any length
        cases.push_back({"repeat with nothing to repeat", dynamic_header(true, 257, 1, steps).bits(0, 32).done(), std::nullopt, S::bad_code});
    }
    {
        // Extra bits hold the repeat count less its minimum, 11 for code 18 and 3 for code 17. The
        // two long runs cover symbols 0 to 254, and the two ones give 255 and 256 a code. The last
        // repeat then finds only the single distance length left to fill.
        std::vector<Step> steps = {{18, 138 - 11, 7}, {18, 117 - 11, 7}, {1}, {1}, {17, 10 - 3, 3}};  // 258 + 10 > 258
        cases.push_back({"repeat past the declared count", dynamic_header(true, 257, 1, steps).bits(0, 32).done(), std::nullopt, S::bad_code});
    }
    {
        // Code length code of one code of one bit: incomplete, which RFC 1951 allows only for distances.
        BitWriter w;
        // The fields are final, dynamic, 257 literal codes, one distance code and four code length
        // entries. The first entry is 1, for symbol 16, and the other three are 0.
        w.bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4).bits(1, 3).bits(0, 9).bits(0, 32);
        cases.push_back({"incomplete code length code", w.done(), std::nullopt, S::bad_code});
    }
    return cases;
}

}  // namespace

TEST(Inflate, HandMadeStreams) {
    for (const Case& c : hand_made_cases()) {
        SCOPED_TRACE(c.what);
        if (c.want) {
            expect_valid(c.stream, *c.want);
        } else {
            // A megabyte is far more than these streams could fill, so lack of room can't be what
            // makes them fail.
            EXPECT_FALSE(decode(c.stream, 1 << 20).has_value());
            std::vector<unsigned char> out(1 << 20);
            // Starts at a value other than 0, so the check below proves that a failed call sets
            // it.
            size_t produced = 99;
            EXPECT_EQ(inflate_raw_status(out.data(), out.size(), c.stream.data(), c.stream.size(), &produced), c.reason);
            EXPECT_EQ(produced, 0u);
        }
    }
}

TEST(Inflate, NothingInNothingOut) {
    // No input is not an empty stream: without a final block the call must fail, even though there
    // is nothing to write.
    EXPECT_EQ(inflate_raw(nullptr, 0, nullptr, 0), INFLATE_FAILED);
    // A final stored block of length 0. It succeeds with a null output buffer, and its result 0
    // differs from INFLATE_FAILED.
    unsigned char stored_empty[] = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    EXPECT_EQ(inflate_raw(nullptr, 0, stored_empty, sizeof stored_empty), 0u);
}
