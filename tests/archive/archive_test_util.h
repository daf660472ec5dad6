// Shared by the zip and 7z tests: the fixture tree, file listings, progress
// recording and the search for files that escaped a destination.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

inline std::string fx(const std::string& name) { return fixture_path("archive/" + name); }

inline std::string utf8(const fs::path& p) {
    auto s = p.generic_u8string();
    return std::string(s.begin(), s.end());
}

inline std::vector<std::string> read_lines(const std::string& path) {
    std::istringstream in(read_bytes(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Every file and folder below root, relative, '/' separators, folders
// ending in '/', sorted.
inline std::vector<std::string> list_tree(const std::string& root) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(fs::u8path(root))) {
        std::string rel = utf8(fs::relative(e.path(), fs::u8path(root)));
        out.push_back(e.is_directory() ? rel + "/" : rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The fixture tree (names as the archives hold them, "top/..."), with strip
// taken off the front of each name, and its top folder left out when stripped.
inline std::vector<std::string> expected_tree(const std::string& strip) {
    std::vector<std::string> out;
    for (const std::string& name : read_lines(fx("tree.txt"))) {
        for (size_t cut = name.find('/'); cut != std::string::npos; cut = name.find('/', cut + 1)) {
            std::string folder = name.substr(0, cut + 1);  // parents are listed too
            if (folder.size() > strip.size()) out.push_back(folder.substr(strip.size()));
        }
        if (name.back() != '/') out.push_back(name.substr(strip.size()));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// dest holds exactly the fixture tree (less strip), byte for byte.
inline void expect_tree(const std::string& dest, const std::string& strip) {
    EXPECT_EQ(list_tree(dest), expected_tree(strip));
    for (const std::string& rel : expected_tree(strip)) {
        if (rel.back() != '/') {
            EXPECT_TRUE(read_bytes(dest + "/" + rel) == read_bytes(fx("tree/" + strip + rel))) << rel;
        }
    }
}

// Files named escape_* next to dest or in any folder above it, in the
// working folder, or at the root of the drive: where a hostile name that
// got past the name check would have put them.
inline std::vector<std::string> escapes_around(const std::string& dest) {
    std::vector<fs::path> places;
    for (fs::path p = fs::absolute(fs::u8path(dest)); ; p = p.parent_path()) {
        places.push_back(p);
        if (p == p.parent_path()) break;
    }
    places.push_back(fs::current_path());
#ifdef _WIN32
    places.push_back("C:/");  // where "C:x" would go from another drive's folder
#endif
    std::vector<std::string> found;
    for (const fs::path& place : places) {
        std::error_code ec;
        for (auto& e : fs::directory_iterator(place, ec))
            if (utf8(e.path().filename()).rfind("escape_", 0) == 0) found.push_back(utf8(e.path()));
    }
    return found;
}

// Records the progress callback's calls; stops at call number stop_at
// (1-based). As a 7z filter context, asks `take` about each entry.
struct ProgressLog {
    std::vector<double> fractions;
    std::vector<std::string> names;
    size_t stop_at = 0;
    std::function<bool(const std::string& name, int is_folder)> take;

    static int filter(const char* name, int is_folder, void* ctx) {
        return static_cast<ProgressLog*>(ctx)->take(name, is_folder) ? 1 : 0;
    }

    static int callback(double fraction, const char* name, void* ctx) {
        auto* log = static_cast<ProgressLog*>(ctx);
        log->fractions.push_back(fraction);
        log->names.push_back(name);
        return log->fractions.size() == log->stop_at ? 1 : 0;
    }
};

// Names below root that a writer's temporary would leave (".~<pid>.<n>").
inline std::vector<std::string> temporaries_below(const std::string& root) {
    std::vector<std::string> found;
    for (const std::string& rel : list_tree(root)) {
        size_t slash = rel.find_last_of('/', rel.size() - 2);
        if (rel.compare(slash == std::string::npos ? 0 : slash + 1, 2, ".~") == 0) found.push_back(rel);
    }
    return found;
}

#ifndef _WIN32
// Runs fn in a child process whose files can't grow past limit bytes (a
// write beyond it fails as on a full disk) and returns what fn returned;
// "child failed" when the child did not report.
inline std::string with_file_size_limit(rlim_t limit, const std::function<std::string()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return "child failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the child
        rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        std::string out = fn();
        ssize_t n = write(fds[1], out.data(), out.size());
        _exit(n == ssize_t(out.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; pid > 0 && (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "child failed";
}
#endif

// The LZMA2 chunks of a 7z archive's first block (its stream starts right
// after the 32-byte start header): packed and unpacked offset, unpacked size,
// header size, and whether the chunk stores its bytes as they are.
struct Lzma2Chunk {
    size_t packed, unpacked, size, header;
    bool stored;
};

inline std::vector<Lzma2Chunk> lzma2_chunks(const std::string& archive) {
    std::vector<Lzma2Chunk> chunks;
    size_t p = 32, u = 0;
    auto byte = [&](size_t i) { return size_t(uint8_t(archive.at(i))); };
    while (byte(p) != 0) {
        size_t control = byte(p), unpacked, header, packed;
        if (control < 3) {
            unpacked = packed = (byte(p + 1) << 8 | byte(p + 2)) + 1;
            header = 3;
        } else {
            unpacked = ((control & 31) << 16 | byte(p + 1) << 8 | byte(p + 2)) + 1;
            packed = (byte(p + 3) << 8 | byte(p + 4)) + 1;
            header = control >= 0xC0 ? 6 : 5;
        }
        chunks.push_back({p, u, unpacked, header, control < 3});
        p += header + packed;
        u += unpacked;
    }
    return chunks;
}
