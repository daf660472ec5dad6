// Feeds any bytes to the text layer as a string: measures it, wraps it at
// several widths (measuring only, and drawing), and draws it on one line, on
// a software renderer at scale 1. The first byte picks the font and size.
// Checks that a wrapped height is a whole number of lines, that measuring and
// drawing a paragraph agree, and that no width is negative.
//
// Longer run by hand (from a clang build with -DVORLIX_FUZZ=ON):
//   build/sanitize/fuzz/text/fuzz_text -max_total_time=600 build/sanitize/fuzz-corpus/fuzz_text
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/icons.h"
#include "ui/text.h"

static bool fuzz_text_setup() {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 960, 540, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) return false;
    const unsigned char* fonts[UI_FONT_COUNT];
    ui_embedded_fonts(fonts);
    return ui_init(nullptr, renderer, fonts) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz_text_setup();
    if (!ready) abort();
    if (size == 0) return 0;
    int font = data[0] % UI_FONT_COUNT;
    float text_size = 6.0f + (data[0] >> 3) % 24;
    std::string text((const char*)data + 1, size - 1);  // a zero byte inside ends the text early

    float w = text_width(font, text_size, text.c_str(), 0.5f);
    if (!(w >= -0.5f) && !text.empty()) abort();  // (n - 1) * spacing never goes below -spacing
    for (float max_width : {0.0f, 40.0f, 300.0f, 5000.0f}) {
        float measured = draw_text_wrapped(font, text_size, 10, 10, max_width, 17, COLOR_WHITE, text.c_str(), 0);
        float drawn = draw_text_wrapped(font, text_size, 10, 10, max_width, 17, COLOR_WHITE, text.c_str(), 1);
        if (measured != drawn) abort();
        float lines = measured / 17.0f;
        if (lines < 0 || std::fabs(lines - std::round(lines)) > 1e-3f) abort();
        if (text.c_str()[0] && lines < 1) abort();
    }
    draw_text(font, text_size, 10, 10, COLOR_WHITE, text.c_str(), 1);
    return 0;
}
