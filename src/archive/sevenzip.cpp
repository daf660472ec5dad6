// 7z reader over the LZMA SDK: the archive is found in the file (behind a
// self-extractor's program, or at offset 0), presented to the SDK as a
// seekable stream whose positions start at the archive, and unpacked entry
// by entry. A solid block packed with LZMA or LZMA2 (behind at most one x86
// branch filter) is decoded as a stream through a buffer of a few MiB plus
// the dictionary, its entries handed on piece by piece as they come; any
// other block the SDK decodes whole into one buffer that is kept between
// entries. Either way the entries of one block cost one decode.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/archive.h"
#include "archive/archive_internal.h"
#include "base/bytes.h"
#include "base/text.h"
#include "platform/platform.h"

#include "7z.h"
#include "7zCrc.h"
#include "Bra.h"
#include "Lzma2Dec.h"
#include "Lzma2DecMt.h"
#include "LzmaDec.h"

// ---- [SECTION] messages: every text this reader writes ---------------------------------
// (and, from archive_take_entry, "Can't write %s" and "Cancelled")

#define SEVENZIP_CANT_OPEN "Can't open %s"                      // archive path
#define SEVENZIP_NOT_7Z "Not a 7z archive: %s"                  // archive path
#define SEVENZIP_OPEN_FAILED "7z open failed (%d)"              // SDK result
#define SEVENZIP_EXTRACT_FAILED "7z extract failed (%d) at %s"  // SDK result, entry name
#define SEVENZIP_NAME_TOO_LONG "Can't write %s"                 // destination and the name as far as it goes
#define SEVENZIP_NO_NAME "7z entry %u has no name"              // entry index (the archive names none)
#define SEVENZIP_NO_MEMORY "Not enough memory to unpack %s"      // entry name

namespace {

constexpr size_t SCAN_SIZE = 1048576;       // the signature is looked for in the first 1 MiB
constexpr size_t START_HEADER_SIZE = 32;
constexpr uint8_t SIGNATURE[7] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0};  // and major version 0
constexpr size_t LOOK_AHEAD_SIZE = 262144;
constexpr size_t NAME_UNITS = 1023;         // UTF-16 units, terminator included; longer names fail
constexpr size_t NAME_SIZE = 2048;          // UTF-8 bytes, terminator included
constexpr size_t STREAM_BUFFER_SIZE = 4194304;  // decoded bytes held at once by a streamed block
constexpr UInt32 METHOD_LZMA = 0x30101, METHOD_LZMA2 = 0x21, METHOD_BCJ = 0x3030103;
// The threaded decoder's output: the LZMA2 blocks its threads hold and the
// pipe after them, together at most THREAD_BUDGET (328 MiB). The pipe holds
// a quarter of an LZMA2 block, from PIPE_MIN to PIPE_MAX as far as the
// budget leaves room: a decoder thread writing out its block waits on the
// pipe, and a longer one frees it sooner for its next block.
constexpr UInt64 THREAD_BUDGET = 343932928;
constexpr UInt64 PIPE_MIN = 8388608, PIPE_MAX = 33554432;
constexpr UInt64 LZMA2_BLOCK_MIN = 1048576, LZMA2_BLOCK_MAX = 268435456;
constexpr size_t THREAD_IN_BUFFER = 262144;  // packed bytes per read of the threaded decoder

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

// The threaded decoder's allocations: the heap, after the settings' check
// when there is one. `vt` comes first: the SDK hands back a pointer to it.
struct DecoderAlloc {
    ISzAlloc vt;
    SevenZipAllocCheckFn check;
    void* ctx;
};

void* decoder_alloc(ISzAllocPtr p, size_t size) {
    auto* a = reinterpret_cast<const DecoderAlloc*>(p);
    if (a->check && !a->check(size, a->ctx)) return nullptr;
    return heap_alloc(p, size);
}

// ---- [SECTION] the threaded LZMA2 decoder ---------------------------------------------
//
// A large LZMA2 block is decoded by the SDK's multi-threaded decoder on a
// thread of its own: it reads the packed bytes from the archive, decodes
// the block's independent LZMA2 blocks on several threads, each holding
// the whole output of the LZMA2 block it decodes, and writes the output in
// order into a pipe that the extraction reads from. Files are written while
// the next bytes decode. 7-Zip, packing on several threads, starts a new
// LZMA2 block every four dictionaries (at least 1 MiB, at most 256 MiB), so
// the dictionary the block names tells the size of its LZMA2 blocks; the
// threads are as many as THREAD_BUDGET holds of them besides the shortest
// pipe, or all `threads` when the whole block fits in it. An LZMA2 block
// larger than told, or a stream that is one block, is decoded on one thread
// with its dictionary. Memory: the budget (blocks and pipe), the packed
// input of the blocks in work and the stream buffer.
// The SDK's decoder is built with a guard on its thread pool (lzma2_mt.c):
// a thread decodes a block only once its buffers for it were had.

// Decoded bytes handed from the decoder's thread to the extraction, in
// order: a ring of `size` bytes. The writer waits while it is full, the
// reader while it is empty; closing it (the reader gave up) makes every
// further write fail, which stops the decoder.
struct DecodePipe;
struct PipeOut {
    ISeqOutStream vt;  // first: the SDK hands back a pointer to it
    DecodePipe* pipe;
};
struct PipeIn {
    ISeqInStream vt;  // the packed bytes, read from the archive
    DecodePipe* pipe;
};

struct DecodePipe {
    PipeOut out{{nullptr}, this};
    PipeIn in{{nullptr}, this};
    std::mutex lock;
    std::condition_variable changed;
    HeapBytes ring;
    size_t size = 0;             // of the ring
    size_t head = 0, count = 0;  // ring[head..head+count) (wrapping) waits to be read
    bool closed = false;         // the reader is gone
    bool done = false;           // the decoder has returned
    SRes result = SZ_OK;         // what it returned, with the checks after it
    ILookInStreamPtr look = nullptr;
    UInt64 pack_left = 0;        // packed bytes the decoder may still read
    UInt64 unpack_size = 0;
    int was_threaded = 0;
    DecoderAlloc alloc{{decoder_alloc, heap_free}, nullptr, nullptr};
    std::thread thread;
};

size_t pipe_write(ISeqOutStreamPtr p, const void* data, size_t size) {
    DecodePipe* pipe = reinterpret_cast<const PipeOut*>(p)->pipe;
    auto* from = static_cast<const Byte*>(data);
    size_t written = 0;
    std::unique_lock<std::mutex> hold(pipe->lock);
    while (written < size) {
        pipe->changed.wait(hold, [&] { return pipe->closed || pipe->count < pipe->size; });
        if (pipe->closed) break;
        size_t at = (pipe->head + pipe->count) % pipe->size;
        size_t n = std::min({size - written, pipe->size - pipe->count, pipe->size - at});
        memcpy(pipe->ring.get() + at, from + written, n);
        pipe->count += n;
        written += n;
        pipe->changed.notify_all();
    }
    return written;
}

SRes pipe_read_packed(ISeqInStreamPtr p, void* buf, size_t* size) {
    DecodePipe* pipe = reinterpret_cast<const PipeIn*>(p)->pipe;
    if (*size > pipe->pack_left) *size = size_t(pipe->pack_left);  // the block's bytes only
    SRes res = ILookInStream_Read(pipe->look, buf, size);
    pipe->pack_left -= *size;
    return res;
}

// The decoder's thread: the whole block, then the checks that it ended
// where it should (every packed byte used, the declared size produced).
void pipe_decode(DecodePipe* pipe, Byte prop, unsigned threads, size_t block_max) {
    CLzma2DecMtProps props;
    Lzma2DecMtProps_Init(&props);
    props.numThreads = threads;
    props.inBufSize_MT = THREAD_IN_BUFFER;
    props.outBlockMax = block_max;
    props.inBlockMax = block_max + block_max / 16;
    UInt64 packed = pipe->pack_left, used = 0;
    SRes res = SZ_ERROR_MEM;
    if (CLzma2DecMtHandle dec = Lzma2DecMt_Create(&pipe->alloc.vt, &pipe->alloc.vt)) {
        res = Lzma2DecMt_Decode(dec, prop, &props, &pipe->out.vt, &pipe->unpack_size, 1, &pipe->in.vt, &used,
                                &pipe->was_threaded, nullptr);
        Lzma2DecMt_Destroy(dec);
    }
    std::lock_guard<std::mutex> hold(pipe->lock);
    if (res == SZ_ERROR_WRITE && pipe->closed) res = SZ_ERROR_PROGRESS;  // given up by the reader
    if (res == SZ_OK && used != packed) res = SZ_ERROR_DATA;
    pipe->result = res;
    pipe->done = true;
    pipe->changed.notify_all();
}

// Up to room decoded bytes into dest (*made); waits for the decoder. Once
// every byte has been read, the decoder's result.
SRes pipe_read(DecodePipe& pipe, Byte* dest, size_t room, size_t* made) {
    std::unique_lock<std::mutex> hold(pipe.lock);
    pipe.changed.wait(hold, [&] { return pipe.count > 0 || pipe.done; });
    size_t n = 0;
    while (n < room && pipe.count > 0) {
        size_t k = std::min({room - n, pipe.count, pipe.size - pipe.head});
        memcpy(dest + n, pipe.ring.get() + pipe.head, k);
        pipe.head = (pipe.head + k) % pipe.size;
        pipe.count -= k;
        n += k;
    }
    *made = n;
    pipe.changed.notify_all();
    return n == 0 && pipe.done ? pipe.result : SRes(SZ_OK);
}

// Stops the decoder (when it still runs) and waits for its thread.
void pipe_stop(DecodePipe& pipe) {
    {
        std::lock_guard<std::mutex> hold(pipe.lock);
        pipe.closed = true;
        pipe.changed.notify_all();
    }
    if (pipe.thread.joinable()) pipe.thread.join();
}

// A solid block being decoded as a stream: the LZMA or LZMA2 decoder with
// its dictionary, and the buffer its output passes through. out[0..ready)
// is decoded (and filtered) output not yet handed on from out[taken];
// out[ready..filled) waits for the bytes the branch filter looks ahead to.
struct BlockStream {
    UInt32 block = 0xFFFFFFFF;  // none
    bool lzma2 = false;
    bool bcj = false;
    CLzmaDec lzma{};
    CLzma2Dec lzma2_dec{};
    UInt64 pack_left = 0;    // packed bytes not yet given to the decoder
    UInt64 unpack_left = 0;  // unpacked bytes the decoder has still to give
    UInt64 size = 0;         // unpacked bytes of the whole block
    SRes error = SZ_OK;      // where decoding broke off: given once the bytes before it are taken
    UInt64 position = 0;     // block offset of out[taken]
    HeapBytes out;
    size_t taken = 0, ready = 0, filled = 0;
    UInt32 bcj_state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
    UInt32 bcj_pc = 0;         // block offset of out[0]
    bool check_crc = false;    // the block has a CRC of its own
    UInt32 crc = CRC_INIT_VAL;
    UInt32 want_crc = 0;

    std::unique_ptr<DecodePipe> pipe;  // the threaded decoder of this block, or none

    BlockStream() {
        LzmaDec_CONSTRUCT(&lzma);
        Lzma2Dec_CONSTRUCT(&lzma2_dec);
    }
    ~BlockStream() { release(); }
    void release() {
        if (pipe) pipe_stop(*pipe);
        pipe.reset();
        LzmaDec_Free(&lzma, &HEAP);
        Lzma2Dec_Free(&lzma2_dec, &HEAP);
        block = 0xFFFFFFFF;
    }
};

// Everything one extraction holds from the SDK, released on every path.
struct Session {
    ArchiveStream stream{};
    CLookToRead2 look{};
    CSzArEx db{};
    UInt32 block_index = 0xFFFFFFFF;  // solid block held in out_buffer
    Byte* out_buffer = nullptr;
    size_t out_buffer_size = 0;
    BlockStream block;
    SevenZipSettings settings;
    unsigned threads = 1;  // decoder threads for a large LZMA2 block
    Session() { SzArEx_Init(&db); }
    ~Session() {
        block.release();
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

enum class NameStatus { ok, too_long, none };

// Entry i's name in UTF-8 with '/' separators. too_long when it has more
// than 1023 UTF-16 units (name then holds as many of them as fit); none when
// the archive names no entry at all (7-Zip writes no names for an archive
// made from standard input), name then "".
NameStatus entry_name(const CSzArEx& db, UInt32 i, char (&name)[NAME_SIZE]) {
    name[0] = '\0';
    if (!db.FileNameOffsets || !db.FileNames) return NameStatus::none;
    size_t length = SzArEx_GetFileNameUtf16(&db, i, nullptr);  // 1 at least, with the terminator
    bool fits = length <= NAME_UNITS;
    std::unique_ptr<UInt16[]> all(fits ? nullptr : new UInt16[length]);
    UInt16 units[NAME_UNITS];  // the SDK writes the terminator too
    UInt16* into = fits ? units : all.get();
    SzArEx_GetFileNameUtf16(&db, i, into);
    into[fits ? length - 1 : NAME_UNITS - 1] = 0;
    utf16_to_utf8(into, name, sizeof name);
    for (char* p = name; *p; p++)
        if (*p == '\\') *p = '/';
    return fits ? NameStatus::ok : NameStatus::too_long;
}

// ---- [SECTION] streamed blocks ---------------------------------------------------------

// The block's coders when they are LZMA or LZMA2, alone or behind the x86
// branch filter (then *bcj is set), with the block's coders parsed into *folder.
bool block_streams(const CSzAr& ar, UInt32 block, CSzFolder* folder, bool* bcj) {
    CSzData sd;
    sd.Data = ar.CodersData + ar.FoCodersOffsets[block];
    sd.Size = ar.FoCodersOffsets[block + 1] - ar.FoCodersOffsets[block];
    if (SzGetNextFolderItem(folder, &sd) != SZ_OK || sd.Size != 0) return false;
    if (folder->UnpackStream != ar.FoToMainUnpackSizeIndex[block] || folder->NumPackStreams != 1 ||
        folder->PackStreams[0] != 0)
        return false;
    const CSzCoderInfo& main = folder->Coders[0];
    if (main.NumStreams != 1 || (main.MethodID != METHOD_LZMA && main.MethodID != METHOD_LZMA2)) return false;
    if (folder->NumCoders == 1) {
        *bcj = false;
        return folder->NumBonds == 0;
    }
    const CSzCoderInfo& filter = folder->Coders[1];
    *bcj = true;
    return folder->NumCoders == 2 && filter.MethodID == METHOD_BCJ && filter.NumStreams == 1 &&
           filter.PropsSize == 0 && folder->NumBonds == 1 && folder->Bonds[0].InIndex == 1 &&
           folder->Bonds[0].OutIndex == 0;
}

// Sets up the decoder for block from its first byte. The dictionary is no
// larger than the block's unpacked size (nothing further back is ever
// needed), so small archives cost little whatever dictionary they name.
SRes block_open(Session& s, UInt32 block) {
    BlockStream& b = s.block;
    b.release();
    HEAP.Free(&HEAP, s.out_buffer);  // a block the SDK held whole
    s.out_buffer = nullptr;
    s.block_index = 0xFFFFFFFF;
    const CSzAr& ar = s.db.db;
    CSzFolder folder;
    if (!block_streams(ar, block, &folder, &b.bcj)) return SZ_ERROR_UNSUPPORTED;
    const CSzCoderInfo& main = folder.Coders[0];
    const Byte* props = ar.CodersData + ar.FoCodersOffsets[block] + main.PropsOffset;
    UInt64 unpack = SzAr_GetFolderUnpackSize(&ar, block);
    if (ar.CoderUnpackSizes[ar.FoToCoderUnpackSizes[block]] != unpack) return SZ_ERROR_DATA;
    b.lzma2 = main.MethodID == METHOD_LZMA2;
    SRes res;
    Byte prop = 0;  // LZMA2: the smallest dictionary that holds the block, up to the one named
    bool threaded = false;
    if (b.lzma2) {
        if (main.PropsSize != 1 || props[0] > 40) return SZ_ERROR_UNSUPPORTED;
        while (prop < props[0] && (UInt64(2 | (prop & 1)) << (prop / 2 + 11)) < unpack) prop++;
        threaded = unpack >= s.settings.threaded_from;
        res = threaded ? SRes(SZ_OK) : Lzma2Dec_Allocate(&b.lzma2_dec, prop, &HEAP);
        if (res == SZ_OK && !threaded) Lzma2Dec_Init(&b.lzma2_dec);
    } else {
        if (main.PropsSize != LZMA_PROPS_SIZE) return SZ_ERROR_UNSUPPORTED;
        Byte own[LZMA_PROPS_SIZE];
        memcpy(own, props, sizeof own);
        UInt32 dict = UInt32(own[1]) | UInt32(own[2]) << 8 | UInt32(own[3]) << 16 | UInt32(own[4]) << 24;
        if (dict > unpack)
            for (int i = 0; i < 4; i++) own[1 + i] = Byte(unpack >> (8 * i));
        res = LzmaDec_Allocate(&b.lzma, own, sizeof own, &HEAP);
        if (res == SZ_OK) LzmaDec_Init(&b.lzma);
    }
    if (res != SZ_OK) return res;
    if (!b.out) b.out = heap_bytes(STREAM_BUFFER_SIZE);
    if (!b.out) return SZ_ERROR_MEM;
    UInt32 first_pack = ar.FoStartPackStreamIndex[block];
    b.pack_left = ar.PackPositions[first_pack + 1] - ar.PackPositions[first_pack];
    b.unpack_left = unpack;
    b.size = unpack;
    b.error = SZ_OK;
    b.position = 0;
    b.taken = b.ready = b.filled = 0;
    b.bcj_state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
    b.bcj_pc = 0;
    b.check_crc = SzBitWithVals_Check(&ar.FolderCRCs, block);
    b.want_crc = b.check_crc ? ar.FolderCRCs.Vals[block] : 0;
    b.crc = CRC_INIT_VAL;
    res = LookInStream_SeekTo(&s.look.vt, s.db.dataPos + ar.PackPositions[first_pack]);
    if (res != SZ_OK) return res;
    if (threaded) {
        b.pipe = std::make_unique<DecodePipe>();
        DecodePipe& pipe = *b.pipe;
        pipe.out.vt.Write = pipe_write;
        pipe.in.vt.Read = pipe_read_packed;
        pipe.look = &s.look.vt;
        pipe.pack_left = b.pack_left;
        pipe.unpack_size = unpack;
        pipe.alloc.check = s.settings.alloc_check;
        pipe.alloc.ctx = s.settings.alloc_ctx;
        // The size of the LZMA2 blocks from the dictionary named (not the one
        // used), no more than the whole block; as many threads as the budget
        // holds of them (all of them when the whole block fits in it), and
        // the pipe in what they leave.
        UInt64 dict = UInt64(2 | (props[0] & 1)) << (props[0] / 2 + 11);
        UInt64 block_max = std::min(std::max(dict * 4, LZMA2_BLOCK_MIN), LZMA2_BLOCK_MAX);
        if (block_max > unpack) block_max = unpack;
        unsigned threads = s.threads;
        while (threads > 1 && std::min(threads * block_max, unpack) + PIPE_MIN > THREAD_BUDGET) threads--;
        UInt64 held = std::min(threads * block_max, unpack);
        UInt64 room = held < THREAD_BUDGET ? THREAD_BUDGET - held : 0;
        pipe.size = size_t(std::max(PIPE_MIN, std::min({block_max / 4, PIPE_MAX, room})));
        pipe.ring = heap_bytes(pipe.size);
        if (!pipe.ring) return SZ_ERROR_MEM;
        pipe.thread = std::thread(pipe_decode, &pipe, prop, threads, size_t(block_max));
        s.settings.threaded_blocks++;
    }
    b.block = block;
    return SZ_OK;
}

// One step of the decoder: packed bytes in (as many as the look-ahead
// holds), up to room decoded bytes out into dest (*made). finish: the block
// ends with these bytes.
SRes block_step(Session& s, Byte* dest, size_t room, bool finish, size_t* made, ELzmaStatus* status) {
    BlockStream& b = s.block;
    const void* in = nullptr;
    size_t look = LOOK_AHEAD_SIZE;
    if (look > b.pack_left) look = size_t(b.pack_left);
    SRes res = ILookInStream_Look(&s.look.vt, &in, &look);
    if (res != SZ_OK) return res;
    SizeT used = look, out = room;
    ELzmaFinishMode mode = finish ? LZMA_FINISH_END : LZMA_FINISH_ANY;
    res = b.lzma2 ? Lzma2Dec_DecodeToBuf(&b.lzma2_dec, dest, &out, static_cast<const Byte*>(in), &used, mode, status)
                  : LzmaDec_DecodeToBuf(&b.lzma, dest, &out, static_cast<const Byte*>(in), &used, mode, status);
    b.pack_left -= used;
    *made = out;
    if (res != SZ_OK) return res;
    if (used == 0 && out == 0 && *status != LZMA_STATUS_FINISHED_WITH_MARK &&
        *status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)
        return SZ_ERROR_DATA;  // no progress: the packed stream ends early or is broken
    return ILookInStream_Skip(&s.look.vt, used);
}

// After the block's last byte: the stream must end there, its end mark
// (LZMA2 always has one) read and every packed byte used.
SRes block_finish(Session& s) {
    BlockStream& b = s.block;
    for (;;) {
        size_t made = 0;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        UInt64 before = b.pack_left;
        Byte none[1];
        SRes res = block_step(s, none, 0, true, &made, &status);
        if (res != SZ_OK) return res;
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) break;
        if (!b.lzma2 && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK && b.pack_left == 0) break;
        if (b.pack_left == before) return SZ_ERROR_DATA;
    }
    if (b.pack_left != 0) return SZ_ERROR_DATA;
    if (b.check_crc && CRC_GET_DIGEST(b.crc) != b.want_crc) return SZ_ERROR_CRC;
    return SZ_OK;
}

// After the block's last byte from the threaded decoder: it must have
// finished there with every check passed, and the block's CRC must match.
SRes pipe_finish(Session& s) {
    BlockStream& b = s.block;
    size_t more = 0;
    Byte extra[1];
    SRes res = pipe_read(*b.pipe, extra, sizeof extra, &more);
    if (res == SZ_OK && more != 0) res = SZ_ERROR_DATA;  // it made more than the block holds
    if (res != SZ_OK) return res;
    if (b.check_crc && CRC_GET_DIGEST(b.crc) != b.want_crc) return SZ_ERROR_CRC;
    return SZ_OK;
}

// Refills the buffer once everything in it has been handed on: the bytes
// the filter held back move to the front, decoded bytes follow, and the
// filter runs over them (all of them at the block's end). A decoding error
// (or a failed check at the block's end) is kept in b.error, so the entries
// whose bytes came before it are still written whole.
void block_fill(Session& s) {
    BlockStream& b = s.block;
    size_t keep = b.filled - b.ready;
    memmove(b.out.get(), b.out.get() + b.ready, keep);
    b.bcj_pc += UInt32(b.ready);
    b.taken = b.ready = 0;
    b.filled = keep;
    while (b.pipe && b.unpack_left && b.filled < STREAM_BUFFER_SIZE) {
        size_t room = STREAM_BUFFER_SIZE - b.filled;
        if (room > b.unpack_left) room = size_t(b.unpack_left);
        size_t made = 0;
        SRes res = pipe_read(*b.pipe, b.out.get() + b.filled, room, &made);
        if (b.check_crc) b.crc = CrcUpdate(b.crc, b.out.get() + b.filled, made);
        b.filled += made;
        b.unpack_left -= made;
        if (res == SZ_OK && made == 0) res = SZ_ERROR_DATA;  // the decoder ended before the block did
        if (res != SZ_OK) {
            b.error = res;
            break;
        }
    }
    while (!b.pipe && b.unpack_left && b.filled < STREAM_BUFFER_SIZE) {
        size_t room = STREAM_BUFFER_SIZE - b.filled;
        bool last = room >= b.unpack_left;
        if (last) room = size_t(b.unpack_left);
        size_t made = 0;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        SRes res = block_step(s, b.out.get() + b.filled, room, last, &made, &status);
        if (b.check_crc) b.crc = CrcUpdate(b.crc, b.out.get() + b.filled, made);
        b.filled += made;
        b.unpack_left -= made;
        if (res == SZ_OK && made == 0 &&
            (status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK))
            res = SZ_ERROR_DATA;  // the stream ended before the block did
        if (res != SZ_OK) {
            b.error = res;
            break;
        }
    }
    if (b.bcj) {
        Byte* end = z7_BranchConvSt_X86_Dec(b.out.get(), b.filled, b.bcj_pc, &b.bcj_state);
        b.ready = b.unpack_left ? size_t(end - b.out.get()) : b.filled;
    } else {
        b.ready = b.filled;
    }
    if (!b.unpack_left && !b.error) b.error = b.pipe ? pipe_finish(s) : block_finish(s);
}

// Up to want bytes of the block from the current position on (at least one
// while the block has more).
SRes block_read(Session& s, UInt64 want, const Byte** data, size_t* length) {
    BlockStream& b = s.block;
    if (b.taken == b.ready) {
        if (b.error) return b.error;
        if (b.unpack_left == 0 && b.filled == b.ready) return SZ_ERROR_DATA;  // nothing more
        block_fill(s);
        if (b.ready == 0) return b.error ? b.error : SRes(SZ_ERROR_DATA);
    }
    size_t n = b.ready - b.taken;
    if (n > want) n = size_t(want);
    *data = b.out.get() + b.taken;
    *length = n;
    b.taken += n;
    b.position += n;
    return SZ_OK;
}

// Decodes one file entry for archive_take_entry: the solid block it lies in
// is streamed when block_streams says so (the entry then comes in pieces),
// and otherwise decoded once and kept in the session.
struct SevenZipDecoder : EntryDecoder {
    struct Session& s;
    UInt32 index;
    const char* name;
    char* err;
    long err_size;
    bool started = false;
    UInt64 left = 0;  // bytes of the entry still to come
    UInt32 crc = CRC_INIT_VAL;

    SevenZipDecoder(struct Session& session, UInt32 i, const char* n, char* e, long es)
        : s(session), index(i), name(n), err(e), err_size(es) {}
    int decode(const uint8_t** data, size_t* length) override;
    bool in_pieces() const override;
    bool executable() const override;

  private:
    SRes start();
    int extract_failed(SRes res) const {
        return res == SZ_ERROR_MEM ? fail(err, err_size, SEVENZIP_NO_MEMORY, name)
                                   : fail(err, err_size, SEVENZIP_EXTRACT_FAILED, int(res), name);
    }
    SRes piece(const uint8_t** data, size_t* length);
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

bool SevenZipDecoder::in_pieces() const {
    UInt32 block = s.db.FileToFolder[index];
    if (block == UInt32(-1)) return false;
    if (s.block.block == block) return true;
    CSzFolder folder;
    bool bcj;
    return block_streams(s.db.db, block, &folder, &bcj);
}

// Brings the block stream to the entry's first byte: the block is (re)opened
// unless it is already at or before it, and entries left out are decoded
// past.
SRes SevenZipDecoder::start() {
    UInt32 block = s.db.FileToFolder[index];
    UInt64 first = s.db.UnpackPositions[s.db.FolderToFile[block]];
    UInt64 offset = s.db.UnpackPositions[index] - first;
    left = s.db.UnpackPositions[index + 1] - s.db.UnpackPositions[index];
    if (offset + left > SzAr_GetFolderUnpackSize(&s.db.db, block)) return SZ_ERROR_FAIL;
    if (s.block.block != block || s.block.position > offset) {
        SRes res = block_open(s, block);
        if (res != SZ_OK) return res;
    }
    while (s.block.position < offset) {
        const Byte* skip;
        size_t n;
        SRes res = block_read(s, offset - s.block.position, &skip, &n);
        if (res != SZ_OK) return res;
    }
    return SZ_OK;
}

SRes SevenZipDecoder::piece(const uint8_t** data, size_t* length) {
    if (!started) {
        started = true;
        SRes res = start();
        if (res != SZ_OK) return res;
    }
    *length = 0;
    if (left == 0) {
        if (s.block.position == s.block.size && s.block.error) return s.block.error;  // the block's own checks
        bool checked = SzBitWithVals_Check(&s.db.CRCs, index);
        return checked && CRC_GET_DIGEST(crc) != s.db.CRCs.Vals[index] ? SRes(SZ_ERROR_CRC) : SRes(SZ_OK);
    }
    SRes res = block_read(s, left, data, length);
    if (res != SZ_OK) return res;
    crc = CrcUpdate(crc, *data, *length);
    left -= *length;
    return SZ_OK;
}

int SevenZipDecoder::decode(const uint8_t** data, size_t* length) {
    if (in_pieces()) {
        SRes res = piece(data, length);
        if (res != SZ_OK) {
            s.block.release();  // a failed stream is never continued
            return extract_failed(res);
        }
        return 0;
    }
    // An entry without data (an empty file) needs no decode, and asking
    // the SDK for one would drop the solid block it holds.
    size_t data_offset = 0, data_size = 0;
    if (s.db.FileToFolder[index] != UInt32(-1)) {
        s.block.release();  // the SDK reads the archive now: no streamed block may go on reading it
        SRes res = SzArEx_Extract(&s.db, &s.look.vt, index, &s.block_index, &s.out_buffer, &s.out_buffer_size,
                                  &data_offset, &data_size, &HEAP, &HEAP_TEMP);
        if (res != SZ_OK) return extract_failed(res);
    }
    *data = s.out_buffer ? s.out_buffer + data_offset : nullptr;
    *length = data_size;
    return 0;
}

int sevenzip_extract(const char* archive_path, const char* dest_dir, SevenZipFilterFn filter,
                     ArchiveProgressFn progress, void* ctx, char* err, long err_size) {
    SevenZipSettings settings;
    return sevenzip_extract_with(archive_path, dest_dir, filter, progress, ctx, &settings, err, err_size);
}

int sevenzip_extract_with(const char* archive_path, const char* dest_dir, SevenZipFilterFn filter,
                          ArchiveProgressFn progress, void* ctx, SevenZipSettings* settings, char* err,
                          long err_size) {
    static std::once_flag crc_table_ready;
    std::call_once(crc_table_ready, CrcGenerateTable);

    PlatformFile f(platform_open_file(archive_path, "rb"));
    if (!f) return fail(err, err_size, SEVENZIP_CANT_OPEN, archive_path);
    int64_t offset = find_signature(f.get());
    if (offset < 0) return fail(err, err_size, SEVENZIP_NOT_7Z, archive_path);

    Session s;
    s.settings = *settings;
    s.settings.threaded_blocks = 0;
    unsigned cpus = unsigned(platform_cpu_count() > 0 ? platform_cpu_count() : 1);
    s.threads = settings->threads ? settings->threads : cpus;
    if (s.threads > SEVENZIP_THREADS_MAX) s.threads = SEVENZIP_THREADS_MAX;
    struct StoreCount {  // the threaded-block count goes back however the extraction ends
        Session& s;
        SevenZipSettings* out;
        ~StoreCount() { out->threaded_blocks = s.settings.threaded_blocks; }
    } store{s, settings};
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
        NameStatus named = entry_name(s.db, i, name);
        if (named == NameStatus::none) return fail(err, err_size, SEVENZIP_NO_NAME, unsigned(i));
        if (named == NameStatus::too_long) {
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
