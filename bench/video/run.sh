#!/usr/bin/env bash
# video: the background clip played in real time for 10 s. Ours: the CPU
# time of the decoder thread (decoding, conversion to B, G, R, X, the frame
# copy); peer: the CPU time of `ffmpeg -threads 1 -i clip -f null -` decoding
# the same number of frames. Also prints our share of one core and the
# decoder's CPU time per frame (targets: ratio at most 1.3, at most 10 %),
# and, for reference, ffmpeg's CPU time when it too is paced to real time
# (-re): a decoder that sleeps between frames runs on cold caches and a
# slower clock, which costs it more per frame than a decoder running flat out.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
clip="$here/../../assets/video/background.mp4"
ours="$build/bench/video/bench_video"
/usr/bin/python3 - "$ours" "$clip" <<'PY'
import os, resource, subprocess, sys
ours, clip = sys.argv[1], sys.argv[2]
runs = []
for _ in range(3):
    out = subprocess.run([ours, clip, "10"], check=True, capture_output=True, text=True).stdout.split()
    runs.append((int(out[1]), float(out[3]), float(out[5])))
frames, cpu, wall = sorted(runs, key=lambda r: r[1])[1]  # the median run by CPU time
def ffmpeg_cpu_ms(extra, runs):
    times = []
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(["ffmpeg", "-v", "error", "-threads", "1"] + extra +
                       ["-i", clip, "-frames:v", str(frames), "-f", "null", "-"], check=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        times.append((after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000)
    return sorted(times)[len(times) // 2]
peer_ms = ffmpeg_cpu_ms([], 5)
paced_ms = ffmpeg_cpu_ms(["-re"], 1)
print(f"  ours: {frames} frames in {wall / 1000:.1f} s, decoder thread {cpu:.1f} ms CPU: "
      f"{100 * cpu / wall:.2f} % of one core, {cpu / frames:.3f} ms per frame")
print(f"  ffmpeg -threads 1: {peer_ms:.1f} ms CPU for the same frames ({peer_ms / frames:.3f} ms per frame)")
print(f"  ffmpeg -threads 1 -re (paced to real time): {paced_ms:.1f} ms CPU, ours / paced {cpu / paced_ms:.3f}")
print(f"video: ours {cpu:.1f} ms, ffmpeg {peer_ms:.1f} ms, ratio {cpu / peer_ms:.3f}")
PY
