#!/usr/bin/python3
"""Times whole extraction commands against each other, each into an empty
destination folder made afresh (and not timed) before every run.

usage: extract_compare.py NAME RUNS DEST -- ours CMD... -- peer CMD... [-- peer2 CMD...]

Runs are interleaved so that the commands share the machine's state, after
one warm-up run each. The figure is the median wall time in milliseconds.
The last lines are one per peer:
  NAME: ours <ms> ms, <peer> <ms> ms, ratio <ours/peer>
  NAME-<peer2>: ours <ms> ms, <peer2> <ms> ms, ratio <ours/peer2>
"""
import shutil
import statistics
import subprocess
import sys
import time

name, runs, dest = sys.argv[1], int(sys.argv[2]), sys.argv[3]
groups = []
for a in sys.argv[4:]:
    if a == "--":
        groups.append([])
    else:
        groups[-1].append(a)
labels = [g[0] for g in groups]
cmds = [g[1:] for g in groups]


def run(cmd):
    shutil.rmtree(dest, ignore_errors=True)
    subprocess.run(["mkdir", "-p", dest], check=True)
    subprocess.run(["sync"], check=True)
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - t0) * 1000.0


times = [[] for _ in cmds]
for cmd in cmds:
    run(cmd)
for _ in range(runs):
    for i, cmd in enumerate(cmds):
        times[i].append(run(cmd))
shutil.rmtree(dest, ignore_errors=True)
med = [statistics.median(t) for t in times]
for label, t in zip(labels, times):
    print(f"  {label}: median {statistics.median(t):.0f} ms, min {min(t):.0f} ms over {len(t)} runs")
for i in range(len(cmds) - 1, 0, -1):
    line = name if i == 1 else f"{name}-{labels[i]}"
    print(f"{line}: ours {med[0]:.0f} ms, {labels[i]} {med[i]:.0f} ms, ratio {med[0] / med[i]:.3f}")
