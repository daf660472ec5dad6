// The install pipeline: one background job at a time (first install, update,
// repair, uninstall) with a shared progress record and log, its steps, the
// verified download, and the short clean-up of build files.
//
// Using it (main thread):
//   InstallJob& job = g_install_job;
//   job_request_defaults(&job);            // digests pinned at build time
//   text_copy(job.game_dir, ...); ...      // the request fields
//   install_job_start(JOB_INSTALL);        // the worker runs detached
//   each frame: job_snapshot(&snap) or read job.state; cancel: job.cancel_requested = 1
//   after a final state: job.error_text, job.launcher_replaced, job.launcher_unsigned
//
// Paths are UTF-8 joined with a backslash (the platform layer converts).
// Results are 0 for success and -1 for failure with one message written
// where it happens (into error_text for the steps).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SDL_mutex;
struct LauncherConfig;
struct PlatformLock;

enum JobKind : int { JOB_INSTALL = 1, JOB_UPDATE = 2, JOB_REPAIR = 3, JOB_UNINSTALL = 4 };
enum JobState : int { JOB_RUNNING = 0, JOB_DONE = 1, JOB_FAILED = -1, JOB_CANCELLED = -2 };

constexpr int JOB_MAX_STEPS = 6;
constexpr int JOB_LOG_LINES = 300;
constexpr int JOB_LOG_LINE_SIZE = 200;
constexpr int JOB_PATH_SIZE = 1024;
constexpr int JOB_URL_SIZE = 512;
constexpr int JOB_DIGEST_SIZE = 65;  // SHA-256 as 64 hex digits

// The toolchain's programs: "make.exe" on Windows, "make" elsewhere.
#ifdef _WIN32
constexpr const char* INSTALL_EXE_SUFFIX = ".exe";
#else
constexpr const char* INSTALL_EXE_SUFFIX = "";
#endif

// Logged last, and printed by the headless mode, when a new launcher is
// refused for its signature (missing, malformed, another key's or wrong).
constexpr const char* INSTALL_UNSIGNED_LAUNCHER = "The new launcher isn't signed by its publisher, keeping this one";

// What a cancelled first install leaves in place because it was there before.
enum : int { ROLLBACK_LAUNCHER_DIR = 1, ROLLBACK_GAME = 2, ROLLBACK_SDL = 4, ROLLBACK_LAUNCHER_EXE = 8 };

// In the game folder: the lock file held for a job's life (one job per game
// folder across processes), and in its launcher folder the record of what
// first-install attempts created there, kept until an install completes.
constexpr const char* JOB_LOCK_FILE = "Vorlix Launcher.lock";
constexpr const char* JOB_CREATED_RECORD = "launcher\\first_install.cfg";

// Called on the worker thread after every progress update (no lock held).
typedef void (*JobProgressHook)(void* user);

struct InstallJob {
    // ---- request: written by the main thread before install_job_start, then read-only
    int kind;
    char rom_path[JOB_PATH_SIZE];
    char game_dir[JOB_PATH_SIZE];
    char local_source_zip[JOB_PATH_SIZE];
    char launcher_path[JOB_PATH_SIZE];
    char log_path[JOB_PATH_SIZE];
    char source_url[JOB_URL_SIZE];
    char launcher_url[JOB_URL_SIZE];
    char launcher_sha256[JOB_DIGEST_SIZE];  // digest of the launcher asset; empty: not installed
    char launcher_signature_url[JOB_URL_SIZE];  // its minisign signature; empty: not installed
    char release_version[32];
    int keep_save;
    char toolchain_url[JOB_URL_SIZE];       // job_request_defaults: build-time settings
    char toolchain_sha256[JOB_DIGEST_SIZE]; // empty: not checked
    char sdl2_url[JOB_URL_SIZE];
    char sdl2_sha256[JOB_DIGEST_SIZE];
    JobProgressHook on_progress;            // may be null
    void* on_progress_user;
    int retry_wait_ms[3];                   // waits before the download retries (1, 3, 9 s)

    // ---- output
    std::atomic<int> launcher_replaced;
    std::atomic<int> launcher_unsigned;  // the new launcher was refused: no valid publisher signature

    // ---- progress: under mutex
    SDL_mutex* mutex;
    int step_count;
    char step_titles[JOB_MAX_STEPS][96];
    double step_weights[JOB_MAX_STEPS];
    int step_index;
    double step_fraction;
    double overall_fraction;
    char status_text[160];
    char log_lines[JOB_LOG_LINES][JOB_LOG_LINE_SIZE];
    int log_first, log_count;

    // ---- single words read without the lock; error_text only after a final state
    std::atomic<int> state;
    std::atomic<int> cancel_requested;
    std::atomic<uint32_t> start_ticks;
    char error_text[512];

    // ---- worker-private
    FILE* log_file;
    char existing_root[JOB_PATH_SIZE];
    int preexisting;  // ROLLBACK_* bits: what was in the game folder before the job
    PlatformLock* lock;  // the game folder's lock file, held from start to the final state
    int build_lines_seen;
    int build_lines_expected;
};

extern InstallJob g_install_job;

// ---- [SECTION] starting and watching a job -------------------------------------------

// Test and demo builds only (VORLIX_TEST_HOOKS): when VORLIX_TEST_SERVER is
// "http://127.0.0.1:PORT", the release listing and the two downloads are
// fetched from there instead (the tests and the demo run their own server
// on a free port). Anything else, and every product build, changes nothing.
// Called once at start, before any fetch.
void install_apply_test_server();
// Clears the request and fills the download addresses and digests pinned at
// build time, and the retry waits.
void job_request_defaults(InstallJob* job);
// Starts the worker for kind on g_install_job (see the request fields).
// Takes the game folder's lock first (making the game folder for an
// install, update or repair). 0, or -1 with the state JOB_FAILED and the
// message in error_text: "Another Vorlix Launcher is working in %s. Wait
// until it has finished." (the lock is held by another process), "Can't
// create %s" (the game folder, when a path below it would not fit), or the
// thread can't start.
int install_job_start(int kind);
// Waits until the state is final, at most timeout_ms (polling every 50 ms).
// Returns the state.
int job_wait(uint32_t timeout_ms);

// What the screens draw, copied under the lock.
struct JobSnapshot {
    int step_count;
    int step_index;
    double step_fraction;
    double overall_fraction;
    char status_text[160];
    char step_titles[JOB_MAX_STEPS][96];
    int line_count;                                 // newest lines, oldest first
    char lines[8][JOB_LOG_LINE_SIZE];
};
void job_snapshot(JobSnapshot* out);

// ---- [SECTION] used by the steps (any thread) ----------------------------------------

// One line (at most 199 bytes) to the ring and the log file.
void job_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes the message into error_text and logs "ERROR: <message>".
void job_fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void job_begin_step(int index, const char* title);
// Clamped to 0..1; recomputes the overall fraction.
void job_set_step_fraction(double f);
// The overall fraction for a step list (0 when the weights sum to 0).
double job_overall(const double* weights, int count, int index, double fraction);

// Paths equal without regard to ASCII case, '\' and '/' counting as one.
bool install_same_path(const char* a, const char* b);

// ---- [SECTION] downloads ---------------------------------------------------------------

// Progress of a transfer: bytes so far, bytes announced (-1: unknown), context.
// Nonzero asks it to stop. (Same shape as the HTTP client's callback.)
typedef int (*DownloadProgressFn)(int64_t received, int64_t total, void* user);

// Downloads url to dest through dest + ".part", hashing with SHA-256 as it
// writes. With expected_sha256 (64 hex digits; null or "" for none) a
// different digest is "Download corrupted (checksum mismatch)". A transfer
// that breaks after some bytes, or a 5xx answer, is tried again up to three
// times after the waits of job->retry_wait_ms (each logged; a cancel is
// seen during the waits). An attempt after a break asks for the rest with a
// Range request and keeps what was written and hashed; when the server sends
// the whole body instead (200) it starts over, as it does after a 206 for
// other bytes or a 416. 0 when dest is complete
// and verified; -1 with the message in err, no ".part" left and an older
// dest as it was (it is replaced only on success). "Cancelled" when progress
// asked to stop; "Disk full?" when the file can't be written.
int download_to_file(const char* url, const char* dest, const char* expected_sha256, DownloadProgressFn progress,
                     void* user, char* err, size_t err_size);
// An archive already in the download folder is reused only when its digest
// matches (or no digest is pinned); a file that fails is deleted. Flag.
int download_is_reusable(const char* path, const char* expected_sha256);

// ---- [SECTION] the steps (worker thread; messages in error_text) -----------------------

// 0 for a toolchain entry on the skip list, 1 otherwise.
int toolchain_filter(const char* name, int is_folder, void* ctx);
int install_step_toolchain(InstallJob* job, const char* launcher_dir);
int install_step_source(InstallJob* job, const char* launcher_dir);
int install_step_assets(InstallJob* job, const char* launcher_dir);
int install_step_build(InstallJob* job, const char* launcher_dir, LauncherConfig* cfg);
int install_step_finish(InstallJob* job, const char* launcher_dir, LauncherConfig* cfg);
// The removal sequence; every removal is tried. 0, or -1 after "Can't
// remove %s" with the first path that stayed.
int install_run_uninstall(InstallJob* job);

// ---- [SECTION] the install's entries in the desktop (any thread) ---------------------

// The command-line switch that opens an installed launcher on its uninstall
// dialog (the Apps & features entry starts it).
constexpr const char* INSTALL_UNINSTALL_DIALOG_SWITCH = "--uninstall-dialog";
// Below the game folder: the image a Linux desktop entry shows.
constexpr const char* INSTALL_ICON_FILE = "launcher\\vorlix.png";

// The registry key and the shortcut name: "TarveloVorlix" and "Tarvelo
// Vorlix"; in test builds VORLIX_TEST_ENTRY_TAG, when set, is appended
// ("-tag", " tag") so that parallel test runs never share them.
void install_entry_names(char* key, size_t key_size, char* shortcut, size_t shortcut_size);
// Bytes of every file below dir, in KiB rounded up.
uint64_t install_folder_kib(const char* dir);
// Writes (or updates) the Apps & features entry of the install in game_dir
// at version, its size measured now. Status (the caller logs a failure and
// goes on: the entry is never worth failing an install).
int install_write_entry(const char* game_dir, const char* version);
// Makes the Start-menu shortcut (menu) and the desktop shortcut (desktop)
// to the game folder's launcher, replacing ones of the same name. Status:
// -1 when any of them could not be made.
int install_make_shortcuts(const char* game_dir, int menu, int desktop);
// Makes (on) or removes (off) the desktop shortcut at once. Status.
int install_set_desktop_shortcut(const char* game_dir, int on);
// Removes both shortcuts and the Apps & features entry; each removal is
// tried. Status: -1 when any of them stayed.
int install_remove_entries();

// ---- [SECTION] save backups (any thread) -----------------------------------------------

// Below the game folder: one folder per backup, "YYYY-MM-DD HH.MM.SS VERSION"
// (local time; " (2)" and so on when that name is taken: a backup is never
// overwritten), holding copies of tr2.sav and port_settings.cfg.
constexpr const char* BACKUP_FOLDER = "save backups";
constexpr int BACKUP_KEEP = 10;

// Copies tr2.sav and port_settings.cfg of game_dir (those present) into a
// new backup for version, written under a temporary name and renamed when
// complete; then only the newest BACKUP_KEEP backups stay. With neither file
// there nothing is made. The new folder's path goes to made (may be null;
// "" when none was made). 0, or -1 with the reason in err and nothing left
// of the new backup.
int backup_save(const char* game_dir, const char* version, char* made, size_t made_size, char* err, size_t err_size);
// Flag: a backup exists; its folder name (the newest) goes to name.
int backup_newest(const char* game_dir, char* name, size_t name_size);
// From a backup's folder name: "YYYY-MM-DD HH:MM" and its version.
void backup_describe(const char* name, char* date, size_t date_size, char* version, size_t version_size);
// Backs up the current files (for version), then copies the files of the
// backup called name over them. 0, or -1 with the reason in err.
int backup_restore(const char* game_dir, const char* name, const char* version, char* err, size_t err_size);

// ---- [SECTION] main thread -------------------------------------------------------------

// Removes "launcher\source\build" of game_dir. Returns the notice to show:
// "Nothing to clean up", "Build files removed" or "Some build files couldn't be removed".
const char* cleanup_build_files(const char* game_dir);
