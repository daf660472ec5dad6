#!/usr/bin/env python3
"""Writes the deterministic 16 MiB test ROM image used by the tests and the demo.

The bytes come from SHA-256 in counter mode, so every machine makes the same
image and the build can take its SHA-1 as the expected ROM digest. Over that
filler lies the extractor's known content (palettes, bit fields, songs and
LZ77 blocks; see extract_testdata.py). The file is rewritten only when its
content would change.
"""
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import extract_testdata  # noqa: E402

ROM_SIZE = 16 * 1024 * 1024


def build_image() -> bytearray:
    out = bytearray()
    seed = b"vorlix test rom v1"
    block = 0
    while len(out) < ROM_SIZE:
        out += hashlib.sha256(seed + block.to_bytes(4, "little")).digest()
        block += 1
    out = out[:ROM_SIZE]
    extract_testdata.place(out)
    if len(out) != ROM_SIZE:
        raise AssertionError("the test ROM must stay exactly 16 MiB")
    return out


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
