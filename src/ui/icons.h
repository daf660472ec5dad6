// Images and icons: the embedded PNG images become textures once; the twelve
// embedded SVG icons are rasterised at the pixel size they are shown, cached,
// and tinted when drawn.
//
// The icon cache holds 64 (icon, pixel size) textures in insertion order; the
// 65th distinct pair destroys the oldest (first in, first out). Icons are
// drawn at whole pixels, one texel per pixel, so they are never resampled.
// Neither operation reports errors: a PNG that doesn't decode is a null
// texture, an SVG that doesn't parse draws nothing (and is tried again the
// next time it is asked for). Main thread only.
#pragma once

#include "base/embedded.h"
#include "ui/ui.h"

enum IconId : int {
    ICON_REFRESH = 0,
    ICON_GEAR = 1,
    ICON_FOLDER = 2,
    ICON_MUSIC = 3,
    ICON_MUSIC_OFF = 4,
    ICON_CLOSE = 5,
    ICON_BACK = 6,
    ICON_MENU = 7,
    ICON_REPOSITORY = 8,  // the code-hosting mark
    ICON_CHECK = 9,
    ICON_GAMEPAD = 10,
    ICON_SOCIAL = 11,     // the social-network mark
};
constexpr int ICON_COUNT = 12;
constexpr int ICON_CACHE_SIZE = 64;

struct IconCacheEntry {
    int icon;              // IconId
    int pixel_size;        // side in pixels
    SDL_Texture* texture;  // ABGR8888 (R, G, B, A bytes), blending
};

struct IconCache {
    IconCacheEntry entries[ICON_CACHE_SIZE];  // oldest first
    int count;
};
extern IconCache g_icon_cache;

// The zero-terminated SVG document of an icon (empty text for an unknown id).
const char* icon_document(int icon);
// Replaces an icon's document (for tests; null restores the embedded one).
void icon_set_document(int icon, const char* svg);

// Decodes a PNG held in memory into a static ABGR8888 texture of its size
// with blending; nearest-neighbour scaling when pixel_art is non-zero, the
// best filtering otherwise. Returns null when the data doesn't decode.
SDL_Texture* load_png_texture(const unsigned char* bytes, size_t length, int pixel_art);
// Draws the icon as a square of side size design units centred on (cx, cy),
// tinted with color.
void draw_icon(int icon, float cx, float cy, float size, Color color);

// ---- [SECTION] embedded files --------------------------------------------------------

// The five TrueType files, in FontId order.
void ui_embedded_fonts(const unsigned char* fonts[UI_FONT_COUNT]);
// The title logo (1200 x 500) and the character sprite (256 x 404), PNG.
EmbeddedAsset ui_embedded_logo();
EmbeddedAsset ui_embedded_sprite();
