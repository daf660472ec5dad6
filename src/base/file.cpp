/*
 * Moves whole files between memory and disk over stdio streams that the platform layer opens.
 * Reads learn the size by seeking to the end and back, so they need a seekable stream. Writes fill
 * a sibling temporary, and only a complete write, flush and close lets it be renamed over the
 * destination.
 */
#include "base/file.h"

#include <cstdio>

#include "base/text.h"
#include "platform/platform.h"

unsigned char* read_whole_file(const char* path, long* length_out) {
    PlatformFile f(platform_open_file(path, "rb"));
    if (!f) return nullptr;
    if (fseek(f.get(), 0, SEEK_END) != 0) return nullptr;
    long size = ftell(f.get());
    // The cap keeps size + 1 within a 32-bit long, its width on Windows.
    if (size < 0 || size > 0x7FFFFFFEL) return nullptr;
    if (fseek(f.get(), 0, SEEK_SET) != 0) return nullptr;
    HeapBytes buf = heap_bytes(static_cast<size_t>(size) + 1);
    if (!buf) return nullptr;
    if (fread(buf.get(), 1, static_cast<size_t>(size), f.get()) != static_cast<size_t>(size)) return nullptr;
    buf.get()[size] = '\0';
    if (length_out) *length_out = size;
    return buf.release();
}

int64_t file_stream_size(FILE* f) {
#ifdef _WIN32
    if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
    int64_t size = _ftelli64(f);
    if (_fseeki64(f, 0, SEEK_SET) != 0) return -1;
#else
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    int64_t size = ftello(f);
    if (fseeko(f, 0, SEEK_SET) != 0) return -1;
#endif
    return size;
}

int write_whole_file(const char* path, const void* data, size_t length) {
    char tmp[PLATFORM_PATH_MAX];
    if (!text_format(tmp, sizeof tmp, "%s.tmp", path)) return -1;
    platform_delete_file(tmp);  // a leftover of a write that was cut short
    FILE* f = platform_create_file(tmp, nullptr);
    if (!f) return -1;
    bool ok = (length == 0 || fwrite(data, 1, length, f) == length) && platform_flush_to_disk(f) == 0;
    // fclose stands first so the stream is closed even when ok is already false, and its own
    // failure counts.
    ok = fclose(f) == 0 && ok;
    if (!ok || platform_replace_file(tmp, path) != 0) {
        platform_delete_file(tmp);
        return -1;
    }
    char folder[PLATFORM_PATH_MAX];
    if (path_parent(folder, sizeof folder, path)) platform_sync_folder(folder);
    return 0;
}
