#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "rom/rom.h"

unsigned char* read_whole_file(const char* path, long* length_out) {
    PlatformFile f(platform_open_file(path, "rb"));
    if (!f) return nullptr;
    if (fseek(f.get(), 0, SEEK_END) != 0) return nullptr;
    long size = ftell(f.get());
    if (size < 0 || size > 0x7FFFFFFEL) return nullptr;
    if (fseek(f.get(), 0, SEEK_SET) != 0) return nullptr;
    auto* buf = static_cast<unsigned char*>(malloc(static_cast<size_t>(size) + 1));
    if (!buf) return nullptr;
    if (fread(buf, 1, static_cast<size_t>(size), f.get()) != static_cast<size_t>(size)) {
        free(buf);
        return nullptr;
    }
    buf[size] = '\0';
    if (length_out) *length_out = size;
    return buf;
}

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
