// The focus ring over the widgets: what registers a stop and in which order,
// ids that survive frames, moves by order and by geometry, presses and row
// steps, and the ring itself (its numbers, and a reference image of a
// focused widget of each kind, tests/ui/reference/focus_ring_960x540.png,
// changed only through tests/ui/update_references.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/ui_harness.h"
#include "ui/focus.h"
#include "ui/widgets.h"

namespace {

constexpr int CHANNEL_TOLERANCE = 6;

struct FocusTest : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(ui_harness_open(960, 540)); }
    void TearDown() override { ui_harness_close(); }
};

// What each widget of the board reported in the last frame.
struct Board {
    bool slant, big, icon, link, tab, box;
    int delta;
};

// One clickable of each kind, in this drawing order: slant button, big
// button, icon button, text link, option row, a slanted tab (a bare
// clickable with the panel's shape), an upright check box (a bare clickable).
Board draw_board(bool big_enabled = true) {
    Board b{};
    b.slant = slant_button(60, 60, 220, 42, "FULL CHANGELOG", ICON_MENU, COLOR_BLUE, COLOR_WHITE, 16, 0);
    b.big = big_button(360, 50, 250, 64, "INSTALL", 40, big_enabled);
    b.icon = icon_button(700, 60, ICON_MUSIC, COLOR_BLUE);
    b.link = text_link("Choose another file", 800, 72, 13);
    option_selector(180, "Window size", "3X", &b.delta);
    draw_slanted_panel(40, 300, 180, 40, COLOR_BLUE, 3, 5, COLOR_INK);
    draw_text_shadowed(FONT_BOLD_ITALIC, 16, 58, 310, COLOR_WHITE, "DISPLAY", 1, 2, COLOR_INK);
    focus_shape(40, 300, 180, 40, true);
    b.tab = ui_clickable(34, 300, 192, 40);
    draw_panel(60, 400, 22, 22, COLOR_NAVY, 2, 0);
    draw_text(FONT_SEMIBOLD, 14, 94, 402, COLOR_WHITE, "Keep my save and settings", 0);
    b.box = ui_clickable(60, 400, 300, 24);
    return b;
}

Board board_frame(bool big_enabled = true) {
    Board b{};
    ui_harness_frame([&] { b = draw_board(big_enabled); });
    return b;
}

bool is_gold(Color c) { return c.r == COLOR_GOLD.r && c.g == COLOR_GOLD.g && c.b == COLOR_GOLD.b; }

// Some pixel of the rectangle x0..x1, y0..y1 (inclusive) is gold.
bool gold_between(int x0, int x1, int y0, int y1) {
    for (int y = y0; y <= y1; y++) {
        for (int x = x0; x <= x1; x++) {
            if (is_gold(ui_harness_pixel(x, y))) return true;
        }
    }
    return false;
}

// The stops of the last frame as (x, y) of their shapes.
std::vector<std::pair<int, int>> stop_places() {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < g_focus.shown_count; i++)
        out.push_back({(int)g_focus.shown[i].x, (int)g_focus.shown[i].y});
    return out;
}

std::pair<int, int> focused_place() {
    const FocusStop* s = focus_current();
    return s ? std::make_pair((int)s->x, (int)s->y) : std::make_pair(-1, -1);
}

TEST_F(FocusTest, EveryClickableIsOneStopInDrawingOrderAndADisabledButtonNone) {
    board_frame();
    std::vector<std::pair<int, int>> want = {{60, 60}, {360, 50}, {700, 60}, {800, 72}, {281, 180}, {40, 300}, {60, 400}};
    EXPECT_EQ(stop_places(), want);
    EXPECT_TRUE(g_focus.shown[0].slanted && g_focus.shown[1].slanted && g_focus.shown[2].slanted);
    EXPECT_FALSE(g_focus.shown[3].slanted || g_focus.shown[4].slanted || g_focus.shown[6].slanted);
    EXPECT_TRUE(g_focus.shown[5].slanted);  // the tab's panel, not its upright hit box
    EXPECT_EQ(g_focus.shown[4].kind, FOCUS_ROW);
    board_frame(false);
    want.erase(want.begin() + 1);
    EXPECT_EQ(stop_places(), want);
}

TEST_F(FocusTest, NothingShowsUntilTheFirstMoveWhichOnlyRevealsThenTabWraps) {
    board_frame();
    EXPECT_FALSE(g_focus.visible);
    EXPECT_FALSE(is_gold(ui_harness_pixel(170, 56)));  // where the ring's top runs
    EXPECT_TRUE(focus_move(FOCUS_NEXT));
    board_frame();
    EXPECT_EQ(focused_place(), std::make_pair(60, 60));  // the first stop, not the second
    EXPECT_TRUE(is_gold(ui_harness_pixel(170, 56)));
    std::vector<std::pair<int, int>> seen;
    for (int i = 0; i < 7; i++) {
        focus_move(FOCUS_NEXT);
        board_frame();
        seen.push_back(focused_place());
    }
    EXPECT_EQ(seen.back(), std::make_pair(60, 60));  // seven presses: round once
    focus_move(FOCUS_PREV);
    board_frame();
    EXPECT_EQ(focused_place(), std::make_pair(60, 400));
    focus_hide();  // the mouse
    board_frame();
    EXPECT_FALSE(is_gold(ui_harness_pixel(70, 397)));
    EXPECT_EQ(focused_place(), std::make_pair(60, 400));  // kept for the next key
}

TEST_F(FocusTest, PressesReachTheFocusedWidgetInTheNextFrameOnce) {
    board_frame();
    focus_press(false);  // hidden: only shows the ring
    EXPECT_FALSE(board_frame().slant);
    struct Case { int tabs; bool Board::*field; } cases[] = {
        {0, &Board::slant}, {1, &Board::big}, {2, &Board::icon}, {3, &Board::link}, {5, &Board::tab}, {6, &Board::box},
    };
    for (const Case& c : cases) {
        focus_reset();
        board_frame();
        focus_move(FOCUS_NEXT);
        for (int i = 0; i < c.tabs; i++) focus_move(FOCUS_NEXT);
        board_frame();
        ASSERT_TRUE(focus_press(false));
        Board b = board_frame();
        EXPECT_TRUE(b.*c.field) << c.tabs;
        EXPECT_EQ(b.slant + b.big + b.icon + b.link + b.tab + b.box, 1) << c.tabs;
        EXPECT_FALSE(board_frame().*c.field) << "once only";
    }
}

TEST_F(FocusTest, AnOptionRowStepsWithLeftAndRightAndAPressStepsForward) {
    board_frame();
    focus_move(FOCUS_NEXT);
    for (int i = 0; i < 4; i++) focus_move(FOCUS_NEXT);
    board_frame();
    ASSERT_EQ(focused_place(), std::make_pair(281, 180));
    EXPECT_TRUE(focus_step(-1));
    EXPECT_EQ(board_frame().delta, -1);
    EXPECT_TRUE(focus_step(+1));
    EXPECT_EQ(board_frame().delta, +1);
    focus_press(false);
    EXPECT_EQ(board_frame().delta, +1);
    EXPECT_EQ(board_frame().delta, 0);
    focus_move(FOCUS_PREV);
    board_frame();
    EXPECT_FALSE(focus_step(+1));  // a button does not step
}

TEST_F(FocusTest, ArrowsGoToTheNearestStopThatWayAndStayAtTheEdge) {
    board_frame();
    focus_move(FOCUS_NEXT);
    struct Case { FocusMove move; std::pair<int, int> to; } cases[] = {
        {FOCUS_RIGHT, {360, 50}},   // slant button -> big button, level with it
        {FOCUS_RIGHT, {700, 60}},   // -> icon button
        {FOCUS_RIGHT, {800, 72}},   // -> text link
        {FOCUS_RIGHT, {800, 72}},   // nothing further right: stays
        {FOCUS_DOWN, {281, 180}},   // -> the option row below, level with it
        {FOCUS_DOWN, {60, 400}},    // the tab lies too far to the side: the check box
        {FOCUS_DOWN, {60, 400}},    // the bottom: stays
        {FOCUS_UP, {40, 300}},      // -> the tab, level with it
        {FOCUS_UP, {60, 60}},       // the row lies too far to the side: the slant button
        {FOCUS_RIGHT, {360, 50}},
        {FOCUS_DOWN, {281, 180}},
        {FOCUS_LEFT, {60, 60}},     // the big button lies more up than left of it
    };
    for (const Case& c : cases) {
        focus_move(c.move);
        board_frame();
        EXPECT_EQ(focused_place(), c.to) << c.move;
    }
}

TEST_F(FocusTest, AStopThatGoesHandsTheFocusToTheNearestAndANewScopeToItsMainAction) {
    board_frame();
    focus_move(FOCUS_NEXT);
    focus_move(FOCUS_NEXT);  // the big button
    board_frame();
    ASSERT_EQ(focused_place(), std::make_pair(360, 50));
    board_frame(false);      // it is disabled now: the nearest stop (the row's centre) takes the focus
    EXPECT_EQ(focused_place(), std::make_pair(281, 180));
    ui_harness_frame([] {
        focus_set_scope(7);
        draw_board();
    });
    EXPECT_EQ(focused_place(), std::make_pair(60, 60));  // no main action: the first
    ui_harness_frame([] {
        focus_set_scope(8);
        slant_button(60, 60, 220, 42, "ONE", -1, COLOR_BLUE, COLOR_WHITE, 16, 0);
        focus_main_action();
        slant_button(60, 160, 220, 42, "TWO", -1, COLOR_BLUE, COLOR_WHITE, 16, 0);
    });
    EXPECT_EQ(focused_place(), std::make_pair(60, 160));
}

// Where the ring's band runs for a slanted shape: it leans with the widget.
TEST_F(FocusTest, TheRingIsTwoUnitsWideThreeOutsideTheShapeAndFollowsTheSlant) {
    ui_harness_frame([] { slant_button(100, 100, 200, 42, "GO", -1, COLOR_BLUE, COLOR_WHITE, 15, 1); });
    focus_move(FOCUS_NEXT);
    ui_harness_frame([] { slant_button(100, 100, 200, 42, "GO", -1, COLOR_BLUE, COLOR_WHITE, 15, 1); });
    // Top band: y 95 .. 97 (the software rasterizer may take a pixel either
    // side of a thin band's edge); the gap above the shape stays clear.
    EXPECT_TRUE(gold_between(200, 200, 95, 96));
    EXPECT_FALSE(gold_between(200, 200, 98, 99));
    EXPECT_FALSE(gold_between(200, 200, 92, 93));
    // Left band at the centre line (y 121): x 95 .. 97; at the shape's top
    // (y 100) it has leaned right to x 100.2 .. 102.2, where an upright ring
    // would still be at 95 .. 97.
    EXPECT_TRUE(gold_between(94, 97, 121, 121));
    EXPECT_FALSE(gold_between(98, 100, 121, 121));
    EXPECT_TRUE(gold_between(100, 102, 100, 100));
    EXPECT_FALSE(gold_between(92, 98, 100, 100));
    // Bottom band: y 145 .. 147.
    EXPECT_TRUE(gold_between(200, 200, 145, 147));
    EXPECT_FALSE(gold_between(200, 200, 149, 150));
    EXPECT_FALSE(gold_between(200, 200, 125, 143));
}

// Each kind of widget focused in turn, its part of the frame put together into one image.
TEST_F(FocusTest, AFocusedWidgetOfEachKindMatchesTheReference) {
    ui_harness_pointer(-1, -1);
    board_frame();
    int w = 0, h = 0;
    std::vector<unsigned char> image = ui_harness_rgba(&w, &h);
    focus_move(FOCUS_NEXT);
    for (int k = 0; k < 7; k++) {
        board_frame();
        const FocusStop* s = focus_current();
        ASSERT_NE(s, nullptr);
        std::vector<unsigned char> frame = ui_harness_rgba(&w, &h);
        int x0 = (int)s->x - 20, y0 = (int)s->y - 10, x1 = (int)(s->x + s->w) + 20, y1 = (int)(s->y + s->h) + 12;
        for (int y = y0 < 0 ? 0 : y0; y < y1 && y < h; y++) {
            for (int x = x0 < 0 ? 0 : x0; x < x1 && x < w; x++) {
                size_t i = ((size_t)y * w + x) * 4;
                for (int c = 0; c < 4; c++) image[i + c] = frame[i + c];
            }
        }
        focus_move(FOCUS_NEXT);
    }
    std::string ref = std::string(getenv("VORLIX_SOURCE") ? getenv("VORLIX_SOURCE") : ".") +
                      "/tests/ui/reference/focus_ring_960x540.png";
    std::string out = std::string(getenv("VORLIX_TEST_TMP") ? getenv("VORLIX_TEST_TMP") : ".") +
                      "/focus_ring_960x540.actual.png";
    // Back onto the surface, so the harness writes the composed image.
    ui_harness_frame([&] {
        SDL_Texture* t = SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
        SDL_UpdateTexture(t, nullptr, image.data(), w * 4);
        SDL_RenderCopy(g_ui.renderer, t, nullptr, nullptr);
        SDL_DestroyTexture(t);
    });
    const char* update = getenv("VORLIX_UPDATE_REFERENCES");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(ui_harness_save_png(ref)) << ref;
        GTEST_SKIP() << "wrote " << ref;
    }
    int rw = 0, rh = 0;
    std::vector<unsigned char> want = ui_harness_load_png(ref, &rw, &rh);
    ASSERT_FALSE(want.empty()) << ref << " is missing: run tests/ui/update_references.sh";
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    long worst = 0;
    long odd = ui_harness_odd_pixels(ui_harness_rgba(&w, &h), want, CHANNEL_TOLERANCE, &worst);
    if (odd > w * h / 1000) {
        ui_harness_save_png(out);
        FAIL() << odd << " pixels differ from " << ref << " (worst " << worst << "); this frame: " << out;
    }
}

}  // namespace
