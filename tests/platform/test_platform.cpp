// The platform layer's contract, run against the backend of the build: the
// POSIX one natively, the Win32 one under Wine. Paths are joined with '\'
// as the launcher joins them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "support/test_support.h"
#include "vorlix_settings.h"

namespace fs = std::filesystem;

namespace {

std::string bs(const std::string& a, const std::string& b) { return a + "\\" + b; }

std::string child_program() { return test_program_path(CHILD_HELPER); }

std::string child(const std::string& args) { return "\"" + child_program() + "\" " + args; }

struct Lines {
    std::vector<std::string> got;
    int stop_after = -1;        // return nonzero after this many lines
    std::atomic<int>* cancel = nullptr;  // set after the first line
    static int collect(const char* line, void* user) {
        auto* self = static_cast<Lines*>(user);
        self->got.emplace_back(line);
        if (self->cancel) *self->cancel = 1;
        return self->stop_after >= 0 && static_cast<int>(self->got.size()) >= self->stop_after;
    }
};

int run(const std::string& cmd, Lines* lines, const char* dir = nullptr, const char* prefix = nullptr,
        const std::atomic<int>* cancel = nullptr) {
    return platform_run_process(cmd.c_str(), dir, prefix, Lines::collect, lines, cancel);
}

// Flag: the process is gone (or a zombie nobody has reaped yet).
bool process_gone(unsigned long pid) {
#ifdef _WIN32
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return true;
    bool gone = WaitForSingleObject(h, 2000) == WAIT_OBJECT_0;
    CloseHandle(h);
    return gone;
#else
    for (int i = 0; i < 20; i++) {
        std::string stat = read_bytes("/proc/" + std::to_string(pid) + "/stat");
        size_t paren = stat.rfind(')');
        if (stat.empty() || (paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
#endif
}

[[maybe_unused]] bool wait_until_gone(const std::string& path, int seconds) {
    for (int i = 0; i < seconds * 10; i++) {
        if (!file_exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The result of a run given the test's own bound.
struct BoundedRun {
    bool in_time = false;  // ended by itself within the bound
    int rc = -1;
    double seconds = 0;    // how long the call took
};

// Runs cmd on a thread of its own and waits at most bound_seconds for it; then
// it sets the run's cancel flag, so a run that ignores what it was asked
// fails here instead of reaching CTest's time-out. cancel is the flag the run
// watches (the test's own, or one made here).
BoundedRun run_bounded(const std::string& cmd, Lines* lines, std::atomic<int>* cancel, int bound_seconds) {
    struct Shared {
        std::atomic<int> own{0};
        std::promise<BoundedRun> done;
    };
    auto shared = std::make_shared<Shared>();
    std::atomic<int>* flag = cancel ? cancel : &shared->own;
    std::future<BoundedRun> result = shared->done.get_future();
    std::thread([shared, cmd, lines, flag] {
        auto start = std::chrono::steady_clock::now();
        BoundedRun r;
        r.rc = platform_run_process(cmd.c_str(), nullptr, nullptr, Lines::collect, lines, flag);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        shared->done.set_value(r);
    }).detach();
    bool in_time = result.wait_for(std::chrono::seconds(bound_seconds)) == std::future_status::ready;
    if (!in_time) {
        *flag = 1;
        if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            fprintf(stderr, "the run ignores its cancel flag too: %s\n", cmd.c_str());
            std::abort();  // the thread still uses lines
        }
    }
    BoundedRun r = result.get();
    r.in_time = in_time;
    return r;
}

// CPU time this process has used so far (user and kernel, all threads).
double process_cpu_seconds() {
#ifdef _WIN32
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    auto secs = [](FILETIME f) {
        return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e7;
    };
    return secs(kernel) + secs(user);
#else
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
#endif
}

// The process id a "grandchild" run reported, or 0.
unsigned long reported_grandchild(const Lines& l) {
    if (l.got.empty() || l.got[0].rfind("grandchild ", 0) != 0) return 0;
    return std::stoul(l.got[0].substr(11));
}

}  // namespace

// ---- files and folders ----------------------------------------------------------------

TEST(PlatformFiles, MakeDirsCreatesEveryLevelWithMixedSeparators) {
    TempDir t;
    std::string deep = t.path + "\\one/two\\three";
    EXPECT_EQ(platform_make_dirs(deep.c_str()), 0);
    EXPECT_TRUE(platform_is_dir(deep.c_str()));
    EXPECT_TRUE(platform_is_dir((t.path + "/one/two").c_str()));
    EXPECT_EQ(platform_make_dirs(deep.c_str()), 0);  // existing folders are fine
}

TEST(PlatformFiles, OverlongPathsAreRefusedNotCrashed) {
    std::string longp(PLATFORM_PATH_MAX, 'a');
    std::string justfits(PLATFORM_PATH_MAX - 1, 'a');
    EXPECT_EQ(platform_make_dirs(longp.c_str()), -1);
    EXPECT_EQ(platform_open_file(longp.c_str(), "rb"), nullptr);
    EXPECT_EQ(platform_path_exists(longp.c_str()), 0);
    EXPECT_EQ(platform_is_dir(longp.c_str()), 0);
    EXPECT_EQ(platform_delete_file(longp.c_str()), -1);
    EXPECT_EQ(platform_copy_file(longp.c_str(), "x"), -1);
    EXPECT_EQ(platform_remove_tree(longp.c_str()), -1);
    EXPECT_EQ(platform_move_aside(longp.c_str()), -1);
    EXPECT_EQ(platform_dir_writable(longp.c_str()), 0);
    EXPECT_EQ(platform_file_time(longp.c_str()), 0u);
    EXPECT_EQ(platform_path_exists(justfits.c_str()), 0);
    EXPECT_EQ(platform_run_process(std::string(PLATFORM_CMDLINE_MAX, 'a').c_str(), nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
              -1);
}

TEST(PlatformFiles, OpenCopyMoveAsideAndDelete) {
    TempDir t;
    std::string a = bs(t.path, "a.bin"), b = bs(t.path, "b.bin");
    FILE* f = platform_open_file(a.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("first", f);
    fclose(f);
    EXPECT_EQ(platform_open_file(bs(t.path, "missing").c_str(), "rb"), nullptr);
    EXPECT_EQ(platform_open_file(t.path.c_str(), "rb"), nullptr);  // a folder is not a file

    ASSERT_TRUE(write_bytes(t / "b.bin", "old content"));
    EXPECT_EQ(platform_copy_file(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(read_bytes(t / "b.bin"), "first");
    EXPECT_EQ(platform_copy_file(bs(t.path, "missing").c_str(), b.c_str()), -1);

    ASSERT_TRUE(write_bytes(t / "b.bin.old", "older"));
    EXPECT_EQ(platform_move_aside(b.c_str()), 0);
    EXPECT_FALSE(file_exists(t / "b.bin"));
    EXPECT_EQ(read_bytes(t / "b.bin.old"), "first");

    EXPECT_EQ(platform_replace_file(a.c_str(), (t.path + "\\b.bin.old").c_str()), 0);
    EXPECT_FALSE(file_exists(t / "a.bin"));

    fs::permissions(t / "b.bin.old", fs::perms::owner_read);  // read-only
    EXPECT_EQ(platform_delete_file((t.path + "\\b.bin.old").c_str()), 0);
    EXPECT_FALSE(file_exists(t / "b.bin.old"));
    EXPECT_EQ(platform_delete_file((t.path + "\\b.bin.old").c_str()), -1);
}

TEST(PlatformFiles, CopyIsNotBlockedByAStaleTemporaryOrAReadOnlySource) {
    TempDir t;
    std::string src = bs(t.path, "src.bin"), dst = bs(t.path, "dst.bin");
    ASSERT_TRUE(write_bytes(t / "src.bin", "new"));
    fs::permissions(t / "src.bin", fs::perms::owner_read);  // read-only source
    // An interrupted copy left a read-only temporary behind.
    ASSERT_TRUE(write_bytes(t / "dst.bin.~copy", "stale"));
    fs::permissions(t / "dst.bin.~copy", fs::perms::owner_read);
    for (int round = 0; round < 2; round++) {  // and the read-only copy must not block the next one
        ASSERT_EQ(platform_copy_file(src.c_str(), dst.c_str()), 0) << round;
        EXPECT_EQ(read_bytes(t / "dst.bin"), "new");
        EXPECT_FALSE(file_exists(t / "dst.bin.~copy"));
    }
#ifndef _WIN32
    EXPECT_EQ(fs::status(t / "dst.bin").permissions() & fs::perms::all, fs::perms::owner_read);
#endif
    EXPECT_EQ(platform_copy_file(t.path.c_str(), dst.c_str()), -1);  // a folder is no file
    EXPECT_EQ(read_bytes(t / "dst.bin"), "new");
}

#ifndef _WIN32
TEST(PlatformFiles, AFifoIsRefusedWithoutWaitingForAWriter) {
    TempDir t;
    ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
    std::string fifo = bs(t.path, "fifo");
    auto result = std::async(std::launch::async, [&] {
        FILE* f = platform_open_file(fifo.c_str(), "rb");
        if (f) fclose(f);
        return std::make_pair(f != nullptr, platform_copy_file(fifo.c_str(), bs(t.path, "copy").c_str()));
    });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        int unblock = open((t / "fifo").c_str(), O_WRONLY | O_NONBLOCK);  // let the blocked opens return
        ADD_FAILURE() << "opening a FIFO blocked";
        for (int i = 0; i < 2 && result.wait_for(std::chrono::seconds(1)) != std::future_status::ready; i++) {}
        if (unblock >= 0) close(unblock);
    }
    auto [opened, copied] = result.get();
    EXPECT_FALSE(opened);
    EXPECT_EQ(copied, -1);
    EXPECT_FALSE(file_exists(t / "copy"));
}

static mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A toolchain program marked runnable is runnable by whoever may read it.
TEST(PlatformFiles, MarkExecutableAddsExecuteWhereverReadIs) {
    TempDir t;
    struct Case {
        mode_t before, after;
    } cases[] = {
        {0644, 0755}, {0640, 0750}, {0604, 0705}, {0600, 0700}, {0400, 0500}, {0000, 0000}, {0755, 0755},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(write_bytes(t / "prog", "x"));
        ASSERT_EQ(chmod((t / "prog").c_str(), c.before), 0);
        EXPECT_EQ(platform_mark_executable(bs(t.path, "prog").c_str()), 0);
        EXPECT_EQ(mode_of(t / "prog"), c.after) << std::oct << c.before;
        unlink((t / "prog").c_str());
    }
    EXPECT_EQ(platform_mark_executable(bs(t.path, "missing").c_str()), -1);
}

// A player's umask of 077 must not strip the modes a copy or a new file
// takes over from its model.
TEST(PlatformFiles, CopiedModesSurviveARestrictiveUmask) {
    TempDir t;
    mode_t old_mask = umask(077);
    for (mode_t mode : {mode_t(0755), mode_t(0644), mode_t(0750)}) {
        ASSERT_TRUE(write_bytes(t / "src", "data"));
        ASSERT_EQ(chmod((t / "src").c_str(), mode), 0);
        EXPECT_EQ(platform_copy_file(bs(t.path, "src").c_str(), bs(t.path, "dst").c_str()), 0);
        EXPECT_EQ(mode_of(t / "dst"), mode) << std::oct << mode;
        FILE* f = platform_create_file(bs(t.path, "new").c_str(), bs(t.path, "src").c_str());
        EXPECT_NE(f, nullptr);
        if (f) fclose(f);
        EXPECT_EQ(mode_of(t / "new"), mode) << std::oct << mode;
        unlink((t / "src").c_str());
        unlink((t / "dst").c_str());
        unlink((t / "new").c_str());
    }
    umask(old_mask);
}

// Names the OS gives back that are longer than a path may be are failures,
// never a shorter name: a link to a long absolute target, and the launcher
// itself run from a folder deeper than the limit.
TEST(PlatformFiles, LongNamesFromTheSystemFailInsteadOfBeingCut) {
    TempDir t;
    std::string far = "/" + std::string(200, 'a');
    for (int i = 0; i < 6; i++) far += "/" + std::string(200, 'b');  // 1,407 bytes
    ASSERT_EQ(symlink(far.c_str(), (t / "link").c_str()), 0);
    char out[PLATFORM_PATH_MAX];
    EXPECT_EQ(platform_link_target(bs(t.path, "link").c_str(), out, sizeof out), -1);

    std::string dir = t.path;
    while (dir.size() < PLATFORM_PATH_MAX + 100) dir += "/" + std::string(100, 'e');
    fs::create_directories(dir);
    fs::copy_file(child_program(), dir + "/helper");
    fs::permissions(dir + "/helper", fs::perms::owner_all);
    FILE* p = popen(("'" + dir + "/helper' exe-path").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string got;
    char buf[8192];
    while (fgets(buf, sizeof buf, p)) got += buf;
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(got, "failed\nfailed\n");
}
#endif

TEST(PlatformFiles, RemoveTree) {
    TempDir t;
    EXPECT_EQ(platform_remove_tree(bs(t.path, "nothing here").c_str()), 0);

    ASSERT_TRUE(write_bytes(t / "plain.txt", "x"));
    EXPECT_EQ(platform_remove_tree(bs(t.path, "plain.txt").c_str()), -1);
    EXPECT_TRUE(file_exists(t / "plain.txt"));

    fs::create_directories(t / "tree/a/b");
    ASSERT_TRUE(write_bytes(t / "tree/a/b/ro.txt", "x"));
    ASSERT_TRUE(write_bytes(t / "tree/top.txt", "x"));
    fs::permissions(t / "tree/a/b/ro.txt", fs::perms::owner_read);
    fs::create_directories(t / "kept");
    ASSERT_TRUE(write_bytes(t / "kept/keep.txt", "x"));
    std::error_code ec;
    fs::create_directory_symlink(t / "kept", t / "tree/link", ec);  // may be unsupported on Windows
    EXPECT_EQ(platform_remove_tree(bs(t.path, "tree").c_str()), 0);
    EXPECT_FALSE(file_exists(t / "tree"));
    EXPECT_TRUE(file_exists(t / "kept/keep.txt"));  // a link's target is never entered
}

// Makes a chain of `levels` folders named `name` below dir with a file at the
// bottom, working from the deepest folder made so far, so the whole path can
// be far longer than the system's limit. Returns false when it can't.
bool make_deep_tree(const std::string& dir, const std::string& name, int levels) {
#ifdef _WIN32
    wchar_t full[4096];
    std::wstring w(dir.begin(), dir.end());
    if (!GetFullPathNameW(w.c_str(), 4096, full, nullptr)) return false;
    std::wstring path = std::wstring(L"\\\\?\\") + full;
    for (auto& c : path) c = c == L'/' ? L'\\' : c;
    std::wstring wname(name.begin(), name.end());
    for (int i = 0; i < levels; i++) {
        path += L"\\" + wname;
        if (!CreateDirectoryW(path.c_str(), nullptr)) return false;
    }
    HANDLE h = CreateFileW((path + L"\\f.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
#else
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; i++) {
        int next = mkdirat(fd, name.c_str(), 0700) == 0 ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY) : -1;
        close(fd);
        fd = next;
    }
    if (fd < 0) return false;
    int f = openat(fd, "f.txt", O_WRONLY | O_CREAT, 0600);
    close(fd);
    if (f < 0) return false;
    close(f);
    return true;
#endif
}

TEST(PlatformFiles, RemoveTreeDeeperThanThePathLimit) {
    TempDir t;
    fs::create_directories(t / "deep");
#ifdef _WIN32
    const int levels = 40;  // 40 x 10 characters: past MAX_PATH (260)
#else
    const int levels = 40;  // 40 x 200 bytes: past PATH_MAX (4096)
#endif
    std::string name(
#ifdef _WIN32
        9,
#else
        199,
#endif
        'd');
    ASSERT_TRUE(make_deep_tree(t / "deep", name, levels));
    EXPECT_EQ(platform_remove_tree(bs(t.path, "deep").c_str()), 0);
    EXPECT_FALSE(file_exists(t / "deep"));
}

// "However deep": the removal keeps a bounded number of folders open and
// uses no stack per level. It runs on a thread with a small stack (and, on
// Linux, in a child allowed only 64 open files) on a tree deeper than either
// would allow one open folder or one frame of a search per level.
#ifdef _WIN32
static DWORD WINAPI remove_tree_thread(void* path) {
    return platform_remove_tree(static_cast<const char*>(path)) == 0 ? 0 : 1;
}
#else
static void* remove_tree_thread(void* path) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(platform_remove_tree(static_cast<const char*>(path))));
}
#endif

TEST(PlatformFiles, RemoveTreeHoweverDeepWithFewFilesAndASmallStack) {
    TempDir t;
    fs::create_directories(t / "deep");
    ASSERT_TRUE(write_bytes(t / "deep/top.txt", "x"));
#ifdef _WIN32
    const int levels = 400;  // under Wine each new level costs a walk of the whole path
#else
    const int levels = 3000;
#endif
    ASSERT_TRUE(make_deep_tree(t / "deep", "d", levels));
    std::string deep = bs(t.path, "deep");
    const size_t stack = 256 * 1024;
#ifdef _WIN32
    HANDLE th = CreateThread(nullptr, stack, remove_tree_thread, deep.data(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(th, nullptr);
    ASSERT_EQ(WaitForSingleObject(th, 300000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeThread(th, &code);
    CloseHandle(th);
    EXPECT_EQ(code, 0u);
#else
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rlimit few = {64, 64};
        pthread_attr_t attr;
        pthread_t th;
        void* rc = nullptr;
        if (setrlimit(RLIMIT_NOFILE, &few) != 0 || pthread_attr_init(&attr) != 0 ||
            pthread_attr_setstacksize(&attr, stack) != 0 ||
            pthread_create(&th, &attr, remove_tree_thread, deep.data()) != 0 || pthread_join(th, &rc) != 0)
            _exit(2);
        _exit(rc == nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the removal crashed (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
    EXPECT_FALSE(file_exists(t / "deep"));
}

#ifndef _WIN32
// A folder mounted inside the tree (here a bind mount, made in a mount
// namespace of a child process) is not entered: what it shows stays.
TEST(PlatformFiles, RemoveTreeStaysOnItsOwnDevice) {
    TempDir t;
    fs::create_directories(t / "elsewhere");
    ASSERT_TRUE(write_bytes(t / "elsewhere/keep.txt", "x"));
    fs::create_directories(t / "tree/mnt");
    ASSERT_TRUE(write_bytes(t / "tree/own.txt", "x"));
    std::string tree = bs(t.path, "tree");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {  // single-threaded here, as unshare needs
        bool ns = unshare(CLONE_NEWNS) == 0 || (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0);
        if (!ns || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount((t / "elsewhere").c_str(), (t / "tree/mnt").c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(77);
        _exit(platform_remove_tree(tree.c_str()) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the mount point can't go, so the removal must fail";
    EXPECT_TRUE(file_exists(t / "elsewhere/keep.txt"));
    EXPECT_FALSE(file_exists(t / "tree/own.txt"));
}
#endif

TEST(PlatformFiles, FreeSpaceWritableAndTimes) {
    TempDir t;
    uint64_t here = platform_free_space(t.path.c_str());
    EXPECT_NE(here, PLATFORM_FREE_SPACE_UNKNOWN);
    EXPECT_GT(here, 0u);
    uint64_t below = platform_free_space((t.path + "\\x\\y\\z").c_str());
    EXPECT_NE(below, PLATFORM_FREE_SPACE_UNKNOWN);
    EXPECT_GT(below, 0u);

    EXPECT_EQ(platform_dir_writable(t.path.c_str()), 1);
    EXPECT_EQ(platform_dir_writable((t.path + "\\not\\yet\\made").c_str()), 1);
    EXPECT_FALSE(file_exists(t / "not"));  // the test folder is gone again
    EXPECT_EQ(platform_dir_writable("no-separator-and-missing"), 0);

    ASSERT_TRUE(write_bytes(t / "f", "x"));
    EXPECT_GT(platform_file_time((t.path + "\\f").c_str()), 116444736000000000ull);  // after 1970
    EXPECT_EQ(platform_file_time((t.path + "\\missing").c_str()), 0u);
}

TEST(PlatformProgram, ExePathCpuCountAndInstallDir) {
    char exe[PLATFORM_PATH_MAX], dir[PLATFORM_PATH_MAX];
    ASSERT_GT(platform_exe_path(exe, sizeof exe), 0u);
    ASSERT_EQ(platform_exe_dir(dir, sizeof dir), 1);
    EXPECT_EQ(strncmp(exe, dir, strlen(dir)), 0);
    EXPECT_LT(strlen(dir), strlen(exe));
    EXPECT_TRUE(platform_is_dir(dir));
    char tiny[4];
    EXPECT_EQ(platform_exe_path(tiny, sizeof tiny), 0u);
    EXPECT_GE(platform_cpu_count(), 1);
    char install[PLATFORM_PATH_MAX];
    ASSERT_EQ(platform_default_install_dir(install, sizeof install), 0);
    EXPECT_NE(strstr(install, "Tarvelo Vorlix"), nullptr);
}

// ---- child processes -----------------------------------------------------------------

TEST(PlatformProcess, LinesExitCodesAndLongLines) {
    Lines l;
    EXPECT_EQ(run(child("lines"), &l), 0);
    EXPECT_EQ(l.got, (std::vector<std::string>{"a", "b", "tail"}));

    Lines big;
    EXPECT_EQ(run(child("long 5000"), &big), 0);
    ASSERT_EQ(big.got.size(), 2u);
    EXPECT_EQ(big.got[0].size(), 4095u);
    EXPECT_EQ(big.got[1].size(), 905u);

    Lines none;
    EXPECT_EQ(run(child("exit 7"), &none), 7);
    EXPECT_TRUE(none.got.empty());
    EXPECT_EQ(run("\"" + child_program() + ".missing\" x", &none), -1);
}

TEST(PlatformProcess, ArgumentsFollowTheWindowsQuotingRules) {
    Lines l;
    EXPECT_EQ(run(child(R"(args "a b" c\"d "e\\" f\g "" h)"), &l), 0);
    EXPECT_EQ(l.got, (std::vector<std::string>{"[a b]", "[c\"d]", "[e\\]", "[f\\g]", "[]", "[h]"}));
}

TEST(PlatformProcess, WorkingFolderAndPathPrefix) {
    TempDir t;
    Lines cwd;
    EXPECT_EQ(run(child("cwd"), &cwd, t.path.c_str()), 0);
    ASSERT_EQ(cwd.got.size(), 1u);
    EXPECT_EQ(fs::path(cwd.got[0]).filename(), fs::path(t.path).filename());

    Lines path;
    EXPECT_EQ(run(child("env PATH"), &path, nullptr, "C:\\prefix\\bin"), 0);
    ASSERT_EQ(path.got.size(), 1u);
#ifdef _WIN32
    EXPECT_EQ(path.got[0].rfind("C:\\prefix\\bin;", 0), 0u) << path.got[0];
#else
    EXPECT_EQ(path.got[0].rfind("C:/prefix/bin:", 0), 0u) << path.got[0];
#endif
    Lines after;  // the launcher's own PATH is back
    EXPECT_EQ(run(child("env PATH"), &after), 0);
    ASSERT_EQ(after.got.size(), 1u);
    EXPECT_EQ(after.got[0].find("prefix"), std::string::npos);
}

TEST(PlatformProcess, LongPathPrefixesReachTheChildWhole) {
    std::string dir = "C:\\" + std::string(1400, 'p');  // longer than a path, shorter than the prefix limit
#ifdef _WIN32
    std::string want = dir + ";";
#else
    std::string want = "C:/" + std::string(1400, 'p') + ":";
#endif
    Lines path;
    EXPECT_EQ(run(child("env PATH"), &path, nullptr, dir.c_str()), 0);
    ASSERT_EQ(path.got.size(), 1u);
    EXPECT_EQ(path.got[0].rfind(want, 0), 0u) << path.got[0].substr(0, 40);
    EXPECT_NE(path.got[0].substr(0, 1), ":");

    std::string too_long(PLATFORM_PATH_PREFIX_MAX, 'p');
    Lines none;
    EXPECT_EQ(run(child("env PATH"), &none, nullptr, too_long.c_str()), -1);
    EXPECT_TRUE(none.got.empty());
}

// A cancel must end children that give it no output to react to, and return
// at once (without it each of these runs for ten minutes). The cases with a
// grandchild are cancelled once it has reported its id; the silent ones give
// nothing to wait for, so any moment does: they are cancelled from another
// thread while the run waits.
TEST(PlatformProcess, CancelEndsChildrenThatPrintNothing) {
    struct Case {
        const char* name;
        const char* args;
        bool reports_grandchild;
    } cases[] = {
        {"silent child", "sleep 600000", false},
        {"output closed, still running", "closed", false},
        {"grandchild holds the pipe, child gone", "grandchild exit", true},
        {"grandchild in its own session, child waiting", "grandchild stay", true},
    };
    for (const auto& c : cases) {
        std::atomic<int> cancel{0};
        Lines l;
        std::thread canceller;
        if (c.reports_grandchild) {
            l.cancel = &cancel;  // set by the first line, the grandchild's id
        } else {
            canceller = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                cancel = 1;
            });
        }
        BoundedRun r = run_bounded(child(c.args), &l, &cancel, 120);
        if (canceller.joinable()) canceller.join();
        EXPECT_TRUE(r.in_time) << c.name;
        // Generous for loaded machines; the call used to wait for the child's end.
        EXPECT_LT(r.seconds, 10) << c.name;
        if (!c.reports_grandchild) continue;
        ASSERT_EQ(l.got.size(), 1u) << c.name;
        unsigned long grandchild = reported_grandchild(l);
        ASSERT_NE(grandchild, 0u) << c.name;
        EXPECT_TRUE(process_gone(grandchild)) << c.name;
    }
}

// A build whose make has exited while something it started in the background
// still holds the output (771 s seen): the run gives the rest of the output a
// short grace period, then ends what is left and returns make's own exit
// code. The wait must not spin a core: the CPU this process spends on it is
// measured (a busy loop under Wine took a third of the time, more on Windows).
TEST(PlatformProcess, OutputHeldAfterTheChildExitedEndsAfterAGracePeriod) {
    for (int code : {0, 3}) {
        Lines l;
        double cpu_before = process_cpu_seconds();
        BoundedRun r = run_bounded(child("grandchild exit " + std::to_string(code)), &l, nullptr, 60);
        double cpu = process_cpu_seconds() - cpu_before;
        EXPECT_TRUE(r.in_time) << "still waiting for the grandchild's pipe";
        EXPECT_EQ(r.rc, code);
        unsigned long grandchild = reported_grandchild(l);
        ASSERT_NE(grandchild, 0u);
        EXPECT_TRUE(process_gone(grandchild));
        printf("grace wait with exit code %d: %.2f s, %.3f s of CPU\n", code, r.seconds, cpu);
        EXPECT_LT(cpu, 0.15 * r.seconds) << "the wait spins";
    }
}

// Files the launcher has open (the job log, a file being written) never reach
// a child: it writes through the numbers they have here and nothing arrives.
// The same holds for a file opened inheritable by hand (as a library might):
// a child gets only its output pipe and standard input.
TEST(PlatformProcess, ChildrenGetNoneOfTheLaunchersFiles) {
    TempDir t;
    const char* names[] = {"log.txt", "append.txt", "created.txt", "by-hand.txt"};
    FILE* log = platform_open_file(bs(t.path, names[0]).c_str(), "wb");
    FILE* append = platform_open_file(bs(t.path, names[1]).c_str(), "ab");
    FILE* created = platform_create_file(bs(t.path, names[2]).c_str(), nullptr);
    ASSERT_TRUE(log && append && created);
    std::string args = "write-handle";
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE by_hand = CreateFileW(test_wide(t / names[3]).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(by_hand, INVALID_HANDLE_VALUE);
    for (FILE* f : {log, append, created})
        args += " " + std::to_string(static_cast<uintptr_t>(_get_osfhandle(_fileno(f))));
    args += " " + std::to_string(reinterpret_cast<uintptr_t>(by_hand));
#else
    int by_hand = open((t / names[3]).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);  // no O_CLOEXEC
    ASSERT_GE(by_hand, 0);
    for (FILE* f : {log, append, created}) args += " " + std::to_string(fileno(f));
    args += " " + std::to_string(by_hand);
#endif
    Lines l;
    EXPECT_EQ(run(child(args), &l), 0);
    EXPECT_EQ(l.got.size(), 4u);
    for (FILE* f : {log, append, created}) fclose(f);
#ifdef _WIN32
    CloseHandle(by_hand);
#else
    close(by_hand);
#endif
    for (const char* name : names) EXPECT_EQ(read_bytes(t / name), "") << name;
}

// Every argument reaches the child, however many (a command line of up to
// 8,191 bytes can hold 4,096).
TEST(PlatformProcess, EveryArgumentReachesTheChild) {
    std::string cmd = child("args");
    std::vector<std::string> want;
    for (int i = 0; i < 1500; i++) {
        cmd += " " + std::to_string(i);
        want.push_back("[" + std::to_string(i) + "]");
    }
    ASSERT_LT(cmd.size(), PLATFORM_CMDLINE_MAX);
    Lines l;
    EXPECT_EQ(run(cmd, &l), 0);
    EXPECT_EQ(l.got, want);
}

// Both ways of stopping end a child that would otherwise sleep ten minutes;
// each run has its own bound, so a stop that is ignored fails here.
TEST(PlatformProcess, StopFromTheCallbackOrTheCancelFlagEndsTheChild) {
    Lines stop;
    stop.stop_after = 1;
    BoundedRun r = run_bounded(child("hold"), &stop, nullptr, 60);
    EXPECT_TRUE(r.in_time) << "the callback's stop was ignored";
    EXPECT_NE(r.rc, 0);
    EXPECT_EQ(stop.got, (std::vector<std::string>{"ready"}));

    std::atomic<int> cancel{0};
    Lines flag;
    flag.cancel = &cancel;
    r = run_bounded(child("hold"), &flag, &cancel, 60);
    EXPECT_TRUE(r.in_time) << "the cancel flag was ignored";
    EXPECT_NE(r.rc, 0);
    EXPECT_EQ(flag.got, (std::vector<std::string>{"ready"}));
}

TEST(PlatformProcess, StartAndWait) {
    TempDir t;
    PlatformProcess* p = platform_start_process(child_program().c_str(), t.path.c_str());
    ASSERT_NE(p, nullptr);  // no arguments: exits 2 at once
    EXPECT_EQ(platform_wait_process(p, 20000), 1);
    EXPECT_EQ(platform_wait_process(p, 0), 1);
    platform_close_process(p);
    EXPECT_EQ(platform_start_process((child_program() + ".missing").c_str(), t.path.c_str()), nullptr);
}

// ---- self-delete -----------------------------------------------------------------------

// (The Windows run of the same rule, with cmd.exe's syntax in the names, is in
// test_platform_win32.cpp.)
#ifndef _WIN32
TEST(PlatformSelfDelete, HostilePathsAreDataNotCommands) {
    TempDir t;
    const std::string odd = "game dir \"q\" 'q' $(touch pwned) `touch pwned` %PATH% & ; x";
    std::string game = t / odd;
    fs::create_directories(fs::u8path(game + "/launcher"));
    std::string exe = game + "/Vorlix Launcher.exe";
    ASSERT_TRUE(write_bytes(exe, "MZ"));
    std::string busy = t / "busy & game";  // a game folder that keeps a save
    fs::create_directories(fs::u8path(busy + "/launcher"));
    ASSERT_TRUE(write_bytes(busy + "/Vorlix Launcher.exe", "MZ"));
    ASSERT_TRUE(write_bytes(busy + "/tr2.sav", "save"));

    ASSERT_EQ(platform_schedule_self_delete(exe.c_str(), game.c_str()), 1);
    ASSERT_EQ(platform_schedule_self_delete((busy + "/Vorlix Launcher.exe").c_str(), busy.c_str()), 1);
    EXPECT_TRUE(wait_until_gone(game, 30));
    EXPECT_TRUE(wait_until_gone(busy + "/Vorlix Launcher.exe", 30));
    EXPECT_TRUE(wait_until_gone(busy + "/launcher", 30));
    EXPECT_EQ(read_bytes(busy + "/tr2.sav"), "save");
    EXPECT_FALSE(file_exists(t / "pwned"));
    EXPECT_FALSE(file_exists(t / "pwned.txt"));
    EXPECT_FALSE(file_exists("pwned"));
}
#endif

// ---- shared logic ---------------------------------------------------------------------

TEST(PlatformCommon, SplitCommandLine) {
    struct Case {
        const char* line;
        std::vector<std::string> want;
    } cases[] = {
        {R"(prog a b)", {"prog", "a", "b"}},
        {R"("C:\Program Files\x.exe" "two words")", {R"(C:\Program Files\x.exe)", "two words"}},
        {R"(p a\\\"b c\\d "e f\\")", {"p", R"(a\"b)", R"(c\\d)", R"(e f\)"}},
        {R"(p "" x)", {"p", "", "x"}},
        {"  p\t a  ", {"p", "a"}},
        {R"(p "a""b")", {"p", R"(a"b)"}},
    };
    for (const auto& c : cases) {
        char storage[256];
        char* argv[16];
        int n = plat_split_command_line(c.line, storage, sizeof storage, argv, 16);
        std::vector<std::string> got(argv, argv + (n > 0 ? n : 0));
        EXPECT_EQ(got, c.want) << c.line;
    }
    char storage[8];
    char* argv[4];
    EXPECT_EQ(plat_split_command_line("   ", storage, sizeof storage, argv, 4), -1);
    EXPECT_EQ(plat_split_command_line("much too long", storage, sizeof storage, argv, 4), -1);
    // More arguments than argv holds: refused, never cut short.
    char room[64];
    EXPECT_EQ(plat_split_command_line("p a b c", room, sizeof room, argv, 4), 4);
    EXPECT_EQ(plat_split_command_line("p a b c d", room, sizeof room, argv, 4), -1);
}

TEST(PlatformCommon, NearestExistingEndsAtTheRoot) {
    struct Case {
        const char* path;
        char sep;
        std::vector<std::string> existing;
        bool found;
        const char* want;
    } cases[] = {
        {"/home/u/Games/x/y", '/', {"/home/u", "/home", "/"}, true, "/home/u"},
        {"/vorlix/a/b", '/', {"/"}, true, "/"},
        {"/a", '/', {"/"}, true, "/"},
        {"/a/b", '/', {}, false, ""},  // not even the root: no endless climb
        {"relative/a", '/', {"/"}, false, ""},
        {"D:\\x\\y\\z", '\\', {"D:\\x"}, true, "D:\\x"},
        {"D:\\x\\y", '\\', {"D:\\"}, true, "D:\\"},
        {"Q:\\x\\y", '\\', {}, false, ""},
    };
    static const std::vector<std::string>* existing;
    for (const auto& c : cases) {
        existing = &c.existing;
        char buf[64];
        snprintf(buf, sizeof buf, "%s", c.path);
        bool found = plat_nearest_existing(buf, sizeof buf, [](const char* p) {
            return std::find(existing->begin(), existing->end(), p) != existing->end() ? 1 : 0;
        }, c.sep);
        EXPECT_EQ(found, c.found) << c.path;
        if (c.found) {
            EXPECT_STREQ(buf, c.want) << c.path;
        }
    }
}

TEST(PlatformCommon, FreeSpaceClimbEndsAtTheRoot) {
    struct Case {
        const char* path;
        char sep;
        const char* answers;  // the one folder that has an answer
        uint64_t want;
    } cases[] = {
        {"/home/u/Games/x", '/', "/home/u", 7},
        {"/a/b/c", '/', "/", 7},
        {"relative/a", '/', "/", PLATFORM_FREE_SPACE_UNKNOWN},  // no root to end at
        {"D:\\x\\y\\z", '\\', "D:\\x", 7},
        {"D:\\x\\y\\z", '\\', "D:\\", 7},
        {"Q:\\gone", '\\', "", PLATFORM_FREE_SPACE_UNKNOWN},
        {"\\x\\y", '\\', "\\", 7},
    };
    static const char* answering;
    for (const auto& c : cases) {
        answering = c.answers;
        char buf[64];
        snprintf(buf, sizeof buf, "%s", c.path);
        uint64_t got = plat_free_space_climb(buf, sizeof buf, [](const char* p, uint64_t* out) {
            if (strcmp(p, answering) != 0) return false;
            *out = 7;
            return true;
        }, c.sep);
        EXPECT_EQ(got, c.want) << c.path << " / " << c.answers;
    }
}

TEST(PlatformCommon, PrefixedPathHasNoEmptyEntry) {
    struct Case {
        const char* prefix;
        const char* current;
        const char* want;
    } cases[] = {
        {"/t/bin", "/usr/bin:/bin", "/t/bin:/usr/bin:/bin"},
        {"/t/bin", "", "/t/bin"},
        {"/t/bin", nullptr, "/t/bin"},
        {"/a::/b:", "/usr/bin", "/a:/b:/usr/bin"},
        {"", "/usr/bin", "/usr/bin"},
    };
    for (const auto& c : cases) {
        char out[64];
        ASSERT_TRUE(plat_prefixed_path(out, sizeof out, c.prefix, c.current, ':')) << c.prefix;
        EXPECT_STREQ(out, c.want) << c.prefix;
    }
    char small[8];
    EXPECT_FALSE(plat_prefixed_path(small, sizeof small, "/long/prefix", "/usr/bin", ':'));
}

TEST(PlatformCommon, SizingKeeps16By9AndTheMinimum) {
    struct Case {
        int edge;
        PlatRect in, want;
    } cases[] = {
        // frame 16 x 39; client = outer - frame
        {PLAT_EDGE_RIGHT, {100, 100, 100 + 1280 + 16, 100 + 500}, {100, 100, 100 + 1296, 100 + 720 + 39}},
        {PLAT_EDGE_LEFT, {0, 0, 1296, 500}, {0, 0, 1296, 759}},
        {PLAT_EDGE_BOTTOM, {0, 0, 500, 720 + 39}, {0, 0, 1280 + 16, 759}},
        {PLAT_EDGE_TOP, {0, 41, 500, 800}, {0, 41, 1296, 800}},
        {PLAT_EDGE_TOPLEFT, {200, 200, 1496, 900}, {200, 141, 1496, 900}},
        {PLAT_EDGE_BOTTOMRIGHT, {0, 0, 700, 300}, {0, 0, 976, 579}},  // below the minimum
        {PLAT_EDGE_BOTTOMLEFT, {0, 0, 1016, 300}, {0, 0, 1016, 601}},  // 1000 x 562
        {PLAT_EDGE_TOPRIGHT, {300, 300, 1000, 900}, {300, 321, 1276, 900}},  // the bottom-left corner stays
    };
    for (const auto& c : cases) {
        PlatRect r = c.in;
        plat_sizing_adjust(c.edge, &r, 16, 39);
        EXPECT_EQ(r.left, c.want.left) << c.edge;
        EXPECT_EQ(r.top, c.want.top) << c.edge;
        EXPECT_EQ(r.right, c.want.right) << c.edge;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.edge;
    }
}

// Only the game's own pages reach the shell: the scheme, host and port of a
// configured page (loopback http in this test build; https in a product).
TEST(PlatformCommon, OnlyTheGamesOwnPagesReachTheShell) {
    std::string page = VORLIX_REPO_URL;
    std::string origin = page.substr(0, page.find('/', page.find("://") + 3));
    struct Case {
        std::string url;
        int want;
    } cases[] = {
        {VORLIX_REPO_URL, 1},
        {VORLIX_SOCIAL_URL, 1},
        {origin + "/vorlix/tarvelo-vorlix/releases/tag/v1.2.0", 1},
        {origin + "?x=1", 1},
        {"HTTP://127.0.0.1:8767/vorlix", 1},  // scheme and host in any case
        {"http://127.0.0.1:9/vorlix", 0},      // another port
        {"http://127.0.0.1:8767@evil.example/", 0},
        {"http://evil.example/vorlix", 0},
        {"https://evil.example/", 0},
        {"file:///bin/sh", 0},
        {"\\\\server\\share\\run.exe", 0},
        {"C:\\Windows\\System32\\calc.exe", 0},
        {"calc.exe", 0},
        {"javascript:alert(1)", 0},
        {origin + "/a b", 0},
        {origin + "/a\"b", 0},
        {origin + "/a\\b", 0},
        {origin + "/a\nb", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(platform_shell_address_allowed(c.url.c_str()), c.want) << c.url;
    EXPECT_EQ(platform_shell_address_allowed(nullptr), 0);
    char msg[256] = "";
    EXPECT_EQ(platform_shell_open("file:///bin/sh", msg, sizeof msg), 0);  // refused before any shell runs
}

// The safe path for files we wrote: only an existing regular file named
// ".txt" or ".log" reaches the viewer; anything the shell could run, a folder
// and a file that is gone are refused with the reason, and nothing starts.
TEST(PlatformDialogs, OnlyTheLaunchersOwnTextFilesAreOpened) {
    TempDir t;
    write_bytes(t / "Vorlix Launcher.exe", "MZ");
    write_bytes(t / "run.bat", "echo");
    write_bytes(t / "notes.txt.lnk", "L");
    fs::create_directories(t / "folder.log");
    struct Case { std::string path; const char* why; } cases[] = {
        {t / "Vorlix Launcher.exe", "own text files"},
        {t / "run.bat", "own text files"},
        {t / "notes.txt.lnk", "own text files"},
        {t / "folder.log", "not there any more"},
        {t / "gone.txt", "not there any more"},
        {"", "own text files"},
    };
    for (const Case& c : cases) {
        char msg[256] = "";
        EXPECT_EQ(platform_shell_open_file(c.path.c_str(), msg, sizeof msg), 0) << c.path;
        EXPECT_NE(std::string(msg).find(c.why), std::string::npos) << c.path << ": " << msg;
    }
    char msg[64] = "";
    EXPECT_EQ(platform_shell_open_file(nullptr, msg, sizeof msg), 0);
}

#ifndef _WIN32
TEST(PlatformDialogs, AReportGoesToTheViewerAsOneArgument) {
    TempDir t;
    fs::create_directories(t / "bin");
    ASSERT_TRUE(write_bytes(t / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + t.path + "/opened.tmp\"\n"
                                                "mv \"" + t.path + "/opened.tmp\" \"" + t.path + "/opened\"\n"));
    fs::permissions(t / "bin/xdg-open", fs::perms::owner_all);
    write_bytes(t / "crash-20261219-002411.TXT", "report");
    std::string old_path = getenv("PATH");
    setenv("PATH", (t.path + "/bin:" + old_path).c_str(), 1);
    char msg[256] = "";
    EXPECT_EQ(platform_shell_open_file((t.path + "\\crash-20261219-002411.TXT").c_str(), msg, sizeof msg), 1) << msg;
    for (int i = 0; i < 1000 && !fs::exists(t / "opened"); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_bytes(t / "opened"), "1\n" + t.path + "/crash-20261219-002411.TXT\n");
    setenv("PATH", t.path.c_str(), 1);  // no xdg-open: it says what to install
    EXPECT_EQ(platform_shell_open_file((t / "crash-20261219-002411.TXT").c_str(), msg, sizeof msg), -1);
    EXPECT_NE(std::string(msg).find("xdg-utils"), std::string::npos) << msg;
    setenv("PATH", old_path.c_str(), 1);
}
#endif

#ifndef _WIN32
// ---- dialogs through a stand-in zenity ------------------------------------------------

TEST(PlatformDialogs, PickRomAndFolderRunZenity) {
    TempDir t;
    fs::create_directories(t / "bin");
    fs::create_directories(t / "games");
    // GTK talks on standard error; only standard output is the answer.
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + t.path + "/args\"\n"
                         "echo 'Gtk-Message: 10:00:00.000: GtkDialog mapped without a transient parent.' >&2\n"
                         "[ -f \"" + t.path + "/cancel\" ] && exit 1\necho \"" + t.path + "/picked path\"\n";
    ASSERT_TRUE(write_bytes(t / "bin/zenity", script));
    fs::permissions(t / "bin/zenity", fs::perms::owner_all);
    std::string old_path = getenv("PATH");
    setenv("PATH", (t.path + "/bin:" + old_path).c_str(), 1);

    char buf[PLATFORM_PATH_MAX] = "";
    EXPECT_EQ(platform_pick_rom("Choose your ROM", buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), t.path + "/picked path");
    std::string args = read_bytes(t / "args");
    EXPECT_NE(args.find("--title=Choose your ROM"), std::string::npos);
    EXPECT_NE(args.find("*.gba"), std::string::npos);

    std::string start = t.path + "\\games\\not\\there";
    snprintf(buf, sizeof buf, "%s", start.c_str());
    EXPECT_EQ(platform_pick_folder("Install folder", buf, sizeof buf), 1);
    args = read_bytes(t / "args");
    EXPECT_NE(args.find("--directory"), std::string::npos);
    EXPECT_NE(args.find("--ok-label=Install here"), std::string::npos);
    EXPECT_NE(args.find("--filename=" + t.path + "/games/"), std::string::npos) << args;

    // Nothing of the path exists but the root: the dialog opens there.
    snprintf(buf, sizeof buf, "/vorlix-missing-%d/a/b", static_cast<int>(getpid()));
    EXPECT_EQ(platform_pick_folder("Install folder", buf, sizeof buf), 1);
    args = read_bytes(t / "args");
    EXPECT_NE(args.find("--filename=/\n"), std::string::npos) << args;

    ASSERT_TRUE(write_bytes(t / "cancel", ""));
    snprintf(buf, sizeof buf, "unchanged");
    EXPECT_EQ(platform_pick_rom("t", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "unchanged");
    EXPECT_EQ(platform_pick_folder("t", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "unchanged");
    setenv("PATH", old_path.c_str(), 1);
}

// Without zenity or xdg-open the operations say what to install instead of doing nothing.
TEST(PlatformDialogs, AMissingToolIsNamed) {
    TempDir t;
    std::string old_path = getenv("PATH");
    setenv("PATH", t.path.c_str(), 1);  // an empty folder: no tool at all
    char buf[PLATFORM_PATH_MAX] = "";
    EXPECT_EQ(platform_pick_rom("t", buf, sizeof buf), -1);
    EXPECT_NE(std::string(buf).find("zenity"), std::string::npos) << buf;
    EXPECT_NE(std::string(buf).find("drop"), std::string::npos) << buf;
    EXPECT_EQ(platform_pick_folder("t", buf, sizeof buf), -1);
    EXPECT_NE(std::string(buf).find("zenity"), std::string::npos) << buf;
    char msg[256] = "";
    EXPECT_EQ(platform_shell_open(VORLIX_REPO_URL, msg, sizeof msg), -1);
    EXPECT_NE(std::string(msg).find("xdg-utils"), std::string::npos) << msg;
    msg[0] = '\0';
    EXPECT_EQ(platform_shell_explore(t.path.c_str(), msg, sizeof msg), -1);
    EXPECT_NE(std::string(msg).find("xdg-utils"), std::string::npos) << msg;
    setenv("PATH", old_path.c_str(), 1);
}

TEST(PlatformDialogs, TheShellGetsTheAddressAsOneArgument) {
    TempDir t;
    fs::create_directories(t / "bin");
    ASSERT_TRUE(write_bytes(t / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + t.path + "/opened.tmp\"\n"
                                                "mv \"" + t.path + "/opened.tmp\" \"" + t.path + "/opened\"\n"));
    fs::permissions(t / "bin/xdg-open", fs::perms::owner_all);
    std::string old_path = getenv("PATH");
    setenv("PATH", (t.path + "/bin:" + old_path).c_str(), 1);
    char msg[256] = "";
    std::string url = std::string(VORLIX_REPO_URL) + "/releases/tag/v1.2.0";
    EXPECT_EQ(platform_shell_open(url.c_str(), msg, sizeof msg), 1);
    for (int i = 0; i < 1000 && !fs::exists(t / "opened"); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_bytes(t / "opened"), "1\n" + url + "\n");
    setenv("PATH", old_path.c_str(), 1);
}
#endif
