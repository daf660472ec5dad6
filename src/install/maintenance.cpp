// Uninstall (a job with no failure path) and the clean-up of build files.
#include "base/text.h"
#include "install/install.h"
#include "platform/platform.h"

namespace {

void remove_in(const char* G, const char* name, bool folder) {
    char path[JOB_PATH_SIZE];
    path_join(path, sizeof path, G, name);
    if (folder) platform_remove_tree(path);
    else platform_delete_file(path);  // a failure is skipped: the job always ends done
}

}  // namespace

void install_run_uninstall(InstallJob* job) {
    const char* G = job->game_dir;
    job_begin_step(0, job->step_titles[0]);
    for (const char* f : {"Tarvelo Vorlix.exe", "SDL2.dll", "tr2_crash.txt", "Vorlix Launcher.log"})
        remove_in(G, f, false);
    job_set_step_fraction(1.0);

    job_begin_step(1, job->step_titles[1]);
    remove_in(G, "launcher\\source", true);
    remove_in(G, "launcher\\download", true);
    job_set_step_fraction(1.0);

    job_begin_step(2, job->step_titles[2]);
    remove_in(G, "launcher\\toolchain", true);
    job_set_step_fraction(1.0);

    job_begin_step(3, job->step_titles[3]);
    remove_in(G, "launcher", true);
    remove_in(G, "addon music", true);
    if (!job->keep_save) {
        remove_in(G, "tr2.sav", false);
        remove_in(G, "port_settings.cfg", false);
    }
    job_set_step_fraction(1.0);

    job_begin_step(4, job->step_titles[4]);
}

const char* cleanup_build_files(const char* game_dir) {
    char path[JOB_PATH_SIZE];
    path_join(path, sizeof path, game_dir, "launcher\\source\\build");
    if (!platform_is_dir(path)) return "Nothing to clean up";
    return platform_remove_tree(path) == 0 ? "Build files removed" : "Some build files couldn't be removed";
}
