/*
 * Runs the UI without a display: a software renderer draws into an ARGB8888 surface in memory,
 * beside a hidden window on SDL's offscreen driver, so that a frame's pixels can be read back,
 * saved or compared. One static Harness holds the SDL objects and a simulated mouse. Open must
 * succeed before a frame is drawn; input is set before the frame it is meant for, and pixels are
 * read after it.
 */
#include "support/ui_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include "support/test_support.h"
#include "ui/focus.h"
#include "ui/icons.h"
#include "ui/text.h"

namespace {

struct Harness {
    SDL_Window* window;
    SDL_Surface* surface;
    SDL_Renderer* renderer;
    int x, y;
    bool down;
    bool was_hot;
};
Harness h;

uint32_t harness_mouse(int* x, int* y) {
    *x = h.x;
    *y = h.y;
    return h.down ? SDL_BUTTON_LMASK : 0;
}

}  // namespace

bool ui_harness_open(int out_w, int out_h, int win_w, int win_h) {
    // Closing first lets a test open again at another size without leaking the previous window,
    // surface or caches.
    ui_harness_close();
    // The video driver is chosen when the subsystem starts, so this hint has to come before
    // SDL_InitSubSystem.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "SDL video: %s\n", SDL_GetError());
        return false;
    }
    if (win_w <= 0) win_w = out_w;
    if (win_h <= 0) win_h = out_h;
    h.window = SDL_CreateWindow("ui test", 0, 0, win_w, win_h, SDL_WINDOW_HIDDEN);
    h.surface = SDL_CreateRGBSurfaceWithFormat(0, out_w, out_h, 32, SDL_PIXELFORMAT_ARGB8888);
    h.renderer = h.surface ? SDL_CreateSoftwareRenderer(h.surface) : nullptr;
    if (!h.window || !h.renderer) {
        fprintf(stderr, "SDL window or renderer: %s\n", SDL_GetError());
        // Close checks each handle for null, so it can also clean up a half-built harness.
        ui_harness_close();
        return false;
    }
    const unsigned char* fonts[UI_FONT_COUNT];
    ui_embedded_fonts(fonts);
    if (ui_init(h.window, h.renderer, fonts) != 0) {
        fprintf(stderr, "ui_init failed\n");
        ui_harness_close();
        return false;
    }
    // Close resets g_ui, so these three overrides are needed on each open.
    g_ui.read_mouse = harness_mouse;
    g_ui.output_format = SDL_PIXELFORMAT_ARGB8888;  // its surface's, not the window's
    g_ui.surface = h.surface;  // what the renderer draws into, for the UI's direct writes
    focus_reset();
    // Far outside the output, so nothing drawn there is under the pointer until a test moves it.
    h.x = h.y = -1000;
    return true;
}

// Must run while the renderer is alive, because destroying a renderer frees its textures and
// leaves the cached pointers dangling. Zeroing the counts makes a second call do nothing.
void ui_harness_drop_caches() {
    for (int i = 0; i < g_glyph_cache.count; i++) {
        if (g_glyph_cache.entries[i].texture) SDL_DestroyTexture(g_glyph_cache.entries[i].texture);
        if (g_glyph_cache.entries[i].stretched) SDL_DestroyTexture(g_glyph_cache.entries[i].stretched);
        free(g_glyph_cache.entries[i].coverage);
    }
    for (int i = 0; i < g_icon_cache.count; i++) {
        if (g_icon_cache.entries[i].texture) SDL_DestroyTexture(g_icon_cache.entries[i].texture);
    }
    memset(&g_glyph_cache, 0, sizeof g_glyph_cache);
    memset(&g_icon_cache, 0, sizeof g_icon_cache);
}

void ui_harness_close() {
    ui_harness_drop_caches();
    if (h.renderer) SDL_DestroyRenderer(h.renderer);
    if (h.surface) SDL_FreeSurface(h.surface);
    if (h.window) SDL_DestroyWindow(h.window);
    h = Harness{};
    g_ui = UiContext{};
    focus_reset();
}

void ui_harness_pointer(int x, int y) {
    h.x = x;
    h.y = y;
}
void ui_harness_button(bool down) { h.down = down; }
void ui_harness_click() {
    h.down = false;
    g_ui.input.clicked = 1;
}
void ui_harness_right_click() { g_ui.input.right_clicked = 1; }
void ui_harness_wheel(int steps) { g_ui.input.wheel += steps; }
// Unlike clicks and the wheel, a key goes through SDL's event queue, so it takes effect only once
// the queue is polled. No key-up follows.
void ui_harness_key(SDL_Keycode key, uint16_t mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

void ui_harness_frame(const std::function<void()>& draw) {
    ui_begin_frame();
    SDL_SetRenderDrawColor(h.renderer, COLOR_INK.r, COLOR_INK.g, COLOR_INK.b, 255);
    SDL_RenderClear(h.renderer);
    if (draw) draw();
    // Taken between draw and ui_end_frame, so it tells what this frame's widgets set.
    h.was_hot = g_ui.input.hot != 0;
    ui_end_frame();
    // SDL may batch draw commands; the flush makes them reach the surface before a test reads
    // pixels.
    SDL_RenderFlush(h.renderer);
}

bool ui_harness_was_hot() { return h.was_hot; }

Color ui_harness_pixel(int x, int y) {
    if (!h.surface || x < 0 || y < 0 || x >= h.surface->w || y >= h.surface->h) return Color{};
    // Rows are pitch bytes apart, which need not equal width times 4. A pixel of 0xFF102030 comes
    // back as red 16, green 32, blue 48, alpha 255.
    const uint8_t* row = (const uint8_t*)h.surface->pixels + (size_t)y * h.surface->pitch;
    uint32_t p;
    memcpy(&p, row + (size_t)x * 4, 4);
    return Color{(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p, (uint8_t)(p >> 24)};
}

std::vector<unsigned char> ui_harness_rgba(int* w, int* hh) {
    std::vector<unsigned char> out;
    *w = h.surface ? h.surface->w : 0;
    *hh = h.surface ? h.surface->h : 0;
    out.reserve((size_t)*w * *hh * 4);
    for (int y = 0; y < *hh; y++) {
        for (int x = 0; x < *w; x++) {
            Color c = ui_harness_pixel(x, y);
            // Alpha is forced to opaque, whatever the surface holds.
            out.insert(out.end(), {c.r, c.g, c.b, 255});
        }
    }
    return out;
}

static void png_sink(void* ctx, void* data, int size) {
    auto* out = (std::string*)ctx;
    out->append((const char*)data, (size_t)size);
}

bool ui_harness_save_png(const std::string& path) {
    int w, hh;
    std::vector<unsigned char> px = ui_harness_rgba(&w, &hh);
    std::string png;
    if (!stbi_write_png_to_func(png_sink, &png, w, hh, 4, px.data(), w * 4)) return false;
    return write_bytes(path, png);
}

std::vector<unsigned char> ui_harness_load_png(const std::string& path, int* w, int* hh) {
    std::string bytes = read_bytes(path);
    std::vector<unsigned char> out;
    int n = 0;
    unsigned char* px =
        bytes.empty() ? nullptr : stbi_load_from_memory((const unsigned char*)bytes.data(), (int)bytes.size(), w, hh, &n, 4);
    // An unreadable or undecodable file gives an empty vector; test for that before using w and
    // hh.
    if (!px) return out;
    out.assign(px, px + (size_t)*w * *hh * 4);
    stbi_image_free(px);
    return out;
}

// A pixel's difference is its largest among red, green and blue; alpha is ignored. Got 10,20,30
// against want 12,20,25 differs by 5: odd at tolerance 4, not at 5. Only the length both buffers
// share is compared, so image sizes need their own check.
long ui_harness_odd_pixels(const std::vector<unsigned char>& got, const std::vector<unsigned char>& want,
                           int tolerance, long* worst) {
    long odd = 0;
    *worst = 0;
    for (size_t i = 0; i + 3 < got.size() && i + 3 < want.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 3; c++) {
            int e = (int)got[i + c] - (int)want[i + c];
            d = e < 0 ? (-e > d ? -e : d) : (e > d ? e : d);
        }
        if (d > *worst) *worst = d;
        odd += d > tolerance;
    }
    return odd;
}
