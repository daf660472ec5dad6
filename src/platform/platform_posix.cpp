// POSIX backend of the platform layer (Linux).
//
// Callers write Windows-style paths; every '\' becomes '/' here, at each call.
// Dialogs run zenity, the shell runs xdg-open; the message box (SDL's) is in
// platform_posix_msgbox.cpp, so programs that never show one don't load SDL.
// Child processes run in their own process group; a cancel ends that group,
// every descendant found through /proc (also one that started a session of its
// own) and any process still holding the output pipe, as a job does on Windows.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/platform_internal.h"

extern char** environ;

namespace {

// A path converted to the OS form. ok is false for a null or overlong path.
using PosixPath = PlatSepPath;

// Closes a file descriptor on every path.
struct FdGuard {
    int fd = -1;
    ~FdGuard() { if (fd >= 0) close(fd); }
};

int stat_exists(const char* p) {
    struct stat st;
    return lstat(p, &st) == 0 || stat(p, &st) == 0;
}

// Finds program on the search path in `path_value` (':'-separated) unless it
// names a file itself.
std::string posix_resolve_program(const char* program, const char* path_value) {
    if (strchr(program, '/')) return program;
    std::string paths = path_value ? path_value : "";
    size_t start = 0;
    while (start <= paths.size()) {
        size_t end = paths.find(':', start);
        if (end == std::string::npos) end = paths.size();
        std::string candidate = end > start ? paths.substr(start, end - start) : std::string(".");
        candidate += "/";
        candidate += program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return program;
}

// Environment of the current process with PATH replaced when new_path is set.
std::vector<std::string> posix_environment(const char* new_path) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; e++) {
        if (new_path && strncmp(*e, "PATH=", 5) == 0) continue;
        env.emplace_back(*e);
    }
    if (new_path) env.push_back(std::string("PATH=") + new_path);
    return env;
}

std::vector<char*> c_strings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Spawns argv with the given file actions/attributes. Returns the pid or -1.
pid_t posix_spawn_program(std::vector<std::string>& argv, const char* work_dir,
                          std::vector<std::string>& env, int out_fd, int in_fd, bool new_session) {
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
        posix_spawn_file_actions_adddup2(&fa, out_fd, 2);
    }
    if (work_dir) posix_spawn_file_actions_addchdir_np(&fa, work_dir);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    if (new_session) {
        flags |= POSIX_SPAWN_SETSID;
    } else {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &fa, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

int wait_exit_code(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 1;
}

// Runs a helper program with arguments and captures its standard output.
// Returns its exit code, or -1 when it cannot be started.
int posix_capture(std::vector<std::string> argv, std::string* out) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    FdGuard rd{fds[0]};
    auto env = posix_environment(nullptr);
    argv[0] = posix_resolve_program(argv[0].c_str(), getenv("PATH"));
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = posix_spawn_program(argv, nullptr, env, fds[1], devnull, false);
    close(fds[1]);
    if (devnull >= 0) close(devnull);
    if (pid < 0) return -1;
    char chunk[4096];
    ssize_t n;
    while ((n = read(rd.fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0 && out) out->append(chunk, static_cast<size_t>(n));
    }
    return wait_exit_code(pid);
}

// Starts a helper program detached: a short-lived shell starts it in the
// background and exits at once, so the program is nobody's child here and
// leaves no zombie. The arguments reach it as positional parameters.
bool posix_launch_detached(std::vector<std::string> argv, const char* work_dir) {
    std::vector<std::string> sh = {"/bin/sh", "-c", "\"$0\" \"$@\" &"};
    sh.insert(sh.end(), argv.begin(), argv.end());
    auto env = posix_environment(nullptr);
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = posix_spawn_program(sh, work_dir, env, devnull, devnull, true);
    if (devnull >= 0) close(devnull);
    if (pid < 0) return false;
    return wait_exit_code(pid) == 0;
}

}  // namespace

// ---- [SECTION] the running program ---------------------------------------------------

size_t platform_exe_path(char* buf, size_t size) {
    char tmp[PLATFORM_PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", tmp, sizeof tmp - 1);
    if (n <= 0 || !buf || static_cast<size_t>(n) >= size) return 0;
    tmp[n] = '\0';
    return text_copy(buf, size, tmp);
}

int platform_default_install_dir(char* buf, size_t size) {
    const char* home = getenv("HOME");
    if (!home || !*home) home = "/tmp";
    return text_format(buf, size, "%s/Games/Tarvelo Vorlix", home) ? 0 : -1;
}

int platform_cpu_count() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 2;
}

unsigned long platform_process_id() { return static_cast<unsigned long>(getpid()); }

void platform_attach_console() {}

static std::atomic<int>* posix_interrupt_flag = nullptr;

static void posix_on_interrupt(int) {
    if (posix_interrupt_flag) posix_interrupt_flag->store(1);
}

void platform_catch_interrupt(std::atomic<int>* flag) {
    posix_interrupt_flag = flag;
    struct sigaction sa = {};
    sa.sa_handler = posix_on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// ---- [SECTION] files and folders -----------------------------------------------------

int platform_path_exists(const char* path) {
    PosixPath p(path);
    return p.ok && stat_exists(p.s) ? 1 : 0;
}

int platform_is_dir(const char* path) {
    PosixPath p(path);
    struct stat st;
    return p.ok && stat(p.s, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int platform_make_dirs(const char* path) {
    PosixPath p(path);
    if (!p.ok) return -1;
    char* s = p.s;
    for (size_t i = 1; ; i++) {
        if (s[i] == '/' || s[i] == '\0') {
            char saved = s[i];
            s[i] = '\0';
            mkdir(s, 0777);
            s[i] = saved;
            if (saved == '\0') break;
        }
    }
    return 0;
}

FILE* platform_open_file(const char* path, const char* mode) {
    PosixPath p(path);
    if (!p.ok || !mode || strlen(mode) > 7) return nullptr;
    // Reading takes regular files only: a folder opens on Linux (the Windows
    // backend refuses it) and opening a FIFO blocks until a writer comes.
    bool reading = mode[0] == 'r';
    if (reading && !plat_sys_is_regular(p.s)) return nullptr;
    FILE* f = fopen(p.s, mode);
    struct stat st;
    if (f && reading && (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
        fclose(f);
        return nullptr;
    }
    return f;
}

// Copies every byte of in to out. False on a read or write error.
static bool posix_copy_bytes(int in, int out) {
    char chunk[1 << 16];
    for (;;) {
        ssize_t n = read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t off = 0; off < n;) {
            ssize_t w = write(out, chunk + off, static_cast<size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            off += w;
        }
    }
}

bool plat_sys_copy_new(const char* from, const char* to) {
    PosixPath a(from), b(to);
    if (!a.ok || !b.ok) return false;
    // O_NONBLOCK: should the source have become a FIFO since it was looked at,
    // the open does not wait for a writer (and fstat refuses it).
    FdGuard in{open(a.s, O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    struct stat st;
    if (in.fd < 0 || fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    fcntl(in.fd, F_SETFL, fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);
    FdGuard out{open(b.s, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (out.fd < 0) return false;
    bool ok = posix_copy_bytes(in.fd, out.fd) && fchmod(out.fd, st.st_mode & 07777 & ~(S_ISUID | S_ISGID)) == 0;
    ok = close(out.fd) == 0 && ok;
    out.fd = -1;
    if (!ok) unlink(b.s);
    return ok;
}

int platform_delete_file(const char* path) {
    PosixPath p(path);
    if (!p.ok) return -1;
    struct stat st;
    if (lstat(p.s, &st) == 0 && S_ISDIR(st.st_mode)) return -1;
    return unlink(p.s) == 0 ? 0 : -1;
}

int platform_remove_empty_dir(const char* path) {
    PosixPath p(path);
    return p.ok && rmdir(p.s) == 0 ? 0 : -1;
}

// Flag: the folder entry is the root of a mount. A bind mount of a folder of
// the same file system keeps the device number, so the kernel is asked.
static bool posix_is_mount_root(int dir_fd, const char* name) {
    struct statx stx;
    if (statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &stx) != 0) return false;
    return (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// Empties the folder open as dir_fd (which it closes) and returns the number
// of entries that remained. Works relative to open folders, so depth is not
// limited by the system's path length. Links are removed, never followed, and
// a folder on another device (a mount point) is neither entered nor removed.
static int posix_empty_dir(int dir_fd, dev_t dev) {
    DIR* d = fdopendir(dir_fd);
    if (!d) {
        close(dir_fd);
        return 1;
    }
    int failures = 0;
    while (struct dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) { failures++; continue; }
        if (!S_ISDIR(st.st_mode)) {
            if (unlinkat(dirfd(d), e->d_name, 0) != 0) failures++;  // files and links alike
            continue;
        }
        if (st.st_dev != dev || posix_is_mount_root(dirfd(d), e->d_name)) {
            failures++;  // another file system, or another part of this one, is mounted here
            continue;
        }
        int child = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) { failures++; continue; }
        struct stat opened;
        if (fstat(child, &opened) != 0 || opened.st_dev != dev || opened.st_ino != st.st_ino) {
            close(child);  // replaced between the look and the open
            failures++;
            continue;
        }
        failures += posix_empty_dir(child, dev);
        if (unlinkat(dirfd(d), e->d_name, AT_REMOVEDIR) != 0) failures++;
    }
    closedir(d);
    return failures;
}

int platform_remove_tree(const char* path) {
    PosixPath p(path);
    if (!p.ok) return -1;
    struct stat st;
    if (lstat(p.s, &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return -1;
    int fd = open(p.s, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    int failures = posix_empty_dir(fd, st.st_dev);
    if (rmdir(p.s) != 0) failures++;
    return failures == 0 ? 0 : -1;
}

int platform_replace_file(const char* from, const char* to) {
    PosixPath a(from), b(to);
    return a.ok && b.ok && rename(a.s, b.s) == 0 ? 0 : -1;
}

int platform_move_aside(const char* path) {
    PosixPath p(path);
    if (!p.ok) return -1;
    char old[PLATFORM_PATH_MAX + 8];
    text_format(old, sizeof old, "%s.old", p.s);
    unlink(old);
    return rename(p.s, old) == 0 ? 0 : -1;
}

// ---- [SECTION] what the shared operations ask of this backend ----------------------

int plat_sys_exists(const char* path) {
    PosixPath p(path);
    return p.ok && stat_exists(p.s) ? 1 : 0;
}

bool plat_sys_make_dir(const char* path) {
    PosixPath p(path);
    return p.ok && mkdir(p.s, 0700) == 0;
}

bool plat_sys_remove_dir(const char* path) {
    PosixPath p(path);
    return p.ok && rmdir(p.s) == 0;
}

bool plat_sys_free_bytes(const char* path, uint64_t* out) {
    PosixPath p(path);
    struct statvfs v;
    if (!p.ok || statvfs(p.s, &v) != 0) return false;
    *out = static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
    return true;
}

int plat_sys_is_regular(const char* path) {
    PosixPath p(path);
    struct stat st;
    return p.ok && stat(p.s, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int platform_mark_executable(const char* path) {
    PosixPath p(path);
    struct stat st;
    if (!p.ok || stat(p.s, &st) != 0) return -1;
    mode_t mode = st.st_mode & 07777;
    mode |= (mode & 0444) >> 2;  // r-- becomes r-x for each of user, group, other
    return chmod(p.s, mode) == 0 ? 0 : -1;
}

uint64_t platform_file_time(const char* path) {
    PosixPath p(path);
    struct stat st;
    if (!p.ok || stat(p.s, &st) != 0) return 0;
    // 100 ns intervals since 1601-01-01, as Windows counts.
    const uint64_t epoch_delta = 11644473600ull;
    return (static_cast<uint64_t>(st.st_mtim.tv_sec) + epoch_delta) * 10000000ull +
           static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
}

// ---- [SECTION] durable saves ----------------------------------------------------------

FILE* platform_create_file(const char* path, const char* like_path) {
    PosixPath p(path);
    if (!p.ok) return nullptr;
    mode_t mode = 0666;  // less the umask, as fopen creates files
    if (PosixPath like(like_path); like.ok) {
        struct stat st;
        if (stat(like.s, &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    }
    int fd = open(p.s, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return nullptr;
    if (mode != 0666) fchmod(fd, mode);  // the umask must not narrow a copied mode
    FILE* f = fdopen(fd, "wb");
    if (!f) close(fd);
    return f;
}

int platform_flush_to_disk(FILE* f) {
    return f && fflush(f) == 0 && fsync(fileno(f)) == 0 ? 0 : -1;
}

int platform_sync_folder(const char* path) {
    PosixPath p(path);
    if (!p.ok) return -1;
    FdGuard dir{open(p.s[0] ? p.s : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    return dir.fd >= 0 && fsync(dir.fd) == 0 ? 0 : -1;
}

int platform_link_target(const char* path, char* out, size_t size) {
    PosixPath p(path);
    if (!p.ok || text_copy(out, size, p.s) != strlen(p.s)) return -1;
    for (int hops = 0; hops < 32; hops++) {
        char target[PLATFORM_PATH_MAX];
        ssize_t n = readlink(out, target, sizeof target - 1);
        if (n < 0) return 0;  // not a link (or nothing there): this is the file
        target[n] = '\0';
        char folder[PLATFORM_PATH_MAX];
        char next[PLATFORM_PATH_MAX];
        if (target[0] != '/' && path_parent(folder, sizeof folder, out)) {
            if (!path_join(next, sizeof next, folder, target, '/')) return -1;
        } else if (target[0] != '/' && out[0] == '/') {
            if (!text_format(next, sizeof next, "/%s", target)) return -1;  // a link in "/"
        } else if (!text_format(next, sizeof next, "%s", target)) {
            return -1;
        }
        if (text_copy(out, size, next) != strlen(next)) return -1;
    }
    return -1;
}

// ---- [SECTION] dialogs and the shell -------------------------------------------------

static int zenity_pick(std::vector<std::string> args, char* buf, size_t size) {
    std::string out;
    if (posix_capture(std::move(args), &out) != 0) return 0;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (out.empty() || out.size() >= size) return 0;
    text_copy(buf, size, out.c_str());
    return 1;
}

int platform_pick_rom(const char* title, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    return zenity_pick({"zenity", "--file-selection", std::string("--title=") + (title ? title : ""),
                        "--file-filter=GBA ROM (*.gba) | *.gba", "--file-filter=All files | *"},
                       buf, size);
}

int platform_pick_folder(const char* title, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    std::vector<std::string> args = {"zenity", "--file-selection", "--directory",
                                     std::string("--title=") + (title ? title : ""),
                                     "--ok-label=Install here"};
    PosixPath start(buf);
    if (start.ok && start.s[0] && plat_nearest_existing(start.s, sizeof start.s, stat_exists, '/'))
        args.push_back(std::string("--filename=") + start.s + "/");
    return zenity_pick(std::move(args), buf, size);
}

void platform_shell_open(const char* target) {
    if (target && *target) posix_launch_detached({"xdg-open", target}, nullptr);
}

void platform_shell_explore(const char* folder) {
    PosixPath p(folder);
    if (p.ok && p.s[0]) posix_launch_detached({"xdg-open", p.s}, nullptr);
}

// ---- [SECTION] child processes -------------------------------------------------------

// ---- ending a process tree ----

// Parent pid of a /proc entry, or -1.
static pid_t posix_parent_of(const char* pid_dir) {
    char path[64], text[512];
    text_format(path, sizeof path, "/proc/%s/stat", pid_dir);
    FdGuard f{open(path, O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return -1;
    ssize_t n = read(f.fd, text, sizeof text - 1);
    if (n <= 0) return -1;
    text[n] = '\0';
    const char* close_paren = strrchr(text, ')');  // the name may hold spaces and parentheses
    int ppid = -1;
    if (!close_paren || sscanf(close_paren + 1, " %*c %d", &ppid) != 1) return -1;
    return ppid;
}

// Flag: the process has a descriptor on the pipe whose inode is pipe_ino.
static bool posix_holds_pipe(const char* pid_dir, ino_t pipe_ino) {
    char path[64], want[64], link[64];
    text_format(path, sizeof path, "/proc/%s/fd", pid_dir);
    text_format(want, sizeof want, "pipe:[%lu]", static_cast<unsigned long>(pipe_ino));
    DIR* d = opendir(path);
    if (!d) return false;
    bool found = false;
    while (struct dirent* e = readdir(d)) {
        ssize_t n = readlinkat(dirfd(d), e->d_name, link, sizeof link - 1);
        if (n <= 0) continue;
        link[n] = '\0';
        if (strcmp(link, want) == 0) { found = true; break; }
    }
    closedir(d);
    return found;
}

// The child, every process descended from it (also those that left its
// process group or session) and every process still holding the output pipe
// (a grandchild whose parent has already gone).
static std::vector<pid_t> posix_tree_of(pid_t root, ino_t pipe_ino) {
    std::vector<std::pair<pid_t, pid_t>> procs;  // pid, parent
    std::vector<pid_t> tree = {root};
    DIR* d = opendir("/proc");
    if (!d) return tree;
    pid_t self = getpid();
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        pid_t pid = static_cast<pid_t>(atoi(e->d_name));
        if (pid == self || pid == root) continue;
        procs.emplace_back(pid, posix_parent_of(e->d_name));
        if (posix_holds_pipe(e->d_name, pipe_ino)) tree.push_back(pid);
    }
    closedir(d);
    for (size_t i = 0; i < tree.size(); i++) {  // breadth-first over the parent links
        for (const auto& [pid, parent] : procs) {
            if (parent == tree[i] && std::find(tree.begin(), tree.end(), pid) == tree.end()) tree.push_back(pid);
        }
    }
    return tree;
}

// Ends the child and everything found with it. Each one found is stopped at
// once, so that none can start another while the walk repeats; when a walk
// finds nothing new, all of them are killed.
static void posix_kill_tree(pid_t root, ino_t pipe_ino) {
    std::vector<pid_t> stopped;
    for (int round = 0; round < 16; round++) {
        bool more = false;
        for (pid_t pid : posix_tree_of(root, pipe_ino)) {
            if (std::find(stopped.begin(), stopped.end(), pid) != stopped.end()) continue;
            kill(pid, SIGSTOP);
            stopped.push_back(pid);
            more = true;
        }
        if (!more) break;
    }
    kill(-root, SIGKILL);  // the whole process group
    for (pid_t pid : stopped) kill(pid, SIGKILL);
}

// Waits for the child; a cancel meanwhile ends its tree. Returns its exit code.
static int posix_wait_child(pid_t pid, ino_t pipe_ino, const volatile int* cancel) {
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        if (r < 0 && errno != EINTR) return 1;
        if (cancel && *cancel) {
            posix_kill_tree(pid, pipe_ino);
            return wait_exit_code(pid);
        }
        poll(nullptr, 0, PLAT_POLL_MS);
    }
}

int platform_run_process(const char* cmdline, const char* work_dir, const char* path_prefix,
                         PlatformLineFn on_line, void* user, const volatile int* cancel) {
    if (!cmdline || strlen(cmdline) >= PLATFORM_CMDLINE_MAX) return -1;
    if (path_prefix && strlen(path_prefix) >= PLATFORM_PATH_PREFIX_MAX) return -1;
    std::vector<char> storage(PLATFORM_CMDLINE_MAX);
    char* parts[512];
    int argc = plat_split_command_line(cmdline, storage.data(), storage.size(), parts, 512);
    if (argc < 1) return -1;
    PosixPath program(parts[0]);
    if (!program.ok) return -1;
    PosixPath dir(work_dir ? work_dir : "");
    if (work_dir && !dir.ok) return -1;

    std::vector<char> new_path;
    if (path_prefix) {
        std::string prefix = path_prefix;
        for (char& c : prefix) c = c == '\\' ? '/' : c;
        const char* old = getenv("PATH");
        new_path.resize(prefix.size() + (old ? strlen(old) : 0) + 2);
        if (!plat_prefixed_path(new_path.data(), new_path.size(), prefix.c_str(), old, ':')) return -1;
    }
    const char* child_path = path_prefix ? new_path.data() : nullptr;
    std::vector<std::string> argv;
    argv.push_back(posix_resolve_program(program.s, child_path ? child_path : getenv("PATH")));
    for (int i = 1; i < argc; i++) argv.emplace_back(parts[i]);
    auto env = posix_environment(child_path);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    FdGuard rd{fds[0]};
    struct stat pipe_st;
    ino_t pipe_ino = fstat(rd.fd, &pipe_st) == 0 ? pipe_st.st_ino : 0;
    pid_t pid = posix_spawn_program(argv, work_dir ? dir.s : nullptr, env, fds[1], -1, false);
    close(fds[1]);  // the pipe ends once the child and its descendants close theirs
    if (pid < 0) return -1;

    // Output is awaited PLAT_POLL_MS at a time, so a cancel is seen promptly
    // even while the child prints nothing.
    PlatLineSplitter lines;
    lines.fn = on_line;
    lines.user = user;
    char chunk[4096];
    for (;;) {
        struct pollfd pfd = {rd.fd, POLLIN, 0};
        int ready = poll(&pfd, 1, PLAT_POLL_MS);
        if (ready < 0 && errno != EINTR) break;
        bool stop = false;
        if (ready > 0) {
            ssize_t n = read(rd.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            stop = plat_lines_feed(&lines, chunk, static_cast<size_t>(n));
        }
        if (stop || (cancel && *cancel)) {
            posix_kill_tree(pid, pipe_ino);
            break;
        }
    }
    plat_lines_finish(&lines);
    return posix_wait_child(pid, pipe_ino, cancel);
}

struct PlatformProcess {
    pid_t pid;
    bool ended;
};

PlatformProcess* platform_start_process(const char* program, const char* work_dir) {
    PosixPath prog(program), dir(work_dir ? work_dir : "");
    if (!prog.ok || (work_dir && !dir.ok)) return nullptr;
    std::vector<std::string> argv = {prog.s};
    auto env = posix_environment(nullptr);
    pid_t pid = posix_spawn_program(argv, work_dir ? dir.s : nullptr, env, -1, -1, false);
    if (pid < 0) return nullptr;
    return new PlatformProcess{pid, false};
}

int platform_wait_process(PlatformProcess* process, uint32_t ms) {
    if (!process) return 1;
    if (process->ended) return 1;
    for (uint32_t waited = 0;; waited += 10) {
        int status;
        pid_t r = waitpid(process->pid, &status, WNOHANG);
        if (r == process->pid || (r < 0 && errno != EINTR)) {
            process->ended = true;
            return 1;
        }
        if (waited >= ms) return 0;
        usleep(10 * 1000);
    }
}

void platform_close_process(PlatformProcess* process) { delete process; }

int platform_schedule_self_delete(const char* launcher_path, const char* game_dir) {
    PosixPath exe(launcher_path), dir(game_dir);
    if (!exe.ok || !dir.ok) return 0;
    // The paths arrive as positional parameters; the script text never holds them.
    static const char script[] =
        "sleep 2; rm -f -- \"$1\"; rmdir -- \"$2/launcher\" 2>/dev/null; rmdir -- \"$2\" 2>/dev/null";
    const char* tmp = getenv("TMPDIR");
    if (!tmp || !*tmp) tmp = "/tmp";
    return posix_launch_detached({"/bin/sh", "-c", script, "vorlix-self-delete", exe.s, dir.s}, tmp) ? 1 : 0;
}

int platform_window_setup(SDL_Window*) { return 0; }

int platform_renderer_adapter(SDL_Renderer*, char*, size_t) { return 0; }

void platform_graphics_id(char* buf, size_t size) {
    if (!buf || size == 0) return;
    std::vector<std::string> names;
    if (DIR* d = opendir("/dev/dri")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());  // readdir's order is no property of the hardware
    std::string all;
    for (const std::string& n : names) all += (all.empty() ? "" : " ") + n;
    text_copy(buf, size, all.c_str());
}
