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


# The cartridge header the build's defaults expect (cmake/settings.cmake).
TITLE, GAME_CODE, MAKER_CODE, VERSION = b"TARVELO", b"BTVE", b"01", 0


def place_header(out: bytearray) -> None:
    """A GBA cartridge header: title, game code, maker code, the fixed byte
    0x96, the version byte and the header's complement check."""
    out[0xA0:0xAC] = TITLE.ljust(12, b"\0")
    out[0xAC:0xB0] = GAME_CODE
    out[0xB0:0xB2] = MAKER_CODE
    out[0xB2] = 0x96
    out[0xB3:0xBC] = bytes(9)
    out[0xBC] = VERSION
    out[0xBD] = (-(sum(out[0xA0:0xBD]) + 0x19)) & 0xFF


def build_image() -> bytearray:
    out = bytearray()
    seed = b"vorlix test rom v1"
    block = 0
    while len(out) < ROM_SIZE:
        out += hashlib.sha256(seed + block.to_bytes(4, "little")).digest()
        block += 1
    out = out[:ROM_SIZE]
    extract_testdata.place(out)
    place_header(out)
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
