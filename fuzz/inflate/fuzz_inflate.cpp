// Feeds any bytes to inflate_raw and to zlib's inflate (raw, 32 KiB window)
// with the same output room, and requires the same verdict: both decode the
// stream to the same bytes, or both refuse it. The first two bytes choose
// the room (0 to 262140 bytes); the rest is the stream. Both buffers have
// exactly their size, so the sanitizer sees any access past them.
//
// Longer run by hand (from a clang build with -DVORLIX_FUZZ=ON):
//   build/arch-asan/fuzz/inflate/fuzz_inflate -max_total_time=3600 -jobs=4 \
//       build/arch-asan/fuzz-corpus/fuzz_inflate build/arch-asan/fixtures/archive/seeds/inflate
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t room = size_t(data[0] << 8 | data[1]) * 4;
    const size_t in_len = size - 2;
    std::unique_ptr<uint8_t[]> in(new uint8_t[in_len ? in_len : 1]);
    memcpy(in.get(), data + 2, in_len);
    std::unique_ptr<uint8_t[]> ours(new uint8_t[room ? room : 1]);
    std::unique_ptr<uint8_t[]> theirs(new uint8_t[room ? room : 1]);

    size_t n = inflate_raw(ours.get(), room, in.get(), in_len);

    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) abort();
    z.next_in = in.get();
    z.avail_in = uInt(in_len);
    z.next_out = theirs.get();
    z.avail_out = uInt(room);
    int rc = inflate(&z, Z_FINISH);
    size_t zn = z.total_out;
    inflateEnd(&z);

    if ((rc == Z_STREAM_END) != (n != INFLATE_FAILED)) {
        fprintf(stderr, "verdicts differ: ours %zu, zlib %d (%zu bytes)\n", n, rc, zn);
        abort();
    }
    if (rc == Z_STREAM_END && (n != zn || memcmp(ours.get(), theirs.get(), n) != 0)) {
        fprintf(stderr, "outputs differ: ours %zu bytes, zlib %zu bytes\n", n, zn);
        abort();
    }
    return 0;
}
