// Uninstall and the clean-up of build files.
#include <cstring>
#include <memory>

#include "base/text.h"
#include "core/config.h"
#include "install/install.h"
#include "platform/platform.h"

namespace {

// Removes a file or a folder with everything in it below G. Returns false
// when something is still there afterwards (the first such path is kept in
// failed, for the job's message).
bool remove_in(const char* G, const char* name, bool folder, char (&failed)[JOB_PATH_SIZE]) {
    char path[JOB_PATH_SIZE];
    if (!path_join(path, sizeof path, G, name)) {
        if (!failed[0]) text_copy(failed, G);
        return false;
    }
    if (folder) platform_remove_tree(path);
    else if (platform_path_exists(path)) platform_delete_file(path);
    if (!platform_path_exists(path)) return true;
    if (!failed[0]) text_copy(failed, path);
    return false;
}

// The launcher's crash reports beside it ("crash-<time>.txt", its dump, its
// unseen mark, a write cut short): none of the player's files start so.
struct CrashSweep {
    const char* game_dir;
    char (*failed)[JOB_PATH_SIZE];
};

void remove_crash_report(const char* name, void* user) {
    auto* s = static_cast<CrashSweep*>(user);
    if (strncmp(name, PLATFORM_CRASH_PREFIX, strlen(PLATFORM_CRASH_PREFIX)) != 0) return;
    bool ours = false;
    for (const char* ending : {".txt", ".dmp", ".unseen", ".partial"}) ours = ours || text_ends_with(name, ending);
    if (ours) remove_in(s->game_dir, name, false, *s->failed);
}

void remove_crash_reports(const char* game_dir, char (&failed)[JOB_PATH_SIZE]) {
    CrashSweep s{game_dir, &failed};
    platform_list_folder(game_dir, remove_crash_report, &s);
}

}  // namespace

int install_run_uninstall(InstallJob* job) {
    const char* G = job->game_dir;
    char failed[JOB_PATH_SIZE] = "";
    job_begin_step(0, job->step_titles[0]);
    if (job->keep_save) {  // the save stays anyway: a backup that fails is no reason to stop
        char made[JOB_PATH_SIZE], err[sizeof job->error_text], cfg_path[JOB_PATH_SIZE];
        auto cfg = std::make_unique<LauncherConfig>();
        config_load(cfg.get(), path_join(cfg_path, sizeof cfg_path, G, "launcher\\launcher.cfg") ? cfg_path : "");
        if (backup_save(G, config_get_string(cfg.get(), "version", "unknown"), made, sizeof made, err, sizeof err) != 0)
            job_log("%s", err);
        else if (made[0])
            job_log("Your save was backed up to %s", made);
    }
    for (const char* f : {"Tarvelo Vorlix.exe", "SDL2.dll", "tr2_crash.txt", "Vorlix Launcher.log"})
        remove_in(G, f, false, failed);
    remove_crash_reports(G, failed);
    job_set_step_fraction(1.0);

    job_begin_step(1, job->step_titles[1]);
    remove_in(G, "launcher\\source", true, failed);
    remove_in(G, "launcher\\download", true, failed);
    job_set_step_fraction(1.0);

    job_begin_step(2, job->step_titles[2]);
    remove_in(G, "launcher\\toolchain", true, failed);
    job_set_step_fraction(1.0);

    job_begin_step(3, job->step_titles[3]);
    remove_in(G, "launcher", true, failed);
    remove_in(G, "addon music", true, failed);
    if (!job->keep_save) {
        remove_in(G, "tr2.sav", false, failed);
        remove_in(G, "port_settings.cfg", false, failed);
        remove_in(G, BACKUP_FOLDER, true, failed);
    }
    job_set_step_fraction(1.0);

    job_begin_step(4, job->step_titles[4]);
    // The game folder's launcher goes now unless it is the one running (the
    // self-delete takes that one after exit); a launcher started from
    // anywhere else is never touched.
    char copy[JOB_PATH_SIZE];
    if (path_join(copy, sizeof copy, G, "Vorlix Launcher.exe") && !install_same_path(copy, job->launcher_path))
        remove_in(G, "Vorlix Launcher.exe", false, failed);
    if (install_remove_entries() != 0) job_log("Couldn't remove the shortcuts or the Apps & features entry");
    if (failed[0]) {
        job_fail("Can't remove %s", failed);
        return -1;
    }
    return 0;
}

const char* cleanup_build_files(const char* game_dir) {
    char path[JOB_PATH_SIZE];
    if (!path_join(path, sizeof path, game_dir, "launcher\\source\\build")) return "Some build files couldn't be removed";
    if (!platform_is_dir(path)) return "Nothing to clean up";
    return platform_remove_tree(path) == 0 ? "Build files removed" : "Some build files couldn't be removed";
}
