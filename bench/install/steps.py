#!/usr/bin/python3
"""Where a first install's time goes, step by step, for ours and for the tools.

usage: steps.py RUNS OURS_SCRIPT LOG_FILE TOOLS_SCRIPT

OURS_SCRIPT runs the launcher's headless install (its standard output comes
here); the step boundaries are the moments the launcher prints a step line
("[2/5] ...") or writes a line to its job log (LOG_FILE, watched every 2 ms):
"Unpacking the compiler" and "Downloading SDL2" split the first step, and
"start" is the time before it (the program's start and the release listing).
TOOLS_SCRIPT is the tools' shell script; each of its lines that starts with
"#step NAME" names the step of the commands after it (the lines before the
first one are run before each step), each step timed on its own, in the
script's order; a step of another name than those printed ("clean") is run
but not shown. Each side runs RUNS times; the figures are the medians, one line each:
  install-steps ours: start <ms>, download <ms>, toolchain <ms>, SDL2 <ms>, source <ms>, extract <ms>, build <ms>, finish <ms>
  install-steps tools: ...
"""
import os
import statistics
import subprocess
import sys
import threading
import time

STEPS = ["start", "download", "toolchain", "SDL2", "source", "extract", "build", "finish"]


def ours_once(script, log_file):
    marks = {}
    start = time.monotonic()
    try:
        os.remove(log_file)
    except FileNotFoundError:
        pass
    done = threading.Event()

    def watch_log():
        seen = 0
        while not done.is_set():
            try:
                with open(log_file, "rb") as f:
                    lines = f.read().split(b"\n")
            except FileNotFoundError:
                lines = []
            for line in lines[seen:-1]:
                now = time.monotonic()
                if line.startswith(b"Unpacking the compiler"):
                    marks.setdefault("toolchain", now)
                elif line.startswith(b"Downloading SDL2"):
                    marks.setdefault("SDL2", now)
            seen = max(seen, len(lines) - 1)
            time.sleep(0.002)

    watcher = threading.Thread(target=watch_log)
    watcher.start()
    proc = subprocess.Popen(["bash", script], stdout=subprocess.PIPE)
    for raw in proc.stdout:
        line, now = raw.decode(errors="replace"), time.monotonic()
        for index, step in ((1, "download"), (2, "source"), (3, "extract"), (4, "build"), (5, "finish")):
            if line.startswith(f"[{index}/"):
                marks.setdefault(step, now)
    proc.wait()
    end = time.monotonic()
    done.set()
    watcher.join()
    if proc.returncode != 0:
        sys.exit(f"the install failed ({proc.returncode})")
    marks["start"] = start
    marks.setdefault("download", start)
    order = [marks.get(step) for step in STEPS] + [end]
    # A step that left no mark (nothing to do) takes no time.
    for i in range(len(order) - 2, -1, -1):
        if order[i] is None:
            order[i] = order[i + 1]
    return {step: (order[i + 1] - order[i]) * 1000 for i, step in enumerate(STEPS)}


def tools_once(script):
    lines = open(script).read().splitlines()
    prologue, steps, current = [], {}, None
    for line in lines:
        if line.startswith("#step "):
            current = line[6:].strip()
            steps[current] = []
        elif current is None:
            prologue.append(line)
        else:
            steps[current].append(line)
    times = {}
    for step, body in steps.items():  # each step on its own, after the prologue
        t0 = time.monotonic()
        subprocess.run(["bash", "-c", "\n".join(prologue + body)], check=True)
        times[step] = (time.monotonic() - t0) * 1000
    return {step: times.get(step, 0.0) for step in STEPS}


def main():
    runs, ours_script, log_file, tools_script = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    ours, tools = [], []
    for _ in range(runs):
        ours.append(ours_once(ours_script, log_file))
        tools.append(tools_once(tools_script))
    for label, results in (("ours", ours), ("tools", tools)):
        figures = ", ".join(f"{step} {statistics.median(r[step] for r in results):.0f} ms" for step in STEPS)
        print(f"install-steps {label}: {figures}")


main()
