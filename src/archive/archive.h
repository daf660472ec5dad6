// Archives: zip extraction with our own raw DEFLATE decoder, and 7z
// extraction (plain or self-extracting) through the LZMA SDK's reader.
// Both readers write files with write_file and refuse names that
// entry_path_is_safe rejects.
//
// A file is under its final name only when it is complete: each is written
// into a temporary ".~<pid>.<n>" in its own folder (created exclusively, so
// it is never a file that exists, and short, so any name that fits its
// folder still does), closed, and renamed over its name once its CRC has
// checked out. A failure (a full disk, a damaged entry) or a kill leaves the
// final name as it was before: absent, or the older file.
//
// Using it:
//   char err[256];
//   int changed = 0;
//   if (zip_extract("src.zip", "dest", "top/", 1, on_progress, ctx, &changed, err, sizeof err) != 0)
//       show(err);  // -1: the message says why; -2: "Cancelled"
//
// Extraction results: 0 success, -1 failure (one message in the caller's
// buffer, truncated to its size), -2 cancelled by the progress callback
// (message "Cancelled"). A failure or a cancel stops at the current entry and
// keeps the files written so far. Entries with unsafe names are skipped
// without a message. Every operation may run on any thread; nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/entry_path.h"

// ---- [SECTION] callbacks ---------------------------------------------------------------

// Progress of an extraction, called after each file entry is written (not
// for folders): fraction done (0..1), the entry's name relative to the
// destination ('/' separators) and the caller's context. A nonzero return
// stops the extraction after that entry (-2).
typedef int (*ArchiveProgressFn)(double fraction, const char* name, void* ctx);

// 7z entry filter, asked about every entry with a safe name: the name (UTF-8,
// '/' separators), 1 for a folder, and the caller's context. Returns 0 to
// leave the entry out (its size still counts as done), nonzero to take it.
typedef int (*SevenZipFilterFn)(const char* name, int is_folder, void* ctx);

// ---- [SECTION] zip ---------------------------------------------------------------------

// Extracts every entry of the zip file at archive_path below dest_dir.
// strip_prefix (may be null): only entries whose name starts with it are
// taken, written under the rest of their name. compare_first: an existing
// file with identical content is left untouched (its modification time too).
// progress and ctx may be null. changed_out (may be null) receives the number
// of files written, also after a failure. Stored (0) and deflated (8) entries
// are read, zip64 archives too; every entry's CRC-32 is checked before its
// file is written. The central directory is checked whole before anything is
// written: as many entries as its end record says, using it up exactly
// ("zip directory corrupt" otherwise, so no entry is ever lost unnoticed),
// and no entry's bytes running into another's or into the directory (the
// "zip bomb" of many entries over one large one: "zip entries overlap").
// Encrypted entries are refused by name.
// Returns 0, -1 or -2. Messages: "Can't open %s", "zip read error",
// "Not a zip: %s", "zip directory corrupt",
// "zip entries overlap (a zip bomb?): %s", "zip entry corrupt: %s",
// "zip read error: %s", "zip inflate failed: %s",
// "zip method %u unsupported: %s",
// "Encrypted zip entries are not supported: %s", "Can't write %s", "Cancelled".
int zip_extract(const char* archive_path, const char* dest_dir, const char* strip_prefix,
                int compare_first, ArchiveProgressFn progress, void* ctx, int* changed_out,
                char* err, long err_size);

// Writes the archive's common top-level folder ("name/") into out, or "" when
// some entry lies outside it or is a file at the root, or when that folder is
// not a name extraction would take (entry_path_is_safe: "../", "/", "C:/",
// "./"). Names are read as extraction reads them ('\' is '/'). Returns 0 when the
// central directory could be read, -1 when the file can't be opened, has no
// end-of-central-directory record or its directory can't be read (out is "").
int zip_top_folder(const char* archive_path, char* out, size_t out_size);

// ---- [SECTION] 7z ----------------------------------------------------------------------

// Extracts a 7z archive below dest_dir. archive_path is a plain 7z file or a
// program followed by the archive (a self-extractor): the archive is the
// first 7z signature in the file's first 1 MiB. filter and progress may be
// null; ctx goes to both. Entries of one solid block are decoded once. A
// block packed with LZMA or LZMA2 (alone or behind the x86 branch filter) is
// decoded as a stream, in a few MiB besides its dictionary, and each of its
// entries is written piece by piece into its temporary, so damage inside
// the block fails the entry it lies in; other blocks are decoded whole into
// memory first.
// Returns 0, -1 or -2. Messages: "Can't open %s", "Not a 7z archive: %s",
// "7z open failed (%d)", "7z extract failed (%d) at %s", "Not enough memory
// to unpack %s" (an allocation for the entry's block failed), "Can't write %s"
// (also for a name of more than 1022 UTF-16 units: the destination and as
// much of the name as fits), "7z entry %u has no name" (an archive that
// names no entry, as 7-Zip makes from standard input), "Cancelled".
int sevenzip_extract(const char* archive_path, const char* dest_dir, SevenZipFilterFn filter,
                     ArchiveProgressFn progress, void* ctx, char* err, long err_size);

// Decoder threads for a large LZMA2 block at most, and the block size from
// which sevenzip_extract hands a block to them (smaller blocks decode on the
// extracting thread: a thread would cost more than it gives).
constexpr unsigned SEVENZIP_THREADS_MAX = 4;
constexpr uint64_t SEVENZIP_THREADED_FROM = 16777216;

// How sevenzip_extract_with decodes. A solid LZMA2 block (alone or behind
// the x86 filter) of threaded_from bytes or more unpacked is decoded on a
// thread of its own by the LZMA SDK's multi-threaded decoder, which spreads
// the block's independent LZMA2 blocks (7-Zip makes them when it packs on
// several threads: one every four dictionaries, 1 to 256 MiB) over up to
// `threads` threads, while the extracting thread writes the files from what
// it has decoded. Memory of such a block: each decoder thread holds the
// output of one LZMA2 block, and the pipe to the extracting thread a quarter
// of one (8 to 32 MiB); blocks and pipe together hold at most 328 MiB (as
// many threads as that holds with an 8 MiB pipe: two of 7-Zip's 128 MiB
// blocks at -mx5 with a 32 MiB pipe, four of 64 MiB with 16 MiB; or all of
// them when the whole block is no larger), plus the packed bytes of the
// blocks in work and a 4 MiB buffer; an
// LZMA2 block larger than the dictionary tells, or a stream of one block,
// is decoded on one thread with its dictionary (at most the block's size).
// Damage, a failed check or a cancel behave as on the single thread: the
// entries before the damage are written, the one it lies in fails.
// alloc_check (may be null) is asked before every allocation of the
// threaded decoder (size in bytes, alloc_ctx; from any of its threads) and
// refuses it by returning 0, as a heap out of memory would: tests use it.
// When the decoder's buffers for an LZMA2 block can't be had, the rest of
// the block is decoded on one thread; when that fails too, the entry fails
// with the memory message.
typedef int (*SevenZipAllocCheckFn)(size_t size, void* ctx);
struct SevenZipSettings {
    uint64_t threaded_from = SEVENZIP_THREADED_FROM;
    unsigned threads = 0;          // 0: one per processor, at most SEVENZIP_THREADS_MAX
    unsigned threaded_blocks = 0;  // out: the solid blocks the threaded decoder took
    SevenZipAllocCheckFn alloc_check = nullptr;
    void* alloc_ctx = nullptr;
};

// sevenzip_extract with its decoding settings (settings may not be null;
// threaded_blocks is written however the extraction ends). Same results and
// messages.
int sevenzip_extract_with(const char* archive_path, const char* dest_dir, SevenZipFilterFn filter,
                          ArchiveProgressFn progress, void* ctx, SevenZipSettings* settings, char* err,
                          long err_size);

// ---- [SECTION] shared by both readers --------------------------------------------------

// Writes length bytes of data to path, creating missing parent folders,
// through a temporary beside it that is renamed over path when complete.
// With compare_first, an existing file of the same size and content is left
// alone. Returns 1 when the file was written, 0 when it was found identical
// (nothing written), -1 when it can't be written (path is then as it was).
int write_file(const char* path, const void* data, size_t length, int compare_first);

// Removes, in dir and every folder below it (64 levels at most), the
// temporaries ".~<pid>.<n>" that a writer left when it was killed, those of
// processes that have gone only (a running writer's stay). Returns how many
// were removed.
int archive_remove_stale_temps(const char* dir);

// entry_path_is_safe (base/entry_path.h, included here) decides which names are safe.

// ---- [SECTION] raw DEFLATE -------------------------------------------------------------

// Returned by inflate_raw when the stream can't be decoded.
constexpr size_t INFLATE_FAILED = SIZE_MAX;

// Decodes one raw DEFLATE stream (RFC 1951: stored, fixed and dynamic
// Huffman blocks, up to and including the block marked final) from in[0..in_len)
// into out[0..out_cap). Returns the number of bytes produced, or
// INFLATE_FAILED when the stream is malformed, ends early, or needs more than
// out_cap bytes. Never reads beyond the input nor writes beyond out_cap.
// Bytes after the final block are ignored.
size_t inflate_raw(void* out, size_t out_cap, const void* in, size_t in_len);

// Why a stream was refused, as inflate.cpp's table of codes gives them:
// ok, bad_block (block type 3, stored length check), bad_counts (more than
// 286 length or 30 distance codes), bad_code (over-subscribed, incomplete,
// no end-of-block code, a bad repeat), bad_symbol (286, 287, 30, 31),
// bad_distance (before the start of the output), no_room, truncated.
enum class InflateStatus { ok, bad_block, bad_counts, bad_code, bad_symbol, bad_distance, no_room, truncated };

// inflate_raw with the reason: the status, and in *produced (may be null)
// the bytes written (0 unless ok).
InflateStatus inflate_raw_status(void* out, size_t out_cap, const void* in, size_t in_len, size_t* produced);
