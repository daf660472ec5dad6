#!/usr/bin/env bash
# sha256: hashing a 128 MiB file, whole process: ours (in the 64 KiB pieces
# a download hands over) against sha256sum and openssl on the same file, and
# our portable routine against sha256sum for reference.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
data="$build/bench-data/sha256/data.bin"
ours="$build/bench/sha256/bench_sha256_file"
if [ ! -f "$data" ]; then
  mkdir -p "$(dirname "$data")"
  head -c 134217728 /dev/urandom > "$data.part" && mv "$data.part" "$data"
fi
want=$(sha256sum "$data" | cut -d' ' -f1)
for mode in "" --portable; do
  got=$("$ours" $mode "$data" | cut -d' ' -f1)
  [ "$want" = "$got" ] || { echo "digest mismatch ($mode): $got vs $want"; exit 1; }
done
echo "routine: $(grep -q sha_ni /proc/cpuinfo && echo 'SHA instructions' || echo 'portable (no SHA instructions on this CPU)')"
/usr/bin/python3 "$here/../compare.py" sha256-portable ms 10 -- ours "$ours" --portable "$data" -- sha256sum sha256sum "$data" | tail -1
/usr/bin/python3 "$here/../compare.py" sha256-sha256sum ms 10 -- ours "$ours" "$data" -- sha256sum sha256sum "$data" | tail -1
/usr/bin/python3 "$here/../compare.py" sha256 ms 10 -- ours "$ours" "$data" -- openssl openssl dgst -sha256 "$data"
