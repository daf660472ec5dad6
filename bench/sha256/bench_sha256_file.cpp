// Hashes a file with SHA-256 the way a download does (pieces of 64 KiB, as
// sha256_file_hex reads them) and prints the digest like sha256sum.
// "--portable" forces the portable routine.
#include <cstdio>
#include <cstring>

#include "rom/sha256.h"

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && strcmp(argv[1], "--portable") == 0) {
        sha256_force_portable(true);
        first = 2;
    }
    if (argc <= first) return 2;
    char hex[SHA256_HEX_SIZE];
    if (sha256_file_hex(argv[first], hex) != 0) {
        fprintf(stderr, "%s: can't be read\n", argv[first]);
        return 1;
    }
    printf("%s  %s\n", hex, argv[first]);
    return 0;
}
