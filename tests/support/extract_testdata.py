#!/usr/bin/env python3
"""Test data for the asset extractor: what the test ROM holds, and the data
folders that drive the extractor over it.

The test ROM (make_test_rom.py) is random filler with a region of known
content written over it: palettes, bit fields, songs and GBA BIOS LZ77
blocks made by the small compressor below. This module is the one place that
says where each piece lies; `place(image)` writes them into the image and the
subcommands write the files the tests, fuzz targets and benchmark read:

  extract_testdata.py fixtures OUT   layout header, block originals, LZ77
                                     round-trip pairs, a data folder
  extract_testdata.py seeds OUT      seed inputs of the two fuzz targets
  extract_testdata.py bench OUT      a data folder of 20,000 mixed lines

Everything is deterministic (SHA-256 in counter mode, no `random`), so every
machine makes the same bytes. Standard library only.
"""
import functools
import hashlib
import os
import struct
import sys

ROM_SIZE = 16 * 1024 * 1024
REGION = 0x00C00000          # start of the known content
LZ_MAX_LENGTH = 18
LZ_MAX_DISTANCE = 4096


class Stream:
    """Deterministic bytes and numbers from SHA-256 in counter mode."""

    def __init__(self, seed: str):
        self.seed = seed.encode()
        self.counter = 0
        self.pool = b""

    def bytes(self, n: int) -> bytes:
        while len(self.pool) < n:
            self.pool += hashlib.sha256(self.seed + self.counter.to_bytes(8, "little")).digest()
            self.counter += 1
        out, self.pool = self.pool[:n], self.pool[n:]
        return out

    def below(self, n: int) -> int:
        return int.from_bytes(self.bytes(4), "little") % n

    def between(self, lo: int, hi: int) -> int:
        return lo + self.below(hi - lo + 1)

    def choice(self, items):
        return items[self.below(len(items))]


# ---- the compressor -------------------------------------------------------------------

def lz77_compress(data: bytes, stats: dict = None) -> bytes:
    """GBA BIOS LZ77 (type 0x10), greedy over hash chains of 3-byte prefixes.

    References may overlap the bytes they produce (distance < length), reach
    the full 4,096 bytes back and run to 18 bytes. stats, when given, counts
    literals, short (3) and long (18) references, farthest (4,096) ones and
    overlapping ones.
    """
    n = len(data)
    if n >= 1 << 24:
        raise ValueError("block too large")
    out = bytearray([0x10, n & 0xFF, (n >> 8) & 0xFF, n >> 16])
    chains = {}
    pos = 0

    def remember(i):
        if i + 3 <= n:
            chains.setdefault(data[i:i + 3], []).append(i)

    while pos < n:
        flag_at = len(out)
        out.append(0)
        for bit in range(8):
            if pos >= n:
                break
            best_len, best_dist = 0, 0
            limit = min(LZ_MAX_LENGTH, n - pos)
            for cand in reversed(chains.get(data[pos:pos + 3], [])[-48:]):
                dist = pos - cand
                if dist > LZ_MAX_DISTANCE:
                    break
                length = 0
                while length < limit and data[cand + length] == data[pos + length]:
                    length += 1
                if length > best_len:
                    best_len, best_dist = length, dist
                    if length == limit:
                        break
            if best_len >= 3:
                out[flag_at] |= 0x80 >> bit
                d = best_dist - 1
                out += bytes([(best_len - 3) << 4 | d >> 8, d & 0xFF])
                step = best_len
                if stats is not None:
                    stats["refs"] = stats.get("refs", 0) + 1
                    stats["short"] = stats.get("short", 0) + (best_len == 3)
                    stats["long"] = stats.get("long", 0) + (best_len == LZ_MAX_LENGTH)
                    stats["farthest"] = stats.get("farthest", 0) + (best_dist == LZ_MAX_DISTANCE)
                    stats["overlap"] = stats.get("overlap", 0) + (best_dist < best_len)
            else:
                out.append(data[pos])
                step = 1
                if stats is not None:
                    stats["literals"] = stats.get("literals", 0) + 1
            for i in range(pos, pos + step):
                remember(i)
            pos += step
    return bytes(out)


def lz77_decompress(block: bytes) -> bytes:
    """Reference decoder, used only to check the compressor here."""
    size = block[1] | block[2] << 8 | block[3] << 16
    out = bytearray()
    i = 4
    while len(out) < size:
        flags = block[i]
        i += 1
        for bit in range(8):
            if len(out) >= size:
                break
            if flags & (0x80 >> bit):
                length = (block[i] >> 4) + 3
                dist = ((block[i] & 0x0F) << 8 | block[i + 1]) + 1
                i += 2
                for _ in range(length):
                    if len(out) < size:
                        out.append(out[-dist])
            else:
                out.append(block[i])
                i += 1
    return bytes(out)


# ---- the data the blocks hold ---------------------------------------------------------

def features_data() -> bytes:
    """Bytes whose compression needs every kind of item: literals, references
    of 3 and 18 bytes, one reaching exactly 4,096 back, and overlapping runs."""
    s = Stream("lz features")
    head = s.bytes(4096)
    out = bytearray(head)
    out += head[:18]                         # only match: 4,096 back, 18 long
    out += b"Q" * 40                         # a run: distance 1, overlapping
    out += b"xyz" * 9                        # distance 3, overlapping
    out += s.bytes(7) + head[100:103] + s.bytes(5)   # a 3-byte match
    return bytes(out)


def alphabet_data(seed: str, n: int, alphabet: bytes) -> bytes:
    s = Stream(seed)
    return bytes(alphabet[b % len(alphabet)] for b in s.bytes(n))


def copies_data(seed: str, n: int) -> bytes:
    """Random bytes with pieces copied from up to 4,096 back and runs."""
    s = Stream(seed)
    out = bytearray(s.bytes(64))
    while len(out) < n:
        kind = s.below(3)
        if kind == 0:
            out += s.bytes(s.between(1, 30))
        elif kind == 1:
            dist = s.between(1, min(len(out), LZ_MAX_DISTANCE))
            for _ in range(s.between(3, 40)):
                out.append(out[-dist])
        else:
            out += bytes([s.below(256)]) * s.between(2, 60)
    return bytes(out[:n])


def song_rich_data() -> bytes:
    """A 44-byte song: bytes 0..43 with two pointer slots (at 16 and 40)."""
    return bytes(range(100, 144))


@functools.lru_cache(maxsize=None)
def block_contents() -> tuple:
    """(name, original bytes) of every well-formed LZ77 block in the image."""
    blocks = [
        ("features", features_data()),
        ("random_37", Stream("lz random 37").bytes(37)),
        ("random_20000", Stream("lz random 20000").bytes(20000)),
        ("alphabet", alphabet_data("lz alphabet", 30000, b"ab")),
        ("copies", copies_data("lz copies", 12000)),
        ("song", bytes(8) + song_rich_data() + bytes([0xAA, 0xBB, 0xCC, 0xDD]) + bytes(8)),
        ("empty", b""),
    ]
    for i in range(10):
        blocks.append(("small_%d" % i, ("small block %d " % i).encode() * (3 + i)))
    return tuple(blocks)


# ---- the layout -----------------------------------------------------------------------

@functools.lru_cache(maxsize=None)
def layout() -> tuple:
    """(name, offset, bytes) of every known piece, in order. Offsets are
    4-aligned; the region starts at REGION, the truncated block sits at the
    very end of the image."""
    pieces = []
    at = REGION

    def put(name, data, align=16):
        nonlocal at
        at = (at + align - 1) // align * align
        pieces.append((name, at, data))
        at += len(data)

    put("PAL_TWO", struct.pack("<2H", 0x7FFF, 0x001F))
    put("PAL_16", struct.pack("<16H", 0x0000, 0x7FFF, 0x001F, 0x03E0, 0x7C00, 0x8000, 0xFFFF, 0x1234,
                              0x0421, 0x5294, 0x3DEF, 0x7BDE, 0x0010, 0x0200, 0x4000, 0x2108))
    put("FIELDS", bytes([
        0x1E,                                    # +0  5-bit 11110
        0x0A,                                    # +1  10
        0x01, 0x00, 0x00, 0x80,                  # +2  0x80000001
        0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  # +6  64-bit -2
        0x85,                                    # +14 flagged: 5
        0x05,                                    # +15 unflagged: 0
        0x34, 0x12,                              # +16 bits 4..11: 0x23
        0xF0, 0xFF,                              # +18 bits 4..15: 0xFFF
        0x80, 0x00, 0x00, 0x00,                  # +20 0x80 (signed 8-bit -128)
        0x00, 0x00, 0x00, 0x80,                  # +24 0x80000000
    ]))
    put("SONG_S01", bytes([1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE, 10, 0, 128, 144]))
    put("SONG_RICH", song_rich_data() + bytes([0x11, 0x22, 0x33, 0x44]) + bytes(8))
    put("SONG_17", bytes(range(1, 18)) + bytes(3) + bytes([7, 7, 7, 7]) + bytes(8))
    put("NOT_LZ", bytes([0x00, 0x10, 0x20, 0x30]))
    put("LZ_BAD_DISTANCE", bytes([0x10, 10, 0, 0, 0x40, 0x41, 0x00, 0x01]))   # distance 2 after 1 byte
    stats = {}
    for name, data in block_contents():
        packed = lz77_compress(data, stats if name == "features" else None)
        if lz77_decompress(packed) != data:
            raise AssertionError("compressor round trip failed for " + name)
        put("LZ_" + name.upper(), packed, align=4)
    for kind in ("literals", "short", "long", "farthest", "overlap"):
        if not stats.get(kind):
            raise AssertionError("the features block has no %s item" % kind)
    if at > ROM_SIZE - 64:
        raise AssertionError("known content runs past the image")
    # A block whose input ends with the image: 0xFFFF bytes promised, 3 given.
    pieces.append(("LZ_TRUNCATED", ROM_SIZE - 8, bytes([0x10, 0xFF, 0xFF, 0x00, 0x00, 0x61, 0x62, 0x63])))
    return tuple(pieces)


def offsets() -> dict:
    return {name: (offset, len(data)) for name, offset, data in layout()}


def place(image: bytearray) -> None:
    """Writes the known content over the filler of a ROM_SIZE image."""
    for _, offset, data in layout():
        image[offset:offset + len(data)] = data


# ---- fixtures for the tests -----------------------------------------------------------

def write(path: str, data) -> None:
    """Writes the file only when its content changes (keeps build times low)."""
    if isinstance(data, str):
        data = data.encode()
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


def layout_header() -> str:
    lines = ["// Written by tests/support/extract_testdata.py: where the test ROM's known",
             "// content lies. Offsets and sizes are bytes; LZ_* sizes are the packed sizes.",
             "#pragma once", ""]
    for name, offset, data in layout():
        lines.append("constexpr long TD_%s = 0x%08X;" % (name, offset))
        lines.append("constexpr long TD_%s_SIZE = %d;" % (name, len(data)))
    lines.append("")
    lines.append("// Blocks whose originals are in fixtures/rom/blocks/<name>.bin.")
    lines.append("struct TdBlock { const char* name; long offset; long size; };")
    lines.append("constexpr TdBlock TD_BLOCKS[] = {")
    placed = offsets()
    for name, data in block_contents():
        lines.append('    {"%s", 0x%08X, %d},' % (name, placed["LZ_" + name.upper()][0], len(data)))
    lines.append("};")
    return "\n".join(lines) + "\n"


def round_trip_sets() -> list:
    return [
        ("random_1", Stream("rt 1").bytes(1)),
        ("random_4097", Stream("rt 4097").bytes(4097)),
        ("random_70000", Stream("rt 70000").bytes(70000)),
        ("two_symbols", alphabet_data("rt two", 20000, b"\x00\xff")),
        ("one_symbol", b"\x42" * 5000),
        ("copies", copies_data("rt copies", 50000)),
    ]


def fixture_manifest() -> str:
    """A data folder of the shape the port ships: comments, CR LF lines and
    every command over the known content."""
    o = offsets()
    lz = lambda name: o["LZ_" + name.upper()][0]
    lines = [
        "# Test data folder: one line per output file.",
        "",
        "P graphics/palettes/two.pal %d 2" % o["PAL_TWO"][0],
        "P graphics/palettes/sixteen.pal %d 16\r" % o["PAL_16"][0],
        "R graphics/raw/rom_head.bin 0 0 64",
        "R graphics/raw/features.bin %d 0 %d" % (lz("features"), len(features_data())),
        "R graphics/raw/copies_part.bin %d 100 900\r" % lz("copies"),
        "   R   graphics/raw/spaced.bin   0   %d   4   " % o["PAL_TWO"][0],
        "S s01 . 0 %d 5 vg0 1 0 0" % o["SONG_S01"][0],
        "S rich bgm 0 %d 44 vg_rich 2 0 20 2 16 20 40 0" % o["SONG_RICH"][0],
        "S packed bgm %d 8 44 vg_packed 1 0 1 40 20" % lz("song"),
        "T fields.h.tmpl include/fields.h 4",
        "T plain.txt.tmpl data/plain.txt 0",
        "T fields.h.tmpl include/fields_again.h 4\r",
        "Z data/empty.bin 0",
        "Z data/zeros.bin 100",
        "X this line is ignored",
        "# the end",
    ]
    return "\n".join(lines) + "\n"


def fixture_fields() -> bytes:
    base = offsets()["FIELDS"][0]
    rec = lambda off, shift, width, flags, fmt: struct.pack("<IBBBB", base + off, shift, width, flags, fmt)
    return b"".join([
        rec(0, 0, 5, 1, 0),      # -2
        rec(1, 0, 8, 0, 2),      # 0x0A
        rec(16, 4, 8, 0, 1),     # 0x23
        rec(18, 4, 12, 1, 1),    # -0x1
        rec(20, 0, 8, 1, 0),     # -128
        rec(14, 0, 8, 2, 0),     # 5
        rec(15, 0, 8, 2, 0),     # 0
        rec(2, 0, 32, 0, 2),     # 0x80000001
    ])


FIELDS_TEMPLATE = "/* fields */\n#define A ~@~\n#define B ~@~\n#define C ~@~\n#define D ~@~\n"


def write_fixtures(out: str) -> None:
    write(os.path.join(out, "extract_layout.h"), layout_header())
    for name, data in block_contents():
        write(os.path.join(out, "blocks", name + ".bin"), data)
    for name, data in round_trip_sets():
        write(os.path.join(out, "lz77", name + ".bin"), data)
        write(os.path.join(out, "lz77", name + ".lz"), lz77_compress(data))
    data = os.path.join(out, "data")
    write(os.path.join(data, "manifest.txt"), fixture_manifest())
    write(os.path.join(data, "fields.bin"), fixture_fields())
    write(os.path.join(data, "fields.h.tmpl"), FIELDS_TEMPLATE)
    write(os.path.join(data, "plain.txt.tmpl"), "no markers here\r\n")


# ---- fuzz seeds -----------------------------------------------------------------------

SEED_SEPARATOR = b"\n--8<--\n"   # between manifest, fields.bin and template in one input


def write_seeds(out: str) -> None:
    # Small inputs only: the fuzzer's input size limit follows the largest seed.
    for name, data in list(round_trip_sets()) + list(block_contents()):
        packed = lz77_compress(data)
        if 0 < len(data) and len(packed) <= 8192:
            write(os.path.join(out, "lz77", name + ".lz"), packed)
    manifest = fixture_manifest().replace("fields.h.tmpl", "t.tmpl").replace("plain.txt.tmpl", "t.tmpl")
    manifest = manifest.replace("T t.tmpl data/plain.txt 0\n", "")
    seed = manifest.encode() + SEED_SEPARATOR + fixture_fields() + SEED_SEPARATOR + FIELDS_TEMPLATE.encode()
    write(os.path.join(out, "manifest", "fixture"), seed)
    o = offsets()
    small = "\n".join([
        "P a.pal %d 16" % o["PAL_16"][0],
        "R b/c.bin %d 0 10" % o["LZ_SMALL_0"][0],
        "S s . 0 %d 44 v 1 0 1 16 20" % o["SONG_RICH"][0],
        "T t.tmpl d/e.h 1",
        "Z f 3",
    ]) + "\n"
    seed = small.encode() + SEED_SEPARATOR + fixture_fields()[:8] + SEED_SEPARATOR + b"x=~@~;\n"
    write(os.path.join(out, "manifest", "small"), seed)


# ---- the benchmark's data folder ------------------------------------------------------

BENCH_LINES = 20000
BENCH_TEMPLATES = [
    ("sprite.h.tmpl", "/* sprite */\nstatic const struct Sprite s = {\n" +
     "".join("    .f%d = ~@~,\n" % i for i in range(8)) + "};\n"),
    ("stats.c.tmpl", "const short stats[] = {" + ", ".join(["~@~"] * 16) + "};\n"),
    ("table.inc.tmpl", "".join("\t.word ~@~\n" for _ in range(4))),
]


def bench_manifest(s: Stream, used_blocks: list) -> (str, bytes):
    """BENCH_LINES lines mixing every command over the known content and the
    filler, in a folder tree of about 60 folders, with its fields.bin."""
    o = offsets()
    folders = ["graphics/%s/%d" % (k, i) for k in ("sprites", "tiles", "ui", "fonts") for i in range(10)]
    folders += ["data/%s" % k for k in ("maps", "text", "events", "items", "stats")]
    folders += ["include/gen/%d" % i for i in range(8)]
    blocks = [(o["LZ_" + name.upper()][0], len(data)) for name, data in block_contents()
              if name in used_blocks]
    records = bytearray()
    lines = ["# benchmark data: %d lines" % BENCH_LINES]
    songs = 0
    while len(lines) < BENCH_LINES:
        n = len(lines)
        folder = s.choice(folders)
        kind = s.below(100)
        if kind < 22:        # palette of 16 or 256 colours
            count = s.choice([16, 16, 16, 256])
            lines.append("P %s/p%05d.pal %d %d" % (folder, n, 2 * s.below(ROM_SIZE // 2 - 256), count))
        elif kind < 42:      # raw slice of the ROM
            length = s.between(32, 4096)
            lines.append("R %s/r%05d.bin 0 %d %d" % (folder, n, s.below(ROM_SIZE - length), length))
        elif kind < 57:      # raw slice of a compressed block
            number, size = s.choice(blocks)
            length = s.between(1, min(size, 2048))
            lines.append("R %s/c%05d.bin %d %d %d" % (folder, n, number, s.below(size - length + 1), length))
        elif kind < 67:      # song over the filler, with tracks and pointers
            length = s.between(64, 1024)
            start = 4 * s.below((ROM_SIZE - length - 64) // 4)
            tracks = [4 * s.below(length // 4) for _ in range(s.between(1, 6))]
            pairs = []
            for _ in range(s.between(0, 8)):
                pairs += [4 * s.below(length // 4), 4 * s.below(length // 4 + 1)]
            songs += 1
            lines.append("S song%05d %s 0 %d %d voicegroup%d %d %s %d %s" % (
                n, s.choice([".", "bgm", "se"]), start, length, s.below(40), len(tracks),
                " ".join(map(str, tracks)), len(pairs) // 2, " ".join(map(str, pairs))))
        elif kind < 82:      # template with fields.bin values
            name, text = s.choice(BENCH_TEMPLATES)
            count = text.count("~@~")
            for _ in range(count):
                width = s.choice([1, 4, 5, 7, 8, 12, 16, 32])
                shift = s.below(8)
                records += struct.pack("<IBBBB", s.below(ROM_SIZE), shift, width, s.below(4), s.below(3))
            lines.append("T %s %s/t%05d.h %d" % (name, folder, n, count))
        elif kind < 90:      # zero fill
            lines.append("Z %s/z%05d.bin %d" % (folder, n, s.choice([0, 16, 256, 2048])))
        elif kind < 95:
            lines.append("# comment %d" % n)
        elif kind < 98:
            lines.append("")
        else:
            lines.append("X ignored %d" % n)
    return "\n".join(lines) + "\n", bytes(records)


def write_bench(out: str) -> None:
    used = ["features", "random_20000", "alphabet", "copies", "song", "small_0", "small_1", "small_2"]
    manifest, records = bench_manifest(Stream("bench manifest"), used)
    write(os.path.join(out, "manifest.txt"), manifest)
    write(os.path.join(out, "fields.bin"), records)
    for name, text in BENCH_TEMPLATES:
        write(os.path.join(out, name), text)


def main() -> int:
    if len(sys.argv) != 3 or sys.argv[1] not in ("fixtures", "seeds", "bench"):
        sys.stderr.write("usage: extract_testdata.py fixtures|seeds|bench OUT\n")
        return 2
    {"fixtures": write_fixtures, "seeds": write_seeds, "bench": write_bench}[sys.argv[1]](sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
