// Keys and controllers: each input turned into a move of the focus, a press,
// a step, a back, a page, or a screen's own action (see the table in the header).
#include "core/navigation.h"

#include "base/text.h"
#include "install/install.h"
#include "ui/focus.h"
#include "ui/screens/screens.h"

namespace {

constexpr float NOTES_END = 1.0e9f;  // the changelog clamps this to its last page

struct NavState {
    SDL_GameController* pads[NAV_MAX_CONTROLLERS];
    int held_move;         // the held direction's FocusMove, -1: none
    int held_by_stick;     // the stick holds it (else a D-pad button)
    uint32_t next_repeat;  // when the held direction moves again
};
NavState g_nav = {{}, -1, 0, 0};

bool nav_in_dialog(const Launcher* L) { return L->modal != Modal::NONE; }

// Enter, Space and A. A dialog's Enter or A closes it at once (what its safe
// choice does, and what Enter always did) unless the ring shows on one of
// its own buttons; anywhere else a press while the ring is hidden only shows it.
void nav_press(Launcher* L, bool closes_dialog) {
    bool ring_in_dialog = g_focus.visible && g_focus.shown_scope == FOCUS_DIALOG_SCOPE + static_cast<int>(L->modal);
    if (closes_dialog && nav_in_dialog(L) && !ring_in_dialog) {
        L->modal = Modal::NONE;
        focus_press(false);  // shows the ring, on the screen's focus
        return;
    }
    focus_press(false);
}

// Escape and B.
void nav_back(Launcher* L) {
    if (nav_in_dialog(L)) {
        L->modal = Modal::NONE;
        return;
    }
    switch (L->screen) {
    case Screen::CHANGELOG:
        L->screen = L->previous_screen == Screen::UPDATES ? Screen::UPDATES : Screen::PLAY;
        break;
    case Screen::UPDATES:
    case Screen::OPTIONS:
        L->screen = Screen::PLAY;
        break;
    case Screen::PROGRESS:
        // Only a failed job has somewhere to go back to (its BACK button).
        if (g_install_job.state.load() == JOB_FAILED) L->screen = L->installed ? Screen::PLAY : Screen::SETUP;
        break;
    default:
        break;
    }
}

// Page Up / Down, Home / End: pages is -1 or +1 page, or -2 / +2 for the start / the end.
void nav_page(Launcher* L, int pages) {
    if (L->screen == Screen::CHANGELOG && !nav_in_dialog(L)) {
        if (pages == -2) L->changelog_scroll = 0;
        else if (pages == 2) L->changelog_scroll = NOTES_END;
        else L->changelog_scroll += pages * changelog_view_height();
        if (L->changelog_scroll < 0) L->changelog_scroll = 0;
        return;
    }
    if (L->screen != Screen::PROGRESS || !L->show_details || !g_install_job.mutex) return;
    SDL_LockMutex(g_install_job.mutex);
    int count = g_install_job.log_count;
    SDL_UnlockMutex(g_install_job.mutex);
    // The newest page starts at progress_first_log_line: that far back is the oldest line held.
    int most = progress_first_log_line(count);
    int page = most > 0 ? count - most : 1;  // the lines the panel shows at once
    int back = pages == -2 ? most : pages == 2 ? 0 : L->log_back - pages * page;
    L->log_back = back < 0 ? 0 : back > most ? most : back;
}

void nav_move(FocusMove move) { focus_move(move); }

// Left / Right: steps a focused option row, else moves.
void nav_sideways(int delta) {
    if (!focus_step(delta)) nav_move(delta < 0 ? FOCUS_LEFT : FOCUS_RIGHT);
}

void nav_direction(int move) {
    if (move == FOCUS_LEFT) nav_sideways(-1);
    else if (move == FOCUS_RIGHT) nav_sideways(+1);
    else nav_move(static_cast<FocusMove>(move));
}

void nav_hold(int move, bool by_stick) {
    g_nav.held_move = move;
    g_nav.held_by_stick = by_stick;
    g_nav.next_repeat = SDL_GetTicks() + NAV_REPEAT_DELAY_MS;
    nav_direction(move);
}

void nav_release(bool by_stick) {
    if (g_nav.held_move >= 0 && (g_nav.held_by_stick != 0) == by_stick) g_nav.held_move = -1;
}

// The direction the left stick points past the dead zone, or -1.
int nav_stick_move(SDL_GameController* pad) {
    int x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    int y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
    int ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
    if (ax < NAV_STICK_DEAD_ZONE && ay < NAV_STICK_DEAD_ZONE) return -1;
    if (ax >= ay) return x < 0 ? FOCUS_LEFT : FOCUS_RIGHT;
    return y < 0 ? FOCUS_UP : FOCUS_DOWN;
}

SDL_GameController* nav_pad(SDL_JoystickID instance) {
    for (SDL_GameController* p : g_nav.pads) {
        if (p && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(p)) == instance) return p;
    }
    return nullptr;
}

void nav_add_controller(int device_index) {
    if (!SDL_IsGameController(device_index)) return;
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device_index);
    if (nav_pad(instance)) return;  // already open (SDL reports a pad present at start twice)
    for (SDL_GameController*& slot : g_nav.pads) {
        if (!slot) {
            slot = SDL_GameControllerOpen(device_index);
            return;
        }
    }
}

void nav_remove_controller(SDL_JoystickID instance) {
    for (SDL_GameController*& slot : g_nav.pads) {
        if (slot && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(slot)) == instance) {
            SDL_GameControllerClose(slot);
            slot = nullptr;
        }
    }
    g_nav.held_move = -1;
}

void nav_button(Launcher* L, uint8_t button) {
    if (L->capture_key_slot != 0) {
        if (button == SDL_CONTROLLER_BUTTON_B) L->capture_key_slot = 0;  // as Escape
        return;
    }
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: nav_hold(FOCUS_UP, false); break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: nav_hold(FOCUS_DOWN, false); break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: nav_hold(FOCUS_LEFT, false); break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: nav_hold(FOCUS_RIGHT, false); break;
    case SDL_CONTROLLER_BUTTON_A: nav_press(L, true); break;
    case SDL_CONTROLLER_BUTTON_B: nav_back(L); break;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
        if (L->screen == Screen::OPTIONS && !nav_in_dialog(L))
            options_turn_page(L, button == SDL_CONTROLLER_BUTTON_LEFTSHOULDER ? -1 : +1);
        break;
    case SDL_CONTROLLER_BUTTON_START:
        if (L->screen == Screen::PLAY && !nav_in_dialog(L)) focus_press_main();  // the PLAY tab's main action is PLAY
        break;
    default:
        break;
    }
}

}  // namespace

// ---- [SECTION] keys ------------------------------------------------------------------

void nav_handle_key(Launcher* L, SDL_Keycode key, uint16_t mod) {
    if (L->capture_key_slot != 0) {
        if (key != SDLK_ESCAPE) {
            char name[24];
            text_format(name, sizeof name, "bind_key_%d", L->capture_key_slot - 1);
            config_set_int(&L->port_cfg, name, static_cast<int>(key));
            if (config_save(&L->port_cfg) != 0) launcher_toast(L, "Couldn't save port_settings.cfg");
        }
        L->capture_key_slot = 0;
        return;
    }
    bool enter = key == SDLK_RETURN || key == SDLK_KP_ENTER;
    if (enter && (mod & KMOD_ALT)) {
        L->fullscreen = !L->fullscreen;
        launcher_apply_fullscreen(L);
        save_launcher_settings(L);
        return;
    }
    bool shift = (mod & KMOD_SHIFT) != 0;
    switch (key) {
    case SDLK_ESCAPE: nav_back(L); break;
    case SDLK_TAB: nav_move(shift ? FOCUS_PREV : FOCUS_NEXT); break;
    case SDLK_LEFT: nav_sideways(-1); break;
    case SDLK_RIGHT: nav_sideways(+1); break;
    case SDLK_UP: nav_move(FOCUS_UP); break;
    case SDLK_DOWN: nav_move(FOCUS_DOWN); break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
        nav_press(L, enter);
        break;
    case SDLK_PAGEUP: nav_page(L, -1); break;
    case SDLK_PAGEDOWN: nav_page(L, +1); break;
    case SDLK_HOME: nav_page(L, -2); break;
    case SDLK_END: nav_page(L, +2); break;
    default: break;
    }
}

// ---- [SECTION] controllers and the mouse ---------------------------------------------

bool nav_handle_event(Launcher* L, const SDL_Event* e) {
    switch (e->type) {
    case SDL_CONTROLLERDEVICEADDED:
        nav_add_controller(e->cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        nav_remove_controller(e->cdevice.which);
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
        nav_button(L, e->cbutton.button);
        return true;
    case SDL_CONTROLLERBUTTONUP:
        if (e->cbutton.button >= SDL_CONTROLLER_BUTTON_DPAD_UP && e->cbutton.button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT)
            nav_release(false);
        return true;
    case SDL_CONTROLLERAXISMOTION: {
        if (e->caxis.axis != SDL_CONTROLLER_AXIS_LEFTX && e->caxis.axis != SDL_CONTROLLER_AXIS_LEFTY) return true;
        SDL_GameController* pad = nav_pad(e->caxis.which);
        int move = pad ? nav_stick_move(pad) : -1;
        if (move < 0) nav_release(true);
        else if (L->capture_key_slot == 0 && !(g_nav.held_move == move && g_nav.held_by_stick)) nav_hold(move, true);
        return true;
    }
    case SDL_MOUSEMOTION:
        // A window that appears under a still pointer gets a motion of 0: not the mouse in use.
        if (e->motion.xrel != 0 || e->motion.yrel != 0) focus_hide();
        return false;
    case SDL_MOUSEBUTTONDOWN:
        focus_hide();
        return false;  // the launcher still takes the click
    default:
        return false;
    }
}

void nav_tick(Launcher* L, uint32_t now_ms) {
    if (g_nav.held_move < 0 || static_cast<int32_t>(now_ms - g_nav.next_repeat) < 0) return;
    g_nav.next_repeat = now_ms + NAV_REPEAT_MS;
    if (L->capture_key_slot == 0) nav_direction(g_nav.held_move);
}

int nav_next_tick_ms(uint32_t now_ms) {
    if (g_nav.held_move < 0) return -1;
    int32_t left = static_cast<int32_t>(g_nav.next_repeat - now_ms);
    return left < 0 ? 0 : left;
}

int nav_controller_count() {
    int n = 0;
    for (SDL_GameController* p : g_nav.pads) n += p != nullptr;
    return n;
}

void nav_reset() {
    for (SDL_GameController*& slot : g_nav.pads) {
        if (slot) SDL_GameControllerClose(slot);
        slot = nullptr;
    }
    g_nav.held_move = -1;
}
