// Frames only when something changed: which events and changes make the next
// pass of the loop draw, that the frame the loop leaves on screen when it goes
// idle is the one the current state draws, and the renderer choice. On SDL's
// offscreen video driver with the software renderer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/launcher.h"
#include "install/install.h"
#include "media/video.h"
#include "net/catalogue.h"
#include "support/test_support.h"
#include "ui/icons.h"
#include "ui/text.h"
#include "ui/ui.h"

namespace fs = std::filesystem;

namespace {

class Frames : public ::testing::Test {
protected:
    void SetUp() override {
        exe = t.path + "\\Vorlix Launcher.exe";
        write_bytes(t / "Vorlix Launcher.exe", "MZ");
        fs::create_directories(t / "launcher");
        write_bytes(t / "launcher/launcher.cfg", "installed=1\nversion=1.0.0\nvideo=1\ncheck_updates=0\n");
        const char* args[] = {"launcher"};
        launcher_init_state(&g_launcher, 1, const_cast<char**>(args), exe.c_str());
        ASSERT_EQ(launcher_init_window(&g_launcher), 0) << SDL_GetError();
        g_ui.read_mouse = pointer;  // the pointer stays where the test puts it
        g_pointer_x = g_pointer_y = -100;
        // A video frame of one colour stands in for the decoder.
        if (!g_video.mutex) g_video.mutex = SDL_CreateMutex();
        free(g_video.frame);
        g_video.width = DESIGN_W;
        g_video.height = DESIGN_H;
        g_video.frame = static_cast<unsigned char*>(calloc(size_t(DESIGN_W) * DESIGN_H, 4));
        g_video.ready = 0;
        g_install_job.state.store(JOB_DONE);
        g_catalogue.state.store(CATALOGUE_IDLE);
    }
    void TearDown() override {
        g_ui.read_mouse = nullptr;
        g_install_job.state.store(JOB_DONE);
        g_install_job.kind = JOB_INSTALL;
        g_launcher.screen = Screen::PLAY;
        launcher_shutdown(&g_launcher);
        g_glyph_cache = GlyphCache{};
        g_icon_cache = IconCache{};
        SDL_LockMutex(g_video.mutex);
        g_video.ready = 0;
        SDL_UnlockMutex(g_video.mutex);
    }

    // Passes until the loop has nothing left to draw (a pass that waited).
    void settle() {
        for (int i = 0; i < 200; i++) {
            if (launcher_pass(&g_launcher, 0) == LauncherPass::WAITED) return;
        }
        ADD_FAILURE() << "the loop never went idle";
    }
    // Flag: a frame is drawn within ms milliseconds (ms = 0: before the loop
    // first waits), nothing else changing meanwhile.
    bool draws_within(uint32_t ms) {
        uint32_t end = SDL_GetTicks() + ms;
        for (int i = 0; i < 10000; i++) {
            int32_t left = static_cast<int32_t>(end - SDL_GetTicks());
            LauncherPass p = launcher_pass(&g_launcher, left > 0 ? static_cast<uint32_t>(left) : 0);
            if (p == LauncherPass::FRAME) return true;
            if (p == LauncherPass::WAITED && left <= 0) return false;
        }
        return false;
    }
    void video_frame(uint8_t value) {
        SDL_LockMutex(g_video.mutex);
        memset(g_video.frame, value, size_t(DESIGN_W) * DESIGN_H * 4);
        g_video.ready = 1;
        SDL_UnlockMutex(g_video.mutex);
    }
    std::vector<uint32_t> pixels() {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(g_launcher.renderer, &w, &h);
        std::vector<uint32_t> px(size_t(w) * h);
        SDL_RenderReadPixels(g_launcher.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4);
        return px;
    }
    static uint32_t pointer(int* x, int* y) {
        *x = g_pointer_x;
        *y = g_pointer_y;
        return 0;
    }
    static inline int g_pointer_x, g_pointer_y;
    TempDir t;
    std::string exe;
};

SDL_Event window_event(uint8_t which, int a = 0, int b = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = which;
    e.window.data1 = a;
    e.window.data2 = b;
    return e;
}

}  // namespace

// Each change, from a loop with nothing left to draw: whether the next
// passes draw, and how soon at the latest.
TEST_F(Frames, WhatMakesTheNextPassDraw) {
    Launcher& L = g_launcher;
    struct Case {
        const char* name;
        std::function<void()> change;
        bool draws;
        uint32_t within_ms;
    } cases[] = {
        {"nothing at all", [] {}, false, 200},
        {"pointer moved",
         [] {
             SDL_Event e{};
             e.type = SDL_MOUSEMOTION;
             SDL_PushEvent(&e);
         },
         true, 0},
        {"key",
         [] {
             SDL_Event e{};
             e.type = SDL_KEYDOWN;
             e.key.keysym.sym = SDLK_a;
             SDL_PushEvent(&e);
         },
         true, 0},
        {"expose",
         [] {
             SDL_Event e = window_event(SDL_WINDOWEVENT_EXPOSED);
             SDL_PushEvent(&e);
         },
         true, 0},
        {"resize",
         [] {
             SDL_Event e = window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 960, 540);
             SDL_PushEvent(&e);
         },
         true, 0},
        {"new video frame", [this] { video_frame(0x40); }, true, 0},
        {"new video frame with video off",
         [this, &L] {
             L.video_on = 0;
             video_frame(0x40);
         },
         false, 200},
        {"catalogue ready", [] { g_catalogue.state.store(CATALOGUE_READY); }, true, 0},
        {"job ended", [] { g_install_job.state.store(JOB_FAILED); }, true, 0},
        {"toast shown", [&L] { launcher_toast(&L, "Saved"); }, true, 0},
    };
    for (const Case& c : cases) {
        L.video_on = 1;
        settle();
        c.change();
        EXPECT_EQ(draws_within(c.within_ms), c.draws) << c.name;
    }
}

// Timed changes draw at their time and not before; a running job's progress
// shows within one animation step.
TEST_F(Frames, TimedChangesDrawAtTheirTime) {
    Launcher& L = g_launcher;
    // On a loaded machine settling can outlast a short toast (its end then
    // drew during the settling): a longer one is tried until the toast
    // outlives the settling.
    for (uint32_t show_ms : {300u, 1000u, 3000u, 10000u}) {
        launcher_toast(&L, "Saved");
        L.toast_until_ms = SDL_GetTicks() + show_ms;
        settle();
        if (static_cast<int32_t>(L.toast_until_ms - SDL_GetTicks()) > 400) break;
    }
    ASSERT_GT(static_cast<int32_t>(L.toast_until_ms - SDL_GetTicks()), 300) << "settling outlasted every toast";
    EXPECT_FALSE(draws_within(100));  // the toast still shows: nothing to draw
    EXPECT_TRUE(draws_within(L.toast_until_ms - SDL_GetTicks() + 2000));  // its end
    settle();
    EXPECT_FALSE(draws_within(200));  // and then nothing

    InstallJob& job = g_install_job;
    if (!job.mutex) job.mutex = SDL_CreateMutex();
    job.kind = JOB_REPAIR;
    job.step_count = 1;
    job.step_index = 0;
    job.start_ticks.store(SDL_GetTicks());
    job.state.store(JOB_RUNNING);
    L.screen = Screen::PROGRESS;
    settle();
    SDL_LockMutex(job.mutex);
    job.overall_fraction = 0.5;
    SDL_UnlockMutex(job.mutex);
    EXPECT_TRUE(draws_within(2000)) << "progress shows without an event (one animation step when idle; room for a loaded machine)";
}

// After each kind of change the loop, once idle, leaves on screen exactly
// what the state draws now: nothing lags behind.
TEST_F(Frames, NothingOnScreenLagsBehindItsState) {
    Launcher& L = g_launcher;
    auto click_at = [](int x, int y) {
        g_pointer_x = x;
        g_pointer_y = y;
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    };
    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"a new video frame", [this] { video_frame(0x80); }},
        {"a toast", [&L] { launcher_toast(&L, "Couldn't save port_settings.cfg"); }},
        {"a click that opens the options screen", [&] { click_at(860, 35); }},  // the header's OPTIONS button
        {"Escape back to the PLAY tab",
         [] {
             SDL_Event e{};
             e.type = SDL_KEYDOWN;
             e.key.keysym.sym = SDLK_ESCAPE;
             SDL_PushEvent(&e);
         }},
        {"the pointer over a button", [] {
             g_pointer_x = 774;
             g_pointer_y = 279;
             SDL_Event e{};
             e.type = SDL_MOUSEMOTION;
             SDL_PushEvent(&e);
         }},
        {"the catalogue's answer", [] { g_catalogue.state.store(CATALOGUE_FAILED); }},
    };
    settle();
    for (const Case& c : cases) {
        std::vector<uint32_t> before = pixels();
        c.change();
        settle();
        std::vector<uint32_t> shown = pixels();
        EXPECT_NE(shown, before) << c.name << ": the change never reached the screen";
        launcher_frame(&L);  // what the state draws now
        EXPECT_EQ(shown, pixels()) << c.name;
        g_pointer_x = g_pointer_y = -100;
        settle();
    }
    EXPECT_EQ(L.screen, Screen::PLAY);
}

// A new video frame alone composes the video under the interface as it was
// drawn (the interface is not drawn again); with anything else due as well,
// the whole frame is drawn.
TEST_F(Frames, AVideoFrameAloneLeavesTheInterfaceAsItWas) {
    settle();
    std::vector<uint32_t> before = pixels();
    uint32_t drawn = g_ui.ui_frame;
    video_frame(0x60);
    SDL_Event wake{};  // as the decoder wakes the loop for it
    wake.type = launcher_video_wake_event();
    ASSERT_NE(wake.type, 0u);
    SDL_PushEvent(&wake);
    ASSERT_TRUE(draws_within(0));
    EXPECT_EQ(g_ui.ui_frame, drawn) << "the interface was drawn for a video frame alone";
    EXPECT_NE(pixels(), before) << "the new video frame is not on screen";
    settle();
    video_frame(0x20);
    ui_request_redraw();
    ASSERT_TRUE(draws_within(0));
    EXPECT_EQ(g_ui.ui_frame, drawn + 1) << "a request with the video frame draws the whole frame";
}

// ---- the renderer choice ------------------------------------------------------------------

TEST(RendererChoice, SoftwareRasterizersAreKnownByName) {
    struct Case {
        const char* description;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Google SwiftShader", true},
        {"Mesa DRI Intel(R) HD Graphics 620 (KBL GT2)", false},
        {"Software Rasterizer", true},
        {"Microsoft Basic Render Driver", true},
        {"GDI Generic", true},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui_rasterizer_is_software(c.description), c.software) << (c.description ? c.description : "null");
}
