#include "ui/ui.h"

UiContext g_ui;

int ui_bind(SDL_Window* window, SDL_Renderer* renderer) {
    g_ui.window = window;
    g_ui.renderer = renderer;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    ui_update_layout();
    return 0;
}

void ui_update_layout() {
    int w = 0, h = 0;
    if (!g_ui.renderer || SDL_GetRendererOutputSize(g_ui.renderer, &w, &h) != 0 || w <= 0 || h <= 0) {
        g_ui.ui_scale = 1.0f;
        g_ui.ui_offset_x = g_ui.ui_offset_y = 0.0f;
        return;
    }
    float sx = w / UI_DESIGN_W, sy = h / UI_DESIGN_H;
    g_ui.ui_scale = sx < sy ? sx : sy;
    g_ui.ui_offset_x = (w - UI_DESIGN_W * g_ui.ui_scale) * 0.5f;
    g_ui.ui_offset_y = (h - UI_DESIGN_H * g_ui.ui_scale) * 0.5f;
}

void ui_begin_frame() {
    g_ui.ui_frame++;
    g_ui.input.hot = 0;
    int wx = 0, wy = 0;
    uint32_t buttons = SDL_GetMouseState(&wx, &wy);
    // Window coordinates to output pixels (they differ on high-DPI displays).
    int ww = 1, wh = 1, ow = 1, oh = 1;
    if (g_ui.window) SDL_GetWindowSize(g_ui.window, &ww, &wh);
    if (g_ui.renderer) SDL_GetRendererOutputSize(g_ui.renderer, &ow, &oh);
    float px = ww > 0 ? wx * (float)ow / ww : (float)wx;
    float py = wh > 0 ? wy * (float)oh / wh : (float)wy;
    float s = g_ui.ui_scale > 0 ? g_ui.ui_scale : 1.0f;
    g_ui.input.mouse_x = (int)((px - g_ui.ui_offset_x) / s);
    g_ui.input.mouse_y = (int)((py - g_ui.ui_offset_y) / s);
    g_ui.input.mouse_down = (buttons & SDL_BUTTON_LMASK) ? 1 : 0;
}

void ui_end_frame() {
    if (!g_ui.hand_cursor) g_ui.hand_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    if (!g_ui.arrow_cursor) g_ui.arrow_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    SDL_Cursor* want = g_ui.input.hot ? g_ui.hand_cursor : g_ui.arrow_cursor;
    if (want && SDL_GetCursor() != want) SDL_SetCursor(want);
    g_ui.input.clicked = 0;
    g_ui.input.right_clicked = 0;
    g_ui.input.wheel = 0;
}

bool mouse_in(float x, float y, float w, float h) {
    float mx = (float)g_ui.input.mouse_x, my = (float)g_ui.input.mouse_y;
    return mx >= x && mx < x + w && my >= y && my < y + h;
}

bool ui_clickable(float x, float y, float w, float h) {
    if (!mouse_in(x, y, w, h)) return false;
    g_ui.input.hot = 1;
    return g_ui.input.clicked != 0;
}
