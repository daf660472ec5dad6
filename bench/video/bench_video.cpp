// Plays a clip through the background video player in real time and prints
// the decoder thread's CPU time: "frames <n> cpu_ms <ms> wall_ms <ms>".
// The main thread takes frames as the launcher does (video_upload_frame
// into a streaming texture of the software renderer, every 16 ms).
//
// usage: bench_video CLIP SECONDS
#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/video.h"
#include "support/test_support.h"

static double thread_cpu_ms(SDL_Thread* thread) {
    clockid_t clock;
    if (pthread_getcpuclockid(static_cast<pthread_t>(SDL_GetThreadID(thread)), &clock) != 0) return -1;
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bench_video CLIP SECONDS\n");
        return 2;
    }
    std::string clip = read_bytes(argv[1]);
    double seconds = atof(argv[2]);
    if (clip.empty() || seconds <= 0) return 2;
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 960, 540, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 960, 540);
    if (!texture) return 1;
    if (video_start(reinterpret_cast<const unsigned char*>(clip.data()), clip.size(), 960, 540) != 0) return 1;
    uint64_t start = SDL_GetTicks64();
    int frames = 0;
    while (SDL_GetTicks64() - start < static_cast<uint64_t>(seconds * 1000)) {
        frames += video_upload_frame(texture);
        SDL_Delay(16);
    }
    double cpu = thread_cpu_ms(g_video.thread);
    double wall = static_cast<double>(SDL_GetTicks64() - start);
    video_stop();
    printf("frames %d cpu_ms %.2f wall_ms %.0f\n", frames, cpu, wall);
    return frames > 0 && cpu >= 0 ? 0 : 1;
}
