#!/usr/bin/env bash
# frame: CPU time of the gallery frame with warm caches on the software
# renderer at 960 x 540 and 1920 x 1080, against a frame that only clears and
# presents; and the cost of one 26-pixel glyph atlas against that floor.
set -euo pipefail
build=$1
SDL_VIDEODRIVER=offscreen "$build/bench/frame/bench_frame"
