// A drawing surface for UI tests: SDL's offscreen video driver for the window
// (it only supplies the window size in points) and the software renderer
// drawing into a surface of its own, whose pixels the test reads back. The
// output may be larger than the window, as on a high-DPI display.
//
// Input is injected the way the event loop delivers it: the pointer and the
// left button through the context's mouse source (sampled by
// ui_begin_frame), a release as clicked, the wheel as wheel steps, keys as
// key-press events in SDL's queue (for the launcher's event handler; the
// screen fixture hands them over before each frame). The focus ring starts
// empty with each open.
//
//   ui_harness_open(1920, 1080);          // output 1920 x 1080, window the same
//   ui_harness_pointer(400, 300);         // window points
//   ui_harness_frame([] { slant_button(...); });
//   Color c = ui_harness_pixel(10, 10);
//   ui_harness_close();
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/ui.h"

// Starts SDL video on the offscreen driver, a window of win_w x win_h points
// (0: the output size), a software renderer on an out_w x out_h ARGB surface,
// and ui_init with the embedded fonts. False (with the reason on stderr) when
// SDL can't. A second open closes the first.
bool ui_harness_open(int out_w, int out_h, int win_w = 0, int win_h = 0);
// Destroys every cached glyph atlas and icon texture, the renderer, the
// surface and the window; the caches are empty afterwards.
void ui_harness_close();
// Destroys every cached glyph atlas and icon texture and empties both caches.
void ui_harness_drop_caches();

// The pointer in window points, and the left button held or not.
void ui_harness_pointer(int x, int y);
void ui_harness_button(bool down);
// A release of the left button before the next frame (the button goes up).
void ui_harness_click();
void ui_harness_right_click();
void ui_harness_wheel(int steps);
// A key press (SDL_KEYDOWN with this key and modifiers) queued for the event handler.
void ui_harness_key(SDL_Keycode key, uint16_t mod = 0);

// ui_begin_frame, clear to ink, draw(), ui_end_frame. The hot flag of the
// frame (what chose the cursor) is kept for ui_harness_was_hot.
void ui_harness_frame(const std::function<void()>& draw);
bool ui_harness_was_hot();

// Reading the output back.
Color ui_harness_pixel(int x, int y);
// Pixels as R, G, B, A bytes, row by row.
std::vector<unsigned char> ui_harness_rgba(int* w, int* h);
bool ui_harness_save_png(const std::string& path);
// Loads a PNG as R, G, B, A bytes; empty when it can't.
std::vector<unsigned char> ui_harness_load_png(const std::string& path, int* w, int* h);
// Pixels of two R, G, B, A images of one size whose colour differs by more
// than tolerance in some channel; *worst gets the largest difference.
long ui_harness_odd_pixels(const std::vector<unsigned char>& got, const std::vector<unsigned char>& want,
                           int tolerance, long* worst);

// ---- the gallery ---------------------------------------------------------------------

// One frame that shows the house style: every widget in each of its states
// (idle, hovered, held, disabled), the step header, text in all five fonts
// with every extra character, wrapping, panels, every icon, and the two
// images (null textures are left out). The states are shown by pointing the
// context's input at each widget while it is drawn; the real pointer is put
// back afterwards.
void ui_harness_draw_gallery(SDL_Texture* logo, SDL_Texture* sprite);
