// Glyph atlases and the text operations.
//
// An atlas is built with stb_truetype's pack interface (its own simple row
// packer, one pixel of padding, twofold horizontal oversampling below 40 px)
// into a coverage bitmap that starts at 512 x 256 and grows, height first,
// until every glyph fits or the width reaches 4096. The bitmap becomes a
// white ARGB texture whose alpha is the coverage, so colour modulation gives
// the glyphs their colour exactly. Lookups try the last atlas found, then
// search the 48 entries in order.
#include "ui/text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/raster.h"

GlyphCache g_glyph_cache;

constexpr int LINE_BYTES = 1022;  // a wrapped line holds at most this many bytes

int text_pixel_size(float size) {
    long px = lroundf(size * g_ui.ui_scale);
    return px < 4 ? 4 : (int)px;
}

// ---- [SECTION] atlas building --------------------------------------------------------

// One packing attempt at w x h; true when every glyph was placed. On return
// *bitmap holds the coverage (the caller frees it).
static bool atlas_pack(GlyphAtlas* a, int w, int h, int oversample, unsigned char** bitmap) {
    *bitmap = (unsigned char*)calloc((size_t)w * h, 1);
    if (!*bitmap) return false;
    memset(a->ascii, 0, sizeof a->ascii);
    memset(a->extra, 0, sizeof a->extra);
    stbtt_pack_context pc;
    if (!stbtt_PackBegin(&pc, *bitmap, w, h, 0, 1, nullptr)) return false;
    stbtt_PackSetOversampling(&pc, oversample, 1);
    stbtt_pack_range ranges[2] = {};
    ranges[0].font_size = (float)a->pixel_size;
    ranges[0].first_unicode_codepoint_in_range = 0x20;
    ranges[0].num_chars = GLYPH_ASCII_COUNT;
    ranges[0].chardata_for_range = a->ascii;
    ranges[1].font_size = (float)a->pixel_size;
    ranges[1].array_of_unicode_codepoints = const_cast<int*>(EXTRA_CODEPOINTS);
    ranges[1].num_chars = GLYPH_EXTRA_COUNT;
    ranges[1].chardata_for_range = a->extra;
    int ok = stbtt_PackFontRanges(&pc, g_ui.font_data[a->font], 0, ranges, 2);
    stbtt_PackEnd(&pc);
    return ok != 0;
}

// The whole-pixel size a glyph is drawn at: the software renderer truncates
// its float size.
static int stretched_w(const stbtt_packedchar* g) { return (int)(g->xoff2 - g->xoff); }
static int stretched_h(const stbtt_packedchar* g) { return (int)(g->yoff2 - g->yoff); }

// Draws every glyph of the atlas at its drawn size into the current target,
// which must be the atlas's size. False when a copy fails or a glyph would grow.
static bool atlas_stretch_glyphs(GlyphAtlas* a) {
    bool ok = true;
    SDL_SetTextureBlendMode(a->texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(a->texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(a->texture, 255);
    SDL_BlendMode draw_mode;
    SDL_GetRenderDrawBlendMode(g_ui.renderer, &draw_mode);
    SDL_SetRenderDrawBlendMode(g_ui.renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(g_ui.renderer, 0, 0, 0, 0);
    SDL_RenderClear(g_ui.renderer);
    SDL_SetRenderDrawBlendMode(g_ui.renderer, draw_mode);
    auto stretch = [&](const stbtt_packedchar* g, int n) {
        for (int i = 0; i < n; i++, g++) {
            SDL_Rect src{g->x0, g->y0, g->x1 - g->x0, g->y1 - g->y0};
            SDL_Rect dst{g->x0, g->y0, stretched_w(g), stretched_h(g)};
            if (src.w > 0 && src.h > 0 && dst.w > 0 && dst.h > 0 && dst.w <= src.w && dst.h <= src.h)
                ok = ok && SDL_RenderCopy(g_ui.renderer, a->texture, &src, &dst) == 0;
            else if (src.w > 0 && src.h > 0 && dst.w > 0 && dst.h > 0)
                ok = false;  // a glyph that grows would leave its cell
        }
    };
    stretch(a->ascii, GLYPH_ASCII_COUNT);
    stretch(a->extra, GLYPH_EXTRA_COUNT);
    SDL_SetTextureBlendMode(a->texture, SDL_BLENDMODE_BLEND);
    return ok;
}

// The direct path's coverage, glyph by glyph: GLYPH_COUNT offsets, then
// each glyph's drawn cell (stretched_w x stretched_h bytes, row after row)
// at its offset, or GLYPH_NO_CELL. A glyph's rows lie together, so a glyph
// drawn reads a few cache lines where its rows in the atlas are as many
// lines apart.
constexpr int GLYPH_COUNT = GLYPH_ASCII_COUNT + GLYPH_EXTRA_COUNT;
constexpr uint32_t GLYPH_NO_CELL = UINT32_MAX;

static const stbtt_packedchar* glyph_by_index(const GlyphAtlas* a, int i) {
    return i < GLYPH_ASCII_COUNT ? &a->ascii[i] : &a->extra[i - GLYPH_ASCII_COUNT];
}

static bool glyph_cell(const GlyphAtlas* a, const stbtt_packedchar* g, SDL_Rect* cell) {
    *cell = SDL_Rect{g->x0, g->y0, stretched_w(g), stretched_h(g)};
    return g->x1 > g->x0 && g->y1 > g->y0 && cell->w > 0 && cell->h > 0 && cell->x >= 0 && cell->y >= 0 &&
           cell->x + cell->w <= a->width && cell->y + cell->h <= a->height;
}

// The cells of alpha (the atlas's, width x height bytes) laid out as above;
// null when out of memory.
static unsigned char* atlas_pack_cells(const GlyphAtlas* a, const unsigned char* alpha) {
    size_t bytes = GLYPH_COUNT * sizeof(uint32_t);
    SDL_Rect cell;
    for (int i = 0; i < GLYPH_COUNT; i++) {
        if (glyph_cell(a, glyph_by_index(a, i), &cell)) bytes += (size_t)cell.w * cell.h;
    }
    unsigned char* packed = (unsigned char*)malloc(bytes);
    if (!packed) return nullptr;
    size_t at = GLYPH_COUNT * sizeof(uint32_t);
    for (int i = 0; i < GLYPH_COUNT; i++) {
        uint32_t offset = GLYPH_NO_CELL;
        if (glyph_cell(a, glyph_by_index(a, i), &cell)) {
            offset = (uint32_t)at;
            for (int row = 0; row < cell.h; row++, at += cell.w)
                memcpy(packed + at, alpha + (size_t)(cell.y + row) * a->width + cell.x, cell.w);
        }
        memcpy(packed + i * sizeof(uint32_t), &offset, sizeof offset);
    }
    return packed;
}

// Keeps the stretched atlas's alpha for direct drawing, when every pixel
// that shows is white (as the stretch of white glyphs should leave it).
static void atlas_read_coverage(GlyphAtlas* a) {
    size_t n = (size_t)a->width * a->height;
    uint32_t* px = (uint32_t*)malloc(n * 4);
    unsigned char* alpha = (unsigned char*)malloc(n);
    bool ok = px && alpha;
    if (ok) {
        UiTargetGuard from(a->stretched);
        ok = from.ok && SDL_RenderReadPixels(g_ui.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px, a->width * 4) == 0;
    }
    for (size_t i = 0; ok && i < n; i++) {
        alpha[i] = (unsigned char)(px[i] >> 24);
        if (alpha[i] && (px[i] & 0xFFFFFFu) != 0xFFFFFFu) ok = false;
    }
    free(px);
    if (ok) a->coverage = atlas_pack_cells(a, alpha);
    free(alpha);
}

// The software renderer stretches a glyph drawn at another size than its
// cell on every draw. Stretched here once by the same renderer, with the
// same filter, it gives the same pixels.
static void atlas_build_stretched(GlyphAtlas* a) {
    SDL_ScaleMode mode = SDL_ScaleModeNearest;
    if (!g_ui.software || !a->texture || SDL_GetTextureScaleMode(a->texture, &mode) != 0 ||
        mode == SDL_ScaleModeNearest)
        return;  // nearest stretches go through another sampler: left as they are
    SDL_Texture* t =
        SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, a->width, a->height);
    if (!t) return;
    bool ok;
    {
        UiTargetGuard into(t);
        ok = into.ok && atlas_stretch_glyphs(a);
    }
    if (!ok) {
        SDL_DestroyTexture(t);
        return;
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    a->stretched = t;
    atlas_read_coverage(a);
}

static void atlas_build(GlyphAtlas* a, float size) {
    int oversample = lroundf(size * g_ui.ui_scale) < 40 ? 2 : 1;
    int w = 512, h = 256;
    unsigned char* bitmap = nullptr;
    for (;;) {
        bool all = atlas_pack(a, w, h, oversample, &bitmap);
        if (all || w >= GLYPH_ATLAS_MAX_W || !bitmap) break;
        free(bitmap);
        bitmap = nullptr;
        if (h < w) h *= 2;
        else w *= 2;
    }
    a->width = w;
    a->height = h;
    uint32_t* pixels = bitmap ? (uint32_t*)malloc((size_t)w * h * 4) : nullptr;
    if (pixels) {
        for (size_t i = 0, n = (size_t)w * h; i < n; i++) pixels[i] = (uint32_t)bitmap[i] << 24 | 0xFFFFFFu;
        a->texture = SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
        if (a->texture) {
            SDL_UpdateTexture(a->texture, nullptr, pixels, w * 4);
            SDL_SetTextureBlendMode(a->texture, SDL_BLENDMODE_BLEND);
        }
    }
    free(pixels);
    free(bitmap);
    atlas_build_stretched(a);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&g_ui.font_info[a->font], &ascent, &descent, &gap);
    a->ascent = ascent != descent ? (float)a->pixel_size / (float)(ascent - descent) * (float)ascent : 0.0f;
}

GlyphAtlas* get_glyph_atlas(int font, float size) {
    if (font < 0 || font >= UI_FONT_COUNT) font = FONT_REGULAR;
    int px = text_pixel_size(size);
    GlyphCache* c = &g_glyph_cache;
    // Text comes in runs of one font and size: the last atlas found first.
    static int last = 0;
    if (last < c->count && c->entries[last].font == font && c->entries[last].pixel_size == px) {
        c->entries[last].last_used = g_ui.ui_frame;
        return &c->entries[last];
    }
    for (int i = 0; i < c->count; i++) {
        GlyphAtlas* a = &c->entries[i];
        if (a->font == font && a->pixel_size == px) {
            a->last_used = g_ui.ui_frame;
            last = i;
            return a;
        }
    }
    GlyphAtlas* a;
    if (c->count < GLYPH_CACHE_SIZE) {
        a = &c->entries[c->count++];
    } else {
        a = &c->entries[0];
        for (int i = 1; i < GLYPH_CACHE_SIZE; i++) {
            if (c->entries[i].last_used < a->last_used) a = &c->entries[i];
        }
        if (a->texture) SDL_DestroyTexture(a->texture);
        if (a->stretched) SDL_DestroyTexture(a->stretched);
        free(a->coverage);
    }
    memset(a, 0, sizeof *a);
    a->font = font;
    a->pixel_size = px;
    a->last_used = g_ui.ui_frame;
    atlas_build(a, size);
    return a;
}

// ---- [SECTION] characters ------------------------------------------------------------

int utf8_decode(const char* text, int* consumed) {
    const unsigned char* s = (const unsigned char*)text;
    *consumed = 1;
    if (s[0] < 0x80) return s[0];
    if ((s[0] & 0xE0) == 0xC0 && s[1] != 0) {
        *consumed = 2;
        return (s[0] & 0x1F) << 6 | (s[1] & 0x3F);
    }
    if ((s[0] & 0xF0) == 0xE0 && s[1] != 0 && s[2] != 0) {
        *consumed = 3;
        return (s[0] & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F);
    }
    return '?';
}

// The glyph record of a code point: its own, or the one of "?".
static const stbtt_packedchar* glyph_record(const GlyphAtlas* a, int cp) {
    if (cp >= 0x20 && cp <= 0x7E) return &a->ascii[cp - 0x20];
    for (int i = 0; i < GLYPH_EXTRA_COUNT; i++) {
        if (EXTRA_CODEPOINTS[i] == cp) return &a->extra[i];
    }
    return &a->ascii['?' - 0x20];
}

// ---- [SECTION] measuring and drawing -------------------------------------------------

float text_width(int font, float size, const char* text, float spacing) {
    if (!text || !*text) return 0.0f;
    const GlyphAtlas* a = get_glyph_atlas(font, size);
    float sum = 0.0f;
    int n = 0;
    for (const char* p = text; *p;) {
        int used;
        sum += glyph_record(a, utf8_decode(p, &used))->xadvance;
        p += used;
        n++;
    }
    return sum / g_ui.ui_scale + (float)(n - 1) * spacing;
}

// The glyph's copy as the software renderer's blit would make it, written
// into the target; false when SDL should draw it (a glyph without a cell of
// coverage).
static bool text_raster_glyph(const RasterTarget& target, const GlyphAtlas* a, const stbtt_packedchar* g,
                              const SDL_FRect& dst, Color color) {
    int index = g < a->ascii + GLYPH_ASCII_COUNT ? (int)(g - a->ascii) : GLYPH_ASCII_COUNT + (int)(g - a->extra);
    uint32_t offset;
    memcpy(&offset, a->coverage + index * sizeof(uint32_t), sizeof offset);
    if (offset == GLYPH_NO_CELL) return false;
    // SDL draws nothing for a copy wholly outside the viewport, and whole pixels by truncation.
    if (!(dst.x < (float)target.w && dst.y < (float)target.h && dst.x + dst.w > 0 && dst.y + dst.h > 0)) return true;
    int w = stretched_w(g), h = stretched_h(g);
    raster_blend_glyph(target, a->coverage + offset, w, SDL_Rect{0, 0, w, h}, (int)dst.x, (int)dst.y, color);
    return true;
}

float draw_text(int font, float size, float x, float y, Color color, const char* text, float spacing) {
    if (!text) return 0.0f;
    const GlyphAtlas* a = get_glyph_atlas(font, size);
    SDL_Texture* t = a->stretched ? a->stretched : a->texture;
    RasterTarget target;
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    bool direct = a->coverage && t == a->stretched && SDL_GetTextureBlendMode(t, &mode) == 0 &&
                  mode == SDL_BLENDMODE_BLEND && ui_raster_target(&target);
    if (t) {
        SDL_SetTextureColorMod(t, color.r, color.g, color.b);
        SDL_SetTextureAlphaMod(t, color.a);
    }
    float s = g_ui.ui_scale;
    float start = floorf(x * s + g_ui.ui_offset_x + 0.5f);
    float baseline = floorf(y * s + g_ui.ui_offset_y + a->ascent + 0.5f);
    float pen = start;
    for (const char* p = text; *p;) {
        int used;
        int cp = utf8_decode(p, &used);
        p += used;
        const stbtt_packedchar* g = glyph_record(a, cp);
        if (cp != ' ' && t) {
            SDL_Rect src{g->x0, g->y0, g->x1 - g->x0, g->y1 - g->y0};
            SDL_FRect dst{pen + g->xoff, baseline + g->yoff, g->xoff2 - g->xoff, g->yoff2 - g->yoff};
            bool drawn = src.w > 0 && src.h > 0;
            if (a->stretched) {
                src.w = stretched_w(g);
                src.h = stretched_h(g);
                dst.w = (float)src.w;
                dst.h = (float)src.h;
                drawn = drawn && src.w > 0 && src.h > 0;
            }
            if (drawn && !(direct && text_raster_glyph(target, a, g, dst, color))) {
                ui_render_copy(t, &src, &dst);
                if (direct) SDL_RenderFlush(g_ui.renderer);  // before the next glyph is written
            }
        }
        pen += spacing * s + g->xadvance;
    }
    return (pen - start) / s;
}

float draw_text_shadowed(int font, float size, float x, float y, Color color, const char* text, float spacing,
                         float offset, Color shadow_color) {
    draw_text(font, size, x + offset, y + offset, shadow_color, text, spacing);
    return draw_text(font, size, x, y, color, text, spacing);
}

// text_width(font, size, line, 0) of a line that grows a byte at a time,
// without measuring it again from its start: the advances of the characters
// complete in the line are summed once (in the same order, so the result is
// the same float), and only a character still cut at the line's end is
// measured anew.
struct GrowingLineWidth {
    const GlyphAtlas* atlas;
    const char* source;  // the text the line is copied from
    int done = 0;        // bytes of the complete characters summed so far
    float sum = 0.0f;

    float width(const char* line, int len) {
        for (;;) {
            int used;
            int cp = utf8_decode(source + done, &used);
            if (done + used > len) break;
            sum += glyph_record(atlas, cp)->xadvance;
            done += used;
        }
        float total = sum;
        for (const char* q = line + done; *q;) {
            int used;
            total += glyph_record(atlas, utf8_decode(q, &used))->xadvance;
            q += used;
        }
        return total / g_ui.ui_scale;
    }
};

float draw_text_wrapped(int font, float size, float x, float y, float max_width, float line_height, Color color,
                        const char* text, int draw) {
    if (!text) return 0.0f;
    char line[LINE_BYTES + 2];
    float cy = y;
    const char* p = text;
    while (*p) {
        int len = 0, brk = -1;
        bool cut = false;
        GrowingLineWidth measure{get_glyph_atlas(font, size), p};
        while (p[len] && p[len] != '\n' && len < LINE_BYTES) {
            line[len] = p[len];
            line[len + 1] = 0;
            if (line[len] == ' ') brk = len;
            len++;
            if (brk > 0 && measure.width(line, len) > max_width) {
                cut = true;
                break;
            }
        }
        if (cut) {
            line[brk] = 0;
            p += brk + 1;  // the space is dropped
        } else {
            line[len] = 0;
            p += len;
            if (*p == '\n') p++;
        }
        if (draw) draw_text(font, size, x, cy, color, line, 0.0f);
        cy += line_height;
    }
    return cy - y;
}
