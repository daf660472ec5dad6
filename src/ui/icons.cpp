// PNG images, the SVG icon cache, and the table of embedded files.
#include "ui/icons.h"

#include <nanosvg.h>
#include <nanosvgrast.h>
#include <stb_image.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// Turns embedded PNG and SVG bytes into SDL textures on g_ui.renderer. draw_icon converts a size
// in design units to whole pixels, icon_lookup searches g_icon_cache for that icon and size, and
// on a miss icon_rasterise renders the text that icon_document supplies. The cache owns the icon
// textures and destroys one when it evicts it, so a looked-up pointer is for immediate use; a
// texture from load_png_texture is never cached and belongs to its caller.
IconCache g_icon_cache;

EMBEDDED_DECLARE(font_regular);
EMBEDDED_DECLARE(font_semibold);
EMBEDDED_DECLARE(font_bold);
EMBEDDED_DECLARE(font_bold_italic);
EMBEDDED_DECLARE(font_display);
EMBEDDED_DECLARE(image_logo);
EMBEDDED_DECLARE(image_sprite);
EMBEDDED_DECLARE(icon_00);
EMBEDDED_DECLARE(icon_01);
EMBEDDED_DECLARE(icon_02);
EMBEDDED_DECLARE(icon_03);
EMBEDDED_DECLARE(icon_04);
EMBEDDED_DECLARE(icon_05);
EMBEDDED_DECLARE(icon_06);
EMBEDDED_DECLARE(icon_07);
EMBEDDED_DECLARE(icon_08);
EMBEDDED_DECLARE(icon_09);
EMBEDDED_DECLARE(icon_10);
EMBEDDED_DECLARE(icon_11);

// The icons' documents in IconId order (each followed by a zero byte).
static const unsigned char* const ICON_DOCUMENTS[ICON_COUNT] = {
    vorlix_embed_icon_00_begin, vorlix_embed_icon_01_begin, vorlix_embed_icon_02_begin,
    vorlix_embed_icon_03_begin, vorlix_embed_icon_04_begin, vorlix_embed_icon_05_begin,
    vorlix_embed_icon_06_begin, vorlix_embed_icon_07_begin, vorlix_embed_icon_08_begin,
    vorlix_embed_icon_09_begin, vorlix_embed_icon_10_begin, vorlix_embed_icon_11_begin,
};
static const char* g_icon_override[ICON_COUNT];

// ---- [SECTION] embedded files --------------------------------------------------------

void ui_embedded_fonts(const unsigned char* fonts[UI_FONT_COUNT]) {
    fonts[0] = EMBEDDED_ASSET(font_regular).data;
    fonts[1] = EMBEDDED_ASSET(font_semibold).data;
    fonts[2] = EMBEDDED_ASSET(font_bold).data;
    fonts[3] = EMBEDDED_ASSET(font_bold_italic).data;
    fonts[4] = EMBEDDED_ASSET(font_display).data;
}

EmbeddedAsset ui_embedded_logo() { return EMBEDDED_ASSET(image_logo); }
EmbeddedAsset ui_embedded_sprite() { return EMBEDDED_ASSET(image_sprite); }

const char* icon_document(int icon) {
    if (icon < 0 || icon >= ICON_COUNT) return "";
    return g_icon_override[icon] ? g_icon_override[icon] : (const char*)ICON_DOCUMENTS[icon];
}

// Only the pointer is kept, so the text must outlive its use here. Textures already cached are
// left alone: the new document shows only for sizes rasterised afterwards.
void icon_set_document(int icon, const char* svg) {
    if (icon >= 0 && icon < ICON_COUNT) g_icon_override[icon] = svg;
}

// ---- [SECTION] images ----------------------------------------------------------------

SDL_Texture* load_png_texture(const unsigned char* bytes, size_t length, int pixel_art) {
    // stb_image takes the length as an int, so anything larger is refused before the cast.
    if (!bytes || length == 0 || length > 0x7FFFFFFF) return nullptr;
    int w = 0, h = 0, n = 0;
    // The final 4 forces four channels whatever the file holds, which is why the row pitch below
    // is w * 4.
    unsigned char* pixels = stbi_load_from_memory(bytes, (int)length, &w, &h, &n, 4);
    if (!pixels) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (t) {
        SDL_UpdateTexture(t, nullptr, pixels, w * 4);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t, pixel_art ? SDL_ScaleModeNearest : SDL_ScaleModeBest);
    }
    stbi_image_free(pixels);
    return t;
}

// ---- [SECTION] icons -----------------------------------------------------------------

// Rasterises the icon into a px x px texture; null when the document doesn't parse.
static SDL_Texture* icon_rasterise(int icon, int px) {
    const char* doc = icon_document(icon);
    size_t len = strlen(doc);
    char* copy = (char*)malloc(len + 1);  // the parser writes into its input
    if (!copy) return nullptr;
    memcpy(copy, doc, len + 1);
    NSVGimage* image = nsvgParse(copy, "px", 96.0f);
    // The parsed image keeps no pointers into the text, so the copy can go before the result is
    // checked.
    free(copy);
    if (!image) return nullptr;
    // Scaling by the longer side fits the whole drawing: a 24 x 12 document at px 48 is scaled by
    // 2 and fills the top 48 x 24, leaving the rest transparent.
    float side = image->width > image->height ? image->width : image->height;
    // Written as a negation so that a NaN side is rejected too, before the division by side.
    if (!(side > 0) || !image->shapes) {
        nsvgDelete(image);
        return nullptr;
    }
    unsigned char* buf = (unsigned char*)calloc((size_t)px * px, 4);
    // A non-null rast implies a non-null buf, so the later steps test rast alone.
    NSVGrasterizer* rast = buf ? nsvgCreateRasterizer() : nullptr;
    if (rast) nsvgRasterize(rast, image, 0, 0, (float)px / side, buf, px, px, px * 4);
    if (rast) nsvgDeleteRasterizer(rast);
    nsvgDelete(image);
    SDL_Texture* t = nullptr;
    if (rast) t = SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, px, px);
    if (t) {
        SDL_UpdateTexture(t, nullptr, buf, px * 4);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    }
    free(buf);
    return t;
}

static SDL_Texture* icon_lookup(int icon, int px) {
    IconCache* c = &g_icon_cache;
    for (int i = 0; i < c->count; i++) {
        if (c->entries[i].icon == icon && c->entries[i].pixel_size == px && c->entries[i].texture)
            return c->entries[i].texture;
    }
    // Rasterising comes before evicting, so a failure costs no cached texture.
    SDL_Texture* t = icon_rasterise(icon, px);
    if (!t) return nullptr;  // nothing cached: asked again, it is tried again
    if (c->count == ICON_CACHE_SIZE) {
        if (c->entries[0].texture) SDL_DestroyTexture(c->entries[0].texture);
        // Shifting down by one keeps the entries oldest first, so index 0 is the next to go.
        memmove(&c->entries[0], &c->entries[1], sizeof(IconCacheEntry) * (ICON_CACHE_SIZE - 1));
        c->count = ICON_CACHE_SIZE - 1;
    }
    c->entries[c->count++] = IconCacheEntry{icon, px, t};
    return t;
}

void draw_icon(int icon, float cx, float cy, float size, Color color) {
    if (icon < 0 || icon >= ICON_COUNT) return;
    long px = lroundf(size * g_ui.ui_scale);
    // Also catches zero and negative sizes.
    if (px < 4) px = 4;
    if (px > 4096) return;  // far beyond any window: not worth a texture
    SDL_Texture* t = icon_lookup(icon, (int)px);
    if (!t) return;
    // The texture is shared by every draw of this icon and size, and SDL keeps its modulation, so
    // both values are set each time.
    SDL_SetTextureColorMod(t, color.r, color.g, color.b);
    SDL_SetTextureAlphaMod(t, color.a);
    float half = (float)px / 2;
    // Rounds the corner to a whole pixel: cx 100 at scale 1.5, offset 0 and px 35 gives floor(150
    // - 17.5 + 0.5) = 133.
    SDL_FRect dst{floorf(cx * g_ui.ui_scale + g_ui.ui_offset_x - half + 0.5f),
                  floorf(cy * g_ui.ui_scale + g_ui.ui_offset_y - half + 0.5f), (float)px, (float)px};
    ui_render_copy(t, nullptr, &dst);
}
