#!/usr/bin/env bash
# unzip: zip_extract of an Info-ZIP archive of /usr/include (a real source
# tree, thousands of files), as a whole process, against `unzip -o -q` and
# `bsdtar -xf` on the same archive; then the peak memory of zip_extract
# against its bound, twice the largest entry plus 4 MB.
# Targets: ratio <= 1.0 against unzip; memory ratio <= 1.0.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
data="$build/bench-data/unzip"
archive="$data/usr_include.zip"
dest="$data/out"
ours="$build/bench/unzip/bench_unzip"
mkdir -p "$data"
if [ ! -f "$archive" ]; then
  echo "making $archive (once)"
  (cd /usr && zip -r -q -X "$archive.part" include) && mv "$archive.part" "$archive"
fi
read -r entries largest < <(/usr/bin/python3 -c "import sys, zipfile
z = zipfile.ZipFile(sys.argv[1]).infolist()
print(len(z), max(i.file_size for i in z))" "$archive")
echo "archive: $(du -m "$archive" | cut -f1) MB, $entries entries, largest entry $largest bytes"

rm -rf "$dest" && mkdir -p "$dest"
rss_kb=$("$ours" "$archive" "$dest" 2>&1 >/dev/null | awk '/peak_rss_kb/ {print $2}')
rm -rf "$dest"

/usr/bin/python3 "$here/extract_compare.py" unzip 5 "$dest" \
  -- ours "$ours" "$archive" "$dest" \
  -- unzip unzip -o -q "$archive" -d "$dest" \
  -- bsdtar bsdtar -xf "$archive" -C "$dest"
awk -v rss="$rss_kb" -v largest="$largest" 'BEGIN {
  ours = rss / 1024; bound = (2 * largest + 4 * 1048576) / 1048576
  printf "unzip-memory: ours %.1f MiB, bound %.1f MiB, ratio %.3f\n", ours, bound, ours / bound }'
