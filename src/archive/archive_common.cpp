// CRC-32, 64-bit file positions, write_file and the step that takes one entry.
#include <cstring>
#include <utility>

#include "archive/archive.h"
#include "archive/archive_internal.h"
#include "base/bytes.h"
#include "base/text.h"
#include "platform/platform.h"

// ---- [SECTION] CRC-32 (slicing by eight) -----------------------------------------------

namespace {

struct CrcTables {
    uint32_t t[8][256];
};

constexpr CrcTables make_crc_tables() {
    CrcTables c{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t v = n;
        for (int k = 0; k < 8; k++) v = v & 1 ? 0xEDB88320u ^ (v >> 1) : v >> 1;
        c.t[0][n] = v;
    }
    for (int k = 1; k < 8; k++)
        for (uint32_t n = 0; n < 256; n++) c.t[k][n] = (c.t[k - 1][n] >> 8) ^ c.t[0][c.t[k - 1][n] & 0xFF];
    return c;
}

constexpr CrcTables CRC = make_crc_tables();

}  // namespace

uint32_t archive_crc32(uint32_t crc, const void* data, size_t length) {
    auto* p = static_cast<const uint8_t*>(data);
    crc = ~crc;
    while (length >= 8) {
        uint32_t lo, hi;
        memcpy(&lo, p, 4);
        memcpy(&hi, p + 4, 4);
        lo ^= crc;
        crc = CRC.t[7][lo & 0xFF] ^ CRC.t[6][(lo >> 8) & 0xFF] ^ CRC.t[5][(lo >> 16) & 0xFF] ^ CRC.t[4][lo >> 24] ^
              CRC.t[3][hi & 0xFF] ^ CRC.t[2][(hi >> 8) & 0xFF] ^ CRC.t[1][(hi >> 16) & 0xFF] ^ CRC.t[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length--) crc = (crc >> 8) ^ CRC.t[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}

// ---- [SECTION] files -------------------------------------------------------------------

int archive_seek(FILE* f, int64_t offset, int origin) {
#ifdef _WIN32
    return _fseeki64(f, offset, origin) == 0 ? 0 : -1;
#else
    return fseeko(f, off_t(offset), origin) == 0 ? 0 : -1;
#endif
}

int64_t archive_tell(FILE* f) {
#ifdef _WIN32
    return _ftelli64(f);
#else
    return ftello(f);
#endif
}

// True when the file at path holds exactly data[0..length).
static bool file_matches(const char* path, const uint8_t* data, size_t length) {
    PlatformFile f(platform_open_file(path, "rb"));
    if (!f) return false;
    if (archive_seek(f.get(), 0, SEEK_END) != 0 || archive_tell(f.get()) != int64_t(length)) return false;
    if (archive_seek(f.get(), 0, SEEK_SET) != 0) return false;
    constexpr size_t CHUNK = 65536;
    HeapBytes chunk = heap_bytes(CHUNK);
    if (!chunk) return false;
    for (size_t done = 0; done < length;) {
        size_t n = length - done < CHUNK ? length - done : CHUNK;
        if (fread(chunk.get(), 1, n, f.get()) != n || memcmp(chunk.get(), data + done, n) != 0) return false;
        done += n;
    }
    return true;
}

// ---- [SECTION] temporaries -------------------------------------------------------------
//
// Every file is written into a temporary in the folder of its final name and
// renamed over that name once it is complete and checked, so a full disk, a
// failed check or a kill never leaves part of a file under a final name. The
// temporary is ".~<pid>.<n>" (at most 16 bytes, whatever the entry's name,
// so a name of 255 bytes still has room), with the first n from 0 that
// names nothing: it is created exclusively, so it can never be a file that
// exists, such as an entry written a moment before, nor another writer's.

namespace {

// A new, empty temporary beside path, its name in temp. When the folder is
// missing, makes it (with its parents) and tries once more. Null when no
// temporary can be made there (also when 100 such names are taken).
PlatformFile create_temp_beside(const char* path, char (&temp)[PLATFORM_PATH_MAX]) {
    char folder[PLATFORM_PATH_MAX];
    bool has_folder = path_parent(folder, sizeof folder, path);
    bool made_folder = false;
    for (unsigned n = 0; n < 100; n++) {
        bool fits = has_folder ? text_format(temp, "%s/.~%lu.%u", folder, platform_process_id(), n)
                               : text_format(temp, ".~%lu.%u", platform_process_id(), n);
        if (!fits) return nullptr;
        if (FILE* f = platform_create_file(temp, nullptr)) return PlatformFile(f);
        if (platform_path_exists(temp)) continue;  // taken: the next number
        if (made_folder || !has_folder) return nullptr;
        platform_make_dirs(folder);
        made_folder = true;
        n--;  // the same name again, now that the folder is there
    }
    return nullptr;
}

// Closes the finished temporary (its buffered bytes written: a full disk
// shows here), marks it executable when asked, and renames it over path.
// Removes it on any failure. Status.
int finish_temp(PlatformFile f, const char* temp, const char* path, bool executable) {
    bool ok = fclose(f.release()) == 0;
    if (ok && executable) ok = platform_mark_executable(temp) == 0;
    if (ok) ok = platform_replace_file(temp, path) == 0;
    if (!ok) platform_delete_file(temp);
    return ok ? 0 : -1;
}

}  // namespace

static int write_whole(const char* path, const void* data, size_t length, int compare_first, bool executable) {
    auto* bytes = static_cast<const uint8_t*>(data);
    if (compare_first && file_matches(path, bytes, length)) return 0;
    char temp[PLATFORM_PATH_MAX];
    PlatformFile f = create_temp_beside(path, temp);
    if (!f) return -1;
    if (length && fwrite(bytes, 1, length, f.get()) != length) {
        f.reset();
        platform_delete_file(temp);
        return -1;
    }
    return finish_temp(std::move(f), temp, path, executable) == 0 ? 1 : -1;
}

int write_file(const char* path, const void* data, size_t length, int compare_first) {
    return write_whole(path, data, length, compare_first, false);
}

// Reads on through a file to compare it with the pieces of an entry as they come.
struct RunningCompare {
    PlatformFile file;
    HeapBytes chunk;
    bool same;

    explicit RunningCompare(const char* path)
        : file(path ? platform_open_file(path, "rb") : nullptr), chunk(file ? heap_bytes(CHUNK) : nullptr), same(chunk != nullptr) {}
    void piece(const uint8_t* data, size_t length) {
        while (same && length) {
            size_t n = length < CHUNK ? length : CHUNK;
            same = fread(chunk.get(), 1, n, file.get()) == n && memcmp(chunk.get(), data, n) == 0;
            data += n;
            length -= n;
        }
    }
    bool at_end() { return same && fgetc(file.get()) == EOF; }
    static constexpr size_t CHUNK = 65536;
};

// Writes an entry its decoder gives in pieces into a temporary, renamed over
// path once the last piece has checked out, so a failing entry leaves no
// file behind (and an existing one as it was). With compare_first, an
// existing file with the same content stays and the temporary goes. Returns
// 1 (written), 0 (identical), -1 (the decoder failed: its message stands)
// or -2 (can't write).
static int write_pieces(const char* path, EntryDecoder& decoder, int compare_first) {
    char temp[PLATFORM_PATH_MAX];
    PlatformFile f = create_temp_beside(path, temp);
    if (!f) return -2;
    RunningCompare existing(compare_first ? path : nullptr);
    int rc = 1;
    for (;;) {
        const uint8_t* data = nullptr;
        size_t length = 0;
        if (decoder.decode(&data, &length) != 0) {
            rc = -1;
            break;
        }
        if (!length) break;
        if (fwrite(data, 1, length, f.get()) != length) {
            rc = -2;
            break;
        }
        existing.piece(data, length);
    }
    if (rc == 1 && compare_first && existing.at_end()) rc = 0;
    if (rc != 1) {
        f.reset();
        platform_delete_file(temp);
        return rc;
    }
    return finish_temp(std::move(f), temp, path, decoder.executable()) == 0 ? 1 : -2;
}

// ---- [SECTION] taking one entry --------------------------------------------------------

int archive_take_entry(EntrySink& s, const char* name, int is_folder, double size, EntryDecoder& decoder) {
    if (!name[0] || !entry_path_is_safe(name)) return 0;
    if (s.filter && s.filter(name, is_folder, s.ctx) == 0) {
        if (!is_folder) s.done += size;
        return 0;
    }
    char path[PLATFORM_PATH_MAX];
    if (!path_join(path, sizeof path, s.dest_dir, name, '/')) return fail(s.err, s.err_size, "Can't write %s", path);
    if (is_folder) {
        platform_make_dirs(path);
        return 0;
    }
    int written;
    if (decoder.in_pieces()) {
        written = write_pieces(path, decoder, s.compare_first);
        if (written == -1) return -1;
    } else {
        const uint8_t* data = nullptr;
        size_t length = 0;
        if (decoder.decode(&data, &length) != 0) return -1;
        written = write_whole(path, data, length, s.compare_first, decoder.executable());
    }
    if (written < 0) return fail(s.err, s.err_size, "Can't write %s", path);
    if (written == 0 && decoder.executable()) platform_mark_executable(path);  // left as it was, but runnable
    s.changed += written;
    s.done += size;
    if (s.progress && s.progress(s.total > 0 ? s.done / s.total : 1.0, name, s.ctx) != 0) {
        fail(s.err, s.err_size, "Cancelled");
        return -2;
    }
    return 0;
}

// ---- [SECTION] stale temporaries ---------------------------------------------------------

namespace {

struct StaleSweep {
    const char* dir;
    int depth;
    int removed;
};

// Flag: name is ".~<pid>.<n>" of a process that is neither this one nor running.
bool temp_of_gone_process(const char* name) {
    unsigned long pid = 0;
    unsigned n = 0;
    int used = 0;
    if (strncmp(name, ".~", 2) != 0 || name[2] < '0' || name[2] > '9') return false;
    if (sscanf(name + 2, "%lu.%u%n", &pid, &n, &used) != 2 || name[2 + used] != '\0') return false;
    return pid != platform_process_id() && !platform_process_running(pid);
}

void sweep_folder(const char* dir, int depth, int* removed);

void sweep_entry(const char* name, void* user) {
    StaleSweep* s = static_cast<StaleSweep*>(user);
    char path[PLATFORM_PATH_MAX];
    if (!text_format(path, "%s/%s", s->dir, name)) return;  // too long to name: not ours
    if (temp_of_gone_process(name)) {
        if (platform_delete_file(path) == 0) s->removed++;
    } else if (s->depth < 64 && platform_is_dir(path)) {
        sweep_folder(path, s->depth + 1, &s->removed);
    }
}

void sweep_folder(const char* dir, int depth, int* removed) {
    StaleSweep s{dir, depth, 0};
    platform_list_folder(dir, sweep_entry, &s);
    *removed += s.removed;
}

}  // namespace

int archive_remove_stale_temps(const char* dir) {
    int removed = 0;
    if (platform_is_dir(dir)) sweep_folder(dir, 0, &removed);
    return removed;
}
