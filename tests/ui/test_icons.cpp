// Images and icons: PNG decoding, icon rasterising at the shown pixel size,
// whole-pixel placement, tinting, the first-in first-out cache and the retry
// of a document that doesn't parse.
#include <gtest/gtest.h>

#include <cmath>

#include "support/ui_harness.h"
#include "ui/icons.h"

namespace {

// There is no SetUp because the tests open the harness at different sizes; each must call
// ui_harness_open before drawing.
struct IconTest : ::testing::Test {
    void TearDown() override {
        // Null puts the built-in document back, so a bad one set by a test can't reach the next.
        for (int i = 0; i < ICON_COUNT; i++) icon_set_document(i, nullptr);
        ui_harness_close();
    }
};

// Gives -1 for a texture that isn't square, so one comparison with the expected side checks both
// dimensions.
int texture_side(SDL_Texture* t) {
    int w = 0, h = 0;
    SDL_QueryTexture(t, nullptr, nullptr, &w, &h);
    return w == h ? w : -1;
}

TEST_F(IconTest, EmbeddedImagesDecodeAtTheirSizesAndBadDataGivesNull) {
    ASSERT_TRUE(ui_harness_open(960, 540));
    // The pixel_art flag decides the scale mode the texture must carry: nearest for 1, best for 0.
    struct Case { EmbeddedAsset png; int pixel_art, w, h; SDL_ScaleMode mode; } cases[] = {
        {ui_embedded_logo(), 0, 1200, 500, SDL_ScaleModeBest},
        {ui_embedded_sprite(), 1, 256, 404, SDL_ScaleModeNearest},
    };
    for (const Case& c : cases) {
        SDL_Texture* t = load_png_texture(c.png.data, c.png.size, c.pixel_art);
        ASSERT_NE(t, nullptr);
        int w = 0, h = 0;
        uint32_t format = 0;
        SDL_QueryTexture(t, &format, nullptr, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(format, (uint32_t)SDL_PIXELFORMAT_ABGR8888);
        SDL_ScaleMode mode;
        SDL_GetTextureScaleMode(t, &mode);
        EXPECT_EQ(mode, c.mode);
        SDL_DestroyTexture(t);
    }
    EmbeddedAsset logo = ui_embedded_logo();
    EXPECT_EQ(load_png_texture(logo.data, logo.size / 2, 0), nullptr);  // cut short
    EXPECT_EQ(load_png_texture((const unsigned char*)"not a png", 9, 0), nullptr);
    EXPECT_EQ(load_png_texture(nullptr, 0, 0), nullptr);
}

TEST_F(IconTest, EveryIconRasterisesAtItsPixelSizeAndLandsOnWholePixels) {
    ASSERT_TRUE(ui_harness_open(1440, 810));  // scale 1.5
    ui_harness_frame([] {
        for (int i = 0; i < ICON_COUNT; i++) draw_icon(i, 40.0f + 60 * i, 100, 20, COLOR_WHITE);
    });
    // Stops here on a wrong count, because the loop below indexes entries by icon number and
    // expects them in drawing order.
    ASSERT_EQ(g_icon_cache.count, ICON_COUNT);
    for (int i = 0; i < ICON_COUNT; i++) {
        EXPECT_EQ(g_icon_cache.entries[i].icon, i);
        // Size 20 at scale 1.5 is 30 pixels.
        EXPECT_EQ(texture_side(g_icon_cache.entries[i].texture), 30) << i;
        // Drawn with its top-left at floor(cx * 1.5 - 15 + 0.5): something
        // white inside the 30 x 30 square, nothing just outside it.
        int left = (int)floorf((40.0f + 60 * i) * 1.5f - 15 + 0.5f), top = (int)floorf(100 * 1.5f - 15 + 0.5f);
        int inside = 0, outside = 0;
        // Scans 34 x 34 pixels, the icon's square plus a border two pixels wide. Centres lie 60
        // units, or 90 pixels, apart, so a neighbour never reaches into this border. Icon 0 has
        // its centre at (60, 150) in pixels, which puts its square at 45..74 across and 135..164
        // down.
        for (int y = top - 2; y < top + 32; y++) {
            for (int x = left - 2; x < left + 32; x++) {
                bool lit = ui_harness_pixel(x, y).r > 60;
                bool in = x >= left && x < left + 30 && y >= top && y < top + 30;
                (in ? inside : outside) += lit;
            }
        }
        EXPECT_GT(inside, 20) << "icon " << i;
        EXPECT_EQ(outside, 0) << "icon " << i;
    }
    ASSERT_TRUE(ui_harness_open(960, 540));
    ui_harness_frame([] { draw_icon(ICON_CLOSE, 100, 100, 2, COLOR_WHITE); });
    // Entry 0 is now the close icon, so this relies on reopening the harness having emptied the
    // cache. Size 2 at scale 1 would give 2 pixels without the lower limit.
    EXPECT_EQ(texture_side(g_icon_cache.entries[0].texture), 4);  // never below 4 px
}

// The colour is no part of the cache key: two tints at one size share a texture and differ only
// when drawn.
TEST_F(IconTest, OneEntryServesEveryTint) {
    ASSERT_TRUE(ui_harness_open(960, 540));
    Color gold{}, red{};
    ui_harness_frame([&] {
        draw_icon(ICON_GEAR, 100, 100, 48, COLOR_GOLD);
        draw_icon(ICON_GEAR, 200, 100, 48, COLOR_RED);
    });
    EXPECT_EQ(g_icon_cache.count, 1);
    // The gear's hub ring crosses its centre row at x = cx - 6 units.
    for (int x = 70; x < 130; x++) {
        Color c = ui_harness_pixel(x, 100);
        // Matches on red and green only and leaves blue for the checks after the loop. If no pixel
        // matches, the colour keeps its zero blue and those checks fail.
        if (c.a && c.r == 0xFF && c.g == 0xC2) gold = c;
        Color d = ui_harness_pixel(x + 100, 100);
        if (d.r == 0xE0 && d.g == 0x26) red = d;
    }
    EXPECT_EQ(gold.b, 0x1A);
    EXPECT_EQ(red.b, 0x3A);
}

TEST_F(IconTest, SixtyFifthPairPushesOutTheFirstEvenWhenJustUsed) {
    ASSERT_TRUE(ui_harness_open(960, 540));
    ui_harness_frame([] {
        // At scale 1 these are pixel sizes 4, 5, 6 and so on, each a separate pair. Starting at 4
        // matters: smaller sizes would be raised to 4 and share an entry.
        for (int i = 0; i < ICON_CACHE_SIZE; i++) draw_icon(ICON_CHECK, 50, 50, 4.0f + i, COLOR_WHITE);
    });
    ASSERT_EQ(g_icon_cache.count, ICON_CACHE_SIZE);
    ui_harness_frame([] {
        draw_icon(ICON_CHECK, 50, 50, 4, COLOR_WHITE);  // the first pair, used in this very frame
        draw_icon(ICON_MENU, 50, 50, 16, COLOR_WHITE);  // the 65th
    });
    EXPECT_EQ(g_icon_cache.count, ICON_CACHE_SIZE);
    // Size 4 was dropped although it had just been drawn, and the others moved down one place, so
    // entry 0 is now size 5 and the new pair is last.
    EXPECT_EQ(g_icon_cache.entries[0].pixel_size, 5);
    EXPECT_EQ(g_icon_cache.entries[ICON_CACHE_SIZE - 1].icon, ICON_MENU);
    ui_harness_frame([] { draw_icon(ICON_CHECK, 50, 50, 4, COLOR_WHITE); });  // rasterised again
    EXPECT_EQ(g_icon_cache.entries[ICON_CACHE_SIZE - 1].icon, ICON_CHECK);
    EXPECT_EQ(g_icon_cache.entries[ICON_CACHE_SIZE - 1].pixel_size, 4);
    // Bringing size 4 back pushed out size 5 in turn, leaving size 6 as the oldest.
    EXPECT_EQ(g_icon_cache.entries[0].pixel_size, 6);
}

TEST_F(IconTest, ADocumentThatDoesNotParseDrawsNothingAndIsTriedAgain) {
    ASSERT_TRUE(ui_harness_open(960, 540));
    // Among these are a tag cut short, a well-formed document without any shapes and bytes that
    // aren't valid UTF-8; the shapeless one counts as a failure too.
    for (const char* bad : {"", "<svg", "<svg viewBox='0 0 24 24'></svg>", "\xFF\xFE<"}) {
        icon_set_document(ICON_FOLDER, bad);
        ui_harness_frame([] { draw_icon(ICON_FOLDER, 100, 100, 40, COLOR_WHITE); });
        // A failure must leave no entry behind, or the pair would be served from the cache and the
        // good document below never tried.
        EXPECT_EQ(g_icon_cache.count, 0) << bad;
        // The icon's centre still shows the background colour.
        EXPECT_EQ(ui_harness_pixel(100, 100).r, COLOR_INK.r) << bad;
    }
    icon_set_document(ICON_FOLDER, nullptr);  // the same pair now parses and is cached
    ui_harness_frame([] { draw_icon(ICON_FOLDER, 100, 100, 40, COLOR_WHITE); });
    EXPECT_EQ(g_icon_cache.count, 1);
}

}  // namespace
