#!/usr/bin/env python3
"""The signature files of the signature reader's tests, made with Debian's
minisign and judged by it: every row is a signature file (and the file it
signs), the reason our reader should give, and what `minisign -V` said.

  make_signature_fixtures.py OUT MINISIGN UPDATE_KEY OTHER_KEY

UPDATE_KEY and OTHER_KEY name minisign key pairs made with -W (KEY.key and
KEY.pub beside it). Writes into OUT: signed.bin (the signed file),
changed.bin (the same with one byte flipped), ROW.minisig for each row, and
rows.tsv with one line per row:

  name <TAB> signature file <TAB> signed file <TAB> expected <TAB> minisign's exit code

expected is the reader's verdict: ok, malformed, other_key, file_mismatch or
comment_mismatch. minisign signs; only the trusted comments longer than it
will sign (it stops near 4 KB, its reader allows 8 KB) get their global
signature from libsodium directly, through ctypes (Debian's libsodium23),
with the secret key of the -W key file.
"""
import base64
import ctypes
import ctypes.util
import os
import random
import subprocess
import sys
import tempfile

OUT, MINISIGN, KEY, OTHER = sys.argv[1:5]
TRUSTED = b"timestamp:1700000000\tfile:VorlixLauncher.exe\thashed"


def sign(data_path, key, legacy=False, trusted=TRUSTED):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "sig")
        cmd = [MINISIGN, "-S", "-s", key + ".key", "-m", data_path, "-x", out, "-t", trusted.decode()]
        if legacy:
            cmd.insert(2, "-l")
        subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, capture_output=True)
        with open(out, "rb") as f:
            return f.read()


def secret_key(key):
    """The Ed25519 secret key of an unencrypted minisign key file."""
    with open(key + ".key", "rb") as f:
        raw = base64.b64decode(f.read().split(b"\n")[1])
    assert raw[2:4] == b"\0\0", "the key must be made with -W"
    return raw[54 + 8:54 + 8 + 64]  # after the algorithms, the salt and limits, and the key id


def with_trusted_comment(sig, key, comment):
    """sig with another trusted comment and the global signature made for it."""
    sodium = ctypes.CDLL(ctypes.util.find_library("sodium") or "libsodium.so.23")
    assert sodium.sodium_init() >= 0
    signature = base64.b64decode(lines_of(sig)[1])[10:]
    message = signature + comment
    out = ctypes.create_string_buffer(64)
    assert sodium.crypto_sign_detached(out, None, message, ctypes.c_ulonglong(len(message)), secret_key(key)) == 0
    sig = with_line(sig, 2, b"trusted comment: " + comment)
    return with_line(sig, 3, base64.b64encode(out.raw))


def lines_of(sig):
    return sig.split(b"\n")


def with_line(sig, index, line):
    lines = lines_of(sig)
    lines[index] = line
    return b"\n".join(lines)


def flip_decoded(sig, index, byte):
    """Flips one bit of byte number `byte` of the base64 line `index`."""
    raw = bytearray(base64.b64decode(lines_of(sig)[index]))
    raw[byte] ^= 0x01
    return with_line(sig, index, base64.b64encode(bytes(raw)))


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = random.Random(22)
    data = bytes(rng.randrange(256) for _ in range(70000))
    signed = os.path.join(OUT, "signed.bin")
    changed = os.path.join(OUT, "changed.bin")
    with open(signed, "wb") as f:
        f.write(data)
    flipped = bytearray(data)
    flipped[12345] ^= 0x80
    with open(changed, "wb") as f:
        f.write(bytes(flipped))

    good = sign(signed, KEY)
    legacy = sign(signed, KEY, legacy=True)
    untrusted = lines_of(good)[0]
    sig_line, trusted_line, global_line = lines_of(good)[1:4]
    # At minisign's limits: a line and its LF fill 1023 bytes (untrusted) and 8191 (trusted).
    long_untrusted = b"untrusted comment: " + b"u" * (1022 - 19)
    limit_trusted = b"t" * (8190 - 17)
    longest_signable = b"t" * 4077

    rows = [  # name, signature file, signed file, expected
        ("good, prehashed (ED)", good, signed, "ok"),
        ("good, legacy (Ed)", legacy, signed, "ok"),
        ("good, CRLF line ends", good.replace(b"\n", b"\r\n"), signed, "ok"),
        ("good legacy, CRLF line ends", legacy.replace(b"\n", b"\r\n"), signed, "ok"),
        ("good, no LF after the last line", good.rstrip(b"\n"), signed, "ok"),
        ("good, lines after the fourth", good + b"more text\n", signed, "ok"),
        ("good, untrusted comment at the limit", with_line(good, 0, long_untrusted), signed, "ok"),
        ("good, the longest trusted comment minisign signs", sign(signed, KEY, trusted=longest_signable), signed,
         "ok"),
        ("good, trusted comment at the limit", with_trusted_comment(good, KEY, limit_trusted), signed, "ok"),
        ("trusted comment one byte over the limit", with_trusted_comment(good, KEY, limit_trusted + b"t"), signed,
         "malformed"),
        ("signed by another key", sign(signed, OTHER), signed, "other_key"),
        ("wrong key id", flip_decoded(good, 1, 5), signed, "other_key"),
        ("flipped byte in the signature", flip_decoded(good, 1, 40), signed, "file_mismatch"),
        ("flipped byte in the legacy signature", flip_decoded(legacy, 1, 40), signed, "file_mismatch"),
        ("flipped byte in the trusted comment", with_line(good, 2, trusted_line.replace(b"1700", b"1800")), signed,
         "comment_mismatch"),
        ("flipped byte in the global signature", flip_decoded(good, 3, 7), signed, "comment_mismatch"),
        ("flipped byte in the file", good, changed, "file_mismatch"),
        ("flipped byte in the file, legacy", legacy, changed, "file_mismatch"),
        ("prehashed signature read as legacy", with_line(good, 1, base64.b64encode(
            b"Ed" + base64.b64decode(sig_line)[2:])), signed, "file_mismatch"),
        ("unknown algorithm", with_line(good, 1, base64.b64encode(b"EX" + base64.b64decode(sig_line)[2:])), signed,
         "malformed"),
        ("empty file", b"", signed, "malformed"),
        ("truncated: comment only", untrusted + b"\n", signed, "malformed"),
        ("truncated: two lines", b"\n".join(lines_of(good)[:2]) + b"\n", signed, "malformed"),
        ("truncated: three lines", b"\n".join(lines_of(good)[:3]) + b"\n", signed, "malformed"),
        ("truncated signature line", with_line(good, 1, sig_line[:-4]), signed, "malformed"),
        ("truncated global signature", with_line(good, 3, global_line[:-4]), signed, "malformed"),
        ("truncated untrusted comment prefix", with_line(good, 0, b"untrusted comm"), signed, "malformed"),
        ("no trusted comment prefix", with_line(good, 2, trusted_line[8:]), signed, "malformed"),
        ("base64 with a blank inside", with_line(good, 1, sig_line[:20] + b" " + sig_line[21:]), signed, "malformed"),
        ("base64 with a foreign character", with_line(good, 1, sig_line[:20] + b"*" + sig_line[21:]), signed,
         "malformed"),
        ("base64 with junk after it", with_line(good, 3, global_line + b"AAAA"), signed, "malformed"),
        ("base64 with a blank after it", with_line(good, 1, sig_line + b" "), signed, "malformed"),
        ("base64 padding in the middle", with_line(good, 3, global_line[:40] + b"=" + global_line[41:]), signed,
         "malformed"),
        ("base64 without its padding", with_line(good, 3, global_line.rstrip(b"=")), signed, "malformed"),
        ("untrusted comment one byte over the limit", with_line(good, 0, long_untrusted + b"u"), signed, "malformed"),
        ("a 1 MB untrusted comment", with_line(good, 0, b"untrusted comment: " + b"x" * (1 << 20)), signed,
         "malformed"),
        ("a 1 MB trusted comment", with_trusted_comment(good, KEY, b"x" * (1 << 20)), signed, "malformed"),
        ("CR alone as line ends", good.replace(b"\n", b"\r"), signed, "malformed"),
    ]

    pub = os.path.join(os.path.dirname(KEY), os.path.basename(KEY) + ".pub")
    table = []
    for i, (name, sig, path, expected) in enumerate(rows):
        sig_name = "row%02d.minisig" % i
        sig_path = os.path.join(OUT, sig_name)
        with open(sig_path, "wb") as f:
            f.write(sig)
        verdict = subprocess.run([MINISIGN, "-V", "-q", "-p", pub, "-x", sig_path, "-m", path],
                                 stdin=subprocess.DEVNULL, capture_output=True)
        table.append("\t".join([name, sig_name, os.path.basename(path), expected, str(verdict.returncode)]))
    with open(os.path.join(OUT, "rows.tsv"), "w") as f:
        f.write("\n".join(table) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
