/* A test tool, loaded with LD_PRELOAD into the launcher: it kills the process
 * with SIGKILL in the middle of a write, once VORLIX_KILL_AFTER bytes
 * (default 1) have gone to files whose path contains VORLIX_KILL_PATH; the
 * bytes up to that point are written first, so the file is left cut short
 * as a kill or a power cut would leave it. Writes through fwrite and write
 * are seen, and what fprintf left in a stream's buffer when fflush sends it
 * (glibc's buffer fields; stdio's internal flushes go below all three).
 * Children don't load it. Linux only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char* kill_path;  /* null: nothing to do */
static long kill_after = 1;
static long written;     /* bytes that went to matching files so far */

__attribute__((constructor)) static void kill_at_write_init(void) {
    const char* p = getenv("VORLIX_KILL_PATH");
    const char* n = getenv("VORLIX_KILL_AFTER");
    if (p && *p) kill_path = strdup(p);
    if (n && atol(n) > 0) kill_after = atol(n);
    unsetenv("LD_PRELOAD");  /* make, the compiler and the game run as usual */
}

static int kill_matches(int fd) {
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = '\0';
    return strstr(target, kill_path) != NULL;
}

/* How many of n bytes may still go out before the kill; n when no kill is due. */
static size_t kill_allowance(int fd, size_t n) {
    if (!kill_path || n == 0 || !kill_matches(fd)) return n;
    if (written + (long)n < kill_after) {
        written += (long)n;
        return n;
    }
    return (size_t)(kill_after - written);
}

ssize_t write(int fd, const void* buf, size_t n) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) real = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    size_t allowed = kill_allowance(fd, n);
    if (allowed == n) return real(fd, buf, n);
    if (allowed) real(fd, buf, allowed);
    kill(getpid(), SIGKILL);
    return -1;
}

size_t fwrite(const void* buf, size_t size, size_t count, FILE* f) {
    static size_t (*real)(const void*, size_t, size_t, FILE*);
    if (!real) real = (size_t (*)(const void*, size_t, size_t, FILE*))dlsym(RTLD_NEXT, "fwrite");
    size_t n = size * count;
    size_t allowed = kill_allowance(fileno(f), n);
    if (allowed == n) return real(buf, size, count, f);
    if (allowed) real(buf, 1, allowed, f);
    fflush(f);
    kill(getpid(), SIGKILL);
    return 0;
}

int fflush(FILE* f) {
    static int (*real)(FILE*);
    if (!real) real = (int (*)(FILE*))dlsym(RTLD_NEXT, "fflush");
    if (!f || !kill_path) return real(f);
    size_t pending = (size_t)(f->_IO_write_ptr - f->_IO_write_base);
    size_t allowed = kill_allowance(fileno(f), pending);
    if (allowed == pending) return real(f);
    static ssize_t (*real_write)(int, const void*, size_t);
    if (!real_write) real_write = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (allowed) real_write(fileno(f), f->_IO_write_base, allowed);
    kill(getpid(), SIGKILL);
    return EOF;
}
