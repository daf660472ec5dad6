#!/usr/bin/env bash
# install: a whole first install in headless mode from the fake release
# server (toolchain self-extractor of about 70 MB, padded with real binaries
# of this machine; SDL2 zip; the demo port), as a whole process, against the
# same work done by the tools in one run: `curl -o` of the three downloads,
# `7zz x` of the toolchain, `unzip` of SDL2 and the source, and `make` of the
# demo port (the tools have no ROM extractor: they copy the extractor's output
# of an earlier run, made outside the timing). Then the launcher's peak memory
# and the largest solid block of the toolchain archive (the 7z reader streams
# an LZMA or LZMA2 block through a bounded buffer, other blocks it holds whole).
# Before the totals, one line each for ours and the tools with the median
# time of each step (download, toolchain unpack, SDL2, source, extract,
# build, finish, and for ours the start before the first step:
# bench/install/steps.py), so the next gap shows.
# Target: ratio <= 1.15.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
data="$build/bench-data/install"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/vorlix-deps"
mkdir -p "$data"

# The padded releases (once), and a launcher build that pins their digests.
if [ ! -f "$data/releases/digests.txt" ] || ! grep -q "pad 300" "$data/releases/pad" 2>/dev/null; then
  echo "making the padded releases (once)"
  bash "$root/tests/support/build_fixture_tools.sh" "$cache"
  /usr/bin/python3 "$root/tests/support/make_releases.py" "$data/releases" --platform linux --make "$(command -v make)" \
    --sdl2-dll "$cache/fixture-tools/SDL2.dll" --stub-source "$root/tests/archive/sfx_stub.c" --pad-mb 300
  echo "pad 300" > "$data/releases/pad"
  rm -rf "$data/launcher-build"
fi
tc_sha=$(awk '$2 == "w64devkit-x64-2.12.0.7z.exe" {print $1}' "$data/releases/digests.txt")
sdl_sha=$(awk '$2 == "SDL2-devel-2.30.3-mingw.zip" {print $1}' "$data/releases/digests.txt")
lb="$data/launcher-build"
if [ ! -f "$lb/build.ninja" ]; then
  cmake -S "$root" -B "$lb" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLIX_TESTS=OFF \
    -DVORLIX_TOOLCHAIN_SHA256="$tc_sha" -DVORLIX_SDL2_SHA256="$sdl_sha" >/dev/null
fi
cmake --build "$lb" --target vorlix_launcher >/dev/null
launcher="$lb/src/core/Vorlix Launcher"
rom="$build/fixtures/test_rom.gba"
files="$data/releases/files"
tc="$files/w64devkit-x64-2.12.0.7z.exe"
echo "toolchain archive: $(du -m "$tc" | cut -f1) MB; $(7zz l -slt "$tc" | grep -c '^Path = w64devkit') entries"
echo "largest solid block: $(/usr/bin/python3 - "$tc" <<'PY'
import subprocess, sys
out = subprocess.run(["7zz", "l", "-slt", sys.argv[1]], capture_output=True, text=True).stdout
blocks, size = {}, 0
for line in out.splitlines():
    if line.startswith("Size = "):
        size = int(line[7:] or 0)
    if line.startswith("Block = ") and line[8:]:
        blocks[line[8:]] = blocks.get(line[8:], 0) + size
print("%.1f MB unpacked, the largest of %d blocks" % (max(blocks.values()) / 1048576, len(blocks)))
PY
)"

ports="$data/server.ports"
rm -f "$ports"
/usr/bin/python3 "$root/tests/support/release_server.py" --releases "$data/releases/releases.json" --port 0 \
  --port-file "$ports" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$ports" ] && break; sleep 0.05; done
base="http://127.0.0.1:$(awk '$1 == "http" {print $2}' "$ports")"

# The extractor's output for the tools' run, and the peak memory of one launcher run.
game="$data/ours/Tarvelo Vorlix"
rm -rf "$data/ours"
VORLIX_TEST_SERVER="$base" /usr/bin/time -f "peak_rss_kb %M" -o "$data/ours.rss" \
  "$launcher" --install --rom "$rom" --dir "$game" >/dev/null
rm -rf "$data/assets" && mkdir -p "$data/assets"
(cd "$game/launcher/source" && cp -r --parents graphics include sound "$data/assets/")
rss_kb=$(awk '/peak_rss_kb/ {print $2}' "$data/ours.rss")

cat > "$data/ours.sh" <<OURS
rm -rf "$data/ours"
VORLIX_TEST_SERVER="$base" "$launcher" --install --rom "$rom" --dir "$game" >/dev/null
OURS
cat > "$data/tools.sh" <<TOOLS
set -e
t="$data/tools"
#step clean
rm -rf "\$t" && mkdir -p "\$t/download" "\$t/toolchain" "\$t/unpacked"
#step download
curl -s -f -o "\$t/download/w64devkit.7z.exe" "$base/assets/w64devkit-x64-2.12.0.7z.exe"
#step toolchain
7zz x -bso0 -bsp0 -y -o"\$t/toolchain" "\$t/download/w64devkit.7z.exe" -x'!w64devkit/share/*' -x'!w64devkit/lib32/*' -x'!w64devkit/src/*'
#step source
curl -s -f -L -o "\$t/download/source.zip" "$base/repos/vorlix/tarvelo-vorlix/zipball/v1.2.0"
unzip -q "\$t/download/source.zip" -d "\$t/unpacked"
#step SDL2
curl -s -f -o "\$t/download/SDL2-devel-2.30.3-mingw.zip" "$base/assets/SDL2-devel-2.30.3-mingw.zip"
src=\$(echo "\$t"/unpacked/*)
mkdir -p "\$src/ext" && unzip -q "\$t/download/SDL2-devel-2.30.3-mingw.zip" -d "\$src/ext"
#step extract
src=\$(echo "\$t"/unpacked/*)
cp -r "$data/assets/." "\$src/"
#step build
src=\$(echo "\$t"/unpacked/*)
cd "\$src" && PATH="\$t/toolchain/w64devkit/bin:\$PATH" make PLATFORM=sdl_win32 CPU_ARCH=i386 PREFIX= VORLIX_PREBUILT_TOOLS=1 -k -j$(nproc) >/dev/null
TOOLS

cat > "$data/ours-steps.sh" <<OURS
rm -rf "$data/ours"
VORLIX_TEST_SERVER="$base" exec "$launcher" --install --rom "$rom" --dir "$game"
OURS

/usr/bin/python3 "$root/bench/install/steps.py" 3 "$data/ours-steps.sh" "$lb/src/core/Vorlix Launcher.log" "$data/tools.sh"
/usr/bin/python3 "$root/bench/compare.py" install ms 3 -- ours bash "$data/ours.sh" -- tools bash "$data/tools.sh" | tail -3
echo "install-memory: ours $((rss_kb / 1024)) MiB peak (the 7z reader streams the solid block; a large LZMA2 block decodes on as many threads as 328 MiB of its LZMA2 blocks and the pipe after them fill)"
