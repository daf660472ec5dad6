// screens: the CPU time of one frame of each screen at 1920 x 1080 on the
// software renderer with warm caches (glyph atlases and icons built by the
// warm-up frames), drawn by the launcher's own frame, against the floor of
// the renderer: a frame that only clears and presents. Prints one line per
// screen: "screens-NAME: ours <ms> ms, floor <ms> ms, ratio <r>".
//
//   bench_screens TEMP_DIR [FRAMES]
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/launcher.h"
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

// CPU milliseconds per frame of draw, after warm-up frames.
double per_frame(const std::function<void()>& draw, int frames) {
    for (int i = 0; i < 30; i++) draw();
    double start = cpu_ms();
    for (int i = 0; i < frames; i++) draw();
    return (cpu_ms() - start) / frames;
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
    catalogue_unlock();
    g_catalogue.state.store(CATALOGUE_READY);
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
        fprintf(stderr, "usage: bench_screens TEMP_DIR [FRAMES]\n");
        return 2;
    }
    int frames = argc > 2 ? atoi(argv[2]) : 200;
    fs::path dir = fs::path(argv[1]) / "bench-screens";
    fs::create_directories(dir / "launcher");
    FILE* f = fopen((dir / "launcher" / "launcher.cfg").c_str(), "wb");
    if (!f) return 1;
    fputs("installed=1\nversion=1.1.0\n", f);
    fclose(f);

    if (!ui_harness_open(1920, 1080)) return 1;
    SDL_ShowWindow(g_ui.window);  // the frame draws nothing for a hidden window
    Launcher& L = g_launcher;
    std::string exe = (dir / "Vorlix Launcher").string();
    const char* args[] = {"launcher"};
    launcher_init_state(&L, 1, const_cast<char**>(args), exe.c_str());
    L.renderer = g_ui.renderer;
    L.window = g_ui.window;
    EmbeddedAsset logo = ui_embedded_logo(), sprite = ui_embedded_sprite();
    L.logo_texture = load_png_texture(logo.data, logo.size, 0);
    L.sprite_texture = load_png_texture(sprite.data, sprite.size, 1);
    L.update_prompt_done = true;
    fill_catalogue();
    fill_job();

    double floor = per_frame(
        [&] {
            ui_begin_frame();
            SDL_SetRenderDrawColor(L.renderer, 5, 10, 31, 255);
            SDL_RenderClear(L.renderer);
            ui_end_frame();
            SDL_RenderPresent(L.renderer);
        },
        frames);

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
    launcher_choose_rom(&L, (dir / "launcher" / "launcher.cfg").c_str());
    for (const Case& c : cases) {
        L.screen = c.screen;
        L.modal = c.modal;
        L.installed = c.screen != Screen::SETUP;
        double ms = per_frame([&] { launcher_frame(&L); }, frames);
        printf("screens-%s: ours %.3f ms, floor %.3f ms, ratio %.2f\n", c.name, ms, floor, ms / floor);
    }
    ui_harness_close();
    fs::remove_all(dir);
    return 0;
}
