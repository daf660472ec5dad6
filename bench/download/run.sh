#!/usr/bin/env bash
# download: http_get of a 200 MB body into a file, whole process, against
# `curl -s -o` of the same address in the same run; first from the release
# server of the tests (Python), then from a small C++ server, in case Python
# is what limits both. Then the client's peak memory while it downloads
# against an empty download.
# Targets: ratio <= 1.05; peak memory under 16 MiB above the empty run.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
ours="$build/bench/download/bench_download"
data="$build/bench-data/download"
mkdir -p "$data"
size=$((200 * 1024 * 1024))
out="$data/body.bin"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -f "$out"; }
trap cleanup EXIT

# start_server NAME CMD... : starts it, waits for its "http PORT" line, sets port.
start_server() {
  local fifo="$data/$1.port"; shift
  rm -f "$fifo"
  "$@" >"$fifo" &
  pids+=($!)
  for _ in $(seq 100); do
    port=$(awk '/^http /{print $2}' "$fifo" 2>/dev/null || true)
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  echo "server did not start: $*"; exit 1
}

start_server python /usr/bin/python3 "$root/tests/support/release_server.py" --port 0
py_url="http://127.0.0.1:$port/blob/$size"
start_server cpp "$build/bench/download/bench_blob_server"
cpp_url="http://127.0.0.1:$port/blob/$size"

"$ours" "$py_url" "$out" 2>/dev/null
[ "$(stat -c %s "$out")" -eq "$size" ] || { echo "short download"; exit 1; }
cmp -s "$out" <(head -c "$size" < <(/usr/bin/python3 -c "
import sys
unit = bytes(range(256)) * 4096
w = sys.stdout.buffer
for _ in range($size // len(unit)): w.write(unit)")) || { echo "download differs from the served bytes"; exit 1; }

rss() { "$ours" --memory "$1" "$out" 2>&1 >/dev/null | awk '/peak_rss_kb/ {print $2}'; }
full_kb=$(rss "$cpp_url")
empty_kb=$(rss "http://127.0.0.1:$port/blob/0")
echo "peak memory: $full_kb KiB downloading 200 MB, $empty_kb KiB for an empty body, $(( (full_kb - empty_kb) / 1024 )) MiB above"

/usr/bin/python3 "$here/../compare.py" download-cpp-server ms 7 \
  -- ours "$ours" "$cpp_url" "$out" -- curl curl -s -o "$out" "$cpp_url"
/usr/bin/python3 - "$full_kb" "$empty_kb" <<'PY'
import sys
full, empty = int(sys.argv[1]), int(sys.argv[2])
print(f"download-memory: ours {full} KiB, empty-run {empty} KiB, ratio {full / empty:.3f}")
PY
/usr/bin/python3 "$here/../compare.py" download ms 7 \
  -- ours "$ours" "$py_url" "$out" -- curl curl -s -o "$out" "$py_url"
