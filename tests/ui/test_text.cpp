// Text: widths, the UTF-8 rules, pixel sizes and oversampling, atlas growth,
// the least-recently-used atlas cache, and wrapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui_harness.h"
#include "ui/text.h"

namespace {

struct TextTest : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(ui_harness_open(960, 540)); }
    void TearDown() override { ui_harness_close(); }
};

float advance(int font, float size, char c) { return get_glyph_atlas(font, size)->ascii[c - 0x20].xadvance; }

TEST_F(TextTest, WidthSumsAdvancesAndSpacesBetweenCharacters) {
    EXPECT_EQ(text_width(FONT_REGULAR, 14, "", 4), 0.0f);
    EXPECT_FLOAT_EQ(text_width(FONT_REGULAR, 14, "A", 4), advance(FONT_REGULAR, 14, 'A'));
    EXPECT_FLOAT_EQ(text_width(FONT_REGULAR, 14, "AB", 4),
                    advance(FONT_REGULAR, 14, 'A') + advance(FONT_REGULAR, 14, 'B') + 4);
    // At scale 2 the advances (in pixels of a 28 px atlas) are halved.
    ASSERT_TRUE(ui_harness_open(1920, 1080));
    EXPECT_FLOAT_EQ(text_width(FONT_BOLD, 14, "AB", 1),
                    (advance(FONT_BOLD, 14, 'A') + advance(FONT_BOLD, 14, 'B')) / 2 + 1);
}

TEST_F(TextTest, DrawReturnsTheAdvanceWithSpacingAfterEveryGlyph) {
    float w = text_width(FONT_SEMIBOLD, 15, "Abc", 2);
    float drawn = 0;
    ui_harness_frame([&] { drawn = draw_text(FONT_SEMIBOLD, 15, 10, 10, COLOR_WHITE, "Abc", 2); });
    EXPECT_FLOAT_EQ(drawn, w + 2);
    float shadowed = 0;
    ui_harness_frame([&] {
        shadowed = draw_text_shadowed(FONT_SEMIBOLD, 15, 10, 10, COLOR_WHITE, "Abc", 2, 2, COLOR_RED);
    });
    EXPECT_FLOAT_EQ(shadowed, drawn);
}

TEST_F(TextTest, StartAndBaselineSitOnWholePixels) {
    int w, h;
    auto frame_at = [&](float x, float y) {
        ui_harness_frame([&] { draw_text(FONT_BOLD, 20, x, y, COLOR_WHITE, "Vorlix", 0); });
        return ui_harness_rgba(&w, &h);
    };
    // At size 20 the ascent is 15.26 px: y = 10 puts the baseline at
    // floor(25.76) = 25, y = 10.2 too, y = 10.3 at 26.
    std::vector<unsigned char> base = frame_at(10, 10);
    EXPECT_TRUE(frame_at(10.3f, 10.2f) == base);  // rounds to the same pixels
    EXPECT_FALSE(frame_at(10.6f, 10) == base);    // one pixel right
    EXPECT_FALSE(frame_at(10, 10.3f) == base);    // one pixel down
}

TEST_F(TextTest, Utf8DecodesOneTwoAndThreeByteFormsAndAnythingElseIsAQuestionMark) {
    struct Case { const char* text; int code; int used; } cases[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x80\xA2", 0x2022, 3},
        {"\xC3", '?', 1},                // cut short by the end
        {"\xE2\x80", '?', 1},
        {"\x80x", '?', 1},               // stray continuation byte
        {"\xF0\x9F\x98\x80", '?', 1},    // four-byte lead byte
        {"\xC3x", 0xF8, 2},              // continuation bytes only need to be non-zero
    };
    for (const Case& c : cases) {
        int used = 0;
        EXPECT_EQ(utf8_decode(c.text, &used), c.code) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
}

TEST_F(TextTest, ExtraCharactersHaveTheirOwnGlyphsAndOthersMeasureAsQuestionMarks) {
    const GlyphAtlas* a = get_glyph_atlas(FONT_REGULAR, 20);
    float q = a->ascii['?' - 0x20].xadvance;
    const char* extras[GLYPH_EXTRA_COUNT] = {"\u2022", "\u2026", "\u2013", "\u2014", "\u00A9", "\u00B7", "\u2019",
                                             "\u201C", "\u201D", "\u00E9", "\u00F1", "\u00BF", "\u00A1"};
    for (int i = 0; i < GLYPH_EXTRA_COUNT; i++) {
        EXPECT_GT(a->extra[i].x1, a->extra[i].x0) << i;  // rasterised
        EXPECT_FLOAT_EQ(text_width(FONT_REGULAR, 20, extras[i], 0), a->extra[i].xadvance) << i;
    }
    EXPECT_NE(a->extra[3].xadvance, q);  // the em dash is not a question mark
    struct Case { const char* text; int marks; } cases[] = {
        {"\u00FC", 1}, {"\t", 1}, {"\xF0\x9F\x98\x80", 4}, {"ab\xC3", 1}, {"\x01\x7F", 2},
    };
    for (const Case& c : cases) {
        std::string plain(c.text);
        float others = c.text[0] == 'a' ? a->ascii['a' - 0x20].xadvance + a->ascii['b' - 0x20].xadvance : 0;
        EXPECT_FLOAT_EQ(text_width(FONT_REGULAR, 20, c.text, 0), others + c.marks * q) << plain;
    }
    // Drawn, the emoji shows the same pixels as four question marks.
    int w, h;
    ui_harness_frame([] { draw_text(FONT_REGULAR, 20, 10, 10, COLOR_WHITE, "\xF0\x9F\x98\x80", 0); });
    std::vector<unsigned char> emoji = ui_harness_rgba(&w, &h);
    ui_harness_frame([] { draw_text(FONT_REGULAR, 20, 10, 10, COLOR_WHITE, "????", 0); });
    EXPECT_EQ(emoji, ui_harness_rgba(&w, &h));
}

TEST_F(TextTest, PixelSizeAndOversampling) {
    // Width of 'M' in the atlas against the width of its quad: twofold
    // horizontal oversampling doubles the former.
    auto ratio = [](const GlyphAtlas* a) {
        const stbtt_packedchar& m = a->ascii['M' - 0x20];
        return (m.x1 - m.x0) / (m.xoff2 - m.xoff);
    };
    EXPECT_EQ(get_glyph_atlas(FONT_REGULAR, 3)->pixel_size, 4);
    GlyphAtlas* big = get_glyph_atlas(FONT_REGULAR, 40);
    EXPECT_EQ(big->pixel_size, 40);
    EXPECT_NEAR(ratio(big), 1.0, 0.1);
    ASSERT_TRUE(ui_harness_open(1920, 1080));
    GlyphAtlas* a = get_glyph_atlas(FONT_SEMIBOLD, 13);
    EXPECT_EQ(a->pixel_size, 26);
    EXPECT_NEAR(ratio(a), 2.0, 0.2);
    EXPECT_NEAR(a->ascent, 26.0f * 992 / 1300, 1e-3);
    EXPECT_NEAR(get_glyph_atlas(FONT_DISPLAY, 13)->ascent, 26.0f * 1135 / 1574, 1e-3);
}

TEST_F(TextTest, AtlasGrowsHeightFirstUntilEveryGlyphFits) {
    struct Case { float size; int w, h; } cases[] = {
        {14, 512, 256},
        {120, 1024, 512},
        {200, 2048, 1024},
        {300, 2048, 2048},
        {900, 4096, 2048},  // the most it grows to
    };
    for (const Case& c : cases) {
        const GlyphAtlas* a = get_glyph_atlas(FONT_BOLD, c.size);
        EXPECT_EQ(a->width, c.w) << c.size;
        EXPECT_EQ(a->height, c.h) << c.size;
        EXPECT_NE(a->texture, nullptr) << c.size;
    }
    // At 900 px not every glyph fits: those keep empty records, which draw
    // nothing and advance by 0; the rest of the atlas is used.
    const GlyphAtlas* a = get_glyph_atlas(FONT_BOLD, 900);
    int empty = 0, full = 0;
    for (const stbtt_packedchar& g : a->ascii) (g.xadvance == 0 && g.x1 == g.x0 ? empty : full)++;
    EXPECT_GT(empty, 0);
    EXPECT_GT(full, 0);
}

TEST_F(TextTest, FortyNinthPairEvictsTheLeastRecentlyUsedAndItIsRebuiltOnDemand) {
    for (int i = 0; i < GLYPH_CACHE_SIZE; i++) {
        ui_harness_frame([&] { get_glyph_atlas(FONT_REGULAR, 4.0f + i); });
    }
    ASSERT_EQ(g_glyph_cache.count, GLYPH_CACHE_SIZE);
    ui_harness_frame([] { get_glyph_atlas(FONT_REGULAR, 4); });  // the first one is fresh again
    SDL_Texture* kept = g_glyph_cache.entries[0].texture;
    ui_harness_frame([] { get_glyph_atlas(FONT_BOLD, 30); });     // evicts size 5, the oldest stamp
    EXPECT_EQ(g_glyph_cache.count, GLYPH_CACHE_SIZE);
    EXPECT_EQ(g_glyph_cache.entries[0].texture, kept);
    EXPECT_EQ(g_glyph_cache.entries[1].font, FONT_BOLD);
    EXPECT_EQ(g_glyph_cache.entries[1].pixel_size, 30);
    for (int i = 0; i < g_glyph_cache.count; i++) {
        EXPECT_FALSE(g_glyph_cache.entries[i].font == FONT_REGULAR && g_glyph_cache.entries[i].pixel_size == 5);
    }
    ui_harness_frame([] { get_glyph_atlas(FONT_REGULAR, 5); });  // rebuilt in place of size 6
    EXPECT_EQ(g_glyph_cache.entries[2].pixel_size, 5);
    EXPECT_NE(g_glyph_cache.entries[2].texture, nullptr);
    EXPECT_EQ(g_glyph_cache.count, GLYPH_CACHE_SIZE);
}

TEST_F(TextTest, WrappingBreaksAtSpacesAndNewlinesAndNeverSplitsAWord) {
    float word = text_width(FONT_REGULAR, 14, "Vorlix", 0);
    float two = text_width(FONT_REGULAR, 14, "Vorlix Vorlix", 0);
    float between = (word + two) / 2;
    std::string hard(1500, 'x');
    std::string long_word = std::string(60, 'w') + " end";
    struct Case { std::string text; float width; int lines; } cases[] = {
        {"", 100, 0},
        {"Vorlix Vorlix Vorlix", between, 3},
        {"Vorlix Vorlix Vorlix", 10000, 1},
        {"Vorlix\nVorlix", 10000, 2},
        {"a\n\nb", 10000, 3},
        {" Vorlix", word / 2, 1},      // a leading space is no break point
        {long_word, 20, 2},            // the long word overflows, the line is cut after it
        {hard, 10000, 2},              // cut hard after 1022 bytes
        {"\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9", 1, 2},
    };
    for (const Case& c : cases) {
        float drawn = -1, measured = -1;
        ui_harness_frame([&] {
            drawn = draw_text_wrapped(FONT_REGULAR, 14, 10, 10, c.width, 17, COLOR_WHITE, c.text.c_str(), 1);
            measured = draw_text_wrapped(FONT_REGULAR, 14, 10, 10, c.width, 17, COLOR_WHITE, c.text.c_str(), 0);
        });
        EXPECT_FLOAT_EQ(drawn, 17.0f * c.lines) << c.text.substr(0, 30);
        EXPECT_FLOAT_EQ(measured, drawn) << c.text.substr(0, 30);
    }
}

// Lines of a breaker that measures the whole line again after every byte.
int lines_measuring_every_prefix(const std::string& text, float max_width) {
    int lines = 0;
    size_t at = 0;
    while (at < text.size()) {
        std::string line;
        int brk = -1;
        bool cut = false;
        while (at + line.size() < text.size() && text[at + line.size()] != '\n' && line.size() < 1022) {
            line += text[at + line.size()];
            if (line.back() == ' ') brk = (int)line.size() - 1;
            if (brk > 0 && text_width(FONT_REGULAR, 14, line.c_str(), 0) > max_width) {
                cut = true;
                break;
            }
        }
        at += cut ? brk + 1 : line.size() + (at + line.size() < text.size() ? 1 : 0);
        lines++;
    }
    return lines;
}

TEST_F(TextTest, PreStretchedGlyphsDrawTheSamePixelsAsStretchingEachDraw) {
    // Sizes below and above the oversampling limit, every font, the last
    // line cut by the bottom edge.
    auto frame = [](bool stretched_atlases) {
        std::vector<SDL_Texture*> kept(g_glyph_cache.count);
        ui_harness_frame([&] {
            for (int size : {9, 13, 18, 34, 52}) {
                for (int font = 0; font < UI_FONT_COUNT; font++) {
                    GlyphAtlas* a = get_glyph_atlas(font, (float)size);
                    SDL_Texture* saved = a->stretched;
                    if (!stretched_atlases) a->stretched = nullptr;
                    draw_text(font, (float)size, 10.3f + 180 * font, 12.0f * size - 100, COLOR_GOLD,
                              "Vorlix \xE2\x80\x9C" "fast\xE2\x80\x9D \xC3\xA9 0123", 0.5f);
                    a->stretched = saved;
                }
            }
        });
        int w = 0, h = 0;
        return ui_harness_rgba(&w, &h);
    };
    std::vector<unsigned char> plain = frame(false), fast = frame(true);
    ASSERT_EQ(plain.size(), fast.size());
    long differ = 0;
    for (size_t i = 0; i < plain.size(); i++) differ += plain[i] != fast[i];
    EXPECT_EQ(differ, 0);
    int made = 0;
    for (int i = 0; i < g_glyph_cache.count; i++) made += g_glyph_cache.entries[i].stretched != nullptr;
    EXPECT_EQ(made, g_glyph_cache.count);  // the harness renders in software
}

TEST_F(TextTest, WrappingBreaksWhereMeasuringEveryPrefixWould) {
    // Two- and three-byte characters, bytes that don't decode and a lead byte
    // cut by a space, so a break test can land inside a character.
    std::string text = "Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\xA6 na\xC3\xAFve \xFF\xFE bytes \xC3 lone "
                       "\xE2\x80 cut d\xC3\xA9j\xC3\xA0 vu\nnew line with words that wrap \xC2\xA9 2026";
    for (float width = 4; width < 700; width += 3.5f) {
        float height = -1;
        int want = 0;
        ui_harness_frame([&] {
            want = lines_measuring_every_prefix(text, width);
            height = draw_text_wrapped(FONT_REGULAR, 14, 10, 10, width, 17, COLOR_WHITE, text.c_str(), 0);
        });
        ASSERT_FLOAT_EQ(height, 17.0f * want) << "width " << width;
    }
}

TEST_F(TextTest, WrappedLinesLandOneLineHeightApartAndDrawZeroDrawsNothing) {
    float word = text_width(FONT_BOLD, 20, "MMM", 0);
    auto lit_rows = [] {
        int rows = 0;
        for (int y = 0; y < 540; y++) {
            for (int x = 0; x < 200; x++) {
                if (ui_harness_pixel(x, y).r > 128) {
                    rows++;
                    break;
                }
            }
        }
        return rows;
    };
    ui_harness_frame([&] { draw_text_wrapped(FONT_BOLD, 20, 10, 10, word * 1.5f, 100, COLOR_WHITE, "MMM MMM", 0); });
    EXPECT_EQ(lit_rows(), 0);
    ui_harness_frame([&] { draw_text_wrapped(FONT_BOLD, 20, 10, 10, word * 1.5f, 100, COLOR_WHITE, "MMM MMM", 1); });
    int one_line = 0;
    for (int y = 0; y < 100; y++)
        if (ui_harness_pixel(20, y).r > 128) one_line++;
    EXPECT_GT(one_line, 5);
    int second = 0;
    for (int y = 100; y < 200; y++)
        if (ui_harness_pixel(20, y).r > 128) second++;
    EXPECT_EQ(second, one_line);
}

}  // namespace
