#!/usr/bin/env bash
# startup: from process start to the first presented frame, under Xvfb: the
# launcher on a first start (the setup screen; it quits after one frame with
# VORLIX_QUIT_AFTER_FRAMES=1) against a minimal SDL program that opens the same
# window and presents once. Whole processes, exit included for both.
# Target: at most 2 times the minimal program.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
xvfb=""
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
read -r number <"$tmp/display"
mkdir -p "$tmp/run" "$tmp/home"
cp "$build/src/core/Vorlix Launcher" "$tmp/run/Vorlix Launcher"
export DISPLAY=":$number" SDL_AUDIODRIVER=dummy HOME="$tmp/home"
/usr/bin/python3 "$here/../compare.py" startup ms 15 \
  -- ours env VORLIX_QUIT_AFTER_FRAMES=1 "$tmp/run/Vorlix Launcher" \
  -- minimal-sdl "$build/bench/startup/bench_minimal_window"
