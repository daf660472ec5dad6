// Hashes a 16 MiB file the way the ROM check does (rom_check: size first,
// then SHA-1 over 1 MiB pieces) and prints the digest like sha1sum.
// "--portable" forces the portable routine.
#include <cstdio>
#include <cstring>

#include "rom/rom.h"

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && strcmp(argv[1], "--portable") == 0) {
        sha1_force_portable(true);
        first = 2;
    }
    if (argc <= first) return 2;
    RomCheck check;
    rom_check(argv[first], &check);
    if (!check.digest[0]) {
        fprintf(stderr, "%s: %s\n", argv[first], check.reason);
        return 1;
    }
    printf("%s  %s\n", check.digest, argv[first]);
    return 0;
}
