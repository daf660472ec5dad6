// POSIX backend of the platform layer (Linux).
//
// Callers write Windows-style paths; every '\' becomes '/' here, at each call.
// Dialogs run zenity, the shell runs xdg-open; the message box (SDL's) is in
// platform_posix_msgbox.cpp, so programs that never show one don't load SDL.
// Child processes run in their own process group so that a cancel can end the
// whole tree, as taskkill /T does on Windows.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/platform_internal.h"

extern char** environ;

namespace {

// A path converted to the OS form. ok is false for a null or overlong path.
struct PosixPath {
    char s[PLATFORM_PATH_MAX];
    bool ok = false;
    explicit PosixPath(const char* path) {
        s[0] = '\0';
        if (!plat_path_ok(path)) return;
        size_t i = 0;
        for (; path[i]; i++) s[i] = path[i] == '\\' ? '/' : path[i];
        s[i] = '\0';
        ok = true;
    }
};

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
        std::string dir = paths.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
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

int platform_exe_dir(char* buf, size_t size) {
    if (platform_exe_path(buf, size) == 0) return 0;
    char* cut = strrchr(buf, '/');
    if (!cut) return 0;
    if (cut == buf) cut[1] = '\0';  // the root folder keeps its "/"
    else *cut = '\0';
    return 1;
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
    FILE* f = fopen(p.s, mode);
    if (f && mode[0] == 'r') {
        // A folder opens on Linux; the Windows backend refuses it, so refuse here too.
        struct stat st;
        if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
            fclose(f);
            return nullptr;
        }
    }
    return f;
}

int platform_copy_file(const char* from, const char* to) {
    PosixPath a(from), b(to);
    if (!a.ok || !b.ok) return -1;
    FdGuard in{open(a.s, O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return -1;
    struct stat st;
    if (fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // Write beside the target and rename over it, so a failure leaves the old file.
    char tmp[PLATFORM_PATH_MAX + 16];
    text_format(tmp, sizeof tmp, "%s.~copy", b.s);
    FdGuard out{open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777)};
    if (out.fd < 0) return -1;
    char chunk[1 << 16];
    for (;;) {
        ssize_t n = read(in.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { unlink(tmp); return -1; }
        if (n == 0) break;
        for (ssize_t off = 0; off < n;) {
            ssize_t w = write(out.fd, chunk + off, static_cast<size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) { unlink(tmp); return -1; }
            off += w;
        }
    }
    int rc = close(out.fd);
    out.fd = -1;
    if (rc != 0 || rename(tmp, b.s) != 0) { unlink(tmp); return -1; }
    return 0;
}

int platform_delete_file(const char* path) {
    PosixPath p(path);
    if (!p.ok) return -1;
    struct stat st;
    if (lstat(p.s, &st) == 0 && S_ISDIR(st.st_mode)) return -1;
    return unlink(p.s) == 0 ? 0 : -1;
}

static int remove_tree_rec(const char* dir) {
    int failures = 0;
    DIR* d = opendir(dir);
    if (!d) return 1 + (rmdir(dir) == 0 ? -1 : 0);
    while (struct dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        std::string child = std::string(dir) + "/" + e->d_name;
        struct stat st;
        if (lstat(child.c_str(), &st) != 0) { failures++; continue; }
        if (S_ISDIR(st.st_mode)) failures += remove_tree_rec(child.c_str());
        else if (unlink(child.c_str()) != 0) failures++;  // files and links alike
    }
    closedir(d);
    if (rmdir(dir) != 0) failures++;
    return failures;
}

int platform_remove_tree(const char* path) {
    PosixPath p(path);
    if (!p.ok) return -1;
    struct stat st;
    if (lstat(p.s, &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return -1;
    return remove_tree_rec(p.s) == 0 ? 0 : -1;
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

uint64_t platform_free_space(const char* path) {
    PosixPath p(path);
    if (!p.ok) return PLATFORM_FREE_SPACE_UNKNOWN;
    for (;;) {
        struct statvfs v;
        if (statvfs(p.s, &v) == 0) return static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
        char* cut = strrchr(p.s, '/');
        if (!cut) return PLATFORM_FREE_SPACE_UNKNOWN;
        if (cut == p.s) {
            return statvfs("/", &v) == 0 ? static_cast<uint64_t>(v.f_bavail) * v.f_frsize
                                         : PLATFORM_FREE_SPACE_UNKNOWN;
        }
        *cut = '\0';
    }
}

int platform_dir_writable(const char* path) {
    PosixPath p(path);
    if (!p.ok) return 0;
    if (!plat_nearest_existing(p.s, sizeof p.s, stat_exists, '/')) return 0;
    char probe[PLATFORM_PATH_MAX + 64];
    const char* sep = text_ends_with(p.s, "/") ? "" : "/";
    text_format(probe, sizeof probe, "%s%s~vorlix_write_test_%lu", p.s, sep, platform_process_id());
    if (mkdir(probe, 0700) != 0) return 0;
    rmdir(probe);
    return 1;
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

    std::string new_path;
    if (path_prefix) {
        PosixPath prefix(path_prefix);
        const char* old = getenv("PATH");
        new_path = std::string(prefix.s) + ":" + (old ? old : "");
    }
    std::vector<std::string> argv;
    argv.push_back(posix_resolve_program(program.s, path_prefix ? new_path.c_str() : getenv("PATH")));
    for (int i = 1; i < argc; i++) argv.emplace_back(parts[i]);
    auto env = posix_environment(path_prefix ? new_path.c_str() : nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    FdGuard rd{fds[0]};
    pid_t pid = posix_spawn_program(argv, work_dir ? dir.s : nullptr, env, fds[1], -1, false);
    close(fds[1]);  // the pipe ends once the child and its descendants close theirs
    if (pid < 0) return -1;

    PlatLineSplitter lines;
    lines.fn = on_line;
    lines.user = user;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(rd.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bool stop = plat_lines_feed(&lines, chunk, static_cast<size_t>(n));
        if (stop || (cancel && *cancel)) {
            kill(-pid, SIGKILL);  // the whole process group
            break;
        }
    }
    plat_lines_finish(&lines);
    return wait_exit_code(pid);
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
