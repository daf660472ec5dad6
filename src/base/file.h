// Reading a whole file into memory. Part of the base layer's folder, but
// built as its own library (vorlix_files) on top of the platform layer's
// platform_open_file, which converts the UTF-8 path for the OS: the rest of
// src/base/ stays below the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/bytes.h"

// Reads the whole file at the UTF-8 path into a heap buffer of size + 1 bytes,
// the last one NUL. Writes the size to *length_out and returns the buffer,
// which the caller frees with free() (or hands to a FileBytes). Returns null
// (length_out untouched, nothing left open or allocated) when the file can't
// be opened, its size can't be told or is 2 GiB or more, memory runs out, or
// the read comes up short.
unsigned char* read_whole_file(const char* path, long* length_out);

// Writes length bytes to path so that path is either its old self or the
// whole new content: the bytes go to path + ".tmp" (a stale one is deleted
// first), are flushed to disk, and the temporary is renamed over path.
// Returns 0, or -1 with path untouched and no temporary left.
int write_whole_file(const char* path, const void* data, size_t length);

// Size of an open stream in bytes (64-bit, so files past 2 GiB are told
// right on every build), leaving it positioned at the start. -1 when the
// size can't be told.
int64_t file_stream_size(FILE* f);
