// download_to_file: a download into place through a ".part" file, hashed
// with SHA-256 as it is written, retried when the transfer breaks.
//
// The HTTP client appends each chunk to a memory sink and then reports
// progress; our progress callback takes the chunk out of the sink at once
// (hash, write to the ".part" file, empty the sink), so the body never
// gathers in memory and no byte is read twice.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "install/install.h"
#include "net/http.h"
#include "platform/platform.h"
#include "rom/sha256.h"

namespace {

struct Transfer {
    FILE* file;
    HttpSink* sink;
    Sha256 hash;
    int64_t received = 0;
    bool write_failed = false;
    DownloadProgressFn progress;
    void* user;
};

int drain(int64_t received, int64_t total, void* ctx) {
    Transfer* t = static_cast<Transfer*>(ctx);
    if (t->sink->length > 0) {
        sha256_update(&t->hash, t->sink->data, size_t(t->sink->length));
        if (fwrite(t->sink->data, 1, size_t(t->sink->length), t->file) != size_t(t->sink->length)) {
            t->write_failed = true;
            return 1;
        }
        t->sink->length = 0;
        t->sink->data[0] = 0;
    }
    t->received = received;
    return t->progress ? t->progress(received, total, t->user) : 0;
}

// A transfer worth another attempt: it broke after some bytes, or the
// server had a passing fault (5xx).
bool retryable(const Transfer& t, const char* err) {
    if (t.write_failed || strcmp(err, "Cancelled") == 0) return false;
    if (strncmp(err, "Server answered 5", 17) == 0) return true;
    return t.received > 0;
}

// Waits ms, looking at the job's cancel flag every 50 ms. True when cancelled.
bool wait_or_cancel(int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (g_install_job.cancel_requested.load()) return true;
        SDL_Delay(ms - waited < 50 ? uint32_t(ms - waited) : 50u);
    }
    return g_install_job.cancel_requested.load() != 0;
}

// One attempt into part. 0, or -1 with the message in err.
int attempt(const char* url, const char* part, Transfer& t, char (&digest)[SHA256_HEX_SIZE], char* err,
            size_t err_size) {
    PlatformFile f(platform_open_file(part, "wb"));
    if (!f) return fail(err, long(err_size), "Can't write %s", part);
    HttpSink sink{};
    t.file = f.get();
    t.sink = &sink;
    int rc = http_get(url, nullptr, &sink, drain, &t, err, err_size);
    free(sink.data);
    if (rc == 0 && fflush(f.get()) != 0) t.write_failed = true;
    if (t.write_failed) return fail(err, long(err_size), "Disk full?");
    if (rc != 0) return -1;
    sha256_final_hex(&t.hash, digest);
    return 0;
}

}  // namespace

int download_to_file(const char* url, const char* dest, const char* expected_sha256, DownloadProgressFn progress,
                     void* user, char* err, size_t err_size) {
    char part[PLATFORM_PATH_MAX + 8];
    if (!text_format(part, sizeof part, "%s.part", dest)) return fail(err, long(err_size), "Can't write %s", part);
    char digest[SHA256_HEX_SIZE] = "";
    int rc = -1;
    for (int n = 0;; n++) {
        Transfer t{};
        t.progress = progress;
        t.user = user;
        rc = attempt(url, part, t, digest, err, err_size);
        if (rc == 0 || n == 3 || !retryable(t, err)) break;
        job_log("Download failed (%s), trying again (%d of 3)", err, n + 1);
        if (wait_or_cancel(g_install_job.retry_wait_ms[n])) {
            rc = fail(err, long(err_size), "Cancelled");
            break;
        }
    }
    if (rc == 0 && expected_sha256 && expected_sha256[0] && strcasecmp(digest, expected_sha256) != 0)
        rc = fail(err, long(err_size), "Download corrupted (checksum mismatch)");
    if (rc == 0 && platform_replace_file(part, dest) != 0 &&
        (platform_copy_file(part, dest) != 0 || platform_delete_file(part) != 0))
        rc = fail(err, long(err_size), "Can't move download into place");
    if (rc != 0) platform_delete_file(part);
    return rc;
}

int download_is_reusable(const char* path, const char* expected_sha256) {
    if (!platform_path_exists(path)) return 0;
    if (!expected_sha256 || !expected_sha256[0]) return 1;
    char digest[SHA256_HEX_SIZE];
    if (sha256_file_hex(path, digest) == 0 && strcasecmp(digest, expected_sha256) == 0) return 1;
    platform_delete_file(path);
    return 0;
}
