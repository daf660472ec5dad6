// The focus ring: stops registered per frame, ids, moves by order and by
// geometry, and the ring drawn around the focused widget's shape.
#include "ui/focus.h"

#include <cmath>
#include <cstring>

#include "ui/ui.h"

FocusRing g_focus;

namespace {

constexpr float TAN_14_DEGREES = 0.24933f;  // the lean of every slanted shape

// FNV-1a over a few bytes, carried on from h.
uint32_t focus_hash(uint32_t h, const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

const FocusStop* focus_find(const FocusStop* list, int count, uint32_t id) {
    for (int i = 0; i < count; i++) {
        if (list[i].id == id) return &list[i];
    }
    return nullptr;
}

int focus_index(const FocusStop* list, int count, uint32_t id) {
    for (int i = 0; i < count; i++) {
        if (list[i].id == id) return i;
    }
    return -1;
}

float centre_x(const FocusStop& s) { return s.x + s.w / 2; }
float centre_y(const FocusStop& s) { return s.y + s.h / 2; }

void focus_set(uint32_t id) {
    if (g_focus.focused == id) return;
    g_focus.focused = id;
    g_focus.version++;
}

void focus_show() {
    if (g_focus.visible) return;
    g_focus.visible = true;
    g_focus.version++;
}

// The stop nearest to where the focus was (centre to centre), or null.
const FocusStop* focus_nearest(const FocusStop& at, const FocusStop* list, int count) {
    const FocusStop* best = nullptr;
    float best_d = 0;
    for (int i = 0; i < count; i++) {
        float dx = centre_x(list[i]) - centre_x(at), dy = centre_y(list[i]) - centre_y(at);
        float d = dx * dx + dy * dy;
        if (!best || d < best_d) {
            best = &list[i];
            best_d = d;
        }
    }
    return best;
}

// The arrows: the nearest stop whose centre lies that way. A stop counts as
// that way when its centre is at least one unit further along and no further
// to the side than along (a 45-degree cone), or when it is level with the
// focus (their sideways spans overlap). Its cost is the gap between the two
// shapes' facing edges plus its centre's distance to the side, counted half
// for a level stop and twice for one off to the side.
const FocusStop* focus_toward(const FocusStop& from, FocusMove move) {
    const FocusStop* best = nullptr;
    float best_cost = 0;
    bool horizontal = move == FOCUS_LEFT || move == FOCUS_RIGHT;
    bool backward = move == FOCUS_LEFT || move == FOCUS_UP;
    float sign = backward ? -1.0f : 1.0f;
    for (int i = 0; i < g_focus.shown_count; i++) {
        const FocusStop& s = g_focus.shown[i];
        if (s.id == from.id) continue;
        float dx = centre_x(s) - centre_x(from), dy = centre_y(s) - centre_y(from);
        float along = sign * (horizontal ? dx : dy);
        float across = fabsf(horizontal ? dy : dx);
        if (along < 1) continue;
        bool level = horizontal ? s.y < from.y + from.h && from.y < s.y + s.h
                                : s.x < from.x + from.w && from.x < s.x + s.w;
        if (!level && across > along) continue;
        float gap = horizontal ? (backward ? from.x - (s.x + s.w) : s.x - (from.x + from.w))
                               : (backward ? from.y - (s.y + s.h) : s.y - (from.y + from.h));
        float cost = (gap > 0 ? gap : 0) + across * (level ? 0.5f : 2.0f);
        if (!best || cost < best_cost) {
            best = &s;
            best_cost = cost;
        }
    }
    return best;
}

// The four corners of a stop's shape grown by g on every side (clockwise
// from the top left), leaning as its widget does.
void focus_corners(const FocusStop& s, float g, float (&p)[8]) {
    // Sideways 1.03 g on slanted sides, so they look as thick as the top and
    // bottom (as draw_slanted_panel insets its fill).
    float gx = s.slanted ? 1.03f * g : g;
    float x = s.x - gx, y = s.y - g, w = s.w + 2 * gx, h = s.h + 2 * g;
    float k = s.slanted ? h * 0.5f * TAN_14_DEGREES : 0.0f;
    const float c[8] = {x + k, y, x + w + k, y, x + w - k, y + h, x - k, y + h};
    memcpy(p, c, sizeof c);
}

// The ring: the band between the shape grown by the gap and by the gap plus
// the width, as four quads of two triangles each.
void focus_draw_ring(const FocusStop& s) {
    float in[8], out[8];
    focus_corners(s, FOCUS_RING_GAP, in);
    focus_corners(s, FOCUS_RING_GAP + FOCUS_RING_WIDTH, out);
    for (int side = 0; side < 4; side++) {
        int a = 2 * side, b = 2 * ((side + 1) % 4);
        fill_triangle(out[a], out[a + 1], out[b], out[b + 1], in[b], in[b + 1], COLOR_GOLD);
        fill_triangle(out[a], out[a + 1], in[b], in[b + 1], in[a], in[a + 1], COLOR_GOLD);
    }
}

}  // namespace

// ---- [SECTION] frame -----------------------------------------------------------------

void focus_reset() {
    g_focus = FocusRing{};
    g_focus.scope = g_focus.shown_scope = g_focus.saved_scope = -1;
}

void focus_begin_frame() {
    g_focus.count = 0;
    g_focus.main_id = 0;
    g_focus.main_next = false;
    g_focus.next_name = nullptr;
    g_focus.next_shaped = false;
}

void focus_set_scope(int scope) {
    g_focus.scope = scope;
    g_focus.count = 0;
    g_focus.main_id = 0;
    g_focus.main_next = false;
    g_focus.next_name = nullptr;
    g_focus.next_shaped = false;
}

void focus_end_frame() {
    FocusRing& f = g_focus;
    const FocusStop* first = f.count > 0 ? &f.stops[0] : nullptr;
    uint32_t main_or_first = f.main_id ? f.main_id : first ? first->id : 0;
    if (f.scope != f.shown_scope) {
        bool into_dialog = f.scope >= FOCUS_DIALOG_SCOPE && f.shown_scope < FOCUS_DIALOG_SCOPE;
        bool back_from_dialog = f.shown_scope >= FOCUS_DIALOG_SCOPE && f.scope == f.saved_scope;
        if (into_dialog) {
            f.saved_scope = f.shown_scope;
            f.saved_id = f.focused;
        }
        bool restore = back_from_dialog && focus_find(f.stops, f.count, f.saved_id);
        focus_set(restore ? f.saved_id : main_or_first);
        f.press_id = f.step_id = 0;  // meant for a stop of the scope left
        f.moved = restore;           // a focus given back stays where it was
    } else if ((!f.visible || !f.moved) && f.main_id) {
        focus_set(f.main_id);
    } else if (f.count > 0 && !focus_find(f.stops, f.count, f.focused)) {
        const FocusStop* near = f.focused ? focus_nearest(f.focused_at, f.stops, f.count) : nullptr;
        focus_set(near ? near->id : main_or_first);
    }
    const FocusStop* at = focus_find(f.stops, f.count, f.focused);
    if (at) f.focused_at = *at;
    memcpy(f.shown, f.stops, sizeof(FocusStop) * static_cast<size_t>(f.count));
    f.shown_count = f.count;
    f.shown_scope = f.scope;
    f.shown_main_id = f.main_id;
    if (f.visible && at) focus_draw_ring(*at);
}

// ---- [SECTION] registering -----------------------------------------------------------

void focus_main_action() { g_focus.main_next = true; }

void focus_name(const char* name) { g_focus.next_name = name; }

void focus_no_stop() {
    g_focus.main_next = false;
    g_focus.next_name = nullptr;
    g_focus.next_shaped = false;
}

void focus_shape(float x, float y, float w, float h, bool slanted) {
    g_focus.next_shaped = true;
    g_focus.next_shape = FocusStop{0, x, y, w, h, slanted, FOCUS_BUTTON};
}

uint32_t focus_stop(float x, float y, float w, float h, bool slanted, int kind, const char* name) {
    FocusRing& f = g_focus;
    const char* n = f.next_name ? f.next_name : name;
    f.next_name = nullptr;
    bool main = f.main_next;
    f.main_next = false;
    if (f.next_shaped) {
        x = f.next_shape.x, y = f.next_shape.y, w = f.next_shape.w, h = f.next_shape.h;
        slanted = f.next_shape.slanted;
        f.next_shaped = false;
    }
    if (f.count >= FOCUS_MAX_STOPS) return 0;
    uint32_t id = focus_hash(2166136261u, &f.scope, sizeof f.scope);
    if (n && n[0]) {
        id = focus_hash(id, n, strlen(n));
    } else {
        int at[2] = {static_cast<int>(lroundf(x)), static_cast<int>(lroundf(y))};
        id = focus_hash(id, at, sizeof at);
    }
    // Two stops of one name (or place) in a frame: the later ones get the
    // next free id, so each stays known by its place among them.
    while (id == 0 || focus_find(f.stops, f.count, id)) id = id * 16777619u + 1;
    f.stops[f.count++] = FocusStop{id, x, y, w, h, slanted, kind};
    if (main) f.main_id = id;
    return id;
}

bool focus_take_press(uint32_t id) {
    if (id == 0 || g_focus.press_id != id) return false;
    g_focus.press_id = 0;
    return true;
}

int focus_take_step(uint32_t id) {
    if (id == 0 || g_focus.step_id != id) return 0;
    g_focus.step_id = 0;
    return g_focus.step;
}

// ---- [SECTION] acting on the focus ---------------------------------------------------

bool focus_move(FocusMove move) {
    FocusRing& f = g_focus;
    if (f.shown_count == 0) return false;
    int i = focus_index(f.shown, f.shown_count, f.focused);
    if (!f.visible || i < 0) {
        focus_show();
        if (i < 0) focus_set(f.shown_main_id ? f.shown_main_id : f.shown[0].id);
        return true;
    }
    f.moved = true;
    const FocusStop* to = nullptr;
    if (move == FOCUS_NEXT) to = &f.shown[(i + 1) % f.shown_count];
    else if (move == FOCUS_PREV) to = &f.shown[(i + f.shown_count - 1) % f.shown_count];
    else to = focus_toward(f.shown[i], move);
    if (to) {
        focus_set(to->id);
        f.focused_at = *to;
    }
    return true;
}

bool focus_press(bool force) {
    FocusRing& f = g_focus;
    bool was_visible = f.visible;
    if (f.shown_count > 0) focus_show();
    if (!focus_find(f.shown, f.shown_count, f.focused)) return false;
    if (!was_visible && !force) return false;
    f.press_id = f.focused;
    f.moved = true;
    return true;
}

bool focus_step(int delta) {
    const FocusStop* s = focus_current();
    if (!g_focus.visible || !s || s->kind != FOCUS_ROW || delta == 0) return false;
    g_focus.moved = true;
    g_focus.step_id = s->id;
    g_focus.step = delta < 0 ? -1 : 1;
    return true;
}

bool focus_press_main() {
    if (!g_focus.shown_main_id) return false;
    g_focus.press_id = g_focus.shown_main_id;
    return true;
}

void focus_hide() {
    if (!g_focus.visible) return;
    g_focus.visible = false;
    g_focus.version++;
}

const FocusStop* focus_current() { return focus_find(g_focus.shown, g_focus.shown_count, g_focus.focused); }
