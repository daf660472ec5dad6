// download_to_file: a download into place through a ".part" file, hashed
// with SHA-256 as it is written, retried when the transfer breaks.
//
// The HTTP client appends each chunk to a memory sink and then reports
// progress; our progress callback takes the chunk out of the sink at once
// (hash, write to the ".part" file, empty the sink), so the body never
// gathers in memory and no byte is read twice. The hash state and the
// ".part" file outlive a broken attempt: the next one asks for the rest with
// a Range request and goes on hashing where the last one stopped. When the
// server sends the whole body instead, or answers the Range oddly, the file
// and the hash start over.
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
    const char* part;
    PlatformFile file;
    HttpSink* sink = nullptr;
    Sha256 hash;
    int64_t written = 0;  // bytes in the ".part" file, all of them hashed
    int64_t arrived = 0;  // body bytes of the current attempt
    bool write_failed = false;
    DownloadProgressFn progress;
    void* user;
};

// Empties the ".part" file and the hash. False when the file can't be opened.
bool start_over(Transfer& t) {
    t.file.reset();
    t.file.reset(platform_open_file(t.part, "wb"));
    sha256_reset(&t.hash);
    t.written = 0;
    return t.file != nullptr;
}

int drain(int64_t received, int64_t total, void* ctx) {
    Transfer* t = static_cast<Transfer*>(ctx);
    if (t->sink->restarted) {  // the server sent the whole body after all
        t->sink->restarted = 0;
        if (!start_over(*t)) {
            t->write_failed = true;
            return 1;
        }
    }
    if (t->sink->length > 0) {
        sha256_update(&t->hash, t->sink->data, size_t(t->sink->length));
        if (fwrite(t->sink->data, 1, size_t(t->sink->length), t->file.get()) != size_t(t->sink->length)) {
            t->write_failed = true;
            return 1;
        }
        t->written += int64_t(t->sink->length);
        t->arrived += int64_t(t->sink->length);
        t->sink->length = 0;
        t->sink->data[0] = 0;
    }
    return t->progress ? t->progress(received, total, t->user) : 0;
}

// What follows a failed attempt that asked for the body from offset on.
enum class Next { Stop, Resume, StartOver };

Next after_failure(const Transfer& t, int64_t offset, const char* err) {
    if (t.write_failed || strcmp(err, "Cancelled") == 0) return Next::Stop;
    if (strncmp(err, "Server answered 5", 17) == 0) return Next::Resume;
    if (t.arrived > 0) return Next::Resume;
    // A Range request answered with a 206 for other bytes, or with 416.
    if (offset > 0 && strncmp(err, "Server answered ", 16) == 0) return Next::StartOver;
    return Next::Stop;
}

// Waits ms, looking at the job's cancel flag every 50 ms. True when cancelled.
bool wait_or_cancel(int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (g_install_job.cancel_requested.load()) return true;
        SDL_Delay(ms - waited < 50 ? uint32_t(ms - waited) : 50u);
    }
    return g_install_job.cancel_requested.load() != 0;
}

// One attempt, from t.written on. 0, or -1 with the message in err.
int attempt(const char* url, Transfer& t, char* err, size_t err_size) {
    HttpSink sink{};
    sink.offset = uint64_t(t.written);
    t.sink = &sink;
    t.arrived = 0;
    int rc = http_get(url, nullptr, &sink, drain, &t, err, long(err_size));
    // A 200 to the Range request is the whole body, also when no byte of it
    // came through drain (an empty body): start over all the same.
    if (sink.restarted && !start_over(t)) t.write_failed = true;
    free(sink.data);
    t.sink = nullptr;
    if (fflush(t.file.get()) != 0) t.write_failed = true;
    if (t.write_failed) return fail(err, long(err_size), "Disk full?");
    return rc;
}

}  // namespace

int download_to_file(const char* url, const char* dest, const char* expected_sha256, DownloadProgressFn progress,
                     void* user, char* err, size_t err_size) {
    char part[PLATFORM_PATH_MAX + 8];
    if (!text_format(part, sizeof part, "%s.part", dest)) return fail(err, long(err_size), "Can't write %s", part);
    Transfer t;
    t.part = part;
    t.progress = progress;
    t.user = user;
    // The attempts' messages stay here: err hears only the final failure.
    char attempt_err[512] = "";
    int rc = start_over(t) ? 0 : fail(err, long(err_size), "Can't write %s", part);
    for (int n = 0; rc == 0; n++) {
        int64_t offset = t.written;
        rc = attempt(url, t, attempt_err, sizeof attempt_err);
        if (rc == 0) break;
        Next next = n == 3 ? Next::Stop : after_failure(t, offset, attempt_err);
        if (next == Next::Stop) {
            text_copy(err, err_size, attempt_err);
            break;
        }
        job_log("Download failed (%s), trying again (%d of 3)", attempt_err, n + 1);
        if (wait_or_cancel(g_install_job.retry_wait_ms[n])) {
            rc = fail(err, long(err_size), "Cancelled");
            break;
        }
        if (next == Next::StartOver && !start_over(t)) {
            rc = fail(err, long(err_size), "Can't write %s", part);
            break;
        }
        rc = 0;
    }
    char digest[SHA256_HEX_SIZE] = "";
    if (rc == 0) sha256_final_hex(&t.hash, digest);
    t.file.reset();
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
