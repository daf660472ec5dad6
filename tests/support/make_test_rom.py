#!/usr/bin/env python3
"""Writes the deterministic 16 MiB test ROM image used by the tests and the demo.

The bytes come from SHA-256 in counter mode, so every machine makes the same
image and the build can take its SHA-1 as the expected ROM digest. The file
is rewritten only when its content would change.
"""
import hashlib
import os
import sys

ROM_SIZE = 16 * 1024 * 1024


def build_image() -> bytearray:
    out = bytearray()
    seed = b"vorlix test rom v1"
    block = 0
    while len(out) < ROM_SIZE:
        out += hashlib.sha256(seed + block.to_bytes(4, "little")).digest()
        block += 1
    return out[:ROM_SIZE]


def main() -> int:
    path = sys.argv[1]
    image = bytes(build_image())
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == image:
                return 0
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(image)
    os.replace(tmp, path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
