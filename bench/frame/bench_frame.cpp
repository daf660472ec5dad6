// CPU time of one frame on SDL's software renderer (offscreen window, so a
// present copies the frame into the window's memory framebuffer):
//   gallery  the gallery frame with warm caches, then present
//   floor    a frame that only clears and presents
//   atlas    building one glyph atlas for a 26-pixel font (13 units at scale 2)
// Prints, per output size, "frame-WxH: ours <ms> ms, floor <ms> ms, ratio <r>",
// then the atlas against the 1920 x 1080 floor, and last "frame: ..." for
// 1920 x 1080. Each figure is the median of rounds of many frames.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "support/ui_harness.h"
#include "ui/icons.h"
#include "ui/text.h"

namespace {

double cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Median over rounds of the mean CPU time of one call.
double median_ms(int rounds, int per_round, const std::function<void()>& fn) {
    std::vector<double> v;
    for (int r = 0; r < rounds; r++) {
        double t0 = cpu_ms();
        for (int i = 0; i < per_round; i++) fn();
        v.push_back((cpu_ms() - t0) / per_round);
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Window {
    SDL_Window* window;
    SDL_Renderer* renderer;
};

Window open_window(int w, int h) {
    Window win{};
    win.window = SDL_CreateWindow("bench", 0, 0, w, h, 0);
    win.renderer = win.window ? SDL_CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (!win.renderer) {
        fprintf(stderr, "no software renderer: %s\n", SDL_GetError());
        exit(1);
    }
    const unsigned char* fonts[UI_FONT_COUNT];
    ui_embedded_fonts(fonts);
    if (ui_init(win.window, win.renderer, fonts) != 0) exit(1);
    return win;
}

void clear(SDL_Renderer* r) {
    SDL_SetRenderDrawColor(r, COLOR_INK.r, COLOR_INK.g, COLOR_INK.b, 255);
    SDL_RenderClear(r);
}

void report(const char* name, double ours, double floor) {
    printf("%s: ours %.3f ms, floor %.3f ms, ratio %.2f\n", name, ours, floor, ours / floor);
}

}  // namespace

int main() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    // The window's framebuffer stays in memory: no GL texture behind it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    const int sizes[2][2] = {{960, 540}, {1920, 1080}};
    double last_gallery = 0, last_floor = 0, atlas = 0;
    for (const auto& s : sizes) {
        Window win = open_window(s[0], s[1]);
        EmbeddedAsset logo = ui_embedded_logo(), sprite = ui_embedded_sprite();
        SDL_Texture* logo_t = load_png_texture(logo.data, logo.size, 0);
        SDL_Texture* sprite_t = load_png_texture(sprite.data, sprite.size, 1);
        auto gallery = [&] {
            ui_begin_frame();
            clear(win.renderer);
            ui_harness_draw_gallery(logo_t, sprite_t);
            ui_end_frame();
            SDL_RenderPresent(win.renderer);
        };
        auto floor = [&] {
            ui_begin_frame();
            clear(win.renderer);
            ui_end_frame();
            SDL_RenderPresent(win.renderer);
        };
        for (int i = 0; i < 10; i++) gallery();  // warm the caches
        last_gallery = median_ms(7, 40, gallery);
        last_floor = median_ms(7, 40, floor);
        char name[32];
        snprintf(name, sizeof name, "frame-%dx%d", s[0], s[1]);
        report(name, last_gallery, last_floor);
        if (s[0] == 1920) {
            atlas = median_ms(7, 10, [] {
                ui_harness_drop_caches();
                get_glyph_atlas(FONT_SEMIBOLD, 13);  // 26 px at scale 2
            });
        }
        ui_harness_drop_caches();
        SDL_DestroyTexture(logo_t);
        SDL_DestroyTexture(sprite_t);
        SDL_DestroyRenderer(win.renderer);
        SDL_DestroyWindow(win.window);
    }
    report("frame-atlas26", atlas, last_floor);
    report("frame", last_gallery, last_floor);
    SDL_Quit();
    return 0;
}
