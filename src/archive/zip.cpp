// Zip reader: the central directory from the end of the file (zip64 end
// records and extra fields included), then each entry read whole into
// memory, inflated, checked against its CRC-32 and written.
//
// Each entry's memory is its compressed size, then its uncompressed size (a
// stored entry needs only the first), released before the next entry. The
// directory is walked once before anything is written: it must hold exactly
// the number of entries its end record gives, and be used up exactly.
#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_internal.h"
#include "base/bytes.h"
#include "base/text.h"
#include "platform/platform.h"

// ---- [SECTION] messages: every text this reader writes ---------------------------------
// (and, from archive_take_entry, "Can't write %s" and "Cancelled")

#define ZIP_CANT_OPEN "Can't open %s"                      // archive path
#define ZIP_NOT_ZIP "Not a zip: %s"                        // archive path
#define ZIP_READ_ERROR "zip read error"                    // tail or directory
#define ZIP_DIRECTORY_CORRUPT "zip directory corrupt"
#define ZIP_ENTRY_CORRUPT "zip entry corrupt: %s"          // local header, sizes or CRC-32; entry name
#define ZIP_ENTRY_READ_ERROR "zip read error: %s"          // entry data; entry name
#define ZIP_INFLATE_FAILED "zip inflate failed: %s"        // entry name
#define ZIP_METHOD_UNSUPPORTED "zip method %u unsupported: %s"  // method, entry name
#define ZIP_ENCRYPTED "Encrypted zip entries are not supported: %s"  // entry name
#define ZIP_OVERLAP "zip entries overlap (a zip bomb?): %s"  // the entry whose data another's runs into

namespace {

constexpr uint32_t END_SIGNATURE = 0x06054b50;
constexpr uint32_t END64_SIGNATURE = 0x06064b50;
constexpr uint32_t LOCATOR_SIGNATURE = 0x07064b50;
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr size_t END_SIZE = 22;
constexpr size_t END64_SIZE = 56;
constexpr size_t LOCATOR_SIZE = 20;
constexpr size_t CENTRAL_SIZE = 46;
constexpr size_t LOCAL_SIZE = 30;
constexpr uint16_t ZIP64_EXTRA = 0x0001;
constexpr uint32_t SIZE_IN_ZIP64 = 0xFFFFFFFF;  // a 32-bit field whose value is in the zip64 extra field
// The end record plus the longest comment (65535 bytes) fit in the tail read.
constexpr int64_t TAIL_SIZE = 70000;
constexpr size_t NAME_SIZE = 1024;  // names are cut at 1023 bytes
// DEFLATE codes at most 258 bytes in two bits: no stream expands more.
constexpr uint64_t MAX_INFLATE_RATIO = 1032;

constexpr unsigned METHOD_STORED = 0;
constexpr unsigned METHOD_DEFLATED = 8;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

// Reads exactly n bytes at offset. False on a failed seek or a short read.
bool read_at(FILE* f, int64_t offset, void* buf, size_t n) {
    return offset >= 0 && archive_seek(f, offset, SEEK_SET) == 0 && fread(buf, 1, n, f) == n;
}

// ---- [SECTION] the central directory ---------------------------------------------------

struct Directory {
    HeapBytes bytes;
    uint64_t offset = 0;  // of the directory in the file
    size_t size = 0;
    uint64_t entries = 0;
    int64_t file_size = 0;
};

enum class DirStatus { ok, read_error, not_zip };

// Format notes: a zip64 archive keeps 0xFFFF / 0xFFFFFFFF in the end record
// and the real count, size and offset in the zip64 end record, found through
// the 20-byte locator just before the end record.
DirStatus read_zip64_end(FILE* f, const uint8_t* locator, uint64_t* entries, uint64_t* size, uint64_t* offset) {
    uint8_t end64[END64_SIZE];
    uint64_t at = le64(locator + 8);
    if (at > uint64_t(INT64_MAX) || !read_at(f, int64_t(at), end64, END64_SIZE) || le32(end64) != END64_SIGNATURE)
        return DirStatus::read_error;
    *entries = le64(end64 + 32);
    *size = le64(end64 + 40);
    *offset = le64(end64 + 48);
    return DirStatus::ok;
}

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

    uint64_t entries = le16(end + 10), size = le32(end + 12), offset = le32(end + 16);
    size_t end_at = size_t(end - tail.get());
    if (end_at >= LOCATOR_SIZE && le32(end - LOCATOR_SIZE) == LOCATOR_SIGNATURE) {
        DirStatus s = read_zip64_end(f, end - LOCATOR_SIZE, &entries, &size, &offset);
        if (s != DirStatus::ok) return s;
    }
    if (offset > uint64_t(dir.file_size) || size > uint64_t(dir.file_size) - offset) return DirStatus::read_error;
    dir.entries = entries;
    dir.offset = offset;
    dir.size = size_t(size);
    dir.bytes = heap_bytes(dir.size + 1);
    if (!dir.bytes || !read_at(f, int64_t(offset), dir.bytes.get(), dir.size)) return DirStatus::read_error;
    return DirStatus::ok;
}

// One central directory header, as far as it is used.
struct Entry {
    unsigned method;
    bool encrypted;       // general purpose flag bit 0
    uint32_t crc;
    uint64_t packed_size;
    uint64_t size;
    uint64_t local_offset;
    bool sizes_known;     // false: a field says "in the zip64 extra" and none gave it
    bool executable;      // made on Unix with an execute bit in its mode
    size_t name_length;   // bytes of the name in the directory
    size_t next;          // where the next header starts
    const uint8_t* name;  // not terminated
};

// Format notes: the zip64 extra field (id 1) holds, in this order and only
// for the fields that are 0xFFFFFFFF in the header, the uncompressed size,
// the compressed size and the local header offset (8 bytes each).
void read_zip64_extra(const uint8_t* extra, size_t length, Entry& e, bool want[3]) {
    for (size_t at = 0; length - at >= 4;) {
        uint16_t id = le16(extra + at), n = le16(extra + at + 2);
        if (length - at - 4 < n) return;
        if (id == ZIP64_EXTRA) {
            const uint8_t* p = extra + at + 4;
            size_t left = n;
            uint64_t* fields[3] = {&e.size, &e.packed_size, &e.local_offset};
            for (int k = 0; k < 3; k++) {
                if (!want[k] || left < 8) continue;
                *fields[k] = le64(p);
                want[k] = false;
                p += 8;
                left -= 8;
            }
            return;
        }
        at += 4 + size_t(n);
    }
}

// Reads the header at pos. False when its fixed part, its name or its extra
// field runs past the directory, or its signature is wrong.
bool read_entry(const Directory& dir, size_t pos, Entry& e) {
    if (pos > dir.size || dir.size - pos < CENTRAL_SIZE) return false;
    const uint8_t* h = dir.bytes.get() + pos;
    if (le32(h) != CENTRAL_SIGNATURE) return false;
    e.method = le16(h + 10);
    e.encrypted = (le16(h + 8) & 1) != 0;
    e.crc = le32(h + 16);
    e.packed_size = le32(h + 20);
    e.size = le32(h + 24);
    e.name_length = le16(h + 28);
    size_t extra_length = le16(h + 30);
    e.local_offset = le32(h + 42);
    e.executable = h[5] == 3 && (le32(h + 38) >> 16 & 0111) != 0;  // "made by" Unix: mode in the high half
    e.name = h + CENTRAL_SIZE;
    e.next = pos + CENTRAL_SIZE + e.name_length + extra_length + le16(h + 32);
    if (dir.size - pos - CENTRAL_SIZE < e.name_length + extra_length) return false;
    bool want[3] = {e.size == SIZE_IN_ZIP64, e.packed_size == SIZE_IN_ZIP64, e.local_offset == SIZE_IN_ZIP64};
    if (want[0] || want[1] || want[2]) read_zip64_extra(e.name + e.name_length, extra_length, e, want);
    e.sizes_known = !want[0] && !want[1] && !want[2];
    return e.next <= dir.size;
}

// The entry name as extraction reads it: cut at 1023 bytes (and at a NUL
// byte), backslashes made slashes.
void copy_name(const Entry& e, char (&name)[NAME_SIZE]) {
    size_t n = e.name_length < NAME_SIZE - 1 ? e.name_length : NAME_SIZE - 1;
    memcpy(name, e.name, n);
    name[n] = '\0';
    for (char* p = name; *p; p++)
        if (*p == '\\') *p = '/';
}

// Walks the whole directory: every header must be whole, there must be as
// many as the end record says, and they must use the directory up exactly
// (else entries would be lost without a word). Sums the uncompressed sizes.
bool check_directory(const Directory& dir, double* total) {
    *total = 0;
    size_t pos = 0;
    for (uint64_t i = 0; i < dir.entries; i++) {
        Entry e;
        if (!read_entry(dir, pos, e)) return false;
        *total += double(e.size);
        pos = e.next;
    }
    return pos == dir.size;
}

// Where an entry's local header, name, extra field and data lie in the file.
struct Span {
    uint64_t begin, end;
    size_t header;  // the entry's central header, for its name
};

// Format notes: each entry's bytes (local header, name, extra field, data)
// belong to it alone, and none lies inside the central directory. An archive
// whose directory points several entries at the same data (a "zip bomb"
// that writes one large entry again and again) is refused whole, as unzip
// refuses it, before anything is written. An entry whose local header
// can't be read, or whose data runs past the end of the file, counts as its
// first byte only (it fails when it is taken). Returns the central header
// offset of an entry whose bytes another's run into, or SIZE_MAX when none.
size_t find_overlap(FILE* f, const Directory& dir) {
    std::vector<Span> spans;
    spans.reserve(size_t(dir.entries));
    size_t pos = 0;
    for (uint64_t i = 0; i < dir.entries; i++) {
        Entry e;
        if (!read_entry(dir, pos, e)) return SIZE_MAX;  // check_directory said so already
        uint8_t local[LOCAL_SIZE];
        if (e.local_offset < uint64_t(dir.file_size)) {
            // An entry whose header or data can't be read still starts there.
            Span span{e.local_offset, e.local_offset + 1, pos};
            if (e.sizes_known && read_at(f, int64_t(e.local_offset), local, LOCAL_SIZE) &&
                le32(local) == LOCAL_SIGNATURE) {
                uint64_t data = e.local_offset + LOCAL_SIZE + le16(local + 26) + le16(local + 28);
                if (e.packed_size <= uint64_t(dir.file_size) && data + e.packed_size <= uint64_t(dir.file_size))
                    span.end = data + e.packed_size;
            }
            spans.push_back(span);
        }
        pos = e.next;
    }
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (size_t k = 0; k < spans.size(); k++) {
        if (k + 1 < spans.size() && spans[k].end > spans[k + 1].begin) return spans[k + 1].header;
        if (spans[k].begin < dir.offset + dir.size && spans[k].end > dir.offset) return spans[k].header;
    }
    return SIZE_MAX;
}

// ---- [SECTION] one entry ---------------------------------------------------------------

// Reads, decodes and checks one file entry for archive_take_entry.
struct ZipDecoder : EntryDecoder {
    FILE* file;
    const Directory& dir;
    const Entry& e;
    const char* name;  // as the archive holds it, for messages
    char* err;
    long err_size;
    HeapBytes packed, unpacked;

    ZipDecoder(FILE* f, const Directory& d, const Entry& entry, const char* n, char* er, long es)
        : file(f), dir(d), e(entry), name(n), err(er), err_size(es) {}
    bool executable() const override { return e.executable; }

    int decode(const uint8_t** data, size_t* length) override {
        // A size still marked "in the zip64 extra" is refused before anything is allocated.
        if (!e.sizes_known) return fail(err, err_size, ZIP_ENTRY_CORRUPT, name);
        if (e.encrypted) return fail(err, err_size, ZIP_ENCRYPTED, name);
        uint8_t local[LOCAL_SIZE];
        if (e.local_offset > uint64_t(dir.file_size) || !read_at(file, int64_t(e.local_offset), local, LOCAL_SIZE) ||
            le32(local) != LOCAL_SIGNATURE)
            return fail(err, err_size, ZIP_ENTRY_CORRUPT, name);
        int64_t data_offset = int64_t(e.local_offset) + int64_t(LOCAL_SIZE) + le16(local + 26) + le16(local + 28);
        if (e.packed_size > uint64_t(dir.file_size) || data_offset + int64_t(e.packed_size) > dir.file_size)
            return fail(err, err_size, ZIP_ENTRY_READ_ERROR, name);
        packed = heap_bytes(size_t(e.packed_size) + 1);
        if (!packed || !read_at(file, data_offset, packed.get(), size_t(e.packed_size)))
            return fail(err, err_size, ZIP_ENTRY_READ_ERROR, name);

        const uint8_t* content = packed.get();
        if (e.method == METHOD_STORED) {
            if (e.packed_size != e.size) return fail(err, err_size, ZIP_ENTRY_CORRUPT, name);
        } else if (e.method == METHOD_DEFLATED) {
            if (e.size > e.packed_size * MAX_INFLATE_RATIO + MAX_INFLATE_RATIO)
                return fail(err, err_size, ZIP_INFLATE_FAILED, name);
            unpacked = heap_bytes(size_t(e.size) + 1);
            if (!unpacked || inflate_raw(unpacked.get(), size_t(e.size), packed.get(), size_t(e.packed_size)) != e.size)
                return fail(err, err_size, ZIP_INFLATE_FAILED, name);
            packed.reset();
            content = unpacked.get();
        } else {
            return fail(err, err_size, ZIP_METHOD_UNSUPPORTED, e.method, name);
        }
        if (archive_crc32(0, content, size_t(e.size)) != e.crc) return fail(err, err_size, ZIP_ENTRY_CORRUPT, name);
        *data = content;
        *length = size_t(e.size);
        return 0;
    }
};

// Stores the changed-file count when the extraction ends, however it ends.
struct ChangedCount {
    const EntrySink& sink;
    int* out;
    ~ChangedCount() {
        if (out) *out = sink.changed;
    }
};

}  // namespace

// ---- [SECTION] operations --------------------------------------------------------------

int zip_extract(const char* archive_path, const char* dest_dir, const char* strip_prefix, int compare_first,
                ArchiveProgressFn progress, void* ctx, int* changed_out, char* err, long err_size) {
    EntrySink sink{dest_dir, compare_first, nullptr, progress, ctx, 0, 0, 0, err, err_size};
    ChangedCount store{sink, changed_out};
    PlatformFile f(platform_open_file(archive_path, "rb"));
    if (!f) return fail(err, err_size, ZIP_CANT_OPEN, archive_path);
    Directory dir;
    DirStatus ds = read_directory(f.get(), dir);
    if (ds == DirStatus::not_zip) return fail(err, err_size, ZIP_NOT_ZIP, archive_path);
    if (ds != DirStatus::ok) return fail(err, err_size, ZIP_READ_ERROR);
    if (!check_directory(dir, &sink.total)) return fail(err, err_size, ZIP_DIRECTORY_CORRUPT);
    if (size_t at = find_overlap(f.get(), dir); at != SIZE_MAX) {
        Entry e;
        char name[NAME_SIZE];
        read_entry(dir, at, e);
        copy_name(e, name);
        return fail(err, err_size, ZIP_OVERLAP, name);
    }

    const size_t prefix_length = strip_prefix ? strlen(strip_prefix) : 0;
    size_t pos = 0;
    for (uint64_t i = 0; i < dir.entries; i++) {
        Entry e;
        if (!read_entry(dir, pos, e)) return fail(err, err_size, ZIP_DIRECTORY_CORRUPT);
        pos = e.next;
        char name[NAME_SIZE];
        copy_name(e, name);
        if (strip_prefix && strncmp(name, strip_prefix, prefix_length) != 0) continue;
        ZipDecoder decoder(f.get(), dir, e, name, err, err_size);
        int rc = archive_take_entry(sink, name + prefix_length, text_ends_with(name, "/") ? 1 : 0, double(e.size),
                                    decoder);
        if (rc != 0) return rc;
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
    for (uint64_t i = 0; i < dir.entries; i++) {
        Entry e;
        if (!read_entry(dir, pos, e)) return 0;  // a header past the end: no answer
        pos = e.next;
        char name[NAME_SIZE];
        copy_name(e, name);  // the name as extraction reads it
        const char* slash = strchr(name, '/');
        if (!slash) return 0;
        size_t top = size_t(slash - name) + 1;
        if (i == 0) {
            memcpy(candidate, name, top);
            candidate[top] = '\0';
        } else if (top != strlen(candidate) || memcmp(candidate, name, top) != 0) {
            return 0;
        }
    }
    // Only a prefix that extraction itself would accept as a folder name.
    char folder[NAME_SIZE];
    text_copy(folder, candidate);
    if (size_t n = strlen(folder)) folder[n - 1] = '\0';
    if (!entry_path_is_safe(folder) || strcmp(folder, ".") == 0) return 0;
    text_copy(out, out_size, candidate);
    return 0;
}
