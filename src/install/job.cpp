// The job record, its log, the step lists, the worker and the roll-back of a
// cancelled first install.
#include <SDL.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "archive/archive.h"
#include "base/text.h"
#include "core/config.h"
#include "install/install.h"
#include "net/catalogue.h"
#include "platform/platform.h"
#include "vorlix_settings.h"

InstallJob g_install_job;

namespace {

// Holds the job mutex for one scope.
struct JobLock {
    explicit JobLock(SDL_mutex* m) : m(m) { SDL_LockMutex(m); }
    ~JobLock() { SDL_UnlockMutex(m); }
    SDL_mutex* m;
};

// The last '\' or '/' of path, or null.
char* last_separator(char* path) {
    char* cut = strrchr(path, '\\');
    if (char* slash = strrchr(path, '/'); slash && (!cut || slash > cut)) cut = slash;
    return cut;
}

void log_line(InstallJob* job, const char* line) {
    {
        JobLock lock(job->mutex);
        int slot = (job->log_first + job->log_count) % JOB_LOG_LINES;
        text_copy(job->log_lines[slot], line);
        if (job->log_count == JOB_LOG_LINES) job->log_first = (job->log_first + 1) % JOB_LOG_LINES;
        else job->log_count++;
        if (job->log_file) {
            fputs(line, job->log_file);
            fputc('\n', job->log_file);
            fflush(job->log_file);
        }
    }
}

void close_log(InstallJob* job) {
    JobLock lock(job->mutex);
    if (job->log_file) fclose(job->log_file);
    job->log_file = nullptr;
}

void set_steps(InstallJob* job) {
    struct Step { const char* title; double weight; };
    char source_title[96];
    bool local = job->local_source_zip[0] && platform_path_exists(job->local_source_zip);
    text_copy(source_title, local ? "Unpacking the Vorlix code" : "Downloading the Vorlix code");
    const Step install[] = {{"Preparing the compiler", 3.0}, {source_title, 0.5},
                            {"Extracting graphics, music and sound from your ROM", 0.5},
                            {"Compiling the game", 6.0}, {"Finishing up", 0.2}};
    const Step update[] = {{"Preparing the compiler", 3.0}, {source_title, 0.5}, {"Compiling the game", 3.0},
                           {"Finishing up", 0.2}};
    const Step uninstall[] = {{"Removing the game", 1.0}, {"Removing build files and source code", 1.0},
                              {"Removing the compiler", 1.0}, {"Removing launcher settings and addon music", 1.0},
                              {"Removing the launcher when you close it", 1.0}};
    const Step* steps = job->kind == JOB_UPDATE ? update : job->kind == JOB_UNINSTALL ? uninstall : install;
    job->step_count = job->kind == JOB_UPDATE ? 4 : 5;
    for (int i = 0; i < job->step_count; i++) {
        text_copy(job->step_titles[i], steps[i].title);
        job->step_weights[i] = steps[i].weight;
    }
}

void finish(InstallJob* job, int state) {
    close_log(job);
    platform_unlock_file(job->lock, 1);
    job->lock = nullptr;
    job->state.store(state);  // last: the main thread owns the record from here
}

void mark_done(InstallJob* job, bool all_steps) {
    JobLock lock(job->mutex);
    if (all_steps) job->step_index = job->step_count;
    job->overall_fraction = 1.0;
    text_copy(job->status_text, "Done");
}

struct RollbackEntry {
    int bit;
    const char* name;
};
constexpr RollbackEntry ROLLBACK_ENTRIES[] = {{ROLLBACK_LAUNCHER_DIR, "launcher"},
                                              {ROLLBACK_GAME, "Tarvelo Vorlix.exe"},
                                              {ROLLBACK_SDL, "SDL2.dll"},
                                              {ROLLBACK_LAUNCHER_EXE, "Vorlix Launcher.exe"}};

// Removes what a cancelled first install created: the launcher folder, the
// game files, the launcher copy (never the running one), and the folders
// made on the way to the game folder; what was there before the job stays.
void roll_back(InstallJob* job) {
    {
        JobLock lock(job->mutex);
        text_copy(job->status_text, "Cancelling, removing the files it created");
    }
    job_log("== Cancelled: removing what was installed");
    SDL_Delay(500);
    char path[JOB_PATH_SIZE];
    for (int attempt = 0; attempt < 5; attempt++) {
        bool removed = true;
        for (const RollbackEntry& e : ROLLBACK_ENTRIES) {
            if (job->preexisting & e.bit) continue;
            if (!path_join(path, sizeof path, job->game_dir, e.name)) continue;  // never something else
            if (e.bit == ROLLBACK_LAUNCHER_DIR) removed = platform_remove_tree(path) == 0;
            else if (e.bit != ROLLBACK_LAUNCHER_EXE || !install_same_path(path, job->launcher_path)) platform_delete_file(path);
        }
        if (removed) break;
        SDL_Delay(700);
    }
    platform_unlock_file(job->lock, 1);  // the game folder can't be empty while it holds the lock file
    job->lock = nullptr;
    text_copy(path, job->game_dir);
    while (strlen(path) > strlen(job->existing_root) && !install_same_path(path, job->existing_root)) {
        if (platform_is_dir(path)) platform_remove_empty_dir(path);
        char* cut = last_separator(path);
        if (!cut) break;
        *cut = '\0';
    }
}

bool cancelled_between_steps(InstallJob* job) {
    if (!job->cancel_requested.load()) return false;
    job_fail("Cancelled");
    return true;
}

// Steps 0 to 4 of an install, update or repair. 0, or -1 (error_text set).
int run_steps(InstallJob* job, const char* launcher_dir, LauncherConfig* cfg) {
    int step = 0;
    job_begin_step(step++, job->step_titles[0]);
    if (install_step_toolchain(job, launcher_dir) != 0) return -1;
    if (cancelled_between_steps(job)) return -1;
    job_begin_step(step++, job->step_titles[1]);
    if (install_step_source(job, launcher_dir) != 0) return -1;
    if (job->kind != JOB_UPDATE) {
        if (cancelled_between_steps(job)) return -1;
        job_begin_step(step, job->step_titles[step]);
        step++;
        if (install_step_assets(job, launcher_dir) != 0) return -1;
    }
    if (cancelled_between_steps(job)) return -1;
    job_begin_step(step, job->step_titles[step]);
    step++;
    if (install_step_build(job, launcher_dir, cfg) != 0) return -1;
    if (cancelled_between_steps(job)) return -1;
    job_begin_step(step, job->step_titles[step]);
    return install_step_finish(job, launcher_dir, cfg);
}

// Removes the temporaries of copies into the game folder, of unpacks and of
// settings saves that a kill cut short (the lock is ours, so no copy of another job is
// under way; a save's temporary goes only when its process has gone).
void remove_debris(InstallJob* job) {
    char path[JOB_PATH_SIZE];
    for (const char* name : {"Tarvelo Vorlix.exe.~copy", "SDL2.dll.~copy", "Vorlix Launcher.exe.~copy"})
        if (path_join(path, sizeof path, job->game_dir, name) && platform_path_exists(path)) platform_delete_file(path);
    for (const char* name : {"launcher\\launcher.cfg", JOB_CREATED_RECORD, "port_settings.cfg"})
        if (path_join(path, sizeof path, job->game_dir, name)) config_remove_stale_temps(path);
    // What killed unpacks left in the toolchain and the source.
    if (path_join(path, sizeof path, job->game_dir, "launcher")) archive_remove_stale_temps(path);
}

// A first install takes over what earlier attempts created, as their record
// says (a roll-back then removes that too), and records what it creates
// itself. The record goes once an install completes. 0, or -1 (error_text set).
int track_first_install(InstallJob* job) {
    char path[JOB_PATH_SIZE];
    if (!path_join(path, sizeof path, job->game_dir, JOB_CREATED_RECORD)) return -1;
    auto rec = std::make_unique<LauncherConfig>();
    config_load(rec.get(), path);
    int created = config_get_int(rec.get(), "created", 0) & 15;
    const char* root = config_get_string(rec.get(), "existing_root", nullptr);
    job->preexisting &= ~created;
    if (root && strlen(root) < strlen(job->existing_root)) text_copy(job->existing_root, root);
    config_set_int(rec.get(), "created", ~job->preexisting & 15);
    config_set_string(rec.get(), "existing_root", job->existing_root);
    if (config_save(rec.get()) != 0) {
        job_fail("Can't write %s", path);
        return -1;
    }
    return 0;
}

// Backs up the save before an update or repair touches anything. 0, or -1 (error_text set).
int back_up_save(InstallJob* job, const char* version) {
    char made[JOB_PATH_SIZE], err[sizeof job->error_text];
    if (backup_save(job->game_dir, version, made, sizeof made, err, sizeof err) != 0) {
        job_fail("%s", err);
        return -1;
    }
    if (made[0]) job_log("Your save was backed up to %s", made);
    return 0;
}

int worker(void*) {
    InstallJob* job = &g_install_job;
    remove_debris(job);
    if (job->kind == JOB_UNINSTALL) {
        int rc = install_run_uninstall(job);
        if (rc == 0) mark_done(job, false);
        finish(job, rc == 0 ? JOB_DONE : JOB_FAILED);
        return 0;
    }
    char launcher_dir[JOB_PATH_SIZE], cfg_path[JOB_PATH_SIZE], source[JOB_PATH_SIZE], record[JOB_PATH_SIZE];
    int rc = -1;
    if (!path_join(launcher_dir, sizeof launcher_dir, job->game_dir, "launcher") ||
        !path_join(cfg_path, sizeof cfg_path, launcher_dir, "launcher.cfg") ||
        !path_join(source, sizeof source, launcher_dir, "source") ||
        !path_join(record, sizeof record, job->game_dir, JOB_CREATED_RECORD)) {
        job_fail("Can't create %s", job->game_dir);
    } else if (platform_make_dirs(launcher_dir), !platform_is_dir(launcher_dir)) {
        job_fail("Can't create %s", launcher_dir);
    } else if (job->kind != JOB_INSTALL || track_first_install(job) == 0) {
        auto cfg = std::make_unique<LauncherConfig>();
        config_load(cfg.get(), cfg_path);
        if (job->kind != JOB_INSTALL && back_up_save(job, config_get_string(cfg.get(), "version", "unknown")) != 0) {
            // nothing changed: the job stops here
        } else {
            if (job->kind == JOB_REPAIR) {
                job_log("Removing the old source tree");
                platform_remove_tree(source);
            }
            rc = run_steps(job, launcher_dir, cfg.get());
            if (rc == 0 && platform_path_exists(record)) platform_delete_file(record);  // installed: nothing to roll back
        }
    }
    if (rc == 0) {
        mark_done(job, true);
        finish(job, JOB_DONE);
    } else if (job->cancel_requested.load()) {
        if (job->kind == JOB_INSTALL) roll_back(job);
        job_log("Cancelled");
        finish(job, JOB_CANCELLED);
    } else {
        finish(job, JOB_FAILED);
    }
    return 0;
}

}  // namespace

bool install_same_path(const char* a, const char* b) {
    for (;; a++, b++) {
        char x = *a == '/' ? '\\' : *a, y = *b == '/' ? '\\' : *b;
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
        if (!x) return true;
    }
}

// ---- [SECTION] the log and progress ----------------------------------------------------

void job_log(const char* fmt, ...) {
    char line[JOB_LOG_LINE_SIZE];
    va_list ap;
    va_start(ap, fmt);
    text_vformat(line, sizeof line, fmt, ap);
    va_end(ap);
    log_line(&g_install_job, line);
}

void job_fail(const char* fmt, ...) {
    InstallJob* job = &g_install_job;
    va_list ap;
    va_start(ap, fmt);
    text_vformat(job->error_text, sizeof job->error_text, fmt, ap);
    va_end(ap);
    job_log("ERROR: %s", job->error_text);
}

double job_overall(const double* weights, int count, int index, double fraction) {
    double total = 0, done = 0;
    for (int i = 0; i < count; i++) {
        total += weights[i];
        if (i < index) done += weights[i];
        else if (i == index) done += weights[i] * fraction;
    }
    return total > 0 ? done / total : 0.0;
}

void job_begin_step(int index, const char* title) {
    InstallJob* job = &g_install_job;
    {
        JobLock lock(job->mutex);
        job->step_index = index;
        job->step_fraction = 0;
        text_copy(job->status_text, title);
    }
    job_log("== %s", title);
}

void job_set_step_fraction(double f) {
    InstallJob* job = &g_install_job;
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    {
        JobLock lock(job->mutex);
        job->step_fraction = f;
        job->overall_fraction = job_overall(job->step_weights, job->step_count, job->step_index, f);
    }
    if (job->on_progress) job->on_progress(job->on_progress_user);
}

void job_snapshot(JobSnapshot* out) {
    InstallJob* job = &g_install_job;
    memset(out, 0, sizeof *out);
    if (!job->mutex) return;
    JobLock lock(job->mutex);
    out->step_count = job->step_count;
    out->step_index = job->step_index;
    out->step_fraction = job->step_fraction;
    out->overall_fraction = job->overall_fraction;
    text_copy(out->status_text, job->status_text);
    memcpy(out->step_titles, job->step_titles, sizeof out->step_titles);
    int n = job->log_count < 8 ? job->log_count : 8;
    for (int i = 0; i < n; i++)
        text_copy(out->lines[i], job->log_lines[(job->log_first + job->log_count - n + i) % JOB_LOG_LINES]);
    out->line_count = n;
}

// ---- [SECTION] starting a job ----------------------------------------------------------

namespace {

char g_test_server[64];  // "http://127.0.0.1:PORT" or empty

// url with its scheme, host and port replaced by the test server.
void rebase(char* out, size_t size, const char* url) {
    const char* path = strstr(url, "://");
    path = path ? strchr(path + 3, '/') : nullptr;
    text_format(out, size, "%s%s", g_test_server, path ? path : "/");
}

}  // namespace

void install_apply_test_server() {
#if VORLIX_TEST_HOOKS
    const char* server = getenv("VORLIX_TEST_SERVER");
#else
    const char* server = nullptr;  // a product build has no such hook, nor its name
#endif
    if (!server || strncmp(server, "http://127.0.0.1:", 17) != 0 || strchr(server + 17, '/') ||
        !text_format(g_test_server, sizeof g_test_server, "%s", server)) {
        g_test_server[0] = '\0';
        return;
    }
    char listing[JOB_URL_SIZE];
    rebase(listing, sizeof listing, VORLIX_RELEASES_URL "?per_page=40");
    catalogue_set_fetch_url(listing);
}

void job_request_defaults(InstallJob* job) {
    SDL_mutex* mutex = job->mutex;
    FILE* log = job->log_file;
    char* request = reinterpret_cast<char*>(job);  // the request fields come first
    memset(request, 0, static_cast<size_t>(reinterpret_cast<char*>(&job->launcher_replaced) - request));
    job->mutex = mutex;
    job->log_file = log;
    text_copy(job->toolchain_url, VORLIX_TOOLCHAIN_URL);
    text_copy(job->toolchain_sha256, VORLIX_TOOLCHAIN_SHA256);
    text_copy(job->sdl2_url, VORLIX_SDL2_URL);
    text_copy(job->sdl2_sha256, VORLIX_SDL2_SHA256);
    if (g_test_server[0]) {
        rebase(job->toolchain_url, sizeof job->toolchain_url, VORLIX_TOOLCHAIN_URL);
        rebase(job->sdl2_url, sizeof job->sdl2_url, VORLIX_SDL2_URL);
    }
    job->retry_wait_ms[0] = 1000;
    job->retry_wait_ms[1] = 3000;
    job->retry_wait_ms[2] = 9000;
}

namespace {

// Takes the game folder's lock for the job (an uninstall of a folder that
// isn't there needs none). 0, or -1 with the message in error_text.
int take_lock(InstallJob* job) {
    char path[JOB_PATH_SIZE];
    if (!path_join(path, sizeof path, job->game_dir, JOB_LOCK_FILE) || strlen(path) >= PLATFORM_PATH_MAX)
        return fail(job->error_text, sizeof job->error_text, "Can't create %s", job->game_dir);
    if (job->kind == JOB_UNINSTALL && !platform_is_dir(job->game_dir)) return 0;
    platform_make_dirs(job->game_dir);
    int held = 0;
    job->lock = platform_lock_file(path, &held);
    if (!job->lock && held)
        return fail(job->error_text, sizeof job->error_text,
                    "Another Vorlix Launcher is working in %s. Wait until it has finished.", job->game_dir);
    return 0;  // any other failure: the steps meet the folder's refusal and say what it is
}

}  // namespace

int install_job_start(int kind) {
    InstallJob* job = &g_install_job;
    if (!job->mutex) job->mutex = SDL_CreateMutex();
    job->kind = kind;
    job->state.store(JOB_RUNNING);
    job->cancel_requested.store(0);
    job->error_text[0] = '\0';
    job->launcher_replaced.store(0);
    job->launcher_unsigned.store(0);
    {
        JobLock lock(job->mutex);
        job->log_first = job->log_count = 0;
        job->step_index = 0;
        job->step_fraction = 0;
        job->overall_fraction = 0;
        job->status_text[0] = '\0';
    }
    job->start_ticks.store(SDL_GetTicks());
    close_log(job);
    platform_unlock_file(job->lock, 0);  // (a job always lets go of it before its final state)
    job->lock = nullptr;

    text_copy(job->existing_root, job->game_dir);
    while (job->existing_root[0] && !platform_is_dir(job->existing_root)) {
        char* cut = last_separator(job->existing_root);
        if (cut) *cut = '\0';
        else job->existing_root[0] = '\0';
    }
    job->preexisting = 0;
    for (const RollbackEntry& e : ROLLBACK_ENTRIES) {
        char path[JOB_PATH_SIZE];
        if (path_join(path, sizeof path, job->game_dir, e.name) && platform_path_exists(path)) job->preexisting |= e.bit;
    }
    set_steps(job);
    if (take_lock(job) != 0) {
        finish(job, JOB_FAILED);
        return -1;
    }
    // After the lock: a refused job must not empty the log of the one at work.
    if (job->log_path[0]) job->log_file = platform_open_file(job->log_path, "wb");

    SDL_Thread* thread = SDL_CreateThread(worker, "job", nullptr);
    if (!thread) {
        text_format(job->error_text, sizeof job->error_text, "Can't start the job: %s", SDL_GetError());
        finish(job, JOB_FAILED);
        return -1;
    }
    SDL_DetachThread(thread);
    return 0;
}

int job_wait(uint32_t timeout_ms) {
    for (uint32_t waited = 0; g_install_job.state.load() == JOB_RUNNING && waited < timeout_ms; waited += 50)
        SDL_Delay(50);
    return g_install_job.state.load();
}
