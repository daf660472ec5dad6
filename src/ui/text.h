// Text in the five embedded fonts: measure, draw, draw with a shadow, and
// draw a word-wrapped paragraph.
//
// A size is in design units and means the height from the font's ascent line
// to its descent line; y is the top of that band. Glyphs are rasterised at
// the size they are shown (px = round(size * ui_scale), at least 4) into one
// atlas texture per (font, px), built on first use and kept in a cache of 48
// entries that evicts the least recently used. Each atlas holds the 95
// printable ASCII characters and the 13 EXTRA_CODEPOINTS; every other
// character, and every byte sequence that does not decode, is shown and
// measured as "?". There is no kerning. Text never fails: a glyph or atlas
// that could not be made draws nothing. Main thread only.
#pragma once

#include "ui/ui.h"

enum FontId : int {
    FONT_REGULAR = 0,      // Chakra Petch Regular: body text, paragraphs, log lines
    FONT_SEMIBOLD = 1,     // Chakra Petch SemiBold: labels, captions, option rows
    FONT_BOLD = 2,         // Chakra Petch Bold: step numbers, the version badge
    FONT_BOLD_ITALIC = 3,  // Chakra Petch Bold Italic: button labels, headings, values
    FONT_DISPLAY = 4,      // Saira Condensed ExtraBold: the large call-to-action labels
};

constexpr int GLYPH_ASCII_COUNT = 95;  // U+0020 .. U+007E
constexpr int GLYPH_EXTRA_COUNT = 13;
constexpr int GLYPH_CACHE_SIZE = 48;
constexpr int GLYPH_ATLAS_MAX_W = 4096;
// The further characters every atlas holds, in the order of their records.
constexpr int EXTRA_CODEPOINTS[GLYPH_EXTRA_COUNT] = {
    0x2022, 0x2026, 0x2013, 0x2014, 0x00A9, 0x00B7, 0x2019, 0x201C, 0x201D, 0x00E9, 0x00F1, 0x00BF, 0x00A1,
};

struct GlyphAtlas {
    int font;              // FontId
    int pixel_size;        // px of the key
    SDL_Texture* texture;  // ARGB8888, white with coverage as alpha; null when it couldn't be made
    // Software renderer only (else null): every glyph already stretched to
    // the whole-pixel size it is drawn at, in the top-left corner of its own
    // cell, so drawing it is a plain blit and not a stretch per glyph.
    SDL_Texture* stretched;
    // The alpha of the stretched atlas, each glyph's cell rows together
    // (one malloc'd block, laid out by text.cpp), when all of it is white:
    // glyphs are then blended straight into the software renderer's pixels
    // (ui/raster.h). Null otherwise.
    unsigned char* coverage;
    int width, height;     // atlas size in pixels
    stbtt_packedchar ascii[GLYPH_ASCII_COUNT];
    stbtt_packedchar extra[GLYPH_EXTRA_COUNT];
    float ascent;          // baseline below the top of the line, pixels
    uint32_t last_used;    // ui_frame of the last lookup
};

struct GlyphCache {
    GlyphAtlas entries[GLYPH_CACHE_SIZE];
    int count;  // entries in use
};
extern GlyphCache g_glyph_cache;

// Pixel size of a design size at the current scale: round(size * ui_scale), at least 4.
int text_pixel_size(float size);
// The atlas for (font, text_pixel_size(size)), built on first use; on a full
// cache the least recently used entry (first in table order on a tie) is
// destroyed and rebuilt. Never null. The pointer stays valid until the next
// lookup of another size.
GlyphAtlas* get_glyph_atlas(int font, float size);

// Decodes one character at s (not at its terminator): stores the number of
// bytes consumed (1 to 3) and returns the code point, or '?' for anything
// that does not decode. Never reads past a zero byte.
int utf8_decode(const char* s, int* consumed);

// Width of the text in design units: the glyph advances plus (n - 1) * spacing.
float text_width(int font, float size, const char* text, float spacing);
// Draws the text with the top-left of its line at (x, y), start and baseline on
// whole pixels. Returns the pen advance in design units (n * spacing included).
float draw_text(int font, float size, float x, float y, Color color, const char* text, float spacing);
// The text in shadow_color at (x + offset, y + offset), then in color at (x, y);
// returns the second advance.
float draw_text_shadowed(int font, float size, float x, float y, Color color, const char* text, float spacing,
                         float offset, Color shadow_color);
// Breaks the text into lines no wider than max_width at spaces where it can
// (a longer word overflows; newlines always break; a line holds at most 1022
// bytes), draws line n at (x, y + n * line_height) when draw is non-zero, and
// returns the total height (lines * line_height; 0 for an empty text).
float draw_text_wrapped(int font, float size, float x, float y, float max_width, float line_height, Color color,
                        const char* text, int draw);
