// Raw DEFLATE decoder (RFC 1951).
//
// Written to be read next to the RFC and to run faster than zlib's inflate
// (bench/inflate: about 1.9 times zlib 1.2.13's speed, within a fifth of
// libdeflate's):
//   - bits are read LSB first through a 64-bit bit buffer that is refilled
//     with one unaligned 8-byte load while at least 16 input bytes remain, and
//     byte by byte near the end (zero bytes past the end, counted, so that a
//     stream that uses them is found truncated);
//   - each Huffman code is decoded with one lookup in a table indexed by the
//     next 11 (literal/length) or 8 (distance) bits; longer codes follow a
//     link to a second-level table. An entry carries everything the decoder
//     needs: the symbol's meaning, its code length and its count of extra bits;
//   - the tables of a dynamic block are built per block on the stack; the two
//     fixed-code tables are built at compile time by the same builder.
// Nothing is allocated and nothing is shared: any number of threads may
// decode at once. The decoder state is about 12 KiB of stack.
//
// The main loop ("fast") runs while at least 16 input bytes and FAST_OUT_ROOM
// output bytes remain, so it checks no bound per byte; it looks up the next
// code while a match is copied, 16 or 8 bytes at a time. The careful loop
// finishes the block with a check before every write. Both return the same
// codes:
//
//   ok            the final block ended
//   bad_block     block type 3, or a stored block whose length check fails
//   bad_counts    a dynamic block declares more than 286 length or 30 distance codes
//   bad_code      a code is over-subscribed, incomplete (other than a lone
//                 one-bit code), has no end-of-block code, or a length repeat
//                 has nothing to repeat or runs past the declared count
//   bad_symbol    a code decodes to a symbol that has no meaning (286, 287, 30, 31)
//   bad_distance  a match reaches back before the start of the output
//   no_room       the output would need more than its capacity
//   truncated     the input ended before the final block did
#include "archive/archive.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the bit buffer loads little-endian words");

namespace {

using Status = InflateStatus;  // the codes of the table above, declared in archive.h

// ---- [SECTION] decode table entries ----------------------------------------------------
//
// One 32-bit entry per table slot:
//   bits 31..16  value: the literal byte, the length or distance base, the
//                precode symbol, or for a link the second-level table's start
//   bit  15      LITERAL        a literal byte
//   bit  14      EXCEPTIONAL    not a plain literal, length or distance:
//   bit  13      LINK             the code continues in a second-level table
//   bit  12      END_OF_BLOCK     symbol 256
//                                 (EXCEPTIONAL alone: a symbol with no meaning)
//   bits 12..8   (not a link) code length + extra bits: consumed in one shift
//                (a link) the second-level table's index bits
//   bits  4..0   code length at this level (a link: the first-level bits)
// The extra bits of a length or distance are (bits & mask(total)) >> length.

constexpr uint32_t LITERAL = 0x8000;
constexpr uint32_t EXCEPTIONAL = 0x4000;
constexpr uint32_t LINK = 0x2000;
constexpr uint32_t END_OF_BLOCK = 0x1000;

constexpr unsigned entry_bits(uint32_t e) { return e & 0x1F; }
constexpr unsigned entry_total(uint32_t e) { return (e >> 8) & 0x1F; }
constexpr unsigned entry_value(uint32_t e) { return e >> 16; }

// The meaning of a symbol, before the code length is added in.
constexpr uint32_t symbol_entry(uint32_t value, unsigned extra_bits, uint32_t flags) {
    return value << 16 | extra_bits << 8 | flags;
}

constexpr int LITLEN_SYMBOLS = 288;  // 286 and 287 appear in the fixed code only
constexpr int DIST_SYMBOLS = 32;     // 30 and 31 likewise
constexpr int PRECODE_SYMBOLS = 19;
constexpr int MAX_CODE_BITS = 15;

// First-level index bits, and the largest possible table for each code with
// those bits (first level plus every second level), as counted by zlib's
// examples/enough.c for complete codes of these symbol counts.
constexpr int LITLEN_TABLE_BITS = 11;
constexpr int LITLEN_ENOUGH = 2342;
constexpr int DIST_TABLE_BITS = 8;
constexpr int DIST_ENOUGH = 402;
constexpr int PRECODE_TABLE_BITS = 7;
constexpr int PRECODE_ENOUGH = 128;

struct SymbolTables {
    uint32_t litlen[LITLEN_SYMBOLS];
    uint32_t dist[DIST_SYMBOLS];
    uint32_t precode[PRECODE_SYMBOLS];
};

// Format notes: symbols 257..285 are the lengths 3..258 and 0..29 the
// distances 1..32768, each a base plus a number of extra bits.
constexpr SymbolTables make_symbol_tables() {
    constexpr uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    constexpr uint16_t dist_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    constexpr uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    SymbolTables t{};
    for (int s = 0; s < 256; s++) t.litlen[s] = symbol_entry(s, 0, LITERAL);
    t.litlen[256] = symbol_entry(0, 0, EXCEPTIONAL | END_OF_BLOCK);
    for (int s = 257; s < 286; s++) t.litlen[s] = symbol_entry(length_base[s - 257], length_extra[s - 257], 0);
    t.litlen[286] = t.litlen[287] = symbol_entry(0, 0, EXCEPTIONAL);
    for (int s = 0; s < 30; s++) t.dist[s] = symbol_entry(dist_base[s], dist_extra[s], 0);
    t.dist[30] = t.dist[31] = symbol_entry(0, 0, EXCEPTIONAL);
    for (int s = 0; s < PRECODE_SYMBOLS; s++) t.precode[s] = symbol_entry(s, 0, 0);
    return t;
}

constexpr SymbolTables SYMBOLS = make_symbol_tables();

// ---- [SECTION] building a decode table -------------------------------------------------

constexpr uint32_t reverse_bits(uint32_t code, unsigned length) {
    uint32_t r = 0;
    for (unsigned i = 0; i < length; i++, code >>= 1) r = r << 1 | (code & 1);
    return r;
}

// Fills table (capacity `enough`) for the canonical Huffman code whose code
// lengths are lengths[0..n), symbol s meaning symbols[s]. Returns false for a
// code that is over-subscribed or incomplete, except that an incomplete code
// is accepted when allow_lone is set and it is empty or one code of one bit
// (RFC 1951 3.2.7: a block may use one distance code, or none); the unused
// slots then decode as meaningless symbols.
//
// Format notes: codes are assigned in order of length, and within a length in
// order of symbol; they enter the stream from their most significant bit, so
// the table is indexed by the bit-reversed code. A code longer than
// table_bits fills the slots of a second-level table reached from the slot of
// its first table_bits bits; all codes sharing those bits are neighbours in
// canonical order, so each second-level table is filled in one run.
constexpr bool build_table(uint32_t* table, int table_bits, int enough, const uint8_t* lengths, int n,
                           const uint32_t* symbols, bool allow_lone) {
    int count[MAX_CODE_BITS + 1] = {};  // codes of each length
    for (int s = 0; s < n; s++) count[lengths[s]]++;
    count[0] = 0;

    int left = 1;  // code space left, in units of the current length
    for (int len = 1; len <= MAX_CODE_BITS; len++) {
        left = (left << 1) - count[len];
        if (left < 0) return false;  // over-subscribed
    }
    int used = 0;  // symbols that have a code
    for (int len = 1; len <= MAX_CODE_BITS; len++) used += count[len];
    if (left > 0) {
        bool lone = used == 0 || (used == 1 && count[1] == 1);
        if (!allow_lone || !lone) return false;  // incomplete
        for (int i = 0; i < (1 << table_bits); i++) table[i] = symbol_entry(0, 0, EXCEPTIONAL) | 1;
        if (used == 0) return true;
    }

    // Symbols sorted by (length, symbol): the canonical order.
    int offset[MAX_CODE_BITS + 2] = {};
    for (int len = 1; len <= MAX_CODE_BITS; len++) offset[len + 1] = offset[len] + count[len];
    int sorted[LITLEN_SYMBOLS] = {};
    for (int s = 0; s < n; s++)
        if (lengths[s]) sorted[offset[lengths[s]]++] = s;

    const uint32_t root_size = 1u << table_bits;
    uint32_t code = 0;              // canonical code of the current symbol
    unsigned prev_len = 0;
    uint32_t prefix = ~0u;          // first-level slot of the current second-level table
    uint32_t sub_start = 0, sub_bits = 0;
    uint32_t next_free = root_size;  // where the next second-level table goes
    for (int i = 0; i < used; i++) {
        int s = sorted[i];
        unsigned len = lengths[s];
        code <<= len - prev_len;
        prev_len = len;
        uint32_t rev = reverse_bits(code, len);
        if (len <= unsigned(table_bits)) {
            uint32_t e = symbols[s] + len + (len << 8);
            for (uint32_t slot = rev; slot < root_size; slot += 1u << len) table[slot] = e;
        } else {
            uint32_t low = rev & (root_size - 1);
            if (low != prefix) {
                // A new second-level table: as many index bits as its codes need.
                // count[] holds the codes not yet placed, this one included.
                prefix = low;
                sub_bits = len - table_bits;
                int space = count[len];
                while (space < (1 << sub_bits) && table_bits + sub_bits < MAX_CODE_BITS) {
                    sub_bits++;
                    space = (space << 1) + count[table_bits + sub_bits];
                }
                sub_start = next_free;
                next_free += 1u << sub_bits;
                if (next_free > uint32_t(enough)) return false;  // cannot happen for a complete code
                table[prefix] = symbol_entry(sub_start, 0, EXCEPTIONAL | LINK) | table_bits | sub_bits << 8;
            }
            unsigned sub_len = len - table_bits;
            uint32_t e = symbols[s] + sub_len + (sub_len << 8);
            for (uint32_t slot = rev >> table_bits; slot < (1u << sub_bits); slot += 1u << sub_len)
                table[sub_start + slot] = e;
        }
        count[len]--;
        code++;
    }
    return true;
}

template <int Enough>
struct CodeTable {
    uint32_t slots[Enough];
};

struct FixedTables {
    CodeTable<LITLEN_ENOUGH> litlen;
    CodeTable<DIST_ENOUGH> dist;
};

// Format notes (RFC 1951 3.2.6): literal/length codes 0..143 have 8 bits,
// 144..255 nine, 256..279 seven, 280..287 eight; all 32 distance codes 5 bits.
constexpr FixedTables make_fixed_tables() {
    FixedTables t{};
    uint8_t lengths[LITLEN_SYMBOLS] = {};
    for (int s = 0; s < LITLEN_SYMBOLS; s++) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    build_table(t.litlen.slots, LITLEN_TABLE_BITS, LITLEN_ENOUGH, lengths, LITLEN_SYMBOLS, SYMBOLS.litlen, false);
    for (int s = 0; s < DIST_SYMBOLS; s++) lengths[s] = 5;
    build_table(t.dist.slots, DIST_TABLE_BITS, DIST_ENOUGH, lengths, DIST_SYMBOLS, SYMBOLS.dist, false);
    return t;
}

constexpr FixedTables FIXED = make_fixed_tables();

// ---- [SECTION] the bit reader ----------------------------------------------------------

constexpr uint64_t mask(unsigned n) { return (uint64_t(1) << n) - 1; }

struct Bits {
    const uint8_t* in;   // next byte to load
    const uint8_t* end;  // end of the input
    uint64_t buf = 0;    // bits not yet consumed, next bit lowest; above `count` may
                         // sit copies of the input bytes that follow (the fast refill)
    unsigned count = 0;  // valid bits in buf
    unsigned past_end = 0;  // zero bytes loaded after the input ended

    // At least 56 bits, from one 8-byte load. Needs 8 input bytes.
    inline void refill_fast() {
        uint64_t word;
        memcpy(&word, in, 8);
        buf |= word << count;
        in += (63 - count) >> 3;
        count |= 56;
    }

    // At least 56 bits, with zero bytes past the end of the input.
    inline void refill() {
        while (count < 56) {
            uint64_t byte = 0;
            if (in < end) byte = *in++;
            else past_end++;
            buf |= byte << count;
            count += 8;
        }
    }

    inline void consume(unsigned n) {
        buf >>= n;
        count -= n;
    }

    inline unsigned take(unsigned n) {  // n <= 32 and count >= n
        unsigned v = unsigned(buf & mask(n));
        consume(n);
        return v;
    }

    // True when every bit consumed so far came from the input.
    inline bool within_input() const { return past_end * 8 <= count; }
};

// Decodes one symbol's table entry; a link is followed into its
// second-level table. The returned entry's bits are not consumed yet.
inline uint32_t lookup(Bits& b, const uint32_t* table, unsigned table_bits) {
    uint32_t e = table[b.buf & mask(table_bits)];
    if (e & LINK) {
        b.consume(table_bits);
        e = table[entry_value(e) + (b.buf & mask(entry_total(e)))];
    }
    return e;
}

// Consumes a length or distance entry with its extra bits; returns the value.
inline unsigned take_value(Bits& b, uint32_t e) {
    unsigned total = entry_total(e);
    unsigned extra = unsigned(b.buf & mask(total)) >> entry_bits(e);
    b.consume(total);
    return entry_value(e) + extra;
}

// ---- [SECTION] blocks ------------------------------------------------------------------

struct Output {
    uint8_t* begin;
    uint8_t* next;
    uint8_t* end;
};

// Output room the fast loop needs per step: a 258-byte match and the up to
// 15 bytes its 16- or 8-byte copies may write past it.
constexpr size_t FAST_OUT_ROOM = 258 + 16;
// Input the fast loop needs per step: one 8-byte refill (and on entry one
// more, before the first step's).
constexpr size_t FAST_IN_ROOM = 16;

inline void copy8(uint8_t* dst, const uint8_t* src) {
    uint64_t w;
    memcpy(&w, src, 8);
    memcpy(dst, &w, 8);
}

// Copies a match of `length` bytes from `dist` back, writing up to 15 bytes
// past its end (the caller leaves room). Sequential chunks no longer than the
// distance are correct for overlapping matches: each reads finished bytes.
inline void copy_match_fast(uint8_t* out, unsigned length, unsigned dist) {
    const uint8_t* src = out - dist;
    uint8_t* stop = out + length;
    if (dist >= 16) {
        do {
            memcpy(out, src, 16);
            out += 16;
            src += 16;
        } while (out < stop);
    } else if (dist >= 8) {
        do {
            copy8(out, src);
            copy8(out + 8, src + 8);
            out += 16;
            src += 16;
        } while (out < stop);
    } else if (dist == 1) {
        uint64_t w = 0x0101010101010101ull * *src;
        do {
            memcpy(out, &w, 8);
            memcpy(out + 8, &w, 8);
            out += 16;
        } while (out < stop);
    } else {
        do *out++ = *src++;
        while (out < stop);
    }
}

Status decode_codes(Bits& b, Output& o, const uint32_t* litlen, const uint32_t* dist);

// Decodes the codes of one Huffman block up to its end-of-block code. The
// reader and writer are worked on as local copies: output bytes are written
// through a byte pointer, which the compiler must assume may alias any
// field it can reach, so fields behind the caller's references would be
// reloaded after every byte.
Status decode_block(Bits& caller_bits, Output& caller_out, const uint32_t* litlen, const uint32_t* dist) {
    Bits b = caller_bits;
    Output o = caller_out;
    Status st = decode_codes(b, o, litlen, dist);
    caller_bits = b;
    caller_out = o;
    return st;
}

inline Status decode_codes(Bits& b, Output& o, const uint32_t* litlen, const uint32_t* dist) {
    // Fast loop: bounds are checked once per step. Each step starts with at
    // least 56 bits in the buffer and the next literal/length entry looked
    // up, and ends with one refill and the following entry looked up, so
    // the table load overlaps the copy of a match.
    if (size_t(b.end - b.in) >= FAST_IN_ROOM && size_t(o.end - o.next) >= FAST_OUT_ROOM) {
        b.refill_fast();
        uint32_t e = litlen[b.buf & mask(LITLEN_TABLE_BITS)];
        do {
            if (e & LITERAL) {  // up to three literals: 3 x 15 bits, then 11 for the next lookup
                b.consume(entry_bits(e));
                *o.next++ = uint8_t(entry_value(e));
                e = litlen[b.buf & mask(LITLEN_TABLE_BITS)];
                if (e & LITERAL) {
                    b.consume(entry_bits(e));
                    *o.next++ = uint8_t(entry_value(e));
                    e = litlen[b.buf & mask(LITLEN_TABLE_BITS)];
                    if (e & LITERAL) {
                        b.consume(entry_bits(e));
                        *o.next++ = uint8_t(entry_value(e));
                        e = litlen[b.buf & mask(LITLEN_TABLE_BITS)];
                    }
                }
                b.refill_fast();  // the low bits, and so e, stay as they are
                continue;
            }
            if (e & EXCEPTIONAL) {
                if (e & LINK) {
                    b.consume(LITLEN_TABLE_BITS);
                    e = litlen[entry_value(e) + (b.buf & mask(entry_total(e)))];
                    if (e & LITERAL) {
                        b.consume(entry_bits(e));
                        *o.next++ = uint8_t(entry_value(e));
                        b.refill_fast();
                        e = litlen[b.buf & mask(LITLEN_TABLE_BITS)];
                        continue;
                    }
                }
                if (e & EXCEPTIONAL) {
                    if (!(e & END_OF_BLOCK)) return Status::bad_symbol;
                    b.consume(entry_bits(e));
                    return Status::ok;
                }
            }
            unsigned length = take_value(b, e);  // 20 bits at most
            uint32_t d = lookup(b, dist, DIST_TABLE_BITS);
            if (d & EXCEPTIONAL) return Status::bad_symbol;
            unsigned distance = take_value(b, d);  // 28 bits at most
            if (distance > size_t(o.next - o.begin)) return Status::bad_distance;
            b.refill_fast();
            e = litlen[b.buf & mask(LITLEN_TABLE_BITS)];
            copy_match_fast(o.next, length, distance);
            o.next += length;
        } while (size_t(b.end - b.in) >= FAST_IN_ROOM && size_t(o.end - o.next) >= FAST_OUT_ROOM);
    }

    // Careful loop: near the end of the input or the output.
    for (;;) {
        b.refill();
        if (!b.within_input()) return Status::truncated;
        uint32_t e = lookup(b, litlen, LITLEN_TABLE_BITS);
        if (e & LITERAL) {
            if (o.next == o.end) return Status::no_room;
            b.consume(entry_bits(e));
            *o.next++ = uint8_t(entry_value(e));
            continue;
        }
        if (e & EXCEPTIONAL) {
            if (!(e & END_OF_BLOCK)) return Status::bad_symbol;
            b.consume(entry_bits(e));
            return b.within_input() ? Status::ok : Status::truncated;
        }
        unsigned length = take_value(b, e);
        uint32_t d = lookup(b, dist, DIST_TABLE_BITS);
        if (d & EXCEPTIONAL) return Status::bad_symbol;
        unsigned distance = take_value(b, d);
        if (!b.within_input()) return Status::truncated;
        if (distance > size_t(o.next - o.begin)) return Status::bad_distance;
        if (length > size_t(o.end - o.next)) return Status::no_room;
        const uint8_t* src = o.next - distance;
        for (unsigned i = 0; i < length; i++) o.next[i] = src[i];
        o.next += length;
    }
}

// Format notes (RFC 1951 3.2.4): the rest of the current byte is skipped,
// then LEN and its one's complement NLEN (16 bits each, little-endian), then
// LEN bytes copied as they are.
Status stored_block(Bits& b, Output& o) {
    b.consume(b.count & 7);
    unsigned held = b.count >> 3;  // whole bytes in the bit buffer: give them back
    if (b.past_end > held) return Status::truncated;
    b.in -= held - b.past_end;
    b.buf = 0;
    b.count = 0;
    b.past_end = 0;
    if (b.end - b.in < 4) return Status::truncated;
    unsigned len = b.in[0] | b.in[1] << 8;
    unsigned nlen = b.in[2] | b.in[3] << 8;
    b.in += 4;
    if (len != (~nlen & 0xFFFF)) return Status::bad_block;
    if (size_t(b.end - b.in) < len) return Status::truncated;
    if (size_t(o.end - o.next) < len) return Status::no_room;
    if (len) memcpy(o.next, b.in, len);
    b.in += len;
    o.next += len;
    return Status::ok;
}

// The tables of one dynamic block.
struct DynamicTables {
    CodeTable<LITLEN_ENOUGH> litlen;
    CodeTable<DIST_ENOUGH> dist;
};

// Format notes (RFC 1951 3.2.7): HLIT (5 bits) + 257 literal/length codes,
// HDIST (5) + 1 distance codes, HCLEN (4) + 4 code length codes of 3 bits each
// in the order below, then the literal/length and distance code lengths as
// one sequence in the code length code: 0..15 a length, 16 repeats the
// previous length 3..6 times (2 extra bits), 17 repeats zero 3..10 times (3),
// 18 repeats zero 11..138 times (7).
Status read_dynamic_tables(Bits& b, DynamicTables& t) {
    static constexpr uint8_t order[PRECODE_SYMBOLS] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    b.refill();
    unsigned nlen = b.take(5) + 257;  // literal/length codes
    unsigned ndist = b.take(5) + 1;   // distance codes
    unsigned ncode = b.take(4) + 4;   // code length codes
    if (nlen > 286 || ndist > 30) return Status::bad_counts;

    uint8_t lengths[LITLEN_SYMBOLS + DIST_SYMBOLS] = {};
    for (unsigned i = 0; i < ncode; i++) {
        b.refill();
        lengths[order[i]] = uint8_t(b.take(3));
    }
    uint32_t precode[PRECODE_ENOUGH];
    if (!build_table(precode, PRECODE_TABLE_BITS, PRECODE_ENOUGH, lengths, PRECODE_SYMBOLS, SYMBOLS.precode, false))
        return Status::bad_code;

    memset(lengths, 0, sizeof lengths);
    for (unsigned i = 0; i < nlen + ndist;) {
        b.refill();  // a code (7 bits) and its extra bits (7)
        if (!b.within_input()) return Status::truncated;
        uint32_t e = precode[b.buf & mask(PRECODE_TABLE_BITS)];
        b.consume(entry_bits(e));
        unsigned sym = entry_value(e);
        if (sym < 16) {
            lengths[i++] = uint8_t(sym);
            continue;
        }
        uint8_t value = 0;  // what is repeated
        unsigned times;
        if (sym == 16) {
            if (i == 0) return Status::bad_code;
            value = lengths[i - 1];
            times = 3 + b.take(2);
        } else if (sym == 17) {
            times = 3 + b.take(3);
        } else {
            times = 11 + b.take(7);
        }
        if (i + times > nlen + ndist) return Status::bad_code;
        while (times--) lengths[i++] = value;
    }
    if (!b.within_input()) return Status::truncated;
    if (lengths[256] == 0) return Status::bad_code;  // a block must be able to end
    if (!build_table(t.litlen.slots, LITLEN_TABLE_BITS, LITLEN_ENOUGH, lengths, int(nlen), SYMBOLS.litlen, true))
        return Status::bad_code;
    if (!build_table(t.dist.slots, DIST_TABLE_BITS, DIST_ENOUGH, lengths + nlen, int(ndist), SYMBOLS.dist, true))
        return Status::bad_code;
    return Status::ok;
}

// Format notes (RFC 1951 3.2.3): each block starts with BFINAL (1 bit) and
// BTYPE (2 bits): 0 stored, 1 fixed Huffman codes, 2 dynamic codes, 3 invalid.
Status inflate_stream(Bits& b, Output& o) {
    DynamicTables dynamic;  // filled per dynamic block
    for (;;) {
        b.refill();
        if (!b.within_input()) return Status::truncated;
        unsigned final_block = b.take(1);
        unsigned type = b.take(2);
        Status st;
        if (type == 0) {
            st = stored_block(b, o);
        } else if (type == 1) {
            st = decode_block(b, o, FIXED.litlen.slots, FIXED.dist.slots);
        } else if (type == 2) {
            st = read_dynamic_tables(b, dynamic);
            if (st == Status::ok) st = decode_block(b, o, dynamic.litlen.slots, dynamic.dist.slots);
        } else {
            st = Status::bad_block;
        }
        if (st != Status::ok) return st;
        if (final_block) return b.within_input() ? Status::ok : Status::truncated;
    }
}

}  // namespace

InflateStatus inflate_raw_status(void* out, size_t out_cap, const void* in, size_t in_len, size_t* produced) {
    if (!in) in_len = 0;
    if (!out) out_cap = 0;
    auto* src = static_cast<const uint8_t*>(in);
    auto* dst = static_cast<uint8_t*>(out);
    Bits b{src, src + in_len};
    Output o{dst, dst, dst + out_cap};
    Status st = inflate_stream(b, o);
    if (produced) *produced = st == Status::ok ? size_t(o.next - o.begin) : 0;
    return st;
}

size_t inflate_raw(void* out, size_t out_cap, const void* in, size_t in_len) {
    size_t produced = 0;
    return inflate_raw_status(out, out_cap, in, in_len, &produced) == Status::ok ? produced : INFLATE_FAILED;
}
