#!/usr/bin/env bash
# sha1: hashing the 16 MiB test ROM, whole process: ours (as the ROM check
# reads and hashes it) against sha1sum and openssl on the same file.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
rom="$build/fixtures/test_rom.gba"
ours="$build/bench/sha1/bench_sha1_file"
want=$(sha1sum "$rom" | cut -d' ' -f1)
got=$("$ours" "$rom" | cut -d' ' -f1)
[ "$want" = "$got" ] || { echo "digest mismatch: $got vs $want"; exit 1; }
if "$ours" --portable "$rom" >/dev/null; then :; fi
echo "routine: $(grep -q sha_ni /proc/cpuinfo && echo 'SHA instructions' || echo 'portable (no SHA instructions on this CPU)')"
/usr/bin/python3 "$here/../compare.py" sha1-openssl ms 30 -- ours "$ours" "$rom" -- openssl openssl dgst -sha1 "$rom" | tail -1
/usr/bin/python3 "$here/../compare.py" sha1 ms 30 -- ours "$ours" "$rom" -- sha1sum sha1sum "$rom"
