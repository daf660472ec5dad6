// The drawing layer: layout, input sampling, hit tests and filled shapes.
// Shapes build their four vertices on the stack and draw them with one
// SDL_RenderGeometry call (corners P1..P4, indices 0 1 2 0 2 3). On the
// software renderer two caches spare it per-pixel work: the tint texture for
// large translucent rectangles and stretched copies of scaled images; they
// are the only allocations here, made once and kept.
#include "ui/ui.h"

#include <cmath>
#include <numbers>

#include "ui/focus.h"

UiContext g_ui;

static void ui_forget_stretched();

constexpr float TAN_14_DEGREES = 0.24933f;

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
    g_ui.tint_texture = nullptr;  // the renderer that owned it may be gone
    ui_forget_stretched();
    g_ui.tint_w = g_ui.tint_h = 0;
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
    focus_begin_frame();
    g_ui.input.hot = 0;
    int wx = 0, wy = 0;
    uint32_t buttons = g_ui.read_mouse ? g_ui.read_mouse(&wx, &wy) : SDL_GetMouseState(&wx, &wy);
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
    g_ui.input.clicked = 0;
    g_ui.input.right_clicked = 0;
    g_ui.input.wheel = 0;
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

// Four corners in design units, P1..P4 around the shape.
static void ui_fill_quad(const float (&p)[8], Color c) {
    static const int indices[6] = {0, 1, 2, 0, 2, 3};
    SDL_Vertex v[4] = {ui_vertex(p[0], p[1], c), ui_vertex(p[2], p[3], c), ui_vertex(p[4], p[5], c),
                       ui_vertex(p[6], p[7], c)};
    UiBlendFor blend(c);
    SDL_RenderGeometry(g_ui.renderer, nullptr, v, 4, indices, 6);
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
    if (!g_ui.software || color.a == 0 || (long)px.w * px.h < 4096) return false;
    SDL_Texture* t = ui_tint_texture(px.w, px.h, color);
    if (!t) return false;
    SDL_SetTextureAlphaMod(t, color.a);
    SDL_Rect src{0, 0, px.w, px.h};
    return SDL_RenderCopy(g_ui.renderer, t, &src, &px) == 0;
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
        UiBlendFor blend(color);
        SDL_SetRenderDrawColor(g_ui.renderer, color.r, color.g, color.b, 255);
        SDL_RenderFillRectF(g_ui.renderer, &r);
        return;
    }
    ui_fill_quad({x, y, x + w, y, x + w, y + h, x, y + h}, color);
}

void fill_triangle(float x1, float y1, float x2, float y2, float x3, float y3, Color color) {
    SDL_Vertex v[3] = {ui_vertex(x1, y1, color), ui_vertex(x2, y2, color), ui_vertex(x3, y3, color)};
    UiBlendFor blend(color);
    SDL_RenderGeometry(g_ui.renderer, nullptr, v, 3, nullptr, 0);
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

void fill_slanted_rect(float x, float y, float w, float h, Color color) {
    float k = h * 0.5f * TAN_14_DEGREES;
    ui_fill_quad({x + k, y, x + w + k, y, x + w - k, y + h, x - k, y + h}, color);
}

void draw_slanted_panel(float x, float y, float w, float h, Color fill, float border, float shadow,
                        Color shadow_color) {
    if (shadow > 0) fill_slanted_rect(x + shadow, y + shadow, w, h, shadow_color);
    fill_slanted_rect(x, y, w, h, COLOR_INK);
    // The sideways inset is 1.03 * border so the slanted sides look as thick
    // as the top and bottom.
    fill_slanted_rect(x + 1.03f * border, y + border, w - 2.06f * border, h - 2 * border, fill);
}

void draw_panel(float x, float y, float w, float h, Color fill, float border, float shadow) {
    if (shadow > 0) fill_rect(x + shadow, y + shadow, w, h, COLOR_INK);
    fill_rect(x, y, w, h, COLOR_INK);
    fill_rect(x + border, y + border, w - 2 * border, h - 2 * border, fill);
}

// ---- software renderer: images stretched once --------------------------------------

// The software renderer stretches a smoothly scaled image on every draw. A
// static image (its pixels never change) is stretched once per drawn size by
// the same renderer and filter, which gives the same pixels, and then only
// blitted. A source is known by its pointer plus a mark in its user data, so
// a new texture at a freed one's address is never taken for it.
struct UiStretchedCopy {
    SDL_Texture* source;
    SDL_Texture* copy;
    int w, h;
};
constexpr int UI_STRETCHED_COPIES = 8;
static UiStretchedCopy g_stretched[UI_STRETCHED_COPIES];
static int g_stretched_next;  // the slot the next copy replaces
static char g_stretched_mark;

// The copies belong to the renderer ui_init replaces: forgotten, not destroyed.
static void ui_forget_stretched() {
    for (UiStretchedCopy& c : g_stretched) c = UiStretchedCopy{};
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

static SDL_Texture* ui_make_stretched(SDL_Texture* source, int w, int h) {
    uint32_t format = 0;
    if (SDL_QueryTexture(source, &format, nullptr, nullptr, nullptr) != 0) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(g_ui.renderer, format, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!t) return nullptr;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    uint8_t r = 255, g = 255, b = 255, a = 255;
    SDL_GetTextureBlendMode(source, &blend);
    SDL_GetTextureColorMod(source, &r, &g, &b);
    SDL_GetTextureAlphaMod(source, &a);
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
            SDL_SetTextureBlendMode(source, blend);
            SDL_SetTextureColorMod(source, r, g, b);
            SDL_SetTextureAlphaMod(source, a);
        }
    }
    if (!ok) {
        SDL_DestroyTexture(t);
        return nullptr;
    }
    return t;
}

// The stretched copy of a static, smoothly scaled source at w x h, made on
// first use; null when the source doesn't qualify or the copy can't be made.
static SDL_Texture* ui_stretched(SDL_Texture* source, int w, int h) {
    int access = 0, sw = 0, sh = 0;
    SDL_ScaleMode mode = SDL_ScaleModeNearest;
    if (!g_ui.software || w <= 0 || h <= 0 || SDL_QueryTexture(source, nullptr, &access, &sw, &sh) != 0 ||
        access != SDL_TEXTUREACCESS_STATIC || (sw == w && sh == h) || SDL_GetTextureScaleMode(source, &mode) != 0 ||
        mode == SDL_ScaleModeNearest)
        return nullptr;  // nearest stretches go through another sampler: left as they are
    if (SDL_GetTextureUserData(source) != &g_stretched_mark) {
        for (UiStretchedCopy& c : g_stretched) {
            if (c.source == source) {  // an older texture at the same address
                if (c.copy) SDL_DestroyTexture(c.copy);
                c = UiStretchedCopy{};
            }
        }
        if (SDL_SetTextureUserData(source, &g_stretched_mark) != 0) return nullptr;
    }
    for (const UiStretchedCopy& c : g_stretched) {
        if (c.source == source && c.w == w && c.h == h) return c.copy;
    }
    SDL_Texture* copy = ui_make_stretched(source, w, h);
    if (!copy) return nullptr;
    UiStretchedCopy& slot = g_stretched[g_stretched_next];
    g_stretched_next = (g_stretched_next + 1) % UI_STRETCHED_COPIES;
    if (slot.copy) SDL_DestroyTexture(slot.copy);
    slot = UiStretchedCopy{source, copy, w, h};
    return copy;
}

void draw_texture(SDL_Texture* texture, float x, float y, float w, float h) {
    if (!texture) return;
    float s = g_ui.ui_scale;
    SDL_FRect dst{x * s + g_ui.ui_offset_x, y * s + g_ui.ui_offset_y, w * s, h * s};
    // The software renderer draws whole pixels, its size truncated.
    if (SDL_Texture* copy = ui_stretched(texture, (int)dst.w, (int)dst.h)) {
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
        SDL_RenderCopyF(g_ui.renderer, copy, nullptr, &dst);
        return;
    }
    SDL_RenderCopyF(g_ui.renderer, texture, nullptr, &dst);
}

void set_clip(float x, float y, float w, float h) {
    float s = g_ui.ui_scale;
    SDL_Rect r{(int)(x * s + g_ui.ui_offset_x), (int)(y * s + g_ui.ui_offset_y), (int)ceilf(w * s),
               (int)ceilf(h * s)};
    SDL_RenderSetClipRect(g_ui.renderer, &r);
}

void clear_clip() { SDL_RenderSetClipRect(g_ui.renderer, nullptr); }
