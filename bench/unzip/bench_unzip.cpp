// Extracts a zip archive with zip_extract, as the install job does (no
// prefix, no compare-first), and prints the process's peak resident memory.
//
// usage: bench_unzip ARCHIVE DEST     prints "peak_rss_kb <n>" on stderr
#include <sys/resource.h>

#include <cstdio>

#include "archive/archive.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bench_unzip ARCHIVE DEST\n");
        return 2;
    }
    char err[512];
    int changed = 0;
    int rc = zip_extract(argv[1], argv[2], nullptr, 0, nullptr, nullptr, &changed, err, sizeof err);
    if (rc != 0) {
        fprintf(stderr, "zip_extract: %s\n", err);
        return 1;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    fprintf(stderr, "peak_rss_kb %ld\nfiles %d\n", ru.ru_maxrss, changed);
    return 0;
}
