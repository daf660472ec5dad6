// GBA BIOS LZ77 (type 0x10) decoder for the extractor's compressed sources.
//
// Format notes: a 4-byte header (0x10, then the decompressed size as 24 bits
// little-endian), then groups of one flag byte and up to eight items, the
// most significant flag bit first. A 0 bit is one literal byte; a 1 bit is a
// two-byte reference: length (b0 >> 4) + 3, distance ((b0 & 15) << 8 | b1) + 1
// back into the output. The copy goes byte by byte when it overlaps itself, so
// distance 1 repeats the last byte. The output is cut at the stated size, in
// the middle of a reference or a group if need be; bytes after that are
// never looked at. The input is bounded only by the end of the buffer.
#include <cstring>
#include <new>

#include "rom/extract_internal.h"

int lz77_decompress(const SourceBlock& input, size_t offset, std::unique_ptr<unsigned char[]>* out,
                    size_t* out_size) {
    if (offset > input.size || input.size - offset < 4) return -1;
    const unsigned char* in = input.data + offset;        // next input byte
    const unsigned char* in_end = input.data + input.size;
    if (in[0] != 0x10) return -1;
    size_t size = in[1] | (in[2] << 8) | (static_cast<size_t>(in[3]) << 16);
    in += 4;
    // Each input byte yields fewer than 9 output bytes (17 bytes at most give
    // 144): a block that cannot reach its size fails before the allocation.
    if (size / 9 > static_cast<size_t>(in_end - in)) return -1;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size > 0 ? size : 1]);
    if (!buffer) return -1;
    unsigned char* dst = buffer.get();
    size_t produced = 0;                                   // bytes written so far

    while (produced < size) {
        if (in == in_end) return -1;
        unsigned flags = *in++;
        for (int item = 0; item < 8 && produced < size; item++, flags <<= 1) {
            if (!(flags & 0x80)) {
                if (in == in_end) return -1;
                dst[produced++] = *in++;
                continue;
            }
            if (in_end - in < 2) return -1;
            size_t length = (in[0] >> 4) + 3;
            size_t distance = (static_cast<size_t>(in[0] & 0x0F) << 8 | in[1]) + 1;
            in += 2;
            if (distance > produced) return -1;
            if (length > size - produced) length = size - produced;
            unsigned char* from = dst + produced - distance;
            if (distance >= length) {
                memcpy(dst + produced, from, length);
            } else {
                for (size_t i = 0; i < length; i++) dst[produced + i] = from[i];
            }
            produced += length;
        }
    }
    *out = std::move(buffer);
    *out_size = size;
    return 0;
}
