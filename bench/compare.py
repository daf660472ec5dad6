#!/usr/bin/env python3
"""Times whole commands against each other and prints the comparison line.

usage: compare.py NAME UNIT RUNS -- ours CMD... -- peer1 CMD... [-- peer2 CMD...]

Each command runs RUNS times, interleaved with the others so that they share
the machine's state; the figure for each is the median wall time in
milliseconds. The last line is
  NAME: ours <ms> ms, <peer1> <ms> ms, ratio <ours/peer1>[, <peer2> <ms> ms, ratio <ours/peer2>]
"""
import statistics
import subprocess
import sys
import time


def main() -> int:
    args = sys.argv[1:]
    name, unit, runs = args[0], args[1], int(args[2])
    groups, cur = [], None
    for a in args[3:]:
        if a == "--":
            cur = []
            groups.append(cur)
        else:
            cur.append(a)
    labels = [g[0] for g in groups]
    cmds = [g[1:] for g in groups]
    times = [[] for _ in cmds]
    for cmd in cmds:  # one warm-up run each
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    for _ in range(runs):
        for i, cmd in enumerate(cmds):
            t0 = time.perf_counter()
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
            times[i].append((time.perf_counter() - t0) * 1000.0)
    med = [statistics.median(t) for t in times]
    for label, t in zip(labels, times):
        print(f"  {label}: median {statistics.median(t):.2f} ms, min {min(t):.2f} ms over {len(t)} runs")
    parts = [f"{labels[0]} {med[0]:.2f} {unit}"]
    for label, m in zip(labels[1:], med[1:]):
        parts.append(f"{label} {m:.2f} {unit}, ratio {med[0] / m:.3f}")
    print(f"{name}: " + ", ".join(parts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
