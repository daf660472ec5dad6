// Extracts a 7z archive (or a self-extractor) with sevenzip_extract, all
// entries, and prints the process's peak resident memory.
//
// usage: bench_7z ARCHIVE DEST     prints "peak_rss_kb <n>" on stderr
#include <sys/resource.h>

#include <cstdio>

#include "archive/archive.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bench_7z ARCHIVE DEST\n");
        return 2;
    }
    char err[512];
    if (sevenzip_extract(argv[1], argv[2], nullptr, nullptr, nullptr, err, sizeof err) != 0) {
        fprintf(stderr, "sevenzip_extract: %s\n", err);
        return 1;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    fprintf(stderr, "peak_rss_kb %ld\n", ru.ru_maxrss);
    return 0;
}
