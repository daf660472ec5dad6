#!/usr/bin/env bash
# 7z: sevenzip_extract of a 7z archive of about 200 MB (BCJ + LZMA2, as
# toolchain archives are made) holding this machine's own programs and
# libraries, as a whole process, against `7zz x -mmt1` (one thread) and, in
# the line "7z-mt", against `7zz x` with its default threads ("mt"), on the
# same archive. Targets: ratio <= 0.6 against one thread, <= 1.0 against
# 7-Zip's threads; peak memory <= 400 MiB. 7-Zip's threads take far more
# than that (each holds a whole LZMA2 block of output, 128 MiB here), so the
# line "7z-mt400" is against `7zz x -mmt=N` with the most threads whose peak
# stays within 400 MiB, found by measuring (`-mmemuse=400m` instead makes
# 7-Zip decode on one thread).
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
data="$build/bench-data/7z"
archive="$data/binaries.7z"
dest="$data/out"
ours="$build/bench/7z/bench_7z"
mkdir -p "$data"
if [ ! -f "$archive" ]; then
  echo "making $archive (once; a few minutes)"
  # ELF files of the library and program folders, up to 1170 MB: LZMA2 packs them about 6:1, to some 200 MB.
  /usr/bin/python3 - "$data/list.txt" <<'PY'
import os, sys
LIMIT = 1_170_000_000
picked, seen, total = [], set(), 0

def elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False

for root in ("/usr/lib/x86_64-linux-gnu", "/usr/bin", "/usr/libexec", "/usr/lib"):
    for base, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(base, name)
            if total >= LIMIT or path in seen or os.path.islink(path) or not os.path.isfile(path) or not elf(path):
                continue
            seen.add(path)
            picked.append(path[1:])
            total += os.path.getsize(path)
with open(sys.argv[1], "w") as f:
    f.write("".join(p + "\n" for p in picked))
print(f"{len(picked)} files, {total / 1e6:.0f} MB")
PY
  (cd / && 7zz a -bso0 -bsp0 -t7z -m0=BCJ -m1=LZMA2 -mx=5 -mmt=on "$archive.part" "@$data/list.txt") && mv "$archive.part" "$archive"
fi
echo "archive: $(du -m "$archive" | cut -f1) MB, $(7zz l "$archive" | tail -1)"

rm -rf "$dest" && mkdir -p "$dest"
rss_kb=$("$ours" "$archive" "$dest" 2>&1 >/dev/null | awk '/peak_rss_kb/ {print $2}')
rm -rf "$dest"
echo "ours: peak memory $((rss_kb / 1024)) MiB (a streamed block costs its buffers; on the threaded decoder, threads x LZMA2 blocks and the pipe after them)"

# 7zz's peak memory with -mmt=N, in KiB.
peak_7zz() {
  rm -rf "$dest" && mkdir -p "$dest"
  /usr/bin/time -f "%M" -o "$data/7zz.rss" 7zz x "-mmt=$1" -y -bso0 -bsp0 "-o$dest" "$archive" >/dev/null
  rm -rf "$dest"
  cat "$data/7zz.rss"
}
mt400=1
for n in $(seq 2 "$(nproc)"); do
  kb=$(peak_7zz "$n")
  [ "$kb" -le $((400 * 1024)) ] || break
  mt400=$n
  mt400_kb=$kb
done
echo "7zz within 400 MiB: -mmt=$mt400${mt400_kb:+, peak $((mt400_kb / 1024)) MiB}"

/usr/bin/python3 "$here/../unzip/extract_compare.py" 7z 3 "$dest" \
  -- ours "$ours" "$archive" "$dest" \
  -- 7zz 7zz x -mmt1 -y -bso0 -bsp0 "-o$dest" "$archive" \
  -- mt 7zz x -y -bso0 -bsp0 "-o$dest" "$archive" \
  -- mt400 7zz x "-mmt=$mt400" -y -bso0 -bsp0 "-o$dest" "$archive"
