// Frame pacing: the wait after each frame, and when frames are drawn at all.
#include <gtest/gtest.h>

#include <SDL.h>

#include "core/frame_pace.h"

TEST(FramePace, FramesThatComeBackEarlyWaitOutTheirSixtiethOfASecond) {
    constexpr uint64_t I = FRAME_PACE_INTERVAL_US;
    struct Step {
        uint64_t now_us, want_wait_us;
    } steps[] = {
        {1000000, 0},                   // the first frame starts the schedule
        {1000000 + 500, I - 500},       // present came back at once: wait the rest
        {1000000 + I + 200, I - 200},   // the next one too
        {1000000 + 2 * I, I},           // right on time for the last deadline: a whole interval
        {1000000 + 4 * I, 0},           // a frame that took as long as vsync: no wait
        {1000000 + 4 * I + 100, I - 100},
        {1000000 + 9 * I, 0},           // far behind: no burst, a new schedule
        {1000000 + 9 * I + 10, I - 10},
    };
    FramePacer pacer;
    for (const auto& s : steps) EXPECT_EQ(frame_pace_delay_us(&pacer, s.now_us), s.want_wait_us) << s.now_us;
}

TEST(FramePace, NothingIsDrawnWhileTheGameRunsOrTheWindowCantBeSeen) {
    struct Case {
        bool game;
        uint32_t flags;
        bool want;
    } cases[] = {
        {false, SDL_WINDOW_SHOWN, true},
        {false, SDL_WINDOW_SHOWN | SDL_WINDOW_FULLSCREEN_DESKTOP, true},
        {true, SDL_WINDOW_SHOWN, false},
        {false, SDL_WINDOW_SHOWN | SDL_WINDOW_MINIMIZED, false},
        {false, SDL_WINDOW_HIDDEN, false},
    };
    for (const auto& c : cases) EXPECT_EQ(frame_pace_should_draw(c.game, c.flags), c.want) << c.game << " " << c.flags;
}
