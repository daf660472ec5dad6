// NV12 and I420 to B, G, R, X, in 8.8 fixed point (BT.601 studio range):
//   R = 1.164 (Y - 16) + 1.596 (V - 128)
//   G = 1.164 (Y - 16) - 0.391 (U - 128) - 0.813 (V - 128)
//   B = 1.164 (Y - 16) + 2.018 (U - 128)
// each (298 (Y - 16) + chroma term + 128) >> 8, clamped to 0..255. The SSE2
// path computes exactly those sums in 32-bit lanes (pmaddwd), so it gives the
// scalar loop's bytes; its saturating packs are the clamp. I420 rows go
// through the same row code: their U and V rows interleaved into NV12's
// order a piece at a time.
#include "media/video_nv12.h"

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VIDEO_NV12_SSE2 1
#endif

namespace {

uint8_t nv12_clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Pixels [x, width) of one row; x even.
void nv12_row_scalar(const unsigned char* luma, const unsigned char* uv, unsigned char* out, int x, int width) {
    out += static_cast<size_t>(x) * 4;
    for (; x < width; x += 2) {
        int d = uv[x] - 128, e = uv[x + 1] - 128;  // U, V of this pair of pixels
        int r = 409 * e + 128, g = -100 * d - 208 * e + 128, b = 516 * d + 128;
        for (int k = 0; k < 2; k++) {
            int c = 298 * (luma[x + k] - 16);
            out[0] = nv12_clamp((c + b) >> 8);
            out[1] = nv12_clamp((c + g) >> 8);
            out[2] = nv12_clamp((c + r) >> 8);
            out[3] = 255;
            out += 4;
        }
    }
}

#ifdef VIDEO_NV12_SSE2
// The three channels of 4 pixels as 32-bit sums, shifted: y holds the 4
// pixels' Y - 16 each beside a 1 (16-bit pairs), de their U - 128, V - 128.
struct Nv12Quad {
    __m128i r, g, b;
};

Nv12Quad nv12_quad(__m128i y, __m128i de) {
    const __m128i luma_k = _mm_set1_epi32(298 | (128 << 16));  // 298 (Y - 16) + 128 * 1
    const __m128i r_k = _mm_set1_epi32(0 | (409 << 16));       // 0 U + 409 V
    const __m128i g_k = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(-100) & 0xFFFF) |
                                                         (static_cast<uint32_t>(-208) << 16)));
    const __m128i b_k = _mm_set1_epi32(516);                   // 516 U + 0 V
    __m128i c = _mm_madd_epi16(y, luma_k);
    Nv12Quad q;
    q.r = _mm_srai_epi32(_mm_add_epi32(c, _mm_madd_epi16(de, r_k)), 8);
    q.g = _mm_srai_epi32(_mm_add_epi32(c, _mm_madd_epi16(de, g_k)), 8);
    q.b = _mm_srai_epi32(_mm_add_epi32(c, _mm_madd_epi16(de, b_k)), 8);
    return q;
}

// 8 pixels: y8 their Y - 16, uv8 their 4 pairs U - 128, V - 128 (16-bit).
// Sets r, g, b to 8 clamped 16-bit values each.
void nv12_eight(__m128i y8, __m128i uv8, __m128i* r, __m128i* g, __m128i* b) {
    const __m128i one = _mm_set1_epi16(1);
    Nv12Quad lo = nv12_quad(_mm_unpacklo_epi16(y8, one), _mm_unpacklo_epi32(uv8, uv8));
    Nv12Quad hi = nv12_quad(_mm_unpackhi_epi16(y8, one), _mm_unpackhi_epi32(uv8, uv8));
    *r = _mm_packs_epi32(lo.r, hi.r);
    *g = _mm_packs_epi32(lo.g, hi.g);
    *b = _mm_packs_epi32(lo.b, hi.b);
}

// Pixels [0, width & ~15) of one row, 16 at a time; returns where it stopped.
int nv12_row_sse2(const unsigned char* luma, const unsigned char* uv, unsigned char* out, int width) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i y_bias = _mm_set1_epi16(16), uv_bias = _mm_set1_epi16(128);
    const __m128i opaque = _mm_set1_epi8(static_cast<char>(-1));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x));
        __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + x));
        __m128i r0, g0, b0, r1, g1, b1;
        nv12_eight(_mm_sub_epi16(_mm_unpacklo_epi8(yv, zero), y_bias),
                   _mm_sub_epi16(_mm_unpacklo_epi8(cv, zero), uv_bias), &r0, &g0, &b0);
        nv12_eight(_mm_sub_epi16(_mm_unpackhi_epi8(yv, zero), y_bias),
                   _mm_sub_epi16(_mm_unpackhi_epi8(cv, zero), uv_bias), &r1, &g1, &b1);
        __m128i r = _mm_packus_epi16(r0, r1), g = _mm_packus_epi16(g0, g1), b = _mm_packus_epi16(b0, b1);
        __m128i bg_lo = _mm_unpacklo_epi8(b, g), bg_hi = _mm_unpackhi_epi8(b, g);
        __m128i rx_lo = _mm_unpacklo_epi8(r, opaque), rx_hi = _mm_unpackhi_epi8(r, opaque);
        __m128i* o = reinterpret_cast<__m128i*>(out + static_cast<size_t>(x) * 4);
        _mm_storeu_si128(o + 0, _mm_unpacklo_epi16(bg_lo, rx_lo));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bg_lo, rx_lo));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bg_hi, rx_hi));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bg_hi, rx_hi));
    }
    return x;
}
#endif

// Where the chroma plane starts, or null when the buffer can't hold the picture.
const unsigned char* nv12_chroma(const unsigned char* src, size_t length, long pitch, int width, int height) {
    if (!src || width <= 0 || height <= 0 || (width | height) & 1 || pitch < width) return nullptr;
    size_t p = static_cast<size_t>(pitch);
    size_t luma_rows = length / p * 2 / 3;
    if (luma_rows < static_cast<size_t>(height)) return nullptr;
    if (length < luma_rows * p + static_cast<size_t>(height / 2) * p) return nullptr;
    return src + luma_rows * p;
}

bool nv12_convert(const unsigned char* src, size_t length, long pitch, int width, int height, unsigned char* dst,
                  bool fast) {
    const unsigned char* chroma = nv12_chroma(src, length, pitch, width, height);
    if (!chroma) return false;
    size_t p = static_cast<size_t>(pitch);
    for (int y = 0; y < height; y++) {
        const unsigned char* luma = src + static_cast<size_t>(y) * p;
        const unsigned char* uv = chroma + static_cast<size_t>(y / 2) * p;
        unsigned char* out = dst + static_cast<size_t>(y) * width * 4;
        int x = 0;
#ifdef VIDEO_NV12_SSE2
        if (fast) x = nv12_row_sse2(luma, uv, out, width);
#else
        (void)fast;
#endif
        nv12_row_scalar(luma, uv, out, x, width);
    }
    return true;
}

// I420's planes: luma rows as NV12's, then U and V, each half as many rows
// of pitch / 2 bytes. False when the buffer can't hold the picture.
bool i420_planes(const unsigned char* src, size_t length, long pitch, int width, int height, const unsigned char** u,
                 const unsigned char** v) {
    if (!src || width <= 0 || height <= 0 || (width | height) & 1 || pitch < width || pitch & 1) return false;
    size_t p = static_cast<size_t>(pitch), half = p / 2;
    size_t luma_rows = length / p * 2 / 3;
    if (luma_rows < static_cast<size_t>(height)) return false;
    size_t chroma_rows = luma_rows / 2;
    if (length < luma_rows * p + chroma_rows * half + static_cast<size_t>(height / 2) * half) return false;
    *u = src + luma_rows * p;
    *v = *u + chroma_rows * half;
    return true;
}

// n U, V pairs into uv as NV12 orders them.
void i420_interleave(const unsigned char* u, const unsigned char* v, unsigned char* uv, int n) {
    int i = 0;
#ifdef VIDEO_NV12_SSE2
    for (; i + 16 <= n; i += 16) {
        __m128i uu = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        __m128i vv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + 2 * i), _mm_unpacklo_epi8(uu, vv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + 2 * i + 16), _mm_unpackhi_epi8(uu, vv));
    }
#endif
    for (; i < n; i++) {
        uv[2 * i] = u[i];
        uv[2 * i + 1] = v[i];
    }
}

constexpr int I420_PIECE = 512;  // pixels of a row converted per interleaved piece (even)

bool i420_convert(const unsigned char* src, size_t length, long pitch, int width, int height, unsigned char* dst) {
    const unsigned char *u = nullptr, *v = nullptr;
    if (!i420_planes(src, length, pitch, width, height, &u, &v)) return false;
    size_t p = static_cast<size_t>(pitch), half = p / 2;
    unsigned char uv[I420_PIECE];
    for (int y = 0; y < height; y++) {
        const unsigned char* luma = src + static_cast<size_t>(y) * p;
        const unsigned char* u_row = u + static_cast<size_t>(y / 2) * half;
        const unsigned char* v_row = v + static_cast<size_t>(y / 2) * half;
        unsigned char* out = dst + static_cast<size_t>(y) * width * 4;
        for (int x0 = 0; x0 < width; x0 += I420_PIECE) {
            int n = width - x0 < I420_PIECE ? width - x0 : I420_PIECE;
            i420_interleave(u_row + x0 / 2, v_row + x0 / 2, uv, n / 2);
            int x = 0;
#ifdef VIDEO_NV12_SSE2
            x = nv12_row_sse2(luma + x0, uv, out + static_cast<size_t>(x0) * 4, n);
#endif
            nv12_row_scalar(luma + x0, uv, out + static_cast<size_t>(x0) * 4, x, n);
        }
    }
    return true;
}

}  // namespace

bool video_i420_to_bgrx(const unsigned char* src, size_t length, long pitch, int width, int height,
                        unsigned char* dst) {
    return i420_convert(src, length, pitch, width, height, dst);
}

bool video_nv12_to_bgrx(const unsigned char* src, size_t length, long pitch, int width, int height,
                        unsigned char* dst) {
    return nv12_convert(src, length, pitch, width, height, dst, true);
}

bool video_nv12_to_bgrx_scalar(const unsigned char* src, size_t length, long pitch, int width, int height,
                               unsigned char* dst) {
    return nv12_convert(src, length, pitch, width, height, dst, false);
}
