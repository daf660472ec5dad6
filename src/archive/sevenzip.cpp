// 7z reader over the LZMA SDK: the archive is found in the file (behind a
// self-extractor's program, or at offset 0), presented to the SDK as a
// seekable stream whose positions start at the archive, and unpacked entry
// by entry. The SDK decodes a whole solid block into one buffer that is kept
// between entries, so the entries of one block cost one decode.
#include <cstring>
#include <memory>
#include <mutex>

#include "archive/archive.h"
#include "archive/archive_internal.h"
#include "base/bytes.h"
#include "base/text.h"
#include "platform/platform.h"

#include "7z.h"
#include "7zCrc.h"

// ---- [SECTION] messages: every text this reader writes ---------------------------------
// (and, from archive_take_entry, "Can't write %s" and "Cancelled")

#define SEVENZIP_CANT_OPEN "Can't open %s"                      // archive path
#define SEVENZIP_NOT_7Z "Not a 7z archive: %s"                  // archive path
#define SEVENZIP_OPEN_FAILED "7z open failed (%d)"              // SDK result
#define SEVENZIP_EXTRACT_FAILED "7z extract failed (%d) at %s"  // SDK result, entry name
#define SEVENZIP_NAME_TOO_LONG "Can't write %s"                 // destination and the name as far as it goes

namespace {

constexpr size_t SCAN_SIZE = 1048576;       // the signature is looked for in the first 1 MiB
constexpr size_t START_HEADER_SIZE = 32;
constexpr uint8_t SIGNATURE[7] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0};  // and major version 0
constexpr size_t LOOK_AHEAD_SIZE = 262144;
constexpr size_t NAME_UNITS = 1023;         // UTF-16 units, terminator included; longer names fail
constexpr size_t NAME_SIZE = 2048;          // UTF-8 bytes, terminator included

// ---- [SECTION] the archive stream ------------------------------------------------------

// The file seen from the archive's first byte. `vt` comes first: the SDK
// hands back a pointer to it.
struct ArchiveStream {
    ISeekInStream vt;
    FILE* file;
    int64_t base;  // file position of the archive's first byte
};

SRes stream_read(ISeekInStreamPtr p, void* buf, size_t* size) {
    auto* s = reinterpret_cast<const ArchiveStream*>(p);
    size_t want = *size;
    *size = want ? fread(buf, 1, want, s->file) : 0;
    return *size < want && ferror(s->file) ? SZ_ERROR_READ : SZ_OK;
}

SRes stream_seek(ISeekInStreamPtr p, Int64* pos, ESzSeek origin) {
    auto* s = reinterpret_cast<const ArchiveStream*>(p);
    int rc = origin == SZ_SEEK_SET ? archive_seek(s->file, s->base + *pos, SEEK_SET)
             : origin == SZ_SEEK_CUR ? archive_seek(s->file, *pos, SEEK_CUR)
                                     : archive_seek(s->file, *pos, SEEK_END);
    int64_t at = rc == 0 ? archive_tell(s->file) : -1;
    if (at < 0) return SZ_ERROR_READ;
    *pos = at - s->base;
    return SZ_OK;
}

// The SDK's allocations come from the ordinary heap (main and temporary alike).
void* heap_alloc(ISzAllocPtr, size_t size) { return size ? malloc(size) : nullptr; }
void heap_free(ISzAllocPtr, void* address) { free(address); }
constexpr ISzAlloc HEAP = {heap_alloc, heap_free};
constexpr ISzAlloc HEAP_TEMP = {heap_alloc, heap_free};

// Everything one extraction holds from the SDK, released on every path.
struct Session {
    ArchiveStream stream{};
    CLookToRead2 look{};
    CSzArEx db{};
    UInt32 block_index = 0xFFFFFFFF;  // solid block held in out_buffer
    Byte* out_buffer = nullptr;
    size_t out_buffer_size = 0;
    Session() { SzArEx_Init(&db); }
    ~Session() {
        HEAP.Free(&HEAP, out_buffer);
        SzArEx_Free(&db, &HEAP);
        HEAP.Free(&HEAP, look.buf);
    }
};

// ---- [SECTION] helpers -----------------------------------------------------------------

// Offset of the first signature header in the file's first 1 MiB, or -1.
int64_t find_signature(FILE* f) {
    HeapBytes head = heap_bytes(SCAN_SIZE);
    if (!head) return -1;
    size_t n = fread(head.get(), 1, SCAN_SIZE, f);
    for (size_t i = 0; i + START_HEADER_SIZE <= n; i++)
        if (head.get()[i] == SIGNATURE[0] && memcmp(head.get() + i, SIGNATURE, sizeof SIGNATURE) == 0) return int64_t(i);
    return -1;
}

// UTF-16 (with surrogate pairs) to UTF-8, stopping early when fewer than 4
// bytes of room remain besides the terminator. A lone surrogate becomes U+FFFD.
void utf16_to_utf8(const UInt16* in, char* out, size_t size) {
    size_t o = 0;
    for (size_t i = 0; in[i] && size - o > 4; i++) {
        uint32_t c = in[i];
        if (c >= 0xD800 && c < 0xDC00 && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out[o++] = char(c);
        } else if (c < 0x800) {
            out[o++] = char(0xC0 | c >> 6);
            out[o++] = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[o++] = char(0xE0 | c >> 12);
            out[o++] = char(0x80 | ((c >> 6) & 0x3F));
            out[o++] = char(0x80 | (c & 0x3F));
        } else {
            out[o++] = char(0xF0 | c >> 18);
            out[o++] = char(0x80 | ((c >> 12) & 0x3F));
            out[o++] = char(0x80 | ((c >> 6) & 0x3F));
            out[o++] = char(0x80 | (c & 0x3F));
        }
    }
    out[o] = '\0';
}

// Entry i's name in UTF-8 with '/' separators. False when it has more than
// 1023 UTF-16 units (name then holds as many of them as fit).
bool entry_name(const CSzArEx& db, UInt32 i, char (&name)[NAME_SIZE]) {
    size_t length = SzArEx_GetFileNameUtf16(&db, i, nullptr);
    bool fits = length <= NAME_UNITS;
    std::unique_ptr<UInt16[]> all(fits ? nullptr : new UInt16[length]);
    UInt16 units[NAME_UNITS];  // the SDK writes the terminator too
    UInt16* into = fits ? units : all.get();
    SzArEx_GetFileNameUtf16(&db, i, into);
    into[fits ? length - 1 : NAME_UNITS - 1] = 0;
    utf16_to_utf8(into, name, sizeof name);
    for (char* p = name; *p; p++)
        if (*p == '\\') *p = '/';
    return fits;
}

// Decodes one file entry for archive_take_entry (the solid block it lies in
// is decoded once and kept in the session).
struct SevenZipDecoder : EntryDecoder {
    struct Session& s;
    UInt32 index;
    const char* name;
    char* err;
    long err_size;

    SevenZipDecoder(struct Session& session, UInt32 i, const char* n, char* e, long es)
        : s(session), index(i), name(n), err(e), err_size(es) {}
    int decode(const uint8_t** data, size_t* length) override;
    bool executable() const override;
};

}  // namespace

// ---- [SECTION] operation ---------------------------------------------------------------

// Unix mode bits (the 0x8000 extension flag, the mode in the high half of
// the attributes) with an execute bit among them.
bool SevenZipDecoder::executable() const {
    if (!SzBitWithVals_Check(&s.db.Attribs, index)) return false;
    UInt32 a = s.db.Attribs.Vals[index];
    return (a & 0x8000) != 0 && (a >> 16 & 0111) != 0;
}

int SevenZipDecoder::decode(const uint8_t** data, size_t* length) {
    // An entry without data (an empty file) needs no decode, and asking
    // the SDK for one would drop the solid block it holds.
    size_t data_offset = 0, data_size = 0;
    if (s.db.FileToFolder[index] != UInt32(-1)) {
        SRes res = SzArEx_Extract(&s.db, &s.look.vt, index, &s.block_index, &s.out_buffer, &s.out_buffer_size,
                                  &data_offset, &data_size, &HEAP, &HEAP_TEMP);
        if (res != SZ_OK) return fail(err, err_size, SEVENZIP_EXTRACT_FAILED, int(res), name);
    }
    *data = s.out_buffer ? s.out_buffer + data_offset : nullptr;
    *length = data_size;
    return 0;
}

int sevenzip_extract(const char* archive_path, const char* dest_dir, SevenZipFilterFn filter,
                     ArchiveProgressFn progress, void* ctx, char* err, long err_size) {
    static std::once_flag crc_table_ready;
    std::call_once(crc_table_ready, CrcGenerateTable);

    PlatformFile f(platform_open_file(archive_path, "rb"));
    if (!f) return fail(err, err_size, SEVENZIP_CANT_OPEN, archive_path);
    int64_t offset = find_signature(f.get());
    if (offset < 0) return fail(err, err_size, SEVENZIP_NOT_7Z, archive_path);

    Session s;
    s.stream.vt.Read = stream_read;
    s.stream.vt.Seek = stream_seek;
    s.stream.file = f.get();
    s.stream.base = offset;
    LookToRead2_CreateVTable(&s.look, False);
    s.look.realStream = &s.stream.vt;
    s.look.buf = static_cast<Byte*>(HEAP.Alloc(&HEAP, LOOK_AHEAD_SIZE));
    s.look.bufSize = LOOK_AHEAD_SIZE;
    LookToRead2_INIT(&s.look);
    SRes res = !s.look.buf ? SRes(SZ_ERROR_MEM)
               : archive_seek(f.get(), offset, SEEK_SET) != 0 ? SRes(SZ_ERROR_READ)
                                                             : SzArEx_Open(&s.db, &s.look.vt, &HEAP, &HEAP_TEMP);
    if (res != SZ_OK) return fail(err, err_size, SEVENZIP_OPEN_FAILED, int(res));

    EntrySink sink{dest_dir, 0, filter, progress, ctx, 0, 0, 0, err, err_size};
    for (UInt32 i = 0; i < s.db.NumFiles; i++)
        if (!SzArEx_IsDir(&s.db, i)) sink.total += double(SzArEx_GetFileSize(&s.db, i));

    for (UInt32 i = 0; i < s.db.NumFiles; i++) {
        char name[NAME_SIZE];
        if (!entry_name(s.db, i, name)) {
            char path[PLATFORM_PATH_MAX];
            path_join(path, sizeof path, dest_dir, name, '/');
            return fail(err, err_size, SEVENZIP_NAME_TOO_LONG, path);
        }
        SevenZipDecoder decoder(s, i, name, err, err_size);
        int rc = archive_take_entry(sink, name, SzArEx_IsDir(&s.db, i) ? 1 : 0, double(SzArEx_GetFileSize(&s.db, i)),
                                    decoder);
        if (rc != 0) return rc;
    }
    return 0;
}
