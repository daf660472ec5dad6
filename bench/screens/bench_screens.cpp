// screens: the CPU time of one frame of each screen on the software renderer
// with warm caches (glyph atlases and icons built by the warm-up frames),
// drawn by the launcher's own frame, against the floor of the renderer: a
// frame that only clears and presents. Both are timed as the launcher draws
// them, each frame after the pacing wait that follows the one before (the
// processor's caches are as cold for the one as for the other), and each
// figure is the median of five batches of frames. At 960 x 540 and 1920 x 1080, with
// the video drawn as the launcher draws it (a new frame for every frame, as
// at the video's rate: the frame for a new video frame alone, and as
// "video-redraw" the whole frame drawn again as after any input) and without
// (video off). Prints one line per screen and case, with its budget (times
// the floor):
// "screens-SIZE-VIDEO-NAME: ours <ms> ms, floor <ms> ms, ratio <r>, budget <b>".
// With ONLY, just the lines whose name holds it (as to profile one case).
//
//   bench_screens TEMP_DIR [FRAMES [ONLY]]
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "core/frame_pace.h"
#include "core/launcher.h"
#include "media/video.h"
#include "install/install.h"
#include "net/catalogue.h"
#include "support/ui_harness.h"
#include "ui/icons.h"
#include "ui/screens/screens.h"

namespace fs = std::filesystem;

namespace {

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// CPU milliseconds per frame of draw, after warm-up frames: the median of
// five batches (a batch can meet a busy neighbour). draw ends with the
// launcher's pacing wait, as launcher_frame does.
double per_frame(const std::function<void()>& draw, int frames) {
    for (int i = 0; i < 30; i++) draw();
    constexpr int BATCHES = 5;
    int batch = frames / BATCHES > 0 ? frames / BATCHES : 1;
    double ms[BATCHES];
    for (double& m : ms) {
        double start = cpu_ms();
        for (int i = 0; i < batch; i++) draw();
        m = (cpu_ms() - start) / batch;
    }
    std::sort(ms, ms + BATCHES);
    return ms[BATCHES / 2];
}

std::string g_notes[4] = {
    "## Highlights\n- Boost gauge on the HUD, left or right\n- Drop dash and peel out can be switched off\n"
    "## Fixes\n- Music no longer stops after the title screen\n",
    "## Highlights\n- Widescreen camera that follows the **action**\n- Scanlines and an LCD grid\n\n## Fixes\n"
    "- Saves are kept when the game folder moves\n",
    "## Highlights\n- Speedometer in three styles\n\nA small release between two big ones.\n",
    "",
};

void fill_catalogue() {
    const char* versions[4] = {"1.3.0", "1.2.0", "1.1.0", "1.0.0"};
    catalogue_lock();
    for (int i = 0; i < 4; i++) {
        Release& r = g_catalogue.releases[i];
        r = Release{};
        parse_version(versions[i], &r.version);
        text_copy(r.version_text, versions[i]);
        text_copy(r.published, "2026-01-02");
        r.notes = g_notes[i].data();
    }
    g_catalogue.count = 4;
    g_catalogue.generation++;
    catalogue_unlock();
    g_catalogue.state.store(CATALOGUE_READY);
}

// The longest changelog a catalogue holds: 40 releases of 300 lines each.
std::vector<std::string> g_long_notes;

void fill_long_catalogue() {
    g_long_notes.assign(MAX_RELEASES, std::string());
    catalogue_lock();
    for (int i = 0; i < MAX_RELEASES; i++) {
        std::string& notes = g_long_notes[size_t(i)];
        for (int line = 0; line < 300; line++) {
            if (line % 30 == 0) notes += "## Section " + std::to_string(line / 30) + "\n";
            else if (line % 30 == 29) notes += "\n";
            else notes += "- A **change** of this release, see [the page](https://example.invalid/" + std::to_string(line) + ")\n";
        }
        Release& r = g_catalogue.releases[i];
        r = Release{};
        r.version = Version{1, MAX_RELEASES - i, 0};
        text_format(r.version_text, "1.%d.0", MAX_RELEASES - i);
        text_copy(r.published, "2026-01-02");
        r.notes = notes.data();
    }
    g_catalogue.count = MAX_RELEASES;
    g_catalogue.generation++;
    catalogue_unlock();
    g_catalogue.state.store(CATALOGUE_READY);
}

// A new video frame, as the decoder delivers it: a decoded frame (a buffer
// of its own) trades places with the one shown.
unsigned char* g_spare_frame;

void deliver_video_frame() {
    SDL_LockMutex(g_video.mutex);
    std::swap(g_video.frame, g_spare_frame);
    g_video.ready = 1;
    SDL_UnlockMutex(g_video.mutex);
}

void fill_job() {
    InstallJob& J = g_install_job;
    if (!J.mutex) J.mutex = SDL_CreateMutex();
    J.kind = JOB_INSTALL;
    J.step_count = 5;
    const char* titles[5] = {"Preparing the compiler", "Downloading the Vorlix code",
                             "Extracting graphics, music and sound from your ROM", "Compiling the game", "Finishing up"};
    for (int i = 0; i < 5; i++) text_copy(J.step_titles[i], titles[i]);
    J.step_index = 3;
    J.overall_fraction = 0.62;
    text_copy(J.status_text, titles[3]);
    J.start_ticks.store(SDL_GetTicks());
    J.state.store(JOB_RUNNING);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: bench_screens TEMP_DIR [FRAMES [ONLY]]\n");
        return 2;
    }
    int frames = argc > 2 ? atoi(argv[2]) : 200;
    const char* only = argc > 3 ? argv[3] : "";
    auto wanted = [&](const std::string& name) { return name.find(only) != std::string::npos; };
    fs::path dir = fs::path(argv[1]) / "bench-screens";
    fs::create_directories(dir / "launcher");
    FILE* f = fopen((dir / "launcher" / "launcher.cfg").c_str(), "wb");
    if (!f) return 1;
    fputs("installed=1\nversion=1.1.0\n", f);
    fclose(f);

    struct Size {
        int w, h;
        const char* name;
        double video_budget, still_budget;
    } sizes[] = {{960, 540, "540", 15, 7}, {1920, 1080, "1080", 20, 7}};
    struct Case {
        const char* name;
        Screen screen;
        Modal modal;
    } cases[] = {
        {"setup", Screen::SETUP, Modal::NONE},         {"progress", Screen::PROGRESS, Modal::NONE},
        {"play", Screen::PLAY, Modal::NONE},           {"updates", Screen::UPDATES, Modal::NONE},
        {"changelog", Screen::CHANGELOG, Modal::NONE}, {"options", Screen::OPTIONS, Modal::NONE},
        {"dialog", Screen::OPTIONS, Modal::UNINSTALL_CONFIRM},
    };
    Launcher& L = g_launcher;
    std::string exe = (dir / "Vorlix Launcher").string();
    for (const Size& size : sizes) {
        if (!ui_harness_open(size.w, size.h)) return 1;
        SDL_ShowWindow(g_ui.window);  // the frame draws nothing for a hidden window
        const char* args[] = {"launcher"};
        launcher_init_state(&L, 1, const_cast<char**>(args), exe.c_str());
        L.renderer = g_ui.renderer;
        L.window = g_ui.window;
        EmbeddedAsset logo = ui_embedded_logo(), sprite = ui_embedded_sprite();
        L.logo_texture = load_png_texture(logo.data, logo.size, 0);
        L.sprite_texture = load_png_texture(sprite.data, sprite.size, 1);
        // The video texture as the launcher makes it, fed a new frame (a
        // gradient) before every frame drawn.
        L.video_texture = SDL_CreateTexture(L.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, DESIGN_W,
                                            DESIGN_H);
        SDL_SetTextureBlendMode(L.video_texture, SDL_BLENDMODE_NONE);
        float s = g_ui.ui_scale;
        SDL_SetTextureScaleMode(L.video_texture, s == (float)(int)s ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        g_ui.video_texture = L.video_texture;
        g_ui.video_on = &L.video_on;
        g_ui.video_upload = video_upload_frame;
        g_ui.video_take = video_trade_frame;
        if (!g_video.mutex) g_video.mutex = SDL_CreateMutex();
        g_video.width = DESIGN_W;
        g_video.height = DESIGN_H;
        for (unsigned char** frame : {&g_video.frame, &g_spare_frame}) {
            free(*frame);
            *frame = static_cast<unsigned char*>(malloc(size_t(DESIGN_W) * DESIGN_H * 4));
            for (size_t i = 0; i < size_t(DESIGN_W) * DESIGN_H * 4; i++) (*frame)[i] = (unsigned char)(i * 7 / 4096);
        }
        L.update_prompt_done = true;
        fill_catalogue();
        fill_job();

        FramePacer pacer;
        double floor = per_frame(
            [&] {
                ui_begin_frame();
                SDL_SetRenderDrawColor(L.renderer, 5, 10, 31, 255);
                SDL_RenderClear(L.renderer);
                ui_end_frame();
                SDL_RenderPresent(L.renderer);
                frame_pace_wait(&pacer);
            },
            frames);
        launcher_choose_rom(&L, (dir / "launcher" / "launcher.cfg").c_str());
        for (int video = 1; video >= 0; video--) {
            L.video_on = video;
            for (const Case& c : cases) {
                L.screen = c.screen;
                L.modal = c.modal;
                L.installed = c.screen != Screen::SETUP;
                ui_request_redraw();  // the screen changed
                std::string name = std::string("screens-") + size.name + (video ? "-video-" : "-still-") + c.name;
                std::string redraw_name = std::string("screens-") + size.name + "-video-redraw-" + c.name;
                bool want_redraw = video && wanted(redraw_name);
                if (!wanted(name) && !want_redraw) continue;
                // As at the video's rate with nothing else changing: the frame
                // the launcher draws for a new video frame alone.
                double budget = video ? size.video_budget : size.still_budget;
                if (wanted(name)) {
                    double ms = per_frame(
                        [&] {
                            deliver_video_frame();
                            launcher_frame(&L);
                        },
                        frames);
                    printf("%s: ours %.3f ms, floor %.3f ms, ratio %.2f, budget %.0f\n", name.c_str(), ms, floor,
                           ms / floor, budget);
                }
                if (!want_redraw) continue;
                // The whole frame, as after any input, with a new video frame too.
                double ms = per_frame(
                    [&] {
                        deliver_video_frame();
                        ui_request_redraw();
                        launcher_frame(&L);
                    },
                    frames);
                printf("%s: ours %.3f ms, floor %.3f ms, ratio %.2f, budget %.0f\n", redraw_name.c_str(), ms, floor,
                       ms / floor, budget);
            }
        }
        // The changelog of the longest catalogue, without video.
        std::string long_name = std::string("screens-") + size.name + "-still-changelog-40x300";
        if (wanted(long_name)) {
            fill_long_catalogue();
            L.screen = Screen::CHANGELOG;
            L.modal = Modal::NONE;
            L.changelog_selected = 0;
            L.changelog_scroll = 0;
            ui_request_redraw();
            double ms = per_frame([&] { launcher_frame(&L); }, frames / 4 > 0 ? frames / 4 : 1);
            printf("%s: ours %.3f ms, floor %.3f ms, ratio %.2f, budget %.0f\n", long_name.c_str(), ms, floor,
                   ms / floor, size.still_budget);
            fill_catalogue();
        }
        g_ui.video_texture = nullptr;
        g_ui.video_on = nullptr;
        g_ui.video_upload = nullptr;
        g_ui.video_take = nullptr;
        ui_harness_close();
    }
    fs::remove_all(dir);
    return 0;
}
