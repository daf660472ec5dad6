// The steps of an install, update and repair: the toolchain and SDL2, the
// source, the ROM assets, the build and the finishing step.
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "archive/archive.h"
#include "core/config.h"
#include "base/file.h"
#include "base/text.h"
#include "install/install.h"
#include "install/signature.h"
#include "net/http.h"
#include "platform/platform.h"
#include "rom/extract.h"
#include "rom/rom.h"
#include "rom/sha256.h"
#include "vorlix_settings.h"

namespace {

constexpr const char* SDL2_LIBRARY = "SDL2-2.30.3\\x86_64-w64-mingw32\\bin\\SDL2.dll";

// A part of the current step that a long operation fills: from .. to.
struct Range {
    double from, to;
};

int download_progress(int64_t done, int64_t expected, void* user) {
    const Range* r = static_cast<const Range*>(user);
    if (expected > 0) job_set_step_fraction(r->from + (r->to - r->from) * double(done) / double(expected));
    return g_install_job.cancel_requested.load();
}

int archive_progress(double x, const char*, void* user) {
    const Range* r = static_cast<const Range*>(user);
    job_set_step_fraction(r->from + (r->to - r->from) * x);
    return g_install_job.cancel_requested.load();
}

void extract_progress(uint32_t done, uint32_t total, const char*, uintptr_t) {
    if (total > 0) job_set_step_fraction(double(done) / double(total));
}

// Joins dir and a relative path written with backslashes. False when the
// result would not fit (it is never used cut short).
bool join(char (&out)[JOB_PATH_SIZE], const char* dir, const char* name) { return path_join(out, sizeof out, dir, name); }

// The failure of a step whose paths below the folder would not fit. -1.
int too_long(const char* folder) {
    job_fail("Can't write %s", folder);
    return -1;
}

// Downloads url to path unless a verified copy is there already. 0 or -1.
int fetch(InstallJob* job, const char* url, const char* path, const char* sha256, Range range, const char* log) {
    if (download_is_reusable(path, sha256)) return 0;
    job_log("%s", log);
    return download_to_file(url, path, sha256, download_progress, &range, job->error_text, sizeof job->error_text);
}

// An extraction result: 0 stays 0, anything else is -1 (the message is set).
int extracted(int rc) { return rc == 0 ? 0 : -1; }

}  // namespace

// ---- [SECTION] toolchain and SDL2 ------------------------------------------------------

int toolchain_filter(const char* name, int, void*) {
    static constexpr const char* SKIP[] = {
        "w64devkit/share/",        "w64devkit/lib32/",         "w64devkit/src/",
        "w64devkit/Dockerfile",    "w64devkit/bin/cmake.exe",  "w64devkit/bin/ccmake.exe",
        "w64devkit/bin/cpack.exe", "w64devkit/bin/ctest.exe",  "w64devkit/bin/gdb.exe",
        "w64devkit/bin/gfortran.exe", "w64devkit/bin/dcmake.exe", "w64devkit/bin/cmcldeps.exe",
        "w64devkit/bin/vim.exe",   "w64devkit/bin/ctags.exe",  "w64devkit/bin/cppcheck.exe"};
    for (const char* prefix : SKIP)
        if (strncmp(name, prefix, strlen(prefix)) == 0) return 0;
    return strstr(name, "/f951.exe") || strstr(name, "gfortran") ? 0 : 1;
}

namespace {

// The completion record of an unpack, in the folder it unpacked into (both
// archives hold everything below one top folder, so no entry has its name):
// "sha256 <digest of the archive>", then
// one line per file written ('/' separators). It is written last, so an
// unpack cut short by a kill or a full disk leaves none, and the next job
// unpacks again.
constexpr const char* UNPACK_RECORD = "unpacked.txt";

// What an unpack reports: the step range and the names of the files written.
struct Unpack {
    Range range;
    std::string names;
};

int unpack_progress(double x, const char* name, void* user) {
    Unpack* u = static_cast<Unpack*>(user);
    if (name && !strchr(name, '\n')) u->names.append(name).push_back('\n');
    return archive_progress(x, name, &u->range);
}

// Flag: dir holds a completion record that names digest (any digest when
// digest is empty) and every file it lists is there.
bool unpack_complete(const char* dir, const char* digest) {
    char path[JOB_PATH_SIZE];
    if (!path_join(path, sizeof path, dir, UNPACK_RECORD)) return false;
    long size = 0;
    HeapBytes bytes(read_whole_file(path, &size));
    if (!bytes) return false;
    std::string text(reinterpret_cast<const char*>(bytes.get()), size_t(size));
    size_t end = text.find('\n');
    if (end == std::string::npos || text.compare(0, 7, "sha256 ") != 0 || end == 7) return false;
    if (digest[0] && strcasecmp(text.substr(7, end - 7).c_str(), digest) != 0) return false;
    for (size_t at = end + 1; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) return false;  // the record itself was cut
        char file[JOB_PATH_SIZE];
        if (!path_join(file, sizeof file, dir, text.substr(at, end - at).c_str()) || !platform_path_exists(file))
            return false;
    }
    return true;
}

// The digest an unpack of archive is checked against: the pinned one, else
// that of the archive in the download folder, else "" (any record will do).
void expected_digest(const char* pinned, const char* archive, char (&out)[SHA256_HEX_SIZE]) {
    if (pinned && pinned[0]) text_copy(out, pinned);
    else if (!platform_path_exists(archive) || sha256_file_hex(archive, out) != 0) out[0] = '\0';
}

// Writes dir's completion record for archive. 0, or -1 (error_text set).
int record_unpack(const char* dir, const char* archive, const char* pinned, const Unpack& u) {
    char digest[SHA256_HEX_SIZE], path[JOB_PATH_SIZE];
    expected_digest(pinned, archive, digest);
    std::string text = std::string("sha256 ") + digest + "\n" + u.names;
    if (!path_join(path, sizeof path, dir, UNPACK_RECORD) || write_whole_file(path, text.data(), text.size()) != 0) {
        job_fail("Can't write %s", path);
        return -1;
    }
    return 0;
}

// Forgets an earlier unpack into dir before a new one starts. 0, or -1 (error_text set).
int forget_unpack(const char* dir) {
    char path[JOB_PATH_SIZE];
    if (!path_join(path, sizeof path, dir, UNPACK_RECORD)) return -1;
    if (platform_path_exists(path) && platform_delete_file(path) != 0) {
        job_fail("Can't write %s", path);
        return -1;
    }
    return 0;
}

}  // namespace

int install_step_toolchain(InstallJob* job, const char* L) {
    char D[JOB_PATH_SIZE], T[JOB_PATH_SIZE], make[JOB_PATH_SIZE], archive[JOB_PATH_SIZE], tail[64];
    char E[JOB_PATH_SIZE], sdl[JOB_PATH_SIZE], zip[JOB_PATH_SIZE], digest[SHA256_HEX_SIZE];
    text_format(tail, sizeof tail, "w64devkit\\bin\\make%s", INSTALL_EXE_SUFFIX);
    if (!join(D, L, "download") || !join(T, L, "toolchain") || !join(make, T, tail) ||
        !join(archive, D, "w64devkit.7z.exe") || !join(E, L, "source\\ext") || !join(sdl, E, SDL2_LIBRARY) ||
        !join(zip, D, "SDL2-devel-2.30.3-mingw.zip"))
        return too_long(L);
    platform_make_dirs(D);

    expected_digest(job->toolchain_sha256, archive, digest);
    if (!unpack_complete(T, digest) || !platform_path_exists(make)) {
        if (forget_unpack(T) != 0) return -1;
        if (fetch(job, job->toolchain_url, archive, job->toolchain_sha256, {0, 0.55},
                  "Downloading the compiler (w64devkit, 70 MB)") != 0)
            return -1;
        job_log("Unpacking the compiler");
        Unpack u{{0.55, 0.85}, {}};
        if (sevenzip_extract(archive, T, toolchain_filter, unpack_progress, &u, job->error_text,
                             sizeof job->error_text) != 0)
            return -1;
        if (!platform_path_exists(make)) {
            job_fail("The compiler did not unpack correctly");
            return -1;
        }
        if (record_unpack(T, archive, job->toolchain_sha256, u) != 0) return -1;
    }
    job_set_step_fraction(0.85);

    expected_digest(job->sdl2_sha256, zip, digest);
    if (!unpack_complete(E, digest) || !platform_path_exists(sdl)) {
        platform_make_dirs(E);
        if (forget_unpack(E) != 0) return -1;
        if (fetch(job, job->sdl2_url, zip, job->sdl2_sha256, {0.85, 0.97}, "Downloading SDL2 (16 MB)") != 0) return -1;
        Unpack u{{0.97, 1.0}, {}};
        if (extracted(zip_extract(zip, E, nullptr, 0, unpack_progress, &u, nullptr, job->error_text,
                                  sizeof job->error_text)) != 0)
            return -1;
        if (!platform_path_exists(sdl)) {
            job_fail("SDL2 did not unpack correctly");
            return -1;
        }
        if (record_unpack(E, zip, job->sdl2_sha256, u) != 0) return -1;
    }
    job_set_step_fraction(1.0);
    return 0;
}

// ---- [SECTION] source ------------------------------------------------------------------

int install_step_source(InstallJob* job, const char* L) {
    char S[JOB_PATH_SIZE], D[JOB_PATH_SIZE], archive[JOB_PATH_SIZE];
    if (!join(S, L, "source") || !join(D, L, "download") || !join(archive, D, "source.zip")) return too_long(L);
    platform_make_dirs(S);
    Range unpack{0, 1.0};
    if (job->local_source_zip[0] && platform_path_exists(job->local_source_zip)) {
        text_copy(archive, job->local_source_zip);
    } else {
        if (!job->source_url[0]) {
            job_fail("No release to install was found on GitHub");
            return -1;
        }
        platform_make_dirs(D);
        job_log("Downloading %s (%s)", job->release_version, job->source_url);
        Range r{0, 0.7};
        if (download_to_file(job->source_url, archive, nullptr, download_progress, &r, job->error_text,
                             sizeof job->error_text) != 0)
            return -1;
        unpack.from = 0.7;
    }
    char top[JOB_PATH_SIZE];
    zip_top_folder(archive, top, sizeof top);
    job_log("Unpacking %s", archive);
    int changed = 0;
    if (extracted(zip_extract(archive, S, top[0] ? top : nullptr, 1, archive_progress, &unpack, &changed,
                              job->error_text, sizeof job->error_text)) != 0)
        return -1;
    job_log("%d files new or changed", changed);
    return 0;
}

// ---- [SECTION] ROM assets --------------------------------------------------------------

int install_step_assets(InstallJob* job, const char* L) {
    if (!job->rom_path[0]) {
        job_fail("No ROM selected");
        return -1;
    }
    if (!verify_rom(job->rom_path, nullptr)) {
        job_fail("This ROM is not Tarvelo (USA)");
        return -1;
    }
    char S[JOB_PATH_SIZE], data[JOB_PATH_SIZE];
    if (!join(S, L, "source") || !join(data, S, "tools\\vorlix_extract\\data")) return too_long(L);
    job_log("Extracting from %s", job->rom_path);
    if (extract_assets(job->rom_path, data, S, extract_progress, 0, job->error_text, sizeof job->error_text) != 0)
        return -1;
    return 0;
}

// ---- [SECTION] build -------------------------------------------------------------------

namespace {

int build_line(const char* line, void* user) {
    InstallJob* job = static_cast<InstallJob*>(user);
    job_log("%s", line);
    job->build_lines_seen++;
    int estimate = job->build_lines_expected >= 51 ? job->build_lines_expected : 900;
    double f = double(job->build_lines_seen) / estimate;
    job_set_step_fraction(f > 0.99 ? 0.99 : f);
    return 0;
}

}  // namespace

int install_step_build(InstallJob* job, const char* L, LauncherConfig* cfg) {
    char S[JOB_PATH_SIZE], B[JOB_PATH_SIZE], game[JOB_PATH_SIZE];
    char cmd[PLATFORM_CMDLINE_MAX];
    if (!join(S, L, "source") || !join(B, L, "toolchain\\w64devkit\\bin") || !join(game, S, "tr2.sdl_win32.exe") ||
        !text_format(cmd, sizeof cmd,
                     "\"%s\\make%s\" PLATFORM=sdl_win32 CPU_ARCH=i386 PREFIX= VORLIX_PREBUILT_TOOLS=1 -k -j%d", B,
                     INSTALL_EXE_SUFFIX, platform_cpu_count()))
        return too_long(L);
    uint64_t before = platform_file_time(game);

    job->build_lines_seen = 0;
    job->build_lines_expected = config_get_int(cfg, "build_lines", 900);
    if (before != 0 && job->kind == JOB_UPDATE) job->build_lines_expected = config_get_int(cfg, "update_lines", 200);
    job_log("%s", cmd);

    // The runner reads the job's own flag (a copy would go stale while the build prints nothing).
    int code = platform_run_process(cmd, S, B, build_line, job, &job->cancel_requested);
    if (job->cancel_requested.load()) {
        job_fail("Cancelled");
        return -1;
    }
    uint64_t after = platform_file_time(game);
    if (code != 0 || after == 0 || (before != 0 && after < before)) {
        job_fail("The game didn't compile (make exited with %d). Open \"Show details\" for the log.", code);
        return -1;
    }
    config_set_int(cfg, job->kind == JOB_UPDATE ? "update_lines" : "build_lines", job->build_lines_seen);
    job_set_step_fraction(1.0);
    return 0;
}

// ---- [SECTION] finishing ---------------------------------------------------------------

namespace {

// A new launcher refused for its signature: which check refused it, then the
// finishing message.
int refuse_unsigned(InstallJob* job, const char* why) {
    job_log("Launcher signature refused: %s", why);
    job_log("%s", INSTALL_UNSIGNED_LAUNCHER);
    job->launcher_unsigned.store(1);
    return 0;
}

// Checks the downloaded launcher against the release's signature file and
// the public key built into this launcher. 1 when it verifies.
int launcher_is_signed(InstallJob* job, const char* new_launcher) {
    char* sig = nullptr;
    char err[256];
    if (http_get_text(job->launcher_signature_url, 0, &sig, err, sizeof err) != 0) {
        job_log("Launcher signature download failed (%s), keeping this one", err);
        return 0;
    }
    int rc = signature_check_file(VORLIX_UPDATE_PUBLIC_KEY, sig, strlen(sig), new_launcher, err, sizeof err);
    free(sig);
    if (rc != SIGNATURE_OK) return refuse_unsigned(job, err);
    job_log("The new launcher is signed by its publisher");
    return 1;
}

// Downloads the release's launcher into D. Returns 1 when new_launcher holds
// a file whose digest and publisher signature are verified; a failure is
// logged and the running launcher is kept.
int fetch_new_launcher(InstallJob* job, const char* D, char (&new_launcher)[JOB_PATH_SIZE]) {
    if (!job->launcher_url[0]) return 0;
    if (!job->launcher_sha256[0]) {
        job_log("The new launcher has no checksum, keeping this one");
        return 0;
    }
    if (!job->launcher_signature_url[0]) return refuse_unsigned(job, "the release has no signature file");
    platform_make_dirs(D);
    if (!join(new_launcher, D, "launcher_new.exe")) return 0;
    job_log("Downloading the new launcher");
    if (download_to_file(job->launcher_url, new_launcher, job->launcher_sha256, nullptr, nullptr, job->error_text,
                         sizeof job->error_text) != 0) {
        job_log("Launcher download failed (%s), keeping this one", job->error_text);
        job->error_text[0] = '\0';
        return 0;
    }
    if (!launcher_is_signed(job, new_launcher)) {
        platform_delete_file(new_launcher);
        return 0;
    }
    platform_mark_executable(new_launcher);
    return 1;
}

}  // namespace

int install_step_finish(InstallJob* job, const char* L, LauncherConfig* cfg) {
    const char* G = job->game_dir;
    char built[JOB_PATH_SIZE], game[JOB_PATH_SIZE], sdl_from[JOB_PATH_SIZE], sdl_to[JOB_PATH_SIZE];
    char S[JOB_PATH_SIZE], D[JOB_PATH_SIZE], installed[JOB_PATH_SIZE], new_launcher[JOB_PATH_SIZE] = "";
    char sdl_tail[JOB_PATH_SIZE], old[JOB_PATH_SIZE];
    if (!join(S, L, "source") || !join(D, L, "download") || !join(built, S, "tr2.sdl_win32.exe") ||
        !join(game, G, "Tarvelo Vorlix.exe") || !join(sdl_tail, "ext", SDL2_LIBRARY) || !join(sdl_from, S, sdl_tail) ||
        !join(sdl_to, G, "SDL2.dll") || !join(installed, G, "Vorlix Launcher.exe"))
        return too_long(G);

    if (platform_copy_file(built, game) != 0) {
        job_fail("Can't write %s. Is the game still open?", game);
        return -1;
    }
    if (platform_copy_file(sdl_from, sdl_to) != 0) {
        job_fail("Can't write %s", sdl_to);
        return -1;
    }
    job_set_step_fraction(0.4);

    bool have_new = fetch_new_launcher(job, D, new_launcher) == 1;
    if (!install_same_path(job->launcher_path, installed)) {
        if (platform_copy_file(have_new ? new_launcher : job->launcher_path, installed) != 0) {
            job_fail("Can't copy the launcher to %s", installed);
            return -1;
        }
    } else if (have_new) {
        bool aside = text_format(old, sizeof old, "%s.old", job->launcher_path) &&
                     platform_move_aside(job->launcher_path) == 0;
        if (aside && platform_copy_file(new_launcher, installed) == 0) {
            job->launcher_replaced.store(1);
        } else {
            if (aside) platform_replace_file(old, job->launcher_path);  // never leave the folder without a launcher
            job_log("Couldn't replace the launcher, keeping this one");
        }
    }

    if (job->release_version[0]) config_set_string(cfg, "version", job->release_version);
    else if (!config_get_string(cfg, "version", nullptr)) config_set_string(cfg, "version", "0.0.0");
    config_set_string(cfg, "dev_source", "");
    config_set_int(cfg, "installed", 1);
    config_set_int(cfg, "first_start_backup", 1);  // the save is backed up before the new build first runs
    if (config_save(cfg) != 0) {
        job_fail("Can't write %s", cfg->path);
        return -1;
    }
    job_set_step_fraction(0.7);
    platform_remove_tree(D);
    // The shortcuts and the Apps & features entry are never worth failing the install for.
    if (install_write_entry(G, config_get_string(cfg, "version", "0.0.0")) != 0)
        job_log("Couldn't write the Apps & features entry");
    if (job->kind != JOB_UPDATE && install_make_shortcuts(G, 1, config_get_int(cfg, "desktop_shortcut", 1)) != 0)
        job_log("Couldn't make the shortcuts");
    job_set_step_fraction(1.0);
    return 0;
}
