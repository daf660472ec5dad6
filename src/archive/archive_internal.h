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

// ---- [SECTION] taking one entry --------------------------------------------------------

#include "archive/archive.h"

// What both readers do with each entry, in one place: skip an unsafe name,
// ask the filter, join the name to the destination, create a folder entry,
// or decode a file entry, write it, count it and report progress.
struct EntrySink {
    const char* dest_dir;
    int compare_first;            // an identical file is left alone
    SevenZipFilterFn filter;      // may be null
    ArchiveProgressFn progress;   // may be null
    void* ctx;
    double total;                 // bytes of all file entries
    double done = 0;
    int changed = 0;              // files written
    char* err;
    long err_size;
};

// The decoder of one file entry: gives its bytes (valid until the next call
// or the end of the extraction) or writes its own message and returns -1.
// A decoder whose in_pieces() is true gives the entry piece by piece
// instead: each call the next piece, and a piece of length 0 once the whole
// entry has come and checked out.
struct EntryDecoder {
    virtual int decode(const uint8_t** data, size_t* length) = 0;
    virtual bool in_pieces() const { return false; }
    // The archive records an execute bit for the file (kept on POSIX).
    virtual bool executable() const { return false; }
};

// Takes the entry named name (relative to the destination, '/' separators):
// nothing happens to a name entry_path_is_safe refuses or the filter leaves
// out (its size still counts as done). size is what the entry adds to done.
// Returns 0 (taken or skipped), -1 (message written) or -2 (cancelled by
// the progress callback; message "Cancelled").
int archive_take_entry(EntrySink& sink, const char* name, int is_folder, double size, EntryDecoder& decoder);
