// SHA-256 (FIPS 180-4), streamed: downloads hash what they write while they
// write it, so a verified file is never read a second time.
//
//   Sha256 h;                      // ready to use
//   sha256_update(&h, data, n);    // any number of times, any sizes
//   char hex[SHA256_HEX_SIZE];
//   sha256_final_hex(&h, hex);     // 64 lower-case hex digits and a NUL
//
// A record belongs to one thread; nothing is shared between records.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t SHA256_HEX_SIZE = 65;

struct Sha256 {
    uint32_t state[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                         0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
    uint64_t length = 0;   // bytes taken so far
    uint8_t block[64] = {};  // the unfinished block
};

// Starts over (the same state as a new record).
void sha256_reset(Sha256* h);
// Adds length bytes; an empty piece is valid.
void sha256_update(Sha256* h, const void* data, size_t length);
// Finishes the message and writes the 32-byte digest; the record must be
// reset before it is used again.
void sha256_final(Sha256* h, uint8_t out[32]);
// sha256_final written as text into out (at least SHA256_HEX_SIZE bytes).
void sha256_final_hex(Sha256* h, char* out);
// The digest of one block of memory, as text.
void sha256_hex(const void* data, size_t length, char* out);
// SHA-256 of a whole file as text, read in pieces. 0, or -1 when the file
// can't be read (out is then "").
int sha256_file_hex(const char* path, char* out);

// Which block routine sha256 uses: the processor's SHA instructions when
// present (true), else the portable one. sha256_force_portable(true) makes
// every later call use the portable routine (tests and benchmarks compare
// the two); false goes back to the choice by processor.
bool sha256_uses_cpu_instructions();
void sha256_force_portable(bool portable);
