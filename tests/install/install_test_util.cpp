/*
 * Writes the descriptions a local release server hands out, turns that server's port into
 * addresses, and fills and runs the one global install job against them. Both sides meet in the
 * folder named by VORLIX_RELEASE_SERVER: the port is read from its ports file, and the
 * descriptions go below its releases folder. A test lists its releases first, then calls
 * request_job and run_job, and reads the job's state or log afterwards. The other helpers record
 * folder trees, compare file maps and mount a small disk, so a test can tell what a job changed
 * and what it left alone.
 */
#include "install/install_test_util.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/text.h"

namespace fs = std::filesystem;

static std::string env(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable becomes "", because a std::string can't be built from a null pointer.
    return v ? v : "";
}

std::string server_url() {
    std::ifstream f(env("VORLIX_RELEASE_SERVER") + "/ports");
    std::string name, port;
    while (f >> name >> port)
        if (name == "http") return "http://127.0.0.1:" + port;
    return "";
}

std::string release_file(const std::string& name) { return fixture_path("releases/" + name); }

void put_demo_releases(const std::string& repo, const std::string& launcher_asset, const std::string& signature) {
    std::string files = release_file("files");
    auto release = [&](const std::string& v, bool launcher) {
        // Names and paths go into the JSON unescaped, so they must hold no quote or backslash.
        std::string s = "{\"tag\": \"v" + v + "\", \"published\": \"2024-05-01T12:00:00Z\", \"source\": \"" + files +
                        "/source-" + v + ".zip\", \"assets\": [";
        if (launcher)
            s += "{\"name\": \"Vorlix-Launcher.exe\", \"file\": \"" + launcher_asset + "\", \"signature\": \"" +
                 signature + "\"}";
        return s + "]}";
    };
    std::string json = "{\"owner\": \"vorlix\", \"repo\": \"" + repo + "\", \"releases\": [" +
                       release("1.2.0", !launcher_asset.empty()) + ", " + release("1.1.0", false) + ", " +
                       release("1.0.0", false) + "], \"files\": {\"/assets/w64devkit-x64-2.12.0.7z.exe\": \"" + files +
                       "/w64devkit-x64-2.12.0.7z.exe\", \"/assets/SDL2-devel-2.30.3-mingw.zip\": \"" + files +
                       "/SDL2-devel-2.30.3-mingw.zip\"";
    for (const char* bad : {"w64devkit-nomake.7z.exe", "w64devkit-damaged.7z.exe", "SDL2-nodll.zip", "source-nodata.zip",
                            "source-fails.zip", "source-noisy.zip", "source-silent.zip", "source-truncated.zip"})
        json += std::string(", \"/bad/") + bad + "\": \"" + files + "/bad/" + bad + "\"";
    json += "}}";
    std::string dir = env("VORLIX_RELEASE_SERVER") + "/releases/";
    write_bytes(dir + repo + ".tmp", json);
    std::error_code ec;
    // The finished file is renamed into place, so a reader of the .json name doesn't meet a
    // half-written one.
    fs::rename(dir + repo + ".tmp", dir + repo + ".json", ec);
}

std::string zipball_url(const std::string& repo, const std::string& tag) {
    return server_url() + "/repos/vorlix/" + repo + "/zipball/" + tag;
}

std::string asset_url(const std::string& repo, const std::string& tag, const std::string& name) {
    return server_url() + "/vorlix/" + repo + "/releases/download/" + tag + "/" + name;
}

void request_job(const std::string& game_dir, const std::string& launcher_path, const std::string& repo,
                 const std::string& tag) {
    InstallJob& job = g_install_job;
    // Comes before the fields below, which have to win over the defaults.
    job_request_defaults(&job);
    std::string base = server_url();
    text_copy(job.toolchain_url, (base + "/assets/w64devkit-x64-2.12.0.7z.exe").c_str());
    text_copy(job.sdl2_url, (base + "/assets/SDL2-devel-2.30.3-mingw.zip").c_str());
    text_copy(job.game_dir, game_dir.c_str());
    text_copy(job.rom_path, test_rom_path().c_str());
    text_copy(job.launcher_path, launcher_path.c_str());
    text_copy(job.source_url, zipball_url(repo, tag).c_str());
    // Drops the leading "v": "v1.0.0" becomes "1.0.0". The tag must not be empty, or this would
    // step past its end.
    text_copy(job.release_version, tag.c_str() + 1);
    for (int& w : job.retry_wait_ms) w = 20;
}

int run_job(int kind) {
    // A refused start has nothing to wait for, so the state is returned as it stands.
    if (install_job_start(kind) != 0) return g_install_job.state.load();
    return job_wait(300000);
}

std::string job_log_text() {
    InstallJob& job = g_install_job;
    std::string out;
    for (int i = 0; i < job.log_count; i++) {
        // The modulo wraps around the ring: with 4 slots and log_first 3, the slots are read as 3,
        // 0, 1, 2.
        out += job.log_lines[(job.log_first + i) % JOB_LOG_LINES];
        out += "\n";
    }
    return out;
}

std::map<std::string, TreeEntry> tree_of(const std::string& root) {
    std::map<std::string, TreeEntry> out;
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    // A failed increment turns the iterator into the end iterator, so an error ends the walk
    // instead of throwing.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = fs::relative(it->path(), root, ec).generic_string();
        bool dir = it->is_directory(ec);
        long long size = dir ? -1 : static_cast<long long>(it->file_size(ec));
        long long mtime = static_cast<long long>(fs::last_write_time(it->path(), ec).time_since_epoch().count());
        // A folder gets size -1 and time 0, because its own time moves whenever an entry in it
        // comes or goes. Two trees are then equal when the same folders exist and the files match.
        out[rel] = {size, dir ? 0 : mtime};
    }
    return out;
}

bool is_dir(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::string differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::string out;
    for (auto& [k, v] : a)
        if (!b.count(k) || b.at(k) != v) out += " " + k;
    for (auto& [k, v] : b)
        if (!a.count(k)) out += " +" + k;
    return out;
}

SmallDisk::SmallDisk(const std::string& p, const std::string& size) : path(p) {
    fs::create_directories(p);
    // A failed mount is only recorded, which lets the test skip itself.
    mounted = run_shell("mount -t tmpfs -o size=" + size + " tmpfs '" + p + "' 2>/dev/null") == 0;
}

bool SmallDisk::remount(const std::string& options) {
    return run_shell("mount -o remount," + options + " '" + path + "'") == 0;
}

SmallDisk::~SmallDisk() {
    // The lazy unmount detaches the disk even while a file on it is open. A TempDir declared
    // before the SmallDisk is destroyed after it, so its folder is no longer a mount point by
    // then.
    if (mounted) run_shell("umount -l '" + path + "'");
}
