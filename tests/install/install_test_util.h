// What the install tests share: the fake release server with the release
// fixtures, a game folder in a scratch folder, and a job run to its end.
#pragma once

#include <map>
#include <set>
#include <string>

#include "install/install.h"
#include "support/test_support.h"

// "http://127.0.0.1:PORT" of the running fake server ("" when not running).
std::string server_url();
// A fixture of the release folder (tests/support/make_releases.py): "files/source-1.0.0.zip".
std::string release_file(const std::string& name);
// Writes a server description for repository repo (owner vorlix) with the
// three demo releases, the launcher asset file on 1.2.0 when given, and the
// two downloads below /assets/. The server signs the launcher asset as
// signature says ("key", "legacy", "other", "damaged" or "none").
void put_demo_releases(const std::string& repo, const std::string& launcher_asset = "",
                       const std::string& signature = "key");
// Addresses of a repository's release files on the server.
std::string zipball_url(const std::string& repo, const std::string& tag);
std::string asset_url(const std::string& repo, const std::string& tag, const std::string& name);

// Fills g_install_job for kind: the demo downloads, the game folder, the
// test ROM, the launcher path (a file in the scratch folder unless given),
// release 1.0.0 of repo, short retry waits.
void request_job(const std::string& game_dir, const std::string& launcher_path, const std::string& repo,
                 const std::string& tag = "v1.0.0");
// Starts kind and waits for its end (at most 5 minutes). Returns the state.
int run_job(int kind);
// Every line of the job's log ring, oldest first, joined with '\n'.
std::string job_log_text();

// path (relative, '/') -> size and modification time of everything below root.
struct TreeEntry {
    long long size;
    long long mtime;
    bool operator==(const TreeEntry& o) const { return size == o.size && mtime == o.mtime; }
};
std::map<std::string, TreeEntry> tree_of(const std::string& root);
bool is_dir(const std::string& path);

// The names where two file maps (path -> bytes) differ, for a failure
// message: " name" for a changed or missing one, " +name" for one only b has.
std::string differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b);

// A tmpfs mounted at path for one scope (root only: mounted is false otherwise).
struct SmallDisk {
    std::string path;
    bool mounted = false;
    SmallDisk(const std::string& p, const std::string& size);
    // Flag: the mount took the options ("ro", "rw").
    bool remount(const std::string& options);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
};
