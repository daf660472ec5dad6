#!/usr/bin/env bash
# idle: the launcher's CPU use while it waits (idle.py says what each case
# is), natively and, for the Windows build, under Wine (idle-win-*; the Wine
# lock is held for those), each against its budget of percent of one core;
# and the peak resident memory on the PLAY tab with video on (memory).
#   run.sh BUILD [--native-only]
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
/usr/bin/python3 "$here/idle.py" "$build/src/core/Vorlix Launcher"
[ "${2:-}" = "--native-only" ] && exit 0
source "$root/scripts/bench_windows.sh"
win=$(bench_windows_tree "$root") || { echo "idle-win: the Windows build failed"; exit 1; }
cache="${XDG_CACHE_HOME:-$HOME/.cache}/vorlix-deps"
export WINEPREFIX="$cache/wine-x11"
# The lock scripts/test holds over its Wine runs: the prefix is theirs too.
flock "$cache/wine.lock" /usr/bin/python3 "$here/idle.py" "$win/src/core/Vorlix Launcher.exe" --wine \
  --cases idle-play,idle-play-still,idle-setup
