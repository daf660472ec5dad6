// POSIX backend of the platform layer (Linux).
//
// Callers write Windows-style paths; every '\' becomes '/' here, at each call.
// Dialogs run zenity, the shell runs xdg-open; the message box (SDL's) is in
// platform_posix_msgbox.cpp, so programs that never show one don't load SDL.
// Child processes run in their own process group; a cancel ends that group,
// every descendant found through /proc (also one that started a session of its
// own) and any process still holding the output pipe, as a job does on Windows.
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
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

// Spawns argv with the given file actions/attributes. The child gets
// out_fd as its standard output and error, in_fd (or our own) as its standard
// input, and no other descriptor of ours. Returns the pid or -1.
pid_t posix_spawn_program(std::vector<std::string>& argv, const char* work_dir,
                          std::vector<std::string>& env, int out_fd, int in_fd, bool new_session,
                          int err_fd = -1) {
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
        posix_spawn_file_actions_adddup2(&fa, err_fd >= 0 ? err_fd : out_fd, 2);
    }
    // Our own files are opened close-on-exec; this also keeps out any that
    // something else opened without it.
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
#endif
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

// Runs a helper program with arguments and captures its standard output
// alone (its standard error, where GTK talks, goes to /dev/null).
// Returns its exit code, or -1 when it cannot be started.
int posix_capture(std::vector<std::string> argv, std::string* out) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    FdGuard rd{fds[0]};
    auto env = posix_environment(nullptr);
    argv[0] = posix_resolve_program(argv[0].c_str(), getenv("PATH"));
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = posix_spawn_program(argv, nullptr, env, fds[1], devnull, false, devnull);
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
    // readlink fills the buffer without saying whether it cut the name: a
    // name that fills it is longer than a path may be, and fails.
    ssize_t n = readlink("/proc/self/exe", tmp, sizeof tmp);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof tmp || !buf || static_cast<size_t>(n) >= size) return 0;
    memcpy(buf, tmp, static_cast<size_t>(n));
    buf[n] = '\0';
    return static_cast<size_t>(n);
}

int platform_default_install_dir(char* buf, size_t size) {
    const char* home = getenv("HOME");
    if (!home || !*home) home = "/tmp";
    return text_format(buf, size, "%s/Games/Tarvelo Vorlix", home) ? 0 : -1;
}

int platform_system_version(char* buf, size_t size) {
    struct utsname u;
    if (uname(&u) != 0) return text_format(buf, size, "unknown system") ? 0 : -1;
    return text_format(buf, size, "%s %s %s", u.sysname, u.release, u.machine) ? 0 : -1;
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
    if (!p.ok || !mode || !mode[0] || strlen(mode) > 7) return nullptr;
    // 'e' (close-on-exec), right after the first letter where glibc looks for
    // it: no child process ever inherits the stream.
    char m[10];
    text_format(m, sizeof m, "%ce%s", mode[0], mode + 1);
    // Reading takes regular files only: a folder opens on Linux (the Windows
    // backend refuses it) and opening a FIFO blocks until a writer comes.
    bool reading = mode[0] == 'r';
    if (reading && !plat_sys_is_regular(p.s)) return nullptr;
    FILE* f = fopen(p.s, m);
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

// One folder on the way down from the top of a removal.
struct PosixLevel {
    dev_t dev;
    ino_t ino;                     // to know it again when climbing back by ".."
    std::string entered;           // the sub-folder being emptied below it
    std::vector<std::string> todo; // sub-folders found by the last look, not entered yet
    std::set<std::string> kept;    // entries that could not go: not tried again
};

// Sub-folders taken from one look at a folder; when they are done the
// folder is read again (what went is gone by then).
constexpr size_t POSIX_TODO_BATCH = 32;

// Looks through the folder open as fd once: removes every file and link in
// it and notes up to POSIX_TODO_BATCH sub-folders to enter. Entries that
// can't go (and a folder where another file system is mounted) are kept
// and counted in *failures. Returns the number of sub-folders noted.
static size_t posix_sweep_dir(int fd, dev_t dev, PosixLevel* here, int* failures) {
    int dup_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* d = dup_fd >= 0 ? fdopendir(dup_fd) : nullptr;
    if (!d) {
        if (dup_fd >= 0) close(dup_fd);
        (*failures)++;
        return 0;
    }
    auto keep = [&](const char* name) {
        here->kept.insert(name);
        (*failures)++;
    };
    while (struct dirent* e = readdir(d)) {
        const char* name = e->d_name;
        if (!strcmp(name, ".") || !strcmp(name, "..") || here->kept.count(name)) continue;
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) keep(name);  // gone meanwhile: nothing to do
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (unlinkat(fd, name, 0) != 0) keep(name);  // files and links alike
        } else if (st.st_dev != dev || posix_is_mount_root(fd, name)) {
            keep(name);  // another file system, or another part of this one, is mounted here
        } else if (here->todo.size() < POSIX_TODO_BATCH) {
            here->todo.emplace_back(name);
        }
    }
    closedir(d);
    return here->todo.size();
}

// Empties the folder open as top_fd (which it closes), however deep, with
// at most three descriptors open: it goes down into one sub-folder at a time
// and climbs back by "..", checking that it arrives where it came from, so
// neither open folders nor stack frames grow with the depth, and the system's
// path length is no limit. Links are removed, never followed, and a folder
// where another file system is mounted is neither entered nor removed.
// Returns the number of entries that remained.
static int posix_empty_dir(int top_fd, dev_t dev) {
    int failures = 0;
    struct stat st;
    if (fstat(top_fd, &st) != 0) {
        close(top_fd);
        return 1;
    }
    std::vector<PosixLevel> levels;
    levels.push_back({st.st_dev, st.st_ino, {}, {}, {}});
    int fd = top_fd;
    for (;;) {
        PosixLevel* here = &levels.back();
        // A look that notes nothing to enter means this folder is done.
        size_t noted = here->todo.empty() ? posix_sweep_dir(fd, dev, here, &failures) : here->todo.size();
        if (noted == 0) {
            if (levels.size() == 1) break;
            // Climb back by ".." and remove this folder from there.
            int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            levels.pop_back();
            PosixLevel* parent = &levels.back();
            if (up < 0 || fstat(up, &st) != 0 || st.st_dev != parent->dev || st.st_ino != parent->ino) {
                if (up >= 0) close(up);
                return failures + 1;  // the tree was moved meanwhile: stop rather than remove elsewhere
            }
            fd = up;
            if (unlinkat(fd, parent->entered.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                parent->kept.insert(parent->entered);
                failures++;
            }
            continue;
        }
        std::string name = std::move(here->todo.back());
        here->todo.pop_back();
        int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            if (errno != ENOENT) {
                here->kept.insert(name);
                failures++;
            }
            continue;
        }
        if (fstat(child, &st) != 0 || st.st_dev != dev) {  // replaced by something else since the look
            close(child);
            here->kept.insert(name);
            failures++;
            continue;
        }
        here->entered = std::move(name);
        levels.push_back({st.st_dev, st.st_ino, {}, {}, {}});
        close(fd);
        fd = child;
    }
    close(fd);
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
    if (!text_format(old, sizeof old, "%s.old", p.s)) return -1;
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
        ssize_t n = readlink(out, target, sizeof target);
        if (n < 0) return 0;  // not a link (or nothing there): this is the file
        if (static_cast<size_t>(n) >= sizeof target) return -1;  // filled: maybe cut, longer than a path anyway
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

// ---- [SECTION] one job per folder ----------------------------------------------------

struct PlatformLock {
    int fd;
    std::string path;
};

PlatformLock* platform_lock_file(const char* path, int* held_elsewhere) {
    if (held_elsewhere) *held_elsewhere = 0;
    PosixPath p(path);
    if (!p.ok) return nullptr;
    for (int attempt = 0; attempt < 8; attempt++) {
        int fd = open(p.s, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return nullptr;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (held_elsewhere) *held_elsewhere = errno == EWOULDBLOCK ? 1 : 0;
            close(fd);
            return nullptr;
        }
        // The holder before us may have deleted the file as it let go: a lock
        // on a file no longer under that name locks nothing, so open it anew.
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(p.s, &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return new PlatformLock{fd, p.s};
        close(fd);
    }
    return nullptr;
}

void platform_unlock_file(PlatformLock* lock, int remove) {
    if (!lock) return;
    if (remove) unlink(lock->path.c_str());
    close(lock->fd);  // releases the lock
    delete lock;
}

int platform_list_folder(const char* path, void (*on_name)(const char* name, void* user), void* user) {
    PosixPath p(path);
    DIR* d = p.ok ? opendir(p.s) : nullptr;
    if (!d) return -1;
    while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) on_name(e->d_name, user);
    closedir(d);
    return 0;
}

int platform_process_running(unsigned long pid) {
    if (pid == 0 || pid > 0x7FFFFFFFul) return 0;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM ? 1 : 0;
}

// ---- [SECTION] dialogs and the shell -------------------------------------------------

// Flag: a helper program is found on PATH (as the dialogs and the shell look for it).
static bool posix_have_program(const char* name) {
    std::string found = posix_resolve_program(name, getenv("PATH"));
    return found.find('/') != std::string::npos && access(found.c_str(), X_OK) == 0;
}

static int zenity_pick(std::vector<std::string> args, char* buf, size_t size, const char* missing) {
    if (!posix_have_program("zenity")) {
        text_copy(buf, size, missing);
        return -1;
    }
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
                       buf, size,
                       "Choosing a file needs zenity, which is not installed. Install the zenity package, "
                       "or drop the ROM file onto this window.");
}

int platform_pick_folder(const char* title, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    std::vector<std::string> args = {"zenity", "--file-selection", "--directory",
                                     std::string("--title=") + (title ? title : ""),
                                     "--ok-label=Install here"};
    PosixPath start(buf);
    if (start.ok && start.s[0] && plat_nearest_existing(start.s, sizeof start.s, stat_exists, '/'))
        args.push_back(std::string("--filename=") + start.s + (text_ends_with(start.s, "/") ? "" : "/"));
    return zenity_pick(std::move(args), buf, size,
                       "Choosing a folder needs zenity, which is not installed. Install the zenity package.");
}

static int posix_xdg_open(const char* target, char* msg, size_t msg_size) {
    if (!posix_have_program("xdg-open")) {
        if (msg && msg_size) text_copy(msg, msg_size, "Opening this needs xdg-open, which is not installed. Install the xdg-utils package.");
        return -1;
    }
    posix_launch_detached({"xdg-open", target}, nullptr);
    return 1;
}

int platform_shell_open(const char* url, char* msg, size_t msg_size) {
    if (!platform_shell_address_allowed(url)) {
        fprintf(stderr, "Vorlix Launcher: not opening \"%s\": only https addresses of the game's own pages are opened\n",
                url ? url : "");
        return 0;
    }
    return posix_xdg_open(url, msg, msg_size);
}

int platform_shell_explore(const char* folder, char* msg, size_t msg_size) {
    PosixPath p(folder);
    if (!p.ok || !p.s[0]) return 0;
    return posix_xdg_open(p.s, msg, msg_size);
}

int platform_shell_open_file(const char* path, char* msg, size_t msg_size) {
    if (!plat_local_file_openable(path, msg, msg_size)) return 0;
    PosixPath p(path);
    return posix_xdg_open(p.s, msg, msg_size);
}

// ---- [SECTION] crash reports ---------------------------------------------------------

// Everything the handler needs is fixed before a fault: it allocates nothing,
// takes no lock and calls only what POSIX lists as async-signal-safe, plus
// backtrace/backtrace_symbols_fd, whose library is loaded at install time.
namespace {

constexpr int POSIX_CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

struct PosixCrash {
    char folder[PLATFORM_PATH_MAX];  // '/' separators
    char heading[256];
    volatile sig_atomic_t entered;
};
PosixCrash g_posix_crash;
char g_posix_crash_stack[64 * 1024];  // the handler's own stack: a stack overflow is reported too

const char* posix_signal_name(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void posix_write_all(int fd, const char* text, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

// Opens "<stem>.txt.partial" for the first stem whose report does not exist
// yet; the stem is left in stem. -1 when none can be made.
int posix_crash_open(char* stem, size_t size, long long now) {
    for (int n = 1; n <= 9; n++) {
        if (!plat_crash_stem(stem, size, g_posix_crash.folder, now, n)) return -1;
        char final_name[PLATFORM_PATH_MAX + 16], partial[PLATFORM_PATH_MAX + 16];
        size_t a = 0, b = 0;
        plat_put(final_name, sizeof final_name, &a, stem);
        plat_put(final_name, sizeof final_name, &a, ".txt");
        plat_put(partial, sizeof partial, &b, final_name);
        plat_put(partial, sizeof partial, &b, ".partial");
        if (access(final_name, F_OK) == 0) continue;
        unlink(partial);  // a report cut short by an earlier fault in the same second
        int fd = open(partial, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return fd;
    }
    return -1;
}

void posix_crash_handler(int sig, siginfo_t* info, void*) {
    if (g_posix_crash.entered) {
        for (;;) pause();  // another thread writes the report and ends the process
    }
    g_posix_crash.entered = 1;
    int saved_errno = errno;
    long long now = static_cast<long long>(time(nullptr));
    char stem[PLATFORM_PATH_MAX];
    int fd = posix_crash_open(stem, sizeof stem, now);
    if (fd >= 0) {
        char text[1024];
        size_t len = 0;
        plat_put(text, sizeof text, &len, g_posix_crash.heading);
        plat_put(text, sizeof text, &len, "\nSignal: ");
        plat_put_dec(text, sizeof text, &len, static_cast<unsigned long long>(sig));
        plat_put(text, sizeof text, &len, " (");
        plat_put(text, sizeof text, &len, posix_signal_name(sig));
        plat_put(text, sizeof text, &len, ")\nAddress: ");
        plat_put_hex(text, sizeof text, &len, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
        plat_put(text, sizeof text, &len, "\nTime (seconds since 1970, UTC): ");
        plat_put_dec(text, sizeof text, &len, static_cast<unsigned long long>(now));
        plat_put(text, sizeof text, &len, "\nStack:\n");
        posix_write_all(fd, text, len);
        void* frames[64];
        int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
        fsync(fd);
        close(fd);
        char final_name[PLATFORM_PATH_MAX + 16], partial[PLATFORM_PATH_MAX + 16], flag[PLATFORM_PATH_MAX + 16];
        size_t a = 0, b = 0, c = 0;
        plat_put(final_name, sizeof final_name, &a, stem);
        plat_put(final_name, sizeof final_name, &a, ".txt");
        plat_put(partial, sizeof partial, &b, final_name);
        plat_put(partial, sizeof partial, &b, ".partial");
        plat_put(flag, sizeof flag, &c, stem);
        plat_put(flag, sizeof flag, &c, ".unseen");
        if (rename(partial, final_name) == 0) {
            int f = open(flag, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (f >= 0) close(f);
        }
    }
    errno = saved_errno;
    // End as the fault would have: the default action of the same signal,
    // delivered as soon as this handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

int platform_install_crash_handler(const char* folder, const char* heading) {
    PosixPath p(folder);
    char probe[PLATFORM_PATH_MAX];
    if (!p.ok || !p.s[0] || !plat_crash_stem(probe, sizeof probe, p.s, 0, 9)) return -1;
    text_copy(g_posix_crash.folder, p.s);
    text_copy(g_posix_crash.heading, heading ? heading : "");
    void* warm[1];
    backtrace(warm, 1);  // loads the unwinder now: its first call may allocate
    stack_t alt{};
    alt.ss_sp = g_posix_crash_stack;
    alt.ss_size = sizeof g_posix_crash_stack;
    sigaltstack(&alt, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = posix_crash_handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : POSIX_CRASH_SIGNALS) sigaction(sig, &sa, nullptr);
    return 0;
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

// Flag: the child has exited. It is left unreaped (a zombie), so its pid and
// process group can't be taken by another process before its tree is ended.
static bool posix_has_exited(pid_t pid) {
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits for the child; a cancel meanwhile ends its tree. Returns its exit code.
static int posix_wait_child(pid_t pid, ino_t pipe_ino, const std::atomic<int>* cancel) {
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        if (r < 0 && errno != EINTR) return 1;
        if (cancel && cancel->load()) {
            posix_kill_tree(pid, pipe_ino);
            return wait_exit_code(pid);
        }
        poll(nullptr, 0, PLAT_POLL_MS);
    }
}

int platform_run_process(const char* cmdline, const char* work_dir, const char* path_prefix,
                         PlatformLineFn on_line, void* user, const std::atomic<int>* cancel) {
    if (!cmdline || strlen(cmdline) >= PLATFORM_CMDLINE_MAX) return -1;
    if (path_prefix && strlen(path_prefix) >= PLATFORM_PATH_PREFIX_MAX) return -1;
    std::vector<char> storage(PLATFORM_CMDLINE_MAX);
    // Each argument takes a byte and a separator: a line can't hold more.
    std::vector<char*> parts(PLATFORM_CMDLINE_MAX / 2 + 1);
    int argc = plat_split_command_line(cmdline, storage.data(), storage.size(), parts.data(),
                                       static_cast<int>(parts.size()));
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
    // even while the child prints nothing. Once the child has exited, what it
    // left running gets PLAT_EXIT_GRACE_MS to finish the output.
    PlatLineSplitter lines;
    lines.fn = on_line;
    lines.user = user;
    char chunk[4096];
    bool exited = false;
    auto grace_end = std::chrono::steady_clock::now();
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
        if (stop || (cancel && cancel->load())) {
            posix_kill_tree(pid, pipe_ino);
            break;
        }
        if (!exited && posix_has_exited(pid)) {
            exited = true;
            grace_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(PLAT_EXIT_GRACE_MS);
        }
        if (exited && std::chrono::steady_clock::now() >= grace_end) {
            posix_kill_tree(pid, pipe_ino);  // the exit code stays the child's own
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

int platform_window_goes_with_process() { return 0; }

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

int platform_window_units_scaled() { return 0; }

// ---- shared libraries opened at run time ----------------------------------------------

static void posix_library_failed(const char* name, char* err, long err_size) {
    const char* why = dlerror();
    text_format(err, size_t(err_size), "Couldn't load %s: %s", name, why ? why : "unknown error");
}

void* platform_library_open(const char* name, char* err, long err_size) {
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) posix_library_failed(name, err, err_size);
    return library;
}

void* platform_library_symbol(void* library, const char* name, const char* symbol, char* err, long err_size) {
    dlerror();  // a null symbol is only an error when dlerror says so
    void* address = dlsym(library, symbol);
    if (!address) posix_library_failed(name, err, err_size);
    return address;
}

void platform_library_close(void* library) {
    if (library) dlclose(library);
}
