// SHA-256 (FIPS 180-4). Two block routines: a portable one with a 16-word
// rolling schedule, and one using the x86 SHA extensions (about five times
// faster), chosen at run time when the processor has them. Downloads are
// hashed as they are written, on a loopback or fast line as fast as they
// come, so the hash must not be what they wait for. Both routines are
// checked against the FIPS examples and sha256sum by the tests.
#include "rom/sha256.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/platform.h"
#include "rom/sha_cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORLIX_SHA256_X86 1
#endif

namespace {

constexpr uint32_t K[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u};

inline uint32_t ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

using BlockFn = void (*)(uint32_t state[8], const uint8_t* data, size_t blocks);

// ---- [SECTION] portable block routine ------------------------------------------------

void sha256_blocks_portable(uint32_t state[8], const uint8_t* data, size_t blocks) {
    for (; blocks > 0; blocks--, data += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; i++) w[i] = load_be32(data + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; i++) {
            if (i >= 16) {  // schedule word i, kept in a ring of 16
                uint32_t w15 = w[(i + 1) & 15], w2 = w[(i + 14) & 15];
                uint32_t s0 = ror(w15, 7) ^ ror(w15, 18) ^ (w15 >> 3);
                uint32_t s1 = ror(w2, 17) ^ ror(w2, 19) ^ (w2 >> 10);
                w[i & 15] += s0 + w[(i + 9) & 15] + s1;
            }
            uint32_t t1 = h + (ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i & 15];
            uint32_t t2 = (ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g; g = f; f = e; e = d + t1;
            d = c; c = b; b = a; a = t1 + t2;
        }
        state[0] += a; state[1] += b; state[2] += c; state[3] += d;
        state[4] += e; state[5] += f; state[6] += g; state[7] += h;
    }
}

// ---- [SECTION] SHA extensions block routine ------------------------------------------

#ifdef VORLIX_SHA256_X86
#define SHA256_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds, group G of 16 (rounds 4G .. 4G+3): sha256rnds2 does two
// rounds on the state held as ABEF and CDGH. m[G % 4] holds the schedule
// words of this group; on the way the schedule of group G+1 is finished
// (msg2, with the words the message schedule takes from seven back) and
// that of group G+3 started (msg1).
template <int G>
SHA256_TARGET inline void sha256_group(__m128i& abef, __m128i& cdgh, __m128i (&m)[4], const uint8_t* data) {
    if constexpr (G < 4) {
        const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);  // big-endian words
        m[G] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * G)), swap);
    }
    __m128i words = _mm_add_epi32(m[G % 4], _mm_loadu_si128((const __m128i*)(K + 4 * G)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
    if constexpr (G >= 3 && G <= 14) {
        __m128i seven_back = _mm_alignr_epi8(m[G % 4], m[(G + 3) % 4], 4);
        m[(G + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(m[(G + 1) % 4], seven_back), m[G % 4]);
    }
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(words, 0x0E));
    if constexpr (G >= 1 && G <= 12) m[(G + 3) % 4] = _mm_sha256msg1_epu32(m[(G + 3) % 4], m[G % 4]);
}

template <int... G>
SHA256_TARGET inline void sha256_groups(__m128i& abef, __m128i& cdgh, const uint8_t* data,
                                        std::integer_sequence<int, G...>) {
    __m128i m[4];
    (sha256_group<G>(abef, cdgh, m, data), ...);
}

SHA256_TARGET void sha256_blocks_shani(uint32_t state[8], const uint8_t* data, size_t blocks) {
    __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0xB1);        // CDAB
    __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)(state + 4)), 0x1B);  // EFGH
    __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);
    for (; blocks > 0; blocks--, data += 64) {
        __m128i abef_save = abef, cdgh_save = cdgh;
        sha256_groups(abef, cdgh, data, std::make_integer_sequence<int, 16>{});
        abef = _mm_add_epi32(abef, abef_save);
        cdgh = _mm_add_epi32(cdgh, cdgh_save);
    }
    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128((__m128i*)state, _mm_blend_epi16(feba, dchg, 0xF0));        // ABCD
    _mm_storeu_si128((__m128i*)(state + 4), _mm_alignr_epi8(dchg, feba, 8));    // EFGH
}
#endif

std::atomic<bool> g_force_portable{false};

BlockFn pick_block_fn() {
#ifdef VORLIX_SHA256_X86
    static const bool has_sha = sha_cpu_extensions();
    if (has_sha && !g_force_portable.load(std::memory_order_relaxed)) return sha256_blocks_shani;
#endif
    return sha256_blocks_portable;
}

void sha256_blocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
    if (blocks) pick_block_fn()(state, data, blocks);
}

void to_hex(const uint8_t digest[32], char* out) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 32; i++) {
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 15];
    }
    out[64] = '\0';
}

}  // namespace

bool sha256_uses_cpu_instructions() { return pick_block_fn() != sha256_blocks_portable; }
void sha256_force_portable(bool portable) { g_force_portable.store(portable); }

void sha256_reset(Sha256* h) { *h = Sha256{}; }

void sha256_update(Sha256* h, const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t used = h->length % 64;
    h->length += length;
    if (used > 0) {
        size_t take = 64 - used < length ? 64 - used : length;
        memcpy(h->block + used, p, take);
        p += take;
        length -= take;
        if (used + take < 64) return;
        sha256_blocks(h->state, h->block, 1);
    }
    sha256_blocks(h->state, p, length / 64);
    p += length / 64 * 64;
    memcpy(h->block, p, length % 64);
}

void sha256_final(Sha256* h, uint8_t out[32]) {
    // Padding: 0x80, zeros up to 56 mod 64, then the length in bits (big endian).
    uint64_t bits = h->length * 8;
    uint8_t pad[72] = {0x80};
    size_t used = h->length % 64;
    size_t pad_len = (used < 56 ? 56 : 120) - used;
    for (int i = 0; i < 8; i++) pad[pad_len + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    sha256_update(h, pad, pad_len + 8);
    for (int i = 0; i < 8; i++) {
        out[4 * i] = static_cast<uint8_t>(h->state[i] >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(h->state[i] >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(h->state[i] >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(h->state[i]);
    }
}

void sha256_final_hex(Sha256* h, char* out) {
    uint8_t digest[32];
    sha256_final(h, digest);
    to_hex(digest, out);
}

void sha256_hex(const void* data, size_t length, char* out) {
    Sha256 h;
    sha256_update(&h, data, length);
    sha256_final_hex(&h, out);
}

int sha256_file_hex(const char* path, char* out) {
    out[0] = '\0';
    PlatformFile f(platform_open_file(path, "rb"));
    if (!f) return -1;
    Sha256 h;
    static constexpr size_t CHUNK = 1 << 16;
    auto buf = std::make_unique<uint8_t[]>(CHUNK);
    size_t n;
    while ((n = fread(buf.get(), 1, CHUNK, f.get())) > 0) sha256_update(&h, buf.get(), n);
    if (ferror(f.get())) return -1;
    sha256_final_hex(&h, out);
    return 0;
}
