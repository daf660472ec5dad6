// Spans, glyphs and tints written straight into a 32-bit target, each with
// the arithmetic of the SDL 2 routine it replaces (raster.h). Costs: a
// triangle is one division pair per edge and row plus a fill of the span
// (SDL tests every pixel of the bounding box); a glyph goes four pixels at
// a time and skips the fours it leaves alone; a tint is one pass over its
// rectangle.
#include "ui/raster.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
// Loops written a second time for AVX2, eight pixels a step: taken when the
// processor has it (asked once), with the same arithmetic lane for lane.
#define RASTER_AVX2 1
#define RASTER_AVX2_TARGET __attribute__((target("avx2")))
#endif

static bool g_raster_avx2_allowed = true;

bool raster_allow_avx2(bool allow) {
    bool before = g_raster_avx2_allowed;
    g_raster_avx2_allowed = allow;
    return before;
}

// Flag: the AVX2 loops may run.
static bool raster_avx2() {
#if defined(RASTER_AVX2)
    static const bool present = __builtin_cpu_supports("avx2");
    return present && g_raster_avx2_allowed;
#else
    return false;
#endif
}

bool raster_intersect(const SDL_Rect& a, const SDL_Rect& b, SDL_Rect* out) {
    if (a.w <= 0 || a.h <= 0 || b.w <= 0 || b.h <= 0) {
        *out = SDL_Rect{0, 0, 0, 0};
        return false;
    }
    int x0 = std::max(a.x, b.x), x1 = std::min(a.x + a.w, b.x + b.w);
    int y0 = std::max(a.y, b.y), y1 = std::min(a.y + a.h, b.y + b.h);
    *out = SDL_Rect{x0, y0, x1 - x0, y1 - y0};
    return out->w > 0 && out->h > 0;
}

// ---- [SECTION] pixel formulas --------------------------------------------------------

// SDL's per-pixel alpha blend of an ARGB8888 source onto a 32-bit target
// with the same colour layout (BlitRGBtoRGBPixelAlphaMMX): a transparent
// source leaves the target, an opaque one replaces it; otherwise every byte,
// alpha included, is (s * m >> 8) + (d * (255 - a) >> 8) with m = a for the
// colours and 255 for alpha.
static inline uint32_t raster_pixel_alpha(uint32_t s, uint32_t d) {
    uint32_t a = s >> 24;
    if (a == 0) return d;
    if (a == 255) return s;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t m = shift == 24 ? 255 : a;
        uint32_t v = ((s >> shift & 255) * m >> 8) + ((d >> shift & 255) * (255 - a) >> 8);
        out |= (v > 255 ? 255 : v) << shift;
    }
    return out;
}

// SDL's generic blitter from ARGB8888 with colour and alpha modulation and
// blending (SDL_Blit_ARGB8888_ARGB8888_Modulate_Blend, and its XRGB8888
// twin, which writes no alpha), for a white source pixel of alpha sa.
struct RasterModulate {
    uint32_t r, g, b, a;
    bool has_alpha;
    inline uint32_t blend(uint32_t sa, uint32_t d) const {
        sa = sa * a / 255;
        uint32_t sr = r, sg = g, sb = b;
        if (sa < 255) {
            sr = sr * sa / 255;
            sg = sg * sa / 255;
            sb = sb * sa / 255;
        }
        uint32_t keep = 255 - sa;
        uint32_t dr = sr + keep * (d >> 16 & 255) / 255;
        uint32_t dg = sg + keep * (d >> 8 & 255) / 255;
        uint32_t db = sb + keep * (d & 255) / 255;
        uint32_t out = dr << 16 | dg << 8 | db;
        if (has_alpha) out |= (sa + keep * (d >> 24) / 255) << 24;
        return out;
    }
};

// ---- [SECTION] spans -----------------------------------------------------------------

#if defined(RASTER_AVX2)
// raster_fill_span's stores, eight pixels at a time; returns how many it wrote.
RASTER_AVX2_TARGET static int raster_fill_span_avx2(uint32_t* d, int n, uint32_t pixel) {
    const __m256i v = _mm256_set1_epi32(int(pixel));
    int i = 0;
    while (i < n && (reinterpret_cast<uintptr_t>(d + i) & 31) != 0) d[i++] = pixel;
    for (; i + 32 <= n; i += 32) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 8), v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 16), v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 24), v);
    }
    for (; i + 8 <= n; i += 8) _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), v);
    return i;
}
#endif

// row[x0, x1) set to pixel. A span of four or more starts and ends with an
// unaligned store of four (the stores may overlap: they write the same
// value) and between them aligned, unrolled stores (eight pixels a store
// with AVX2 on a long span): twice as fast on a long span as the loop
// std::fill compiles to, and no pixel-by-pixel head or tail on the short
// spans of a panel's edges.
static inline void raster_fill_span(uint32_t* row, int x0, int x1, uint32_t pixel) {
    uint32_t* d = row + x0;
    int n = x1 - x0;
#if defined(__SSE2__)
    if (n >= 4) {
        const __m128i v = _mm_set1_epi32(int(pixel));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 4), v);
        if (n <= 8) return;
        // [from, to): whole aligned fours after the first four and before the last.
        int from = 4 - int((reinterpret_cast<uintptr_t>(d) >> 2) & 3), to = n - 4, i = from;
#if defined(RASTER_AVX2)
        if (n >= 64 && raster_avx2()) i += raster_fill_span_avx2(d + i, to - i, pixel);
#endif
        for (; i + 16 <= to; i += 16) {
            _mm_store_si128(reinterpret_cast<__m128i*>(d + i), v);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 4), v);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 8), v);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 12), v);
        }
        for (; i + 4 <= to; i += 4) _mm_store_si128(reinterpret_cast<__m128i*>(d + i), v);
        if (i < to) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + to - 4), v);
        return;
    }
#endif
    for (int i = 0; i < n; i++) d[i] = pixel;
}

// ---- [SECTION] triangles -------------------------------------------------------------

// Format notes: SDL works in fixed point with one fractional bit (a vertex
// at whole pixel p is 2p, a pixel centre 2p + 1) and fills the pixels of the
// bounding box, cut to the target and its clip, whose centre gives every
// edge function w + bias >= 0, with the functions signed so that the inside
// is positive and a bias of -1 on edges that are neither top nor left.
// Along a row each edge function is linear in x, so the pixels that pass
// are one interval: solved here per edge and row instead of tested.
namespace {

// An edge function along the rows, held as floor(at / |step|) and its
// remainder, which move by fixed amounts from row to row: the same
// quotients as dividing on every row, without the division.
struct RasterEdge {
    int64_t step;        // change of the function from one pixel to the next
    int64_t at;          // value at column 0 of the current row, bias included
    int64_t q, r;        // at = q * |step| + r, 0 <= r < |step| (when step != 0)
    int64_t dq, dr;      // the same split of the change from one row to the next
    int64_t dy;          // that change
};

int64_t floor_div(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t cross(const RasterPoint& a, const RasterPoint& b, int64_t cx, int64_t cy) {
    return int64_t(b.x - a.x) * (cy - a.y) - int64_t(b.y - a.y) * (cx - a.x);
}

bool top_left(const RasterPoint& a, const RasterPoint& b, bool clockwise) {
    if (clockwise) return (a.y == b.y && a.x < b.x) || b.y < a.y;
    return (a.y == b.y && b.x < a.x) || a.y < b.y;
}

// One triangle's rows, top to bottom: box is the rows and columns SDL
// visits (empty when it draws nothing), next() the span of the next row.
struct RasterStepper {
    SDL_Rect box;
    RasterEdge e[3];

    bool start(const RasterTarget& t, const RasterPoint (&p)[3]) {
        box = SDL_Rect{0, 0, 0, 0};
        RasterPoint d[3];
        for (int i = 0; i < 3; i++) d[i] = RasterPoint{p[i].x * 2, p[i].y * 2};
        int64_t area = cross(d[0], d[1], d[2].x, d[2].y);
        if (area == 0) return false;
        bool clockwise = area > 0;
        int min_x = std::min({d[0].x, d[1].x, d[2].x}), max_x = std::max({d[0].x, d[1].x, d[2].x});
        int min_y = std::min({d[0].y, d[1].y, d[2].y}), max_y = std::max({d[0].y, d[1].y, d[2].y});
        box = SDL_Rect{min_x >> 1, min_y >> 1, (max_x - min_x) >> 1, (max_y - min_y) >> 1};
        if (!raster_intersect(box, SDL_Rect{0, 0, t.w, t.h}, &box) || !raster_intersect(box, t.clip, &box)) return false;
        // Edges in SDL's order: w0 on d1 -> d2, w1 on d2 -> d0, w2 on d0 -> d1.
        const int ends[3][2] = {{1, 2}, {2, 0}, {0, 1}};
        int64_t sign = clockwise ? 1 : -1;
        for (int i = 0; i < 3; i++) {
            const RasterPoint& a = d[ends[i][0]];
            const RasterPoint& b = d[ends[i][1]];
            int64_t bias = top_left(a, b, clockwise) ? 0 : -1;
            RasterEdge& E = e[i];
            E.step = sign * -2 * int64_t(b.y - a.y);
            E.dy = sign * 2 * int64_t(b.x - a.x);
            E.at = sign * cross(a, b, 1, 2 * int64_t(box.y) + 1) + bias;
            int64_t m = E.step < 0 ? -E.step : E.step;
            if (m) {
                E.q = floor_div(E.at, m);
                E.r = E.at - E.q * m;
                E.dq = floor_div(E.dy, m);
                E.dr = E.dy - E.dq * m;
            }
        }
        return true;
    }

    // The next row's pixels [*x0, *x1); false when it has none.
    bool next(int* x0, int* x1) {
        int64_t lo = box.x, hi = int64_t(box.x) + box.w - 1;  // inclusive
        for (RasterEdge& edge : e) {
            // edge.at + edge.step * x >= 0
            if (edge.step > 0) lo = std::max(lo, -edge.q);
            else if (edge.step < 0) hi = std::min(hi, edge.q);
            else if (edge.at < 0) hi = lo - 1;
            edge.at += edge.dy;
            if (edge.step != 0) {
                int64_t m = edge.step < 0 ? -edge.step : edge.step;
                edge.q += edge.dq;
                edge.r += edge.dr;
                if (edge.r >= m) {
                    edge.r -= m;
                    edge.q++;
                }
            }
        }
        *x0 = int(lo);
        *x1 = int(hi) + 1;
        return lo <= hi;
    }
};

// Calls span(row, x0, x1) for every row of the triangle that has pixels,
// x1 exclusive.
template <typename Span>
void raster_triangle_spans(const RasterTarget& t, const RasterPoint (&p)[3], Span span) {
    RasterStepper st;
    if (!st.start(t, p)) return;
    for (int y = st.box.y, x0, x1; y < st.box.y + st.box.h; y++) {
        if (st.next(&x0, &x1)) span(t.pixels + size_t(y) * size_t(t.pitch), x0, x1);
    }
}

}  // namespace

void raster_fill_rect(const RasterTarget& t, SDL_Rect r, uint32_t pixel) {
    if (!raster_intersect(r, t.clip, &r)) return;
    for (int y = r.y; y < r.y + r.h; y++) {
        raster_fill_span(t.pixels + size_t(y) * size_t(t.pitch), r.x, r.x + r.w, pixel);
    }
}

void raster_blend_rect(const RasterTarget& t, SDL_Rect r, Color c) {
    if (!raster_intersect(r, t.clip, &r)) return;
    uint32_t a = c.a, inva = 255 - a;
    // SDL's DRAW_MUL: a product of two bytes divided by 255, truncated.
    uint32_t add = (uint32_t(c.r) * a / 255) << 16 | (uint32_t(c.g) * a / 255) << 8 | uint32_t(c.b) * a / 255;
    if (t.has_alpha) add |= a << 24;
    uint32_t keep_mask = t.has_alpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
    for (int y = r.y; y < r.y + r.h; y++) {
        uint32_t* d = t.pixels + size_t(y) * size_t(t.pitch) + r.x;
        int i = 0;
#if defined(__SSE2__)
        // x / 255 for x up to 255 * 255 is (x * 0x8081) >> 23, in 16-bit lanes.
        const __m128i zero = _mm_setzero_si128();
        const __m128i mult = _mm_set1_epi16(short(inva)), by255 = _mm_set1_epi16(short(0x8081));
        const __m128i plus = _mm_set1_epi32(int(add)), mask = _mm_set1_epi32(int(keep_mask));
        for (; i + 4 <= r.w; i += 4) {
            __m128i p = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), mask);
            __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), mult);
            __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), mult);
            lo = _mm_srli_epi16(_mm_mulhi_epu16(lo, by255), 7);
            hi = _mm_srli_epi16(_mm_mulhi_epu16(hi, by255), 7);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_add_epi8(_mm_packus_epi16(lo, hi), plus));
        }
#endif
        for (; i < r.w; i++) {
            uint32_t p = d[i] & keep_mask, out = 0;
            for (int shift = 0; shift < 32; shift += 8) out |= ((p >> shift & 255) * inva / 255) << shift;
            d[i] = out + add;
        }
    }
}

void raster_fill_triangle(const RasterTarget& t, const RasterPoint (&p)[3], uint32_t pixel) {
    raster_triangle_spans(t, p, [pixel](uint32_t* row, int x0, int x1) { raster_fill_span(row, x0, x1, pixel); });
}

void raster_fill_triangle_stack(const RasterTarget& t, const RasterPoint (*p)[3], const uint32_t* pixels, int n) {
    RasterStepper st[RASTER_STACK_MAX];
    int top = INT_MAX, bottom = INT_MIN;
    if (n > RASTER_STACK_MAX) n = RASTER_STACK_MAX;
    for (int i = 0; i < n; i++) {
        if (!st[i].start(t, p[i])) continue;
        top = std::min(top, st[i].box.y);
        bottom = std::max(bottom, st[i].box.y + st[i].box.h);
    }
    for (int y = top; y < bottom; y++) {
        int x0[RASTER_STACK_MAX], x1[RASTER_STACK_MAX];
        for (int i = 0; i < n; i++) {
            x0[i] = x1[i] = 0;
            if (y >= st[i].box.y && y < st[i].box.y + st[i].box.h) st[i].next(&x0[i], &x1[i]);
        }
        // Spans drawn one after the other in the same colour that touch or
        // overlap are one span (a quad's two triangles): m of them, in order.
        int m = 0;
        uint32_t colour[RASTER_STACK_MAX];
        for (int i = 0; i < n; i++) {
            if (x0[i] >= x1[i]) continue;
            if (m > 0 && colour[m - 1] == pixels[i] && x0[i] <= x1[m - 1] && x0[m - 1] <= x1[i]) {
                x0[m - 1] = std::min(x0[m - 1], x0[i]);
                x1[m - 1] = std::max(x1[m - 1], x1[i]);
                continue;
            }
            x0[m] = x0[i];
            x1[m] = x1[i];
            colour[m++] = pixels[i];
        }
        // Last drawn first; each later span already written is cut out of the earlier ones.
        uint32_t* row = t.pixels + size_t(y) * size_t(t.pitch);
        for (int i = m - 1; i >= 0; i--) {
            // The parts of [x0[i], x1[i]) that no later span covers, left to right.
            int from = x0[i];
            while (from < x1[i]) {
                int to = x1[i];
                bool moved = false;
                for (int j = i + 1; j < m; j++) {
                    if (x0[j] <= from && from < x1[j]) {  // covered here: skip past it
                        from = x1[j];
                        moved = true;
                        break;
                    }
                    if (x0[j] > from && x0[j] < to) to = x0[j];
                }
                if (moved) continue;
                raster_fill_span(row, from, to, colour[i]);
                from = to;
            }
        }
    }
}

void raster_blend_triangle(const RasterTarget& t, const RasterPoint (&p)[3], Color c) {
    uint32_t s = uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    raster_triangle_spans(t, p, [s](uint32_t* row, int x0, int x1) {
        for (int x = x0; x < x1; x++) row[x] = raster_pixel_alpha(s, row[x]);
    });
}

// ---- [SECTION] glyphs ----------------------------------------------------------------

// Calls step(coverage of four pixels, their four target pixels) along a
// row of n; the last one to three pixels go through a copy padded with
// pixels of no coverage, so nothing past the row is read or written.
template <typename Step>
static int raster_glyph_row_steps(const unsigned char* a, uint32_t* d, int n, Step step) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t c4;
        memcpy(&c4, a + i, 4);
        step(c4, d + i);
    }
    if (i < n) {
        unsigned char c[4] = {0, 0, 0, 0};
        uint32_t p[4] = {0, 0, 0, 0};
        // Spelt out: as loops the compiler makes them calls to memcpy.
        switch (n - i) {
        case 3: c[2] = a[i + 2], p[2] = d[i + 2]; [[fallthrough]];
        case 2: c[1] = a[i + 1], p[1] = d[i + 1]; [[fallthrough]];
        default: c[0] = a[i], p[0] = d[i];
        }
        uint32_t c4;
        memcpy(&c4, c, 4);
        step(c4, p);
        switch (n - i) {
        case 3: d[i + 2] = p[2]; [[fallthrough]];
        case 2: d[i + 1] = p[1]; [[fallthrough]];
        default: d[i] = p[0];
        }
    }
    return n;
}

// A glyph row four pixels at a time, with the arithmetic of the loops in
// raster_blend_glyph (which finish the row from the count returned: all of
// it where SSE2 is there, none elsewhere). Every product is of two bytes,
// so it fits a 16-bit lane, and x / 255 for such x is (x * 0x8081) >> 23.
static int raster_glyph_row_wide(const unsigned char* a, uint32_t* d, int n, bool plain, const RasterModulate& mod) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i by255 = _mm_set1_epi16(short(0x8081));
    auto div255 = [&](__m128i v) { return _mm_srli_epi16(_mm_mulhi_epu16(v, by255), 7); };
    // Coverage of four pixels, each byte spread over its pixel's four lanes:
    // lo holds pixels 0 and 1, hi pixels 2 and 3, as 16-bit lanes.
    auto spread = [&](uint32_t c4, __m128i* lo, __m128i* hi) {
        __m128i c = _mm_cvtsi32_si128(int(c4));
        c = _mm_unpacklo_epi8(c, c);
        c = _mm_unpacklo_epi16(c, c);
        *lo = _mm_unpacklo_epi8(c, zero);
        *hi = _mm_unpackhi_epi8(c, zero);
    };
    if (plain) {
        const __m128i ones = _mm_set1_epi32(-1);
        auto step = [&](uint32_t c4, uint32_t* d4) {
            if (c4 == 0) return;
            if (c4 == 0xFFFFFFFFu) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d4), ones);
                return;
            }
            __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d4));
            __m128i clo, chi;
            spread(c4, &clo, &chi);
            __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
            // (255 * c >> 8) + (d * (255 - c) >> 8)
            lo = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(clo, full), 8),
                               _mm_srli_epi16(_mm_mullo_epi16(lo, _mm_sub_epi16(full, clo)), 8));
            hi = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(chi, full), 8),
                               _mm_srli_epi16(_mm_mullo_epi16(hi, _mm_sub_epi16(full, chi)), 8));
            __m128i out = _mm_packus_epi16(lo, hi);
            // Coverage 0 keeps the pixel, 255 makes it white.
            __m128i c = _mm_cvtsi32_si128(int(c4));
            c = _mm_unpacklo_epi8(c, c);
            c = _mm_unpacklo_epi16(c, c);
            __m128i none = _mm_cmpeq_epi32(c, zero), all = _mm_cmpeq_epi32(c, ones);
            out = _mm_or_si128(_mm_andnot_si128(none, out), _mm_and_si128(none, p));
            out = _mm_or_si128(out, all);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d4), out);
        };
        return raster_glyph_row_steps(a, d, n, step);
    }
    // RasterModulate::blend on every lane: the source (b, g, r, 255) scaled
    // by sa = c * a / 255 gives the colours and, in the alpha lane, sa itself;
    // the target is scaled by 255 - sa. No coverage gives the pixel back.
    const __m128i color = _mm_set_epi16(255, short(mod.r), short(mod.g), short(mod.b), 255, short(mod.r),
                                        short(mod.g), short(mod.b));
    const __m128i alpha_mod = _mm_set1_epi16(short(mod.a));
    const __m128i keep_top = mod.has_alpha ? _mm_set1_epi32(-1) : _mm_set1_epi32(0x00FFFFFF);
    const bool scaled = mod.a != 255;
    auto step = [&](uint32_t c4, uint32_t* d4) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d4));
        if (c4 == 0) {
            if (!mod.has_alpha) _mm_storeu_si128(reinterpret_cast<__m128i*>(d4), _mm_and_si128(p, keep_top));
            return;
        }
        __m128i slo, shi;
        spread(c4, &slo, &shi);
        if (scaled) {
            slo = div255(_mm_mullo_epi16(slo, alpha_mod));
            shi = div255(_mm_mullo_epi16(shi, alpha_mod));
        }
        __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
        lo = _mm_add_epi16(div255(_mm_mullo_epi16(color, slo)), div255(_mm_mullo_epi16(lo, _mm_sub_epi16(full, slo))));
        hi = _mm_add_epi16(div255(_mm_mullo_epi16(color, shi)), div255(_mm_mullo_epi16(hi, _mm_sub_epi16(full, shi))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d4), _mm_and_si128(_mm_packus_epi16(lo, hi), keep_top));
    };
    i = raster_glyph_row_steps(a, d, n, step);
#else
    (void)a;
    (void)d;
    (void)n;
    (void)plain;
    (void)mod;
#endif
    return i;
}

#if defined(RASTER_AVX2)
// raster_glyph_row_wide's steps on eight pixels at a time, over the row's
// whole eights; returns how many pixels it did.
RASTER_AVX2_TARGET static inline __m256i raster_div255_avx2(__m256i v) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(v, _mm256_set1_epi16(short(0x8081))), 7);
}

// Eight coverage bytes, each over its pixel's four bytes (pixels 0-3 in the
// low half, 4-7 in the high one, as a load of the pixels has them).
RASTER_AVX2_TARGET static inline __m256i raster_spread_avx2(const unsigned char* c8) {
    __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c8));
    c = _mm_unpacklo_epi8(c, c);
    return _mm256_set_m128i(_mm_unpackhi_epi16(c, c), _mm_unpacklo_epi16(c, c));
}

RASTER_AVX2_TARGET static int raster_glyph_row_avx2(const unsigned char* a, uint32_t* d, int n, bool plain,
                                                    const RasterModulate& mod) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i color = _mm256_set_epi16(255, short(mod.r), short(mod.g), short(mod.b), 255, short(mod.r),
                                           short(mod.g), short(mod.b), 255, short(mod.r), short(mod.g), short(mod.b),
                                           255, short(mod.r), short(mod.g), short(mod.b));
    const __m256i alpha_mod = _mm256_set1_epi16(short(mod.a));
    const __m256i keep_top = mod.has_alpha ? ones : _mm256_set1_epi32(0x00FFFFFF);
    const bool scaled = mod.a != 255;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t c8;
        memcpy(&c8, a + i, 8);
        __m256i* d8 = reinterpret_cast<__m256i*>(d + i);
        if (plain) {
            if (c8 == 0) continue;
            if (c8 == ~uint64_t(0)) {
                _mm256_storeu_si256(d8, ones);
                continue;
            }
        } else if (c8 == 0 && mod.has_alpha) {
            continue;
        }
        __m256i p = _mm256_loadu_si256(d8);
        __m256i c = raster_spread_avx2(a + i);
        __m256i clo = _mm256_unpacklo_epi8(c, zero), chi = _mm256_unpackhi_epi8(c, zero);
        __m256i lo = _mm256_unpacklo_epi8(p, zero), hi = _mm256_unpackhi_epi8(p, zero);
        __m256i out;
        if (plain) {
            // (255 * c >> 8) + (d * (255 - c) >> 8); coverage 0 keeps the pixel, 255 makes it white
            lo = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(clo, full), 8),
                                  _mm256_srli_epi16(_mm256_mullo_epi16(lo, _mm256_sub_epi16(full, clo)), 8));
            hi = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(chi, full), 8),
                                  _mm256_srli_epi16(_mm256_mullo_epi16(hi, _mm256_sub_epi16(full, chi)), 8));
            out = _mm256_packus_epi16(lo, hi);
            __m256i none = _mm256_cmpeq_epi32(c, zero), all = _mm256_cmpeq_epi32(c, ones);
            out = _mm256_or_si256(_mm256_andnot_si256(none, out), _mm256_and_si256(none, p));
            out = _mm256_or_si256(out, all);
        } else {
            if (scaled) {
                clo = raster_div255_avx2(_mm256_mullo_epi16(clo, alpha_mod));
                chi = raster_div255_avx2(_mm256_mullo_epi16(chi, alpha_mod));
            }
            lo = _mm256_add_epi16(raster_div255_avx2(_mm256_mullo_epi16(color, clo)),
                                  raster_div255_avx2(_mm256_mullo_epi16(lo, _mm256_sub_epi16(full, clo))));
            hi = _mm256_add_epi16(raster_div255_avx2(_mm256_mullo_epi16(color, chi)),
                                  raster_div255_avx2(_mm256_mullo_epi16(hi, _mm256_sub_epi16(full, chi))));
            out = _mm256_and_si256(_mm256_packus_epi16(lo, hi), keep_top);
        }
        _mm256_storeu_si256(d8, out);
    }
    return i;
}
#endif

// One axis of SDL_UpperBlit's clipping: the span [*at, *at + *length) cut to
// [low, low + size), the source position moved along with its start.
static void raster_clip_axis(int low, int size, int* at, int* source, int* length) {
    int cut = low - *at;
    if (cut > 0) {
        *length -= cut;
        *source += cut;
        *at += cut;
    }
    cut = *at + *length - low - size;
    if (cut > 0) *length -= cut;
}

void raster_blend_glyph(const RasterTarget& t, const unsigned char* coverage, int stride, SDL_Rect src, int x, int y,
                        Color color) {
    // SDL_UpperBlit's clipping against the target's clip rectangle.
    raster_clip_axis(t.clip.x, t.clip.w, &x, &src.x, &src.w);
    raster_clip_axis(t.clip.y, t.clip.h, &y, &src.y, &src.h);
    if (src.w <= 0 || src.h <= 0) return;
    bool plain = color.r == 255 && color.g == 255 && color.b == 255 && color.a == 255;
    RasterModulate mod{color.r, color.g, color.b, color.a, t.has_alpha};
    [[maybe_unused]] bool wide = src.w >= 8 && raster_avx2();
    for (int row = 0; row < src.h; row++) {
        const unsigned char* a = coverage + size_t(src.y + row) * size_t(stride) + src.x;
        uint32_t* d = t.pixels + size_t(y + row) * size_t(t.pitch) + x;
        int i = 0;
#if defined(RASTER_AVX2)
        if (wide) i = raster_glyph_row_avx2(a, d, src.w, plain, mod);
#endif
        i += raster_glyph_row_wide(a + i, d + i, src.w - i, plain, mod);
        if (plain) {
            // raster_pixel_alpha for a white source: every byte becomes
            // (255 * c >> 8) + (d * (255 - c) >> 8), which stays below 255,
            // so two bytes at a time share one product without carrying.
            for (; i < src.w; i++) {
                uint32_t c = a[i];
                if (c == 255) d[i] = 0xFFFFFFFFu;
                else if (c) {
                    uint32_t p = d[i], m = 255 - c;
                    uint32_t even = ((p & 0x00FF00FFu) * m >> 8) & 0x00FF00FFu;
                    uint32_t odd = (((p >> 8) & 0x00FF00FFu) * m >> 8) & 0x00FF00FFu;
                    d[i] = (even | odd << 8) + (255 * c >> 8) * 0x01010101u;
                }
            }
        } else if (t.has_alpha) {
            for (; i < src.w; i++) {
                if (a[i]) d[i] = mod.blend(a[i], d[i]);  // no coverage: the blitter gives the pixel back
            }
        } else {
            for (; i < src.w; i++) d[i] = a[i] ? mod.blend(a[i], d[i]) : d[i] & 0xFFFFFFu;
        }
    }
}

// ---- [SECTION] images ----------------------------------------------------------------

// BlitRGBtoBGRPixelAlpha, word for word: red and blue blended together in
// one 32-bit product, green in another, alpha apart.
static inline uint32_t raster_swapped_pixel_alpha(uint32_t s, uint32_t d) {
    uint32_t alpha = s >> 24;
    if (!alpha) return d;
    uint32_t s1 = s & 0xff00ff;
    s1 = (s1 >> 16) | (s1 << 16);
    s &= 0xff00;
    if (alpha == 255) return 0xff000000 | s | s1;
    uint32_t dalpha = d >> 24;
    uint32_t d1 = d & 0xff00ff;
    d1 = (d1 + ((s1 - d1) * alpha >> 8)) & 0xff00ff;
    d &= 0xff00;
    d = (d + ((s - d) * alpha >> 8)) & 0xff00;
    dalpha = alpha + (dalpha * (alpha ^ 0xFF) >> 8);
    return d1 | d | (dalpha << 24);
}

// SDL_Blit_ABGR8888_ARGB8888_Blend_Scale's blend (and its XRGB8888 twin's,
// which writes no alpha).
static inline uint32_t raster_generic_blend(uint32_t s, uint32_t d, bool has_alpha) {
    uint32_t sb = s >> 16 & 255, sg = s >> 8 & 255, sr = s & 255, sa = s >> 24;
    if (sa < 255) {
        sr = sr * sa / 255;
        sg = sg * sa / 255;
        sb = sb * sa / 255;
    }
    uint32_t keep = 255 - sa;
    uint32_t out = (sr + keep * (d >> 16 & 255) / 255) << 16 | (sg + keep * (d >> 8 & 255) / 255) << 8 |
                   (sb + keep * (d & 255) / 255);
    if (has_alpha) out |= (sa + keep * (d >> 24) / 255) << 24;
    return out;
}

struct RasterRun {
    int x0, x1;   // [x0, x1) of its row
    bool opaque;  // every pixel of alpha 255; else every pixel translucent (1..254)
};

struct RasterImage {
    uint32_t* pixels;
    int w, h;
    int* row_runs;  // h + 1 indices into runs: row y holds runs [row_runs[y], row_runs[y + 1])
    RasterRun* runs;
};

RasterImage* raster_image_make(uint32_t* pixels, int w, int h) {
    auto* img = static_cast<RasterImage*>(calloc(1, sizeof(RasterImage)));
    size_t most = size_t(w) * h;  // runs of one pixel each at worst
    if (img) {
        img->row_runs = static_cast<int*>(malloc((size_t(h) + 1) * sizeof(int)));
        img->runs = static_cast<RasterRun*>(malloc((most > 0 ? most : 1) * sizeof(RasterRun)));
    }
    if (!img || !img->row_runs || !img->runs) {
        if (img) {
            free(img->row_runs);
            free(img->runs);
        }
        free(img);
        free(pixels);
        return nullptr;
    }
    *img = RasterImage{pixels, w, h, img->row_runs, img->runs};
    int n = 0;
    for (int y = 0; y < h; y++) {
        img->row_runs[y] = n;
        const uint32_t* row = pixels + size_t(y) * w;
        for (int x = 0; x < w;) {
            uint32_t a = row[x] >> 24;
            int end = x + 1;
            if (a == 0) {
                while (end < w && (row[end] >> 24) == 0) end++;
            } else if (a == 255) {
                while (end < w && (row[end] >> 24) == 255) end++;
                img->runs[n++] = RasterRun{x, end, true};
            } else {
                while (end < w && (row[end] >> 24) != 0 && (row[end] >> 24) != 255) end++;
                img->runs[n++] = RasterRun{x, end, false};
            }
            x = end;
        }
    }
    img->row_runs[h] = n;
    return img;
}

void raster_image_free(RasterImage* image) {
    if (!image) return;
    free(image->pixels);
    free(image->row_runs);
    free(image->runs);
    free(image);
}

void raster_blend_image(const RasterTarget& t, const RasterImage* img, int x, int y, RasterBlit blit) {
    SDL_Rect in;
    if (!raster_intersect(SDL_Rect{x, y, img->w, img->h}, t.clip, &in)) return;
    int lo = in.x - x, hi = in.x + in.w - x;  // image columns inside the clip
    for (int row = in.y - y; row < in.y + in.h - y; row++) {
        const uint32_t* s = img->pixels + size_t(row) * size_t(img->w);
        uint32_t* d = t.pixels + size_t(row + y) * size_t(t.pitch) + x;
        for (int k = img->row_runs[row]; k < img->row_runs[row + 1]; k++) {
            int x0 = std::max(img->runs[k].x0, lo), x1 = std::min(img->runs[k].x1, hi);
            if (blit == RASTER_BLIT_SWAPPED_PIXEL_ALPHA) {
                // Opaque: red and blue trade places, alpha becomes 255.
                if (img->runs[k].opaque) {
                    for (int i = x0; i < x1; i++)
                        d[i] = 0xff000000 | (s[i] & 0xff00) | (s[i] >> 16 & 0xff) | (s[i] & 0xff) << 16;
                } else {
                    for (int i = x0; i < x1; i++) d[i] = raster_swapped_pixel_alpha(s[i], d[i]);
                }
            } else if (img->runs[k].opaque) {
                uint32_t top = t.has_alpha ? 0xff000000 : 0;
                for (int i = x0; i < x1; i++) d[i] = top | (s[i] & 0xff00) | (s[i] >> 16 & 0xff) | (s[i] & 0xff) << 16;
            } else {
                for (int i = x0; i < x1; i++) d[i] = raster_generic_blend(s[i], d[i], t.has_alpha);
            }
        }
    }
}

// ---- [SECTION] tints -----------------------------------------------------------------

// BlitRGBtoRGBSurfaceAlphaMMX: each colour byte moves by the 16-bit product
// (s - d) * a shifted down by 8, added modulo 256; the MMX code does two
// pixels at a time, these loops four (SSE2) or eight (AVX2) and return how
// many they did.
#if defined(RASTER_AVX2)
RASTER_AVX2_TARGET static int raster_tint_row_avx2(uint32_t* d, int n, uint32_t s, uint32_t a, uint32_t dalpha) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i src = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(s)), zero);
    const __m256i mult = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(a | a << 8 | a << 16)), zero);
    const __m256i top = _mm256_set1_epi32(int(dalpha));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        __m256i lo = _mm256_unpacklo_epi8(p, zero), hi = _mm256_unpackhi_epi8(p, zero);
        __m256i mlo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(src, lo), mult), 8);
        __m256i mhi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(src, hi), mult), 8);
        lo = _mm256_add_epi8(lo, mlo);
        hi = _mm256_add_epi8(hi, mhi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_or_si256(_mm256_packus_epi16(lo, hi), top));
    }
    return i;
}
#endif

static int raster_tint_row_sse2(uint32_t* d, int n, uint32_t s, uint32_t a, uint32_t dalpha) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i src = _mm_unpacklo_epi8(_mm_set1_epi32(int(s)), zero);
    const __m128i mult = _mm_unpacklo_epi8(_mm_set1_epi32(int(a | a << 8 | a << 16)), zero);
    const __m128i top = _mm_set1_epi32(int(dalpha));
    for (; i + 4 <= n; i += 4) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
        __m128i mlo = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(src, lo), mult), 8);
        __m128i mhi = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(src, hi), mult), 8);
        lo = _mm_add_epi8(lo, mlo);
        hi = _mm_add_epi8(hi, mhi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(_mm_packus_epi16(lo, hi), top));
    }
#else
    (void)d, (void)n, (void)s, (void)a, (void)dalpha;
#endif
    return i;
}

void raster_tint_rect(const RasterTarget& t, SDL_Rect r, Color c) {
    if (!raster_intersect(r, t.clip, &r)) return;
    uint32_t s = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    uint32_t dalpha = t.has_alpha ? 0xFF000000u : 0;
    uint32_t a = c.a;
    [[maybe_unused]] bool wide = raster_avx2();
    for (int y = r.y; y < r.y + r.h; y++) {
        uint32_t* d = t.pixels + size_t(y) * size_t(t.pitch) + r.x;
        if (a == 128) {  // SDL's own case: the mean of the two, rounded by the low bits
            for (int i = 0; i < r.w; i++)
                d[i] = ((((s & 0x00fefefe) + (d[i] & 0x00fefefe)) >> 1) + (s & d[i] & 0x00010101)) | dalpha;
            continue;
        }
        int i = 0;
#if defined(RASTER_AVX2)
        if (wide) i = raster_tint_row_avx2(d, r.w, s, a, dalpha);
#endif
        i += raster_tint_row_sse2(d + i, r.w - i, s, a, dalpha);
        for (; i < r.w; i++) {
            uint32_t p = d[i], out = (p & 0xFF000000u) | dalpha;
            for (int shift = 0; shift < 24; shift += 8) {
                int sv = int(s >> shift & 255), dv = int(p >> shift & 255);
                uint32_t moved = uint32_t(uint16_t((sv - dv) * int(a))) >> 8;
                out |= ((uint32_t(dv) + moved) & 255) << shift;
            }
            d[i] = out;
        }
    }
}
