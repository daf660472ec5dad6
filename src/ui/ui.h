// The drawing layer: the one UI context (window, renderer, the 960 x 540
// design space scaled into the window, the five fonts, per-frame input),
// filled shapes, textures, clipping and the two hit tests every widget asks.
//
// Usage, once per frame (the event loop does this): handle events (they set
// clicked, right_clicked, wheel and call ui_update_layout on a resize),
// ui_begin_frame, clear to COLOR_INK, draw, ui_end_frame, present.
//
// The design space is scaled uniformly to the renderer's output and centred;
// a design point p lands on the pixel p * ui_scale + ui_offset. Every shape
// is one renderer call with hard edges (no anti-aliasing): geometry, a
// rectangle fill, or on the software renderer a large translucent rectangle
// as a blit of a one-colour texture (the same pixels, within a level). Where
// SDL's software renderer draws into a surface the UI can reach (its
// window's, or g_ui.surface), shapes, glyphs, tints and images are written
// straight into its pixels instead, bit for bit what SDL's calls would give
// (ui/raster.h). A click
// is the release of the left button; clicked, right_clicked and wheel live
// for exactly one frame (set by the event loop, cleared by ui_end_frame).
// Drawing calls report no errors: a failed renderer call draws nothing.
// Main thread only.
#pragma once

#include <SDL.h>
#include <stb_truetype.h>

#include <cstdint>

#include "base/design.h"

constexpr float UI_DESIGN_W = float(DESIGN_W);
constexpr float UI_DESIGN_H = float(DESIGN_H);
constexpr int UI_FONT_COUNT = 5;

// Four bytes red, green, blue, alpha in memory: the layout of SDL_Color, so
// a Color goes into a vertex unchanged. Write them rgb(0xRRGGBB) or
// rgba(0xRRGGBB, alpha).
struct Color {
    uint8_t r, g, b, a;
};
constexpr Color rgba(uint32_t hex, int alpha) {
    return Color{(uint8_t)(hex >> 16), (uint8_t)(hex >> 8), (uint8_t)hex, (uint8_t)alpha};
}
constexpr Color rgb(uint32_t hex) { return rgba(hex, 255); }
constexpr bool operator==(Color x, Color y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; }

// The house palette.
constexpr Color COLOR_INK = rgb(0x050A1F);         // outlines, hard shadows, the clear colour
constexpr Color COLOR_NAVY = rgb(0x0A1238);        // backdrop base and veil, dark labels
constexpr Color COLOR_BLUE = rgb(0x1B2C7A);        // ordinary buttons, bands, row hover
constexpr Color COLOR_GOLD = rgb(0xFFC21A);        // call to action, values, icons
constexpr Color COLOR_LIGHT_GOLD = rgb(0xFFD65C);  // hovered call to action
constexpr Color COLOR_RED = rgb(0xE0263A);         // call-to-action shadow, stripes
constexpr Color COLOR_MUTED = rgb(0x8796D6);       // muted text, idle arrows
constexpr Color COLOR_WHITE = rgb(0xFFFFFF);       // white text, hovered arrows

struct UiInput {
    int mouse_x, mouse_y;  // design units, truncated toward zero (negative over a left/top bar)
    int mouse_down;        // left button held, sampled at ui_begin_frame
    int clicked;           // left button released this frame
    // Where the release happened (window points), when the event said: the
    // frame's hit tests use it, so a pointer that moved on before the frame
    // was drawn still clicks what it was released over.
    bool click_at_known;
    int click_window_x, click_window_y;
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
    const unsigned char* font_data[UI_FONT_COUNT];  // the TrueType files, in FontId order
    stbtt_fontinfo font_info[UI_FONT_COUNT];
    SDL_Cursor* hand_cursor;  // made on the first ui_end_frame, kept
    SDL_Cursor* arrow_cursor;
    uint32_t ui_frame;  // +1 at every ui_begin_frame; the glyph cache's age stamp
    // What the backdrop shows behind its veil: the video texture when
    // *video_on is non-zero, refreshed by video_upload (null: no new frames,
    // the texture keeps what it holds). The launcher sets these.
    SDL_Texture* video_texture;
    const int* video_on;
    int (*video_upload)(SDL_Texture* texture);  // video_upload_frame once the video exists
    // video_trade_frame once the video exists: the newest frame in memory,
    // which the composed frames below need (the texture is then filled from
    // it), traded for the buffer *pixels (w x h, from malloc) when one waits;
    // 1 when *pixels is then a new frame (another buffer, or this one filled).
    // When set, video_upload is not used.
    int (*video_take)(uint32_t** pixels, int w, int h);
    // Large translucent rectangles on the software renderer: a texture of
    // one colour and no alpha channel, blitted with alpha modulation (its
    // blitter is vectorised, the blended fill is not). Made by the first such
    // fill, remade when the output outgrows it; ui_init forgets it.
    bool software;
    // The pixel format the renderer draws into: the window's (ui_init), or a
    // test's own surface's. A frame composed in it is copied on unconverted.
    uint32_t output_format;
    // The surface a software renderer made with SDL_CreateSoftwareRenderer
    // draws into (whoever made it sets this after ui_init; a window's
    // renderer needs none). With it, or the window's own surface, shapes,
    // glyphs and tints are written straight into the pixels (ui/raster.h).
    SDL_Surface* surface;
    bool sdl_only;  // tests: every shape through SDL's own calls, for comparison
    SDL_Texture* tint_texture;
    int tint_w, tint_h;
    Color tint_color;  // what the texture holds; alpha 0 before it is filled
    // Where ui_begin_frame reads the pointer (window points) and buttons:
    // SDL_GetMouseState unless a test puts its own source here.
    uint32_t (*read_mouse)(int* x, int* y);
    // Redraw requests for the event loop (ui_request_redraw, ui_request_redraw_in);
    // ui_begin_frame clears them, since the frame it starts answers them.
    bool redraw_now;
    bool redraw_timed;
    uint32_t redraw_at_ms;  // SDL ticks, when redraw_timed
};

extern UiContext g_ui;

// ---- [SECTION] context and frame -----------------------------------------------------

// The renderer choice. Finding out what the accelerated renderer draws on
// means starting it (an OpenGL context costs tens of milliseconds and tens
// of megabytes), so the answer is worth remembering, together with what it
// was found on (ui_renderer_setup_id), and trying again only when that
// changes.
enum UiRendererMemo : int {
    UI_MEMO_NONE = 0,         // nothing known
    UI_MEMO_SOFTWARE = 1,     // the accelerated renderer is a software rasterizer
    UI_MEMO_ACCELERATED = 2,  // it draws on real hardware
};
constexpr int UI_SETUP_ID_SIZE = 256;
struct UiRendererChoice {
    char setup_id[UI_SETUP_ID_SIZE];  // in: ui_renderer_setup_id, what memo was found on
    int memo;                         // in: the answer remembered for setup_id, or UI_MEMO_NONE
    int learned;                      // out: this start's answer, UI_MEMO_NONE when none was looked for
    char why[192];                    // out: one line naming the renderer and the reason, for the log
    bool accelerated_tried;           // out: an accelerated renderer was made on the window (and maybe let go)
};
// The video driver, the machine's graphics (platform_graphics_id) and the
// settings that steer OpenGL to a rasterizer, in one line (cut to fit).
void ui_renderer_setup_id(char* out, size_t size);
// The window's renderer. With SDL_RENDER_DRIVER set, what it asks for (SDL
// takes the hint): accelerated with vsync when it can, else with no flags.
// Otherwise, when the memo says so, SDL's software renderer, or the
// accelerated one, at once; else the accelerated vsync renderer, unless it draws through a software rasterizer
// (ui_rasterizer_is_software on OpenGL's renderer string; for Direct3D on the
// renderer string of an OpenGL context made in a hidden window, asked before
// Direct3D is tried, since Wine's Direct3D hides what it draws on, or on
// Direct3D's adapter name): then, unless the window is DPI-scaled (its pixels are not its points,
// and the software renderer would draw only the points' worth), and as when
// there is no accelerated one, SDL's software renderer, presenting straight to the window (through the window's own
// framebuffer, not an OpenGL texture). Null when none can be made
// (SDL_GetError says why).
SDL_Renderer* ui_create_renderer(SDL_Window* window, UiRendererChoice* choice);
// Flag: a renderer or adapter description names a software rasterizer
// (llvmpipe, softpipe, SwiftShader, Mesa's "Software Rasterizer", the
// "Microsoft Basic Render Driver", Windows' own OpenGL "GDI Generic"), in any
// case.
bool ui_rasterizer_is_software(const char* description);

// Binds the window and renderer, initialises the five fonts (fonts[i] is a
// TrueType file held for the life of the program), sets the draw blend mode
// to blending and computes the layout. Returns 0, or -1 at the first font
// that cannot be read (then blending and layout are left alone).
int ui_init(SDL_Window* window, SDL_Renderer* renderer, const unsigned char* const fonts[UI_FONT_COUNT]);
// Recomputes ui_scale and ui_offset from the renderer's output size.
void ui_update_layout();
// Start of a frame: frame counter, hot cleared, mouse sampled in design units
// (window points are turned into output pixels first, for high-DPI windows);
// with a click noted by ui_note_click, the mouse is where that click was.
void ui_begin_frame();
// End of a frame: the focus ring (ui/focus.h) drawn over everything, hand
// cursor while something clickable was hot, else the arrow; clicked,
// right_clicked and wheel cleared. A frame that had a click or wheel steps
// asks for the next one: what the click did lands after the widget that
// took it was drawn.
void ui_end_frame();

// The left button's release at window point (x, y): clicked for the next frame,
// whose mouse position is that point (not where the pointer is by then).
void ui_note_click(int x, int y);

// ---- [SECTION] redraw requests -------------------------------------------------------

// The event loop draws a frame only when it would differ from the last one:
// after any event, a new video frame, a change of the job or the catalogue,
// and when one of these requests is due. Whatever changes what is drawn for
// a reason the loop can't see asks here: an animation asks for its next
// step each frame it draws, a timed change (a toast's end) for its time.
// Requests made while a frame is drawn are for the frame after it.
//
// An animation's step: 30 a second is smooth enough for a spinner or a fade.
constexpr uint32_t UI_ANIMATION_MS = 33;
// The next pass of the loop draws (rate-limited by the frame pacing).
void ui_request_redraw();
// A frame is wanted within ms milliseconds; the earliest request wins.
void ui_request_redraw_in(uint32_t ms);
// Flag: a request is due at SDL tick now_ms. When none is, *wait_ms is
// the time until the next timed request (UINT32_MAX when there is none).
bool ui_redraw_due(uint32_t now_ms, uint32_t* wait_ms);

// ---- [SECTION] hit tests -------------------------------------------------------------

// True when the mouse lies in the rectangle: left and top edges inside, right
// and bottom edges outside.
bool mouse_in(float x, float y, float w, float h);
// Marks hot when the mouse lies in the rectangle; true when it does and a
// click happened this frame. No capture and no z-order: every clickable area
// under the pointer at the release reports the click, and a press that
// started elsewhere still clicks what is under the pointer at the release.
// Frame by frame, for a button drawn over this rectangle:
//
//   frame                                  | hot (hand cursor) | mouse_down | returns
//   ---------------------------------------+-------------------+------------+--------
//   pointer outside                        | no                | any        | false
//   pointer inside, button up              | yes               | 0          | false
//   pointer inside, button held            | yes               | 1          | false
//   the frame in which the release arrived | yes               | 0          | true
//   the frame after                        | yes               | 0          | false
//
// The rectangle is also a focus stop (ui/focus.h), known by its position: it
// returns true as well in the frame in which Enter, Space or A presses it.
bool ui_clickable(float x, float y, float w, float h);
// The pointer's half of ui_clickable alone (hot, and the release over it):
// for the parts of a widget that is one focus stop as a whole.
bool ui_pointer_clicked(float x, float y, float w, float h);

// ---- [SECTION] shapes and textures ---------------------------------------------------

void fill_rect(float x, float y, float w, float h, Color color);
// fill_rect(x, y, w, h, color) but for the pixels fill_rect(hx, hy, hw, hh)
// would cover, which the caller covers next with opaque pixels of its own
// (a panel drawn over a veil or a backdrop, with no clip): where the pixels
// are written directly they are left alone (not written twice), elsewhere
// the whole rectangle is filled.
void fill_rect_around(float x, float y, float w, float h, Color color, float hx, float hy, float hw, float hh);
void fill_triangle(float x1, float y1, float x2, float y2, float x3, float y3, Color color);
// The rectangle turned about its centre; positive degrees turn it clockwise on screen.
void fill_rotated_rect(float x, float y, float w, float h, float degrees, Color color);
// Parallelogram leaning 14 degrees right about its horizontal centre line:
// spans x - k to x + w + k with k = h * 0.5 * tan(14 degrees).
void fill_slanted_rect(float x, float y, float w, float h, Color color);
// Shadow (when shadow > 0) in shadow_color, ink outline, fill inset by border
// (1.03 * border sideways), all slanted.
void draw_slanted_panel(float x, float y, float w, float h, Color fill, float border, float shadow,
                        Color shadow_color);
// The same with upright rectangles and an ink shadow.
void draw_panel(float x, float y, float w, float h, Color fill, float border, float shadow);
// Shapes that never change and are filled in opaque colours only (draw
// issues them, with no captured state). On the software renderer they are
// drawn once per output size into a layer that is then only blended on (the
// same pixels, much cheaper than its triangle fill); key tells one set of
// shapes from another (two are kept). Where the pixels can be written
// directly (ui_raster_target), or elsewhere, or when a layer can't be made
// (or draw was not opaque), draw runs as it is.
void draw_static_shapes(int key, void (*draw)());
// The texture stretched over the whole design space, blended at 255 - alpha
// over a fill of base (alpha 0: the texture alone). On the software renderer
// a scaled one is blended at its own size first and then stretched, which
// spares the slow scaled blend (the same pixels with nearest scaling; with
// smooth scaling within the rounding of one level).
void draw_veiled_texture(SDL_Texture* texture, Color base, int alpha);
// ---- [SECTION] the interface over the video -------------------------------------------
//
// With the video on, a frame is the veiled video with the interface over it,
// and most frames differ from the one before only in the video. On the
// software renderer at a whole scale the interface is therefore drawn, when
// it changes, into a transparent layer, and each frame is composed from the
// veiled video and that layer (each output pixel written once); a frame
// whose only news is a video frame composes again over the layer kept:
//
//   bool layered = ui_composite_begin();  // the frame draws into the layer
//   ... draw the frame (draw_backdrop leaves the video to the composition) ...
//   if (layered) ui_composite_end();      // composes onto the output
//
//   if (!ui_composite_video_frame()) ... draw a whole frame ...
//
// A composed pixel is the direct drawing's within four levels of rounding
// (the interface's translucent pixels are blended once, over the veiled
// video, instead of shape by shape; four is the screens' worst, where a
// glyph's edge lies over its shadow's). The
// layer holds what SDL's calls would draw into a transparent ARGB8888
// target, to the bit: the raster path writes it where it can, and SDL's
// calls that are left go through a target texture over the pixels they touch.

// Flag: the frame about to be drawn can be composed (software renderer, video
// on with ui.video_take set, a whole scale, drawing to the output); then
// everything drawn lands in the layer, cleared, until ui_composite_end: the
// raster path writes it in memory (ui_raster_target gives the layer), SDL's
// calls go through ui_render_copy and the shapes above. False: draw as usual.
bool ui_composite_begin();
// Composes the frame from the layer onto the output (into its pixels where
// they can be written).
void ui_composite_end();
// Between the two: the backdrop's video veiled by alpha of base goes under
// the layer (draw_backdrop calls it). False outside a composed frame.
bool ui_composite_backdrop(Color base, int alpha);
// For a frame drawn directly: the newest video frame into the texture (from
// the frame the composed frames hold when ui.video_take is set, else through
// ui.video_upload).
void ui_video_to_texture(SDL_Texture* texture);
// A frame with nothing new but the video: the newest video frame, veiled as
// the last frame was, under the layer kept, onto the output. False (nothing
// drawn) when the last frame was not composed with the video for the output
// as it is now: then the caller draws a whole frame.
bool ui_composite_video_frame();

// SDL_RenderCopyF, landing where the frame is drawn (also into a composed
// frame's interface layer): for the copies of textures the raster path
// doesn't write.
void ui_render_copy(SDL_Texture* texture, const SDL_Rect* src, const SDL_FRect* dst);
// The whole texture stretched into the rectangle; nothing for a null texture.
void draw_texture(SDL_Texture* texture, float x, float y, float w, float h);
// Draws into `target` (a render-target texture) for the guard's life, then puts
// the renderer's target and clip rectangle back. `ok` is false when the target
// could not be set; nothing should be drawn then.
struct UiTargetGuard {
    explicit UiTargetGuard(SDL_Texture* target);
    ~UiTargetGuard();
    UiTargetGuard(const UiTargetGuard&) = delete;
    UiTargetGuard& operator=(const UiTargetGuard&) = delete;
    bool ok;
    SDL_Texture* before;
    SDL_Rect clip;
    bool clipped;
};
// Restricts drawing to the rectangle (the last call wins; no nesting) / lifts it.
void set_clip(float x, float y, float w, float h);
void clear_clip();
