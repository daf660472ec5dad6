// Frame pacing for the main loop: at most about 60 frames a second, and none
// while nothing can be seen.
//
// Vertical sync paces frames where the renderer blocks in its present; where
// it does not (no vsync, Xvfb, remote desktops, some drivers) the present
// comes back at once and the loop would spin a core. After each frame the
// loop calls frame_pace_wait, which waits out the rest of the frame's 1/60 s
// when the frame came back early, and does nothing when vsync (or the work)
// already took that long. While the game runs or the window is minimised or
// hidden no frame is drawn at all (frame_pace_should_draw), and the loop
// waits for an event instead (frame_pace_idle).
#pragma once

#include <cstdint>

constexpr uint64_t FRAME_PACE_INTERVAL_US = 1000000 / 60;

struct FramePacer {
    uint64_t next_us = 0;  // when the next frame may start; 0 before the first
};

// The wait in microseconds after a frame that ended at now_us, so that frames
// start FRAME_PACE_INTERVAL_US apart; 0 when the frame was late already. The
// first frame, and a frame more than one interval late, start a new schedule
// (no wait), so slow frames are never followed by a burst of fast ones.
// Updates the pacer.
uint64_t frame_pace_delay_us(FramePacer* pacer, uint64_t now_us);

// Waits as frame_pace_delay_us says, on SDL's clock.
void frame_pace_wait(FramePacer* pacer);

// Flag: a frame is drawn. Not while the game runs, nor while the window
// (SDL window flags) is minimised or hidden.
bool frame_pace_should_draw(bool game_running, uint32_t window_flags);

// Instead of a frame: waits up to ms milliseconds for the next event (which
// stays queued). Returns at once when one is pending.
void frame_pace_idle(uint32_t ms);
