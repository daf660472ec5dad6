// The widgets. Each follows the same steps: hit box, hover and press, draw,
// then report the click through ui_clickable (which also sets the hand cursor).
#include "ui/widgets.h"

#include <cmath>
#include <numbers>
#include <cstring>

#include "base/text.h"
#include "ui/focus.h"

static float slant_margin(float h) { return 0.13f * h; }

// The click of a slanted button: the pointer over its hit box, or a press of
// its focus stop (the drawn shape, known by the label when it has one).
static bool slanted_click(float x, float y, float w, float h, float m, const char* label) {
    bool pressed = focus_take_press(focus_stop(x, y, w, h, true, FOCUS_BUTTON, label));
    return ui_pointer_clicked(x - m, y, w + 2 * m, h) || pressed;
}

// 2 while the mouse is held over the hit box, else 0.
static float press_offset(bool hover) { return hover && g_ui.input.mouse_down ? 2.0f : 0.0f; }

Color hover_lighten(Color c) {
    auto up = [](uint8_t v) { return (uint8_t)((v < 233 ? v : 233) + 22); };
    return Color{up(c.r), up(c.g), up(c.b), 255};
}

bool color_is_light(Color c) { return c.r > 128 && c.g > 128 && c.b > 128; }

static Color opaque(Color c) { return Color{c.r, c.g, c.b, 255}; }

// ---- [SECTION] backdrop and step header ----------------------------------------------

void draw_backdrop(int style, int overlay_alpha) { draw_backdrop_around(style, overlay_alpha, 0, 0, 0, 0); }

void draw_backdrop_around(int style, int overlay_alpha, float hx, float hy, float hw, float hh) {
    // The navy veil over the navy base leaves navy, so only the video needs
    // it; and a veil of alpha a over the video is the video blended at
    // 255 - a over the navy base: one full-screen pass instead of two.
    // A composed frame puts the veiled video under what is drawn instead.
    if (g_ui.video_on && *g_ui.video_on && g_ui.video_texture) {
        if (!ui_composite_backdrop(COLOR_NAVY, overlay_alpha)) {
            ui_video_to_texture(g_ui.video_texture);
            draw_veiled_texture(g_ui.video_texture, COLOR_NAVY, overlay_alpha);
        }
    } else if (hw > 0 && hh > 0) {
        fill_rect_around(0, 0, UI_DESIGN_W, UI_DESIGN_H, COLOR_NAVY, hx, hy, hw, hh);
    } else {
        fill_rect(0, 0, UI_DESIGN_W, UI_DESIGN_H, COLOR_NAVY);
    }
    set_clip(0, 0, UI_DESIGN_W, UI_DESIGN_H);  // the bands end at the canvas, not in the letterbox bars
    if (style == BACKDROP_HOME) {
        draw_static_shapes(BACKDROP_HOME, [] {
            fill_rotated_rect(-120, 350, 1300, 110, -8, COLOR_BLUE);
            fill_rotated_rect(-120, 452, 1300, 14, -8, COLOR_GOLD);
            fill_rotated_rect(-120, 474, 1300, 6, -8, COLOR_RED);
        });
    } else if (style == BACKDROP_FLOW) {
        draw_static_shapes(BACKDROP_FLOW, [] {
            fill_rotated_rect(-120, 455, 1300, 10, -4, COLOR_GOLD);
            fill_rotated_rect(-120, 471, 1300, 5, -4, COLOR_RED);
        });
    }
    clear_clip();
}

void draw_step_header(int current_step) {
    static const char* const labels[3] = {"Choose ROM", "Install", "Play"};
    static const char* const digits[3] = {"1", "2", "3"};
    float w[3];
    for (int i = 0; i < 3; i++) w[i] = text_width(FONT_SEMIBOLD, 13, labels[i], 0) + 34;
    float x = 858 - (w[0] + w[1] + w[2] + 96);
    for (int i = 0; i < 3; i++) {
        bool reached = i <= current_step;
        float cx = x + 13, cy = 37;
        Color disc = reached ? COLOR_GOLD : rgb(0x16225C);
        for (int j = 0; j < 16; j++) {
            float a0 = 2 * std::numbers::pi_v<float> * j / 16, a1 = 2 * std::numbers::pi_v<float> * (j + 1) / 16;
            fill_triangle(cx, cy, cx + 13 * cosf(a0), cy + 13 * sinf(a0), cx + 13 * cosf(a1), cy + 13 * sinf(a1),
                          disc);
        }
        float dw = text_width(FONT_BOLD, 13, digits[i], 0);
        draw_text(FONT_BOLD, 13, cx - dw / 2, 28, reached ? COLOR_NAVY : COLOR_MUTED, digits[i], 0);
        draw_text(FONT_SEMIBOLD, 13, x + 34, 28, reached ? COLOR_WHITE : COLOR_MUTED, labels[i], 0);
        if (i < 2) {
            x += w[i];
            fill_rect(x + 10, 36, 28, 2, rgb(0x22307A));
            x += 48;
        }
    }
}

// ---- [SECTION] buttons ---------------------------------------------------------------

bool slant_button(float x, float y, float w, float h, const char* label, int icon, Color fill, Color text_color,
                  float font_size, int centred) {
    float m = slant_margin(h);
    bool hover = mouse_in(x - m, y, w + 2 * m, h);
    float press = press_offset(hover);
    draw_slanted_panel(x + press, y + press, w, h, hover ? hover_lighten(fill) : fill, 3, 5 - press, COLOR_INK);
    float tw = text_width(FONT_BOLD_ITALIC, font_size, label, 1);
    bool has_icon = icon >= 0;
    float lx = centred ? x + press + (w - (has_icon ? tw + 32 : tw)) / 2 : x + 18 + press;
    float ly = y + press + (h - 1.25f * font_size) / 2;
    bool light = color_is_light(text_color);
    Color label_color = opaque(text_color);
    if (has_icon) {
        draw_icon(icon, lx + 10, y + press + h / 2, 20, light ? COLOR_GOLD : label_color);
        lx += 32;
    }
    if (light) draw_text_shadowed(FONT_BOLD_ITALIC, font_size, lx, ly, label_color, label, 1, 2, COLOR_INK);
    else draw_text(FONT_BOLD_ITALIC, font_size, lx, ly, label_color, label, 1);
    return slanted_click(x, y, w, h, m, label);
}

bool big_button(float x, float y, float w, float h, const char* label, float font_size, int enabled) {
    float m = slant_margin(h);
    bool hover = enabled && mouse_in(x - m, y, w + 2 * m, h);
    float press = enabled ? press_offset(hover) : 0.0f;
    Color face = !enabled ? rgb(0x5A6290) : hover ? COLOR_LIGHT_GOLD : COLOR_GOLD;
    draw_slanted_panel(x + press, y + press, w, h, face, 4, 7 - press, enabled ? COLOR_RED : COLOR_INK);
    float tw = text_width(FONT_DISPLAY, font_size, label, 4);
    float lx = x + press + (w - tw) / 2;
    float ly = y + press + (h - 1.18f * font_size) / 2;
    if (!enabled) {
        draw_text(FONT_DISPLAY, font_size, lx, ly, rgb(0x2A3160), label, 4);
        focus_no_stop();
        return false;
    }
    draw_text(FONT_DISPLAY, font_size, lx + 6, ly + 6, COLOR_RED, label, 4);
    draw_text(FONT_DISPLAY, font_size, lx + 3, ly + 3, COLOR_WHITE, label, 4);
    draw_text(FONT_DISPLAY, font_size, lx, ly, COLOR_NAVY, label, 4);
    return slanted_click(x, y, w, h, m, label);
}

bool icon_button(float x, float y, int icon, Color fill) {
    bool hover = mouse_in(x - 5, y, 52, 42);
    float press = press_offset(hover);
    draw_slanted_panel(x + press, y + press, 42, 42, hover ? hover_lighten(fill) : fill, 3, 4 - press, COLOR_INK);
    draw_icon(icon, x + 21 + press, y + 21 + press, 18, COLOR_WHITE);
    // Known by its place: the music toggle changes its icon.
    bool pressed = focus_take_press(focus_stop(x, y, 42, 42, true, FOCUS_BUTTON, nullptr));
    return ui_pointer_clicked(x - 5, y, 52, 42) || pressed;
}

bool text_link(const char* text, float x, float y, float s) {
    float w = text_width(FONT_SEMIBOLD, s, text, 0);
    Color c = mouse_in(x, y, w, 1.4f * s) ? COLOR_LIGHT_GOLD : COLOR_GOLD;
    draw_text(FONT_SEMIBOLD, s, x, y, c, text, 0);
    fill_rect(x, y + 1.22f * s, w, 1, c);
    bool pressed = focus_take_press(focus_stop(x, y, w, 1.4f * s, false, FOCUS_BUTTON, text));
    return ui_pointer_clicked(x, y, w, 1.4f * s) || pressed;
}

// ---- [SECTION] option row ------------------------------------------------------------

bool option_selector(float y, const char* label, const char* value_text, int* delta) {
    *delta = 0;
    char upper[64];
    text_copy(upper, label);
    for (char* p = upper; *p; p++) {
        if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
    }
    if (mouse_in(281, y, 610, 38)) fill_rect(275, y + 2, 622, 34, rgba(0x1B2C7A, 110));
    draw_text(FONT_SEMIBOLD, 15, 281, y + 10, COLOR_WHITE, upper, 0.5f);
    fill_rect(281, y + 37, 610, 1, rgb(0x1E2B6E));
    float vw = text_width(FONT_BOLD_ITALIC, 15, value_text, 0);
    draw_text(FONT_BOLD_ITALIC, 15, 741 + (130 - vw) / 2, y + 10, COLOR_GOLD, value_text, 0);
    Color left = mouse_in(717, y, 24, 38) ? COLOR_WHITE : COLOR_MUTED;
    Color right = mouse_in(871, y, 24, 38) ? COLOR_WHITE : COLOR_MUTED;
    fill_triangle(725, y + 19, 735, y + 13, 735, y + 25, left);
    fill_triangle(887, y + 19, 877, y + 13, 877, y + 25, right);
    // One focus stop for the whole row: a press steps forward as the value
    // does, Left and Right step as the arrows do.
    uint32_t id = focus_stop(281, y, 610, 38, false, FOCUS_ROW, label);
    if (ui_pointer_clicked(717, y, 24, 38)) *delta = -1;
    else if (ui_pointer_clicked(871, y, 24, 38)) *delta = +1;
    else if (ui_pointer_clicked(741, y, 130, 38)) *delta = +1;
    if (focus_take_press(id)) *delta = +1;
    if (int step = focus_take_step(id)) *delta = step;
    return *delta != 0;
}
