// Pieces the zip and 7z readers share inside the archive module.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// CRC-32 as zip uses it (reflected polynomial 0xEDB88320), continued from
// crc (0 to start).
uint32_t archive_crc32(uint32_t crc, const void* data, size_t length);

// Releases malloc'd memory when it goes out of scope.
struct ArchiveFree {
    void operator()(void* p) const { free(p); }
};
using ArchiveBuffer = std::unique_ptr<uint8_t, ArchiveFree>;

// 64-bit seek and tell (archives may pass 2 GiB). Seek: 0 or -1; tell: -1 on failure.
int archive_seek(FILE* f, int64_t offset, int origin);
int64_t archive_tell(FILE* f);

// Joins folder and relative name with '/', unless the folder already ends
// in '\' or '/'. False when the result does not fit.
bool archive_join(char* out, size_t size, const char* folder, const char* name);
