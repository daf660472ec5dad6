// Opens FFmpeg's libraries with dlopen and looks their functions up with dlsym.
#include "media/video_ffmpeg_api.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include "base/text.h"

namespace {

std::once_flag g_once;
const char* g_sonames[FFMPEG_LIB_COUNT] = {FFMPEG_API_AVFORMAT, FFMPEG_API_AVCODEC, FFMPEG_API_SWSCALE,
                                           FFMPEG_API_AVUTIL};
FfmpegApi g_api;
bool g_loaded = false;

template <class F>
bool ffmpeg_api_symbol(void* lib, const char* name, F* slot) {
    void* p = dlsym(lib, name);
    *slot = reinterpret_cast<F>(p);
    return p != nullptr;
}

void ffmpeg_api_failed(const char* soname, char* err, long err_size) {
    const char* why = dlerror();
    text_format(err, size_t(err_size), "Couldn't load %s: %s", soname, why ? why : "unknown error");
}

void ffmpeg_api_close(void* const libs[FFMPEG_LIB_COUNT]) {
    for (int i = 0; i < FFMPEG_LIB_COUNT; i++)
        if (libs[i]) dlclose(libs[i]);
}

}  // namespace

bool ffmpeg_api_open(const char* const sonames[FFMPEG_LIB_COUNT], FfmpegApi* out, char* err, long err_size) {
    void* libs[FFMPEG_LIB_COUNT] = {};
    // libavutil first: the others need it.
    for (int i = FFMPEG_LIB_COUNT - 1; i >= 0; i--) {
        libs[i] = dlopen(sonames[i], RTLD_NOW | RTLD_LOCAL);
        if (!libs[i]) {
            ffmpeg_api_failed(sonames[i], err, err_size);
            ffmpeg_api_close(libs);
            return false;
        }
    }
#define FFMPEG_API_LOOKUP(lib, name)                         \
    if (!ffmpeg_api_symbol(libs[lib], #name, &out->name)) {  \
        ffmpeg_api_failed(sonames[lib], err, err_size);      \
        ffmpeg_api_close(libs);                              \
        return false;                                        \
    }
    FFMPEG_API_FUNCTIONS(FFMPEG_API_LOOKUP)
#undef FFMPEG_API_LOOKUP
    return true;  // kept open for the process's life
}

const FfmpegApi* ffmpeg_api() {
    std::call_once(g_once, [] {
        char err[512];
        g_loaded = ffmpeg_api_open(g_sonames, &g_api, err, sizeof err);
        if (!g_loaded) fprintf(stderr, "Vorlix Launcher: no background video: %s\n", err);
    });
    return g_loaded ? &g_api : nullptr;
}

void ffmpeg_api_set_soname(FfmpegLib lib, const char* soname) { g_sonames[lib] = soname; }
