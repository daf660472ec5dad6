#!/usr/bin/env bash
# screens: CPU time of one frame of each screen at 960 x 540 and 1920 x 1080 on
# the software renderer with warm caches, against the renderer's floor (clear
# and present), both timed after the launcher's pacing wait.
# Each line says its budget (times the floor). ONLY: just the lines whose
# name holds it.
#   run.sh BUILD [ONLY]
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VORLIX_FIXTURES="$build/fixtures" \
  "$build/bench/screens/bench_screens" "$tmp" 120 "${2:-}"
