#!/usr/bin/env python3
"""idle: what the launcher costs while it waits for the player, under Xvfb
with music on: CPU (user + system time) of its whole process tree over the
wall time, in percent of one core, over SECONDS per run, the median of RUNS
runs. Each case starts a fresh launcher in a folder of its own:

  idle-play        installed, the PLAY tab, video on
  idle-play-still  installed, the PLAY tab, video off
  idle-setup       not installed, the setup screen, video on
  idle-game        installed, while the game runs (a stand-in that sleeps)
  memory           peak resident memory (VmHWM) of the idle-play launcher, MB

An installed launcher is started once before each run (it draws one frame
and quits), as a player's has been. The peer of each line is its budget; under Wine (--wine, the Windows build)
the lines are called idle-win-* and the process tree is every process of the
Wine prefix (wineserver and Wine's own services included):

  idle-play: ours <p> %, budget 15.0 %, ratio <p/15>

  idle.py LAUNCHER [--wine] [--seconds S] [--runs N] [--cases a,b,...]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")

# case: (installed, video, budget natively, budget under Wine)
CASES = {
    "idle-play": (True, True, 15.0, 20.0),
    "idle-play-still": (True, False, 1.0, 10.0),
    "idle-setup": (False, True, 15.0, 20.0),
    "idle-game": (True, True, 1.0, 1.0),
}
MEMORY_BUDGET_MB = 100.0


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def stat_fields(pid):
    text = read("/proc/%d/stat" % pid).decode(errors="replace")
    return text.rsplit(")", 1)[1].split() if ")" in text else None


def tree(root_pid, wine_prefix):
    """The launcher's processes: its descendants, or under Wine every process of the prefix."""
    pids = [int(n) for n in os.listdir("/proc") if n.isdigit()]
    if wine_prefix:
        mark = ("WINEPREFIX=" + wine_prefix).encode()
        return [p for p in pids if mark in read("/proc/%d/environ" % p).split(b"\0")]
    parent = {}
    for p in pids:
        f = stat_fields(p)
        if f:
            parent[p] = int(f[1])
    found = {root_pid}
    grew = True
    while grew:
        grew = False
        for p, pp in parent.items():
            if pp in found and p not in found:
                found.add(p)
                grew = True
    return sorted(found)


def cpu_seconds(pids):
    total = 0.0
    for p in pids:
        f = stat_fields(p)
        if f:
            total += (int(f[11]) + int(f[12])) / TICKS  # utime, stime
    return total


def measure(root_pid, wine_prefix, seconds):
    """Percent of one core over the run; processes that come or go during it count for their share."""
    before = {p: cpu_seconds([p]) for p in tree(root_pid, wine_prefix)}
    t0 = time.monotonic()
    time.sleep(seconds)
    after = {p: cpu_seconds([p]) for p in tree(root_pid, wine_prefix)}
    wall = time.monotonic() - t0
    used = sum(after[p] - before.get(p, 0.0) for p in after)
    return 100.0 * used / wall


def peak_rss_mb(root_pid, wine_prefix):
    pids = tree(root_pid, wine_prefix)
    best = 0
    for p in pids:
        for line in read("/proc/%d/status" % p).decode(errors="replace").splitlines():
            if line.startswith("VmHWM:"):
                best = max(best, int(line.split()[1]))
    return best / 1024.0


def xdotool(env, *args):
    return subprocess.run(["xdotool"] + list(args), env=env, capture_output=True, text=True).stdout


def wait_window(env, bound_s=60):
    end = time.monotonic() + bound_s
    while time.monotonic() < end:
        ids = xdotool(env, "search", "--onlyvisible", "--name", "^Tarvelo Vorlix$").split()
        if ids:
            return ids[0]
        time.sleep(0.2)
    return None


def game_pids(folder, wine_prefix):
    """The stand-in game: a process working in the folder that is not the launcher."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        cmd = read("/proc/%s/cmdline" % name)
        if b"sleep" in cmd and b"120" in cmd:
            try:
                if os.path.realpath(os.readlink("/proc/%s/cwd" % name)) == os.path.realpath(folder):
                    found.append(int(name))
            except OSError:
                pass
    return found


def run_case(launcher, case, args, display):
    installed, video, _, _ = CASES[case]
    work = tempfile.mkdtemp(prefix="vorlix-idle-")
    proc = None
    try:
        os.makedirs(os.path.join(work, "launcher"))
        if installed:
            with open(os.path.join(work, "launcher", "launcher.cfg"), "w") as f:
                f.write("installed=1\nversion=1.0.0\nmusic=1\nvideo=%d\ncheck_updates=0\n" % (1 if video else 0))
        game = os.path.join(work, "Tarvelo Vorlix.exe")  # the name on both builds
        with open(game, "w") as f:
            f.write("#!/bin/sh\nexec sleep 120\n")
        os.chmod(game, 0o755)
        exe = os.path.join(work, "Vorlix Launcher" + (".exe" if args.wine else ""))
        shutil.copy2(launcher, exe)
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", HOME=work)
        for k in ("LIBGL_ALWAYS_SOFTWARE", "SDL_RENDER_DRIVER", "SDL_VIDEODRIVER"):
            env.pop(k, None)
        prefix = None
        if args.wine:
            prefix = args.wine_prefix
            env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
            cmd = ["wine", exe]
        else:
            cmd = [exe]
        if installed:
            # As a player's launcher: started before, so what it found out about
            # the renderer is remembered in launcher.cfg.
            subprocess.run(cmd, cwd=work, env=dict(env, VORLIX_QUIT_AFTER_FRAMES="1"), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=120)
        proc = subprocess.Popen(cmd, cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        win = wait_window(env)
        if not win:
            raise RuntimeError("the launcher's window did not appear")
        time.sleep(3)  # past start-up
        if case == "idle-game":
            if args.wine:
                return None  # a Windows program can't start the shell stand-in
            geo = dict(l.split("=") for l in xdotool(env, "getwindowgeometry", "--shell", win).split())
            s = int(geo["WIDTH"]) / 960.0
            x, y = int(int(geo["X"]) + 774 * s), int(int(geo["Y"]) + 279 * s)  # PLAY
            xdotool(env, "mousemove", str(x), str(y), "click", "1", "mousemove", "0", "0")
            end = time.monotonic() + 30
            while not game_pids(work, prefix) and time.monotonic() < end:
                time.sleep(0.1)
            if not game_pids(work, prefix):
                raise RuntimeError("the game did not start")
            time.sleep(1)
        value = measure(proc.pid, prefix, args.seconds)
        rss = peak_rss_mb(proc.pid, prefix) if case == "idle-play" else None
        return value, rss
    finally:
        if proc:
            proc.terminate()
            try:
                proc.wait(20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        for pid in game_pids(work, None):
            try:
                os.kill(pid, 15)  # the stand-in game we started
            except OSError:
                pass
        if args.wine:
            subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=args.wine_prefix),
                           capture_output=True, timeout=60)
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("launcher")
    ap.add_argument("--wine", action="store_true")
    ap.add_argument("--wine-prefix", default=os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.join(os.environ["HOME"], ".cache"), "vorlix-deps", "wine-x11"))
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cases", default=",".join(CASES))
    args = ap.parse_args()
    cases = [c for c in args.cases.split(",") if c]
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    display = ":" + os.read(r, 16).decode().strip()
    os.close(r)
    lines = []
    try:
        for case in cases:
            values, rss = [], []
            for _ in range(args.runs):
                got = run_case(args.launcher, case, args, display)
                if got is None:
                    break
                values.append(got[0])
                if got[1] is not None:
                    rss.append(got[1])
            if not values:
                continue
            name = case.replace("idle-", "idle-win-") if args.wine else case
            budget = CASES[case][3 if args.wine else 2]
            med = statistics.median(values)
            print("  %s: %s %%" % (name, ", ".join("%.2f" % v for v in values)))
            lines.append("%s: ours %.2f %%, budget %.1f %%, ratio %.2f" % (name, med, budget, med / budget))
            if rss:
                m = statistics.median(rss)
                mem = "memory-win" if args.wine else "memory"
                print("  %s: %s MB" % (mem, ", ".join("%.1f" % v for v in rss)))
                lines.append("%s: ours %.1f MB, budget %.1f MB, ratio %.2f" % (mem, m, MEMORY_BUDGET_MB,
                                                                           m / MEMORY_BUDGET_MB))
    finally:
        xvfb.terminate()
        xvfb.wait()
    for line in lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
