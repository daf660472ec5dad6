// Hashes a file the way the ROM check does (read whole, one SHA-1 pass) and
// prints the digest like sha1sum. "--portable" forces the portable routine.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rom/rom.h"

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && strcmp(argv[1], "--portable") == 0) {
        sha1_force_portable(true);
        first = 2;
    }
    if (argc <= first) return 2;
    long len = 0;
    unsigned char* data = read_whole_file(argv[first], &len);
    if (!data) return 1;
    char hex[SHA1_HEX_SIZE];
    sha1_hex(data, static_cast<size_t>(len), hex);
    free(data);
    printf("%s  %s\n", hex, argv[first]);
    return 0;
}
