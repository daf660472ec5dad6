/*
 * Paints a single fixed sheet of widgets, text, panels and icons for checking the house style by
 * eye or by image. Widget states are staged by replacing the context's input around one draw call
 * and restoring it afterwards, so the sheet looks the same wherever the real pointer is. It draws
 * into the current frame and therefore has to be called between the frame's begin and end, for
 * instance from the function given to ui_harness_frame.
 */
#include <functional>

#include "support/ui_harness.h"
#include "ui/widgets.h"

namespace {

// Draws one widget as if the pointer were at (x, y) with the button held or not.
void as_if(float x, float y, bool down, const std::function<void()>& draw) {
    // The whole input is saved and put back, so nothing a widget changes in it leaks into the next
    // one. The exception is the hot flag, which is merged into the restored input: one hovered
    // widget is enough to make the frame hot. A pending click is cleared first, so drawing a
    // widget here can't set it off.
    UiInput saved = g_ui.input;
    g_ui.input.mouse_x = (int)x;
    g_ui.input.mouse_y = (int)y;
    g_ui.input.mouse_down = down;
    g_ui.input.clicked = 0;
    draw();
    int hot = g_ui.input.hot;
    g_ui.input = saved;
    g_ui.input.hot |= hot;
}

// The pointer is placed far off the canvas, where it can't touch a widget.
void idle(const std::function<void()>& draw) { as_if(-1000, -1000, false, draw); }

const char* const FONT_NAMES[UI_FONT_COUNT] = {"Regular", "SemiBold", "Bold", "Bold Italic", "Saira ExtraBold"};
const char* const EXTRAS = "\u2022 \u2026 \u2013 \u2014 \u00A9 \u00B7 \u2019 \u201C \u201D \u00E9 \u00F1 \u00BF \u00A1";

}  // namespace

void ui_harness_draw_gallery(SDL_Texture* logo, SDL_Texture* sprite) {
    draw_backdrop(BACKDROP_HOME, 184);
    draw_texture(logo, 24, 10, 264, 110);
    draw_step_header(1);

    // Slant buttons: idle, hovered, held; gold with a dark label, icons, left-aligned.
    idle([] { slant_button(36, 136, 128, 38, "OPTIONS", -1, COLOR_BLUE, COLOR_WHITE, 15, 1); });
    // The pointer has to lie inside the shape drawn: (240, 150) is within x 180 to 308 and y 136
    // to 174. When a button moves, its pointer position must move with it.
    as_if(240, 150, false, [] { slant_button(180, 136, 128, 38, "OPTIONS", -1, COLOR_BLUE, COLOR_WHITE, 15, 1); });
    as_if(384, 150, true, [] { slant_button(324, 136, 128, 38, "OPTIONS", -1, COLOR_BLUE, COLOR_WHITE, 15, 1); });
    idle([] { slant_button(36, 186, 128, 38, "PLAY", ICON_GAMEPAD, COLOR_GOLD, COLOR_NAVY, 15, 1); });
    idle([] { slant_button(180, 186, 128, 38, "UPDATES", ICON_REFRESH, COLOR_BLUE, COLOR_WHITE, 15, 1); });
    idle([] { slant_button(324, 186, 128, 38, "BACK", ICON_BACK, COLOR_RED, COLOR_WHITE, 15, 0); });

    // Big buttons: idle, hovered, held, disabled.
    idle([] { big_button(40, 236, 96, 58, "PLAY", 32, 1); });
    as_if(194, 260, false, [] { big_button(150, 236, 96, 58, "PLAY", 32, 1); });
    as_if(304, 260, true, [] { big_button(260, 236, 96, 58, "PLAY", 32, 1); });
    // Same button as the first of the row except for the final argument, 0 in place of 1, which
    // gives the disabled look.
    idle([] { big_button(370, 236, 96, 58, "PLAY", 32, 0); });

    // Icon buttons: the close button idle, hovered and held, then others.
    idle([] { icon_button(40, 312, ICON_CLOSE, COLOR_RED); });
    as_if(118, 330, false, [] { icon_button(98, 312, ICON_CLOSE, COLOR_RED); });
    as_if(176, 330, true, [] { icon_button(156, 312, ICON_CLOSE, COLOR_RED); });
    idle([] { icon_button(214, 312, ICON_MUSIC, COLOR_BLUE); });
    idle([] { icon_button(272, 312, ICON_MUSIC_OFF, COLOR_BLUE); });
    idle([] { icon_button(330, 312, ICON_BACK, COLOR_BLUE); });
    idle([] { icon_button(388, 312, ICON_MENU, COLOR_BLUE); });

    // The five fonts with every extra character.
    for (int f = 0; f < UI_FONT_COUNT; f++) {
        // Rows are 15 units apart, so the third font (f = 2) sits at y 396. The width returned for
        // the name decides where the extra characters begin, 8 units after it.
        float y = 366 + 15.0f * f;
        float w = draw_text(f, 13, 36, y, COLOR_MUTED, FONT_NAMES[f], 0);
        draw_text(f, 13, 36 + w + 8, y, COLOR_WHITE, EXTRAS, 0);
    }

    // Right column: a paragraph, links, panels, icons, the sprite.
    draw_text_shadowed(FONT_BOLD_ITALIC, 22, 500, 72, COLOR_WHITE, "Tarvelo Vorlix", 1, 2, COLOR_INK);
    draw_text_wrapped(FONT_REGULAR, 13, 500, 102, 290, 17, COLOR_MUTED,
                      "Turns your own copy of the game into a PC build: downloads the toolchain, unpacks the "
                      "source, cuts the assets from the ROM and compiles \u2014 then keeps it up to date.",
                      1);
    idle([] { text_link("View full changelog", 500, 160, 13); });
    as_if(660, 165, false, [] { text_link("Browse\u2026", 650, 160, 13); });

    draw_panel(500, 190, 290, 70, COLOR_NAVY, 3, 6);
    draw_text(FONT_SEMIBOLD, 13, 514, 200, COLOR_MUTED, "INSTALLED VERSION", 0.5f);
    draw_text(FONT_BOLD_ITALIC, 22, 514, 222, COLOR_GOLD, "v1.4.2", 0);
    draw_slanted_panel(660, 214, 112, 30, COLOR_BLUE, 3, 4, COLOR_INK);
    draw_text(FONT_BOLD, 12, 680, 222, COLOR_WHITE, "UP TO DATE", 0);
    draw_icon(ICON_CHECK, 756, 229, 14, COLOR_GOLD);

    for (int i = 0; i < ICON_COUNT; i++) {
        // Six icons to a row: icon 7 falls in column 1 of row 1, so its centre is (562, 330). The
        // plate behind it starts 18 left of and 16 above that centre. Colours alternate, so both
        // are seen on blue.
        float cx = 516 + 46.0f * (i % 6), cy = 290 + 40.0f * (i / 6);
        fill_slanted_rect(cx - 18, cy - 16, 36, 32, COLOR_BLUE);
        draw_icon(i, cx, cy, 22, i % 2 ? COLOR_GOLD : COLOR_WHITE);
    }
    draw_slanted_panel(520, 356, 230, 34, COLOR_INK, 3, 0, COLOR_INK);
    draw_text(FONT_BOLD_ITALIC, 15, 540, 364, COLOR_GOLD, "Settings saved", 0.5f);
    draw_texture(sprite, 818, 200, 120, 189.375f);

    // Option rows: the value box hovered, then idle.
    int delta = 0;
    as_if(800, 460, false, [&] { option_selector(446, "Window scale", "3x", &delta); });
    idle([&] { option_selector(486, "Music volume", "70%", &delta); });
}
