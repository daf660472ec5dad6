#!/usr/bin/env python3
"""Writes reference SHA-1 digests (Python's hashlib) for the SHA-1 tests.

Each line: a length and the digest of that many bytes of the pattern
byte[i] = (i * 7 + 3) & 0xFF. Lengths 0..200, then a few large ones.
"""
import hashlib
import sys

LENGTHS = list(range(0, 201)) + [1000, 4095, 4096, 65535, 65536, 1000003, 16 * 1024 * 1024]


def main() -> int:
    longest = max(LENGTHS)
    data = bytes((i * 7 + 3) & 0xFF for i in range(longest))
    with open(sys.argv[1], "w") as f:
        for n in LENGTHS:
            f.write(f"{n} {hashlib.sha1(data[:n]).hexdigest()}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
