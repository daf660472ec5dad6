// Opens FFmpeg's libraries at run time and looks their functions up.
#include "media/video_ffmpeg_api.h"

#include <cstdio>
#include <mutex>

#include "base/text.h"
#include "platform/platform.h"

namespace {

std::once_flag g_once;
// Indexed by FfmpegLib, so the order here must match the enum's.
const char* g_sonames[FFMPEG_LIB_COUNT] = {FFMPEG_API_AVFORMAT, FFMPEG_API_AVCODEC, FFMPEG_API_SWSCALE,
                                           FFMPEG_API_AVUTIL};
FfmpegApi g_api;
bool g_loaded = false;

void ffmpeg_api_close(void* const libs[FFMPEG_LIB_COUNT]) {
    for (int i = 0; i < FFMPEG_LIB_COUNT; i++)
        platform_library_close(libs[i]);
}

}  // namespace

bool ffmpeg_api_open(const char* const sonames[FFMPEG_LIB_COUNT], FfmpegApi* out, char* err, long err_size) {
    // Starts as nulls because a failure part way hands the whole array to ffmpeg_api_close,
    // unopened entries included.
    void* libs[FFMPEG_LIB_COUNT] = {};
    // libavutil first: the others need it.
    for (int i = FFMPEG_LIB_COUNT - 1; i >= 0; i--) {
        libs[i] = platform_library_open(sonames[i], err, err_size);
        if (!libs[i]) {
            ffmpeg_api_close(libs);
            return false;
        }
    }
// Expands to one check per listed function: (FFMPEG_AVUTIL, av_free) looks up "av_free" in libs[3]
// and stores it in out->av_free. A failure leaves *out partly filled, with pointers into closed
// libraries.
#define FFMPEG_API_LOOKUP(lib, name)                                                              \
    if (!platform_library_function(libs[lib], sonames[lib], #name, &out->name, err, err_size)) { \
        ffmpeg_api_close(libs);                                                                   \
        return false;                                                                             \
    }
    FFMPEG_API_FUNCTIONS(FFMPEG_API_LOOKUP)
#undef FFMPEG_API_LOOKUP
    return true;  // kept open for the process's life
}

const FfmpegApi* ffmpeg_api() {
    // A failed load also uses up the once_flag, so it is not tried again.
    std::call_once(g_once, [] {
        char err[512];
        g_loaded = ffmpeg_api_open(g_sonames, &g_api, err, sizeof err);
        if (!g_loaded) fprintf(stderr, "Vorlix Launcher: no background video: %s\n", err);
    });
    // g_loaded decides, since g_api can hold stale pointers after a failed lookup.
    return g_loaded ? &g_api : nullptr;
}

// Keeps the pointer, not a copy: the string must last until ffmpeg_api has loaded.
void ffmpeg_api_set_soname(FfmpegLib lib, const char* soname) { g_sonames[lib] = soname; }
