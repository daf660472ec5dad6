// The immediate-mode widgets the screens are built from: the backdrop, the
// setup flow's step header, three slanted buttons, a text link and the
// option row. Each is one call per frame that draws the widget in its state
// and returns whether it was clicked in this frame; no widget keeps state.
//
// Every button: hit box of a slanted shape of height h at x, width w is
// (x - 0.13 h, y, w + 0.26 h, h); hovered faces are hover_lighten(fill);
// while held the button is drawn 2 units right and down with a shadow 2
// shorter; the click comes from ui_clickable (the frame table is in ui.h).
// A disabled big_button has no hover, no hand cursor and never returns true.
// Every clickable is also a focus stop (ui/focus.h), known by its label (an
// icon button by its place) and ringed along its slant: it returns true as
// well in the frame in which a key or the controller presses it. An option
// row is one stop: a press steps forward, Left and Right step as its arrows.
// A disabled big_button is no stop.
// Sizes are design units; font sizes are text sizes (ui/text.h).
#pragma once

#include "ui/icons.h"
#include "ui/text.h"
#include "ui/ui.h"

constexpr int BACKDROP_PLAIN = 0;  // no bands
constexpr int BACKDROP_HOME = 1;   // the PLAY and UPDATES tabs: three bands at -8 degrees
constexpr int BACKDROP_FLOW = 2;   // setup, progress, changelog: two bands at -4 degrees

// Every channel + 22, stopping at 255; alpha 255.
Color hover_lighten(Color color);
// True when red, green and blue are all above 128 (such labels get a shadow).
bool color_is_light(Color color);

// Navy base, the video (when on), a navy veil of overlay_alpha, then the
// style's bands. The video frame is uploaded here, once per drawn frame.
void draw_backdrop(int style, int overlay_alpha);
// The same for a screen that covers the rectangle (hx, hy, hw, hh) with an
// opaque panel of that size, drawn later in the frame and not clipped: the
// navy base is not written under it (see fill_rect_around).
void draw_backdrop_around(int style, int overlay_alpha, float hx, float hy, float hw, float hh);
// The three steps "Choose ROM", "Install", "Play", ending at x = 858; steps up
// to current_step are drawn reached.
void draw_step_header(int current_step);
// The ordinary slanted button: border 3, shadow 5. icon is an IconId or
// negative for none; centred 0 puts the label 18 from the left.
bool slant_button(float x, float y, float w, float h, const char* label, int icon, Color fill, Color text_color,
                  float font_size, int centred);
// The gold call-to-action button in font 4 with its stacked red and white
// label shadow; grey and inert when enabled is 0.
bool big_button(float x, float y, float w, float h, const char* label, float font_size, int enabled);
// A 42 x 42 slanted button holding one white icon (hit box x - 5, 52 wide).
bool icon_button(float x, float y, int icon, Color fill);
// Underlined text in font 1 at size s with (x, y) its top-left; lighter while hovered.
bool text_link(const char* text, float x, float y, float s);
// One option row at y (x 281 to 891, 38 high): the label upper-cased, the
// value centred in its box between two arrows. Writes -1 (left arrow), +1
// (right arrow or the value) or 0 to *delta; returns whether one was clicked.
bool option_selector(float y, const char* label, const char* value_text, int* delta);
