#!/usr/bin/env bash
# screens: CPU time of one frame of each screen at 1920 x 1080 on the software
# renderer with warm caches, against the renderer's floor (clear and present).
# Target: every screen at most 3 times the floor.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VORLIX_FIXTURES="$build/fixtures" \
  "$build/bench/screens/bench_screens" "$tmp" 120
