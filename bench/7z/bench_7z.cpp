// Extracts a 7z archive (or a self-extractor) with sevenzip_extract, all
// entries, and prints the process's peak resident memory. THREADS and
// THREADED_FROM, when given, are the reader's settings (THREADED_FROM "off":
// every block on the extracting thread).
//
// usage: bench_7z ARCHIVE DEST [THREADS [THREADED_FROM]]   prints "peak_rss_kb <n>" on stderr
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        fprintf(stderr, "usage: bench_7z ARCHIVE DEST [THREADS [THREADED_FROM]]\n");
        return 2;
    }
    SevenZipSettings settings;
    if (argc > 3) settings.threads = unsigned(strtoul(argv[3], nullptr, 10));
    if (argc > 4) settings.threaded_from = strcmp(argv[4], "off") == 0 ? UINT64_MAX : strtoull(argv[4], nullptr, 10);
    char err[512];
    if (sevenzip_extract_with(argv[1], argv[2], nullptr, nullptr, nullptr, &settings, err, sizeof err) != 0) {
        fprintf(stderr, "sevenzip_extract: %s\n", err);
        return 1;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    fprintf(stderr, "peak_rss_kb %ld\nthreaded_blocks %u\n", ru.ru_maxrss, settings.threaded_blocks);
    return 0;
}
