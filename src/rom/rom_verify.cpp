#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "rom/rom.h"

int verify_rom(const char* path, char* digest_out) {
    long length = 0;
    unsigned char* data = read_whole_file(path, &length);
    if (!data) return 0;
    char digest[SHA1_HEX_SIZE];
    sha1_hex(data, static_cast<size_t>(length), digest);
    free(data);
    if (digest_out) memcpy(digest_out, digest, SHA1_HEX_SIZE);
    return length == ROM_SIZE && memcmp(digest, EXPECTED_ROM_SHA1, SHA1_HEX_SIZE) == 0 ? 1 : 0;
}
