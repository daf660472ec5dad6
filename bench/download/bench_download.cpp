// http_get of one address into a file, as download_to_file runs it (a file
// sink and a progress callback); with --memory, then the process's peak
// memory on stderr ("peak_rss_kb N"). Exit status 0 on success.
//   bench_download [--memory] URL OUT
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "net/http.h"

static int count_progress(int64_t, int64_t, void* user) {
    ++*static_cast<long*>(user);
    return 0;
}

int main(int argc, char** argv) {
    bool memory = argc == 4 && strcmp(argv[1], "--memory") == 0;
    if (memory) argv++, argc--;
    if (argc != 3) {
        fprintf(stderr, "usage: bench_download [--memory] URL OUT\n");
        return 2;
    }
    FILE* f = fopen(argv[2], "wb");
    if (!f) return 1;
    HttpSink sink{};
    sink.file = f;
    long calls = 0;
    char err[256] = "";
    int rc = http_get(argv[1], nullptr, &sink, count_progress, &calls, err, sizeof err);
    if (fclose(f) != 0) rc = -1;
    if (rc != 0) fprintf(stderr, "download failed: %s\n", err);
    if (memory) {
        struct rusage ru {};
        getrusage(RUSAGE_SELF, &ru);
        fprintf(stderr, "peak_rss_kb %ld\nprogress_calls %ld\n", ru.ru_maxrss, calls);
    }
    return rc == 0 ? 0 : 1;
}
