// Drawing straight into the pixels of SDL's software renderer.
//
// SDL's software renderer fills a triangle by testing every pixel of its
// bounding box, blends a glyph through a general blitter that divides per
// channel, and copies a translucent tint through per-pixel MMX. The functions
// here write the same pixels by other means: a triangle row by row as one
// span (the same coverage rule: pixel centres against the edge functions of
// the truncated vertices, top-left bias), a glyph by skipping the pixels it
// leaves alone, a tint with a loop the compiler vectorises. Each one follows
// the formula of the SDL 2 blitter it stands in for, so the result is
// bit-identical; ui.cpp decides when a target qualifies (see ui_raster_target)
// and otherwise keeps SDL's calls.
//
// Targets are 32-bit surfaces laid out as ARGB8888 or XRGB8888 (SDL's
// RGB888): alpha, or an unused byte, in the top byte. The colours, and an
// ARGB target's alpha, are SDL's to the bit; an XRGB target's unused byte
// is not kept as SDL would (SDL itself leaves it 0 or 255 depending on the
// blitter it picks).
//
//   RasterTarget t{pixels, pitch_in_pixels, w, h, clip, has_alpha};
//   raster_fill_triangle(t, points, pixel);   // points: pixels, as SDL truncates them
//   raster_blend_glyph(t, coverage, stride, src, x, y, color);
//   raster_tint_rect(t, rect, color);
#pragma once

#include <cstdint>

#include "ui/ui.h"

struct RasterTarget {
    uint32_t* pixels;  // top-left pixel
    int pitch;         // pixels from one row to the next
    int w, h;
    SDL_Rect clip;     // inside [0, w) x [0, h); nothing is written outside it
    bool has_alpha;    // ARGB8888 (alpha kept up to date) rather than XRGB8888
    const SDL_PixelFormat* format;
};

struct RasterPoint {
    int x, y;  // whole pixels: the vertex's position truncated toward zero, as SDL does
};

// Fills the triangle with pixel (already in the target's format) where
// SDL_SW_FillTriangle without blending would: a pixel whose centre lies
// inside, or on a top or left edge. Nothing for a triangle of no area.
void raster_fill_triangle(const RasterTarget& t, const RasterPoint (&p)[3], uint32_t pixel);
// Opaque triangles drawn one over another in order (p[i] in pixels[i]),
// written as the last would leave them: each pixel once. At most
// RASTER_STACK_MAX of them.
constexpr int RASTER_STACK_MAX = 8;
void raster_fill_triangle_stack(const RasterTarget& t, const RasterPoint (*p)[3], const uint32_t* pixels, int n);
// The rectangle (clipped) filled with pixel, as SDL_FillRect does.
void raster_fill_rect(const RasterTarget& t, SDL_Rect r, uint32_t pixel);
// The rectangle (clipped) blended in color as SDL_BlendFillRect does in
// blend mode: the colour premultiplied (c * a / 255), then every byte d of
// the target d * (255 - a) / 255 plus it; an ARGB target's alpha the same
// with a, an XRGB target's unused byte 0.
void raster_blend_rect(const RasterTarget& t, SDL_Rect r, Color color);
// The same triangle coverage blended in color (alpha 1..254) as SDL does it: the
// triangle in an ARGB8888 surface of its own, blitted with per-pixel alpha.
void raster_blend_triangle(const RasterTarget& t, const RasterPoint (&p)[3], Color color);

// A white glyph whose alpha is coverage (stride bytes a row), the cell src
// of it copied to x, y (clipped) with colour and alpha modulation by color,
// as SDL's blit of an ARGB8888 texture in blend mode does: per-pixel MMX
// blending when color is opaque white, else the generic modulating blitter.
void raster_blend_glyph(const RasterTarget& t, const unsigned char* coverage, int stride, SDL_Rect src, int x, int y,
                        Color color);

// An ABGR8888 image prepared for blending: its pixels and, row by row, the
// runs that are not transparent, each opaque or not, so a blend skips what
// it leaves alone and copies what it replaces.
struct RasterImage;
// Takes pixels (w x h, malloc'd) over; null (pixels freed) when out of memory.
RasterImage* raster_image_make(uint32_t* pixels, int w, int h);
void raster_image_free(RasterImage* image);

// The image blended at x, y (clipped) as one of SDL's blits of such a
// surface in blend mode, without modulation, does:
enum RasterBlit {
    RASTER_BLIT_SWAPPED_PIXEL_ALPHA,  // an unscaled blit (SDL's BlitRGBtoBGRPixelAlpha)
    RASTER_BLIT_GENERIC,              // a scaled one, of pixels already sampled (its generic scaling blitter)
};
void raster_blend_image(const RasterTarget& t, const RasterImage* image, int x, int y, RasterBlit blit);

// The rectangle (clipped) covered by an opaque-free tint: SDL's blit of an
// XRGB8888 surface of color.rgb with surface alpha color.a (1..254).
void raster_tint_rect(const RasterTarget& t, SDL_Rect r, Color color);

// The software renderer's own output, when its pixels can be written here:
// SDL's software renderer drawing into g_ui.surface or its window's surface
// (32-bit, not hidden), no target texture, render scale 1, no logical size,
// the whole surface as viewport. Flushes what SDL still has queued, so
// what is written lands after it. While a composed frame is drawn (ui.h),
// the interface layer in memory (ARGB8888) instead. False (draw through
// SDL) otherwise.
bool ui_raster_target(RasterTarget* t);

// Where the processor has AVX2, fills, tints and glyphs take loops written
// for it (the same pixels); allow false keeps them to the SSE2 ones, for
// tests that compare the two. Returns the setting before.
bool raster_allow_avx2(bool allow);

// SDL_IntersectRect's rule, for callers that clip as SDL does: false (and
// an empty result) when the two don't overlap.
bool raster_intersect(const SDL_Rect& a, const SDL_Rect& b, SDL_Rect* out);
