// Writing straight into the software renderer's pixels: every shape, glyph,
// tint and image drawn that way must give exactly the bytes SDL's own calls give,
// on the harness's ARGB surface and on a window's XRGB surface, at whole and
// fractional scales, clipped and not.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "support/ui_harness.h"
#include "ui/icons.h"
#include "ui/raster.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace {

struct RasterTest : ::testing::Test {
    void TearDown() override {
        g_ui.sdl_only = false;
        raster_allow_avx2(true);
        ui_harness_close();
    }
};

// The direct writes' loops: AVX2 ones where the processor has them, and the SSE2 ones.
const bool kWideLoops[] = {true, false};

// The target's bytes after one frame of draw (ink cleared first), the
// unused byte of an XRGB target left out: SDL itself leaves it 0 or 255
// depending on the blitter.
std::vector<uint32_t> frame_pixels(const std::function<void()>& draw) {
    ui_begin_frame();
    SDL_SetRenderDrawColor(g_ui.renderer, COLOR_INK.r, COLOR_INK.g, COLOR_INK.b, 255);
    SDL_RenderClear(g_ui.renderer);
    draw();
    ui_end_frame();
    SDL_RenderFlush(g_ui.renderer);
    std::vector<uint32_t> px;
    RasterTarget t;
    bool sdl_only = g_ui.sdl_only;
    g_ui.sdl_only = false;  // only to find the pixels
    bool found = ui_raster_target(&t);
    g_ui.sdl_only = sdl_only;
    if (!found) return px;
    for (int y = 0; y < t.h; y++) {
        for (int x = 0; x < t.w; x++) {
            uint32_t p = t.pixels[size_t(y) * t.pitch + x];
            px.push_back(t.has_alpha ? p : p & 0xFFFFFFu);
        }
    }
    return px;
}

// Draws the frame through SDL's calls, then directly, and compares.
void expect_same_both_ways(const char* what, const std::function<void()>& draw) {
    g_ui.sdl_only = true;
    std::vector<uint32_t> want = frame_pixels(draw);
    g_ui.sdl_only = false;
    RasterTarget t;
    ASSERT_TRUE(ui_raster_target(&t)) << what << ": the target should take direct writes";
    std::vector<uint32_t> got = frame_pixels(draw);
    ASSERT_EQ(got.size(), want.size()) << what;
    long differ = 0;
    size_t first = 0;
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i] != want[i] && differ++ == 0) first = i;
    }
    EXPECT_EQ(differ, 0) << what << ": first at (" << first % size_t(t.w) << ", " << first / size_t(t.w) << "): "
                         << std::hex << got[first] << " instead of " << want[first];
}

// Triangles and slanted or turned quads of every kind: thin, huge, off the
// edges, both windings, opaque and translucent; then glyphs in several
// colours and tints of alpha 128 and others, some cut by the edges.
void draw_mixture(unsigned seed) {
    fill_rect(0, 0, 960, 540, COLOR_NAVY);  // the backdrop's fill
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-80.0f, 1040.0f), small(-6.0f, 6.0f), deg(-90.0f, 90.0f);
    const Color colors[] = {COLOR_GOLD, COLOR_BLUE, rgba(0xE0263A, 200), rgba(0xFFFFFF, 1), rgba(0x8796D6, 128),
                            rgba(0x1B2C7A, 254)};
    for (int i = 0; i < 120; i++) {
        Color c = colors[i % 6];
        float x = pos(rng), y = pos(rng) * 0.56f;
        switch (i % 4) {
        case 0: fill_triangle(x, y, x + small(rng) * 30, y + small(rng) * 20, x + small(rng), y + small(rng) * 40, c); break;
        case 1: fill_triangle(x, y, x + small(rng), y + small(rng), x + small(rng), y + small(rng), c); break;
        case 2: fill_rotated_rect(x, y, 10 + pos(rng) / 4, 3 + small(rng) * 4, deg(rng), c); break;
        default: fill_slanted_rect(x, y, 20 + pos(rng) / 5, 10 + small(rng) * 5, c); break;
        }
    }
    fill_rotated_rect(-120, 350, 1300, 110, -8, COLOR_BLUE);  // the backdrop's band, past both sides
    draw_slanted_panel(300, 200, 240, 60, COLOR_GOLD, 4, 7, COLOR_RED);  // slanted: shadowed, plain, cut, translucent
    draw_slanted_panel(512.5f, 311.2f, 54, 50, COLOR_BLUE, 3, 5, COLOR_INK);
    draw_slanted_panel(100.25f, 420.7f, 268, 42, COLOR_WHITE, 3, 0, COLOR_INK);
    draw_slanted_panel(890, -20.5f, 120, 60, COLOR_GOLD, 4, 7, COLOR_RED);
    draw_slanted_panel(610, 150, 6, 5, COLOR_RED, 3, 2, COLOR_GOLD);
    draw_slanted_panel(40, 40, 200, 44, rgba(0x1B2C7A, 180), 3, 4, COLOR_INK);
    draw_panel(36.3f, 270.6f, 410, 181.2f, COLOR_BLUE, 3, 6);  // panels: shadowed, plain, thin, translucent
    draw_panel(700, 300, 120, 40.5f, COLOR_GOLD, 2, 0);
    draw_panel(850.5f, 120.25f, 5, 4, COLOR_RED, 2, 3);
    draw_panel(-10, 480, 300, 80, rgba(0x111B4D, 200), 3, 7);
    const Color text_colors[] = {COLOR_WHITE, COLOR_GOLD, rgba(0xFFFFFF, 150), rgba(0x0A1238, 255), rgba(0xE0263A, 60)};
    for (int i = 0; i < 5; i++) {
        draw_text(i % UI_FONT_COUNT, 11.0f + 9 * i, -7.0f + 180 * i, 40.0f + 90 * i, text_colors[i],
                  "Vorlix \xE2\x80\xA2 \xC3\xA9t\xC3\xA9 WAVE 1.3.0", 0.5f * i);
    }
    draw_text(FONT_DISPLAY, 46, 880, 500, COLOR_WHITE, "PLAY", 4);  // past the right and bottom edges
    fill_rect(10.6f, 20.4f, 0, 0, COLOR_GOLD);  // opaque fills: empty, thin, off the edge
    fill_rect(-30.5f, 500.2f, 1000, 0.3f, COLOR_RED);
    fill_rect(400.9f, 33.3f, 0.5f, 200.7f, COLOR_WHITE);
    fill_rect(100, 100, 500, 300, rgba(0x050A1F, 128));
    fill_rect(-20, 380, 1000, 200, rgba(0x0A1238, 184));
    fill_rect(600, 20, 300, 80, rgba(0xFFC21A, 3));
    // Translucent rectangles too small for a tint, and an upright turned
    // one: SDL fills them as blended rectangles.
    fill_rect(700.7f, 400.2f, 40.5f, 30, rgba(0xFFC21A, 77));
    fill_rect(-5, 200, 30.3f, 60, rgba(0x1B2C7A, 254));
    fill_rect(940, 530, 40, 40, rgba(0xFFFFFF, 1));
    fill_rotated_rect(150, 470, 50, 40, 0, rgba(0xE0263A, 140));
}

// The logo (smooth) and the sprite (pixel art, nearest) as the home screen
// draws them, over shapes, and again at other places and sizes, some past
// the edges.
void draw_images(SDL_Texture* logo, SDL_Texture* sprite) {
    fill_rotated_rect(-120, 100, 1300, 200, -8, COLOR_BLUE);
    draw_texture(logo, 30, 66, 430, 179.17f);
    draw_texture(sprite, 744, 44, 120, 189.38f);
    draw_texture(logo, -40.3f, 300.6f, 215, 89.6f);
    draw_texture(sprite, 900.5f, 420.25f, 77, 121.5f);
    draw_texture(sprite, 300.5f, 250.75f, 240, 378.8f);
}

TEST_F(RasterTest, ShapesGlyphsAndTintsMatchSdlOnTheHarnessSurface) {
    struct Size { int w, h; } sizes[] = {{960, 540}, {1920, 1080}, {1366, 768}, {1280, 800}};
    for (const Size& s : sizes) {
        ASSERT_TRUE(ui_harness_open(s.w, s.h));
        for (bool wide : kWideLoops) {
            raster_allow_avx2(wide);
            std::string name = std::to_string(s.w) + "x" + std::to_string(s.h) + (wide ? "" : " without AVX2");
            for (unsigned seed = 1; seed <= 3; seed++) expect_same_both_ways((name + " mixture").c_str(), [&] { draw_mixture(seed); });
            expect_same_both_ways((name + " mixture, clipped").c_str(), [] {
                set_clip(130, 70.5f, 601, 333);
                draw_mixture(7);
                clear_clip();
            });
        }
        raster_allow_avx2(true);
        std::string name = std::to_string(s.w) + "x" + std::to_string(s.h);
        EmbeddedAsset logo_png = ui_embedded_logo(), sprite_png = ui_embedded_sprite();
        SDL_Texture* logo = load_png_texture(logo_png.data, logo_png.size, 0);
        SDL_Texture* sprite = load_png_texture(sprite_png.data, sprite_png.size, 1);
        expect_same_both_ways((name + " gallery").c_str(), [&] { ui_harness_draw_gallery(logo, sprite); });
        expect_same_both_ways((name + " images").c_str(), [&] { draw_images(logo, sprite); });
        expect_same_both_ways((name + " images, clipped").c_str(), [&] {
            set_clip(40, 80, 700, 120.5f);
            draw_images(logo, sprite);
            clear_clip();
        });
        SDL_DestroyTexture(logo);
        SDL_DestroyTexture(sprite);
        expect_same_both_ways((name + " step header").c_str(), [] { draw_step_header(1); });
    }
}

// The launcher's case: SDL's software renderer on a window, whose surface
// (on SDL's offscreen driver, as on X11 and Windows) is XRGB8888.
TEST_F(RasterTest, ShapesGlyphsAndTintsMatchSdlOnAWindowSurface) {
    ASSERT_TRUE(ui_harness_open(64, 64));
    ui_harness_drop_caches();  // the atlases belong to the harness's renderer
    SDL_Window* window = SDL_CreateWindow("raster", 0, 0, 1366, 768, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    const unsigned char* fonts[UI_FONT_COUNT];
    ui_embedded_fonts(fonts);
    ASSERT_EQ(ui_init(window, renderer, fonts), 0);
    RasterTarget t;
    ASSERT_TRUE(ui_raster_target(&t));
    EXPECT_FALSE(t.has_alpha);
    for (bool wide : kWideLoops) {
        raster_allow_avx2(wide);
        expect_same_both_ways(wide ? "window mixture" : "window mixture without AVX2", [] { draw_mixture(11); });
    }
    raster_allow_avx2(true);
    EmbeddedAsset logo_png = ui_embedded_logo(), sprite_png = ui_embedded_sprite();
    SDL_Texture* logo = load_png_texture(logo_png.data, logo_png.size, 0);
    SDL_Texture* sprite = load_png_texture(sprite_png.data, sprite_png.size, 1);
    expect_same_both_ways("window gallery", [&] { ui_harness_draw_gallery(logo, sprite); });
    expect_same_both_ways("window images", [&] { draw_images(logo, sprite); });
    SDL_DestroyTexture(logo);
    SDL_DestroyTexture(sprite);
    SDL_HideWindow(window);  // SDL draws nothing then, and the direct writes stand aside too
    EXPECT_FALSE(ui_raster_target(&t));
    ui_harness_drop_caches();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

// A veil or a backdrop filled around the panel drawn over it next gives the
// frame that filling all of it gives, at whole and fractional scales.
TEST_F(RasterTest, AFillAroundAPanelEqualsTheWholeFillUnderIt) {
    struct Size { int w, h; } sizes[] = {{960, 540}, {1366, 768}, {1280, 800}};
    struct Hole { float x, y, w, h; } holes[] = {{220, 145, 520, 250}, {260.4f, 136.6f, 652.3f, 375.5f}, {-20, 300, 400, 300}};
    const Color colors[] = {rgba(0x050A1F, 170), COLOR_NAVY};
    for (const Size& s : sizes) {
        ASSERT_TRUE(ui_harness_open(s.w, s.h));
        for (const Hole& h : holes) {
            for (Color c : colors) {
                auto frame = [&](bool around) {
                    return frame_pixels([&] {
                        draw_mixture(5);
                        if (around) fill_rect_around(0, 0, 960, 540, c, h.x, h.y, h.w, h.h);
                        else fill_rect(0, 0, 960, 540, c);
                        draw_panel(h.x, h.y, h.w, h.h, COLOR_BLUE, 3, 7);
                    });
                };
                std::vector<uint32_t> whole = frame(false), around = frame(true);
                ASSERT_FALSE(whole.empty());
                EXPECT_TRUE(whole == around) << s.w << "x" << s.h << ", hole at " << h.x << ", " << h.y << ", alpha "
                                             << int(c.a);
            }
        }
    }
}

// Targets that aren't the plain set-up keep SDL's calls.
TEST_F(RasterTest, OnlyThePlainSetUpIsWrittenDirectly) {
    ASSERT_TRUE(ui_harness_open(960, 540));
    RasterTarget t;
    EXPECT_TRUE(ui_raster_target(&t));
    SDL_RenderSetScale(g_ui.renderer, 2.0f, 2.0f);
    EXPECT_FALSE(ui_raster_target(&t)) << "render scale";
    SDL_RenderSetScale(g_ui.renderer, 1.0f, 1.0f);
    SDL_Rect half{0, 0, 480, 540};
    SDL_RenderSetViewport(g_ui.renderer, &half);
    EXPECT_FALSE(ui_raster_target(&t)) << "viewport";
    SDL_RenderSetViewport(g_ui.renderer, nullptr);
    SDL_Texture* layer = SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 32, 32);
    {
        UiTargetGuard into(layer);
        EXPECT_FALSE(ui_raster_target(&t)) << "target texture";
    }
    SDL_DestroyTexture(layer);
    EXPECT_TRUE(ui_raster_target(&t));
    set_clip(10, 20, 30, 40);
    ASSERT_TRUE(ui_raster_target(&t));
    EXPECT_EQ(t.clip.x, 10);
    EXPECT_EQ(t.clip.y, 20);
    EXPECT_EQ(t.clip.w, 30);
    EXPECT_EQ(t.clip.h, 40);
}

}  // namespace
