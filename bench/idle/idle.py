#!/usr/bin/env python3
"""idle: what the launcher costs while it waits for the player, under Xvfb
with music on: CPU (user + system time) of its whole process tree over the
wall time, in percent of one core, over SECONDS per run, the median of RUNS
runs. Each case starts a fresh launcher in a folder of its own:

  idle-play        installed, the PLAY tab, video on
  idle-play-still  installed, the PLAY tab, video off
  idle-setup       not installed, the setup screen, video on
  idle-game        installed, while the game runs (a stand-in that sleeps)
  idle-progress    not installed, video on: INSTALL pressed, measured while the
                   build step prints 100 lines a second, SHOW DETAILS pressed so
                   the output is drawn (natively only; below); the same with
                   the output hidden is printed beside it
  memory           peak resident memory (VmHWM) of the idle-play launcher, MB
                   (under Wine printed without a budget: Wine's own libraries
                   and its video decoder are in the process)

An installed launcher is started once before each run (it draws one frame
and quits), as a player's has been. The peer of each line is its budget; under Wine (--wine, the Windows build)
the lines are called idle-win-* and the process tree is every process of the
Wine prefix (wineserver and Wine's own services included):

  idle-play: ours <p> %, budget 15.0 %, ratio <p/15>

idle-progress runs a real install against the fake release server
(tests/support/release_server.py) with the demo releases of the build tree
(fixtures/releases; the bench tree is configured with tests, so the launcher
takes VORLIX_TEST_SERVER): release 1.0.0's port with a makefile whose first
prerequisite is a stand-in for a chatty compiler, tools/chatter.py printing
100 lines a second. What counts is the launcher's process tree without the
build: every process under the toolchain's make (make itself, the stand-in,
the compilers) is left out, so the line is the launcher's own cost of
reading, keeping and drawing the build's output. The stand-in's own CPU is
printed beside it.

  idle.py LAUNCHER [--wine] [--seconds S] [--runs N] [--cases a,b,...]
          [--releases DIR] [--rom ROM]   (default: the build tree's fixtures)
          [--threads]   (each run's busiest threads: process, thread, percent)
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
    "idle-progress": (False, True, 25.0, None),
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


def thread_seconds(pids):
    """{(pid, tid): (process name, thread name, CPU seconds)} of every thread of the processes."""
    out = {}
    for p in pids:
        try:
            tids = [int(t) for t in os.listdir("/proc/%d/task" % p)]
        except OSError:
            continue
        pname = read("/proc/%d/comm" % p).decode(errors="replace").strip()
        for t in tids:
            text = read("/proc/%d/task/%d/stat" % (p, t)).decode(errors="replace")
            if ")" not in text:
                continue
            f = text.rsplit(")", 1)[1].split()
            tname = read("/proc/%d/task/%d/comm" % (p, t)).decode(errors="replace").strip()
            out[(p, t)] = (pname, tname, (int(f[11]) + int(f[12])) / TICKS)
    return out


def print_threads(before, after, wall, top=12):
    """The threads that used the most over the run, percent of one core each."""
    rows = []
    for key, (pname, tname, sec) in after.items():
        used = sec - (before[key][2] if key in before else 0.0)
        if used > 0:
            rows.append((100.0 * used / wall, pname, key[0], tname, key[1]))
    rows.sort(reverse=True)
    for pct, pname, pid, tname, tid in rows[:top]:
        print("    %6.2f %%  %s[%d] thread %s[%d]" % (pct, pname, pid, tname, tid))
    print("    %6.2f %%  in %d threads" % (sum(r[0] for r in rows), len(rows)))


def measure(root_pid, wine_prefix, seconds, threads=False):
    """Percent of one core over the run; processes that come or go during it count for their share.
    With threads, the busiest threads are printed as well."""
    pids = tree(root_pid, wine_prefix)
    before = {p: cpu_seconds([p]) for p in pids}
    tbefore = thread_seconds(pids) if threads else None
    t0 = time.monotonic()
    time.sleep(seconds)
    pids = tree(root_pid, wine_prefix)
    after = {p: cpu_seconds([p]) for p in pids}
    tafter = thread_seconds(pids) if threads else None
    wall = time.monotonic() - t0
    used = sum(after[p] - before.get(p, 0.0) for p in after)
    if threads:
        print_threads(tbefore, tafter, wall)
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


def stop(proc):
    """Ends a process we started (if any): asked first, killed after 20 s."""
    if not proc:
        return
    proc.terminate()
    try:
        proc.wait(20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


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
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
        for k in ("LIBGL_ALWAYS_SOFTWARE", "SDL_RENDER_DRIVER", "SDL_VIDEODRIVER"):
            env.pop(k, None)
        prefix = None
        if args.wine:
            # HOME stays: Wine points the prefix's Desktop and other user folders at
            # HOME's, and a run's own HOME is gone after it (the tests' prefix too).
            prefix = args.wine_prefix
            env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d")
            cmd = ["wine", exe]
        else:
            env["HOME"] = work  # the launcher's desktop entries land in the run's own home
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
        value = measure(proc.pid, prefix, args.seconds, args.threads)
        rss = peak_rss_mb(proc.pid, prefix) if case == "idle-play" else None
        return value, rss
    finally:
        stop(proc)
        for pid in game_pids(work, None):
            try:
                os.kill(pid, 15)  # the stand-in game we started
            except OSError:
                pass
        if args.wine:
            subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=args.wine_prefix),
                           capture_output=True, timeout=60)
        shutil.rmtree(work, ignore_errors=True)


# ---- idle-progress: a real install whose build prints 100 lines a second ----------------

CHATTER_RATE = 100  # lines a second
CHATTER = r"""# A stand-in for a compiler that talks: RATE lines a second for SECONDS.
import sys, time
rate, seconds = int(sys.argv[1]), float(sys.argv[2])
start = time.monotonic()
i = 0
while time.monotonic() - start < seconds:
    i += 1
    print("cc -O2 -Wall -Iinclude -Isrc -c -o build/unit%05d.o src/unit%05d.c  [%d]" % (i, i, i), flush=True)
    time.sleep(max(0.0, start + i / rate - time.monotonic()))
"""


def chatty_source(source_zip, out_zip, seconds):
    """The port's source zip with tools/chatter.py as the first prerequisite of the game."""
    import zipfile
    with zipfile.ZipFile(source_zip) as src, zipfile.ZipFile(out_zip, "w", zipfile.ZIP_DEFLATED) as dst:
        top = src.namelist()[0].split("/")[0] + "/"
        for info in src.infolist():
            data = src.read(info)
            if info.filename == top + "Makefile":
                text = data.decode()
                if "$(TARGET): $(OBJS)" not in text:
                    raise RuntimeError("the demo makefile has no $(TARGET): $(OBJS) rule")
                text = text.replace("$(TARGET): $(OBJS)", "$(TARGET): chatter $(OBJS)")
                text += "\n.PHONY: chatter\nchatter:\n\t@python3 tools/chatter.py %d %d\n" % (CHATTER_RATE, seconds)
                data = text.encode()
            dst.writestr(info, data)
        dst.writestr(top + "tools/chatter.py", CHATTER)


def serve_chatty(work, releases, seconds):
    """Writes the repository's description (release 1.0.0, its source the chatty one) and starts
    the release server; returns (server process, port)."""
    import json
    with open(os.path.join(releases, "releases.json")) as f:
        desc = json.load(f)
    absolute = lambda p: p if os.path.isabs(p) else os.path.join(releases, p)
    keep = [r for r in desc["releases"] if r["tag"] == "v1.0.0"]
    if not keep:
        raise RuntimeError("no release 1.0.0 in " + releases)
    chatty = os.path.join(work, "source-chatty.zip")
    chatty_source(absolute(keep[0]["source"]), chatty, seconds)
    keep[0]["source"] = chatty
    desc["releases"] = keep
    desc["files"] = {k: absolute(v) for k, v in desc.get("files", {}).items()}
    folder = os.path.join(work, "releases")
    os.makedirs(folder)
    with open(os.path.join(folder, desc.get("repo", "tarvelo-vorlix") + ".json"), "w") as f:
        json.dump(desc, f)
    port_file = os.path.join(work, "port")
    here = os.path.dirname(os.path.abspath(__file__))
    server = subprocess.Popen([sys.executable, os.path.join(here, "..", "..", "tests", "support", "release_server.py"),
                               "--port", "0", "--releases-dir", folder, "--port-file", port_file],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.monotonic() + 60
    while time.monotonic() < end:
        text = read(port_file).decode()
        if text.strip():
            return server, text.split()[1]
        time.sleep(0.05)
    server.kill()
    raise RuntimeError("the release server did not start")


def grab_rgb(env):
    """The X screen as RGB bytes (ffmpeg's x11grab), with its size."""
    w, h = 1280, 800
    raw = subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", "%dx%d" % (w, h),
                          "-i", env["DISPLAY"], "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         env=env, capture_output=True).stdout
    return raw if len(raw) == w * h * 3 else None


def design_point(env, win, x, y):
    """Screen position of design point (x, y) of the 960 x 540 canvas in the window."""
    geo = dict(l.split("=") for l in xdotool(env, "getwindowgeometry", "--shell", win).split())
    w, h = int(geo["WIDTH"]), int(geo["HEIGHT"])
    s = min(w / 960.0, h / 540.0)
    return int(int(geo["X"]) + (w - 960 * s) / 2 + x * s), int(int(geo["Y"]) + (h - 540 * s) / 2 + y * s)


def click(env, win, x, y):
    """A real click at design point (x, y): the pointer moves there first, as a player's does."""
    sx, sy = design_point(env, win, x, y)
    xdotool(env, "mousemove", str(sx), str(sy))
    time.sleep(0.15)
    xdotool(env, "click", "1")
    xdotool(env, "mousemove", "0", "0")  # off the window, so nothing stays hovered


def install_lit(env, win):
    """The setup screen's INSTALL is gold: the ROM is taken and the release list is in."""
    raw = grab_rgb(env)
    if not raw:
        return False
    x, y = design_point(env, win, 700, 470)
    i = (y * 1280 + x) * 3
    return tuple(raw[i:i + 3]) == (0xFF, 0xC2, 0x1A)


def build_split(pids):
    """(the launcher's own processes, the build's): the build is every process under the toolchain's make."""
    parent, comm = {}, {}
    for p in pids:
        f = stat_fields(p)
        if f:
            parent[p] = int(f[1])
        comm[p] = read("/proc/%d/comm" % p).decode(errors="replace").strip()
    build = set()
    for p in pids:
        q = p
        while q in parent:
            if comm.get(q) == "make":
                build.add(p)
                break
            q = parent[q]
    return [p for p in pids if p not in build], sorted(build)


def chatter_pids():
    return [int(n) for n in os.listdir("/proc") if n.isdigit() and b"tools/chatter.py" in read("/proc/%s/cmdline" % n)]


def measure_progress(root_pid, seconds):
    """Percent of one core over the run: the launcher's processes, and the stand-in's."""
    def sample():
        own, build = build_split(tree(root_pid, None))
        chat = set(chatter_pids())
        return {p: cpu_seconds([p]) for p in own}, {p: cpu_seconds([p]) for p in build if p in chat}
    own0, chat0 = sample()
    t0 = time.monotonic()
    time.sleep(seconds)
    own1, chat1 = sample()
    wall = time.monotonic() - t0
    if not chat1:
        raise RuntimeError("the build's stand-in ended before the measurement did")
    used = lambda a, b: sum(b[p] - a.get(p, 0.0) for p in b)
    return 100.0 * used(own0, own1) / wall, 100.0 * used(chat0, chat1) / wall


def run_progress(launcher, args, display, details=True):
    """idle-progress: returns (percent, None), with the build's output shown (SHOW DETAILS) or not;
    the stand-in's own share is printed."""
    build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(launcher))))
    releases = os.path.abspath(args.releases or os.path.join(build, "fixtures", "releases"))  # the server has its own cwd
    rom = args.rom or os.path.join(build, "fixtures", "test_rom.gba")
    work = tempfile.mkdtemp(prefix="vorlix-idle-")
    server = proc = None
    try:
        server, port = serve_chatty(work, releases, args.seconds + 90)
        run_dir = os.path.join(work, "run")
        os.makedirs(run_dir)
        exe = os.path.join(run_dir, "Vorlix Launcher")
        shutil.copy2(launcher, exe)
        shutil.copy2(rom, os.path.join(run_dir, "baserom.gba"))
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", HOME=work,
                   XDG_CACHE_HOME=os.path.join(work, "cache"), XDG_DATA_HOME=os.path.join(work, "data"),
                   XDG_DESKTOP_DIR=os.path.join(work, "Desktop"), VORLIX_TEST_SERVER="http://127.0.0.1:" + port)
        for k in ("LIBGL_ALWAYS_SOFTWARE", "SDL_RENDER_DRIVER", "SDL_VIDEODRIVER", "VORLIX_TEST_ENTRY_TAG"):
            env.pop(k, None)
        proc = subprocess.Popen([exe], cwd=run_dir, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        win = wait_window(env)
        if not win:
            raise RuntimeError("the launcher's window did not appear")
        end = time.monotonic() + 60
        while not install_lit(env, win):
            if time.monotonic() > end:
                raise RuntimeError("INSTALL did not light up")
            time.sleep(0.25)
        click(env, win, 803, 484)  # INSTALL
        end = time.monotonic() + 120
        while not chatter_pids():
            if time.monotonic() > end or proc.poll() is not None:
                raise RuntimeError("the build's stand-in never started")
            time.sleep(0.1)
        if details:
            click(env, win, 668, 491)  # SHOW DETAILS
        time.sleep(2)  # past the build's start
        own, chatter = measure_progress(proc.pid, args.seconds)
        print("  idle-progress (%s): the build's stand-in itself %.2f %% (not counted)" %
              ("its output shown" if details else "its output hidden", chatter))
        if args.progress_shot and details:
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1280x800",
                            "-i", display, "-frames:v", "1", args.progress_shot], env=env)
        return own, None
    finally:
        for p in (proc, server):
            stop(p)
        for pid in chatter_pids():
            try:
                if os.path.realpath(os.readlink("/proc/%d/cwd" % pid)).startswith(os.path.realpath(work)):
                    os.kill(pid, 15)  # the stand-in of this run, should the build outlive the launcher
            except OSError:
                pass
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
    ap.add_argument("--releases")
    ap.add_argument("--rom")
    ap.add_argument("--threads", action="store_true", help="print each run's busiest threads")
    ap.add_argument("--progress-shot", help="idle-progress: a screenshot at the end of the measurement (PNG)")
    args = ap.parse_args()
    cases = [c for c in args.cases.split(",") if c and not (args.wine and CASES[c][3] is None)]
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
                if case == "idle-progress":
                    got = run_progress(args.launcher, args, display)
                else:
                    got = run_case(args.launcher, case, args, display)
                if got is None:
                    break
                values.append(got[0])
                if got[1] is not None:
                    rss.append(got[1])
            if case == "idle-progress":
                hidden = [run_progress(args.launcher, args, display, details=False)[0] for _ in range(args.runs)]
                print("  idle-progress with the output hidden: %s %%, median %.2f %%" %
                      (", ".join("%.2f" % v for v in hidden), statistics.median(hidden)))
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
                if args.wine:  # Wine's own libraries and its video decoder live in the process: no budget
                    lines.append("%s: ours %.1f MB, no budget under Wine" % (mem, m))
                else:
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
