// The drawing layer: layout, input sampling, hit tests and filled shapes.
// Shapes build their four vertices on the stack and draw them with one
// SDL_RenderGeometry call (corners P1..P4, indices 0 1 2 0 2 3). On the
// software renderer two caches spare it per-pixel work: the tint texture for
// large translucent rectangles and stretched copies of scaled images (with
// their pixels); they are the only allocations here, made once and kept.
// Where that renderer's own surface can be reached, shapes, panels, tints
// and images skip SDL and are written into it by ui/raster.h with SDL's
// coverage rules and blend formulas.
#include "ui/ui.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "base/text.h"
#include "platform/platform.h"

#include "ui/focus.h"
#include "ui/raster.h"

UiContext g_ui;

static void ui_forget_stretched();
static void ui_forget_layers();
static void ui_forget_composite();
static bool ui_composite_drawing();
static bool ui_composite_layer_target(RasterTarget* t);
static bool ui_layer_sdl_begin(SDL_Rect area);
static void ui_layer_sdl_end();
static SDL_Texture* g_veiled;  // draw_veiled_texture's RGB888 target of the source's size
static int g_veiled_w, g_veiled_h;

constexpr float TAN_14_DEGREES = 0.24933f;

// ---- [SECTION] renderer choice -------------------------------------------------------

bool ui_rasterizer_is_software(const char* description) {
    static const char* const names[] = {"llvmpipe", "softpipe", "swiftshader", "software rasterizer",
                                        "microsoft basic render driver", "gdi generic"};
    if (!description) return false;
    char lower[256];
    size_t n = text_copy(lower, description);
    for (size_t i = 0; i < n; i++) lower[i] = (char)SDL_tolower((unsigned char)lower[i]);
    for (const char* name : names) {
        if (strstr(lower, name)) return true;
    }
    return false;
}

// The current OpenGL context's renderer string (GL_RENDERER), or null.
static const char* ui_gl_renderer_string() {
    typedef const unsigned char* (*GetStringFn)(unsigned int);
    auto get_string = (GetStringFn)SDL_GL_GetProcAddress("glGetString");
    const unsigned int GL_RENDERER_NAME = 0x1F01;
    return get_string ? (const char*)get_string(GL_RENDERER_NAME) : nullptr;
}

// The renderer string of the system's OpenGL, asked once per renderer
// choice through a throwaway hidden window so that the renderer's own window
// is left alone (cut to fit: it is for the log and the test below); "" when
// no context can be made.
struct UiSystemGl {
    bool asked = false;
    char name[256] = "";
};

static const char* ui_system_gl(UiSystemGl* gl) {
    if (gl->asked) return gl->name;
    gl->asked = true;
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (!probe) return gl->name;
    if (SDL_GLContext context = SDL_GL_CreateContext(probe)) {
        if (const char* name = ui_gl_renderer_string()) text_copy(gl->name, name);
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(probe);
    return gl->name;
}

// Flag: SDL's first accelerated renderer is an OpenGL one (not Direct3D).
static bool ui_first_driver_is_opengl() {
    SDL_RendererInfo info{};
    return SDL_GetRenderDriverInfo(0, &info) == 0 && info.name && strncmp(info.name, "opengl", 6) == 0;
}

// What the accelerated renderer draws on: OpenGL's renderer string, or the
// Direct3D 9 adapter's name; false when it can't be told. system_gl: the
// system's OpenGL, asked here unless it was already.
static bool ui_renderer_device(SDL_Renderer* renderer, UiSystemGl* system_gl, char* out, size_t size) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
    if (strncmp(info.name, "opengl", 6) == 0) {
        // The renderer's context is current on this thread once it is made.
        const char* name = ui_gl_renderer_string();
        if (!name) return false;
        text_copy(out, size, name);
        return true;
    }
    if (platform_renderer_adapter(renderer, out, size) == 1 && ui_rasterizer_is_software(out)) return true;
    // Wine's Direct3D names a made-up card whatever draws underneath; the
    // system's OpenGL tells the truth (Mesa's renderer under Wine, "GDI
    // Generic" on a Windows without a driver).
    const char* gl = ui_system_gl(system_gl);
    if (gl[0] && ui_rasterizer_is_software(gl)) {
        char both[320];
        text_format(both, sizeof both, "%s (OpenGL: %s)", out[0] ? out : "an unnamed adapter", gl);
        text_copy(out, size, both);
        return true;
    }
    return out[0] != 0;
}

static SDL_Renderer* ui_software_renderer(SDL_Window* window) {
    // Without this SDL would present the software renderer's frame through
    // an OpenGL texture, which is the software rasterizer again.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

void ui_renderer_setup_id(char* out, size_t size) {
    char graphics[160];
    platform_graphics_id(graphics, sizeof graphics);
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* soft = SDL_getenv("LIBGL_ALWAYS_SOFTWARE");
    const char* gallium = SDL_getenv("GALLIUM_DRIVER");
    SDL_version v;
    SDL_GetVersion(&v);
    char id[UI_SETUP_ID_SIZE * 2];
    text_format(id, sizeof id, "%s|%s|sdl %d.%d.%d|%s|%s", driver ? driver : "", graphics, v.major, v.minor, v.patch,
                soft ? soft : "", gallium ? gallium : "");
    text_copy(out, size, id);
}

// Flag: the window's pixels are its points. Where the system scales the
// window for the display's DPI, SDL's software renderer draws only the
// points' worth of it (a quarter of the window at 200 %).
static bool ui_window_unscaled(SDL_Window* window) {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
    return w == pw && h == ph;
}

SDL_Renderer* ui_create_renderer(SDL_Window* window, UiRendererChoice* c) {
    c->learned = UI_MEMO_NONE;
    c->accelerated_tried = false;
    const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    SDL_RendererInfo info{};
    if (asked && *asked) {
        SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!r) r = SDL_CreateRenderer(window, -1, 0);
        if (r && SDL_GetRendererInfo(r, &info) == 0)
            text_format(c->why, sizeof c->why, "renderer %s, as SDL_RENDER_DRIVER asks", info.name);
        return r;
    }
    bool software_fits = ui_window_unscaled(window);
    if (c->memo == UI_MEMO_SOFTWARE && software_fits) {
        c->learned = UI_MEMO_SOFTWARE;
        if (SDL_Renderer* r = ui_software_renderer(window)) {
            text_copy(c->why, "renderer software: the accelerated one was found to be a software rasterizer here");
            return r;
        }
    }
    // Where SDL's first choice is not OpenGL (Direct3D on Windows), the
    // system's OpenGL is asked first: where it draws on a software rasterizer
    // the accelerated renderer is not made at all (under Wine its device
    // costs more than all else before the first frame, and its drawable stays
    // on the window). Direct3D's own adapter name is still looked at below.
    UiSystemGl system_gl;
    if (c->memo != UI_MEMO_ACCELERATED && software_fits && !ui_first_driver_is_opengl() &&
        ui_rasterizer_is_software(ui_system_gl(&system_gl))) {
        c->learned = UI_MEMO_SOFTWARE;
        if (SDL_Renderer* r = ui_software_renderer(window)) {
            text_format(c->why, sizeof c->why, "renderer software: OpenGL draws on %s, a software rasterizer",
                        system_gl.name);
            return r;
        }
    }
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    c->accelerated_tried = r != nullptr;
    if (!r) {
        text_copy(c->why, "renderer software: no accelerated renderer");
        return ui_software_renderer(window);
    }
    SDL_GetRendererInfo(r, &info);
    if (c->memo == UI_MEMO_ACCELERATED) {
        c->learned = UI_MEMO_ACCELERATED;
        text_format(c->why, sizeof c->why, "renderer %s: found to draw on hardware here", info.name);
        return r;
    }
    char device[320] = "";
    bool known = ui_renderer_device(r, &system_gl, device, sizeof device);
    SDL_GetRendererInfo(r, &info);
    char name[32];
    text_copy(name, info.name);
    if (!known || !ui_rasterizer_is_software(device)) {
        c->learned = UI_MEMO_ACCELERATED;
        text_format(c->why, sizeof c->why, "renderer %s on %s", name, known ? device : "an unnamed device");
        return r;
    }
    c->learned = UI_MEMO_SOFTWARE;
    if (!software_fits) {
        text_format(c->why, sizeof c->why, "renderer %s on %s, a software rasterizer, kept: the window is DPI-scaled",
                    name, device);
        return r;
    }
    SDL_DestroyRenderer(r);
    r = ui_software_renderer(window);
    if (r) {
        text_format(c->why, sizeof c->why, "renderer software: %s draws on %s, a software rasterizer", name, device);
        return r;
    }
    // Not even that: the accelerated one after all.
    r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (r) text_format(c->why, sizeof c->why, "renderer %s on %s: the software renderer failed", name, device);
    return r;
}

// ---- [SECTION] context and frame -----------------------------------------------------

int ui_init(SDL_Window* window, SDL_Renderer* renderer, const unsigned char* const fonts[UI_FONT_COUNT]) {
    g_ui.ui_scale = 0.0f;
    g_ui.ui_offset_x = g_ui.ui_offset_y = 0.0f;
    g_ui.input = UiInput{};
    g_ui.window = window;
    g_ui.renderer = renderer;
    for (int i = 0; i < UI_FONT_COUNT; i++) {
        g_ui.font_data[i] = fonts[i];
        int offset = fonts[i] ? stbtt_GetFontOffsetForIndex(fonts[i], 0) : -1;
        if (offset < 0 || !stbtt_InitFont(&g_ui.font_info[i], fonts[i], offset)) return -1;
    }
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_RendererInfo info{};
    g_ui.software = renderer && SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    g_ui.output_format = window ? SDL_GetWindowPixelFormat(window) : uint32_t(SDL_PIXELFORMAT_UNKNOWN);
    g_ui.surface = nullptr;  // a renderer on a surface of its own: its maker says which
    g_ui.tint_texture = nullptr;  // the renderer that owned it may be gone
    ui_forget_stretched();
    ui_forget_layers();
    ui_forget_composite();
    g_veiled = nullptr;  // it went with the renderer
    g_ui.tint_w = g_ui.tint_h = 0;
    ui_update_layout();
    g_ui.redraw_now = true;  // the first frame
    g_ui.redraw_timed = false;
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
    g_ui.redraw_now = false;
    g_ui.redraw_timed = false;
    focus_begin_frame();
    g_ui.input.hot = 0;
    int wx = 0, wy = 0;
    uint32_t buttons = g_ui.read_mouse ? g_ui.read_mouse(&wx, &wy) : SDL_GetMouseState(&wx, &wy);
    if (g_ui.input.clicked && g_ui.input.click_at_known) {
        wx = g_ui.input.click_window_x;
        wy = g_ui.input.click_window_y;
    }
    // Window points to output pixels (they differ on high-DPI displays).
    int ww = 0, wh = 0, ow = 0, oh = 0;
    if (g_ui.window) SDL_GetWindowSize(g_ui.window, &ww, &wh);
    if (g_ui.renderer) SDL_GetRendererOutputSize(g_ui.renderer, &ow, &oh);
    float fx = ww != 0 ? (float)ow / ww : 1.0f;
    float fy = wh != 0 ? (float)oh / wh : 1.0f;
    float s = g_ui.ui_scale > 0 ? g_ui.ui_scale : 1.0f;
    g_ui.input.mouse_x = (int)((wx * fx - g_ui.ui_offset_x) / s);
    g_ui.input.mouse_y = (int)((wy * fy - g_ui.ui_offset_y) / s);
    g_ui.input.mouse_down = (buttons & SDL_BUTTON_LMASK) ? 1 : 0;
}

void ui_end_frame() {
    focus_end_frame();  // the ring, over everything else
    if (!g_ui.hand_cursor) g_ui.hand_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    if (!g_ui.arrow_cursor) g_ui.arrow_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    SDL_Cursor* want = g_ui.input.hot ? g_ui.hand_cursor : g_ui.arrow_cursor;
    if (want) SDL_SetCursor(want);
    if (g_ui.input.clicked || g_ui.input.right_clicked || g_ui.input.wheel) ui_request_redraw();
    g_ui.input.clicked = 0;
    g_ui.input.click_at_known = false;
    g_ui.input.right_clicked = 0;
    g_ui.input.wheel = 0;
}

void ui_note_click(int x, int y) {
    g_ui.input.clicked = 1;
    g_ui.input.click_at_known = true;
    g_ui.input.click_window_x = x;
    g_ui.input.click_window_y = y;
}

// ---- [SECTION] redraw requests -------------------------------------------------------

void ui_request_redraw() { g_ui.redraw_now = true; }

void ui_request_redraw_in(uint32_t ms) {
    uint32_t at = SDL_GetTicks() + ms;
    // Tick arithmetic wraps: compare differences, not values.
    if (!g_ui.redraw_timed || static_cast<int32_t>(at - g_ui.redraw_at_ms) < 0) g_ui.redraw_at_ms = at;
    g_ui.redraw_timed = true;
}

bool ui_redraw_due(uint32_t now_ms, uint32_t* wait_ms) {
    *wait_ms = UINT32_MAX;
    if (g_ui.redraw_now) return true;
    if (!g_ui.redraw_timed) return false;
    int32_t left = static_cast<int32_t>(g_ui.redraw_at_ms - now_ms);
    if (left <= 0) return true;
    *wait_ms = static_cast<uint32_t>(left);
    return false;
}

// ---- [SECTION] hit tests -------------------------------------------------------------

bool mouse_in(float x, float y, float w, float h) {
    float mx = (float)g_ui.input.mouse_x, my = (float)g_ui.input.mouse_y;
    return mx >= x && mx < x + w && my >= y && my < y + h;
}

bool ui_pointer_clicked(float x, float y, float w, float h) {
    if (!mouse_in(x, y, w, h)) return false;
    g_ui.input.hot = 1;
    return g_ui.input.clicked != 0;
}

bool ui_clickable(float x, float y, float w, float h) {
    bool pressed = focus_take_press(focus_stop(x, y, w, h, false, FOCUS_BUTTON, nullptr));
    return ui_pointer_clicked(x, y, w, h) || pressed;
}

// ---- [SECTION] shapes and textures ---------------------------------------------------

static SDL_Vertex ui_vertex(float x, float y, Color c) {
    SDL_Vertex v;
    v.position.x = x * g_ui.ui_scale + g_ui.ui_offset_x;
    v.position.y = y * g_ui.ui_scale + g_ui.ui_offset_y;
    v.color = SDL_Color{c.r, c.g, c.b, c.a};
    v.tex_coord.x = 0.0f;
    v.tex_coord.y = 0.0f;
    return v;
}

// Opaque colours are drawn without blending: the same pixels, but the
// software renderer would otherwise blend every one of them. Translucent
// colours blend as ui_init set up.
struct UiBlendFor {
    bool opaque;
    explicit UiBlendFor(Color c) : opaque(c.a == 255) {
        if (opaque) SDL_SetRenderDrawBlendMode(g_ui.renderer, SDL_BLENDMODE_NONE);
    }
    ~UiBlendFor() {
        if (opaque) SDL_SetRenderDrawBlendMode(g_ui.renderer, SDL_BLENDMODE_BLEND);
    }
};

// ---- software renderer: writing the pixels ourselves --------------------------------

// Flag: the renderer draws its output as it is, without scale, logical
// size or viewport offset, w x h pixels: output pixels are surface pixels.
static bool ui_plain_output(SDL_Renderer* r, int w, int h) {
    float sx = 0, sy = 0;
    int lw = 0, lh = 0, ow = 0, oh = 0;
    SDL_Rect vp{};
    SDL_RenderGetScale(r, &sx, &sy);
    SDL_RenderGetLogicalSize(r, &lw, &lh);
    SDL_RenderGetViewport(r, &vp);
    return sx == 1.0f && sy == 1.0f && !lw && !lh && SDL_GetRendererOutputSize(r, &ow, &oh) == 0 && ow == w &&
           oh == h && vp.x == 0 && vp.y == 0 && vp.w == w && vp.h == h;
}

// The renderer's clip rectangle cut to [0, w) x [0, h) (all of it when clipping is off).
static SDL_Rect ui_render_clip(int w, int h) {
    SDL_Rect all{0, 0, w, h}, out = all;
    if (SDL_RenderIsClipEnabled(g_ui.renderer)) {
        SDL_Rect clip{};
        SDL_RenderGetClipRect(g_ui.renderer, &clip);
        raster_intersect(all, clip, &out);
    }
    return out;
}

bool ui_raster_target(RasterTarget* t) {
    SDL_Renderer* r = g_ui.renderer;
    if (!g_ui.software || g_ui.sdl_only || !r || SDL_GetRenderTarget(r)) return false;
    if (ui_composite_layer_target(t)) return true;
    SDL_Surface* s = g_ui.surface;
    if (!s) {
        // A window's software renderer draws into the window's surface; SDL
        // draws nothing while the window is hidden, and neither do we.
        SDL_Window* window = SDL_RenderGetWindow(r);
        if (!window || (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))) return false;
        s = SDL_GetWindowSurface(window);
    }
    if (!s || !s->pixels || SDL_MUSTLOCK(s) || s->pitch % 4 != 0 ||
        (s->format->format != SDL_PIXELFORMAT_ARGB8888 && s->format->format != SDL_PIXELFORMAT_RGB888))
        return false;
    // Only the plain set-up: no render scale, no logical size, the viewport the whole surface.
    if (!ui_plain_output(r, s->w, s->h)) return false;
    *t = RasterTarget{static_cast<uint32_t*>(s->pixels), s->pitch / 4, s->w, s->h, ui_render_clip(s->w, s->h),
                      s->format->format == SDL_PIXELFORMAT_ARGB8888, s->format};
    // What SDL still holds queued lands first.
    return SDL_RenderFlush(r) == 0;
}

// Flag: SDL's software renderer would take the quad (indices 0 1 2 0 2 3)
// for an upright rectangle and fill it as one: the test its geometry call
// makes, on the same floats.
static bool ui_quad_is_sdl_rect(const SDL_Vertex (&v)[4], SDL_FRect* rect = nullptr) {
    const int prev[3] = {0, 1, 2}, k[3] = {0, 2, 3};
    auto X = [&](int i) { return v[i].position.x; };
    auto Y = [&](int i) { return v[i].position.y; };
    int A, B;
    if (X(k[0]) <= X(k[1]) && Y(k[0]) <= Y(k[1])) A = X(k[0]) <= X(k[2]) && Y(k[0]) <= Y(k[2]) ? k[0] : k[2];
    else A = X(k[1]) <= X(k[2]) && Y(k[1]) <= Y(k[2]) ? k[1] : k[2];
    if (X(k[0]) >= X(k[1]) && Y(k[0]) >= Y(k[1])) B = X(k[0]) >= X(k[2]) && Y(k[0]) >= Y(k[2]) ? k[0] : k[2];
    else B = X(k[1]) >= X(k[2]) && Y(k[1]) >= Y(k[2]) ? k[1] : k[2];
    int C = k[0] != A && k[0] != B ? k[0] : k[1] != A && k[1] != B ? k[1] : k[2];
    int C2 = prev[0] != A && prev[0] != B ? prev[0] : prev[1] != A && prev[1] != B ? prev[1] : prev[2];
    auto right_angle = [&](int c) { return (X(A) == X(c) && Y(B) == Y(c)) || (Y(A) == Y(c) && X(B) == X(c)); };
    if (rect) *rect = SDL_FRect{X(A), Y(A), X(B) - X(A), Y(B) - Y(A)};  // from its top-left to its bottom-right corner
    return right_angle(C) && right_angle(C2);
}

// Whole output pixels around the floats, a pixel to spare each way: what an
// SDL call drawing within them can touch.
static SDL_Rect ui_pixels_around(float x0, float y0, float x1, float y1) {
    int l = (int)floorf(x0) - 1, t = (int)floorf(y0) - 1;
    return SDL_Rect{l, t, (int)ceilf(x1) + 2 - l, (int)ceilf(y1) + 2 - t};
}

static SDL_Rect ui_vertices_around(const SDL_Vertex* v, int n) {
    float x0 = v[0].position.x, x1 = x0, y0 = v[0].position.y, y1 = y0;
    for (int i = 1; i < n; i++) {
        x0 = fminf(x0, v[i].position.x), x1 = fmaxf(x1, v[i].position.x);
        y0 = fminf(y0, v[i].position.y), y1 = fmaxf(y1, v[i].position.y);
    }
    return ui_pixels_around(x0, y0, x1, y1);
}

void ui_render_copy(SDL_Texture* texture, const SDL_Rect* src, const SDL_FRect* dst) {
    SDL_Rect area{0, 0, 1 << 16, 1 << 16};  // no rectangle: the whole output
    if (dst) area = ui_pixels_around(dst->x, dst->y, dst->x + dst->w, dst->y + dst->h);
    if (!ui_layer_sdl_begin(area)) return;
    SDL_RenderCopyF(g_ui.renderer, texture, src, dst);
    ui_layer_sdl_end();
}

// The triangle written into the target as SDL's fill would (opaque colours
// replace, translucent ones blend); false when the target doesn't qualify.
static bool ui_raster_triangles(const SDL_Vertex* v, const int* indices, int count, Color c) {
    RasterTarget t;
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(g_ui.renderer, &mode);
    if (c.a == 0 || (c.a != 255 && mode != SDL_BLENDMODE_BLEND) || !ui_raster_target(&t)) return false;
    uint32_t pixel = SDL_MapRGBA(t.format, c.r, c.g, c.b, c.a);
    for (int i = 0; i + 2 < count; i += 3) {
        RasterPoint p[3];
        for (int j = 0; j < 3; j++) {
            const SDL_Vertex& q = v[indices ? indices[i + j] : i + j];
            p[j] = RasterPoint{(int)q.position.x, (int)q.position.y};  // SDL truncates the same way
        }
        if (c.a == 255) raster_fill_triangle(t, p, pixel);
        else raster_blend_triangle(t, p, c);
    }
    return true;
}

// Four corners in design units, P1..P4 around the shape.
static void ui_fill_quad(const float (&p)[8], Color c) {
    static const int indices[6] = {0, 1, 2, 0, 2, 3};
    SDL_Vertex v[4] = {ui_vertex(p[0], p[1], c), ui_vertex(p[2], p[3], c), ui_vertex(p[4], p[5], c),
                       ui_vertex(p[6], p[7], c)};
    SDL_FRect d;
    if (ui_quad_is_sdl_rect(v, &d)) {
        // SDL fills it as a blended rectangle, whole pixels by truncation.
        RasterTarget t;
        if (ui_raster_target(&t)) {
            if (d.w == 0.0f || d.h == 0.0f || c.a == 0) return;
            SDL_Rect px{(int)d.x, (int)d.y, (int)d.w > 1 ? (int)d.w : 1, (int)d.h > 1 ? (int)d.h : 1};
            if (c.a == 255) raster_fill_rect(t, px, SDL_MapRGBA(t.format, c.r, c.g, c.b, 255));
            else raster_blend_rect(t, px, c);
            return;
        }
    } else if (ui_raster_triangles(v, indices, 6, c)) {
        return;
    }
    if (!ui_layer_sdl_begin(ui_vertices_around(v, 4))) return;
    {
        UiBlendFor blend(c);
        SDL_RenderGeometry(g_ui.renderer, nullptr, v, 4, indices, 6);
    }
    ui_layer_sdl_end();
}

// The tint texture holding color, at least w x h pixels; null when it can't be made.
static SDL_Texture* ui_tint_texture(int w, int h, Color color) {
    if (!g_ui.tint_texture || w > g_ui.tint_w || h > g_ui.tint_h) {
        if (g_ui.tint_texture) SDL_DestroyTexture(g_ui.tint_texture);
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(g_ui.renderer, &ow, &oh);
        g_ui.tint_w = ow > w ? ow : w;
        g_ui.tint_h = oh > h ? oh : h;
        g_ui.tint_texture = SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                              g_ui.tint_w, g_ui.tint_h);
        if (!g_ui.tint_texture) return nullptr;
        SDL_SetTextureBlendMode(g_ui.tint_texture, SDL_BLENDMODE_BLEND);
        g_ui.tint_color = Color{0, 0, 0, 0};  // alpha 0: holds nothing yet
    }
    Color held{color.r, color.g, color.b, 255};
    if (!(g_ui.tint_color == held)) {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(g_ui.tint_texture, nullptr, &pixels, &pitch) != 0) return nullptr;
        uint32_t value = (uint32_t)color.r << 16 | (uint32_t)color.g << 8 | color.b;
        for (int row = 0; row < g_ui.tint_h; row++) {
            uint32_t* p = (uint32_t*)((unsigned char*)pixels + (size_t)row * pitch);
            for (int i = 0; i < g_ui.tint_w; i++) p[i] = value;
        }
        SDL_UnlockTexture(g_ui.tint_texture);
        g_ui.tint_color = held;
    }
    return g_ui.tint_texture;
}

// A translucent upright rectangle on the software renderer, as the tint
// texture on the pixels its fill would cover; false when it can't (the
// caller fills instead).
static bool ui_tint_rect(const SDL_FRect& r, Color color) {
    // The software renderer's fill takes whole pixels by truncation.
    SDL_Rect px{(int)r.x, (int)r.y, (int)r.w > 1 ? (int)r.w : 1, (int)r.h > 1 ? (int)r.h : 1};
    // Its blitter makes what it covers opaque: not for the composed frame's layer.
    if (!g_ui.software || color.a == 0 || (long)px.w * px.h < 4096 || ui_composite_drawing()) return false;
    RasterTarget target;
    if (ui_raster_target(&target)) {
        raster_tint_rect(target, px, color);  // the pixels the texture's blit gives
        return true;
    }
    SDL_Texture* t = ui_tint_texture(px.w, px.h, color);
    if (!t) return false;
    SDL_SetTextureAlphaMod(t, color.a);
    SDL_Rect src{0, 0, px.w, px.h};
    return SDL_RenderCopy(g_ui.renderer, t, &src, &px) == 0;
}

// The pixels SDL's software renderer fills for fill_rect's rectangle: its
// corners mapped as ui_vertex maps them, truncated, at least one pixel each way.
static SDL_Rect ui_fill_pixels(float x, float y, float w, float h) {
    SDL_Vertex a = ui_vertex(x, y, COLOR_INK), b = ui_vertex(x + w, y + h, COLOR_INK);
    SDL_FRect r{a.position.x, a.position.y, b.position.x - a.position.x, b.position.y - a.position.y};
    return SDL_Rect{(int)r.x, (int)r.y, (int)r.w > 1 ? (int)r.w : 1, (int)r.h > 1 ? (int)r.h : 1};
}

// a without b, as up to four rectangles (bands above and below, sides between).
static int ui_rect_minus(const SDL_Rect& a, const SDL_Rect& b, SDL_Rect* out) {
    SDL_Rect i;
    if (!raster_intersect(a, b, &i)) {
        out[0] = a;
        return 1;
    }
    int n = 0;
    const SDL_Rect parts[4] = {{a.x, a.y, a.w, i.y - a.y},
                               {a.x, i.y + i.h, a.w, a.y + a.h - i.y - i.h},
                               {a.x, i.y, i.x - a.x, i.h},
                               {i.x + i.w, i.y, a.x + a.w - i.x - i.w, i.h}};
    for (const SDL_Rect& p : parts) {
        if (p.w > 0 && p.h > 0) out[n++] = p;
    }
    return n;
}

void fill_rect(float x, float y, float w, float h, Color color) {
    if (color.a != 255 && w > 0 && h > 0) {
        SDL_Vertex a = ui_vertex(x, y, color), b = ui_vertex(x + w, y + h, color);
        SDL_FRect r{a.position.x, a.position.y, b.position.x - a.position.x, b.position.y - a.position.y};
        if (ui_tint_rect(r, color)) return;
    }
    if (color.a == 255 && w >= 0 && h >= 0) {
        // The software renderer turns an upright quad into a blended rectangle
        // fill whatever the mode; an opaque one is the same rectangle copied.
        SDL_Vertex a = ui_vertex(x, y, color), b = ui_vertex(x + w, y + h, color);
        SDL_FRect r{a.position.x, a.position.y, b.position.x - a.position.x, b.position.y - a.position.y};
        RasterTarget t;
        if (ui_raster_target(&t)) {
            // With stores that keep the frame in the cache (SDL's bypass it,
            // so everything drawn over a full-screen fill missed).
            raster_fill_rect(t, ui_fill_pixels(x, y, w, h), SDL_MapRGBA(t.format, color.r, color.g, color.b, 255));
            return;
        }
        if (!ui_layer_sdl_begin(ui_pixels_around(r.x, r.y, r.x + r.w, r.y + r.h))) return;
        {
            UiBlendFor blend(color);
            SDL_SetRenderDrawColor(g_ui.renderer, color.r, color.g, color.b, 255);
            SDL_RenderFillRectF(g_ui.renderer, &r);
        }
        ui_layer_sdl_end();
        return;
    }
    ui_fill_quad({x, y, x + w, y, x + w, y + h, x, y + h}, color);
}

void fill_rect_around(float x, float y, float w, float h, Color color, float hx, float hy, float hw, float hh) {
    RasterTarget t;
    SDL_Rect px = ui_fill_pixels(x, y, w, h), pieces[4];
    // The cases in which fill_rect writes px itself (a tint as ui_tint_rect
    // takes it, a blend into a composed frame's layer as ui_fill_quad does,
    // or an opaque fill); each piece then gets what px would.
    bool translucent = color.a != 255 && color.a != 0 && w > 0 && h > 0;
    bool blend = translucent && ui_composite_drawing();
    bool tint = translucent && !blend && g_ui.software && (long)px.w * px.h >= 4096;
    bool fill = color.a == 255 && w >= 0 && h >= 0;
    if (!(tint || blend || fill) || !ui_raster_target(&t)) {
        fill_rect(x, y, w, h, color);
        return;
    }
    uint32_t pixel = SDL_MapRGBA(t.format, color.r, color.g, color.b, 255);
    for (int i = 0, n = ui_rect_minus(px, ui_fill_pixels(hx, hy, hw, hh), pieces); i < n; i++) {
        if (tint) raster_tint_rect(t, pieces[i], color);
        else if (blend) raster_blend_rect(t, pieces[i], color);
        else raster_fill_rect(t, pieces[i], pixel);
    }
}

void fill_triangle(float x1, float y1, float x2, float y2, float x3, float y3, Color color) {
    SDL_Vertex v[3] = {ui_vertex(x1, y1, color), ui_vertex(x2, y2, color), ui_vertex(x3, y3, color)};
    if (ui_raster_triangles(v, nullptr, 3, color)) return;
    if (!ui_layer_sdl_begin(ui_vertices_around(v, 3))) return;
    {
        UiBlendFor blend(color);
        SDL_RenderGeometry(g_ui.renderer, nullptr, v, 3, nullptr, 0);
    }
    ui_layer_sdl_end();
}

void fill_rotated_rect(float x, float y, float w, float h, float degrees, Color color) {
    float a = degrees * std::numbers::pi_v<float> / 180.0f;
    float c = cosf(a), s = sinf(a);
    float cx = x + w / 2, cy = y + h / 2, hw = w / 2, hh = h / 2;
    const float local[8] = {-hw, -hh, hw, -hh, hw, hh, -hw, hh};
    float p[8];
    for (int i = 0; i < 4; i++) {
        float u = local[2 * i], v = local[2 * i + 1];
        p[2 * i] = cx + u * c - v * s;
        p[2 * i + 1] = cy + u * s + v * c;
    }
    ui_fill_quad(p, color);
}

// The corners of fill_slanted_rect's parallelogram, P1..P4.
static void ui_slanted_corners(float x, float y, float w, float h, float (&p)[8]) {
    float k = h * 0.5f * TAN_14_DEGREES;
    const float q[8] = {x + k, y, x + w + k, y, x + w - k, y + h, x - k, y + h};
    for (int i = 0; i < 8; i++) p[i] = q[i];
}

void fill_slanted_rect(float x, float y, float w, float h, Color color) {
    float p[8];
    ui_slanted_corners(x, y, w, h, p);
    ui_fill_quad(p, color);
}

// An opaque slanted panel (shadow, outline, fill) written where the pixels
// can be: each pixel once, in the colour the last of the three quads would
// leave. False otherwise (and for a quad SDL would take for a rectangle).
static bool ui_raster_slanted_panel(const float (&boxes)[3][4], const Color (&colors)[3], int first) {
    RasterTarget t;
    for (int i = first; i < 3; i++) {
        if (colors[i].a != 255) return false;
    }
    RasterPoint tris[6][3];
    uint32_t pixels[6];
    int n = 0;
    for (int i = first; i < 3; i++) {
        float p[8];
        ui_slanted_corners(boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3], p);
        SDL_Vertex v[4];
        for (int j = 0; j < 4; j++) v[j] = ui_vertex(p[2 * j], p[2 * j + 1], colors[i]);
        if (ui_quad_is_sdl_rect(v)) return false;
        static const int indices[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 2; k++, n++) {
            for (int j = 0; j < 3; j++) {
                const SDL_Vertex& q = v[indices[3 * k + j]];
                tris[n][j] = RasterPoint{(int)q.position.x, (int)q.position.y};
            }
        }
    }
    if (!ui_raster_target(&t)) return false;
    for (int i = first, k = 0; i < 3; i++, k += 2)
        pixels[k] = pixels[k + 1] = SDL_MapRGBA(t.format, colors[i].r, colors[i].g, colors[i].b, 255);
    raster_fill_triangle_stack(t, tris, pixels, n);
    return true;
}

void draw_slanted_panel(float x, float y, float w, float h, Color fill, float border, float shadow,
                        Color shadow_color) {
    const float boxes[3][4] = {{x + shadow, y + shadow, w, h},
                               {x, y, w, h},
                               {x + 1.03f * border, y + border, w - 2.06f * border, h - 2 * border}};
    const Color colors[3] = {shadow_color, COLOR_INK, fill};
    if (ui_raster_slanted_panel(boxes, colors, shadow > 0 ? 0 : 1)) return;
    if (shadow > 0) fill_slanted_rect(x + shadow, y + shadow, w, h, shadow_color);
    fill_slanted_rect(x, y, w, h, COLOR_INK);
    // The sideways inset is 1.03 * border so the slanted sides look as thick
    // as the top and bottom.
    fill_slanted_rect(x + 1.03f * border, y + border, w - 2.06f * border, h - 2 * border, fill);
}

// An opaque panel written where the pixels can be: each pixel once, in the
// colour the last of the three fills would leave (the fill inside, the ink
// outline around it, the shadow where neither lies); false otherwise.
static bool ui_raster_panel(float x, float y, float w, float h, Color fill, float border, float shadow) {
    RasterTarget t;
    float iw = w - 2 * border, ih = h - 2 * border;
    if (fill.a != 255 || w < 0 || h < 0 || iw < 0 || ih < 0 || !ui_raster_target(&t)) return false;
    SDL_Rect ink = ui_fill_pixels(x, y, w, h), inner = ui_fill_pixels(x + border, y + border, iw, ih);
    uint32_t ink_px = SDL_MapRGBA(t.format, COLOR_INK.r, COLOR_INK.g, COLOR_INK.b, 255);
    raster_fill_rect(t, inner, SDL_MapRGBA(t.format, fill.r, fill.g, fill.b, 255));
    SDL_Rect ring[4], below[4], shown[4];
    for (int i = 0, n = ui_rect_minus(ink, inner, ring); i < n; i++) raster_fill_rect(t, ring[i], ink_px);
    if (shadow > 0) {
        SDL_Rect drop = ui_fill_pixels(x + shadow, y + shadow, w, h);
        for (int i = 0, n = ui_rect_minus(drop, ink, below); i < n; i++) {
            for (int j = 0, m = ui_rect_minus(below[i], inner, shown); j < m; j++) raster_fill_rect(t, shown[j], ink_px);
        }
    }
    return true;
}

void draw_panel(float x, float y, float w, float h, Color fill, float border, float shadow) {
    if (ui_raster_panel(x, y, w, h, fill, border, shadow)) return;
    if (shadow > 0) fill_rect(x + shadow, y + shadow, w, h, COLOR_INK);
    fill_rect(x, y, w, h, COLOR_INK);
    fill_rect(x + border, y + border, w - 2 * border, h - 2 * border, fill);
}

// ---- software renderer: images stretched once --------------------------------------

// The software renderer stretches a smoothly scaled image on every draw. A
// static image (its pixels never change) is stretched once per drawn size by
// the same renderer and filter, which gives the same pixels, and then only
// blitted. Where the frame's pixels can be written (ui_raster_target), an
// ABGR8888 image is blended from a copy of its pixels at the drawn size
// instead: the stretched copy's for a smooth one, for a nearest one the
// source sampled as SDL's scaling blitter samples it, each with the formula
// of the blitter SDL would use. A source is known by its pointer plus a mark
// in its user data, so a new texture at a freed one's address is never
// taken for it.
struct UiStretchedCopy {
    SDL_Texture* source;
    SDL_Texture* copy;  // smooth scaling: the stretched texture; nearest: null
    int w, h;
    RasterImage* image;  // its ABGR8888 pixels, w x h; null: blits through SDL only
};
constexpr int UI_STRETCHED_COPIES = 8;
static UiStretchedCopy g_stretched[UI_STRETCHED_COPIES];
static int g_stretched_next;  // the slot the next copy replaces
static char g_stretched_mark;

static void ui_drop_stretched(UiStretchedCopy* c, bool destroy) {
    if (destroy && c->copy) SDL_DestroyTexture(c->copy);
    raster_image_free(c->image);
    *c = UiStretchedCopy{};
}

// The copies belong to the renderer ui_init replaces: forgotten, not destroyed.
static void ui_forget_stretched() {
    for (UiStretchedCopy& c : g_stretched) ui_drop_stretched(&c, false);
    g_stretched_next = 0;
}

UiTargetGuard::UiTargetGuard(SDL_Texture* target) {
    before = SDL_GetRenderTarget(g_ui.renderer);
    clipped = SDL_RenderIsClipEnabled(g_ui.renderer);
    SDL_RenderGetClipRect(g_ui.renderer, &clip);
    ok = SDL_SetRenderTarget(g_ui.renderer, target) == 0;
}

UiTargetGuard::~UiTargetGuard() {
    SDL_SetRenderTarget(g_ui.renderer, before);
    SDL_RenderSetClipRect(g_ui.renderer, clipped ? &clip : nullptr);
}

// A texture's blend mode and colour and alpha modulation, as SDL holds them.
struct UiTextureMods {
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    uint8_t r = 255, g = 255, b = 255, a = 255;
};

static UiTextureMods ui_texture_mods(SDL_Texture* texture) {
    UiTextureMods m;
    SDL_GetTextureBlendMode(texture, &m.blend);
    SDL_GetTextureColorMod(texture, &m.r, &m.g, &m.b);
    SDL_GetTextureAlphaMod(texture, &m.a);
    return m;
}

// The source copied (unblended, w x h: stretched by SDL's filter when that
// differs from its size) into a new target texture of its format; with
// pixels, also read back from it (null when it can't be).
static SDL_Texture* ui_make_stretched(SDL_Texture* source, int w, int h, uint32_t** pixels) {
    uint32_t format = 0;
    if (SDL_QueryTexture(source, &format, nullptr, nullptr, nullptr) != 0) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(g_ui.renderer, format, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!t) return nullptr;
    UiTextureMods kept = ui_texture_mods(source);
    bool ok;
    {
        UiTargetGuard into(t);
        ok = into.ok;
        if (ok) {
            SDL_SetTextureBlendMode(source, SDL_BLENDMODE_NONE);
            SDL_SetTextureColorMod(source, 255, 255, 255);
            SDL_SetTextureAlphaMod(source, 255);
            SDL_Rect all{0, 0, w, h};
            ok = SDL_RenderCopy(g_ui.renderer, source, nullptr, &all) == 0;
            SDL_SetTextureBlendMode(source, kept.blend);
            SDL_SetTextureColorMod(source, kept.r, kept.g, kept.b);
            SDL_SetTextureAlphaMod(source, kept.a);
        }
        if (ok && pixels && format == SDL_PIXELFORMAT_ABGR8888) {
            *pixels = static_cast<uint32_t*>(malloc(size_t(w) * h * 4));
            if (*pixels && SDL_RenderReadPixels(g_ui.renderer, nullptr, format, *pixels, w * 4) != 0) {
                free(*pixels);
                *pixels = nullptr;
            }
        }
    }
    if (!ok) {
        SDL_DestroyTexture(t);
        return nullptr;
    }
    return t;
}

// The source's pixels sampled at w x h the way SDL's nearest scaling
// blitters step through them (16.16 fixed point, starting half a step in).
static uint32_t* ui_sample_nearest(SDL_Texture* source, int sw, int sh, int w, int h) {
    uint32_t* src = nullptr;
    SDL_Texture* whole = ui_make_stretched(source, sw, sh, &src);
    if (whole) SDL_DestroyTexture(whole);
    uint32_t* out = src ? static_cast<uint32_t*>(malloc(size_t(w) * h * 4)) : nullptr;
    if (out) {
        int incy = (sh << 16) / h, incx = (sw << 16) / w;
        uint32_t posy = uint32_t(incy / 2);
        for (int y = 0; y < h; y++, posy += uint32_t(incy)) {
            const uint32_t* row = src + size_t(posy >> 16) * size_t(sw);
            uint32_t posx = uint32_t(incx / 2);
            for (int x = 0; x < w; x++, posx += uint32_t(incx)) out[size_t(y) * w + x] = row[posx >> 16];
        }
    }
    free(src);
    return out;
}

// The stretched copy of a static, scaled source at w x h, made on first use;
// null when the source doesn't qualify or the copy can't be made. A smooth
// source gets a copy texture (and its pixels); a nearest one only pixels,
// when they can be written straight into the frame.
static const UiStretchedCopy* ui_stretched(SDL_Texture* source, int w, int h) {
    int access = 0, sw = 0, sh = 0;
    uint32_t format = 0;
    SDL_ScaleMode mode = SDL_ScaleModeNearest;
    if (!g_ui.software || w <= 0 || h <= 0 || SDL_QueryTexture(source, &format, &access, &sw, &sh) != 0 ||
        access != SDL_TEXTUREACCESS_STATIC || (sw == w && sh == h) || SDL_GetTextureScaleMode(source, &mode) != 0)
        return nullptr;
    RasterTarget direct;
    bool nearest = mode == SDL_ScaleModeNearest;
    if (nearest && (format != SDL_PIXELFORMAT_ABGR8888 || !ui_raster_target(&direct)))
        return nullptr;  // nearest stretches through SDL go through another sampler: left as they are
    if (SDL_GetTextureUserData(source) != &g_stretched_mark) {
        for (UiStretchedCopy& c : g_stretched) {
            if (c.source == source) ui_drop_stretched(&c, true);  // an older texture at the same address
        }
        if (SDL_SetTextureUserData(source, &g_stretched_mark) != 0) return nullptr;
    }
    for (const UiStretchedCopy& c : g_stretched) {
        if (c.source == source && c.w == w && c.h == h) return &c;
    }
    UiStretchedCopy made{source, nullptr, w, h, nullptr};
    uint32_t* pixels = nullptr;
    if (nearest) pixels = ui_sample_nearest(source, sw, sh, w, h);
    else made.copy = ui_make_stretched(source, w, h, &pixels);
    if (pixels) made.image = raster_image_make(pixels, w, h);
    if (!made.copy && !made.image) return nullptr;
    UiStretchedCopy& slot = g_stretched[g_stretched_next];
    g_stretched_next = (g_stretched_next + 1) % UI_STRETCHED_COPIES;
    ui_drop_stretched(&slot, true);
    slot = made;
    return &slot;
}

// The copy's pixels blended into the frame as SDL's blit of it would; false
// when SDL should draw it (modulation, another blend mode, a nearest one
// that the clip would cut, or no direct target).
static bool ui_raster_image(const UiStretchedCopy* c, SDL_Texture* texture, const SDL_FRect& dst) {
    UiTextureMods m = ui_texture_mods(texture);
    RasterTarget t;
    if (!c->image || m.blend != SDL_BLENDMODE_BLEND || (m.r & m.g & m.b & m.a) != 255 || !ui_raster_target(&t))
        return false;
    // Nothing for a copy wholly outside the viewport (SDL asks that of the
    // rectangle as given: a copy's is already whole pixels), then whole pixels by truncation.
    SDL_FRect seen = c->copy ? SDL_FRect{dst.x, dst.y, (float)c->w, (float)c->h} : dst;
    if (!(seen.x < (float)t.w && seen.y < (float)t.h && seen.x + seen.w > 0 && seen.y + seen.h > 0)) return true;
    SDL_Rect at{(int)dst.x, (int)dst.y, c->w, c->h}, inside;
    if (c->copy) {
        raster_blend_image(t, c->image, at.x, at.y, RASTER_BLIT_SWAPPED_PIXEL_ALPHA);
        return true;
    }
    // A scaled blit that the clip cuts samples otherwise: SDL's.
    if (!raster_intersect(at, t.clip, &inside) || inside.w != at.w || inside.h != at.h) return false;
    raster_blend_image(t, c->image, at.x, at.y, RASTER_BLIT_GENERIC);
    return true;
}

void draw_texture(SDL_Texture* texture, float x, float y, float w, float h) {
    if (!texture) return;
    float s = g_ui.ui_scale;
    SDL_FRect dst{x * s + g_ui.ui_offset_x, y * s + g_ui.ui_offset_y, w * s, h * s};
    // The software renderer draws whole pixels, its size truncated.
    if (const UiStretchedCopy* c = ui_stretched(texture, (int)dst.w, (int)dst.h)) {
        if (ui_raster_image(c, texture, dst)) return;
        if (SDL_Texture* copy = c->copy) {
            SDL_BlendMode blend = SDL_BLENDMODE_NONE;
            uint8_t r = 255, g = 255, b = 255, a = 255;
            SDL_GetTextureBlendMode(texture, &blend);
            SDL_GetTextureColorMod(texture, &r, &g, &b);
            SDL_GetTextureAlphaMod(texture, &a);
            SDL_SetTextureBlendMode(copy, blend);
            SDL_SetTextureColorMod(copy, r, g, b);
            SDL_SetTextureAlphaMod(copy, a);
            dst.w = (float)(int)dst.w;
            dst.h = (float)(int)dst.h;
            ui_render_copy(copy, nullptr, &dst);
            return;
        }
    }
    ui_render_copy(texture, nullptr, &dst);
}

// ---- software renderer: opaque shapes drawn once -----------------------------------

// The software renderer fills a triangle pixel by pixel, which for the
// backdrop's large bands costs more than the rest of a frame. Shapes that
// never change are filled once into a transparent layer of the output's
// size, at the same coordinates, so each pixel of it is either theirs
// (opaque) or untouched (alpha 0), and afterwards only the rows they cover
// are blended onto the frame: the same pixels.
struct UiLayer {
    int key;
    SDL_Texture* texture;  // null: slot free
    int w, h;              // the output size it was drawn for
    float scale, offset_x, offset_y;
    int top, bottom;       // rows that hold a shape: [top, bottom)
};
constexpr int UI_LAYERS = 2;
static UiLayer g_layers[UI_LAYERS];

// The layers belong to the renderer ui_init replaces: forgotten, not destroyed.
static void ui_forget_layers() {
    for (UiLayer& l : g_layers) l = UiLayer{};
}

// Draws the shapes into a new layer texture and finds the rows they cover;
// false when a step fails (the caller draws them directly).
static bool ui_make_layer(UiLayer* l, int key, int w, int h, void (*draw)()) {
    SDL_Texture* t = SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!t) return false;
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    bool ok;
    {
        UiTargetGuard into(t);
        ok = into.ok;
        if (ok) {
            SDL_RenderSetClipRect(g_ui.renderer, nullptr);
            SDL_SetRenderDrawBlendMode(g_ui.renderer, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(g_ui.renderer, 0, 0, 0, 0);
            SDL_RenderClear(g_ui.renderer);
            SDL_SetRenderDrawBlendMode(g_ui.renderer, SDL_BLENDMODE_BLEND);
            draw();
            ok = SDL_RenderReadPixels(g_ui.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4) == 0;
        }
    }
    int top = h, bottom = 0;
    for (int y = 0; ok && y < h; y++) {
        const uint32_t* row = &px[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; x++) {
            uint32_t alpha = row[x] >> 24;
            if (alpha != 0 && alpha != 255) ok = false;  // not opaque shapes: no layer
            if (alpha != 0) {
                if (y < top) top = y;
                bottom = y + 1;
            }
        }
    }
    if (!ok) {
        SDL_DestroyTexture(t);
        return false;
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    *l = UiLayer{key, t, w, h, g_ui.ui_scale, g_ui.ui_offset_x, g_ui.ui_offset_y, top, bottom};
    return true;
}

void draw_static_shapes(int key, void (*draw)()) {
    int w = 0, h = 0;
    RasterTarget direct;
    if (ui_raster_target(&direct)) {  // the shapes' spans cost less than blending the layer's rows
        draw();
        return;
    }
    // The composed frame's layer stands for the output: the same size and pixels.
    bool to_output = !SDL_GetRenderTarget(g_ui.renderer) || ui_composite_drawing();
    if (!g_ui.software || !to_output || SDL_GetRendererOutputSize(g_ui.renderer, &w, &h) != 0) {
        draw();
        return;
    }
    UiLayer* found = nullptr;
    for (UiLayer& l : g_layers) {
        if (l.texture && l.key == key) found = &l;
    }
    if (found && (found->w != w || found->h != h || found->scale != g_ui.ui_scale ||
                  found->offset_x != g_ui.ui_offset_x || found->offset_y != g_ui.ui_offset_y)) {
        SDL_DestroyTexture(found->texture);  // drawn for another size
        *found = UiLayer{};
    }
    if (!found || !found->texture) {
        if (!found) {
            found = &g_layers[0];
            for (UiLayer& l : g_layers) {
                if (!l.texture) found = &l;
            }
            if (found->texture) SDL_DestroyTexture(found->texture);
            *found = UiLayer{};
        }
        if (!ui_make_layer(found, key, w, h, draw)) {
            draw();
            return;
        }
    }
    if (found->bottom <= found->top) return;  // nothing in it
    // Clipping as set for the frame applies to the copy as it would to the shapes.
    SDL_Rect rows{0, found->top, w, found->bottom - found->top};
    SDL_RenderCopy(g_ui.renderer, found->texture, &rows, &rows);
}

// ---- software renderer: the veiled video ------------------------------------------

// A scaled copy that also blends takes the software renderer's slowest path
// (a general blitter, pixel by pixel: 25 ms a frame at 1920 x 1080). Over a
// uniform base the blend can come first, at the source's size, into a
// texture of its own; the stretch that follows is then a plain copy.
void draw_veiled_texture(SDL_Texture* texture, Color base, int alpha) {
    alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    int tw = 0, th = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
    float s = g_ui.ui_scale;
    int dw = (int)(UI_DESIGN_W * s), dh = (int)(UI_DESIGN_H * s);
    bool scaled = dw != tw || dh != th;
    if (g_ui.software && scaled && alpha > 0) {
        if (!g_veiled || g_veiled_w != tw || g_veiled_h != th) {
            if (g_veiled) SDL_DestroyTexture(g_veiled);
            g_veiled = SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, tw, th);
            g_veiled_w = tw;
            g_veiled_h = th;
        }
        bool ok = false;
        if (g_veiled) {
            UiTargetGuard into(g_veiled);
            if ((ok = into.ok)) {
                SDL_RenderSetClipRect(g_ui.renderer, nullptr);
                SDL_SetRenderDrawColor(g_ui.renderer, base.r, base.g, base.b, 255);
                SDL_RenderClear(g_ui.renderer);
                SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
                SDL_SetTextureAlphaMod(texture, (uint8_t)(255 - alpha));
                ok = SDL_RenderCopy(g_ui.renderer, texture, nullptr, nullptr) == 0;
            }
        }
        if (ok) {
            SDL_ScaleMode mode = SDL_ScaleModeLinear;
            SDL_GetTextureScaleMode(texture, &mode);
            SDL_SetTextureScaleMode(g_veiled, mode);
            SDL_SetTextureBlendMode(g_veiled, SDL_BLENDMODE_NONE);
            SDL_FRect dst{g_ui.ui_offset_x, g_ui.ui_offset_y, UI_DESIGN_W * s, UI_DESIGN_H * s};
            SDL_RenderCopyF(g_ui.renderer, g_veiled, nullptr, &dst);
            return;
        }
    }
    fill_rect(0, 0, UI_DESIGN_W, UI_DESIGN_H, base);
    SDL_SetTextureBlendMode(texture, alpha == 0 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetTextureAlphaMod(texture, (uint8_t)(255 - alpha));
    draw_texture(texture, 0, 0, UI_DESIGN_W, UI_DESIGN_H);
}

// ---- software renderer: the interface composed over the video ---------------------

// Blending over transparent pixels leaves in each pixel of the layer the
// colours of what covers it, already multiplied by their cover, and the
// cover as alpha: the composed pixel is that plus the veiled video times one
// minus the cover. The layer is drawn in memory once per change and cut into
// runs per row (nothing, opaque, partly covered) as it is first composed, so
// a composed row is copies but for the partly covered pixels: text edges and
// translucent panels.
enum : uint8_t { UI_RUN_CLEAR, UI_RUN_OPAQUE, UI_RUN_MIXED };
constexpr int UI_SHORT_RUN = 8;  // pixels
struct UiRun {
    int x, len;
    uint8_t kind;
};
struct UiComposite {
    // The interface over transparent pixels is drawn into ui: by the raster
    // path straight (in_memory), with SDL's calls through layer, a render
    // target of the output's size, for what that path can't draw (or all
    // of it, as for a set-up it doesn't take: then read back at the end).
    SDL_Texture* layer;
    SDL_Texture* frame;  // the composed frame (streaming), copied onto the output
    int w, h;            // the output they are made for
    int scale, x0, y0;   // the video's pixel size and first pixel on the output
    std::vector<uint32_t> ui;    // the layer's pixels, ARGB, w x h
    bool in_memory;              // this frame draws into ui itself
    std::vector<UiRun> runs;     // row y's are [row_runs[y], row_runs[y + 1])
    std::vector<int> row_runs;
    int cut_w;                    // the width of the layer the runs were cut from
    uint32_t* video;              // the newest video frame (black before the first), video_w x video_h, from malloc
    int video_w, video_h;
    bool texture_stale;          // the video texture lacks the frame in video
    std::vector<uint32_t> row;   // one output row of the veiled video, ink beside it
    bool drawing;                // between ui_composite_begin and ui_composite_end
    bool ready;                  // the last frame was composed, from ui and runs
    bool shows_video;            // it had the video under the interface, veiled so:
    Color base;
    int alpha;
};
static UiComposite g_comp;

// The textures belong to the renderer ui_init replaces: forgotten, not destroyed.
static void ui_forget_composite() {
    g_comp.layer = g_comp.frame = nullptr;
    g_comp.w = g_comp.h = 0;
    g_comp.drawing = g_comp.ready = g_comp.in_memory = false;
}

static bool ui_composite_drawing() { return g_comp.drawing; }

static const SDL_PixelFormat* ui_argb_format() {
    static SDL_PixelFormat* format = SDL_AllocFormat(SDL_PIXELFORMAT_ARGB8888);
    return format;
}

static bool ui_composite_layer_target(RasterTarget* t) {
    if (!g_comp.drawing || !g_comp.in_memory || !ui_argb_format()) return false;
    *t = RasterTarget{g_comp.ui.data(), g_comp.w, g_comp.w, g_comp.h, ui_render_clip(g_comp.w, g_comp.h), true,
                      ui_argb_format()};
    return true;
}

// An SDL call drawn while the layer is in memory goes through the layer
// texture: the pixels it may touch (area, cut to the clip) copied in, the
// call, and those pixels read back; the same pixels as drawing the whole
// frame through SDL into that texture. Outside such a frame it draws as it
// is. False: the call is to be left out (nothing of it can show, or the
// texture can't be had); else ui_layer_sdl_end follows it.
struct UiLayerSdl {
    SDL_Rect area;
    bool routed = false;
    bool clipped = false;
    SDL_Rect clip{};
};
static UiLayerSdl g_layer_sdl;

static bool ui_layer_sdl_begin(SDL_Rect area) {
    UiLayerSdl& l = g_layer_sdl;
    l = UiLayerSdl{};
    if (!g_comp.drawing || !g_comp.in_memory || SDL_GetRenderTarget(g_ui.renderer)) return true;
    int w = g_comp.w, h = g_comp.h;
    if (!raster_intersect(area, ui_render_clip(w, h), &l.area)) return false;
    if (!g_comp.layer) {
        g_comp.layer = SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!g_comp.layer) return false;
        SDL_SetTextureBlendMode(g_comp.layer, SDL_BLENDMODE_BLEND);
    }
    uint32_t* at = g_comp.ui.data() + (size_t)l.area.y * w + l.area.x;
    l.clipped = SDL_RenderIsClipEnabled(g_ui.renderer);
    SDL_RenderGetClipRect(g_ui.renderer, &l.clip);
    if (SDL_UpdateTexture(g_comp.layer, &l.area, at, w * 4) != 0 || SDL_SetRenderTarget(g_ui.renderer, g_comp.layer) != 0)
        return false;
    SDL_RenderSetClipRect(g_ui.renderer, l.clipped ? &l.clip : nullptr);
    l.routed = true;
    return true;
}

static void ui_layer_sdl_end() {
    UiLayerSdl& l = g_layer_sdl;
    if (!l.routed) return;
    l.routed = false;
    uint32_t* at = g_comp.ui.data() + (size_t)l.area.y * g_comp.w + l.area.x;
    SDL_RenderReadPixels(g_ui.renderer, &l.area, SDL_PIXELFORMAT_ARGB8888, at, g_comp.w * 4);
    SDL_SetRenderTarget(g_ui.renderer, nullptr);
    SDL_RenderSetClipRect(g_ui.renderer, l.clipped ? &l.clip : nullptr);
}

// Flag: a frame can be composed now; *w, *h get the output size.
static bool ui_composite_fits(int* w, int* h) {
    float s = g_ui.ui_scale;
    int tw = 0, th = 0;
    return g_ui.software && g_ui.video_on && *g_ui.video_on && g_ui.video_texture && g_ui.video_take && s >= 1.0f &&
           s <= 8.0f && s == (float)(int)s && !SDL_GetRenderTarget(g_ui.renderer) &&
           SDL_GetRendererOutputSize(g_ui.renderer, w, h) == 0 && *w > 0 && *h > 0 &&
           SDL_QueryTexture(g_ui.video_texture, nullptr, nullptr, &tw, &th) == 0 && tw == DESIGN_W && th == DESIGN_H;
}

// The newest video frame in g_comp.video, traded for the one held when one
// waits. False: there is no frame buffer (none could be had).
static bool ui_composite_take_video() {
    if (!g_comp.video) {
        // Black, as the texture starts; it lives as long as the program.
        g_comp.video = static_cast<uint32_t*>(calloc((size_t)DESIGN_W * DESIGN_H, 4));
        if (!g_comp.video) return false;
        g_comp.video_w = DESIGN_W;
        g_comp.video_h = DESIGN_H;
    }
    if (g_ui.video_take && g_ui.video_take(&g_comp.video, DESIGN_W, DESIGN_H)) g_comp.texture_stale = true;
    return true;
}

void ui_video_to_texture(SDL_Texture* texture) {
    if (!g_ui.video_take) {
        if (g_ui.video_upload) g_ui.video_upload(texture);
        return;
    }
    if (ui_composite_take_video() && g_comp.texture_stale &&
        SDL_UpdateTexture(texture, nullptr, g_comp.video, DESIGN_W * 4) == 0)
        g_comp.texture_stale = false;
}

// The layer all transparent. What the last layer left clear (its clear
// runs) is so still: only its other runs are cleared, those a short clear
// run apart in one go (zeros over zeros: one call instead of many).
constexpr int UI_CLEAR_GAP = 32;  // pixels
static void ui_composite_clear_layer(int w, int h) {
    size_t n = (size_t)w * h;
    if (g_comp.ui.size() != n || g_comp.row_runs.size() != (size_t)h + 1 || g_comp.cut_w != w) {
        g_comp.ui.assign(n, 0);
        return;
    }
    for (int y = 0; y < h; y++) {
        uint32_t* row = &g_comp.ui[(size_t)y * w];
        int from = 0, to = 0;  // the span to clear, [from, to)
        for (int i = g_comp.row_runs[(size_t)y]; i < g_comp.row_runs[(size_t)y + 1]; i++) {
            const UiRun& r = g_comp.runs[(size_t)i];
            if (r.kind == UI_RUN_CLEAR) continue;
            if (to > from && r.x - to >= UI_CLEAR_GAP) {
                memset(row + from, 0, (size_t)(to - from) * 4);
                from = to;
            }
            if (to == from) from = r.x;
            to = r.x + r.len;
        }
        if (to > from) memset(row + from, 0, (size_t)(to - from) * 4);
    }
}

bool ui_composite_begin() {
    int w = 0, h = 0;
    g_comp.ready = false;
    if (!ui_composite_fits(&w, &h)) return false;
    if (g_comp.frame && (g_comp.w != w || g_comp.h != h)) {
        if (g_comp.layer) SDL_DestroyTexture(g_comp.layer);
        SDL_DestroyTexture(g_comp.frame);
        g_comp.layer = g_comp.frame = nullptr;
    }
    if (!g_comp.frame) {
        // Every composed pixel is opaque: either format holds it.
        uint32_t format = g_ui.output_format == SDL_PIXELFORMAT_ARGB8888 ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888;
        g_comp.frame = SDL_CreateTexture(g_ui.renderer, format, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!g_comp.frame) return false;
        SDL_SetTextureBlendMode(g_comp.frame, SDL_BLENDMODE_NONE);
        g_comp.w = w;
        g_comp.h = h;
    }
    ui_composite_clear_layer(w, h);
    // The raster path draws into memory where it can write the output's
    // pixels; otherwise everything goes through SDL into the layer texture.
    g_comp.in_memory = !g_ui.sdl_only && ui_argb_format() && ui_plain_output(g_ui.renderer, w, h);
    if (!g_comp.in_memory) {
        if (!g_comp.layer) {
            g_comp.layer = SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
            if (!g_comp.layer) return false;
            SDL_SetTextureBlendMode(g_comp.layer, SDL_BLENDMODE_BLEND);
        }
        if (SDL_SetRenderTarget(g_ui.renderer, g_comp.layer) != 0) return false;
        SDL_SetRenderDrawBlendMode(g_ui.renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(g_ui.renderer, 0, 0, 0, 0);
        SDL_RenderClear(g_ui.renderer);
        SDL_SetRenderDrawBlendMode(g_ui.renderer, SDL_BLENDMODE_BLEND);
    }
    g_comp.scale = (int)g_ui.ui_scale;
    g_comp.x0 = (int)g_ui.ui_offset_x;
    g_comp.y0 = (int)g_ui.ui_offset_y;
    SDL_RenderSetClipRect(g_ui.renderer, nullptr);
    g_comp.drawing = true;
    g_comp.shows_video = false;
    return true;
}

bool ui_composite_backdrop(Color base, int alpha) {
    if (!g_comp.drawing || !ui_composite_take_video()) return false;
    g_comp.base = base;
    g_comp.alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    g_comp.shows_video = true;
    return true;
}

static uint8_t ui_kind(uint32_t pixel) {
    uint32_t a = pixel >> 24;
    return a == 0 ? UI_RUN_CLEAR : a == 255 ? UI_RUN_OPAQUE : UI_RUN_MIXED;
}

// Where the run of kind that starts at x ends; clear and opaque runs are
// looked at four pixels at a time.
static int ui_run_end(const uint32_t* p, int x, int w, uint8_t kind) {
    constexpr uint32_t A = 0xFF000000u;
#if defined(__SSE2__)
    // Eight at a time: the alpha bytes of two loads, all 0 or all 255 (or,
    // for partly covered pixels, none of them either).
    const __m128i mask = _mm_set1_epi32((int)A), zero = _mm_setzero_si128();
    if (kind != UI_RUN_MIXED) {
        const __m128i want = kind == UI_RUN_CLEAR ? zero : mask;
        while (x + 8 <= w) {
            __m128i a = _mm_and_si128(_mm_loadu_si128((const __m128i*)(p + x)), mask);
            __m128i b = _mm_and_si128(_mm_loadu_si128((const __m128i*)(p + x + 4)), mask);
            __m128i same = _mm_and_si128(_mm_cmpeq_epi32(a, want), _mm_cmpeq_epi32(b, want));
            if (_mm_movemask_epi8(same) != 0xFFFF) break;
            x += 8;
        }
    } else {
        while (x + 8 <= w) {
            __m128i a = _mm_and_si128(_mm_loadu_si128((const __m128i*)(p + x)), mask);
            __m128i b = _mm_and_si128(_mm_loadu_si128((const __m128i*)(p + x + 4)), mask);
            __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(a, zero), _mm_cmpeq_epi32(a, mask)),
                                        _mm_or_si128(_mm_cmpeq_epi32(b, zero), _mm_cmpeq_epi32(b, mask)));
            if (_mm_movemask_epi8(ends) != 0) break;
            x += 8;
        }
    }
#endif
    if (kind == UI_RUN_CLEAR) {
        while (x + 4 <= w && ((p[x] | p[x + 1] | p[x + 2] | p[x + 3]) & A) == 0) x += 4;
        while (x < w && (p[x] & A) == 0) x++;
    } else if (kind == UI_RUN_OPAQUE) {
        while (x + 4 <= w && (p[x] & p[x + 1] & p[x + 2] & p[x + 3] & A) == A) x += 4;
        while (x < w && (p[x] & A) == A) x++;
    } else {
        // Neither clear nor opaque: alpha minus one below 254, for four at once.
        auto mixed = [](uint32_t q) { return ((q >> 24) - 1u) < 254u; };
        while (x + 4 <= w && mixed(p[x]) && mixed(p[x + 1]) && mixed(p[x + 2]) && mixed(p[x + 3])) x += 4;
        while (x < w && mixed(p[x])) x++;
    }
    return x;
}

// Row y of the layer cut into runs, after those of the rows above it.
static void ui_composite_cut_row(int y) {
    int w = g_comp.w;
    if (y == 0) {
        g_comp.runs.clear();
        g_comp.row_runs.assign((size_t)g_comp.h + 1, 0);
        g_comp.cut_w = w;
    }
    int first = (int)g_comp.runs.size();
    g_comp.row_runs[(size_t)y] = first;
    const uint32_t* p = &g_comp.ui[(size_t)y * w];
    for (int x = 0; x < w;) {
        uint8_t kind = ui_kind(p[x]);
        int start = x;
        x = ui_run_end(p, x, w, kind);
        // A short clear or opaque run (between the edges of glyphs) goes with
        // the partly covered ones around it: their blend gives a clear pixel
        // the video and an opaque one itself, and one run costs less than three.
        if (x - start < UI_SHORT_RUN) kind = UI_RUN_MIXED;
        if (kind == UI_RUN_MIXED && (int)g_comp.runs.size() > first && g_comp.runs.back().kind == UI_RUN_MIXED)
            g_comp.runs.back().len += x - start;
        else
            g_comp.runs.push_back(UiRun{start, x - start, kind});
    }
    g_comp.row_runs[(size_t)y + 1] = (int)g_comp.runs.size();
}

// The pixel's three colours each times f / 255, rounded (f in [0, 255]),
// two at a time in one word; the fourth byte comes out 0.
static inline uint32_t ui_scale_rgb(uint32_t p, uint32_t f) {
    uint32_t rb = (p & 0xFF00FFu) * f + 0x800080u;
    rb = ((rb + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    uint32_t g = (p & 0xFF00u) * f + 0x8000u;
    g = ((g + ((g >> 8) & 0xFF00u)) >> 8) & 0xFF00u;
    return rb | g;
}

#if defined(__SSE2__)
// Each of eight 16-bit values (at most 255) times f / 255, rounded.
static inline __m128i ui_mul255_x8(__m128i v, __m128i f) {
    // (t + (t >> 8)) >> 8 is (t * 257) >> 16 for every such t: one step.
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, f), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}
// Four pixels' bytes each times its pixel's f / 255 (f16: f in both halves of each pixel's word).
static inline __m128i ui_scale_x4(__m128i p, __m128i f16) {
    __m128i zero = _mm_setzero_si128();
    __m128i lo = ui_mul255_x8(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi32(f16, f16));
    __m128i hi = ui_mul255_x8(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi32(f16, f16));
    return _mm_packus_epi16(lo, hi);
}
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same sums eight pixels at a time where the processor has AVX2 (looked
// up once): the composition's two loops over every pixel, in half the steps.
#define UI_AVX2 1
#define UI_TARGET_AVX2 __attribute__((target("avx2")))
static bool ui_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
UI_TARGET_AVX2 static inline __m256i ui_mul255_x16(__m256i v, __m256i f) {
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(v, f), _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}
// Eight pixels' bytes each times its pixel's f / 255 (the unpacks and the
// pack work within each 128-bit half alike, so the pixels keep their order).
UI_TARGET_AVX2 static inline __m256i ui_scale_x8(__m256i p, __m256i f16) {
    __m256i zero = _mm256_setzero_si256();
    __m256i lo = ui_mul255_x16(_mm256_unpacklo_epi8(p, zero), _mm256_unpacklo_epi32(f16, f16));
    __m256i hi = ui_mul255_x16(_mm256_unpackhi_epi8(p, zero), _mm256_unpackhi_epi32(f16, f16));
    return _mm256_packus_epi16(lo, hi);
}
// ui_veil_span at scale 1 for the first n / 8 * 8 pixels; returns how many.
UI_TARGET_AVX2 static int ui_veil_x8(uint32_t* out, const uint32_t* src, int n, uint32_t keep, uint32_t add) {
    __m256i f16 = _mm256_set1_epi32((int)(keep | keep << 16)), plus = _mm256_set1_epi32((int)add);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i p = _mm256_loadu_si256((const __m256i*)(src + i));
        _mm256_storeu_si256((__m256i*)(out + i), _mm256_adds_epu8(ui_scale_x8(p, f16), plus));
    }
    return i;
}
// ui_composite_mixed for the first n / 8 * 8 pixels; returns how many.
UI_TARGET_AVX2 static int ui_mixed_x8(uint32_t* out, const uint32_t* ui, const uint32_t* under, int n) {
    const __m256i full = _mm256_set1_epi32(255), opaque = _mm256_set1_epi32((int)0xFF000000u);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i u = _mm256_loadu_si256((const __m256i*)(ui + i)), b = _mm256_loadu_si256((const __m256i*)(under + i));
        __m256i keep = _mm256_sub_epi32(full, _mm256_srli_epi32(u, 24));
        __m256i m = ui_scale_x8(b, _mm256_or_si256(keep, _mm256_slli_epi32(keep, 16)));
        _mm256_storeu_si256((__m256i*)(out + i), _mm256_or_si256(_mm256_adds_epu8(u, m), opaque));
    }
    return i;
}
#endif

// n video pixels veiled (times keep / 255, plus add: the base's share and an
// opaque fourth byte), each s times over.
static void ui_veil_span(uint32_t* out, const uint32_t* src, int n, int s, uint32_t keep, uint32_t add) {
    if (s == 1) {
        int i = 0;
#if defined(UI_AVX2)
        if (n >= 8 && ui_has_avx2()) i = ui_veil_x8(out, src, n, keep, add);
#endif
#if defined(__SSE2__)
        // The same sums, four pixels at a time; the fourth byte saturates to opaque.
        __m128i f16 = _mm_set1_epi32((int)(keep | keep << 16)), plus = _mm_set1_epi32((int)add);
        for (; i + 4 <= n; i += 4) {
            __m128i p = _mm_loadu_si128((const __m128i*)(src + i));
            _mm_storeu_si128((__m128i*)(out + i), _mm_adds_epu8(ui_scale_x4(p, f16), plus));
        }
#endif
        for (; i < n; i++) out[i] = ui_scale_rgb(src[i], keep) + add;
    } else if (s == 2) {
        for (int i = 0; i < n; i++) out[2 * i] = out[2 * i + 1] = ui_scale_rgb(src[i], keep) + add;
    } else {
        for (int i = 0; i < n; i++, out += s) {
            uint32_t v = ui_scale_rgb(src[i], keep) + add;
            for (int k = 0; k < s; k++) out[k] = v;
        }
    }
}

// One output row of the veiled video from video row vy (vy < 0: none, all ink).
static void ui_composite_build_row(uint32_t* row, int vy, uint32_t keep, uint32_t add) {
    const uint32_t ink = 0xFF000000u | (uint32_t)COLOR_INK.r << 16 | (uint32_t)COLOR_INK.g << 8 | COLOR_INK.b;
    int w = g_comp.w, s = g_comp.scale, x0 = vy < 0 ? w : g_comp.x0;
    int n = vy < 0 ? 0 : g_comp.video_w * s <= w - x0 ? g_comp.video_w : (w - x0) / s;
    for (int x = 0; x < x0; x++) row[x] = ink;
    if (n > 0) ui_veil_span(row + x0, g_comp.video + (size_t)vy * g_comp.video_w, n, s, keep, add);
    for (int x = x0 + n * s; x < w; x++) row[x] = ink;
}

// Output columns [x, x + n) of a row at scale 1: video row vy (vy < 0: none)
// veiled, ink beside it.
static void ui_composite_background_1x(uint32_t* out, int x, int n, int vy, uint32_t keep, uint32_t add) {
    const uint32_t ink = 0xFF000000u | (uint32_t)COLOR_INK.r << 16 | (uint32_t)COLOR_INK.g << 8 | COLOR_INK.b;
    int from = vy < 0 ? x + n : g_comp.x0 > x ? g_comp.x0 : x;
    int to = vy < 0 ? x + n : g_comp.x0 + g_comp.video_w < x + n ? g_comp.x0 + g_comp.video_w : x + n;
    if (to < from) to = from;
    for (int c = x; c < from; c++) out[c] = ink;
    if (to > from) ui_veil_span(out + from, g_comp.video + (size_t)vy * g_comp.video_w + (from - g_comp.x0), to - from, 1, keep, add);
    for (int c = to; c < x + n; c++) out[c] = ink;
}

// The layer's partly covered pixels over under's, into out (under may be
// out): each colour the layer's plus under's times one minus the cover (at
// most 255).
static void ui_composite_mixed(uint32_t* out, const uint32_t* ui, const uint32_t* under, int n) {
    int i = 0;
#if defined(UI_AVX2)
    if (n >= 8 && ui_has_avx2()) i = ui_mixed_x8(out, ui, under, n);
#endif
#if defined(__SSE2__)
    const __m128i full = _mm_set1_epi32(255), opaque = _mm_set1_epi32((int)0xFF000000u);
    for (; i + 4 <= n; i += 4) {
        __m128i u = _mm_loadu_si128((const __m128i*)(ui + i)), b = _mm_loadu_si128((const __m128i*)(under + i));
        __m128i keep = _mm_sub_epi32(full, _mm_srli_epi32(u, 24));
        __m128i m = ui_scale_x4(b, _mm_or_si128(keep, _mm_slli_epi32(keep, 16)));
        _mm_storeu_si128((__m128i*)(out + i), _mm_or_si128(_mm_adds_epu8(u, m), opaque));
    }
#endif
    for (; i < n; i++) {
        uint32_t u = ui[i], m = ui_scale_rgb(under[i], 255 - (u >> 24));
        uint32_t rb = (u & 0xFF00FFu) + (m & 0xFF00FFu), g = (u & 0xFF00u) + (m & 0xFF00u);
        uint32_t rb_over = rb & 0x1000100u, g_over = g & 0x10000u;
        rb = (rb | (rb_over - (rb_over >> 8))) & 0xFF00FFu;
        g = (g | (g_over - (g_over >> 8))) & 0xFF00u;
        out[i] = 0xFF000000u | rb | g;
    }
}

// The frame from the layer's runs and the video into pixels (w x h, pitch
// bytes a row); with cut, each row of a new layer is cut into runs first
// (while it is in the cache).
static void ui_composite_rows(void* pixels, int pitch, bool cut) {
    uint32_t a = (uint32_t)g_comp.alpha, keep = 255 - a;
    uint32_t base = (uint32_t)g_comp.base.r << 16 | (uint32_t)g_comp.base.g << 8 | g_comp.base.b;
    uint32_t add = 0xFF000000u | ui_scale_rgb(base, a);
    int w = g_comp.w, h = g_comp.h, s = g_comp.scale;
    int video_rows = g_comp.shows_video ? g_comp.video_h * s : 0;
    g_comp.row.resize((size_t)w);
    int built = -2;
    for (int y = 0; y < h; y++) {
        int vy = y >= g_comp.y0 && y < g_comp.y0 + video_rows ? (y - g_comp.y0) / s : -1;
        uint32_t* out = (uint32_t*)((unsigned char*)pixels + (size_t)y * pitch);
        const uint32_t* ui = &g_comp.ui[(size_t)y * w];
        if (cut) ui_composite_cut_row(y);
        int first = g_comp.row_runs[(size_t)y], end = g_comp.row_runs[(size_t)y + 1];
        if (s == 1) {  // straight into the frame, and only where the layer lets the video show
            for (int i = first; i < end; i++) {
                const UiRun& r = g_comp.runs[(size_t)i];
                if (r.kind == UI_RUN_OPAQUE) {
                    memcpy(out + r.x, ui + r.x, (size_t)r.len * 4);
                    continue;
                }
                ui_composite_background_1x(out, r.x, r.len, vy, keep, add);
                if (r.kind == UI_RUN_MIXED) ui_composite_mixed(out + r.x, ui + r.x, out + r.x, r.len);
            }
            continue;
        }
        // Larger: each video row veiled and widened once, for the rows it
        // covers; each output pixel written once, from it or the layer.
        if (vy != built) ui_composite_build_row(g_comp.row.data(), vy, keep, add);
        built = vy;
        const uint32_t* under = g_comp.row.data();
        for (int i = first; i < end; i++) {
            const UiRun& r = g_comp.runs[(size_t)i];
            if (r.kind == UI_RUN_OPAQUE) memcpy(out + r.x, ui + r.x, (size_t)r.len * 4);
            else if (r.kind == UI_RUN_CLEAR) memcpy(out + r.x, under + r.x, (size_t)r.len * 4);
            else ui_composite_mixed(out + r.x, ui + r.x, under + r.x, r.len);
        }
    }
}

// The composed frame onto the output: straight into its pixels where they
// can be written, else through the frame texture. With cut, the layer is
// new: its runs are cut on the way (none are kept when this fails).
static bool ui_composite_show(bool cut) {
    SDL_RenderSetClipRect(g_ui.renderer, nullptr);
    RasterTarget out;
    if (ui_raster_target(&out) && out.w == g_comp.w && out.h == g_comp.h) {
        ui_composite_rows(out.pixels, out.pitch * 4, cut);
        return true;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(g_comp.frame, nullptr, &pixels, &pitch) != 0) {
        if (cut) g_comp.row_runs.clear();
        return false;
    }
    ui_composite_rows(pixels, pitch, cut);
    SDL_UnlockTexture(g_comp.frame);
    return SDL_RenderCopy(g_ui.renderer, g_comp.frame, nullptr, nullptr) == 0;
}

void ui_composite_end() {
    if (!g_comp.drawing) return;
    g_comp.drawing = false;
    int w = g_comp.w;
    bool read = g_comp.in_memory;
    if (!g_comp.in_memory) {
        read = SDL_RenderReadPixels(g_ui.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, g_comp.ui.data(), w * 4) == 0;
        SDL_SetRenderTarget(g_ui.renderer, nullptr);
    }
    g_comp.in_memory = false;
    if (read) {
        g_comp.ready = ui_composite_show(true);
    } else {
        g_comp.row_runs.clear();  // they no longer say which rows of the layer are clear
    }
    if (!g_comp.ready) {  // the layer as it is, over ink: the interface at least
        SDL_SetRenderDrawColor(g_ui.renderer, COLOR_INK.r, COLOR_INK.g, COLOR_INK.b, 255);
        SDL_RenderClear(g_ui.renderer);
        if (g_comp.layer && (!read || SDL_UpdateTexture(g_comp.layer, nullptr, g_comp.ui.data(), w * 4) == 0))
            SDL_RenderCopy(g_ui.renderer, g_comp.layer, nullptr, nullptr);
    }
}

bool ui_composite_video_frame() {
    int w = 0, h = 0;
    if (!g_comp.ready || !g_comp.shows_video || !ui_composite_fits(&w, &h) || w != g_comp.w || h != g_comp.h ||
        g_comp.scale != (int)g_ui.ui_scale || g_comp.x0 != (int)g_ui.ui_offset_x || g_comp.y0 != (int)g_ui.ui_offset_y)
        return false;
    ui_composite_take_video();  // the frame held stays when none can be had
    return g_comp.ready = ui_composite_show(false);
}

void set_clip(float x, float y, float w, float h) {
    float s = g_ui.ui_scale;
    SDL_Rect r{(int)(x * s + g_ui.ui_offset_x), (int)(y * s + g_ui.ui_offset_y), (int)ceilf(w * s),
               (int)ceilf(h * s)};
    SDL_RenderSetClipRect(g_ui.renderer, &r);
}

void clear_clip() { SDL_RenderSetClipRect(g_ui.renderer, nullptr); }
