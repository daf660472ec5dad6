// ROM verification: is this file the one supported image of Tarvelo (USA)?
//
// Also SHA-1 as hexadecimal text, which the asset extractor shares. (Reading a
// whole file, read_whole_file, is in base/file.h, included here.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/file.h"
#include "vorlix_settings.h"

constexpr long ROM_SIZE = 16777216;  // 16 MiB; any other size is refused
// 40 lower-case hex digits; compared over all 41 bytes, so exact and case-sensitive.
constexpr const char EXPECTED_ROM_SHA1[41] = VORLIX_EXPECTED_ROM_SHA1;
constexpr size_t SHA1_HEX_SIZE = 41;

// SHA-1 (FIPS 180-4) of length bytes at data, written to out as 40 lower-case
// hex digits and a NUL (out holds at least 41 bytes). An empty block is valid.
void sha1_hex(const void* data, size_t length, char* out);

// The raw 20-byte digest behind sha1_hex.
void sha1_digest(const void* data, size_t length, uint8_t out[20]);

// Which block routine sha1 uses: the processor's SHA instructions when present.
// sha1_force_portable(true) makes every later call use the portable routine
// (tests compare the two). Returns true when the SHA instructions are in use.
bool sha1_uses_cpu_instructions();
void sha1_force_portable(bool portable);

// 1 when the file is exactly ROM_SIZE bytes and its digest is EXPECTED_ROM_SHA1,
// else 0. When the file was read and digest_out is not null, the 41-byte digest
// text is copied there whatever the size; an unreadable file leaves it alone.
int verify_rom(const char* path, char* digest_out);
