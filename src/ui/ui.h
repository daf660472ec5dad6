// The drawing layer's context: window, renderer, the 960 x 540 design space
// scaled into the window, and the per-frame mouse input.
//
// The design space is scaled uniformly to the renderer's output and centred.
// A click is the release of the left button; clicked, right_clicked and
// wheel live for exactly one frame (set by the event loop, cleared by
// ui_end_frame). Main thread only.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "base/design.h"

constexpr float UI_DESIGN_W = float(DESIGN_W);
constexpr float UI_DESIGN_H = float(DESIGN_H);

struct UiInput {
    int mouse_x, mouse_y;  // design units, truncated toward zero
    int mouse_down;        // left button held, sampled at ui_begin_frame
    int clicked;           // left button released this frame
    int right_clicked;     // right button pressed this frame
    int wheel;             // vertical wheel steps this frame
    int hot;               // some clickable area is under the mouse
};

struct UiContext {
    SDL_Window* window;
    SDL_Renderer* renderer;
    float ui_scale;                  // pixels per design unit
    float ui_offset_x, ui_offset_y;  // pixel position of the design space's corner
    UiInput input;
    SDL_Cursor* hand_cursor;
    SDL_Cursor* arrow_cursor;
    uint32_t ui_frame;               // +1 at every ui_begin_frame
};

extern UiContext g_ui;

// Binds the window and renderer, sets blending and computes the layout.
// Returns 0. (The embedded fonts join here once text drawing exists.)
int ui_bind(SDL_Window* window, SDL_Renderer* renderer);
// Recomputes ui_scale and ui_offset from the renderer's output size.
void ui_update_layout();
// Start of a frame: frame counter, hot cleared, mouse sampled in design units.
void ui_begin_frame();
// End of a frame: hand cursor while something clickable is hot, one-frame input cleared.
void ui_end_frame();
// True when the mouse lies in the rectangle (design units).
bool mouse_in(float x, float y, float w, float h);
// Marks hot when the mouse lies in the rectangle; true when it does and clicked is set.
bool ui_clickable(float x, float y, float w, float h);
