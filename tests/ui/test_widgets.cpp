// Widgets: hover_lighten, the buttons' hit boxes and press offsets, the
// disabled big button, the icon and label colours of slant_button, the step
// header, text_link and option_selector.
#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/widgets.h"

namespace {

// Opening at 960 x 540 gives scale 1 and no offset, so the tests can use the same numbers for
// layout units, pointer positions and sampled pixels. A failed ASSERT in SetUp makes gtest skip
// the test body.
struct WidgetTest : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(ui_harness_open(960, 540)); }
    void TearDown() override { ui_harness_close(); }
};

// Needs no window, so it is a plain TEST. The first case by channel: 0x1B + 22 = 0x31, 0x2C + 22 =
// 0x42, 0x7A + 22 = 0x90. The last case lands on the limit with 0xE9 (233 + 22 = 255) and would
// pass it with 0xEA (256), so it catches a channel that wraps round.
TEST(HoverLighten, EveryChannelRisesBy22AndStopsAt255) {
    struct Case { Color in, out; } cases[] = {
        {rgb(0x1B2C7A), rgb(0x314290)},
        {rgb(0xE0263A), rgb(0xF63C50)},
        {rgb(0xFFC21A), rgb(0xFFD830)},
        {rgba(0xE9EAFF, 10), rgb(0xFFFFFF)},
    };
    for (const Case& c : cases) EXPECT_TRUE(hover_lighten(c.in) == c.out);
}

// The button's state at a pointer position: clicked and hot this frame.
struct Outcome { bool clicked, hot; };
// Runs the widget inside one harness frame and reads the hot flag once that frame has ended. The
// pointer position and a held button carry over to later calls, while a click lasts for this frame
// only. The frame's pixels can still be sampled after the call.
template <typename F>
Outcome frame_at(int x, int y, bool click, F widget) {
    ui_harness_pointer(x, y);
    if (click) ui_harness_click();
    bool clicked = false;
    ui_harness_frame([&] { clicked = widget(); });
    return {clicked, ui_harness_was_hot()};
}

TEST_F(WidgetTest, SlantedButtonsReactAcrossTheirLeanPlusAMargin) {
    // Height 42 at x = 100, w = 200: the hit box is x 94.54 .. 305.46.
    auto slant = [] { return slant_button(100, 100, 200, 42, "GO", -1, COLOR_BLUE, COLOR_WHITE, 15, 1); };
    auto big = [] { return big_button(100, 100, 200, 42, "GO", 20, 1); };
    auto icon = [] { return icon_button(100, 100, ICON_CLOSE, COLOR_RED); };  // x 95 .. 147
    // The points come in pairs on either side of an edge: 94/95 is the left, 305/306 the slanted
    // buttons' right, 146/147 the icon button's right, 141/142 the bottom. The first coordinate
    // past the right or bottom edge is already outside.
    struct Case { int x, y; bool in_slant, in_icon; } cases[] = {
        {94, 110, false, false}, {95, 110, true, true}, {146, 110, true, true}, {147, 110, true, false},
        {305, 110, true, false}, {306, 110, false, false}, {200, 99, false, false}, {200, 141, true, false},
        {200, 142, false, false}, {120, 141, true, true},
    };
    // The slant and big buttons share one expected column because their boxes are equal. Hot is
    // tested in a frame without a click, and the last check makes sure that hovering alone doesn't
    // report one.
    for (const Case& c : cases) {
        EXPECT_EQ(frame_at(c.x, c.y, true, slant).clicked, c.in_slant) << c.x << "," << c.y;
        EXPECT_EQ(frame_at(c.x, c.y, true, big).clicked, c.in_slant) << c.x << "," << c.y;
        EXPECT_EQ(frame_at(c.x, c.y, true, icon).clicked, c.in_icon) << c.x << "," << c.y;
        EXPECT_EQ(frame_at(c.x, c.y, false, slant).hot, c.in_slant) << c.x << "," << c.y;
        EXPECT_FALSE(frame_at(c.x, c.y, false, slant).clicked);
    }
}

TEST_F(WidgetTest, DisabledBigButtonNeverClicksNorShowsTheHand) {
    auto off = [] { return big_button(100, 100, 200, 60, "INSTALL", 30, 0); };
    EXPECT_FALSE(frame_at(200, 130, true, off).clicked);
    EXPECT_FALSE(frame_at(200, 130, false, off).hot);
    // Held down over the button, so a hover colour or a push would show up in the samples if the
    // disabled state let either through.
    ui_harness_button(true);
    frame_at(200, 130, false, off);
    EXPECT_TRUE(ui_harness_pixel(200, 100 + 60 + 3) == COLOR_INK);  // shadow in ink, not red
    EXPECT_TRUE(ui_harness_pixel(110, 105) == rgb(0x5A6290));       // grey face, not pushed
}

// The lowest row of a column that holds the colour, or -1.
int lowest_row(int x, Color c) {
    // Searches upwards from the last row of the 540-high output, so the first exact match is the
    // lowest one. Blended edge pixels don't match.
    for (int y = 539; y >= 0; y--)
        if (ui_harness_pixel(x, y) == c) return y;
    return -1;
}

TEST_F(WidgetTest, HeldButtonsMoveTwoDownRightIntoAShorterShadow) {
    // Idle and pressed: the face's bottom row moves by 2, the shadow's stays
    // (the shadow is 2 shorter). Measured at a column inside every shape.
    struct Case {
        const char* name;
        std::function<void()> draw;
        Color face_hover, shadow;
        int shadow_idle, shadow_held;  // shadow offset
    } cases[] = {
        {"slant", [] { slant_button(100, 100, 200, 42, "", -1, COLOR_BLUE, COLOR_WHITE, 15, 1); },
         hover_lighten(COLOR_BLUE), COLOR_INK, 5, 3},
        {"big", [] { big_button(100, 100, 200, 42, "", 20, 1); }, COLOR_LIGHT_GOLD, COLOR_RED, 7, 5},
        {"icon", [] { icon_button(100, 100, -1, COLOR_BLUE); }, hover_lighten(COLOR_BLUE), COLOR_INK, 4, 2},
    };
    for (const Case& c : cases) {
        // This point lies inside all three shapes, so both frames draw the hovered face and
        // face_hover is the colour to look for.
        ui_harness_pointer(120, 120);
        // The previous case leaves the button held, so it has to be released before the idle
        // frame. Any click this causes is ignored by draw.
        ui_harness_button(false);
        ui_harness_frame(c.draw);
        int face_idle = lowest_row(120, c.face_hover);
        ui_harness_button(true);
        ui_harness_frame(c.draw);
        int face_held = lowest_row(120, c.face_hover);
        // If the face colour were missing from both frames, both rows would be -1 and the
        // difference 0, so the check fails rather than passing by accident.
        EXPECT_EQ(face_held - face_idle, 2) << c.name;
        // Only the red shadow can be measured: the ink ones have the same colour as the cleared
        // background.
        if (c.shadow == COLOR_RED) {
            // Measured in the held frame but with the idle offset: 100 + 42 + 7 - 1 = 148. Held,
            // the shape is 2 lower and the shadow 5 long, which ends on the same row.
            EXPECT_EQ(lowest_row(120, COLOR_RED), 100 + 42 + c.shadow_idle - 1) << c.name;
        }
        EXPECT_TRUE(ui_harness_pixel(121, 100) == COLOR_INK) << c.name;  // the face left the top row
    }
}

TEST_F(WidgetTest, ReleaseOverAButtonAfterAPressElsewhereClicksOnce) {
    auto slant = [] { return slant_button(100, 100, 200, 42, "GO", ICON_CHECK, COLOR_BLUE, COLOR_WHITE, 15, 1); };
    // The press begins away from the button. The next two frames only move the pointer, so the
    // button stays down until the click in the third.
    ui_harness_button(true);
    EXPECT_FALSE(frame_at(600, 400, false, slant).clicked);
    EXPECT_FALSE(frame_at(200, 120, false, slant).clicked);
    EXPECT_TRUE(frame_at(200, 120, true, slant).clicked);
    EXPECT_FALSE(frame_at(200, 120, false, slant).clicked);
}

TEST_F(WidgetTest, LightLabelsGetAGoldIconAndAShadowDarkLabelsNeither) {
    // Replaces the fixture's window with one at scale 2, so text and icons cover enough pixels to
    // count. The counted area, 180..640 by 200..290 pixels, is 90..320 by 100..145 in units.
    ASSERT_TRUE(ui_harness_open(1920, 1080));
    auto count = [](Color c) {
        int n = 0;
        for (int y = 200; y < 290; y++)
            for (int x = 180; x < 640; x++) n += ui_harness_pixel(x, y) == c;
        return n;
    };
    // Keeps the pointer off the button, since hovering would lighten the face.
    ui_harness_pointer(0, 0);
    ui_harness_frame([] { slant_button(100, 100, 200, 42, "PLAY", ICON_GAMEPAD, COLOR_BLUE, COLOR_WHITE, 18, 1); });
    EXPECT_GT(count(COLOR_GOLD), 20);   // the icon
    EXPECT_GT(count(COLOR_WHITE), 20);  // the label ...
    int ink_light = count(COLOR_INK);   // ... with its ink shadow on the blue face
    // The face itself is gold here, so a gold icon could not be told from it by counting gold. The
    // navy count has to cover icon and label together.
    ui_harness_frame([] { slant_button(100, 100, 200, 42, "PLAY", ICON_GAMEPAD, COLOR_GOLD, COLOR_NAVY, 18, 1); });
    EXPECT_EQ(count(COLOR_WHITE), 0);
    EXPECT_GT(count(COLOR_NAVY), 40);  // icon and label both in the label colour
    // The same button with no icon or text gives the ink of outline and shadow alone. Whatever the
    // first frame had beyond that came with its icon and label.
    ui_harness_frame([] { slant_button(100, 100, 200, 42, "", -1, COLOR_BLUE, COLOR_WHITE, 18, 1); });
    EXPECT_GT(ink_light, count(COLOR_INK) + 20);
}

int g_uploads;
// Counts the call and returns 1 through the comma operator. It leaves the texture alone, so the
// pixels set by the test are the ones drawn.
int count_upload(SDL_Texture*) { return ++g_uploads, 1; }

TEST_F(WidgetTest, BackdropShowsTheVideoWhenOnUnderItsVeilAndTheStyleBands) {
    SDL_Texture* video = SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 960, 540);
    std::vector<uint32_t> red(960 * 540, 0xFFE0263Au);
    SDL_UpdateTexture(video, nullptr, red.data(), 960 * 4);
    int video_on = 1;
    g_ui.video_texture = video;
    // g_ui keeps the address of the local, so setting video_on to 0 further down switches the
    // video off for the following frames.
    g_ui.video_on = &video_on;
    g_ui.video_upload = count_upload;
    g_uploads = 0;
    ui_harness_frame([] { draw_backdrop(BACKDROP_PLAIN, 0); });
    EXPECT_TRUE(ui_harness_pixel(100, 100) == COLOR_RED);
    EXPECT_EQ(g_uploads, 1);
    ui_harness_frame([] { draw_backdrop(BACKDROP_PLAIN, 184); });
    Color veiled = ui_harness_pixel(100, 100);
    // A veil of alpha 184 leaves 255 - 184 = 71 parts of the video: red is (224 * 71 + 10 * 184) /
    // 255 = 69.
    EXPECT_NEAR(veiled.r, (0xE0 * 71 + 0x0A * 184) / 255, 2);
    EXPECT_NEAR(veiled.b, (0x3A * 71 + 0x38 * 184) / 255, 2);
    // The launcher's texture is XRGB: a decoder's undefined fourth byte (0 here) hides nothing.
    SDL_Texture* xrgb = SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STATIC, 960, 540);
    std::vector<uint32_t> red_x(960 * 540, 0x00E0263Au);
    SDL_UpdateTexture(xrgb, nullptr, red_x.data(), 960 * 4);
    g_ui.video_texture = xrgb;
    ui_harness_frame([] { draw_backdrop(BACKDROP_PLAIN, 184); });
    Color veiled_x = ui_harness_pixel(100, 100);
    EXPECT_NEAR(veiled_x.r, veiled.r, 2);
    EXPECT_NEAR(veiled_x.b, veiled.b, 2);
    ui_harness_frame([] { draw_backdrop(BACKDROP_PLAIN, 0); });
    EXPECT_TRUE(ui_harness_pixel(100, 100) == COLOR_RED);
    // Put back before xrgb is destroyed, so that g_ui doesn't point to a dead texture in the next
    // frame.
    g_ui.video_texture = video;
    SDL_DestroyTexture(xrgb);
    // One upload for each of the four frames drawn with the video on.
    EXPECT_EQ(g_uploads, 4);
    video_on = 0;
    ui_harness_frame([] { draw_backdrop(BACKDROP_PLAIN, 184); });
    EXPECT_EQ(g_uploads, 4);
    // With the video off the navy is opaque although 184 was passed. Blended over the ink clear
    // colour, blue would come out near 49 instead of 56.
    Color navy = ui_harness_pixel(100, 100);
    EXPECT_NEAR(navy.r, 0x0A, 1);
    EXPECT_NEAR(navy.b, 0x38, 1);

    struct Case { int style; int x, y; Color want; } cases[] = {
        {BACKDROP_HOME, 530, 405, COLOR_BLUE},   // the wide band's centre
        {BACKDROP_HOME, 530, 459, COLOR_GOLD},
        {BACKDROP_HOME, 530, 477, COLOR_RED},
        {BACKDROP_FLOW, 530, 460, COLOR_GOLD},
        {BACKDROP_FLOW, 530, 473, COLOR_RED},
    };
    // The plain backdrop is sampled at the same point to show that the colour comes from the
    // style's band and not from what lies beneath.
    for (const Case& c : cases) {
        ui_harness_frame([&] { draw_backdrop(c.style, 184); });
        EXPECT_TRUE(ui_harness_pixel(c.x, c.y) == c.want) << c.style << " at " << c.y;
        ui_harness_frame([&] { draw_backdrop(BACKDROP_PLAIN, 184); });
        EXPECT_FALSE(ui_harness_pixel(c.x, c.y) == c.want) << c.style << " at " << c.y;
    }
    g_ui.video_texture = nullptr;
    SDL_DestroyTexture(video);
}

// The composed frame (the interface drawn once into a layer, then over the
// veiled video) against the same frame drawn directly: the same picture within
// the rounding of three levels (SDL blends with shifts), with the video's pixels doubled at 2x and ink
// in the letterbox bars; a frame with only a new video frame, composed over
// the layer kept, against the direct drawing of that frame.
std::vector<uint32_t> g_take_frame;
bool g_take_pending;
SDL_Texture* g_image;
int take_frame(uint32_t** pixels, int w, int h) {
    if (!g_take_pending || size_t(w) * h != g_take_frame.size()) return 0;
    std::copy(g_take_frame.begin(), g_take_frame.end(), *pixels);
    g_take_pending = false;
    return 1;
}
void new_video_frame(uint32_t seed) {
    g_take_frame.resize(size_t(960) * 540);
    for (size_t i = 0; i < g_take_frame.size(); i++) {
        uint32_t x = uint32_t(i % 960), y = uint32_t(i / 960);
        g_take_frame[i] = ((x * 255 / 959) << 16 | ((y + seed) * 255 / 539 & 255) << 8 | ((x ^ y ^ seed) & 255));
    }
    g_take_pending = true;
}

TEST(Composite, ComposedFramesAreTheDirectDrawingWithinRounding) {
    struct Size { int w, h; } sizes[] = {{960, 540}, {1920, 1200}};
    for (const Size& size : sizes) {
        ASSERT_TRUE(ui_harness_open(size.w, size.h));
        SDL_Texture* video = SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, 960, 540);
        SDL_SetTextureScaleMode(video, SDL_ScaleModeNearest);  // as the launcher sets it at a whole scale
        std::vector<uint32_t> image(60 * 30);
        for (size_t i = 0; i < image.size(); i++) image[i] = uint32_t(i % 3 == 0 ? 0xFF : i % 3 == 1 ? 0x80 : 0) << 24 | 0xE0A040u;
        g_image = SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 60, 30);
        SDL_UpdateTexture(g_image, nullptr, image.data(), 60 * 4);
        SDL_SetTextureBlendMode(g_image, SDL_BLENDMODE_BLEND);
        int video_on = 1;
        g_ui.video_texture = video;
        g_ui.video_on = &video_on;
        g_ui.video_take = take_frame;
        auto draw = [] {
            draw_backdrop(BACKDROP_HOME, 184);
            fill_rect(100, 80, 400, 200, rgba(0x0A1238, 200));  // a translucent panel
            draw_slanted_panel(560, 90, 300, 120, COLOR_BLUE, 3, 5, COLOR_INK);
            draw_text(FONT_BOLD_ITALIC, 22, 120, 100, COLOR_WHITE, "Composed over the video", 0.5f);
            draw_text(FONT_REGULAR, 13, 580, 120, COLOR_MUTED, "muted text on blue", 0);
            slant_button(600, 300, 200, 42, "PLAY", ICON_GAMEPAD, COLOR_GOLD, COLOR_NAVY, 18, 1);
            draw_texture(g_image, 100, 320, 120, 60);  // an image with opaque, translucent and clear pixels, stretched
            draw_texture(g_image, 300, 320, 60, 30);   // and at its own size
        };
        auto composed = [&] {
            ui_begin_frame();
            bool layered = ui_composite_begin();
            draw();
            ui_end_frame();
            if (layered) ui_composite_end();
            return layered;
        };
        auto same = [&](const char* what) {
            int w = 0, h = 0;
            std::vector<unsigned char> got = ui_harness_rgba(&w, &h);
            ui_harness_frame(draw);  // directly, with the same video frame
            long worst = 0;
            EXPECT_EQ(ui_harness_odd_pixels(got, ui_harness_rgba(&w, &h), 3, &worst), 0)
                << size.w << " x " << size.h << ", " << what << ": worst " << worst;
        };
        new_video_frame(0);
        ASSERT_TRUE(composed()) << size.w;
        same("a whole frame");
        new_video_frame(77);
        ASSERT_TRUE(ui_composite_video_frame()) << size.w;
        // Where nothing covers it: exactly the video veiled by 184 of navy (each colour rounded once).
        auto veil = [](uint32_t v, uint32_t base) { return (v * 71 + 127) / 255 + (base * 184 + 127) / 255; };
        int scale = size.w / 960, top = (size.h - 540 * scale) / 2;
        for (int x : {0, 7, 13, 901}) {
            uint32_t v = g_take_frame[size_t(200) * 960 + size_t(x)];
            Color c = ui_harness_pixel(x * scale, top + 200 * scale);
            EXPECT_NEAR(c.r, veil(v >> 16 & 255, 0x0A), 1) << x;
            EXPECT_NEAR(c.g, veil(v >> 8 & 255, 0x12), 1) << x;
            EXPECT_NEAR(c.b, veil(v & 255, 0x38), 1) << x;
        }
        same("a video frame alone");
        video_on = 0;
        EXPECT_FALSE(ui_composite_begin());  // video off: drawn directly
        EXPECT_FALSE(ui_composite_video_frame());
        g_ui.video_texture = nullptr;
        g_ui.video_on = nullptr;
        g_ui.video_take = nullptr;
        SDL_DestroyTexture(video);
        SDL_DestroyTexture(g_image);
        ui_harness_close();
    }
}

TEST_F(WidgetTest, StepHeaderMarksTheStepsReached) {
    // Each disc: gold when reached, else #16225C. Their centres follow the labels' widths.
    float w[3] = {text_width(FONT_SEMIBOLD, 13, "Choose ROM", 0) + 34, text_width(FONT_SEMIBOLD, 13, "Install", 0) + 34,
                  text_width(FONT_SEMIBOLD, 13, "Play", 0) + 34};
    // The header ends at x = 858. Each step is its label's width plus 34, and the two gaps of 48
    // between the steps make the 96.
    float x0 = 858 - (w[0] + w[1] + w[2] + 96);
    // Sampled 8 units left of each disc's centre (clear of the digit).
    int cx[3] = {(int)(x0 + 5), (int)(x0 + w[0] + 48 + 5), (int)(x0 + w[0] + w[1] + 96 + 5)};
    struct Case { int step; bool reached[3]; } cases[] = {
        {0, {true, false, false}}, {1, {true, true, false}}, {2, {true, true, true}},
    };
    for (const Case& c : cases) {
        ui_harness_frame([&] { draw_step_header(c.step); });
        for (int i = 0; i < 3; i++) {
            Color want = c.reached[i] ? COLOR_GOLD : rgb(0x16225C);
            EXPECT_TRUE(ui_harness_pixel(cx[i], 37) == want) << c.step << " disc " << i;
        }
    }
    // Samples the gap after the first step. The last frame drawn was step 2, so the connector has
    // this colour even with every step reached.
    EXPECT_TRUE(ui_harness_pixel((int)(x0 + w[0] + 20), 36) == rgb(0x22307A));  // a connector
}

TEST_F(WidgetTest, TextLinkUnderlinesAndClicksInsideItsBox) {
    float w = text_width(FONT_SEMIBOLD, 13, "Browse", 0);
    auto link = [] { return text_link("Browse", 100, 200, 13); };
    ui_harness_pointer(0, 0);
    frame_at(0, 0, false, link);
    EXPECT_TRUE(ui_harness_pixel(102, 215) == COLOR_GOLD);  // underline at y + 15.86
    // The box runs from y = 200 to 218.2, so 218 is the last whole row inside and 219 the first
    // outside.
    Outcome in = frame_at(100, 218, true, link);
    EXPECT_TRUE(in.clicked);
    EXPECT_TRUE(ui_harness_pixel(102, 215) == COLOR_LIGHT_GOLD);
    EXPECT_FALSE(frame_at(100, 219, true, link).clicked);  // the box is 18.2 high
    // Rounding down and adding 1 gives the first whole x beyond the right end, whatever fraction
    // the text width has.
    EXPECT_FALSE(frame_at((int)(100 + w) + 1, 205, true, link).clicked);
}

TEST_F(WidgetTest, OptionSelectorReportsWhichPartWasClicked) {
    struct Case { int x; int delta; bool result, hot; } cases[] = {
        {720, -1, true, true},   // left arrow
        {880, +1, true, true},   // right arrow
        {800, +1, true, true},   // the value steps forward
        {400, 0, false, false},  // the label
        {716, 0, false, false},
    };
    for (const Case& c : cases) {
        // A starting value that no case expects, so the cases wanting 0 show that the selector
        // writes delta even when no part was clicked.
        int delta = 99;
        Outcome o = frame_at(c.x, 120, true, [&] { return option_selector(100, "Scale", "2x", &delta); });
        EXPECT_EQ(delta, c.delta) << c.x;
        EXPECT_EQ(o.clicked, c.result) << c.x;
        EXPECT_EQ(frame_at(c.x, 120, false, [&] { return option_selector(100, "Scale", "2x", &delta); }).hot, c.hot)
            << c.x;
    }
    // The hover band shows over the whole row, the label too.
    int delta;
    frame_at(400, 120, false, [&] { return option_selector(100, "Scale", "2x", &delta); });
    EXPECT_FALSE(ui_harness_pixel(276, 104) == COLOR_INK);
    frame_at(400, 300, false, [&] { return option_selector(100, "Scale", "2x", &delta); });
    // With the pointer below the row this pixel is the clear colour, so what the check above saw
    // there was the hover band.
    EXPECT_TRUE(ui_harness_pixel(276, 104) == COLOR_INK);
}

TEST_F(WidgetTest, OptionLabelIsCutAt63BytesThenUpperCased) {
    std::string label(70, 'a');
    std::string cut(63, 'A');
    int delta;
    int w, h;
    // Whole frames are compared: one letter more or less, or a lower-case one, would change the
    // picture. The empty value keeps the label as the only text that could differ.
    ui_harness_frame([&] { option_selector(100, label.c_str(), "", &delta); });
    std::vector<unsigned char> long_label = ui_harness_rgba(&w, &h);
    ui_harness_frame([&] { option_selector(100, cut.c_str(), "", &delta); });
    EXPECT_EQ(long_label, ui_harness_rgba(&w, &h));
}

}  // namespace
