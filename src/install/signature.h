// Publisher signatures of the launcher executable: the minisign signature
// file that a release carries beside its launcher asset, read by our own
// reader and checked with libsodium against the public key built into the
// running launcher. A new launcher replaces the running one only when this
// says SIGNATURE_OK (and its SHA-256 matched the listing).
//
// The signature file, as minisign writes it (LF or CR LF line ends):
//   untrusted comment: <text>                      (not signed; at most 1022 bytes)
//   base64(algorithm[2] key_id[8] signature[64])   (100 characters)
//   trusted comment: <text>                        (signed; at most 8174 bytes)
//   base64(global_signature[64])                   (88 characters)
// algorithm "ED": the signature is Ed25519 over the BLAKE2b-512 digest of the
// file (minisign's default); "Ed": Ed25519 over the file itself (its legacy
// form). The global signature is Ed25519 over signature[64] followed by the
// trusted comment's text. A line ends at its first CR or LF; the limits and
// the strict base64 (no blanks, padding only at the end) are minisign's own,
// so a file is accepted here exactly when `minisign -V` accepts it.
//
// The public key is minisign's key line: base64("Ed" key_id[8] key[32]).
//
// Results: SIGNATURE_OK (0) or one of the negative codes below, with one
// human message in err:
//   SIGNATURE_MALFORMED     "the signature file <what is wrong>"
//   SIGNATURE_BAD_KEY       "the built-in public key is not a minisign key"
//   SIGNATURE_OTHER_KEY     "signed by another key (%016llX, not %016llX)"
//   SIGNATURE_FILE_MISMATCH "the signature doesn't match the file"
//   SIGNATURE_COMMENT_MISMATCH "the trusted comment's signature doesn't match"
//   SIGNATURE_UNREADABLE    "can't read %s", "can't start libsodium", "Out of memory"
#pragma once

#include <cstddef>
#include <cstdint>

enum SignatureResult : int {
    SIGNATURE_OK = 0,
    SIGNATURE_MALFORMED = -1,
    SIGNATURE_BAD_KEY = -2,
    SIGNATURE_OTHER_KEY = -3,
    SIGNATURE_FILE_MISMATCH = -4,
    SIGNATURE_COMMENT_MISMATCH = -5,
    SIGNATURE_UNREADABLE = -6,
};

// minisign's line buffers: a line and its LF must fit in one less byte.
constexpr size_t SIGNATURE_UNTRUSTED_LINE_MAX = 1023;
constexpr size_t SIGNATURE_TRUSTED_LINE_MAX = 8191;
constexpr size_t SIGNATURE_TRUSTED_COMMENT_SIZE = 8192;

struct SignaturePublicKey {
    uint8_t key_id[8];
    uint8_t key[32];
};

struct SignatureFile {
    int prehashed;           // 1: "ED" (BLAKE2b-512 of the file signed), 0: "Ed"
    uint8_t key_id[8];
    uint8_t signature[64];
    char trusted_comment[SIGNATURE_TRUSTED_COMMENT_SIZE];  // the text after "trusted comment: "
    size_t trusted_comment_length;
    uint8_t global_signature[64];
};

// Reads a public key line (surrounding blanks allowed). SIGNATURE_OK or
// SIGNATURE_BAD_KEY.
int signature_read_public_key(const char* line, SignaturePublicKey* out, char* err, size_t err_size);

// Reads a signature file of length bytes (need not be NUL-terminated).
// SIGNATURE_OK or SIGNATURE_MALFORMED; *out is only meaningful after OK.
int signature_read_file(const char* text, size_t length, SignatureFile* out, char* err, size_t err_size);

// Checks a read signature against key for data: the key id, then the
// signature over the data, then the global signature over the trusted
// comment. SIGNATURE_OK, _OTHER_KEY, _FILE_MISMATCH, _COMMENT_MISMATCH or
// _UNREADABLE (libsodium won't start).
int signature_verify(const SignaturePublicKey* key, const SignatureFile* sig, const unsigned char* data,
                     size_t length, char* err, size_t err_size);

// All of it for a file on disk: the key line, the signature file's text and
// the signed file's path. Any of the results above.
int signature_check_file(const char* public_key_line, const char* sig_text, size_t sig_length, const char* path,
                         char* err, size_t err_size);
