// The keys and the game controller: what each does on each screen. They act
// through the focus ring of ui/focus.h and the screens' own actions, so every
// screen can be used without a mouse.
//
//   key                 | controller            | does
//   --------------------+-----------------------+------------------------------------------
//   Tab / Shift+Tab     |                       | next / previous clickable, drawing order
//   arrows              | D-pad, left stick     | nearest clickable that way; Left and Right
//                       |                       | step the value of a focused option row
//   Enter, Space        | A                     | presses the focused clickable
//   Escape              | B                     | back: dialog closed, changelog and options
//                       |                       | to where they came from, a failed job's
//                       |                       | BACK; nothing while a job runs
//   Page Up / Down      |                       | the changelog's notes, the job's log, by a
//   Home / End          |                       | page / to the start or the end
//                       | L / R shoulder        | previous / next Options page
//                       | Start                 | PLAY on the PLAY tab
//   Alt+Enter           |                       | fullscreen on or off
//
// While the CONTROLS page captures a key, the next key is the binding and
// Escape (or B) cancels; the controller's other buttons do nothing then (the
// game's own pad buttons are set in the game). The first key or controller
// input only shows the ring (Escape, B, Alt+Enter, the page keys, the
// shoulders and Start act at once, and so do a dialog's Enter and A: they
// close it, as its safe choice does). The D-pad and the stick repeat while held: first after
// NAV_REPEAT_DELAY_MS, then every NAV_REPEAT_MS; the stick counts once it is
// pushed past NAV_STICK_DEAD_ZONE. Main thread only.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "core/launcher.h"

constexpr int NAV_STICK_DEAD_ZONE = 16000;  // of 32767: about half way
constexpr uint32_t NAV_REPEAT_DELAY_MS = 400;
constexpr uint32_t NAV_REPEAT_MS = 120;
constexpr int NAV_MAX_CONTROLLERS = 4;

// One key press (repeats included).
void nav_handle_key(Launcher* L, SDL_Keycode key, uint16_t mod);
// Controller hot-plug, buttons and the stick, and the mouse hiding the ring.
// Returns true when the event was one of those (handled here).
bool nav_handle_event(Launcher* L, const SDL_Event* e);
// The repeat of a held direction; the loop calls it every pass with the time.
void nav_tick(Launcher* L, uint32_t now_ms);
// Milliseconds until nav_tick has something to do (a held direction's next
// repeat), or -1 while nothing is held.
int nav_next_tick_ms(uint32_t now_ms);
// The controllers this module opened (0 to NAV_MAX_CONTROLLERS).
int nav_controller_count();
// Closes every controller and forgets held directions (at shutdown, or
// between tests).
void nav_reset();
