// Feeds any bytes to the signature-file reader, and what it accepts to the
// verifier (with a made-up key, over the input itself), and checks what
// comes out: a known algorithm, a trusted comment within its buffer, ended
// by its NUL, without CR or LF, and the same fields when the accepted
// file is written out again in minisign's layout and read back.
//
// Longer run by hand (from a clang build with -DVORLIX_FUZZ=ON):
//   build/sanitize/fuzz/signature/fuzz_signature -max_total_time=600 build/sanitize/fuzz-corpus/fuzz_signature
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "install/signature.h"

static SignatureFile g_sig, g_again;

static std::string base64(const uint8_t* p, size_t n) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = uint32_t(p[i]) << 16 | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < n ? digits[v >> 6 & 63] : '=';
        out += i + 2 < n ? digits[v & 63] : '=';
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char err[256];
    const char* text = reinterpret_cast<const char*>(data);
    if (signature_read_file(text, size, &g_sig, err, sizeof err) != SIGNATURE_OK) {
        if (!err[0]) abort();  // every refusal says why
        return 0;
    }
    if (g_sig.prehashed != 0 && g_sig.prehashed != 1) abort();
    size_t n = g_sig.trusted_comment_length;
    if (n >= SIGNATURE_TRUSTED_COMMENT_SIZE || g_sig.trusted_comment[n] != '\0') abort();
    if (memchr(g_sig.trusted_comment, '\r', n) || memchr(g_sig.trusted_comment, '\n', n)) abort();
    if (strlen(g_sig.trusted_comment) != n) abort();

    uint8_t line[74];
    memcpy(line, g_sig.prehashed ? "ED" : "Ed", 2);
    memcpy(line + 2, g_sig.key_id, 8);
    memcpy(line + 10, g_sig.signature, 64);
    std::string again = "untrusted comment: again\n" + base64(line, sizeof line) + "\ntrusted comment: " +
                        std::string(g_sig.trusted_comment, n) + "\n" + base64(g_sig.global_signature, 64) + "\n";
    if (signature_read_file(again.data(), again.size(), &g_again, err, sizeof err) != SIGNATURE_OK) abort();
    if (g_again.prehashed != g_sig.prehashed || memcmp(g_again.key_id, g_sig.key_id, 8) ||
        memcmp(g_again.signature, g_sig.signature, 64) || memcmp(g_again.global_signature, g_sig.global_signature, 64) ||
        g_again.trusted_comment_length != n || memcmp(g_again.trusted_comment, g_sig.trusted_comment, n))
        abort();

    SignaturePublicKey key{};
    memcpy(key.key_id, g_sig.key_id, 8);  // past the key id check, into libsodium
    for (int i = 0; i < 32; i++) key.key[i] = uint8_t(i * 7 + 1);
    int rc = signature_verify(&key, &g_sig, data, size, err, sizeof err);
    if (rc != SIGNATURE_OK && rc != SIGNATURE_FILE_MISMATCH && rc != SIGNATURE_COMMENT_MISMATCH) abort();
    return 0;
}
