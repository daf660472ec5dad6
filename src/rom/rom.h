// ROM verification: is this file the one supported image of Tarvelo (USA)?
// And if not, why not, in one line the player can act on.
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

// GBA cartridge header of the supported image: game code (4 letters, the
// last one the region), maker code (2) and version byte. Build-time settings.
constexpr const char EXPECTED_ROM_GAME_CODE[5] = VORLIX_ROM_GAME_CODE;
constexpr const char EXPECTED_ROM_MAKER_CODE[3] = VORLIX_ROM_MAKER_CODE;
constexpr unsigned EXPECTED_ROM_VERSION = VORLIX_ROM_VERSION;

// ---- [SECTION] SHA-1 -----------------------------------------------------------------

// SHA-1 (FIPS 180-4) of length bytes at data, written to out as 40 lower-case
// hex digits and a NUL (out holds at least 41 bytes). An empty block is valid.
void sha1_hex(const void* data, size_t length, char* out);

// The raw 20-byte digest behind sha1_hex.
void sha1_digest(const void* data, size_t length, uint8_t out[20]);

// The same over a message given in pieces: sha1_init, sha1_update for each
// piece (any sizes, empty ones too), then sha1_final writes the digest.
struct Sha1 {
    uint32_t state[5];
    uint64_t length;     // bytes so far
    uint8_t block[64];   // a block begun by one piece, finished by the next
    size_t used;         // bytes in block
};
void sha1_init(Sha1* h);
void sha1_update(Sha1* h, const void* data, size_t length);
void sha1_final(Sha1* h, uint8_t out[20]);
// A 20-byte digest as 40 lower-case hex digits and a NUL.
void sha1_digest_hex(const uint8_t digest[20], char* out);

// Which block routine sha1 uses: the processor's SHA instructions when present.
// sha1_force_portable(true) makes every later call use the portable routine
// (tests compare the two). Returns true when the SHA instructions are in use.
bool sha1_uses_cpu_instructions();
void sha1_force_portable(bool portable);

// ---- [SECTION] the ROM check ---------------------------------------------------------

// Why a file was refused (or ROM_ACCEPTED).
enum RomVerdict {
    ROM_ACCEPTED = 0,
    ROM_MISSING,         // nothing at the path
    ROM_FOLDER,          // a folder
    ROM_UNREADABLE,      // can't be opened or read (the system's reason in the text)
    ROM_ARCHIVE,         // a zip, 7z, gzip or rar archive
    ROM_WRONG_SIZE,      // not exactly ROM_SIZE bytes
    ROM_NOT_GBA,         // 16 MiB without a GBA cartridge header
    ROM_OTHER_GAME,      // the header names another game or maker
    ROM_OTHER_REGION,    // this game for another region
    ROM_OTHER_REVISION,  // this game and region, another version byte
    ROM_MODIFIED,        // this game's header, yet another digest
};

struct RomCheck {
    RomVerdict verdict;
    char digest[SHA1_HEX_SIZE];  // the file's digest; "" unless a 16 MiB file was hashed
    char reason[192];            // one line for the player, "" when accepted
};

// Checks the file at path without ever holding it whole: the kind of thing
// at the path, the first bytes (archive signatures), the size (anything but
// ROM_SIZE is refused unread), then the digest, hashed in 1 MiB pieces, and
// when it differs the cartridge header, to name the cause. Fills *out.
// Returns 1 when the file is the supported image, else 0. Reasons:
//   "The file is missing", "It is a folder, not a file",
//   "Can't read the file: %s" (the system's reason),
//   "It is a %s archive: unpack it first" (zip, 7z, gzip, rar),
//   "Its size is %s bytes, not 16 MiB (16,777,216 bytes)",
//   "It is not a Game Boy Advance ROM",
//   "It is another game: \"%s\" (%s)" (header title and game code, maker),
//   "It is Tarvelo for another region: %s (%s)" (region, game code),
//   "It is another revision of Tarvelo (USA): version %u, not %u",
//   "It is a modified or damaged copy".
int rom_check(const char* path, RomCheck* out);

// 1 when the file is exactly ROM_SIZE bytes and its digest is EXPECTED_ROM_SHA1,
// else 0 (rom_check without the reason). When a 16 MiB file was hashed and
// digest_out is not null, the 41-byte digest text is copied there; a file of
// another size is refused unread and leaves it alone, as an unreadable one does.
int verify_rom(const char* path, char* digest_out);
