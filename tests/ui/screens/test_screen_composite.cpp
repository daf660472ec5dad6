// Whole frames with the video on, composed over it (the interface drawn into
// a layer of its own, ui.h): for each screen that shows the video, at a
// scale of 1 and of 2, the composed frame is the one SDL's own calls compose
// (pixel for pixel) and the directly drawn frame within the four levels the
// composition allows.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "base/text.h"
#include "media/video.h"
#include "screen_fixture.h"
#include "ui/icons.h"

namespace {

class Composite : public ScreenTest {
protected:
    void TearDown() override {
        g_ui.sdl_only = false;
        g_ui.video_texture = nullptr;
        g_ui.video_on = nullptr;
        g_ui.video_take = nullptr;
        g_ui.video_upload = nullptr;
        if (video_) SDL_DestroyTexture(video_);
        ScreenTest::TearDown();
    }

    // The launcher at out_w x out_h with the video on: a texture as the
    // launcher makes it and a decoder frame with every level in it.
    void open(int out_w, int out_h) {
        ASSERT_TRUE(ui_harness_open(out_w, out_h));
        SDL_ShowWindow(g_ui.window);
        ui_update_layout();
        start_installed("installed=1\nversion=1.0.0\n");
        L.update_prompt_done = true;
        video_ = SDL_CreateTexture(g_ui.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, DESIGN_W, DESIGN_H);
        ASSERT_NE(video_, nullptr);
        SDL_SetTextureBlendMode(video_, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(video_, SDL_ScaleModeNearest);  // as the launcher sets it at a whole scale
        L.video_texture = video_;
        L.video_on = 1;
        g_ui.video_texture = video_;
        g_ui.video_on = &L.video_on;
        if (!g_video.mutex) g_video.mutex = SDL_CreateMutex();
        free(g_video.frame);
        g_video.width = DESIGN_W;
        g_video.height = DESIGN_H;
        g_video.frame = static_cast<unsigned char*>(malloc(size_t(DESIGN_W) * DESIGN_H * 4));
        gradient_.resize(size_t(DESIGN_W) * DESIGN_H);
        for (size_t i = 0; i < gradient_.size(); i++) {
            uint32_t x = uint32_t(i % DESIGN_W), y = uint32_t(i / DESIGN_W);
            gradient_[i] = (x * 255 / (DESIGN_W - 1)) << 16 | (y * 255 / (DESIGN_H - 1)) << 8 | ((x ^ y) & 255);
        }
    }

    // One whole frame of the state as it is: composed (through the raster
    // path, or with sdl_only through SDL's calls alone), or drawn directly.
    std::vector<unsigned char> draw(bool composed, bool sdl_only) {
        g_ui.sdl_only = sdl_only;
        g_ui.video_take = composed ? video_trade_frame : nullptr;
        SDL_LockMutex(g_video.mutex);  // the decoder delivers the frame (into the buffer the last trade left)
        memcpy(g_video.frame, gradient_.data(), gradient_.size() * 4);
        g_video.ready = 1;
        SDL_UpdateTexture(video_, nullptr, g_video.frame, DESIGN_W * 4);  // what a direct frame shows
        SDL_UnlockMutex(g_video.mutex);
        ui_request_redraw();
        frame();
        g_ui.sdl_only = false;
        int w = 0, h = 0;
        return ui_harness_rgba(&w, &h);
    }

    SDL_Texture* video_ = nullptr;
    std::vector<uint32_t> gradient_;  // the decoder's frame
};

TEST_F(Composite, AComposedRedrawIsSdlsComposedFrameAndTheDirectFrameWithinRounding) {
    struct Case {
        const char* name;
        std::function<void()> state;
    } cases[] = {
        {"setup", [this] { L.screen = Screen::SETUP; }},
        {"progress",
         [this] {
             L.screen = Screen::PROGRESS;
             set_job(JOB_INSTALL, JOB_RUNNING, 3, 0.62, {"gcc -O2 -c src/stage.c", "ld -o game.exe"});
             L.show_details = true;
         }},
        {"play, an update ready", [this] { L.screen = Screen::PLAY; }},
        {"play, the pointer on PLAY",
         [this] {
             L.screen = Screen::PLAY;
             hover(774, 279);
         }},
        {"updates", [this] { L.screen = Screen::UPDATES; }},
        {"changelog", [this] { L.screen = Screen::CHANGELOG; }},
        {"options", [this] { L.screen = Screen::OPTIONS; }},
        {"a dialog over the options",
         [this] {
             L.screen = Screen::OPTIONS;
             L.modal = Modal::UNINSTALL_CONFIRM;
         }},
    };
    struct Size {
        int w, h;
    } sizes[] = {{960, 540}, {1920, 1080}};
    for (const Size& size : sizes) {
        open(size.w, size.h);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h) + ", " + c.name);
            L.modal = Modal::NONE;
            ui_harness_pointer(-100, -100);
            set_catalogue(CATALOGUE_READY, {{"1.3.0", "## Highlights\n- Boost gauge on the HUD\n- Drop dash\n"},
                                            {"1.0.0", "- The first release\n"}});
            c.state();
            frame();  // what the state's first frame changes (prompts, focus) settles
            std::vector<unsigned char> composed = draw(true, false);
            EXPECT_EQ(composed, draw(true, true)) << "the layer drawn in memory is not the one SDL draws";
            std::vector<unsigned char> direct = draw(false, false);
            long worst = 0;
            EXPECT_EQ(ui_harness_odd_pixels(composed, direct, 4, &worst), 0) << "worst " << worst;
        }
    }
}

}  // namespace
