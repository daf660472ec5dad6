// The minisign signature reader and verifier (see signature.h for the
// format). The reader follows minisign's own reading rules line by line, so
// that the two agree on every file: each line is read into a buffer of
// minisign's size (a line that does not end within it is "too long"), ends
// at its first CR, LF or NUL, and base64 is decoded as strictly as minisign
// does (length a multiple of 4, only the standard alphabet, '=' only as the
// last one or two characters). Nothing after the fourth line is read.
//
// Costs: the signature file is read in place (no copies but the trusted
// comment); the signed file is hashed (prehashed form) or verified (legacy
// form) from memory in one pass.
#include "install/signature.h"

#include <sodium.h>

#include <cstring>

#include "base/bytes.h"
#include "base/file.h"
#include "base/text.h"

namespace {

constexpr char UNTRUSTED_PREFIX[] = "untrusted comment: ";
constexpr char TRUSTED_PREFIX[] = "trusted comment: ";
constexpr size_t SIGNATURE_LINE_MAX = 102;  // 100 characters of base64 and CR LF
constexpr size_t GLOBAL_LINE_MAX = 90;      // 88 characters of base64 and CR LF

int malformed(char* err, size_t err_size, const char* what) {
    fail(err, long(err_size), "the signature file %s", what);
    return SIGNATURE_MALFORMED;
}

// ---- [SECTION] lines ------------------------------------------------------------------

// One line as minisign's fgets and trim see it.
struct Line {
    const char* start;    // the bytes read
    size_t length;        // how many (fgets: at most the limit, through the LF)
    size_t content;       // bytes before the first CR, LF or NUL
    bool ended;           // an LF came before any NUL within what was read
};

// Reads the next line at *pos of at most limit bytes. False at the end of the text.
bool next_line(const char* text, size_t length, size_t* pos, size_t limit, Line* out) {
    if (*pos >= length) return false;
    const char* p = text + *pos;
    size_t room = length - *pos < limit ? length - *pos : limit;
    size_t n = 0;
    while (n < room && p[n] != '\n') n++;
    if (n < room) n++;  // through the LF
    *pos += n;
    out->start = p;
    out->length = n;
    size_t visible = 0;  // what strlen sees
    while (visible < n && p[visible] != '\0') visible++;
    out->ended = memchr(p, '\n', visible) != nullptr;
    out->content = 0;
    while (out->content < visible && p[out->content] != '\r' && p[out->content] != '\n') out->content++;
    return true;
}

// ---- [SECTION] base64 -------------------------------------------------------------------

constexpr unsigned char B64_PAD = 128;   // '='
constexpr unsigned char B64_NONE = 64;   // any other character outside the alphabet

constexpr unsigned char b64_value(unsigned char c) {
    return c >= 'A' && c <= 'Z'   ? c - 'A'
           : c >= 'a' && c <= 'z' ? c - 'a' + 26
           : c >= '0' && c <= '9' ? c - '0' + 52
           : c == '+'             ? 62
           : c == '/'             ? 63
           : c == '='             ? B64_PAD
                                  : B64_NONE;
}

// Decodes exactly want bytes from the n characters at s; false for anything else.
bool b64_decode(const char* s, size_t n, unsigned char* out, size_t want) {
    if (n == 0 || n % 4 != 0) return false;
    size_t pads = (s[n - 1] == '=') + (s[n - 2] == '=');
    if (n / 4 * 3 - pads != want) return false;
    size_t w = 0;
    for (size_t i = 0; i < n; i += 4) {
        unsigned char v[4];
        for (int k = 0; k < 4; k++) v[k] = b64_value(static_cast<unsigned char>(s[i + k]));
        unsigned char mask = v[0] | v[1] | v[2] | v[3];
        if (mask & B64_NONE) return false;
        uint32_t t = (uint32_t(v[0] & 63) << 18) | (uint32_t(v[1] & 63) << 12) | (uint32_t(v[2] & 63) << 6) |
                     uint32_t(v[3] & 63);
        if (mask & B64_PAD) {
            // Only the last group pads: "xx==" is one byte, "xxx=" two.
            if (i + 4 != n || ((v[0] | v[1]) & B64_PAD) || v[3] != B64_PAD) return false;
            out[w++] = uint8_t(t >> 16);
            if (v[2] != B64_PAD) out[w++] = uint8_t(t >> 8);
            break;
        }
        out[w++] = uint8_t(t >> 16);
        out[w++] = uint8_t(t >> 8);
        out[w++] = uint8_t(t);
    }
    return w == want;
}

uint64_t key_number(const uint8_t id[8]) {  // minisign shows the id as a little-endian number
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = (v << 8) | id[i];
    return v;
}

}  // namespace

// ---- [SECTION] reading ---------------------------------------------------------------------

int signature_read_public_key(const char* line, SignaturePublicKey* out, char* err, size_t err_size) {
    const char* s = line ? line : "";
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') s++;
    size_t n = strlen(s);
    while (n && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) n--;
    unsigned char raw[42];
    if (!b64_decode(s, n, raw, sizeof raw) || raw[0] != 'E' || raw[1] != 'd') {
        fail(err, long(err_size), "the built-in public key is not a minisign key");
        return SIGNATURE_BAD_KEY;
    }
    memcpy(out->key_id, raw + 2, 8);
    memcpy(out->key, raw + 10, 32);
    return SIGNATURE_OK;
}

int signature_read_file(const char* text, size_t length, SignatureFile* out, char* err, size_t err_size) {
    size_t pos = 0;
    Line line;
    if (!next_line(text, length, &pos, SIGNATURE_UNTRUSTED_LINE_MAX, &line)) return malformed(err, err_size, "is empty");
    if (!line.ended) return malformed(err, err_size, "has an untrusted comment that is too long");
    if (line.content < sizeof UNTRUSTED_PREFIX - 1 || memcmp(line.start, UNTRUSTED_PREFIX, sizeof UNTRUSTED_PREFIX - 1))
        return malformed(err, err_size, "doesn't start with an untrusted comment");

    if (!next_line(text, length, &pos, SIGNATURE_LINE_MAX, &line)) return malformed(err, err_size, "has no signature line");
    unsigned char sig[74];
    if (!b64_decode(line.start, line.content, sig, sizeof sig))
        return malformed(err, err_size, "has a signature line that is not base64 of 74 bytes");
    if (sig[0] == 'E' && sig[1] == 'D') out->prehashed = 1;
    else if (sig[0] == 'E' && sig[1] == 'd') out->prehashed = 0;
    else return malformed(err, err_size, "names an unknown signature algorithm");
    memcpy(out->key_id, sig + 2, 8);
    memcpy(out->signature, sig + 10, 64);

    if (!next_line(text, length, &pos, SIGNATURE_TRUSTED_LINE_MAX, &line) ||
        line.length < sizeof TRUSTED_PREFIX - 1 || memcmp(line.start, TRUSTED_PREFIX, sizeof TRUSTED_PREFIX - 1))
        return malformed(err, err_size, "has no trusted comment");
    if (!line.ended) return malformed(err, err_size, "has a trusted comment that is too long");
    size_t comment = line.content - (sizeof TRUSTED_PREFIX - 1);
    memcpy(out->trusted_comment, line.start + sizeof TRUSTED_PREFIX - 1, comment);  // < 8192 by the limit
    out->trusted_comment[comment] = '\0';
    out->trusted_comment_length = comment;

    if (!next_line(text, length, &pos, GLOBAL_LINE_MAX, &line)) return malformed(err, err_size, "has no global signature");
    if (!b64_decode(line.start, line.content, out->global_signature, sizeof out->global_signature))
        return malformed(err, err_size, "has a global signature that is not base64 of 64 bytes");
    return SIGNATURE_OK;
}

// ---- [SECTION] verifying -------------------------------------------------------------------

int signature_verify(const SignaturePublicKey* key, const SignatureFile* sig, const unsigned char* data,
                     size_t length, char* err, size_t err_size) {
    if (sodium_init() < 0) {
        fail(err, long(err_size), "can't start libsodium");
        return SIGNATURE_UNREADABLE;
    }
    if (memcmp(sig->key_id, key->key_id, sizeof key->key_id) != 0) {
        fail(err, long(err_size), "signed by another key (%016llX, not %016llX)",
             static_cast<unsigned long long>(key_number(sig->key_id)),
             static_cast<unsigned long long>(key_number(key->key_id)));
        return SIGNATURE_OTHER_KEY;
    }
    unsigned char digest[crypto_generichash_BYTES_MAX];
    const unsigned char* message = data;
    size_t message_length = length;
    if (sig->prehashed) {
        crypto_generichash(digest, sizeof digest, data, length, nullptr, 0);
        message = digest;
        message_length = sizeof digest;
    }
    if (crypto_sign_verify_detached(sig->signature, message, message_length, key->key) != 0) {
        fail(err, long(err_size), "the signature doesn't match the file");
        return SIGNATURE_FILE_MISMATCH;
    }
    HeapBytes signed_comment = heap_bytes(sizeof sig->signature + sig->trusted_comment_length);
    if (!signed_comment) {
        fail(err, long(err_size), "Out of memory");
        return SIGNATURE_UNREADABLE;
    }
    memcpy(signed_comment.get(), sig->signature, sizeof sig->signature);
    memcpy(signed_comment.get() + sizeof sig->signature, sig->trusted_comment, sig->trusted_comment_length);
    if (crypto_sign_verify_detached(sig->global_signature, signed_comment.get(),
                                    sizeof sig->signature + sig->trusted_comment_length, key->key) != 0) {
        fail(err, long(err_size), "the trusted comment's signature doesn't match");
        return SIGNATURE_COMMENT_MISMATCH;
    }
    return SIGNATURE_OK;
}

int signature_check_file(const char* public_key_line, const char* sig_text, size_t sig_length, const char* path,
                         char* err, size_t err_size) {
    SignaturePublicKey key;
    int rc = signature_read_public_key(public_key_line, &key, err, err_size);
    if (rc != SIGNATURE_OK) return rc;
    static_assert(sizeof(SignatureFile) < 9000, "the record lives on the stack");
    SignatureFile sig;
    rc = signature_read_file(sig_text, sig_length, &sig, err, err_size);
    if (rc != SIGNATURE_OK) return rc;
    long size = 0;
    FileBytes data(read_whole_file(path, &size));
    if (!data) {
        fail(err, long(err_size), "can't read %s", path);
        return SIGNATURE_UNREADABLE;
    }
    return signature_verify(&key, &sig, data.get(), size_t(size), err, err_size);
}
