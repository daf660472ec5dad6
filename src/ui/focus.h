// Keyboard and controller focus over the immediate-mode widgets: which
// clickable the keys and the gamepad act on, and the gold ring that shows it.
//
// Every clickable registers a focus stop while it is drawn (ui_clickable and
// the widgets do it), so the stops of a frame are its clickables in drawing
// order, which is also the reading order. A stop is known across frames by a
// stable id made of the scope (the screen, or the dialog over it) and the
// widget (its name: a label, or else its position).
//
//   frame:  ui_begin_frame ........ focus_set_scope(screen) ... widgets register ...
//           [focus_set_scope(dialog): what was registered so far is covered]
//           ui_end_frame: focus_end_frame picks the focus and draws the ring last
//   events: focus_move / focus_press / focus_step act on the last finished frame's
//           stops; a press or a step is reported by the stop in the next frame.
//
// Focus rules: a new scope focuses its main action (the stop registered right
// after focus_main_action), or its first stop; coming back from a dialog
// focuses again what was focused below it. A main action that appears later
// (INSTALL once it is enabled, UPDATE NOW once the check is done) takes the
// focus while nothing was moved or pressed in the scope. A focused stop that disappears
// hands the focus to the nearest stop. Nothing shows until the first key or
// controller input (that input only reveals the ring, except a press forced
// by a dialog); until then the focus follows the main action. The mouse hides
// the ring (focus_hide). Main thread only; nothing here fails.
#pragma once

#include <cstdint>

constexpr int FOCUS_MAX_STOPS = 96;
constexpr int FOCUS_RING_GAP = 3;    // design units between a widget and its ring
constexpr int FOCUS_RING_WIDTH = 2;  // the ring's thickness in design units
constexpr int FOCUS_DIALOG_SCOPE = 100;  // scopes from here on are dialogs over a screen

enum FocusKind : int {
    FOCUS_BUTTON = 0,  // pressed by Enter, Space, A
    FOCUS_ROW = 1,     // an option row: Left and Right step its value, a press steps forward
};

enum FocusMove : int { FOCUS_NEXT, FOCUS_PREV, FOCUS_LEFT, FOCUS_RIGHT, FOCUS_UP, FOCUS_DOWN };

// One stop: the widget's drawn shape (slanted shapes lean 14 degrees like
// fill_slanted_rect), in design units.
struct FocusStop {
    uint32_t id;
    float x, y, w, h;
    bool slanted;
    int kind;
};

struct FocusRing {
    FocusStop stops[FOCUS_MAX_STOPS];  // this frame's, in drawing order
    int count;
    FocusStop shown[FOCUS_MAX_STOPS];  // the last finished frame's (what the keys act on)
    int shown_count;
    int scope, shown_scope;            // the scope being drawn / of the last finished frame
    uint32_t main_id, shown_main_id;   // the main action of each, 0: none
    bool main_next;                    // the next stop is the main action
    const char* next_name;             // names the next stop (null: its label or position)
    bool next_shaped;                  // the next stop takes next_shape's shape
    FocusStop next_shape;
    uint32_t focused;                  // 0: none
    FocusStop focused_at;              // where the focus was last seen (for the nearest stop)
    bool visible;                      // the ring shows (a key or controller input came last)
    bool moved;                        // a move or press since the scope began
    uint32_t press_id;                 // the stop that reports a press in the next frame
    uint32_t step_id;                  // the row that steps in the next frame, by step
    int step;
    int saved_scope;                   // the scope under the open dialog, and its focus
    uint32_t saved_id;
    uint32_t version;                  // +1 whenever the focus or the ring's visibility changes
};

extern FocusRing g_focus;

// ---- [SECTION] frame -----------------------------------------------------------------

// Forgets everything (a fresh start: no focus, no scope).
void focus_reset();
// Start of a frame: no stops yet (ui_begin_frame calls it).
void focus_begin_frame();
// The stops registered from here on belong to this scope; any registered
// before in this frame are dropped (a dialog covers them).
void focus_set_scope(int scope);
// Picks this frame's focus by the rules above, keeps the stops for the keys,
// and draws the ring when it shows (ui_end_frame calls it, after all else).
void focus_end_frame();

// ---- [SECTION] registering -----------------------------------------------------------

// The next stop registered is the scope's main action.
void focus_main_action();
// The next stop registered is known by this name (a string that lives as
// long as the frame) instead of its label or position.
void focus_name(const char* name);
// The next stop registered has this shape instead of the rectangle it is
// registered with (a slanted panel whose hit box is an upright rectangle).
void focus_shape(float x, float y, float w, float h, bool slanted);
// A widget that is no stop this frame (a disabled button): what was said
// about the next stop (main action, name, shape) was meant for it, and lapses.
void focus_no_stop();
// Registers a stop; name (or a focus_name before) makes its id, else its
// position does. Returns its id, unique within the frame; 0 when the frame
// already holds FOCUS_MAX_STOPS (then it cannot be focused).
uint32_t focus_stop(float x, float y, float w, float h, bool slanted, int kind, const char* name);
// True once when a press of this stop is due (clears it).
bool focus_take_press(uint32_t id);
// -1 or +1 once when a step of this row is due (clears it), else 0.
int focus_take_step(uint32_t id);

// ---- [SECTION] acting on the focus ---------------------------------------------------

// Moves the focus (Tab order wraps; arrows go to the nearest stop that lies
// that way, and stay when there is none). A move while the ring is hidden
// only shows it. Returns true when the ring shows afterwards.
bool focus_move(FocusMove move);
// A press of the focused stop in the next frame. While the ring is hidden it
// only shows it, unless force is true. Returns true when a press is due.
bool focus_press(bool force);
// Left or Right on a focused option row while the ring shows: a step of its
// value in the next frame. Returns false (nothing done) for any other stop.
bool focus_step(int delta);
// A press of the main action of the last frame (false when it has none).
bool focus_press_main();
// The mouse moved or was pressed: the ring hides (the focus is kept).
void focus_hide();
// The focused stop of the last finished frame, or null.
const FocusStop* focus_current();
