// Inside the asset extractor: the steps of a run (the manifest walk, the
// source blocks, the output files and the writers of each text format),
// shared by extract.cpp, extract_formats.cpp and extract_lz77.cpp, and
// tested one by one. Callers outside the extractor use rom/extract.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "rom/extract.h"

// A read-only view of bytes that lines copy from: the ROM or one decompressed block.
struct SourceBlock {
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// The inputs of the manifest walk, already in memory (extract_assets reads
// and checks them first). rom is the verified image; the manifest and
// fields.bin are used as given, never written.
struct ExtractInputs {
    SourceBlock rom;
    const char* manifest = nullptr;
    size_t manifest_size = 0;
    const unsigned char* fields = nullptr;  // fields.bin
    size_t fields_size = 0;
    const char* data_dir = nullptr;         // templates are read from here
    const char* out_dir = nullptr;
};

// Walks the manifest: steps 4 to 6 of extract_assets. Returns 0, or -1 with
// "Failed while writing %s" in err.
int extract_walk(const ExtractInputs& in, ExtractProgressFn progress, uintptr_t user,
                 char* err, long err_size);

// A manifest number: atol on a 32-bit long, saturating at INT32_MIN/INT32_MAX.
int32_t manifest_number(const char* field);

// ---- [SECTION] source blocks ---------------------------------------------------------

constexpr int MAX_CACHED_SOURCES = 8;

struct CachedSource {
    int32_t number = 0;
    std::unique_ptr<unsigned char[]> data;
    size_t size = 0;
};

// The compressed blocks decompressed so far in one run; freed with the record.
struct SourceCache {
    CachedSource blocks[MAX_CACHED_SOURCES];
    int count = 0;
};

// Resolves a source number: 0 is the ROM; a number already in the cache is
// that block; otherwise the LZ77 block at ROM offset number is decompressed
// and cached. Returns 0 with *block_out set, or -1 when the number is
// negative or not below the ROM size, the cache already holds
// MAX_CACHED_SOURCES blocks, or the block does not decompress (nothing is
// cached then, so a later line tries again).
int get_source(const SourceBlock& rom, SourceCache* cache, int32_t number, SourceBlock* block_out);

// Decompresses the GBA BIOS LZ77 block (type 0x10) that starts at
// input.data[offset]; the input is bounded only by input.size. Format: byte
// 0x10, 24-bit little-endian size s, then groups of a flag byte and eight
// items, most significant flag bit first: 0 = one literal byte, 1 = a
// reference b0 b1 of length (b0 >> 4) + 3 from ((b0 & 15) << 8 | b1) + 1
// bytes back (overlapping copies repeat). Decoding stops at s bytes.
// Returns 0 with the s bytes in *out and s in *out_size, or -1 (out
// untouched) when fewer than 4 bytes remain, the type byte is not 0x10, the
// input ends early, a reference reaches before the start, or memory runs out.
int lz77_decompress(const SourceBlock& input, size_t offset, std::unique_ptr<unsigned char[]>* out,
                    size_t* out_size);

// ---- [SECTION] output files ----------------------------------------------------------

// Opens out_dir "/" relative_path for binary writing, replacing a file there
// and creating the folders that hold it. Null when relative_path fails
// entry_path_is_safe, the joined path exceeds 1,023 characters, or the file
// can't be opened.
FILE* open_output_file(const char* out_dir, const char* relative_path);

// Writes length bytes of data to out_dir/relative_path (an empty file when
// length is 0). Returns 0, or -1 when the file can't be opened, the write
// comes up short or closing fails.
int write_output_file(const char* out_dir, const char* relative_path, const void* data, size_t length);

// Writes length zero bytes (in pieces, so a large file needs no large
// buffer). Returns 0 or -1 as write_output_file.
int write_zero_file(const char* out_dir, const char* relative_path, uint64_t length);

// ---- [SECTION] text outputs ----------------------------------------------------------

// A growing text: data is null until the first append, and a NUL always
// follows the last byte. Capacity starts at 4,096 and doubles. When memory
// runs out, failed is set and later appends do nothing. Freed with the record.
struct TextBuffer {
    char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    bool failed = false;

    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer();
};

// Appends one printf-style piece (any length; never truncated).
void text_append(TextBuffer* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends n bytes as they are.
void text_append_bytes(TextBuffer* buffer, const char* bytes, size_t n);

// P line: "JASC-PAL\r\n0100\r\n<count>\r\n", then one "R G B\r\n" line per
// 15-bit colour read at rom offset + 2k (components 0..248; all 0 when offset
// is negative). Returns 0, or -1 when offset + 2 * count passes the end of
// the ROM (nothing is read or written then) or the file can't be written.
int write_palette(const char* out_dir, const char* path, const SourceBlock& rom, int32_t offset,
                  int32_t count);

// Text of one fields.bin record (8 bytes: offset u32 LE, shift, width, flags,
// format) read from the ROM: the width bits above the low shift bits of the
// little-endian integer at offset (bytes past the ROM count as 0; fields
// reaching past bit 64 read on as if the integer were wide enough); flags
// bit 1 keeps the low 7 bits when bit 7 is set, else 0; flags bit 0 sign-
// extends widths below 32. Format 2: "0x%02lX"; 1: signed hex ("-0x2");
// other: decimal. Writes at most size bytes (12 suffice) into out.
void format_field(const SourceBlock& rom, const unsigned char* record, char* out, size_t size);

// T line: the template data_dir/template_name with its i-th "~@~" marker
// replaced by the text of record i of records (count records), written to
// out_dir/output_path. A NUL in the template ends it. Returns 0, or -1 (and
// writes nothing) when the template name is unsafe or the template can't be
// read, the number of markers is not count, or the file can't be written.
int fill_template(const SourceBlock& rom, const char* data_dir, const char* out_dir,
                  const char* template_name, const char* output_path, const unsigned char* records,
                  int32_t count);

// The same over a template already read (NUL-terminated text).
int fill_template_text(const SourceBlock& rom, const char* text, const char* out_dir, const char* output_path,
                       const unsigned char* records, int32_t count);

// Reads data_dir/template_name as read_whole_file does (the caller frees the
// buffer with free()). Null when the name fails entry_path_is_safe, the path
// is longer than 1,023 characters, or the file can't be read.
unsigned char* read_template(const char* data_dir, const char* template_name, long* size);

// S line (fields as split from the manifest line, field 0 the command):
// assembly source of the song's length bytes at start in source, with
// labels "<name>_T<i>" at track offsets and "<name>_L<pos>" at pointer
// targets, mPtr lines at pointer positions, and the song header (the four
// bytes at the next 4-byte boundary after the data, the symbol pointer and
// one pointer per track). Written to "sound/tr2/songs/<name>.s" when the
// folder field is ".", else "sound/tr2/songs/<folder>/<name>.s". Returns 0, or
// -1 when the counts don't match the fields, start or length is negative,
// start + length + 8 passes the end of source, the output path would be
// longer than 511 characters, or the file can't be written.
int write_song(const SourceBlock& source, const char* out_dir, const char* const* fields,
               int field_count);
