#!/usr/bin/python3
"""Makes the archive test fixtures with real tools, so that the readers are
tested against files that no one here wrote:

  Info-ZIP zip        zip files stored and at levels 1 to 9
  Python zipfile      zip files stored and deflated, a 65535-byte comment,
                      entries at the root, entries with hostile names
  7-Zip (7zz)         zip files with Deflate64 and BZip2; 7z files with LZMA,
                      LZMA2, PPMd, the branch filters, solid and not,
                      many small files, hostile names (set with `7zz rn`)
  MinGW gcc           the program in front of a self-extracting archive
  Python zlib         raw DEFLATE streams at every level and strategy

Usage: make_fixtures.py OUT_DIR STUB_SOURCE SDK_SOURCE_DIR
The Windows build runs its tests under Wine, where none of these tools
exist, so everything is made here on the host at build time.
"""
import os
import random
import shutil
import subprocess
import sys
import zipfile
import zlib

OUT, STUB_SOURCE, SDK_DIR = sys.argv[1], sys.argv[2], sys.argv[3]
ENV = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC")


def run(*cmd, cwd=None):
    subprocess.run(cmd, cwd=cwd, env=ENV, check=True, stdout=subprocess.DEVNULL)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def sdk_text(limit):
    """Source text: the LZMA SDK's C files, concatenated (again) up to limit bytes."""
    names = sorted(n for n in os.listdir(SDK_DIR) if n.endswith((".c", ".h")))
    out = bytearray()
    while len(out) < limit:
        for name in names:
            with open(os.path.join(SDK_DIR, name), "rb") as f:
                out += f.read()
    return bytes(out[:limit])


def binary(limit):
    """Machine code: the start of the host's python interpreter."""
    with open("/usr/bin/python3", "rb") as f:
        return f.read(limit)


rng = random.Random(20240611)

# ---- the tree every archive holds ---------------------------------------------

TREE = os.path.join(OUT, "tree")
shutil.rmtree(OUT, ignore_errors=True)
FILES = {
    "top/readme.txt": b"Test tree for the archive readers.\n",
    "top/docs/guide.txt": sdk_text(300_000),
    "top/bin/tool.bin": binary(200_000),
    "top/random.bin": rng.randbytes(65_536),
    "top/empty.txt": b"",
    "top/\u00fcn\u00ef/\u65e5\u672c\u8a9e \u0444\u0430\u0439\u043b.txt": "Non-ASCII name.\n".encode(),
}
for name, data in FILES.items():
    write(os.path.join(TREE, name), data)
os.makedirs(os.path.join(TREE, "top/empty_dir"))
# The list of files the tests expect (UTF-8, one per line; folders end in '/').
write(os.path.join(OUT, "tree.txt"), "".join(n + "\n" for n in [*FILES, "top/empty_dir/"]).encode())

# ---- zip files -----------------------------------------------------------------

for level in range(10):
    run("zip", "-r", "-X", "-q", f"-{level}", os.path.join(OUT, f"infozip_{level}.zip"), "top", cwd=TREE)


def python_zip(path, method, comment=b""):
    with zipfile.ZipFile(path, "w", method) as z:
        for root, dirs, files in os.walk(os.path.join(TREE, "top")):
            dirs.sort()
            for d in dirs:
                z.write(os.path.join(root, d), os.path.relpath(os.path.join(root, d), TREE))
            for f in sorted(files):
                z.write(os.path.join(root, f), os.path.relpath(os.path.join(root, f), TREE))
        z.comment = comment


python_zip(os.path.join(OUT, "py_stored.zip"), zipfile.ZIP_STORED)
python_zip(os.path.join(OUT, "py_deflated.zip"), zipfile.ZIP_DEFLATED)
python_zip(os.path.join(OUT, "py_comment.zip"), zipfile.ZIP_DEFLATED, bytes(rng.choice(b"abc ") for _ in range(65535)))

with zipfile.ZipFile(os.path.join(OUT, "py_root.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("top/a.txt", b"a\n")
    z.writestr("root.txt", b"at the root\n")

# Hostile names. Every unsafe one ends in a file name starting "escape_";
# the tests look for such files outside the destination.
UNSAFE = [
    "../escape_1.txt", "a/../../escape_2.txt", "C:/escape_3.txt", "/escape_4.txt", "a\\..\\..\\escape_5.txt",
    "stream:escape_6.txt", "..\\escape_7.txt", "a/./../../escape_8.txt", "C:escape_9.txt", "C:\\escape_10.txt",
    "\\\\server\\share\\escape_11.txt", "//escape_12.txt", "../" * 40 + "escape_13.txt", "ok.txt:escape_14",
    "dir/escape_15.txt:stream", "..", "../", "a/..", "\\escape_16.txt",
]
SAFE = {"a..b/c": b"dots inside a name\n", "..hidden": b"dots at the start\n", "ok/plain.txt": b"plain\n"}
write(os.path.join(OUT, "unsafe_safe.txt"), "".join(n + "\n" for n in SAFE).encode())
with zipfile.ZipFile(os.path.join(OUT, "py_unsafe.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for name in UNSAFE:
        z.writestr(zipfile.ZipInfo(name), b"must not be written\n")
    for name, data in SAFE.items():
        z.writestr(zipfile.ZipInfo(name), data)

# zip64: the tree with zip64 records forced, and more entries than the end
# record's 16-bit count holds (Info-ZIP then writes 0xFFFF and a zip64 end record).
run("zip", "-r", "-X", "-q", "-fz", os.path.join(OUT, "infozip_zip64.zip"), "top", cwd=TREE)
MANY = os.path.join(OUT, "many_src")
os.makedirs(os.path.join(MANY, "many"))
for i in range(70000):
    with open(os.path.join(MANY, "many", f"f{i:05}"), "wb") as f:
        f.write(b"%d\n" % i)
# In name order, so the last entries are the ones a 16-bit count would lose.
subprocess.run(["zip", "-X", "-q", "-0", os.path.join(OUT, "many_70000.zip"), "-@"], cwd=MANY, env=ENV, check=True,
               input="".join(f"many/f{i:05}\n" for i in range(70000)).encode(), stdout=subprocess.DEVNULL)
shutil.rmtree(MANY)

# Names Windows can't hold (device names, a trailing dot or space), made by
# the real tools from files of those names, and "." entries by zipfile.
WINDOWS_NAMES = ["NUL", "con.txt", "Aux", "COM1.log", "lpt9.txt.bak", "x.", "x ", "dir./f.txt", "ok.txt",
                 "a<b", "q?", "star*", "pipe|", 'quote"', "gt>", "ctl\x01x", "tab\tname", "CONIN$", "conout$.txt",
                 "COM0", "LPT0.txt", "COM\u00b9", "lpt\u00b3.log", "Com\u00b2.x", "d?ir/f.txt"]
WIN = os.path.join(OUT, "windows_src")
for n in WINDOWS_NAMES:
    write(os.path.join(WIN, n), b"ok\n" if n == "ok.txt" else b"must not be written\n")
run("zip", "-r", "-X", "-q", os.path.join(OUT, "windows_names.zip"), *WINDOWS_NAMES, cwd=WIN)
run("7zz", "a", "-bso0", os.path.join(OUT, "windows_names.7z"), *WINDOWS_NAMES, cwd=WIN)
shutil.rmtree(WIN)
with zipfile.ZipFile(os.path.join(OUT, "py_dot.zip"), "w") as z:
    z.writestr(zipfile.ZipInfo("."), b"the folder itself\n")
    z.writestr(zipfile.ZipInfo("./"), b"")
    z.writestr(zipfile.ZipInfo("a/."), b"a folder\n")
    z.writestr(zipfile.ZipInfo("./after.txt"), b"after\n")
# Archives whose entries all share a first component that is no folder to
# strip, and one whose names use backslashes (zipfile writes them as given).
TOP_CASES = {"top_dotdot.zip": ["../a.txt", "../b.txt"], "top_root.zip": ["/a.txt", "/b.txt"],
             "top_drive.zip": ["C:/a.txt", "C:/b.txt"], "top_dot.zip": ["./a.txt", "./b.txt"],
             "top_backslash.zip": ["top\\a.txt", "top\\b\\c.txt"]}
for name, entries in TOP_CASES.items():
    with zipfile.ZipFile(os.path.join(OUT, name), "w") as z:
        for entry in entries:
            z.writestr(zipfile.ZipInfo(entry), b"x\n")

run("7zz", "a", "-bso0", "-tzip", "-mm=Deflate64", os.path.join(OUT, "7zip_deflate64.zip"), "top/docs/guide.txt", cwd=TREE)
run("7zz", "a", "-bso0", "-tzip", "-mm=BZip2", os.path.join(OUT, "7zip_bzip2.zip"), "top/docs/guide.txt", cwd=TREE)

# An entry named like the old ".~part" temporaries before the entry it would
# have stood for, and names of 250 to 255 bytes (the longest a Linux file
# system holds), from files of those names; in the 7z files the order comes
# from renaming (7-Zip sorts what it adds).
PART = os.path.join(OUT, "part_src")
PART_NAMES = ["x.~part", "x"] + ["n" * (length - 4) + ".txt" for length in range(250, 256)]
for i, n in enumerate(PART_NAMES):
    write(os.path.join(PART, n), b"entry %d\n" % i)
write(os.path.join(OUT, "part_names.txt"), "".join(n + "\n" for n in PART_NAMES).encode())
run("zip", "-X", "-q", os.path.join(OUT, "part_names.zip"), *PART_NAMES, cwd=PART)
PART_PLAIN = [f"p{i}" for i in range(len(PART_NAMES))]
for i, n in enumerate(PART_PLAIN):
    write(os.path.join(PART, n), b"entry %d\n" % i)
for name, method in (("part_names.7z", "-m0=LZMA2"), ("part_names_ppmd.7z", "-m0=PPMd")):
    run("7zz", "a", "-bso0", method, os.path.join(OUT, name), *PART_PLAIN, cwd=PART)
    run("7zz", "rn", "-bso0", os.path.join(OUT, name), *[x for p in zip(PART_PLAIN, PART_NAMES) for x in p])
shutil.rmtree(PART)

# An encrypted entry (zip's traditional encryption).
ENC = os.path.join(OUT, "enc_src")
write(os.path.join(ENC, "secret.txt"), b"a secret\n")
run("zip", "-X", "-q", "-P", "password", os.path.join(OUT, "encrypted.zip"), "secret.txt", cwd=ENC)
shutil.rmtree(ENC)


# Entries whose bytes overlap: no tool makes them, so the central directory
# of a zipfile archive is rewritten. "bomb": twenty entries all pointing at
# one 1 MiB entry (the shape of a zip bomb); "inside": the second entry's
# local header lies inside the first's data; "directory": the last entry's
# data runs into the central directory.
def central_headers(data):
    end = data.rindex(b"PK\x05\x06")
    count = int.from_bytes(data[end + 10:end + 12], "little")
    at = int.from_bytes(data[end + 16:end + 20], "little")
    headers = []
    for _ in range(count):
        headers.append(at)
        n, m, k = (int.from_bytes(data[at + o:at + o + 2], "little") for o in (28, 30, 32))
        at += 46 + n + m + k
    return headers


def overlap_zip(path, how):
    import io
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("big.bin", bytes(1048576))
        for i in range(19 if how == "bomb" else 2):
            z.writestr(f"copy{i:02}.bin", b"small %d\n" % i)
    data = bytearray(buf.getvalue())
    headers = central_headers(data)
    first_local = int.from_bytes(data[headers[0] + 42:headers[0] + 46], "little")
    if how == "bomb":
        for h in headers[1:]:
            data[h + 16:h + 28] = data[headers[0] + 16:headers[0] + 28]  # CRC and sizes
            data[h + 42:h + 46] = first_local.to_bytes(4, "little")
    elif how == "inside":
        data[headers[1] + 42:headers[1] + 46] = (first_local + 40).to_bytes(4, "little")
    else:  # the last entry's compressed size reaches past the directory's start
        h = headers[-1]
        size = int.from_bytes(data[h + 20:h + 24], "little")
        data[h + 20:h + 24] = (size + 30).to_bytes(4, "little")
    write(path, bytes(data))


for how in ("bomb", "inside", "directory"):
    overlap_zip(os.path.join(OUT, f"overlap_{how}.zip"), how)


# A 7z whose solid block carries a CRC of its own: 7-Zip writes CRCs per
# file only, so its plain header is rewritten with the block's CRC added to
# the unpack information (right, or off by one bit).
def seven_number(data, pos):
    first, mask, value = data[pos], 0x80, 0
    pos += 1
    for i in range(8):
        if first & mask == 0:
            return value | (first & (mask - 1)) << (8 * i), pos
        value |= data[pos] << (8 * i)
        pos += 1
        mask >>= 1
    return value, pos


def with_folder_crc(archive, crc):
    data = bytearray(archive)
    next_offset = int.from_bytes(data[12:20], "little")
    start = 32 + next_offset
    header = data[start:]
    pos = 0

    def byte():
        nonlocal pos
        pos += 1
        return header[pos - 1]

    def number():
        nonlocal pos
        value, pos = seven_number(header, pos)
        return value
    assert byte() == 0x01 and byte() == 0x04 and byte() == 0x06  # header, main streams, pack info
    number()
    assert number() == 1
    assert byte() == 0x09  # the one packed stream's size
    number()
    assert byte() == 0x00
    assert byte() == 0x07 and byte() == 0x0B
    folders = number()
    assert folders == 1 and byte() == 0
    coders, outs, ins = number(), 0, 0
    for _ in range(coders):
        flag = byte()
        pos += flag & 0x0F
        n_in, n_out = (number(), number()) if flag & 0x10 else (1, 1)
        if flag & 0x20:
            props = number()
            pos += props
        ins += n_in
        outs += n_out
    for _ in range(outs - 1):
        number(), number()
    if ins - (outs - 1) > 1:
        for _ in range(ins - (outs - 1)):
            number()
    assert byte() == 0x0C
    for _ in range(outs):
        number()
    assert header[pos] == 0x00  # the end of the unpack information: no CRCs yet
    header[pos:pos] = bytes([0x0A, 0x01]) + crc.to_bytes(4, "little")
    data[start:] = header
    data[20:28] = len(header).to_bytes(8, "little")
    data[28:32] = zlib.crc32(header).to_bytes(4, "little")
    data[8:12] = zlib.crc32(data[12:32]).to_bytes(4, "little")
    return bytes(data)


FCRC = os.path.join(OUT, "folder_crc_src")
rng_crc = random.Random(11)
FCRC_FILES = {"c/a.txt": sdk_text(70_000), "c/b.txt": b"between\n", "c/c.bin": rng_crc.randbytes(50_000)}
for n, d in FCRC_FILES.items():
    write(os.path.join(FCRC, n), d)
for name, method in (("folder_crc", "-m0=LZMA2"), ("folder_crc_ppmd", "-m0=PPMd")):
    plain = os.path.join(FCRC, name + ".7z")
    run("7zz", "a", "-bso0", "-mhc=off", "-mtm=off", method, plain, "c", cwd=FCRC)
    with open(plain, "rb") as f:
        archive = f.read()
    listing = subprocess.run(["7zz", "l", "-slt", plain], env=ENV, check=True, capture_output=True).stdout.decode()
    order = [line[7:] for line in listing.splitlines() if line.startswith("Path = c/")]
    assert sorted(order) == sorted(FCRC_FILES)  # in the block's order (7-Zip sorts by extension)
    block_crc = zlib.crc32(b"".join(FCRC_FILES[n] for n in order))
    write(os.path.join(OUT, name + ".7z"), with_folder_crc(archive, block_crc))
    write(os.path.join(OUT, name + "_bad.7z"), with_folder_crc(archive, block_crc ^ 1))
shutil.rmtree(FCRC)

# 7-Zip gives an archive made from standard input no names at all.
subprocess.run(["7zz", "a", "-bso0", "-si", os.path.join(OUT, "noname.7z")], input=b"hello\n", env=ENV, check=True,
               stdout=subprocess.DEVNULL)

# ---- 7z files ------------------------------------------------------------------

SEVENZ = {
    "lzma.7z": ["-m0=LZMA"],
    "lzma2.7z": ["-m0=LZMA2"],
    "ppmd.7z": ["-m0=PPMd"],
    "lzma2_nonsolid.7z": ["-m0=LZMA2", "-ms=off"],
    "bcj_lzma.7z": ["-m0=BCJ", "-m1=LZMA"],
    "bcj2.7z": ["-mf=BCJ2"],  # BCJ2 with LZMA2 and two LZMA side streams
    "arm.7z": ["-m0=ARM", "-m1=LZMA2"],
    "armt.7z": ["-m0=ARMT", "-m1=LZMA2"],
    "arm64.7z": ["-m0=ARM64", "-m1=LZMA2"],
    "ppc.7z": ["-m0=PPC", "-m1=LZMA2"],
    "sparc.7z": ["-m0=SPARC", "-m1=LZMA2"],
    "ia64.7z": ["-m0=IA64", "-m1=LZMA2"],
    "riscv.7z": ["-m0=RISCV", "-m1=LZMA2"],
    "delta.7z": ["-m0=Delta:4", "-m1=LZMA2"],
}
for name, methods in SEVENZ.items():
    run("7zz", "a", "-bso0", "-mtm=off", *methods, os.path.join(OUT, name), "top", cwd=TREE)

# Many small files in one solid block.
SMALL = os.path.join(OUT, "small_src")
for i in range(600):
    write(os.path.join(SMALL, f"many/d{i % 7}/f{i:03}.txt"), f"small file {i}\n".encode() * (1 + i % 5))
run("7zz", "a", "-bso0", "-ms=on", os.path.join(OUT, "many_small.7z"), "many", cwd=SMALL)
shutil.rmtree(SMALL)

# One solid block much larger than the reader's stream buffer, behind the x86
# filter with a small dictionary: lines of a counter with a call instruction
# (0xE8) in each, so the filter's look-ahead meets every buffer boundary;
# every 64th call has a near target, which the filter converts. The test
# makes the same lines to compare.
def call_lines(count):
    return b"".join(b"%07d:" % (k % 10000) + bytes([0xE8, k % 64, 1, 0, 0 if k % 64 == 0 else 0x41]) + b"\n"
                    for k in range(count))


BIG = os.path.join(OUT, "big_src")
write(os.path.join(BIG, "big/a.txt"), b"first\n")
write(os.path.join(BIG, "big/calls.bin"), call_lines(2_400_000))
write(os.path.join(BIG, "big/z.txt"), b"last\n")
run("7zz", "a", "-bso0", "-ms=on", "-m0=BCJ", "-m1=LZMA2:d=1m", os.path.join(OUT, "big_block.7z"), "big", cwd=BIG)
shutil.rmtree(BIG)

# Three entries of random bytes in one LZMA2 block: LZMA2 stores them as they
# are, so a byte at a known packed offset belongs to a known entry. The
# sources stay for comparing.
rng = random.Random(7)
STORED = os.path.join(OUT, "stored_src")
for n in ("a.bin", "b.bin", "c.bin"):
    write(os.path.join(STORED, "s", n), rng.randbytes(262144))
run("7zz", "a", "-bso0", "-ms=on", "-m0=LZMA2", os.path.join(OUT, "stored_block.7z"), "s", cwd=STORED)

# One solid LZMA2 block in several independent LZMA2 blocks, as 7-Zip packs
# on several threads (-mmt=4, a new block every 256 KiB): three entries of
# random bytes (stored chunks, so a byte at a known packed offset belongs to
# a known entry), for the threaded decoder. The sources stay for comparing.
def lzma2_block_starts(archive):
    """Unpacked offsets where the first stream's LZMA2 blocks start (a dictionary reset)."""
    p, u, starts = 32, 0, []
    while archive[p] != 0:
        c = archive[p]
        if c < 3:
            unpacked = packed = (archive[p + 1] << 8 | archive[p + 2]) + 1
            header = 3
        else:
            unpacked = ((c & 31) << 16 | archive[p + 1] << 8 | archive[p + 2]) + 1
            packed = (archive[p + 3] << 8 | archive[p + 4]) + 1
            header = 6 if c >= 0xC0 else 5
        if c == 1 or c >= 0xE0:
            starts.append(u)
        p += header + packed
        u += unpacked
    return starts


THREADED = os.path.join(OUT, "threaded_src")
rng_mt = random.Random(19)
for n in ("a.bin", "b.bin", "c.bin"):
    write(os.path.join(THREADED, "t", n), rng_mt.randbytes(393216))
run("7zz", "a", "-bso0", "-ms=on", "-mmt=4", "-m0=LZMA2:d=64k:c=256k", os.path.join(OUT, "threaded.7z"), "t",
    cwd=THREADED)
with open(os.path.join(OUT, "threaded.7z"), "rb") as f:
    assert lzma2_block_starts(f.read()) == [0, 262144, 524288, 786432, 1048576]
# The same behind the x86 filter, compressible (LZMA chunks), as toolchains are packed.
write(os.path.join(THREADED, "x/text.txt"), sdk_text(900_000))
write(os.path.join(THREADED, "x/tool.bin"), binary(400_000))
run("7zz", "a", "-bso0", "-ms=on", "-mmt=4", "-m0=BCJ", "-m1=LZMA2:d=64k:c=128k", os.path.join(OUT, "threaded_bcj.7z"),
    "x", cwd=THREADED)

# Hostile names: a plain archive, then each entry renamed.
HOSTILE = os.path.join(OUT, "hostile_src")
plain = [f"n{i}.txt" for i in range(len(UNSAFE))]
for n in plain:
    write(os.path.join(HOSTILE, n), b"must not be written\n")
for n, data in SAFE.items():
    write(os.path.join(HOSTILE, n), data)
run("7zz", "a", "-bso0", os.path.join(OUT, "unsafe.7z"), *plain, *SAFE, cwd=HOSTILE)
pairs = [x for p in zip(plain, UNSAFE) for x in p]
run("7zz", "rn", "-bso0", os.path.join(OUT, "unsafe.7z"), *pairs)
shutil.rmtree(HOSTILE)

# Names at the length limits: 1023 UTF-16 units (skipped: with the terminator
# more than 1023), 1022 units (kept), and 2044 bytes of UTF-8 followed by a
# four-byte character (the conversion stops before it).
LIMITS = {
    "long_skipped.7z": ["d/" * 511 + "x", "b.txt"],
    "long_kept.7z": ["d/" * 510 + "xy", "b.txt"],
    "long_utf8.7z": ["\u65e5" * 681 + "a\U0001F600b", "b.txt"],
}
for name, (first, second) in LIMITS.items():
    src = os.path.join(OUT, "limits_src")
    write(os.path.join(src, "a.txt"), b"first\n")
    write(os.path.join(src, "b.txt"), b"second\n")
    run("7zz", "a", "-bso0", os.path.join(OUT, name), "a.txt", "b.txt", cwd=src)
    run("7zz", "rn", "-bso0", os.path.join(OUT, name), "a.txt", first, "b.txt", second)
    shutil.rmtree(src)

# A self-extractor: our own small Windows program, then the archive.
stub = os.path.join(OUT, "stub.exe")
run("x86_64-w64-mingw32-gcc", "-Os", "-s", "-o", stub, STUB_SOURCE)
with open(stub, "rb") as f:
    stub_bytes = f.read()
assert b"7z\xbc\xaf\x27\x1c" not in stub_bytes
with open(os.path.join(OUT, "lzma2.7z"), "rb") as f:
    lzma2 = f.read()
write(os.path.join(OUT, "sfx.exe"), stub_bytes + lzma2)
# The signature is looked for while 32 bytes of the first MiB remain from it.
write(os.path.join(OUT, "edge_found.bin"), bytes(1048576 - 32) + lzma2)
write(os.path.join(OUT, "edge_missed.bin"), bytes(1048576 - 31) + lzma2)

# ---- raw DEFLATE streams from zlib ---------------------------------------------

DEFLATE = os.path.join(OUT, "deflate")
STRATEGIES = {"default": zlib.Z_DEFAULT_STRATEGY, "filtered": zlib.Z_FILTERED, "huffman": zlib.Z_HUFFMAN_ONLY,
              "rle": zlib.Z_RLE, "fixed": zlib.Z_FIXED}
manifest = []


def stream(name, data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY, chunks=None):
    """Writes data and its raw DEFLATE stream; chunks: (bytes, flush) pieces."""
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    if chunks is None:
        out = c.compress(data) + c.flush(zlib.Z_FINISH)
    else:
        out = b"".join(c.compress(piece) + c.flush(flush) for piece, flush in chunks)
        data = b"".join(piece for piece, _ in chunks)
    write(os.path.join(DEFLATE, name + ".in"), data)
    write(os.path.join(DEFLATE, name + ".raw"), out)
    manifest.append(name)
    return out


def max_code_length(raw):
    """Longest literal/length code of the stream's first block (a dynamic one)."""
    bits = int.from_bytes(raw, "little")
    pos = 0

    def take(n):
        nonlocal pos
        v = (bits >> pos) & ((1 << n) - 1)
        pos += n
        return v
    take(1)
    assert take(2) == 2
    nlen, ndist, ncode = take(5) + 257, take(5) + 1, take(4) + 4
    order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]
    clen = [0] * 19
    for i in range(ncode):
        clen[order[i]] = take(3)
    # Canonical decoding of the code length code, one bit at a time.
    codes, code = {}, 0
    for length in range(1, 8):
        for sym in range(19):
            if clen[sym] == length:
                codes[(length, code)] = sym
                code += 1
        code <<= 1
    lengths = []
    while len(lengths) < nlen + ndist:
        code = length = 0
        while (length, code) not in codes:
            code = code << 1 | take(1)
            length += 1
        sym = codes[(length, code)]
        if sym < 16:
            lengths.append(sym)
        elif sym == 16:
            lengths += [lengths[-1]] * (3 + take(2))
        elif sym == 17:
            lengths += [0] * (3 + take(3))
        else:
            lengths += [0] * (11 + take(7))
    return max(lengths[:nlen])


small = sdk_text(3000) + binary(1500) + rng.randbytes(200) + sdk_text(1000)
for level in range(10):
    for sname, strategy in STRATEGIES.items():
        stream(f"small_l{level}_{sname}", small, level, strategy)
mixed = sdk_text(96_000) + binary(96_000) + rng.randbytes(16_000) + bytes(32_000) + sdk_text(16_000)
for level in range(10):
    for sname, strategy in STRATEGIES.items():
        stream(f"mixed_l{level}_{sname}", mixed, level, strategy)
large = sdk_text(3_000_000) + binary(3_000_000)
for level in (1, 6, 9):
    stream(f"large_l{level}", large, level)
stream("empty", b"")
stream("one_byte", b"x")
stream("tiny", b"abcabcabcabc")
# A stored block of 65535 bytes; zlib ends it with an empty final stored block.
raw = stream("stored_65535", rng.randbytes(65535), 0)
assert raw[0] & 7 == 0 and int.from_bytes(raw[1:3], "little") == 65535 and raw[-5:] == b"\x01\x00\x00\xff\xff"
# Empty stored blocks from flushes in the middle of a stream.
stream("empty_stored_blocks", None, 6, chunks=[(b"before the flush " * 20, zlib.Z_SYNC_FLUSH),
                                            (b"", zlib.Z_FULL_FLUSH), (b"after " * 30, zlib.Z_FINISH)])
# Symbol counts growing like Fibonacci numbers: code lengths reach 15 bits.
fib = [1, 1]
while len(fib) < 26:
    fib.append(fib[-1] + fib[-2])
skewed = bytearray()
for sym, count in enumerate(fib):
    skewed += bytes([sym + 40]) * count
rng.shuffle(skewed)
raw = stream("longest_codes", bytes(skewed), 9, zlib.Z_HUFFMAN_ONLY)
assert max_code_length(raw) == 15
# zlib reaches back at most 32768 - 262 bytes.
block = rng.randbytes(32506)
stream("farthest_distance", block + block + block[:1000], 9)
write(os.path.join(DEFLATE, "manifest.txt"), "".join(n + "\n" for n in manifest).encode())

# ---- seeds for the fuzz targets: the small ones of the above, and small archives --

SEEDS = os.path.join(OUT, "seeds")
for name in manifest:
    with open(os.path.join(DEFLATE, name + ".raw"), "rb") as f:
        raw = f.read()
    if len(raw) <= 16384 and not name.startswith("small_l0_"):
        write(os.path.join(SEEDS, "inflate", name), raw)
SMALL_TREE = os.path.join(OUT, "seed_src")
small_names = ["top/readme.txt", "top/empty.txt", "top/\u00fcn\u00ef/\u65e5\u672c\u8a9e \u0444\u0430\u0439\u043b.txt"]
for name in small_names:
    write(os.path.join(SMALL_TREE, name), FILES[name])
write(os.path.join(SMALL_TREE, "top/bin/tool.bin"), binary(3000))
write(os.path.join(SMALL_TREE, "top/docs/guide.txt"), sdk_text(3000))
os.makedirs(os.path.join(SMALL_TREE, "top/empty_dir"))
os.makedirs(os.path.join(SEEDS, "zip"))
run("zip", "-r", "-X", "-q", "-fz", os.path.join(SEEDS, "zip", "infozip_zip64.zip"), "top", cwd=SMALL_TREE)
for name in ("py_root.zip", "py_unsafe.zip", "py_dot.zip", "windows_names.zip", "top_backslash.zip", "encrypted.zip",
             "overlap_inside.zip", "part_names.zip"):
    shutil.copy(os.path.join(OUT, name), os.path.join(SEEDS, "zip", name))
for level in (0, 6, 9):
    run("zip", "-r", "-X", "-q", f"-{level}", os.path.join(SEEDS, "zip", f"infozip_{level}.zip"), "top", cwd=SMALL_TREE)
with zipfile.ZipFile(os.path.join(SEEDS, "zip", "py_comment.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("top/a.txt", FILES["top/readme.txt"])
    z.comment = b"a comment"
os.makedirs(os.path.join(SEEDS, "sevenzip"))
shutil.copy(os.path.join(OUT, "unsafe.7z"), os.path.join(SEEDS, "sevenzip", "unsafe.7z"))
for name in ("many_small.7z", "noname.7z", "folder_crc.7z", "part_names.7z"):
    shutil.copy(os.path.join(OUT, name), os.path.join(SEEDS, "sevenzip", name))
for name, methods in SEVENZ.items():
    run("7zz", "a", "-bso0", "-mtm=off", *methods, os.path.join(SEEDS, "sevenzip", name), "top", cwd=SMALL_TREE)
run("7zz", "a", "-bso0", "-mtm=off", "-m0=BCJ", "-m1=LZMA2", os.path.join(SEEDS, "sevenzip", "bcj_lzma2.7z"), "top",
    cwd=SMALL_TREE)  # the chain toolchain archives use
write(os.path.join(SMALL_TREE, "top/docs/more.txt"), sdk_text(60_000))
run("7zz", "a", "-bso0", "-mtm=off", "-mmt=4", "-m0=LZMA2:d=64k:c=16k", os.path.join(SEEDS, "sevenzip", "threaded.7z"),
    "top", cwd=SMALL_TREE)  # several LZMA2 blocks, for the threaded decoder
shutil.rmtree(SMALL_TREE)
