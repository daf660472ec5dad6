// The drawing layer: layout, pointer mapping, hit tests, the life of a click,
// the cursor choice, and the shapes' pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>
#include <functional>

#include "support/ui_harness.h"
#include "ui/icons.h"
#include "ui/ui.h"

namespace {

struct UiTest : ::testing::Test {
    void TearDown() override { ui_harness_close(); }
};

bool same(Color a, Color b) { return a == b; }

TEST_F(UiTest, LayoutScalesUniformlyAndCentres) {
    struct Case { int w, h; float scale, off_x, off_y; } cases[] = {
        {960, 540, 1.0f, 0.0f, 0.0f},
        {1920, 1080, 2.0f, 0.0f, 0.0f},
        {1000, 562, 562.0f / 540.0f, (1000 - 960 * (562.0f / 540.0f)) / 2, 0.0f},
        {2560, 1080, 2.0f, 320.0f, 0.0f},
        {960, 700, 1.0f, 0.0f, 80.0f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ui_harness_open(c.w, c.h));
        EXPECT_FLOAT_EQ(g_ui.ui_scale, c.scale) << c.w << "x" << c.h;
        EXPECT_NEAR(g_ui.ui_offset_x, c.off_x, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(g_ui.ui_offset_y, c.off_y, 1e-3) << c.w << "x" << c.h;
    }
    EXPECT_NEAR(g_ui.ui_offset_x, 0.0f, 1e-3);  // last case: bars top and bottom only
}

TEST_F(UiTest, InitFailsAtAFontThatCannotBeRead) {
    ASSERT_TRUE(ui_harness_open(1920, 1080));
    SDL_Renderer* r = g_ui.renderer;
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    g_ui.ui_scale = 7.0f;
    const unsigned char* fonts[UI_FONT_COUNT];
    ui_embedded_fonts(fonts);
    static const unsigned char junk[64] = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
    fonts[2] = junk;
    EXPECT_EQ(ui_init(g_ui.window, r, fonts), -1);
    SDL_BlendMode mode;
    SDL_GetRenderDrawBlendMode(r, &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_NONE);  // blending and layout are left alone
    EXPECT_EQ(g_ui.ui_scale, 0.0f);
    ui_embedded_fonts(fonts);
    EXPECT_EQ(ui_init(g_ui.window, r, fonts), 0);
    SDL_GetRenderDrawBlendMode(r, &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
    EXPECT_FLOAT_EQ(g_ui.ui_scale, 2.0f);
}

TEST_F(UiTest, LetterboxBarsKeepTheClearColour) {
    ASSERT_TRUE(ui_harness_open(2560, 1080));
    ui_harness_frame([] { fill_rect(0, 0, 960, 540, COLOR_GOLD); });
    EXPECT_TRUE(same(ui_harness_pixel(319, 500), COLOR_INK));
    EXPECT_TRUE(same(ui_harness_pixel(320, 500), COLOR_GOLD));
    EXPECT_TRUE(same(ui_harness_pixel(2239, 500), COLOR_GOLD));
    EXPECT_TRUE(same(ui_harness_pixel(2240, 500), COLOR_INK));
}

TEST_F(UiTest, PointerMapsThroughHighDpiAndBars) {
    // A 1280 x 720 point window with a 2560 x 1440 output: scale 8/3.
    ASSERT_TRUE(ui_harness_open(2560, 1440, 1280, 720));
    EXPECT_FLOAT_EQ(g_ui.ui_scale, 8.0f / 3.0f);
    ui_harness_pointer(640, 360);
    ui_harness_frame(nullptr);
    EXPECT_EQ(g_ui.input.mouse_x, 480);
    EXPECT_EQ(g_ui.input.mouse_y, 270);

    // Over the left bar of a 2560 x 1080 output the position is negative,
    // but -0.5 truncates to 0 and hovers an area starting at x = 0.
    ASSERT_TRUE(ui_harness_open(2560, 1080));
    ui_harness_pointer(100, 10);
    ui_harness_frame(nullptr);
    EXPECT_LT(g_ui.input.mouse_x, 0);
    ui_harness_pointer(319, 10);  // (319 - 320) / 2 = -0.5
    bool in = false;
    ui_harness_frame([&] { in = mouse_in(0, 0, 10, 10); });
    EXPECT_EQ(g_ui.input.mouse_x, 0);
    EXPECT_TRUE(in);
}

TEST_F(UiTest, HitTestIncludesLeftTopAndExcludesRightBottom) {
    ASSERT_TRUE(ui_harness_open(960, 540));
    struct Case { int x, y; bool in; } cases[] = {
        {100, 50, true}, {149, 79, true}, {150, 60, false}, {120, 80, false}, {99, 60, false}, {120, 49, false},
    };
    for (const Case& c : cases) {
        ui_harness_pointer(c.x, c.y);
        bool in = false;
        ui_harness_frame([&] { in = mouse_in(100, 50, 50, 30); });
        EXPECT_EQ(in, c.in) << c.x << "," << c.y;
    }
}

TEST_F(UiTest, ClickLivesForOneFrameAndOnlyAfterTheRelease) {
    ASSERT_TRUE(ui_harness_open(960, 540));
    ui_harness_pointer(500, 20);  // a press elsewhere ...
    ui_harness_button(true);
    int down_frames = 0, clicks = 0;
    auto area = [&] {
        down_frames += g_ui.input.mouse_down;
        if (ui_clickable(10, 10, 40, 40)) clicks++;
        if (ui_clickable(0, 0, 100, 100)) clicks++;  // overlapping areas both see it
    };
    ui_harness_frame(area);
    ui_harness_pointer(20, 20);  // ... moved over both areas while held
    ui_harness_frame(area);
    EXPECT_EQ(down_frames, 2);
    EXPECT_EQ(clicks, 0);
    ui_harness_click();
    ui_harness_frame(area);
    EXPECT_EQ(clicks, 2);
    ui_harness_frame(area);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(g_ui.input.mouse_down, 0);
}

TEST_F(UiTest, OneFrameInputIsClearedAndOnlyClickablesMakeTheHand) {
    ASSERT_TRUE(ui_harness_open(960, 540));
    ui_harness_pointer(20, 20);
    ui_harness_right_click();
    ui_harness_wheel(2);
    ui_harness_wheel(1);
    int wheel = 0, right = 0;
    ui_harness_frame([&] {
        wheel = g_ui.input.wheel;
        right = g_ui.input.right_clicked;
        mouse_in(0, 0, 100, 100);
    });
    EXPECT_EQ(wheel, 3);
    EXPECT_EQ(right, 1);
    EXPECT_FALSE(ui_harness_was_hot());  // a plain mouse_in doesn't make the hand
    EXPECT_EQ(g_ui.input.wheel, 0);
    EXPECT_EQ(g_ui.input.right_clicked, 0);
    ui_harness_frame([] { ui_clickable(0, 0, 100, 100); });
    EXPECT_TRUE(ui_harness_was_hot());
    ui_harness_frame([] { ui_clickable(200, 200, 10, 10); });
    EXPECT_FALSE(ui_harness_was_hot());
}

TEST_F(UiTest, RotatedRectAtZeroIsTheRectAndAtMinusEightItsRightEndRises) {
    ASSERT_TRUE(ui_harness_open(960, 540));
    int w, h;
    ui_harness_frame([] { fill_rect(100, 100, 300, 40, COLOR_GOLD); });
    std::vector<unsigned char> plain = ui_harness_rgba(&w, &h);
    ui_harness_frame([] { fill_rotated_rect(100, 100, 300, 40, 0, COLOR_GOLD); });
    EXPECT_EQ(plain, ui_harness_rgba(&w, &h));

    ui_harness_frame([] { fill_rotated_rect(100, 100, 300, 40, -8, COLOR_GOLD); });
    auto top_of_column = [](int x) {
        for (int y = 0; y < 540; y++)
            if (same(ui_harness_pixel(x, y), COLOR_GOLD)) return y;
        return -1;
    };
    // Right end higher on screen than the left end (about 300 * sin 8 = 42 px).
    EXPECT_GT(top_of_column(130) - top_of_column(370), 30);
}

TEST_F(UiTest, SlantedShapesLeanRightAndTheFillIsInset) {
    ASSERT_TRUE(ui_harness_open(1920, 1080));  // scale 2: 1 unit = 2 pixels
    // Height 42: lean k = 42 * 0.5 * 0.24933 = 5.236 units on each side.
    ui_harness_frame([] { fill_slanted_rect(100, 100, 200, 42, COLOR_GOLD); });
    EXPECT_TRUE(same(ui_harness_pixel(2 * 304, 2 * 101), COLOR_GOLD));  // top row reaches past x + w
    EXPECT_TRUE(same(ui_harness_pixel(2 * 96, 2 * 141), COLOR_GOLD));   // bottom row starts before x
    EXPECT_TRUE(same(ui_harness_pixel(2 * 104, 2 * 141), COLOR_GOLD));
    EXPECT_TRUE(same(ui_harness_pixel(2 * 102, 2 * 101), COLOR_INK));   // top-left corner is cut
    EXPECT_TRUE(same(ui_harness_pixel(2 * 298, 2 * 141), COLOR_INK));   // bottom-right corner is cut

    // Border 3, height 42, no shadow: the fill is 36 high (y 103 to 139).
    ui_harness_frame([] { draw_slanted_panel(100, 100, 200, 42, COLOR_GOLD, 3, 0, COLOR_RED); });
    int first = -1, last = -1;
    for (int y = 0; y < 1080; y++) {
        if (same(ui_harness_pixel(2 * 200, y), COLOR_GOLD)) {
            if (first < 0) first = y;
            last = y;
        }
    }
    EXPECT_EQ(first, 2 * 103);
    EXPECT_EQ(last + 1, 2 * 139);
    EXPECT_TRUE(same(ui_harness_pixel(2 * 200, 2 * 101), COLOR_INK));
    EXPECT_TRUE(same(ui_harness_pixel(2 * 200, 2 * 143), COLOR_INK));  // no shadow below the outline
    // On the centre line the outline spans x 100..300 and the fill 103.09..296.91.
    EXPECT_TRUE(same(ui_harness_pixel(2 * 101, 2 * 121), COLOR_INK));
    EXPECT_TRUE(same(ui_harness_pixel(2 * 103 - 1, 2 * 121), COLOR_INK));
    EXPECT_TRUE(same(ui_harness_pixel(2 * 103 + 1, 2 * 121), COLOR_GOLD));
    EXPECT_TRUE(same(ui_harness_pixel(2 * 297 - 2, 2 * 121), COLOR_GOLD));
    EXPECT_TRUE(same(ui_harness_pixel(2 * 297, 2 * 121), COLOR_INK));

    // A wide border shows the sideways inset of 1.03 * b: with b = 30 the fill
    // spans 130.9 to 469.1 units (261.7 to 938.1 px on this row; the software
    // renderer cuts vertices to whole pixels), where an inset of b would give
    // 260 to 940.
    ui_harness_frame([] { draw_slanted_panel(100, 100, 400, 200, COLOR_GOLD, 30, 0, COLOR_RED); });
    EXPECT_TRUE(same(ui_harness_pixel(260, 400), COLOR_INK));
    EXPECT_TRUE(same(ui_harness_pixel(261, 400), COLOR_GOLD));
    EXPECT_TRUE(same(ui_harness_pixel(937, 400), COLOR_GOLD));
    EXPECT_TRUE(same(ui_harness_pixel(938, 400), COLOR_INK));

    ui_harness_frame([] { draw_slanted_panel(100, 100, 200, 42, COLOR_GOLD, 3, 5, COLOR_RED); });
    EXPECT_TRUE(same(ui_harness_pixel(2 * 200, 2 * 145), COLOR_RED));  // the shadow shows below
}

TEST_F(UiTest, PanelClipAndTexture) {
    ASSERT_TRUE(ui_harness_open(960, 540));
    ui_harness_frame([] {
        set_clip(0, 0, 150, 540);
        draw_panel(100, 100, 100, 50, COLOR_BLUE, 4, 6);
        clear_clip();
        draw_texture(nullptr, 0, 0, 960, 540);  // draws nothing
    });
    EXPECT_TRUE(same(ui_harness_pixel(120, 120), COLOR_BLUE));
    EXPECT_TRUE(same(ui_harness_pixel(102, 120), COLOR_INK));
    EXPECT_TRUE(same(ui_harness_pixel(160, 120), COLOR_INK));  // clipped: the clear colour
    EXPECT_TRUE(same(ui_harness_pixel(149, 120), COLOR_BLUE));
    EXPECT_TRUE(same(ui_harness_pixel(0, 0), COLOR_INK));
}

TEST_F(UiTest, TranslucentFillsBlendTheirOwnColourWithinTheClip) {
    // Large ones take the software renderer's tint texture, small ones the
    // blended fill; a second colour in the same frame must not reuse the first.
    ASSERT_TRUE(ui_harness_open(960, 540));
    auto near = [](Color got, Color want) {
        return std::abs(got.r - want.r) <= 2 && std::abs(got.g - want.g) <= 2 && std::abs(got.b - want.b) <= 2;
    };
    auto over_white = [](Color c) {
        auto mix = [&](int v) { return (uint8_t)((v * c.a + 255 * (255 - c.a)) / 255); };
        return Color{mix(c.r), mix(c.g), mix(c.b), 255};
    };
    Color red = rgba(0xE0263A, 170), blue = rgba(0x1B2C7A, 110), gold = rgba(0xFFC21A, 60);
    ui_harness_frame([&] {
        fill_rect(0, 0, 960, 540, COLOR_WHITE);
        set_clip(0, 0, 400, 540);
        fill_rect(0, 0, 600, 200, red);
        clear_clip();
        fill_rect(0, 300, 600, 200, blue);
        fill_rect(700, 300, 3, 3, gold);
    });
    EXPECT_TRUE(near(ui_harness_pixel(100, 100), over_white(red)));
    EXPECT_TRUE(same(ui_harness_pixel(500, 100), COLOR_WHITE));  // clipped
    EXPECT_TRUE(near(ui_harness_pixel(100, 400), over_white(blue)));
    EXPECT_TRUE(near(ui_harness_pixel(701, 301), over_white(gold)));
    EXPECT_TRUE(same(ui_harness_pixel(100, 250), COLOR_WHITE));
    ui_harness_frame([&] { fill_rect(0, 0, 960, 540, red); });  // over the ink clear, the cached colour again
    EXPECT_TRUE(near(ui_harness_pixel(900, 500), Color{(uint8_t)((0xE0 * 170 + 5 * 85) / 255),
                                                       (uint8_t)((0x26 * 170 + 10 * 85) / 255),
                                                       (uint8_t)((0x3A * 170 + 31 * 85) / 255), 255}));
}

// A static 64 x 32 texture of a gradient in one channel, smoothly scaled.
SDL_Texture* gradient(int channel) {
    std::vector<uint32_t> px(64 * 32);
    for (int i = 0; i < 64 * 32; i++) px[i] = 0xFF000000u | (uint32_t)((i % 64) * 4) << (8 * channel);
    SDL_Texture* t = SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 64, 32);
    SDL_UpdateTexture(t, nullptr, px.data(), 64 * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    return t;
}

TEST_F(UiTest, ScaledImagesDrawAsTheRendererStretchesThemAndANewTextureIsNeverAnOldOnesCopy) {
    ASSERT_TRUE(ui_harness_open(960, 540));
    auto frame = [](const std::function<void()>& draw) {
        ui_harness_frame(draw);
        int w = 0, h = 0;
        return ui_harness_rgba(&w, &h);
    };
    SDL_Texture* red = gradient(2);
    SDL_SetTextureAlphaMod(red, 200);
    std::vector<unsigned char> direct = frame([&] {
        SDL_FRect dst{10.6f, 20.2f, 301.7f, 97.5f};
        SDL_RenderCopyF(g_ui.renderer, red, nullptr, &dst);
    });
    for (int pass = 0; pass < 2; pass++) {  // the copy is made, then reused
        std::vector<unsigned char> ours = frame([&] { draw_texture(red, 10.6f, 20.2f, 301.7f, 97.5f); });
        EXPECT_TRUE(ours == direct) << "pass " << pass;
    }
    SDL_DestroyTexture(red);
    SDL_Texture* blue = gradient(0);  // perhaps at the freed texture's address
    frame([&] { draw_texture(blue, 10.6f, 20.2f, 301.7f, 97.5f); });
    Color c = ui_harness_pixel(200, 60);
    EXPECT_EQ(c.r, 0);  // opaque blue: nothing of the red gradient
    EXPECT_GT(c.b, 100);
    SDL_DestroyTexture(blue);
}

}  // namespace
