// Asset extractor: cuts the game's graphics, music and sound out of the ROM
// image into the port's source tree, as a data folder of that tree directs.
//
// The data folder holds manifest.txt (one command per line), fields.bin (a
// flat array of 8-byte bit-field records) and text templates. One run reads
// the ROM, checks it is the supported image, and walks the manifest:
//
//   P path offset count            palette of count colours -> JASC-PAL text
//   R path source offset length    raw bytes of a source block
//   S name folder source start length symbol T track... P (ptr target)...
//                                  song -> sound/tr2/songs/[folder/]name.s
//   T template output count        template with count fields.bin values
//   Z path length                  length zero bytes
//
// Fields are split at runs of spaces and CR characters; lines starting with
// '#' and empty lines are comments; any other command letter is ignored.
// Numbers read like atol on a 32-bit long: optional sign, decimal digits,
// anything else ends the number, and values beyond 32 bits saturate.
// A source number is 0 for the ROM image itself, else the ROM offset of a GBA
// BIOS LZ77 block (type 0x10), decompressed once on first use in a run.
//
// Every output path (and every template name) is relative to its folder and
// must pass entry_path_is_safe: nothing is read or written outside the data
// folder and the output folder. No function keeps state between calls, so a
// run may go on any thread. The steps of a run (the walk, the source blocks,
// the writers of each output format) are in rom/extract_internal.h.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- [SECTION] a run -----------------------------------------------------------------

// done: lines processed so far; total: LF characters in the manifest; name:
// the second field of the line just finished, or "done" for the last call.
typedef void (*ExtractProgressFn)(uint32_t done, uint32_t total, const char* name, uintptr_t user);

// Runs the manifest of data_dir against the ROM at rom_path, writing below
// out_dir. progress may be null. Returns 0, or -1 with one of these in err
// (nothing written to err when it is null or err_size <= 0):
//   "Can't open the ROM: %s"                     rom_path
//   "This is not a Tarvelo (USA) ROM (sha1 %s)"  the file's digest (16 MiB files)
//   "This is not a Tarvelo (USA) ROM. %s"        rom_check's reason: a file of
//                                                another size or kind is not read
//   "The extractor data is missing in %s"        data_dir
//   "Failed while writing %s"                    the failing line's second field
// Files written before a failing line stay. Progress comes every 64 lines
// and after each template line, and last (total, total, "done").
// A run holds the ROM, the manifest, fields.bin, up to MAX_CACHED_SOURCES
// decompressed blocks and up to 1 MiB of templates (each read once), plus
// one output at a time; all of it is freed before the call returns.
int extract_assets(const char* rom_path, const char* data_dir, const char* out_dir,
                   ExtractProgressFn progress, uintptr_t user, char* err, long err_size);
