// SHA-1 (FIPS 180-4), in one call or in pieces.
//
// The message is walked in 64-byte blocks straight from the caller's buffer;
// only a block split between two pieces and the last one or two blocks, which
// carry the padding, are assembled in small buffers. No allocation.
//
// Two block routines: a portable one (fully unrolled, 16-word rolling
// schedule), and one using the x86 SHA extensions, chosen at run time when the
// processor has them. Both are checked against each other and against known
// digests by the tests.
#include <atomic>
#include <cstring>

#include "rom/rom.h"
#include "rom/sha_cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VORLIX_SHA1_X86 1
#endif

namespace {

using BlockFn = void (*)(uint32_t state[5], const uint8_t* data, size_t blocks);

inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

// ---- [SECTION] portable block routine ------------------------------------------------

// One round: e += rol(a,5) + f(b,c,d) + k + w; b = rol(b,30). The callers
// rotate the roles of a..e instead of moving values.
#define SHA1_W(i) (w[(i) & 15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
#define SHA1_R0(a, b, c, d, e, i) e += rol(a, 5) + (d ^ (b & (c ^ d))) + 0x5A827999u + w[i]; b = rol(b, 30)
#define SHA1_R1(a, b, c, d, e, i) e += rol(a, 5) + (d ^ (b & (c ^ d))) + 0x5A827999u + SHA1_W(i); b = rol(b, 30)
#define SHA1_R2(a, b, c, d, e, i) e += rol(a, 5) + (b ^ c ^ d) + 0x6ED9EBA1u + SHA1_W(i); b = rol(b, 30)
#define SHA1_R3(a, b, c, d, e, i) e += rol(a, 5) + (((b | c) & d) | (b & c)) + 0x8F1BBCDCu + SHA1_W(i); b = rol(b, 30)
#define SHA1_R4(a, b, c, d, e, i) e += rol(a, 5) + (b ^ c ^ d) + 0xCA62C1D6u + SHA1_W(i); b = rol(b, 30)
#define SHA1_FIVE(R, i) \
    R(a, b, c, d, e, (i)); R(e, a, b, c, d, (i) + 1); R(d, e, a, b, c, (i) + 2); \
    R(c, d, e, a, b, (i) + 3); R(b, c, d, e, a, (i) + 4)

void sha1_blocks_portable(uint32_t state[5], const uint8_t* data, size_t blocks) {
    for (; blocks > 0; blocks--, data += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; i++) w[i] = load_be32(data + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        SHA1_FIVE(SHA1_R0, 0); SHA1_FIVE(SHA1_R0, 5); SHA1_FIVE(SHA1_R0, 10);
        SHA1_R0(a, b, c, d, e, 15); SHA1_R1(e, a, b, c, d, 16); SHA1_R1(d, e, a, b, c, 17);
        SHA1_R1(c, d, e, a, b, 18); SHA1_R1(b, c, d, e, a, 19);
        SHA1_FIVE(SHA1_R2, 20); SHA1_FIVE(SHA1_R2, 25); SHA1_FIVE(SHA1_R2, 30); SHA1_FIVE(SHA1_R2, 35);
        SHA1_FIVE(SHA1_R3, 40); SHA1_FIVE(SHA1_R3, 45); SHA1_FIVE(SHA1_R3, 50); SHA1_FIVE(SHA1_R3, 55);
        SHA1_FIVE(SHA1_R4, 60); SHA1_FIVE(SHA1_R4, 65); SHA1_FIVE(SHA1_R4, 70); SHA1_FIVE(SHA1_R4, 75);
        state[0] += a; state[1] += b; state[2] += c; state[3] += d; state[4] += e;
    }
}

// ---- [SECTION] SHA extensions block routine ------------------------------------------

#ifdef VORLIX_SHA1_X86
#define SHA1_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds, group G of 20 (rounds 4G .. 4G+3). m[G % 4] holds the schedule
// words of this group; the schedule of later groups is advanced on the way:
// finishing group G+1 (msg2), adding into G+2 (xor) and starting G+3 (msg1).
template <int G>
SHA1_TARGET inline void sha1_group(__m128i& abcd, __m128i (&e)[2], __m128i (&m)[4]) {
    if constexpr (G == 0) {
        e[0] = _mm_add_epi32(e[0], m[0]);
    } else {
        e[G % 2] = _mm_sha1nexte_epu32(e[G % 2], m[G % 4]);
    }
    e[(G + 1) % 2] = abcd;
    if constexpr (G >= 3 && G <= 18) m[(G + 1) % 4] = _mm_sha1msg2_epu32(m[(G + 1) % 4], m[G % 4]);
    abcd = _mm_sha1rnds4_epu32(abcd, e[G % 2], G / 5);
    if constexpr (G >= 1 && G <= 16) m[(G + 3) % 4] = _mm_sha1msg1_epu32(m[(G + 3) % 4], m[G % 4]);
    if constexpr (G >= 2 && G <= 17) m[(G + 2) % 4] = _mm_xor_si128(m[(G + 2) % 4], m[G % 4]);
}

template <int... G>
SHA1_TARGET inline void sha1_groups(__m128i& abcd, __m128i (&e)[2], __m128i (&m)[4],
                                    const uint8_t* data, std::integer_sequence<int, G...>) {
    const __m128i swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // Groups 0..3 load their words from the block first.
    ((G < 4 ? (void)(m[G] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * G)), swap))
            : (void)0), ...);
    (sha1_group<G>(abcd, e, m), ...);
}

SHA1_TARGET void sha1_blocks_shani(uint32_t state[5], const uint8_t* data, size_t blocks) {
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0x1B);
    __m128i e0 = _mm_set_epi32((int)state[4], 0, 0, 0);
    for (; blocks > 0; blocks--, data += 64) {
        __m128i abcd_save = abcd, e_save = e0;
        __m128i e[2] = {e0, e0};
        __m128i m[4];
        sha1_groups(abcd, e, m, data, std::make_integer_sequence<int, 20>{});
        e0 = _mm_sha1nexte_epu32(e[0], e_save);
        abcd = _mm_add_epi32(abcd, abcd_save);
    }
    abcd = _mm_shuffle_epi32(abcd, 0x1B);
    _mm_storeu_si128((__m128i*)state, abcd);
    state[4] = (uint32_t)_mm_extract_epi32(e0, 3);
}

}  // namespace

bool sha_cpu_extensions() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & (1u << 29));
}

namespace {
#else
}  // namespace

bool sha_cpu_extensions() { return false; }

namespace {
#endif

std::atomic<bool> g_force_portable{false};

BlockFn pick_block_fn() {
#ifdef VORLIX_SHA1_X86
    static const bool has_sha = sha_cpu_extensions();
    if (has_sha && !g_force_portable.load(std::memory_order_relaxed)) return sha1_blocks_shani;
#endif
    return sha1_blocks_portable;
}

}  // namespace

bool sha1_uses_cpu_instructions() { return pick_block_fn() != sha1_blocks_portable; }
void sha1_force_portable(bool portable) { g_force_portable.store(portable); }

void sha1_init(Sha1* h) {
    static constexpr uint32_t initial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    memcpy(h->state, initial, sizeof initial);
    h->length = 0;
    h->used = 0;
}

void sha1_update(Sha1* h, const void* data, size_t length) {
    BlockFn blocks = pick_block_fn();
    const auto* p = static_cast<const uint8_t*>(data);
    h->length += length;
    if (h->used) {  // finish the block begun by an earlier piece
        size_t take = 64 - h->used < length ? 64 - h->used : length;
        memcpy(h->block + h->used, p, take);
        h->used += take;
        p += take;
        length -= take;
        if (h->used < 64) return;
        blocks(h->state, h->block, 1);
        h->used = 0;
    }
    size_t whole = length / 64;
    if (whole) blocks(h->state, p, whole);  // straight from the caller's buffer
    h->used = length % 64;
    if (h->used) memcpy(h->block, p + whole * 64, h->used);
}

void sha1_final(Sha1* h, uint8_t out[20]) {
    // The tail, 0x80, zeros and the 64-bit bit length: one or two more blocks.
    uint8_t tail[128] = {};
    size_t rest = h->used;
    if (rest) memcpy(tail, h->block, rest);
    tail[rest] = 0x80;
    size_t tail_len = rest < 56 ? 64 : 128;
    uint64_t bits = h->length * 8;
    for (int i = 0; i < 8; i++) tail[tail_len - 1 - i] = (uint8_t)(bits >> (8 * i));
    pick_block_fn()(h->state, tail, tail_len / 64);
    for (int i = 0; i < 5; i++) {
        out[4 * i] = (uint8_t)(h->state[i] >> 24);
        out[4 * i + 1] = (uint8_t)(h->state[i] >> 16);
        out[4 * i + 2] = (uint8_t)(h->state[i] >> 8);
        out[4 * i + 3] = (uint8_t)h->state[i];
    }
}

void sha1_digest(const void* data, size_t length, uint8_t out[20]) {
    Sha1 h;
    sha1_init(&h);
    sha1_update(&h, data, length);
    sha1_final(&h, out);
}

void sha1_digest_hex(const uint8_t digest[20], char* out) {
    static constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < 20; i++) {
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 15];
    }
    out[40] = '\0';
}

void sha1_hex(const void* data, size_t length, char* out) {
    uint8_t digest[20];
    sha1_digest(data, length, digest);
    sha1_digest_hex(digest, out);
}
