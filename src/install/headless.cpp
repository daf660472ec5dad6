// The headless mode: the command line, the release, the job, its progress
// on standard output.
#include "install/headless.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/text.h"
#include "core/config.h"
#include "install/install.h"
#include "net/catalogue.h"
#include "platform/platform.h"
#include "rom/rom.h"

namespace {

struct Options {
    // JobKind starts at 1, so 0 stands for "no job named yet" and parse can spot a second job
    // switch with a plain truth test.
    int kind = 0;
    const char* rom = nullptr;
    const char* dir = nullptr;
    bool keep_save = false;
    bool dev = false;
};

constexpr const char* USAGE =
    "Usage: \"Vorlix Launcher\" --install --rom PATH --dir PATH | --update --dir PATH |\n"
    "       --repair --rom PATH --dir PATH | --uninstall --dir PATH [--keep-save]   (and --dev)";

// Returns 0 for an argument that names no job; callers use the result directly as a condition.
int kind_of(const char* arg) {
    if (strcmp(arg, "--install") == 0) return JOB_INSTALL;
    if (strcmp(arg, "--update") == 0) return JOB_UPDATE;
    if (strcmp(arg, "--repair") == 0) return JOB_REPAIR;
    if (strcmp(arg, "--uninstall") == 0) return JOB_UNINSTALL;
    return 0;
}

// 0, or -1 with a message on standard error.
int parse(int argc, char** argv, Options* o) {
    // Starts at 1 because argv[0] is the program. "--rom" or "--dir" as the very last argument has
    // no value to take, so it falls through to the unknown-argument error. The third character,
    // 'r' or 'd', picks the field.
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (int k = kind_of(a)) {
            // The comma operator drops fprintf's result, so parse returns -1 whatever was printed.
            // The same job switch given twice is refused too.
            if (o->kind) return fprintf(stderr, "Only one job at a time\n%s\n", USAGE), -1;
            o->kind = k;
        } else if ((strcmp(a, "--rom") == 0 || strcmp(a, "--dir") == 0) && i + 1 < argc) {
            (a[2] == 'r' ? o->rom : o->dir) = argv[++i];
        } else if (strcmp(a, "--keep-save") == 0) {
            o->keep_save = true;
        } else if (strcmp(a, "--dev") == 0) {
            o->dev = true;
        } else {
            return fprintf(stderr, "Unknown argument %s\n%s\n", a, USAGE), -1;
        }
    }
    if (!o->dir || !o->dir[0]) return fprintf(stderr, "--dir is missing\n%s\n", USAGE), -1;
    // Update and uninstall run without a ROM; one given anyway is still verified by headless_main.
    bool needs_rom = o->kind == JOB_INSTALL || o->kind == JOB_REPAIR;
    if (needs_rom && (!o->rom || !o->rom[0])) return fprintf(stderr, "--rom is missing\n%s\n", USAGE), -1;
    return 0;
}

// The game's installed version, or null when the folder holds no installed game.
bool read_installed(const char* dir, char (&version)[32]) {
    auto cfg = std::make_unique<LauncherConfig>();
    char path[JOB_PATH_SIZE];
    config_load(cfg.get(), path_join(path, sizeof path, dir, "launcher\\launcher.cfg") ? path : "");
    // Filled in even when the result is false, so version is a valid string ("0.0.0" without an
    // entry) for a first install too.
    text_copy(version, config_get_string(cfg.get(), "version", "0.0.0"));
    return config_get_int(cfg.get(), "installed", 0) != 0;
}

// Fetches the catalogue and copies the chosen release into the request.
// 0 when there is one (or none is needed), else -1 with the message printed.
int choose_release(const Options& o, const char* installed_version, bool need_release) {
    start_release_fetch();
    while (g_catalogue.state.load() == CATALOGUE_FETCHING) SDL_Delay(20);
    // Held until every field is copied out. Both branches below reach the single unlock, so don't
    // return in between.
    catalogue_lock();
    int rc = 0;
    // Without a release this is an error only when the job needs one. With a local source zip the
    // release fields simply keep their defaults.
    if (g_catalogue.state.load() != CATALOGUE_READY || g_catalogue.count == 0) {
        if (need_release) {
            fprintf(stderr, "%s\n", g_catalogue.error[0] ? g_catalogue.error : "No release to install was found on GitHub");
            rc = -1;
        }
    } else {
        // A repair looks for the release matching the installed version. When it isn't listed, and
        // for the other jobs, entry 0 is taken.
        int index = o.kind == JOB_REPAIR ? find_release(installed_version) : -1;
        const Release& r = g_catalogue.releases[index >= 0 ? index : 0];
        InstallJob& job = g_install_job;
        text_copy(job.source_url, r.source_url);
        text_copy(job.launcher_url, r.launcher_url);
        text_copy(job.release_version, r.version_text);
        // Drops the seven characters of a "sha256:" prefix, leaving 64 hex digits that fit
        // JOB_DIGEST_SIZE with the terminator.
        const char* digest = r.launcher_digest;
        if (strncmp(digest, "sha256:", 7) == 0) digest += 7;
        text_copy(job.launcher_sha256, digest);
        text_copy(job.launcher_signature_url, r.launcher_signature_url);
    }
    catalogue_unlock();
    return rc;
}

// Prints the step and percent lines while the job runs; passes a Ctrl+C on
// as a cancel. Returns the final state.
int watch(std::atomic<int>* interrupted) {
    // -1 lies below any real step or percent, so the first look already prints step 1 and the
    // starting percent.
    int shown_step = -1, shown_percent = -1;
    bool cancel_shown = false;
    for (;;) {
        // Read before the snapshot: once a final state is seen, the snapshot taken after it still
        // gets printed before the return. The other way round, the last steps could be missed.
        int state = g_install_job.state.load();
        if (interrupted->load() && !g_install_job.cancel_requested.load()) g_install_job.cancel_requested.store(1);
        JobSnapshot snap;
        job_snapshot(&snap);
        // step_index may equal step_count, so it is held to the last title. With no steps yet this
        // gives -1 and the loop prints nothing.
        int reached = snap.step_index < snap.step_count ? snap.step_index : snap.step_count - 1;
        while (shown_step < reached) {  // every step, also one that passed between two looks
            shown_step++;
            printf("[%d/%d] %s\n", shown_step + 1, snap.step_count, snap.step_titles[shown_step]);
        }
        // Truncated, not rounded: 0.999 shows as 99%, and 100% appears only at the full fraction.
        int percent = int(snap.overall_fraction * 100.0);
        if (percent != shown_percent) {
            shown_percent = percent;
            printf("%d%%\n", percent);
        }
        if (g_install_job.cancel_requested.load() && !cancel_shown) {
            cancel_shown = true;
            printf("Cancelling\n");
        }
        // Output to a pipe or file is normally block-buffered; without this a script would see the
        // progress late.
        fflush(stdout);
        if (state != JOB_RUNNING) return state;
        SDL_Delay(20);
    }
}

}  // namespace

bool headless_requested(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (kind_of(argv[i])) return true;
    return false;
}

int headless_main(int argc, char** argv, const char* exe_path) {
    // Comes before parse so that usage errors can reach the parent's console too.
    platform_attach_console();
    Options o;
    if (parse(argc, argv, &o) != 0) return HEADLESS_FAILED;

    char exe_dir[JOB_PATH_SIZE], version[32];
    if (!path_parent(exe_dir, sizeof exe_dir, exe_path)) text_copy(exe_dir, "");
    // Every path the job joins below the folder must fit: a cut one would be another folder.
    if (strlen(o.dir) >= JOB_PATH_SIZE) {
        fprintf(stderr, "Can't create %s\n", o.dir);
        return HEADLESS_FAILED;
    }
    bool installed = read_installed(o.dir, version);
    if (o.kind != JOB_INSTALL && !installed) {
        fprintf(stderr, "No installed game in %s\n", o.dir);
        return HEADLESS_FAILED;
    }
    if (o.rom && !verify_rom(o.rom, nullptr)) {
        fprintf(stderr, "This ROM is not Tarvelo (USA)\n");
        return HEADLESS_FAILED;
    }

    InstallJob& job = g_install_job;
    // Must precede the assignments below, since it clears the request.
    job_request_defaults(&job);
    text_copy(job.game_dir, o.dir);
    text_copy(job.launcher_path, exe_path);
    text_copy(job.rom_path, o.rom ? o.rom : "");
    job.keep_save = o.keep_save ? 1 : 0;
    if (o.kind != JOB_UNINSTALL) {
        if (!path_join(job.log_path, sizeof job.log_path, exe_dir, "Vorlix Launcher.log")) job.log_path[0] = '\0';
        char local[JOB_PATH_SIZE];
        if (o.dev && path_join(local, sizeof local, exe_dir, "vorlix_src_test.zip") && platform_path_exists(local))
            text_copy(job.local_source_zip, local);
        if (choose_release(o, version, !job.local_source_zip[0]) != 0) return HEADLESS_FAILED;
        // Equal versions end here as well: 1.4.0 installed and 1.4.0 offered compare as 0, and the
        // exit code is HEADLESS_DONE with no job started. An empty release_version skips the
        // check.
        if (o.kind == JOB_UPDATE && job.release_version[0]) {
            Version have{}, newest{};
            parse_version(version, &have);
            parse_version(job.release_version, &newest);
            if (compare_versions(newest, have) <= 0) {
                printf("Tarvelo Vorlix %s is installed, the newest release\n", version);
                return HEADLESS_DONE;
            }
        }
    }

    // Set up before the job starts, so an interrupt during the job reaches watch, which turns it
    // into a cancel request and waits for the worker's final state.
    std::atomic<int> interrupted{0};
    platform_catch_interrupt(&interrupted);
    if (install_job_start(o.kind) != 0) {
        fprintf(stderr, "%s\n", job.error_text);
        return HEADLESS_FAILED;
    }
    int state = watch(&interrupted);
    if (state == JOB_CANCELLED) {
        printf("Cancelled\n");
        return HEADLESS_CANCELLED;
    }
    if (state != JOB_DONE) {
        // error_text may be read here because watch returns only after a final state.
        fprintf(stderr, "%s\n", job.error_text);
        return HEADLESS_FAILED;
    }
    printf("Done\n");
    if (job.launcher_replaced.load()) printf("The launcher was updated; its next start runs the new one\n");
    if (job.launcher_unsigned.load()) printf("%s\n", INSTALL_UNSIGNED_LAUNCHER);
    if (o.kind == JOB_UNINSTALL) {
        char copy[JOB_PATH_SIZE];
        if (path_join(copy, sizeof copy, o.dir, "Vorlix Launcher.exe")) platform_schedule_self_delete(copy, o.dir);
    }
    fflush(stdout);
    return HEADLESS_DONE;
}
