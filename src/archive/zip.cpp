// Zip reader: the central directory from the end of the file, then each entry
// read whole into memory, inflated, checked against its CRC-32 and written.
//
// Only the 32-bit fields are read (no zip64). Each entry's memory is its
// compressed size, then its uncompressed size (a stored entry needs only the
// first), released before the next entry.
//
// Messages: "Can't open %s" and "Not a zip: %s" (archive path), "zip read
// error" (tail or directory), "zip directory corrupt", "zip entry corrupt: %s"
// (local header, stored sizes or CRC-32), "zip read error: %s" (entry data),
// "zip inflate failed: %s", "zip method %u unsupported: %s" (entry name),
// "Can't write %s" (destination path), "Cancelled".
#include <cstring>

#include "archive/archive.h"
#include "archive/archive_internal.h"
#include "base/bytes.h"
#include "base/text.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t END_SIGNATURE = 0x06054b50;
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr size_t END_SIZE = 22;
constexpr size_t CENTRAL_SIZE = 46;
constexpr size_t LOCAL_SIZE = 30;
// The end record plus the longest comment (65535 bytes) fit in the tail read.
constexpr int64_t TAIL_SIZE = 70000;
constexpr size_t NAME_SIZE = 1024;  // names are cut at 1023 bytes
// DEFLATE codes at most 258 bytes in two bits: no stream expands more.
constexpr uint64_t MAX_INFLATE_RATIO = 1032;

constexpr unsigned METHOD_STORED = 0;
constexpr unsigned METHOD_DEFLATED = 8;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Reads exactly n bytes at offset. False on a failed seek or a short read.
bool read_at(FILE* f, int64_t offset, void* buf, size_t n) {
    return archive_seek(f, offset, SEEK_SET) == 0 && fread(buf, 1, n, f) == n;
}

// ---- [SECTION] the central directory ---------------------------------------------------

struct Directory {
    HeapBytes bytes;
    size_t size = 0;
    unsigned entries = 0;
    int64_t file_size = 0;
};

enum class DirStatus { ok, read_error, not_zip };

// Finds the end-of-central-directory record in the file's tail (the last one
// in the file) and reads the whole directory it points to.
DirStatus read_directory(FILE* f, Directory& dir) {
    if (archive_seek(f, 0, SEEK_END) != 0) return DirStatus::read_error;
    dir.file_size = archive_tell(f);
    if (dir.file_size < 0) return DirStatus::read_error;
    size_t tail_size = size_t(dir.file_size < TAIL_SIZE ? dir.file_size : TAIL_SIZE);
    HeapBytes tail = heap_bytes(tail_size + 1);
    if (!tail || !read_at(f, dir.file_size - int64_t(tail_size), tail.get(), tail_size)) return DirStatus::read_error;

    const uint8_t* end = nullptr;
    if (tail_size >= END_SIZE) {
        for (size_t i = tail_size - END_SIZE + 1; i-- > 0;)
            if (le32(tail.get() + i) == END_SIGNATURE) {
                end = tail.get() + i;
                break;
            }
    }
    if (!end) return DirStatus::not_zip;

    dir.entries = le16(end + 10);
    dir.size = le32(end + 12);
    uint32_t offset = le32(end + 16);
    if (uint64_t(offset) + dir.size > uint64_t(dir.file_size)) return DirStatus::read_error;
    dir.bytes = heap_bytes(dir.size + 1);
    if (!dir.bytes || !read_at(f, offset, dir.bytes.get(), dir.size)) return DirStatus::read_error;
    return DirStatus::ok;
}

// One central directory header, as far as it is used.
struct Entry {
    unsigned method;
    uint32_t crc;
    uint32_t packed_size;
    uint32_t size;
    uint32_t local_offset;
    size_t name_length;   // bytes of the name in the directory
    size_t next;          // where the next header starts
    const uint8_t* name;  // not terminated
};

// Reads the header at pos. False when its fixed part or its name runs past
// the directory, or its signature is wrong.
bool read_entry(const Directory& dir, size_t pos, Entry& e) {
    if (pos > dir.size || dir.size - pos < CENTRAL_SIZE) return false;
    const uint8_t* h = dir.bytes.get() + pos;
    if (le32(h) != CENTRAL_SIGNATURE) return false;
    e.method = le16(h + 10);
    e.crc = le32(h + 16);
    e.packed_size = le32(h + 20);
    e.size = le32(h + 24);
    e.name_length = le16(h + 28);
    e.local_offset = le32(h + 42);
    e.name = h + CENTRAL_SIZE;
    e.next = pos + CENTRAL_SIZE + e.name_length + le16(h + 30) + le16(h + 32);
    return dir.size - pos - CENTRAL_SIZE >= e.name_length;
}

// The entry name cut at 1023 bytes (and at a NUL byte), backslashes made slashes.
void copy_name(const Entry& e, char (&name)[NAME_SIZE]) {
    size_t n = e.name_length < NAME_SIZE - 1 ? e.name_length : NAME_SIZE - 1;
    memcpy(name, e.name, n);
    name[n] = '\0';
    for (char* p = name; *p; p++)
        if (*p == '\\') *p = '/';
}

// Sum of the uncompressed sizes, walking while whole headers remain.
double total_size(const Directory& dir) {
    double total = 0;
    size_t pos = 0;
    for (unsigned i = 0; i < dir.entries && pos <= dir.size && dir.size - pos >= CENTRAL_SIZE; i++) {
        const uint8_t* h = dir.bytes.get() + pos;
        total += le32(h + 24);
        pos += CENTRAL_SIZE + le16(h + 28) + le16(h + 30) + le16(h + 32);
    }
    return total;
}

// ---- [SECTION] one entry ---------------------------------------------------------------

struct Extraction {
    FILE* file;
    const Directory& dir;
    int compare_first;
    int changed = 0;
    char* err;
    long err_size;
};

// Reads, decodes, checks and writes one file entry. 0 or -1.
int extract_file(Extraction& x, const Entry& e, const char* name, const char* path) {
    uint8_t local[LOCAL_SIZE];
    if (!read_at(x.file, e.local_offset, local, LOCAL_SIZE) || le32(local) != LOCAL_SIGNATURE)
        return fail(x.err, x.err_size, "zip entry corrupt: %s", name);
    int64_t data_offset = int64_t(e.local_offset) + int64_t(LOCAL_SIZE) + le16(local + 26) + le16(local + 28);
    if (data_offset + int64_t(e.packed_size) > x.dir.file_size) return fail(x.err, x.err_size, "zip read error: %s", name);
    HeapBytes packed = heap_bytes(size_t(e.packed_size) + 1);
    if (!packed || !read_at(x.file, data_offset, packed.get(), e.packed_size))
        return fail(x.err, x.err_size, "zip read error: %s", name);

    HeapBytes unpacked;
    const uint8_t* content = packed.get();
    if (e.method == METHOD_STORED) {
        if (e.packed_size != e.size) return fail(x.err, x.err_size, "zip entry corrupt: %s", name);
    } else if (e.method == METHOD_DEFLATED) {
        if (e.size > uint64_t(e.packed_size) * MAX_INFLATE_RATIO + MAX_INFLATE_RATIO)
            return fail(x.err, x.err_size, "zip inflate failed: %s", name);
        unpacked = heap_bytes(size_t(e.size) + 1);
        if (!unpacked || inflate_raw(unpacked.get(), e.size, packed.get(), e.packed_size) != e.size)
            return fail(x.err, x.err_size, "zip inflate failed: %s", name);
        packed.reset();
        content = unpacked.get();
    } else {
        return fail(x.err, x.err_size, "zip method %u unsupported: %s", e.method, name);
    }
    if (archive_crc32(0, content, e.size) != e.crc) return fail(x.err, x.err_size, "zip entry corrupt: %s", name);

    int written = write_file(path, content, e.size, x.compare_first);
    if (written < 0) return fail(x.err, x.err_size, "Can't write %s", path);
    x.changed += written;
    return 0;
}

// Stores the changed-file count when the extraction ends, however it ends.
struct ChangedCount {
    const Extraction& x;
    int* out;
    ~ChangedCount() {
        if (out) *out = x.changed;
    }
};

}  // namespace

// ---- [SECTION] operations --------------------------------------------------------------

int zip_extract(const char* archive_path, const char* dest_dir, const char* strip_prefix, int compare_first,
                ArchiveProgressFn progress, void* ctx, int* changed_out, char* err, long err_size) {
    Directory dir;
    PlatformFile f(platform_open_file(archive_path, "rb"));
    Extraction x{f.get(), dir, compare_first, 0, err, err_size};
    ChangedCount store{x, changed_out};
    if (!f) return fail(err, err_size, "Can't open %s", archive_path);
    DirStatus ds = read_directory(f.get(), dir);
    if (ds == DirStatus::not_zip) return fail(err, err_size, "Not a zip: %s", archive_path);
    if (ds != DirStatus::ok) return fail(err, err_size, "zip read error");

    const double total = total_size(dir);
    const size_t prefix_length = strip_prefix ? strlen(strip_prefix) : 0;
    double done = 0;
    size_t pos = 0;
    for (unsigned i = 0; i < dir.entries; i++) {
        Entry e;
        if (!read_entry(dir, pos, e)) return fail(err, err_size, "zip directory corrupt");
        pos = e.next;
        char name[NAME_SIZE];
        copy_name(e, name);
        if (strip_prefix && strncmp(name, strip_prefix, prefix_length) != 0) continue;
        const char* relative = name + prefix_length;
        if (!relative[0] || !entry_path_is_safe(relative)) continue;

        char path[PLATFORM_PATH_MAX];
        if (!path_join(path, sizeof path, dest_dir, relative, '/')) return fail(err, err_size, "Can't write %s", path);
        if (text_ends_with(name, "/")) {
            platform_make_dirs(path);
            continue;
        }
        if (extract_file(x, e, name, path) != 0) return -1;

        done += e.size;
        if (progress && progress(total > 0 ? done / total : 1.0, relative, ctx) != 0) {
            fail(err, err_size, "Cancelled");
            return -2;
        }
    }
    return 0;
}

int zip_top_folder(const char* archive_path, char* out, size_t out_size) {
    text_copy(out, out_size, "");
    PlatformFile f(platform_open_file(archive_path, "rb"));
    if (!f) return -1;
    Directory dir;
    if (read_directory(f.get(), dir) != DirStatus::ok) return -1;

    char candidate[NAME_SIZE] = "";
    size_t pos = 0;
    for (unsigned i = 0; i < dir.entries; i++) {
        Entry e;
        if (!read_entry(dir, pos, e)) return 0;  // a header past the end: no answer
        pos = e.next;
        size_t n = e.name_length < NAME_SIZE - 1 ? e.name_length : NAME_SIZE - 1;
        const void* slash = memchr(e.name, '/', n);
        if (!slash) return 0;
        size_t top = size_t(static_cast<const uint8_t*>(slash) - e.name) + 1;
        if (i == 0) {
            memcpy(candidate, e.name, top);
            candidate[top] = '\0';
        } else if (top != strlen(candidate) || memcmp(candidate, e.name, top) != 0) {
            return 0;
        }
    }
    text_copy(out, out_size, candidate);
    return 0;
}
