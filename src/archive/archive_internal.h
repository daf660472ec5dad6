// Pieces the zip and 7z readers share inside the archive module.
#pragma once

#include <cstdint>
#include <cstdio>

// CRC-32 as zip uses it (reflected polynomial 0xEDB88320), continued from
// crc (0 to start).
uint32_t archive_crc32(uint32_t crc, const void* data, size_t length);


// 64-bit seek and tell (archives may pass 2 GiB). Seek: 0 or -1; tell: -1 on failure.
int archive_seek(FILE* f, int64_t offset, int origin);
int64_t archive_tell(FILE* f);
