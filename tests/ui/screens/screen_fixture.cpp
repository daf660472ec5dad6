/*
 * Sets up and drives the launcher for screen tests, without a network, a worker thread or a
 * physical controller. Each test opens the drawing surface, initialises the global launcher in a
 * scratch folder and then overwrites the catalogue or job record with the state it wants. Input
 * helpers place the pointer or queue a key and then call frame(), which passes queued input to the
 * launcher before drawing. Because launcher, catalogue and job record are globals that outlive a
 * test, teardown puts navigation, catalogue and disk probe back.
 */
#include "screen_fixture.h"

#include <SDL.h>

#include <cstring>
#include <filesystem>

#include "base/text.h"
#include "core/navigation.h"
#include "ui/focus.h"

namespace fs = std::filesystem;

namespace {

// Notes texts stay alive here while a test's catalogue points at them.
std::vector<std::string> g_notes;

}  // namespace

void ScreenTest::SetUp() {
    ASSERT_TRUE(ui_harness_open(960, 540));
    SDL_ShowWindow(g_ui.window);  // the frame draws nothing for a hidden window
    // The job record is global, so its mutex is made once and kept for later tests; set_job locks
    // it.
    if (!g_install_job.mutex) g_install_job.mutex = SDL_CreateMutex();
    start_fresh();
}

// The disk probe a test installs may be a local of its body, already gone by now, so the pointer
// to it is cleared. The drawing surface closes last.
void ScreenTest::TearDown() {
    nav_reset();
    set_catalogue(CATALOGUE_IDLE);
    setup_set_disk_probe(nullptr);
    ui_harness_close();
}

void ScreenTest::start_fresh() {
    std::string exe = dir.path + "/Vorlix Launcher.exe";
    write_bytes(exe, "MZ");
    const char* argv[] = {"launcher"};
    launcher_init_state(&L, 1, const_cast<char**>(argv), exe.c_str());
    text_format(L.install_dir, "%s/Games/Tarvelo Vorlix", dir.path.c_str());
    L.renderer = g_ui.renderer;
    L.window = g_ui.window;
}

// The settings are on disk before launcher_init_state runs. An empty port_cfg writes no game
// settings file at all, which is not the same as an empty one.
void ScreenTest::start_installed(const std::string& launcher_cfg, const std::string& port_cfg) {
    fs::create_directories(dir / "launcher");
    write_bytes(dir / "launcher/launcher.cfg", launcher_cfg);
    if (!port_cfg.empty()) write_bytes(dir / "port_settings.cfg", port_cfg);
    std::string exe = dir.path + "/Vorlix Launcher.exe";
    write_bytes(exe, "MZ");
    const char* argv[] = {"launcher"};
    launcher_init_state(&L, 1, const_cast<char**>(argv), exe.c_str());
    L.renderer = g_ui.renderer;
    L.window = g_ui.window;
}

void ScreenTest::set_catalogue(CatalogueState state, const std::vector<TestRelease>& releases) {
    catalogue_lock();
    g_notes.clear();
    // Releases keep a pointer into these strings. Growing the vector would move them, and short
    // texts stored inside the string object would move too, so the room is reserved up front.
    g_notes.reserve(releases.size());
    int n = 0;
    for (const TestRelease& t : releases) {
        // Releases beyond the catalogue's fixed size are dropped from the end of the list.
        if (n == MAX_RELEASES) break;
        Release& r = g_catalogue.releases[n++];
        r = Release{};
        parse_version(t.version.c_str(), &r.version);
        text_format(r.version_text, "%d.%d.%d", r.version.major, r.version.minor, r.version.patch);
        text_copy(r.tag, t.version.c_str());
        text_copy(r.published, t.published.c_str());
        // Loopback URLs, so following one by accident stays on this machine.
        text_format(r.page_url, "http://127.0.0.1:9/releases/%s", r.version_text);
        text_format(r.source_url, "http://127.0.0.1:9/source/%s.zip", r.version_text);
        g_notes.push_back(t.notes);
        r.notes = g_notes.back().data();
    }
    g_catalogue.count = n;
    catalogue_unlock();
    // Stored after the list is complete, so whoever sees the new state finds the releases that
    // belong to it.
    g_catalogue.state.store(state);
}

// Error text, keep_save and similar fields are not touched: a test sets them after this call, and
// they stay for later calls until changed.
void ScreenTest::set_job(JobKind kind, JobState state, int step_index, double fraction,
                         const std::vector<std::string>& log) {
    InstallJob& J = g_install_job;
    J.kind = kind;
    static const char* const install_steps[] = {"Preparing the compiler", "Downloading the Vorlix code",
                                                "Extracting graphics, music and sound from your ROM",
                                                "Compiling the game", "Finishing up"};
    static const char* const uninstall_steps[] = {"Removing the game", "Removing build files and source code",
                                                  "Removing the compiler",
                                                  "Removing launcher settings and addon music",
                                                  "Removing the launcher when you close it"};
    const char* const* titles = kind == JOB_UNINSTALL ? uninstall_steps : install_steps;
    SDL_LockMutex(J.mutex);
    J.step_count = 5;
    for (int i = 0; i < 5; i++) text_copy(J.step_titles[i], titles[i]);
    J.step_index = step_index;
    J.overall_fraction = fraction;
    // A step index of 5, past the last step, still shows the fifth title; without the clamp it
    // would read beyond the array.
    text_copy(J.status_text, titles[step_index < 5 ? step_index : 4]);
    J.log_first = 0;
    J.log_count = 0;
    for (const std::string& line : log) {
        // The log is a ring. With room for 3 lines, a fourth goes to slot (0 + 3) % 3 = 0 and
        // log_first moves to 1, so the oldest line is the one lost.
        text_copy(J.log_lines[(J.log_first + J.log_count) % JOB_LOG_LINES], line.c_str());
        if (J.log_count < JOB_LOG_LINES) J.log_count++;
        else J.log_first = (J.log_first + 1) % JOB_LOG_LINES;
    }
    SDL_UnlockMutex(J.mutex);
    J.cancel_requested.store(0);
    J.launcher_replaced.store(0);
    J.start_ticks.store(SDL_GetTicks());
    J.state.store(state);
}

void ScreenTest::hover(float x, float y) {
    ui_harness_pointer(static_cast<int>(x), static_cast<int>(y));
    frame();
}

void ScreenTest::click(float x, float y) {
    ui_harness_pointer(static_cast<int>(x), static_cast<int>(y));
    ui_harness_click();
    frame();
}

void ScreenTest::wheel(float x, float y, int steps) {
    ui_harness_pointer(static_cast<int>(x), static_cast<int>(y));
    ui_harness_wheel(steps);
    frame();
}

// Polling also makes SDL update its joysticks, which is how a virtual pad's changes become events.
// The two ranges take key presses, key releases and game controller events; text input and raw
// joystick events fall outside them. Everything queued is handled before the single draw.
void ScreenTest::frame() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        bool input = (e.type >= SDL_KEYDOWN && e.type <= SDL_KEYUP) ||
                     (e.type >= SDL_CONTROLLERAXISMOTION && e.type <= SDL_CONTROLLERDEVICEREMAPPED);
        if (input) launcher_handle_event(&L, &e);  // window events of the offscreen driver are left out
    }
    launcher_frame(&L);
}

void ScreenTest::key(SDL_Keycode code, uint16_t mod) {
    ui_harness_key(code, mod);
    frame();
}

std::pair<int, int> ScreenTest::focused() {
    const FocusStop* s = focus_current();
    return s ? std::make_pair(static_cast<int>(s->x), static_cast<int>(s->y)) : std::make_pair(-1, -1);
}

bool ScreenTest::ring_shown() { return g_focus.visible && focus_current() != nullptr; }

VirtualPad::VirtualPad() {
    // The offscreen window never has the keyboard focus, and SDL drops a
    // pad's events for a program in the background (the launcher keeps that
    // default: a pad used in the game must not move the launcher behind it).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // On failure the joystick stays null, which ok() reports; a test should check it before using
    // the pad.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Vorlix test pad";
    device = SDL_JoystickAttachVirtualEx(&desc);
    if (device >= 0) joystick = SDL_JoystickOpen(device);
}

VirtualPad::~VirtualPad() { unplug(); }

// Only sets the pad's state. The event appears when SDL next updates its joysticks, as frame()
// makes it do.
void VirtualPad::button(SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(joystick, b, down ? SDL_PRESSED : SDL_RELEASED);
}

// SDL axes run from -32768 to 32767, and the cast doesn't clamp, so callers keep to that range.
void VirtualPad::axis(SDL_GameControllerAxis a, int value) {
    SDL_JoystickSetVirtualAxis(joystick, a, static_cast<Sint16>(value));
}

// The instance id is read before closing because the handle is invalid afterwards. The device is
// then searched for by that id, since device indexes can shift as others come and go. A null
// joystick makes a repeated call do nothing, so the destructor may follow an explicit unplug.
void VirtualPad::unplug() {
    if (!joystick) return;
    SDL_JoystickID instance = SDL_JoystickInstanceID(joystick);
    SDL_JoystickClose(joystick);
    joystick = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); i++) {
        if (SDL_JoystickGetDeviceInstanceID(i) == instance) SDL_JoystickDetachVirtual(i);
    }
}

::testing::AssertionResult shows_color(Color got, Color want) {
    if (got == want) return ::testing::AssertionSuccess();
    char text[96];
    text_format(text, "shows #%02X%02X%02X (alpha %d), not #%02X%02X%02X", got.r, got.g, got.b, got.a, want.r,
                want.g, want.b);
    return ::testing::AssertionFailure() << text;
}
