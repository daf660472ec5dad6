// Frame pacing: the schedule is kept in microseconds of SDL's performance
// counter, so 60 frames a second does not drift to 62.5 (16 ms steps).
#include "core/frame_pace.h"

#include <SDL.h>

uint64_t frame_pace_delay_us(FramePacer* pacer, uint64_t now_us) {
    if (pacer->next_us == 0 || now_us >= pacer->next_us + FRAME_PACE_INTERVAL_US) {
        pacer->next_us = now_us + FRAME_PACE_INTERVAL_US;  // first frame, or far behind: start afresh
        return 0;
    }
    uint64_t wait = now_us < pacer->next_us ? pacer->next_us - now_us : 0;
    pacer->next_us += FRAME_PACE_INTERVAL_US;
    return wait;
}

static uint64_t frame_pace_now_us() {
    static const uint64_t frequency = SDL_GetPerformanceFrequency();
    uint64_t ticks = SDL_GetPerformanceCounter();
    return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

void frame_pace_wait(FramePacer* pacer) {
    uint64_t wait = frame_pace_delay_us(pacer, frame_pace_now_us());
    if (wait >= 1000) SDL_Delay(static_cast<uint32_t>(wait / 1000));
}

bool frame_pace_should_draw(bool game_running, uint32_t window_flags) {
    return !game_running && !(window_flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN));
}

void frame_pace_idle(uint32_t ms) { SDL_WaitEventTimeout(nullptr, static_cast<int>(ms)); }
