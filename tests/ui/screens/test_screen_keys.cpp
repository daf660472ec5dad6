// Every screen by the keys and by a game controller, through the real frame:
// a table of screens, each with its clickables, its main action and the
// neighbour each arrow reaches from there, driven by Tab and the arrows, and
// again by SDL's virtual joystick; then Escape and B, Enter on option rows
// and the key capture, the page keys, the shoulders and Start, the stick's
// dead zone and repeat, hot-plug, and the mouse hiding the ring.
#include <SDL.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "base/text.h"

#include "core/navigation.h"
#include "screen_fixture.h"
#include "ui/focus.h"

namespace {

using Place = std::pair<int, int>;

const std::string kInstalled = "installed=1\nversion=1.1.0\n";

std::vector<TestRelease> releases(std::initializer_list<const char*> versions) {
    std::vector<TestRelease> out;
    for (const char* v : versions) out.push_back({v, std::string("## Highlights\n- What ") + v + " brings\n"});
    return out;
}

uint64_t lots_free(const char*) { return ~0ull; }
int writable(const char*) { return 1; }
const SetupDiskProbe GOOD_DISK = {lots_free, writable};

class KeysTest : public ScreenTest {
public:  // for the table's set-ups
    using ScreenTest::set_catalogue;
    using ScreenTest::set_job;
    using ScreenTest::start_installed;

protected:
    void TearDown() override {
        pad.reset();
        ScreenTest::TearDown();
    }
    std::unique_ptr<VirtualPad> pad;

    // The places of the last frame's clickables, in drawing order.
    std::vector<Place> stops() {
        std::vector<Place> out;
        for (int i = 0; i < g_focus.shown_count; i++)
            out.push_back({static_cast<int>(g_focus.shown[i].x), static_cast<int>(g_focus.shown[i].y)});
        return out;
    }
    // A virtual controller plugged in and seen by the launcher.
    void plug_pad() {
        pad = std::make_unique<VirtualPad>();
        ASSERT_TRUE(pad->ok()) << SDL_GetError();
        for (int i = 0; i < 200 && nav_controller_count() == 0; i++) frame();
        ASSERT_EQ(nav_controller_count(), 1);
    }
    void tap(SDL_GameControllerButton b) {
        pad->button(b, true);
        frame();
        pad->button(b, false);
        frame();
    }
};

// One screen in one state: how to get there, how many clickables it has,
// its main action, and where each arrow leads from the main action.
struct ScreenCase {
    const char* name;
    std::function<void(KeysTest*, Launcher&)> open;
    size_t stops;
    Place main;
    std::vector<std::pair<SDL_Keycode, Place>> arrows;
};

std::vector<ScreenCase> screen_cases() {
    auto installed = [](KeysTest* t, const std::vector<TestRelease>& list, const std::string& version = "1.1.0") {
        t->start_installed("installed=1\nversion=" + version + "\n");
        t->set_catalogue(CATALOGUE_READY, list);
    };
    return {
        {"setup, ready to install",
         [](KeysTest* t, Launcher& L) {
             t->set_catalogue(CATALOGUE_READY, releases({"1.1.0"}));
             setup_set_disk_probe(&GOOD_DISK);
             launcher_choose_rom(&L, test_rom_path().c_str());
         },
         5, {678, 452},  // BROWSE, CHANGE, the link, INSTALL, close
         {{SDLK_UP, {816, 354}}, {SDLK_LEFT, {32, 496}}, {SDLK_RIGHT, {678, 452}}, {SDLK_DOWN, {678, 452}}}},
        {"progress, installing",
         [](KeysTest* t, Launcher& L) {
             L.screen = Screen::PROGRESS;
             t->set_job(JOB_INSTALL, JOB_RUNNING, 1, 0.3);
         },
         3, {574, 472},  // SHOW DETAILS, CANCEL, close
         {{SDLK_RIGHT, {788, 472}}, {SDLK_UP, {894, 14}}, {SDLK_LEFT, {574, 472}}, {SDLK_DOWN, {574, 472}}}},
        {"PLAY tab",
         [=](KeysTest* t, Launcher&) { installed(t, releases({"1.1.0"})); },
         9, {624, 244},  // music, close, FULL CHANGELOG, PLAY, UPDATES, OPTIONS, two links, GAME FOLDER
         {{SDLK_UP, {840, 14}}, {SDLK_DOWN, {634, 328}}, {SDLK_LEFT, {522, 456}}, {SDLK_RIGHT, {624, 244}}}},
        {"UPDATES tab, an update ready",
         [=](KeysTest* t, Launcher& L) {
             installed(t, releases({"1.1.0", "1.0.0"}), "1.0.0");
             L.update_prompt_done = true;
             L.screen = Screen::UPDATES;
         },
         9, {66, 334},  // music, close, UPDATE NOW, LATER, FULL CHANGELOG, PLAY, UPDATES, OPTIONS, GAME FOLDER
         {{SDLK_RIGHT, {248, 334}}, {SDLK_DOWN, {66, 390}}, {SDLK_UP, {66, 334}}, {SDLK_LEFT, {66, 334}}}},
        {"options, DISPLAY",
         [=](KeysTest* t, Launcher& L) {
             installed(t, releases({"1.1.0"}));
             L.screen = Screen::OPTIONS;
         },
         18, {40, 136},  // music, close, back, seven tabs, seven rows, RESET DISPLAY
         {{SDLK_UP, {32, 74}}, {SDLK_DOWN, {40, 185}}, {SDLK_RIGHT, {281, 150}}}},
        {"options, CONTROLS",
         [=](KeysTest* t, Launcher& L) {
             installed(t, releases({"1.1.0"}));
             L.screen = Screen::OPTIONS;
             L.options_page = 4;
         },
         17, {40, 332},  // music, close, back, seven tabs, six bindings, RESET CONTROLS
         {{SDLK_UP, {40, 283}}, {SDLK_DOWN, {40, 381}}, {SDLK_RIGHT, {281, 340}}}},
        {"changelog",
         [=](KeysTest* t, Launcher& L) {
             installed(t, releases({"1.2.0", "1.1.0", "1.0.0"}));
             L.update_prompt_done = true;
             L.screen = Screen::CHANGELOG;
             L.changelog_selected = 1;
         },
         8, {40, 192},  // music, close, back, three versions, the GitHub link, UPDATE TO
         {{SDLK_UP, {40, 140}}, {SDLK_DOWN, {40, 244}}, {SDLK_LEFT, {40, 192}}}},
        {"uninstall dialog",
         [=](KeysTest* t, Launcher& L) {
             installed(t, releases({"1.1.0"}));
             L.screen = Screen::OPTIONS;
             L.options_page = 5;
             L.modal = Modal::UNINSTALL_CONFIRM;
         },
         3, {424, 327},  // the box, CANCEL (the safe choice), UNINSTALL; nothing below the dialog
         {{SDLK_RIGHT, {566, 327}}, {SDLK_UP, {244, 265}}, {SDLK_DOWN, {424, 327}}}},
        {"message dialog",
         [=](KeysTest* t, Launcher& L) {
             installed(t, releases({"1.1.0"}));
             text_copy(L.modal_title, "GAME NOT FOUND");
             text_copy(L.modal_text, "The game exe is missing.");
             L.modal = Modal::MESSAGE;
         },
         1, {616, 302},  // OK
         {{SDLK_UP, {616, 302}}, {SDLK_LEFT, {616, 302}}}},
    };
}

// Opens a case with no focus yet and draws its first frame.
#define OPEN_CASE(c)       \
    start_fresh();         \
    focus_reset();         \
    (c).open(this, L);     \
    frame()

SDL_GameControllerButton dpad_for(SDL_Keycode key) {
    switch (key) {
    case SDLK_UP: return SDL_CONTROLLER_BUTTON_DPAD_UP;
    case SDLK_DOWN: return SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    case SDLK_LEFT: return SDL_CONTROLLER_BUTTON_DPAD_LEFT;
    default: return SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    }
}

TEST_F(KeysTest, TabVisitsEveryClickableOnceInDrawingOrderFromTheMainAction) {
    for (const ScreenCase& c : screen_cases()) {
        SCOPED_TRACE(c.name);
        OPEN_CASE(c);
        std::vector<Place> order = stops();
        ASSERT_EQ(order.size(), c.stops);
        EXPECT_FALSE(ring_shown());  // nothing shows before the first key
        EXPECT_EQ(focused(), c.main);
        key(SDLK_TAB);  // the first key only shows the ring
        EXPECT_TRUE(ring_shown());
        EXPECT_EQ(focused(), c.main);
        size_t at = std::find(order.begin(), order.end(), c.main) - order.begin();
        ASSERT_LT(at, order.size());
        for (size_t i = 1; i <= order.size(); i++) {
            key(SDLK_TAB);
            EXPECT_EQ(focused(), order[(at + i) % order.size()]) << "Tab " << i;
        }
        key(SDLK_TAB, KMOD_LSHIFT);
        EXPECT_EQ(focused(), order[(at + order.size() - 1) % order.size()]);
    }
}

TEST_F(KeysTest, EachArrowReachesTheNearestClickableThatWay) {
    for (const ScreenCase& c : screen_cases()) {
        for (auto [arrow, to] : c.arrows) {
            SCOPED_TRACE(std::string(c.name) + ", " + SDL_GetKeyName(arrow));
            OPEN_CASE(c);
            key(arrow);  // shows the ring where the focus is
            EXPECT_EQ(focused(), c.main);
            key(arrow);
            EXPECT_EQ(focused(), to);
        }
    }
}

TEST_F(KeysTest, TheControllerDrivesTheSameTable) {
    plug_pad();
    for (const ScreenCase& c : screen_cases()) {
        for (auto [arrow, to] : c.arrows) {
            SCOPED_TRACE(std::string(c.name) + ", pad " + SDL_GetKeyName(arrow));
            OPEN_CASE(c);
            tap(dpad_for(arrow));
            EXPECT_TRUE(ring_shown());
            EXPECT_EQ(focused(), c.main);
            tap(dpad_for(arrow));
            EXPECT_EQ(focused(), to);
        }
    }
    // A presses the focused clickable: on the message dialog, OK.
    ScreenCase message = screen_cases().back();
    OPEN_CASE(message);
    tap(SDL_CONTROLLER_BUTTON_A);  // a dialog's press acts at once
    EXPECT_EQ(L.modal, Modal::NONE);
}

TEST_F(KeysTest, EscapeAndBGoBackAndNotWhileAJobRuns) {
    struct Case {
        const char* what;
        std::function<void()> open;
        Screen screen;
        Modal modal;
    } cases[] = {
        {"dialog over options", [&] { start_installed(kInstalled); L.screen = Screen::OPTIONS; L.modal = Modal::UNINSTALL_CONFIRM; },
         Screen::OPTIONS, Modal::NONE},
        {"changelog from UPDATES", [&] { start_installed(kInstalled); L.screen = Screen::CHANGELOG; L.previous_screen = Screen::UPDATES; },
         Screen::UPDATES, Modal::NONE},
        {"changelog from PLAY", [&] { start_installed(kInstalled); L.screen = Screen::CHANGELOG; L.previous_screen = Screen::PLAY; },
         Screen::PLAY, Modal::NONE},
        {"options", [&] { start_installed(kInstalled); L.screen = Screen::OPTIONS; }, Screen::PLAY, Modal::NONE},
        {"updates", [&] { start_installed(kInstalled); L.screen = Screen::UPDATES; L.update_prompt_done = true; },
         Screen::PLAY, Modal::NONE},
        {"a job running", [&] { L.screen = Screen::PROGRESS; set_job(JOB_INSTALL, JOB_RUNNING, 1, 0.3); },
         Screen::PROGRESS, Modal::NONE},
        {"a failed first install", [&] { L.installed = false; L.screen = Screen::PROGRESS; set_job(JOB_INSTALL, JOB_FAILED, 1, 0.3); },
         Screen::SETUP, Modal::NONE},
    };
    plug_pad();
    for (bool by_pad : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (by_pad ? ", B" : ", Escape"));
            start_fresh();
            set_catalogue(CATALOGUE_READY, releases({"1.1.0"}));
            c.open();
            frame();
            if (by_pad) tap(SDL_CONTROLLER_BUTTON_B);
            else key(SDLK_ESCAPE);
            EXPECT_EQ(L.screen, c.screen);
            EXPECT_EQ(L.modal, c.modal);
        }
    }
}

TEST_F(KeysTest, ANewScreenFocusesItsMainActionAndADialogGivesTheFocusBack) {
    start_installed("installed=1\nversion=1.0.0\n");
    set_catalogue(CATALOGUE_READY, releases({"1.1.0", "1.0.0"}));
    L.update_prompt_done = true;
    frame();
    key(SDLK_TAB);
    key(SDLK_TAB, KMOD_LSHIFT);
    ASSERT_EQ(focused(), Place(58, 348));  // FULL CHANGELOG, before PLAY
    key(SDLK_RETURN);
    frame();
    EXPECT_EQ(L.screen, Screen::CHANGELOG);
    EXPECT_EQ(focused(), Place(40, 192));  // the installed version's row, selected
    EXPECT_TRUE(ring_shown());
    key(SDLK_ESCAPE);
    EXPECT_EQ(focused(), Place(624, 244));  // PLAY

    L.screen = Screen::OPTIONS;
    L.options_page = 5;
    frame();
    for (int i = 0; i < 30 && !(focused().second == 394 && focused().first > 600); i++) key(SDLK_TAB);
    Place uninstall = focused();
    ASSERT_EQ(uninstall.second, 394) << "UNINSTALL not reached";
    key(SDLK_SPACE);
    ASSERT_EQ(L.modal, Modal::UNINSTALL_CONFIRM);
    frame();
    EXPECT_EQ(focused(), Place(424, 327));  // CANCEL, the safe choice
    key(SDLK_ESCAPE);
    frame();
    EXPECT_EQ(L.modal, Modal::NONE);
    EXPECT_EQ(focused(), uninstall);
}

TEST_F(KeysTest, AMainActionThatAppearsLaterTakesTheFocusUntilTheFirstMove) {
    setup_set_disk_probe(&GOOD_DISK);
    launcher_choose_rom(&L, test_rom_path().c_str());
    set_catalogue(CATALOGUE_FETCHING);
    frame();
    key(SDLK_TAB);
    EXPECT_EQ(focused(), Place(668, 192));  // INSTALL is still disabled: the first clickable, BROWSE
    set_catalogue(CATALOGUE_READY, releases({"1.1.0"}));
    frame();
    EXPECT_EQ(focused(), Place(678, 452));  // INSTALL
    key(SDLK_UP);
    set_catalogue(CATALOGUE_FETCHING);
    frame();
    set_catalogue(CATALOGUE_READY, releases({"1.1.0"}));
    frame();
    EXPECT_EQ(focused(), Place(816, 354));  // moved by hand: it stays on CHANGE
}

TEST_F(KeysTest, OptionRowsStepWithLeftAndRightAndEnterStepsForward) {
    start_installed(kInstalled, "window_scale=3\n");
    L.screen = Screen::OPTIONS;
    frame();
    key(SDLK_TAB);     // the DISPLAY tab
    key(SDLK_RIGHT);   // Fullscreen
    key(SDLK_DOWN);    // Window size
    ASSERT_EQ(focused(), Place(281, 188));
    key(SDLK_RIGHT);
    EXPECT_NE(file("port_settings.cfg").find("window_scale=4\n"), std::string::npos);
    key(SDLK_LEFT);
    key(SDLK_LEFT);
    EXPECT_NE(file("port_settings.cfg").find("window_scale=2\n"), std::string::npos);
    key(SDLK_RETURN);
    EXPECT_NE(file("port_settings.cfg").find("window_scale=3\n"), std::string::npos);
    EXPECT_EQ(focused(), Place(281, 188));  // stepping kept the focus on the row
    key(SDLK_UP);
    EXPECT_EQ(focused(), Place(281, 150));
}

TEST_F(KeysTest, TheControlsPageCapturesTheNextKeyAndEscapeOrBCancels) {
    start_installed(kInstalled);
    L.screen = Screen::OPTIONS;
    L.options_page = 4;
    frame();
    key(SDLK_TAB);
    key(SDLK_RIGHT);  // the last binding row, R / Peel out
    ASSERT_EQ(focused(), Place(281, 340));
    key(SDLK_RETURN);
    EXPECT_EQ(L.capture_key_slot, 6);
    key(SDLK_TAB);  // the next key is the binding, whatever it is
    EXPECT_EQ(L.capture_key_slot, 0);
    EXPECT_NE(file("port_settings.cfg").find("bind_key_5=9\n"), std::string::npos);
    EXPECT_EQ(focused(), Place(281, 340));  // and it moved nothing
    key(SDLK_LEFT);  // Left on a binding row starts a capture too
    EXPECT_EQ(L.capture_key_slot, 6);
    key(SDLK_ESCAPE);
    EXPECT_EQ(L.capture_key_slot, 0);
    EXPECT_EQ(L.screen, Screen::OPTIONS);
    EXPECT_NE(file("port_settings.cfg").find("bind_key_5=9\n"), std::string::npos);

    plug_pad();
    tap(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(L.capture_key_slot, 6);
    tap(SDL_CONTROLLER_BUTTON_DPAD_UP);  // pad buttons are no bindings
    EXPECT_EQ(L.capture_key_slot, 6);
    tap(SDL_CONTROLLER_BUTTON_B);
    EXPECT_EQ(L.capture_key_slot, 0);
    EXPECT_EQ(L.screen, Screen::OPTIONS);
}

TEST_F(KeysTest, PageKeysPageTheChangelogAndTheLog) {
    start_installed(kInstalled);
    std::string long_notes;
    for (int i = 0; i < 40; i++) long_notes += "- Item " + std::to_string(i) + "\n";
    set_catalogue(CATALOGUE_READY, {{"1.1.0", long_notes}, {"1.0.0", ""}});
    float T = changelog_release_card(&g_catalogue.releases[0], 294, 0, false) + 14 +
              changelog_release_card(&g_catalogue.releases[1], 294, 0, false) + 14;
    L.screen = Screen::CHANGELOG;
    frame();
    float view = changelog_view_height();
    ASSERT_GT(T, 3 * view);
    key(SDLK_PAGEDOWN);
    EXPECT_FLOAT_EQ(L.changelog_scroll, view);
    key(SDLK_END);
    EXPECT_FLOAT_EQ(L.changelog_scroll, T - view);
    key(SDLK_PAGEUP);
    EXPECT_FLOAT_EQ(L.changelog_scroll, T - 2 * view);
    key(SDLK_HOME);
    EXPECT_FLOAT_EQ(L.changelog_scroll, 0);

    std::vector<std::string> log;
    for (int i = 0; i < 40; i++) log.push_back("line " + std::to_string(i));
    L.screen = Screen::PROGRESS;
    set_job(JOB_INSTALL, JOB_RUNNING, 3, 0.6, log);
    L.show_details = true;
    frame();
    int most = progress_first_log_line(40);  // the newest page's first line: back to the oldest
    int page = 40 - most;                    // the lines the panel shows
    ASSERT_GT(most, page);
    struct Step { SDL_Keycode key; int back; } steps[] = {
        {SDLK_PAGEUP, page}, {SDLK_PAGEUP, std::min(2 * page, most)}, {SDLK_END, 0}, {SDLK_HOME, most},
        {SDLK_PAGEDOWN, most - page}, {SDLK_PAGEDOWN, std::max(0, most - 2 * page)},
    };
    for (const Step& s : steps) {
        key(s.key);
        EXPECT_EQ(L.log_back, s.back) << SDL_GetKeyName(s.key);
    }
}

TEST_F(KeysTest, ShouldersTurnTheOptionsPagesAndStartPlaysOnThePlayTab) {
    start_installed(kInstalled);
    set_catalogue(CATALOGUE_READY, releases({"1.1.0"}));
    plug_pad();
    L.screen = Screen::OPTIONS;
    frame();
    tap(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    EXPECT_EQ(L.options_page, 1);
    tap(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    tap(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    EXPECT_EQ(L.options_page, 6);  // wraps
    tap(SDL_CONTROLLER_BUTTON_START);  // not the PLAY tab: nothing
    EXPECT_EQ(L.modal, Modal::NONE);
    L.screen = Screen::PLAY;
    frame();
    tap(SDL_CONTROLLER_BUTTON_START);  // PLAY, and no game is installed here
    EXPECT_EQ(L.modal, Modal::MESSAGE);
    EXPECT_STREQ(L.modal_title, "GAME NOT FOUND");
}

TEST_F(KeysTest, TheStickMovesPastItsDeadZoneRepeatsWhileHeldAndPadsComeAndGo) {
    start_installed(kInstalled);
    set_catalogue(CATALOGUE_READY, releases({"1.1.0"}));
    plug_pad();
    frame();
    pad->axis(SDL_CONTROLLER_AXIS_LEFTY, NAV_STICK_DEAD_ZONE - 2000);
    frame();
    EXPECT_FALSE(ring_shown());  // within the dead zone
    pad->axis(SDL_CONTROLLER_AXIS_LEFTY, 30000);
    frame();
    EXPECT_TRUE(ring_shown());
    EXPECT_EQ(focused(), Place(624, 244));
    pad->axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    frame();
    pad->axis(SDL_CONTROLLER_AXIS_LEFTY, 30000);
    frame();
    EXPECT_EQ(focused(), Place(634, 328));  // down once
    uint32_t end = SDL_GetTicks() + 5000;
    while (focused() == Place(634, 328) && SDL_GetTicks() < end) frame();
    EXPECT_EQ(focused(), Place(612, 392));  // held: down again
    pad->axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    frame();
    EXPECT_EQ(nav_next_tick_ms(SDL_GetTicks()), -1);  // released: no more repeats

    pad->unplug();
    for (int i = 0; i < 200 && nav_controller_count() != 0; i++) frame();
    EXPECT_EQ(nav_controller_count(), 0);
    plug_pad();  // and back
}

TEST_F(KeysTest, TheMouseHidesTheRingAndTheNextKeyShowsItAgain) {
    start_installed(kInstalled);
    set_catalogue(CATALOGUE_READY, releases({"1.1.0"}));
    frame();
    auto gold_above_play = [&] { return shows_color(pixel(774, 240), COLOR_GOLD); };  // PLAY's ring, y 239 .. 241
    EXPECT_FALSE(gold_above_play());
    key(SDLK_TAB);
    EXPECT_TRUE(gold_above_play());
    SDL_Event still{};
    still.type = SDL_MOUSEMOTION;  // a window appearing under a pointer that did not move
    launcher_handle_event(&L, &still);
    frame();
    EXPECT_TRUE(gold_above_play());
    SDL_Event moved{};
    moved.type = SDL_MOUSEMOTION;
    moved.motion.xrel = 3;
    launcher_handle_event(&L, &moved);
    frame();
    EXPECT_FALSE(gold_above_play());
    key(SDLK_DOWN);  // shows it where it was, and does not move it
    EXPECT_TRUE(gold_above_play());
}

}  // namespace
