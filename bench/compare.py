#!/usr/bin/env python3
"""Times whole commands against each other and prints the comparison line.

usage: compare.py [--until-line TEXT] NAME UNIT RUNS -- ours CMD... -- peer1 CMD... [-- peer2 CMD...]

Each command runs RUNS times, interleaved with the others so that they share
the machine's state; the figure for each is the median wall time in
milliseconds: until the command exits, or with --until-line until it first
prints a line starting with TEXT on standard output (it still has to exit
before the next run starts). The last line is
  NAME: ours <ms> ms, <peer1> <ms> ms, ratio <ours/peer1>[, <peer2> <ms> ms, ratio <ours/peer2>]
"""
import statistics
import subprocess
import sys
import time


def timed(cmd, until_line):
    """Milliseconds until the command exits, or until it prints until_line."""
    t0 = time.perf_counter()
    if not until_line:
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        return (time.perf_counter() - t0) * 1000.0
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE)
    seen = None
    for line in proc.stdout:
        if seen is None and line.decode(errors="replace").startswith(until_line):
            seen = (time.perf_counter() - t0) * 1000.0
    if proc.wait() != 0:
        raise subprocess.CalledProcessError(proc.returncode, cmd)
    if seen is None:
        raise RuntimeError("%s never printed %r" % (cmd[0], until_line))
    return seen


def main() -> int:
    args = sys.argv[1:]
    until_line = None
    if args[0] == "--until-line":
        until_line, args = args[1], args[2:]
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
        timed(cmd, until_line)
    for _ in range(runs):
        for i, cmd in enumerate(cmds):
            times[i].append(timed(cmd, until_line))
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
