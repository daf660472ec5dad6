#!/usr/bin/env bash
# extract: one extractor run over the 20,000-line benchmark manifest, against
# a plain writer of the same output files (one write per file). Each side runs
# in its own process, alternately, into an emptied folder; medians of 7 runs.
# Also reports the run's peak memory against its budget: the ROM, manifest,
# fields.bin and the decompressed blocks, plus 8 MB.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
BIN=$BUILD/bench/extract/bench_extract
ROM=$BUILD/fixtures/test_rom.gba
DATA=$BUILD/bench-data/extract/data
WORK=$BUILD/bench-work/extract
RUNS=7

rm -rf "$WORK"
mkdir -p "$WORK"
"$BIN" ours "$ROM" "$DATA" "$WORK/ref" >/dev/null   # the reference output; warms the caches
for _ in $(seq "$RUNS"); do
  rm -rf "$WORK/out" && mkdir -p "$WORK/out"
  "$BIN" ours "$ROM" "$DATA" "$WORK/out" >>"$WORK/ours.txt"
  rm -rf "$WORK/out" && mkdir -p "$WORK/out"
  "$BIN" baseline "$WORK/ref" "$DATA" "$WORK/out" >>"$WORK/baseline.txt"
done
diff -rq "$WORK/ref" "$WORK/out" >/dev/null || echo "extract: warning: the baseline's files differ from ours"

median() { awk '{print $2}' "$1" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ours_ms=$(median "$WORK/ours.txt")
base_ms=$(median "$WORK/baseline.txt")
files=$(awk '{print $6}' "$WORK/baseline.txt" | head -1)
peak_kb=$(awk '{print $4}' "$WORK/ours.txt" | sort -n | tail -1)
read -r _ budget_kb _ rom_kb _ manifest_kb _ fields_kb _ blocks_kb _ block_count < <("$BIN" budget "$ROM" "$DATA")
rm -rf "$WORK/out" "$WORK/ref"

mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
echo "extract: $(grep -c '' "$DATA/manifest.txt") manifest lines, $files files, $block_count compressed blocks; times are medians of $RUNS runs"
echo "extract peak memory: ours $(mib "$peak_kb") MiB, budget $(mib "$budget_kb") MiB" \
     "(ROM $(mib "$rom_kb") + manifest $(mib "$manifest_kb") + fields.bin $(mib "$fields_kb") + blocks $(mib "$blocks_kb") + 8)"
awk -v a="$ours_ms" -v b="$base_ms" 'BEGIN {printf "extract: ours %.1f ms, baseline %.1f ms, ratio %.2f\n", a, b, a / b}'
