// Fuzzes the LZ77 decoder over arbitrary bytes. The input is decoded from
// offset 0 and compared with a plain byte-at-a-time decoder of the same
// format, so a fault in the fast copy path shows up as a mismatch.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rom/extract_internal.h"

namespace {

// Decodes like the GBA BIOS, one byte at a time. Returns false where the real
// decoder must fail.
bool reference_decode(const uint8_t* in, size_t n, std::vector<uint8_t>* out) {
    if (n < 4 || in[0] != 0x10) return false;
    size_t size = in[1] | in[2] << 8 | static_cast<size_t>(in[3]) << 16;
    size_t i = 4;
    while (out->size() < size) {
        if (i >= n) return false;
        uint8_t flags = in[i++];
        for (int bit = 7; bit >= 0 && out->size() < size; bit--) {
            if (!(flags >> bit & 1)) {
                if (i >= n) return false;
                out->push_back(in[i++]);
                continue;
            }
            if (i + 1 >= n) return false;
            size_t length = (in[i] >> 4) + 3;
            size_t distance = ((in[i] & 0x0F) << 8 | in[i + 1]) + 1;
            i += 2;
            if (distance > out->size()) return false;
            for (size_t k = 0; k < length && out->size() < size; k++) out->push_back((*out)[out->size() - distance]);
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<unsigned char[]> out;
    size_t out_size = 0;
    int rc = lz77_decompress({data, size}, 0, &out, &out_size);
    std::vector<uint8_t> expected;
    bool ok = reference_decode(data, size, &expected);
    if ((rc == 0) != ok) abort();
    if (rc != 0) return 0;
    if (out_size != expected.size()) abort();
    if (out_size > 0 && memcmp(out.get(), expected.data(), out_size) != 0) abort();
    return 0;
}
