// A launcher on the offscreen drawing surface for the screen tests: a fresh
// launcher folder, the real frame (launcher_frame) drawn at 960 x 540 so a
// design unit is one pixel, input injected at design positions, and the
// catalogue and the job record set by hand where a test needs a state the
// network or the worker would take long to reach.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/launcher.h"
#include "install/install.h"
#include "net/catalogue.h"
#include "support/test_support.h"
#include "support/ui_harness.h"
#include "ui/screens/screens.h"

// One release as a test describes it.
struct TestRelease {
    std::string version;
    std::string notes;
    std::string published = "2026-01-02";
};

class ScreenTest : public ::testing::Test {
protected:
    TempDir dir;
    Launcher& L = g_launcher;

    void SetUp() override;
    void TearDown() override;

    // A first start in dir (not installed), install_dir below dir.
    void start_fresh();
    // An installed launcher in dir with launcher.cfg text and port_settings.cfg text.
    void start_installed(const std::string& launcher_cfg, const std::string& port_cfg = "");

    // The catalogue in a state with these releases (newest first).
    void set_catalogue(CatalogueState state, const std::vector<TestRelease>& releases = {});
    // The job record in a state, as the worker would leave it.
    void set_job(JobKind kind, JobState state, int step_index, double fraction,
                 const std::vector<std::string>& log = {});

    // Hands the queued key and controller events to the launcher (as its
    // loop does), then draws one frame.
    void frame();
    void frames(int n) {
        for (int i = 0; i < n; i++) frame();
    }
    // Moves the pointer to a design position and draws a frame.
    void hover(float x, float y);
    // Pointer at (x, y), a release, one frame.
    void click(float x, float y);
    void wheel(float x, float y, int steps);
    // A key press through SDL's queue, then one frame.
    void key(SDL_Keycode code, uint16_t mod = 0);
    // The focused clickable's shape (x, y), or (-1, -1); whether the ring shows.
    std::pair<int, int> focused();
    bool ring_shown();
    Color pixel(int x, int y) { return ui_harness_pixel(x, y); }

    std::string file(const std::string& rel) { return read_bytes(dir / rel); }
};

// A game controller without a device: SDL's virtual joystick described as a
// game controller with every button and axis (SDL numbers them as the game
// controller does). The launcher opens it when it sees it arrive.
class VirtualPad {
public:
    VirtualPad();
    ~VirtualPad();
    bool ok() const { return joystick != nullptr; }
    void button(SDL_GameControllerButton b, bool down);
    void axis(SDL_GameControllerAxis a, int value);
    void unplug();

private:
    int device = -1;
    SDL_Joystick* joystick = nullptr;
};

// True when a design point shows this colour (exactly).
::testing::AssertionResult shows_color(Color got, Color want);
