#!/usr/bin/env python3
"""Draws the launcher's icon and writes launcher.ico (16 to 256 px).

The design: a slanted gold parallelogram with an ink outline on a navy
rounded square. Each frame is drawn at its own size with 4 x 4 supersampling.
Frames up to 128 px are stored as 32-bit DIBs, the 256 px frame as PNG.
Standard library only.

    python3 make_icon.py [output.ico]
"""
import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
NAVY = (0x0A, 0x12, 0x38)
INK = (0x05, 0x0A, 0x1F)
GOLD = (0xFF, 0xC2, 0x1A)
# The parallelogram in unit coordinates, clockwise in image space (y down).
SHAPE = ((0.33, 0.22), (0.88, 0.22), (0.67, 0.78), (0.12, 0.78))
CORNER = 0.16  # radius of the background's corners
SAMPLES = 4


def edge_distance(p, a, b):
    """Signed distance of p from the line a->b; positive on the inner side."""
    ex, ey = b[0] - a[0], b[1] - a[1]
    length = (ex * ex + ey * ey) ** 0.5
    return (ex * (p[1] - a[1]) - ey * (p[0] - a[0])) / length


def shape_distance(p):
    """Distance inside the parallelogram (negative outside, mitred corners)."""
    return min(edge_distance(p, SHAPE[i], SHAPE[(i + 1) % 4]) for i in range(4))


def inside_background(x, y):
    """Point in the rounded square [0,1] x [0,1]."""
    cx = min(max(x, CORNER), 1 - CORNER)
    cy = min(max(y, CORNER), 1 - CORNER)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER * CORNER


def render(size):
    """RGBA rows, top row first."""
    outline = max(1.0 / size, 0.055)  # at least one pixel wide
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    if not inside_background(x, y):
                        continue
                    d = shape_distance((x, y))
                    colour = GOLD if d >= outline else INK if d >= 0 else NAVY
                    for i in range(3):
                        acc[i] += colour[i]
                    acc[3] += 1
            n = acc[3]
            if n == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(c / n) for c in acc[:3]) + (round(255 * n / SAMPLES ** 2),))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows):
    """BITMAPINFOHEADER, BGRA pixels bottom-up, then the 1-bit AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "launcher.ico")
    images = [png(render(s)) if s == 256 else dib(render(s)) for s in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    for s, data in zip(SIZES, images):
        directory += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(directory + b"".join(images))


if __name__ == "__main__":
    main()
